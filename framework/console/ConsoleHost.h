#pragma once
// The framework's host in a terminal: message boxes are lines on standard
// error, questions and dialogs read lines from standard input.
#include <cstdio>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "framework/UiHost.h"

namespace kr7314 {

// `text` as it may reach the terminal: paths, messages and status text come
// from the service, and a control character among them would be obeyed by the
// terminal (ESC sequences clear the screen, move the cursor, retitle the
// window). Every control character (U+0000..U+001F, U+007F..U+009F) is shown
// as "\xHH", HH its code in lower-case hex, except the line feed and the tab
// that our own texts lay out with; a CR before a LF is dropped, a lone CR shown.
// A backslash stays as it is: Windows paths are full of them.
std::wstring TerminalSafe(std::wstring_view text);

class ConsoleHost : public IUiHost {
 public:
  // `in`, `out` (status text) and `err` (messages, prompts, progress) default
  // to the process's standard streams.
  explicit ConsoleHost(std::wstring programCaption, std::FILE* in = stdin, std::FILE* out = stdout,
                       std::FILE* err = stderr);

  int RunModal(CDialog& dialog) override;
  int MessageBox(std::wstring_view text, std::wstring_view caption, MbIcon icon, MbButtons buttons) override;
  std::optional<std::wstring> FileSaveDialog(const FileSaveRequest& request) override;
  std::wstring ProgramCaption() const override { return m_caption; }

  // The save dialog answers `path` without asking (a path given on the command
  // line). Here and at the save prompt, a folder stands for the offered name in it.
  void SetPresetSavePath(std::optional<std::wstring> path) { m_presetSavePath = std::move(path); }

  // Status text as it grows, on standard output.
  void PrintStatus(std::wstring_view text);
  // A progress line "count/total", redrawn in place; only on a terminal.
  void PrintProgress(int count, int total);
  // Asks on standard error and reads one line; nothing at end of input.
  // `secret` turns the terminal's echo off while reading.
  std::optional<std::wstring> Prompt(std::wstring_view question, bool secret = false);

 private:
  std::optional<std::string> ReadLine(bool secret);
  void EndProgressLine();
  // Every text reaches the terminal here, made TerminalSafe; only the progress
  // line's own CR and erase sequence bypass it.
  void Write(std::FILE* stream, std::wstring_view text);

  std::wstring m_caption;
  std::FILE* m_in;
  std::FILE* m_out;
  std::FILE* m_err;
  bool m_errIsTerminal;
  bool m_progressShown = false;
  std::optional<std::wstring> m_presetSavePath;
  std::recursive_mutex m_mutex;  // one question or line at a time, from any thread
};

}  // namespace kr7314
