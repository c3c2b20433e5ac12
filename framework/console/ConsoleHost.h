#pragma once
// The framework's host in a terminal: message boxes are lines on standard
// error, questions and dialogs read lines from standard input.
#include <cstddef>
#include <cstdio>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "base/Bilingual.h"
#include "framework/UiHost.h"
#include "framework/console/LiveLine.h"

namespace kr7314 {

struct DialogTemplate;
class IDialogWindow;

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
  // The live line goes and a held back status line is written: nothing is lost.
  ~ConsoleHost() override;
  ConsoleHost(const ConsoleHost&) = delete;
  ConsoleHost& operator=(const ConsoleHost&) = delete;

  int RunModal(CDialog& dialog) override;
  int MessageBox(std::wstring_view text, std::wstring_view caption, MbIcon icon, MbButtons buttons) override;
  std::optional<std::wstring> FileSaveDialog(const FileSaveRequest& request) override;
  // No chooser on a terminal: the card is named with --card.
  std::optional<std::wstring> FolderDialog(const FolderRequest&) override { return std::nullopt; }
  std::wstring ProgramCaption() const override { return m_caption; }

  // The save dialog answers `path` without asking (a path given on the command
  // line). Here and at the save prompt, a folder stands for the offered name in it.
  void SetPresetSavePath(std::optional<std::wstring> path) { m_presetSavePath = std::move(path); }

  // Status text as it grows, on standard output. While a live line can be
  // drawn (both streams are terminals) an unfinished line is held back until
  // it ends, so that the live line below it never splits it.
  void PrintStatus(std::wstring_view text);
  // `line` as a status line of its own: after an unfinished line on the
  // screen, before one still held back.
  void PrintStatusLine(std::wstring_view line);
  // Ends an unfinished status line.
  void EndStatusLine();

  // Whether live lines are drawn: only when standard error is a terminal.
  bool DrawsLiveLine() const { return m_errIsTerminal; }
  // The live line of a transfer, redrawn in place on standard error and kept
  // narrower than the terminal. Any other output erases it first and draws it
  // again after, so it never ends up in the scrollback; nothing without a terminal.
  void ShowLiveLine(const LiveTransfer& transfer);
  // Erases the live line for good (its transfer ended).
  void EndLiveLine();

  // Ctrl-C ends every wait for an answer: `interrupted` tells whether it came
  // (any thread). An interrupted question gives nothing, as end of input does,
  // and `interrupted` holds by the time it returns.
  void SetInterruptCheck(std::function<bool()> interrupted) { m_interrupted = std::move(interrupted); }

  // Asks on standard error and reads one line; nothing at end of input.
  // `secret` turns the terminal's echo off while reading.
  std::optional<std::wstring> Prompt(std::wstring_view question, bool secret = false);

  // A message box followed, after a blank line, by `detail`: what failed,
  // why and what to do next, a line each (none when empty); a Yes/No box
  // asks after it.
  int MessageBoxWithDetail(std::wstring_view text, MbButtons buttons, std::wstring_view detail);

  // For tests: both output streams count as terminals `columns` wide.
  void SimulateTerminal(int columns);

 private:
  // Erases the live line while it lives and draws it again when it ends.
  class LiveLinePause {
   public:
    explicit LiveLinePause(ConsoleHost& host);
    ~LiveLinePause();
    LiveLinePause(const LiveLinePause&) = delete;
    LiveLinePause& operator=(const LiveLinePause&) = delete;

   private:
    ConsoleHost& m_host;
  };

  std::optional<std::string> ReadLine(bool secret);
  // A dialog's questions, one per box and per radio group: false when input ended.
  bool AskText(const DialogTemplate& t, std::size_t index, IDialogWindow& window);
  bool AskChoice(CDialog& dialog, const DialogTemplate& t, std::size_t index, IDialogWindow& window);
  // After a terminal's read ended without a line: whether Ctrl-C broke it,
  // given the interrupt's thread a moment to tell.
  bool InterruptEndedRead() const;
  // Before a text on standard error: the live line goes, an unfinished status line ends.
  void ClearForMessage();
  void EraseLiveLine();
  void DrawLiveLine();
  int Columns() const;
  bool HoldsStatusTail() const { return m_errIsTerminal && m_outIsTerminal; }
  const wchar_t* Text(const Bilingual& text) const;
  // Every text reaches the terminal here, made TerminalSafe.
  void Write(std::FILE* stream, std::wstring_view text);
  // Only the live line's own carriage returns and blanks, and its text once made safe.
  static void WriteRaw(std::FILE* stream, const std::string& bytes);

  std::wstring m_caption;
  std::FILE* m_in;
  std::FILE* m_out;
  std::FILE* m_err;
  bool m_errIsTerminal;
  bool m_outIsTerminal;
  int m_simulatedColumns = 0;          // 0: ask the terminal
  std::optional<LiveTransfer> m_live;  // the transfer of the live line, while it runs
  int m_liveShownWidth = -1;           // columns of the line on screen; -1: none shown
  int m_pauses = 0;                    // output under way that the live line waits for
  std::wstring m_statusTail;           // the held back unfinished status line
  bool m_outAtLineStart = true;
  std::optional<std::wstring> m_presetSavePath;
  std::function<bool()> m_interrupted;
  std::recursive_mutex m_mutex;  // one question or line at a time, from any thread
};

}  // namespace kr7314
