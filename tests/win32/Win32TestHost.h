#pragma once
// The host of the running test program's windows; valid while the tests run.

namespace kr7314 {
class Win32Host;
Win32Host& TestWin32Host();
}  // namespace kr7314
