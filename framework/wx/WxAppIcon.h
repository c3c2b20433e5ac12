#pragma once
class wxIconBundle;

namespace kr7314 {
// The application icon (icon resource 128), drawn by the program itself.

inline constexpr int kAppIconId = 128;

// 16, 32 and 48 pixel versions.
wxIconBundle AppIconBundle();

}  // namespace kr7314
