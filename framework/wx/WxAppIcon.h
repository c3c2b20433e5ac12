#pragma once
// The application icon (icon resource 128), drawn by the program itself.
class wxIconBundle;

inline constexpr int kAppIconId = 128;

// 16, 32 and 48 pixel versions.
wxIconBundle AppIconBundle();
