#pragma once
// What the console host needs of the terminal, behind the platform's calls.
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>

namespace kr7314 {

// Makes the standard streams reach the user's terminal: on Windows a window
// program started from a console writes to that console, in UTF-8. False
// when what is written reaches nobody: a Windows program started from
// Explorer or a shortcut has no console and no redirected stream.
bool PrepareConsole();

// Whether `stream` is a terminal (not a pipe or a file).
bool IsTerminal(std::FILE* stream);

// The width of the terminal that `stream` writes to, in columns; nothing for
// a stream that is no terminal.
std::optional<int> TerminalColumns(std::FILE* stream);

// Waits until the terminal `stream` has something to read, looking at
// `interrupted` meanwhile; false when it said Ctrl-C came first. A stream
// that is no terminal is read at once (true). Ctrl-C may come before the
// read blocks, when breaking the read is too late.
bool WaitForTypedInput(std::FILE* stream, const std::function<bool()>& interrupted);

// Hides what is typed on `stream` while it lives; no effect on a stream that
// is no terminal (or a null one).
class HiddenInput {
 public:
  explicit HiddenInput(std::FILE* stream);
  ~HiddenInput();
  HiddenInput(const HiddenInput&) = delete;
  HiddenInput& operator=(const HiddenInput&) = delete;
  // Typing is hidden.
  bool Active() const;

 private:
  struct Saved;
  std::unique_ptr<Saved> m_saved;  // null when nothing was changed
};

}  // namespace kr7314
