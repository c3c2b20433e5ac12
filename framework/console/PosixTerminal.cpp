// The terminal on POSIX: isatty, its window size, waiting for input and the termios echo flag.
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>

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

bool WaitForTypedInput(std::FILE* stream, const std::function<bool()>& interrupted) {
  if (!IsTerminal(stream)) return true;
  // Short polls: the interrupt is noticed by another thread, which cannot
  // wake this one, and a signal caught before poll began broke nothing.
  constexpr int kLookAgainMs = 50;
  for (;;) {
    if (interrupted && interrupted()) return false;
    pollfd input{::fileno(stream), POLLIN, 0};
    const int ready = ::poll(&input, 1, kLookAgainMs);
    if (ready > 0) return true;  // a line, its end, or a hang-up: the read tells
    if (ready < 0 && errno != EINTR) return true;
  }
}

HiddenInput::HiddenInput(std::FILE* stream) {
  if (!IsTerminal(stream)) return;
  const int fd = ::fileno(stream);
  termios saved{};
  if (::tcgetattr(fd, &saved) != 0) return;
  termios quiet = saved;
  quiet.c_lflag &= static_cast<tcflag_t>(~ECHO);
  int set;
  while ((set = ::tcsetattr(fd, TCSAFLUSH, &quiet)) != 0 && errno == EINTR) {
  }
  if (set == 0) m_saved = std::make_unique<Saved>(Saved{fd, saved});
}

HiddenInput::~HiddenInput() {
  if (m_saved) ::tcsetattr(m_saved->fd, TCSAFLUSH, &m_saved->settings);
}

bool HiddenInput::Active() const { return m_saved != nullptr; }

}  // namespace kr7314
