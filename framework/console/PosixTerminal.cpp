// The terminal on POSIX: isatty, its window size and the termios echo flag.
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include "framework/console/Terminal.h"

namespace kr7314 {

struct HiddenInput::Saved {
  int fd;
  termios settings;
};

// The standard streams are the process's own: a terminal, a pipe, or (from a
// desktop launcher) the session's log.
bool PrepareConsole() { return true; }

bool IsTerminal(std::FILE* stream) { return stream && ::isatty(::fileno(stream)) != 0; }

std::optional<int> TerminalColumns(std::FILE* stream) {
  if (!IsTerminal(stream)) return std::nullopt;
  winsize size{};
  if (::ioctl(::fileno(stream), TIOCGWINSZ, &size) != 0 || size.ws_col == 0) return std::nullopt;
  return static_cast<int>(size.ws_col);
}

HiddenInput::HiddenInput(std::FILE* stream) {
  if (!IsTerminal(stream)) return;
  const int fd = ::fileno(stream);
  termios saved{};
  if (::tcgetattr(fd, &saved) != 0) return;
  termios quiet = saved;
  quiet.c_lflag &= static_cast<tcflag_t>(~ECHO);
  if (::tcsetattr(fd, TCSAFLUSH, &quiet) == 0) m_saved = std::make_unique<Saved>(Saved{fd, saved});
}

HiddenInput::~HiddenInput() {
  if (m_saved) ::tcsetattr(m_saved->fd, TCSAFLUSH, &m_saved->settings);
}

bool HiddenInput::Active() const { return m_saved != nullptr; }

}  // namespace kr7314
