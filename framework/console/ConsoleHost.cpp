/*
 * Turns the framework's dialogs, message boxes and save prompts into lines of text written to
 * standard error and answers read from standard input, while status text goes to standard output.
 * A dialog runs against an in-memory window whose controls only hold state: RunModal asks for the
 * values one by one, stores them in the controls and reports button presses through OnCommand. One
 * recursive mutex is held for a whole question, so output from other threads waits until it is
 * answered. Text passes through TerminalSafe before it is encoded, and LiveLinePause takes the
 * transfer's live line off the screen around other output.
 */
#include "framework/console/ConsoleHost.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <chrono>
#include <filesystem>
#include <system_error>
#include <thread>
#include <vector>

#include "base/Text.h"
#include "framework/Dialog.h"
#include "framework/RtfReader.h"
#include "framework/console/ConsoleTexts.h"
#include "framework/console/Terminal.h"

namespace kr7314 {

namespace {

// Expects an answer already trimmed. Lower-casing works byte by byte on UTF-8, so it is meant for
// the ASCII answers; "Y", "Yes" and "YES" all match.
bool IsYes(std::string answer) {
  std::transform(answer.begin(), answer.end(), answer.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return answer == "y" || answer == "yes" || answer == "\xE3\x81\xAF\xE3\x81\x84";  // or "はい"
}

// Trailing line ends go as well as blanks, but only blanks and tabs go in front. An answer of
// blanks alone is emptied by the first loop, and substr(0) on the empty string is still valid.
std::string Trim(std::string s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' ' || s.back() == '\t')) s.pop_back();
  std::size_t start = 0;
  while (start < s.size() && (s[start] == ' ' || s[start] == '\t')) ++start;
  return s.substr(start);
}

std::wstring Trimmed(std::wstring_view s) {
  // For "  Name " the first kept index is 2 and the last is 5, so 5 - 2 + 1 = 4 characters remain.
  // The early return guarantees that the search for the last one succeeds.
  const auto first = s.find_first_not_of(L" \t");
  if (first == std::wstring_view::npos) return {};
  return std::wstring(s.substr(first, s.find_last_not_of(L" \t") - first + 1));
}

// Decides which controls RunModal asks for as text. A multi-line box is also answered with a
// single typed line, and a read-only one is never asked.
bool IsEditable(const ControlTemplate& c) {
  switch (c.kind) {
    case ControlKind::Edit:
    case ControlKind::PasswordEdit:
    case ControlKind::MultiLineEdit:
      return !(c.style & ControlStyle::ReadOnly);
    default:
      return false;
  }
}

// A control of a dialog shown in the terminal: it only keeps its state.
class ConsoleControl : public IControl {
 public:
  explicit ConsoleControl(const ControlTemplate& t)
      : m_id(t.id),
        m_kind(t.kind),
        m_text(t.caption),
        m_visible(!(t.style & ControlStyle::Hidden)),
        m_enabled(!(t.style & ControlStyle::Disabled)),
        m_password(t.kind == ControlKind::PasswordEdit ? L'*' : 0) {}
  int Id() const override { return m_id; }
  ControlKind Kind() const override { return m_kind; }
  void SetWindowText(const std::wstring& text) override { m_text = text; }
  std::wstring GetWindowText() const override { return m_text; }
  void EnableWindow(bool enable) override { m_enabled = enable; }
  bool IsWindowEnabled() const override { return m_enabled; }
  void ShowWindow(bool show) override { m_visible = show; }
  bool IsWindowVisible() const override { return m_visible; }
  void SetFocus() override {}
  void SetCheck(int state) override { m_check = state; }
  int GetCheck() const override { return m_check; }
  void SetPasswordChar(wchar_t ch) override { m_password = ch; }
  wchar_t GetPasswordChar() const override { return m_password; }
  void SetLimitText(int maxChars) override { m_limit = maxChars; }
  int GetLimitText() const override { return m_limit; }
  void SetSel(int start, int end) override {
    m_selStart = start;
    m_selEnd = end;
  }
  // The selection ends may come in either order and beyond the text; they are sorted and clamped
  // first. With "hello" selected from 1 to 3, inserting "X" gives "hXlo" and leaves an empty
  // selection at 2, so repeated calls append after one another. A selection past the end appends
  // to the text.
  void ReplaceSel(const std::wstring& text) override {
    const auto size = static_cast<int>(m_text.size());
    const int a = std::clamp(std::min(m_selStart, m_selEnd), 0, size);
    const int b = std::clamp(std::max(m_selStart, m_selEnd), 0, size);
    m_text.replace(static_cast<std::size_t>(a), static_cast<std::size_t>(b - a), text);
    m_selStart = m_selEnd = a + static_cast<int>(text.size());
  }
  void ScrollCaret() override {}
  void SetRange(int, int) override {}
  void SetPos(int) override {}
  // Collects the raw RTF until the callback returns non-zero or delivers nothing; RunModal
  // converts it to plain text later. Content from an earlier call is replaced, and a chunk
  // delivered together with a non-zero return is not kept.
  void StreamInRtf(const RtfPullCallback& pull) override {
    std::vector<unsigned char> buffer(4096);
    m_rtf.clear();
    for (;;) {
      long written = 0;
      if (pull(buffer.data(), static_cast<long>(buffer.size()), &written) != 0 || written <= 0) break;
      m_rtf.append(reinterpret_cast<const char*>(buffer.data()), static_cast<std::size_t>(written));
    }
  }
  const std::string& Rtf() const { return m_rtf; }

 private:
  int m_id;
  ControlKind m_kind;
  std::wstring m_text;
  bool m_visible;
  bool m_enabled;
  wchar_t m_password;
  int m_check = 0;
  // Zero means no limit; AskText checks only positive values.
  int m_limit = 0;
  int m_selStart = 0, m_selEnd = 0;
  std::string m_rtf;
};

class ConsoleDialogWindow : public IDialogWindow {
 public:
  explicit ConsoleDialogWindow(const DialogTemplate& t) : m_title(t.title) {
    // The controls are created once, in template order, and the vector never changes afterwards.
    // The pointers that Control gives out therefore stay valid as long as the window does.
    for (const auto& c : t.controls) m_controls.emplace_back(c);
  }
  IControl* Control(int id) override {
    for (auto& c : m_controls)
      if (c.Id() == id) return &c;
    return nullptr;
  }
  void SetTitle(const std::wstring& title) override { m_title = title; }
  std::wstring Title() const override { return m_title; }
  void SetIcon(int) override {}
  // Only records the outcome. RunModal checks Ended between questions and leaves its loop by
  // itself.
  void EndModal(int result) override {
    m_ended = true;
    m_result = result;
  }
  // A terminal dialog has no message loop.
  void Post(unsigned, std::uintptr_t, std::intptr_t) override {}
  void PostAfter(std::chrono::milliseconds, unsigned, std::uintptr_t, std::intptr_t) override {}
  bool Ended() const { return m_ended; }
  int Result() const { return m_result; }

 private:
  std::vector<ConsoleControl> m_controls;
  std::wstring m_title;
  bool m_ended = false;
  int m_result = IDCANCEL;
};

// The caption of the nearest static text or group box before `index` in
// template order: the label a reader of the dialog sees next to the box (a box
// inside a group without a label of its own is named by the group).
std::wstring LabelFor(const DialogTemplate& t, std::size_t index, IDialogWindow& window, const Catalogue& texts) {
  // The decrement inside the condition starts the search just before `index` and ends it after
  // element 0, without the unsigned counter being used below zero. The window's text is preferred
  // to the template's caption because the dialog may have changed it.
  for (std::size_t k = index; k-- > 0;) {
    if (t.controls[k].kind == ControlKind::Static || t.controls[k].kind == ControlKind::GroupBox) {
      if (IControl* c = window.Control(t.controls[k].id)) return c->GetWindowText();
      return t.controls[k].caption;
    }
    // A box without a label of its own (a second address line) shares the one before.
  }
  // With nothing suitable before it, a control with id 1007 is called "Value 1007" in English.
  return text::Format(In(texts, console_text::kValueOf), {t.controls[index].id});
}

// The caption of the group box a radio group sits in: the nearest one before
// it in template order; a group without one is named by its first button's id.
std::wstring GroupLabelFor(const DialogTemplate& t, std::size_t index, IDialogWindow& window, const Catalogue& texts) {
  for (std::size_t k = index; k-- > 0;) {
    if (t.controls[k].kind != ControlKind::GroupBox) continue;
    if (IControl* c = window.Control(t.controls[k].id)) return c->GetWindowText();
    return t.controls[k].caption;
  }
  return text::Format(In(texts, console_text::kValueOf), {t.controls[index].id});
}

// A folder chosen as where to save means the offered name in that folder, as
// a save dialog opened there and confirmed would.
std::wstring InFolder(const std::wstring& chosen, const std::wstring& offeredName) {
  std::error_code ec;
  const std::filesystem::path path = text::PathFromWide(chosen);
  // Choosing "/tmp" with "a.pdf" offered gives "/tmp/a.pdf". The error_code overload reports a
  // path that cannot be examined as no directory instead of throwing, so such a path is returned
  // as typed.
  if (offeredName.empty() || !std::filesystem::is_directory(path, ec)) return chosen;
  return text::PathToWide(path / text::PathFromWide(offeredName));
}

}  // namespace

std::wstring TerminalSafe(std::wstring_view text) {
  static constexpr wchar_t kHex[] = L"0123456789abcdef";
  std::wstring shown;
  shown.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const wchar_t c = text[i];
    if (c == L'\r' && i + 1 < text.size() && text[i + 1] == L'\n') continue;  // CR LF ends a line as LF does
    const bool control = c < 0x20 || (c >= 0x7F && c <= 0x9F);
    if (!control || c == L'\n' || c == L'\t') {
      shown.push_back(c);
      continue;
    }
    const auto code = static_cast<unsigned>(c);
    // The code is written as two hex digits, high half first: ESC is 0x1B, so 1 and 11 pick '1'
    // and 'b' and the terminal shows "\x1b". Two digits suffice because the control range ends at
    // 0x9F.
    shown += L"\\x";
    shown.push_back(kHex[(code >> 4) & 0xF]);
    shown.push_back(kHex[code & 0xF]);
  }
  return shown;
}

ConsoleHost::ConsoleHost(std::wstring programCaption, std::FILE* in, std::FILE* out, std::FILE* err)
    : m_caption(std::move(programCaption)),
      m_in(in),
      m_out(out),
      m_err(err),
      m_errIsTerminal(IsTerminal(err)),
      m_outIsTerminal(IsTerminal(out)) {}

// The live line is erased first, so that ending the held back status line does not draw it again.
ConsoleHost::~ConsoleHost() {
  EndLiveLine();
  if (!m_statusTail.empty()) EndStatusLine();
}

void ConsoleHost::SimulateTerminal(int columns) {
  std::lock_guard lock(m_mutex);
  m_errIsTerminal = m_outIsTerminal = true;
  m_simulatedColumns = columns;
}

const wchar_t* ConsoleHost::Text(const Bilingual& text) const { return In(Texts(), text); }

void ConsoleHost::Write(std::FILE* stream, std::wstring_view text) {
  WriteRaw(stream, text::ToUtf8(TerminalSafe(text)));
}

void ConsoleHost::WriteRaw(std::FILE* stream, const std::string& bytes) {
  std::fwrite(bytes.data(), 1, bytes.size(), stream);
  std::fflush(stream);
}

// The width is that of the error stream, where the live line is drawn; 80 is assumed when the
// terminal gives none.
int ConsoleHost::Columns() const {
  if (m_simulatedColumns > 0) return m_simulatedColumns;
  return TerminalColumns(m_err).value_or(80);
}

// Drawn and erased with spaces and carriage returns alone: every terminal,
// the Windows console included, understands those.
void ConsoleHost::EraseLiveLine() {
  // A width of 10 gives twelve bytes: a carriage return, ten blanks over the old text and another
  // carriage return that leaves the cursor in the first column. Setting the width to -1 makes a
  // second call do nothing, which nested pauses rely on.
  if (m_liveShownWidth < 0) return;
  std::string blank(static_cast<std::size_t>(m_liveShownWidth) + 2, ' ');
  blank.front() = blank.back() = '\r';
  WriteRaw(m_err, blank);
  m_liveShownWidth = -1;
}

void ConsoleHost::DrawLiveLine() {
  // While output is under way the line is only remembered in m_live; the end of the outermost
  // pause draws it.
  if (!m_live || !m_errIsTerminal || m_pauses > 0) return;
  // One column spare: a line that fills the last one wraps on some terminals.
  // The name comes from the service: made safe before it is fitted, and on
  // one line (a line feed in it would leave a copy of the line behind).
  LiveTransfer shown = *m_live;
  shown.name.clear();
  for (wchar_t c : TerminalSafe(m_live->name)) {
    if (c == L'\n' || c == L'\t')
      shown.name += c == L'\n' ? L"\\x0a" : L"\\x09";
    else
      shown.name.push_back(c);
  }
  const std::wstring line = ComposeLiveLine(shown, std::max(Columns() - 1, 1), Texts());
  const int width = DisplayWidth(line);
  std::string drawn(1, '\r');
  drawn.append(text::ToUtf8(line));
  // A shorter line must cover the rest of the longer one before it: after a width of 10, a line of
  // 7 gets 3 blanks. The widest width drawn so far is kept, so that a later erase clears all of
  // it.
  if (m_liveShownWidth > width) drawn.append(static_cast<std::size_t>(m_liveShownWidth - width), ' ');
  WriteRaw(m_err, drawn);
  m_liveShownWidth = std::max(width, m_liveShownWidth);
}

// Must be created after the mutex is locked: it is then destroyed before the lock is released, and
// the redraw still happens under the lock.
ConsoleHost::LiveLinePause::LiveLinePause(ConsoleHost& host) : m_host(host) {
  m_host.EraseLiveLine();
  ++m_host.m_pauses;
}

ConsoleHost::LiveLinePause::~LiveLinePause() {
  // Pauses nest, for instance when RunModal calls Prompt. Only the last one to end draws,
  // otherwise the live line would appear in the middle of a dialog.
  if (--m_host.m_pauses == 0) m_host.DrawLiveLine();
}

void ConsoleHost::ShowLiveLine(const LiveTransfer& transfer) {
  if (!m_errIsTerminal) return;
  std::lock_guard lock(m_mutex);
  m_live = transfer;
  DrawLiveLine();
}

// Erasing and forgetting happen under one lock, so no other thread's output can bring the line
// back in between.
void ConsoleHost::EndLiveLine() {
  std::lock_guard lock(m_mutex);
  EraseLiveLine();
  m_live.reset();
}

// Call it with a LiveLinePause already alive. EndStatusLine makes a pause of its own, and without
// an outer one the end of that pause would draw the live line again just before the message.
void ConsoleHost::ClearForMessage() {
  EraseLiveLine();
  EndStatusLine();
}

void ConsoleHost::PrintStatus(std::wstring_view text) {
  std::lock_guard lock(m_mutex);
  std::wstring plain;
  plain.reserve(text.size());
  for (wchar_t c : text)
    if (c != L'\r') plain.push_back(c);  // CR LF line ends of the status box
  // Only text up to the last line feed is printed; the rest waits for more. With "ab" held back,
  // "c\nde" makes "abc\nde": "abc\n" is printed and "de" stays behind.
  if (HoldsStatusTail()) {
    m_statusTail += plain;
    const std::size_t end = m_statusTail.rfind(L'\n');
    if (end == std::wstring::npos) return;
    plain = m_statusTail.substr(0, end + 1);
    m_statusTail.erase(0, end + 1);
  }
  // With nothing to print, the live line is left alone and back() below is never called on an
  // empty string.
  if (plain.empty()) return;
  LiveLinePause pause(*this);
  Write(m_out, plain);
  m_outAtLineStart = plain.back() == L'\n';
}

void ConsoleHost::EndStatusLine() {
  std::lock_guard lock(m_mutex);
  // An unfinished line is either held back in m_statusTail or already on the screen with
  // m_outAtLineStart false. The single write below finishes both cases, since an empty tail adds
  // just the line feed.
  if (m_statusTail.empty() && m_outAtLineStart) return;
  LiveLinePause pause(*this);
  Write(m_out, m_statusTail + L"\n");
  m_statusTail.clear();
  m_outAtLineStart = true;
}

void ConsoleHost::PrintStatusLine(std::wstring_view line) {
  std::lock_guard lock(m_mutex);
  LiveLinePause pause(*this);
  // A held back line is not on the screen yet: this one goes before it.
  if (!m_outAtLineStart) EndStatusLine();
  Write(m_out, std::wstring(line) + L"\n");
  m_outAtLineStart = true;
}

bool ConsoleHost::InterruptEndedRead() const {
  // End of piped input cannot be the work of Ctrl-C on a console read, so only a terminal is worth
  // the wait. Without an interrupt check there is nothing to wait for.
  if (!m_interrupted || !IsTerminal(m_in)) return false;
  // Ctrl-C ends a console read at once, while the watch notices it on its own thread.
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
  while (!m_interrupted()) {
    if (std::chrono::steady_clock::now() >= giveUp) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

// Tells an empty answer from no answer: a bare Enter sets `any` and gives an empty string, while
// end of input before the first byte gives nothing. A last line without a line feed still counts,
// unless an interrupt broke it off. Callers hold the mutex while this waits.
std::optional<std::string> ConsoleHost::ReadLine(bool secret) {
  HiddenInput echo(secret ? m_in : nullptr);
  std::string line;
  int c = EOF;
  bool any = false;
  if (WaitForTypedInput(m_in, m_interrupted)) {
    while ((c = std::fgetc(m_in)) != EOF) {
      any = true;
      if (c == '\n') break;
      line.push_back(static_cast<char>(c));
    }
  }
  // With the echo off, the user's Enter did not move the cursor either, so the line is ended here.
  if (echo.Active()) {
    std::fputc('\n', m_err);
    std::fflush(m_err);
  }
  // Half a line broken off by Ctrl-C is no answer.
  if (c == EOF && InterruptEndedRead()) return std::nullopt;
  if (!any) return std::nullopt;
  // Input with CR LF line ends leaves the CR behind, which would otherwise become part of the
  // answer.
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

std::optional<std::wstring> ConsoleHost::Prompt(std::wstring_view question, bool secret) {
  std::lock_guard lock(m_mutex);
  LiveLinePause pause(*this);
  ClearForMessage();
  Write(m_err, question);
  const auto line = ReadLine(secret);
  // Piped input is not echoed: end the prompt's line so that what follows starts a line of its own.
  if (!IsTerminal(m_in)) Write(m_err, L"\n");
  if (!line) return std::nullopt;
  return text::FromUtf8(*line);
}

int ConsoleHost::MessageBox(std::wstring_view text, std::wstring_view, MbIcon, MbButtons buttons) {
  return MessageBoxWithDetail(text, buttons, {});
}

int ConsoleHost::MessageBoxWithDetail(std::wstring_view text, MbButtons buttons, std::wstring_view detail) {
  std::lock_guard lock(m_mutex);
  LiveLinePause pause(*this);
  ClearForMessage();
  std::wstring oneLine;
  // The question is joined into one line: "a\r\nb" becomes "a b", the line feed turning into a
  // blank and the CR being removed.
  for (wchar_t c : text) oneLine.push_back(c == L'\n' ? L' ' : c);
  oneLine.erase(std::remove(oneLine.begin(), oneLine.end(), L'\r'), oneLine.end());
  // The detail follows as a box shows it: after a blank line, its own lines kept.
  const std::wstring below = detail.empty() ? std::wstring() : L"\n\n" + std::wstring(detail);
  if (buttons == MbButtons::Ok) {
    Write(m_err, oneLine + below + L"\n");
    return IDOK;
  }
  Write(m_err, oneLine + below + Text(console_text::kYesNoHint));
  const auto answer = ReadLine(false);
  // Only an explicit yes counts. An empty line, any other word and the end of input all give IDNO,
  // as the capital N in the hint announces.
  return answer && IsYes(Trim(*answer)) ? IDYES : IDNO;
}

std::optional<std::wstring> ConsoleHost::FileSaveDialog(const FileSaveRequest& request) {
  std::lock_guard lock(m_mutex);
  // A preset path is returned before anything is printed, so the question about replacing an
  // existing file is not asked either.
  if (m_presetSavePath) return InFolder(*m_presetSavePath, request.initialName);
  LiveLinePause pause(*this);
  ClearForMessage();
  Write(m_err, text::Format(Text(console_text::kSaveAs), {std::wstring_view(request.initialName)}));
  const auto line = ReadLine(false);
  if (!line) return std::nullopt;
  std::string path = Trim(*line);
  if (path.empty()) path = text::ToUtf8(request.initialName);
  if (path.empty()) return std::nullopt;
  // A folder is resolved before the existence check, so that the question below names the file
  // that would be replaced and not its folder.
  path = text::ToUtf8(InFolder(text::FromUtf8(path), request.initialName));
  if (request.overwritePrompt) {
    std::error_code ec;
    if (std::filesystem::exists(text::PathFromUtf8(path), ec)) {
      Write(m_err, text::Format(Text(console_text::kReplaceExisting), {std::wstring_view(text::FromUtf8(path))}) +
                       Text(console_text::kYesNoHint));
      const auto answer = ReadLine(false);
      // Declining to replace the file counts as cancelling the whole dialog; no other name is
      // asked for.
      if (!answer || !IsYes(Trim(*answer))) return std::nullopt;
    }
  }
  return text::FromUtf8(path);
}

bool ConsoleHost::AskText(const DialogTemplate& t, std::size_t index, IDialogWindow& window) {
  IControl* control = window.Control(t.controls[index].id);
  const bool secret = control->GetPasswordChar() != 0;
  // A stored secret is never shown in the prompt. Pressing Enter still keeps it, because an empty
  // answer leaves the control untouched.
  const std::wstring current = secret ? std::wstring() : control->GetWindowText();
  const std::wstring label = LabelFor(t, index, window, Texts());
  const int limit = control->GetLimitText();
  // A value the box cannot hold is asked again, never cut: a cut postal code or
  // address would reach the service looking valid.
  for (;;) {
    const auto answer = Prompt(label + (current.empty() ? L"" : L" [" + current + L"]") + L": ", secret);
    if (!answer) return false;
    if (limit > 0 && answer->size() > static_cast<std::size_t>(limit)) {
      Write(m_err, text::Format(Text(console_text::kTooLong), {std::wstring_view(Trimmed(label)), limit}) + L"\n");
      continue;
    }
    if (!answer->empty()) control->SetWindowText(*answer);
    return true;
  }
}

// A radio group is a numbered choice; choosing another button clicks it, so
// that the dialog enables and fills its boxes as in a window.
bool ConsoleHost::AskChoice(CDialog& dialog, const DialogTemplate& t, std::size_t index, IDialogWindow& window) {
  std::vector<IControl*> buttons;
  for (std::size_t k = index; k < t.controls.size(); ++k) {
    const auto& c = t.controls[k];
    // The first button carries the Group style itself, so that style ends the run only from the
    // second button on. Any control that is no radio button ends it too.
    if (c.kind != ControlKind::Radio || (k > index && (c.style & ControlStyle::Group))) break;
    buttons.push_back(window.Control(c.id));
  }
  std::wstring question = GroupLabelFor(t, index, window, Texts()) + L" (";
  // Counts from 1, with 0 for no button checked. Two buttons with the second checked give a
  // question such as "Layout (1 Portrait, 2 Landscape) [2]: ".
  std::size_t checked = 0;
  for (std::size_t k = 0; k < buttons.size(); ++k) {
    if (buttons[k]->GetCheck()) checked = k + 1;
    question += (k ? L", " : L"") + std::to_wstring(k + 1) + L" " + buttons[k]->GetWindowText();
  }
  question += checked ? L") [" + std::to_wstring(checked) + L"]: " : L"): ";
  for (;;) {
    const auto answer = Prompt(question);
    if (!answer) return false;
    const std::string typed = Trim(text::ToUtf8(*answer));
    if (typed.empty() && checked) return true;
    std::size_t chosen = 0;
    const auto [end, ec] = std::from_chars(typed.data(), typed.data() + typed.size(), chosen);
    // The whole answer must be a number in range: "2x" stops before its end, "0" is too small, and
    // an empty answer without a checked button fails to parse.
    if (ec != std::errc() || end != typed.data() + typed.size() || chosen < 1 || chosen > buttons.size()) {
      Write(m_err, text::Format(Text(console_text::kChooseByNumber), {static_cast<int>(buttons.size())}) + L"\n");
      continue;
    }
    if (chosen == checked) return true;
    // The check marks change before OnCommand, so that the dialog's handler finds the new choice
    // when it reads the buttons. Choosing the button already checked sends no command.
    for (std::size_t k = 0; k < buttons.size(); ++k) buttons[k]->SetCheck(k + 1 == chosen ? 1 : 0);
    dialog.OnCommand(buttons[chosen - 1]->Id());
    return true;
  }
}

int ConsoleHost::RunModal(CDialog& dialog) {
  std::lock_guard lock(m_mutex);
  LiveLinePause pause(*this);
  ClearForMessage();
  const DialogTemplate& t = dialog.Template();
  ConsoleDialogWindow window(t);
  // The window has to be attached before OnInitDialog, which fills the controls that are shown and
  // asked for below.
  dialog.AttachWindow(&window);
  dialog.OnInitDialog();
  Write(m_err, L"== " + window.Title() + L" ==\n");
  for (std::size_t i = 0; i < t.controls.size(); ++i) {
    const auto& c = t.controls[i];
    if (c.kind == ControlKind::RichText) {
      // The cast holds because this window creates every control as a ConsoleControl.
      if (auto* rich = static_cast<ConsoleControl*>(window.Control(c.id)); rich && !rich->Rtf().empty())
        Write(m_err, ReadRtf(rich->Rtf()).PlainText());
    } else if (c.kind == ControlKind::Edit && (c.style & ControlStyle::ReadOnly)) {
      // What a box only shows (a MAC address) is told, not asked.
      if (const std::wstring shown = window.Control(c.id)->GetWindowText(); !shown.empty())
        Write(m_err, LabelFor(t, i, window, Texts()) + L": " + shown + L"\n");
    }
  }
  // Each pass asks for all values and then for confirmation. If the dialog does not end on OK, the
  // questions start over, with the values entered so far offered as the current ones.
  while (!window.Ended()) {
    for (std::size_t i = 0; i < t.controls.size() && !window.Ended(); ++i) {
      const auto& c = t.controls[i];
      IControl* control = window.Control(c.id);
      // Checked when the control's turn comes, not beforehand: an earlier radio choice may have
      // enabled or hidden the boxes after it.
      if (!control->IsWindowVisible() || !control->IsWindowEnabled()) continue;
      bool answered = true;
      if (IsEditable(c))
        answered = AskText(t, i, window);
      else if (c.kind == ControlKind::Radio && (c.style & ControlStyle::Group))
        answered = AskChoice(dialog, t, i, window);
      if (!answered) {
        dialog.OnCommand(IDCANCEL);
        break;
      }
    }
    if (window.Ended()) break;
    const auto* ok = t.Find(IDOK);
    const auto* cancel = t.Find(IDCANCEL);
    const std::wstring okName = ok ? window.Control(IDOK)->GetWindowText() : Text(console_text::kOk);
    const std::wstring cancelName = cancel ? window.Control(IDCANCEL)->GetWindowText() : Text(console_text::kCancel);
    Write(m_err, text::Format(Text(console_text::kOkCancelChoice),
                              {std::wstring_view(okName), std::wstring_view(cancelName)}));
    const auto answer = ReadLine(false);
    // The end of input cancels here, as any answer other than yes does.
    dialog.OnCommand(answer && IsYes(Trim(*answer)) ? IDOK : IDCANCEL);
  }
  // The window is a local object, so the dialog must let go of it before this function returns.
  dialog.AttachWindow(nullptr);
  return window.Result();
}

}  // namespace kr7314
