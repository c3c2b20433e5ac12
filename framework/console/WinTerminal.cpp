// The terminal on Windows: the console's mode flags and code pages.
#include <windows.h>
#include <io.h>

#include "base/WinApiNames.h"
#include "framework/console/Terminal.h"

namespace kr7314 {

namespace {

HANDLE HandleOf(std::FILE* stream) {
  if (!stream) return INVALID_HANDLE_VALUE;
  return reinterpret_cast<HANDLE>(::_get_osfhandle(::_fileno(stream)));
}

}  // namespace

struct HiddenInput::Saved {
  HANDLE console;
  DWORD mode;
};

// _isatty also holds for the NUL device; only a console has a console mode.
bool IsTerminal(std::FILE* stream) {
  DWORD mode = 0;
  const HANDLE handle = HandleOf(stream);
  return handle != INVALID_HANDLE_VALUE && ::GetConsoleMode(handle, &mode) != 0;
}

std::optional<int> TerminalColumns(std::FILE* stream) {
  CONSOLE_SCREEN_BUFFER_INFO info{};
  const HANDLE handle = HandleOf(stream);
  if (handle == INVALID_HANDLE_VALUE || !::GetConsoleScreenBufferInfo(handle, &info)) return std::nullopt;
  const int columns = info.srWindow.Right - info.srWindow.Left + 1;
  if (columns <= 0) return std::nullopt;
  return columns;
}

bool WaitForTypedInput(std::FILE* stream, const std::function<bool()>& interrupted) {
  if (!IsTerminal(stream)) return true;
  // The control handler notices Ctrl-C on a thread of its own, which cannot
  // wake this one: look again every little while.
  constexpr DWORD kLookAgainMs = 50;
  const HANDLE console = HandleOf(stream);
  for (;;) {
    if (interrupted && interrupted()) return false;
    const DWORD woke = ::WaitForSingleObject(console, kLookAgainMs);
    if (woke != WAIT_TIMEOUT) return true;  // input, or a failure the read reports
  }
}

HiddenInput::HiddenInput(std::FILE* stream) {
  const HANDLE console = HandleOf(stream);
  DWORD mode = 0;
  if (console == INVALID_HANDLE_VALUE || !::GetConsoleMode(console, &mode)) return;
  if (::SetConsoleMode(console, mode & ~static_cast<DWORD>(ENABLE_ECHO_INPUT)))
    m_saved = std::make_unique<Saved>(Saved{console, mode});
}

HiddenInput::~HiddenInput() {
  if (m_saved) ::SetConsoleMode(m_saved->console, m_saved->mode);
}

bool HiddenInput::Active() const { return m_saved != nullptr; }

bool PrepareConsole() {
  // A window program has no console of its own: when started from one, and
  // its standard streams were not redirected, it writes to its parent's.
  bool console = ::GetConsoleWindow() != nullptr;
  if (!console && ::AttachConsole(ATTACH_PARENT_PROCESS)) {
    console = true;
    const auto reopenOnConsole = [](DWORD which, std::FILE* stream, const char* device, const char* mode) {
      const HANDLE handle = ::GetStdHandle(which);
      if (handle == nullptr || handle == INVALID_HANDLE_VALUE) {
        if (std::FILE* reopened = std::freopen(device, mode, stream)) std::setvbuf(reopened, nullptr, _IONBF, 0);
      }
    };
    reopenOnConsole(STD_INPUT_HANDLE, stdin, "CONIN$", "r");
    reopenOnConsole(STD_OUTPUT_HANDLE, stdout, "CONOUT$", "w");
    reopenOnConsole(STD_ERROR_HANDLE, stderr, "CONOUT$", "w");
  }
  // Our texts are UTF-8 bytes; the console shows them only in that code page.
  ::SetConsoleOutputCP(CP_UTF8);
  ::SetConsoleCP(CP_UTF8);
  if (console) return true;
  // Streams redirected to a file or a pipe (a script, a test) still reach someone.
  const auto reaches = [](DWORD which) {
    const HANDLE handle = ::GetStdHandle(which);
    return handle != nullptr && handle != INVALID_HANDLE_VALUE;
  };
  return reaches(STD_OUTPUT_HANDLE) || reaches(STD_ERROR_HANDLE);
}

}  // namespace kr7314
