#pragma once
// The handle a worker keeps of the window that started it: it can post window
// messages to it (from any thread, delivered in posting order on the window's
// thread) and reach the host for its own message boxes and dialogs.
#include <cstdint>

#include "base/WinApiNames.h"

namespace kr7314 {

class IUiHost;

class IWindow {
 public:
  virtual ~IWindow() = default;
  virtual void PostMessage(unsigned message, std::uintptr_t wParam, std::intptr_t lParam) = 0;
  virtual IUiHost& Host() = 0;
};

using WindowHandle = IWindow*;

}  // namespace kr7314
