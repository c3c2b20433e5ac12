#pragma once

namespace kr7314 {
// The window messages a run's thread posts to the main window.

inline constexpr unsigned WM_WORKER_DONE = 0x501;      // the run ended; its thread can be joined
inline constexpr unsigned WM_WORKER_PROGRESS = 0x502;  // steps are waiting to be shown
inline constexpr unsigned WM_WORKER_EXIT = 0x503;      // close the window; wParam 1: start the new client first

}  // namespace kr7314
