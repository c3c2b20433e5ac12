/*
 * Plays a dialog's window, its controls and its user in memory, so dialog code can run without a
 * screen. RunModal builds a TestDialogWindow from the template, attaches it to the dialog, lets a
 * queued script act on it, then pumps messages into the dialog until EndModal is called or time
 * runs out. Message boxes and choosers return at once with queued answers. The host's answers and
 * records share one mutex, while each window guards its posted messages with its own.
 */
#include "tests/support/TestHost.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>

namespace kr7314 {

TestControl::TestControl(TestDialogWindow& owner, const ControlTemplate& t)
    : text(t.caption),
      enabled(!(t.style & ControlStyle::Disabled)),
      visible(!(t.style & ControlStyle::Hidden)),
      passwordChar(t.kind == ControlKind::PasswordEdit ? L'*' : 0),
      m_owner(owner),
      m_id(t.id),
      m_kind(t.kind) {}

// Text set by the program counts as unmodified and puts the selection at the start; Type sets the
// flag instead and leaves the selection alone.
void TestControl::SetWindowText(const std::wstring& t) {
  text = t;
  modified = false;
  selStart = selEnd = 0;
  Log(L"SetWindowText");
}

void TestControl::SetFocus() {
  m_owner.focusedId = m_id;
  Log(L"SetFocus");
}

void TestControl::ReplaceSel(const std::wstring& t) {
  const auto size = static_cast<int>(text.size());
  // SetSel stores its bounds unchecked, so they are ordered and clamped here. With five characters
  // and a selection from 9 to 2, a is 2 and b is 5: the last three are replaced, and inserting two
  // leaves the caret at 4.
  const int a = std::clamp(std::min(selStart, selEnd), 0, size);
  const int b = std::clamp(std::max(selStart, selEnd), 0, size);
  text.replace(static_cast<std::size_t>(a), static_cast<std::size_t>(b - a), t);
  selStart = selEnd = a + static_cast<int>(t.size());
  Log(L"ReplaceSel");
}

void TestControl::StreamInRtf(const RtfPullCallback& pull) {
  rtf.clear();
  std::vector<unsigned char> buffer(static_cast<std::size_t>(rtfBufferSize));
  for (;;) {
    long written = 0;
    ++rtfCalls;
    // A non-zero return or an empty pull ends the stream, and that last call is counted too. If
    // the callback fills each buffer, 10000 bytes at 4096 a pull take four calls: 4096, 4096, 1808
    // and 0.
    if (pull(buffer.data(), rtfBufferSize, &written) != 0 || written <= 0) break;
    rtf.append(reinterpret_cast<const char*>(buffer.data()), static_cast<std::size_t>(written));
  }
  Log(L"StreamInRtf");
}

void TestControl::Type(const std::wstring& t) {
  std::wstring typed = t;
  // A limit of 0 means none. With a limit of 4, typing "abcdef" leaves "abcd"; SetWindowText is
  // not cut this way.
  if (limit > 0 && typed.size() > static_cast<std::size_t>(limit)) typed.resize(static_cast<std::size_t>(limit));
  text = typed;
  modified = true;
}

TestDialogWindow::TestDialogWindow(CDialog& dialog, const DialogTemplate& t)
    : m_dialog(dialog), m_template(t), m_title(t.title) {
  // emplace keeps the first control of an id, so a later one with the same id gets no record.
  for (const auto& c : t.controls) m_controls.emplace(c.id, std::make_unique<TestControl>(*this, c));
}

IControl* TestDialogWindow::Control(int id) {
  auto it = m_controls.find(id);
  return it == m_controls.end() ? nullptr : it->second.get();
}

TestControl& TestDialogWindow::Ctl(int id) {
  auto it = m_controls.find(id);
  if (it == m_controls.end()) {
    throw std::logic_error("dialog " + std::to_string(m_template.id) + " has no control " +
                           std::to_string(id));
  }
  return *it->second;
}

// Only records the end: the running handler or script finishes first, and the pump stops when it
// next tests m_ended.
void TestDialogWindow::EndModal(int result) {
  m_ended = true;
  m_result = result;
}

void TestDialogWindow::Post(unsigned message, std::uintptr_t wParam, std::intptr_t lParam) {
  {
    std::lock_guard lock(m_queueMutex);
    m_queue.emplace_back(message, wParam, lParam);
  }
  m_queueCv.notify_all();
}

void TestDialogWindow::PostAfter(std::chrono::milliseconds delay, unsigned message, std::uintptr_t wParam,
                                 std::intptr_t lParam) {
  // Keyed by message number, so posting the same message again replaces its earlier time and
  // parameters instead of adding a second delivery.
  m_delayed[message] = {std::chrono::steady_clock::now() + delay, wParam, lParam};
}

void TestDialogWindow::Click(int id) {
  const ControlTemplate* t = m_template.Find(id);
  auto& c = Ctl(id);
  if (!c.enabled) return;  // a disabled control takes no click
  // State changes before OnCommand runs, so the handler already reads the new check.
  if (t && t->kind == ControlKind::CheckBox) c.check = c.check ? 0 : 1;
  if (t && t->kind == ControlKind::Radio) {
    // Clear the other buttons of the same group, then check this one.
    const auto& all = m_template.controls;
    std::size_t index = 0;
    while (index < all.size() && all[index].id != id) ++index;
    // Walks back to the group's first button. For radios A (Group), B, C (Group), D, a click on B
    // goes back to A; the loop below then clears A and B and stops at C.
    std::size_t first = index;
    while (first > 0 && !(all[first].style & ControlStyle::Group) && all[first - 1].kind == ControlKind::Radio) --first;
    for (std::size_t k = first; k < all.size(); ++k) {
      if (k > first && (all[k].kind != ControlKind::Radio || (all[k].style & ControlStyle::Group))) break;
      Ctl(all[k].id).check = 0;
    }
    c.check = 1;
  }
  m_dialog.OnCommand(id);
}

bool TestDialogWindow::PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  // True also comes back when the dialog ended without `done` holding. `done` is tested before the
  // clock, so a condition that already holds succeeds even with a zero timeout.
  while (!m_ended && !done()) {
    const auto now = std::chrono::steady_clock::now();
    // Delayed messages that are due go first, earliest first.
    auto due = m_delayed.end();
    for (auto it = m_delayed.begin(); it != m_delayed.end(); ++it)
      if (it->second.due <= now && (due == m_delayed.end() || it->second.due < due->second.due)) due = it;
    if (due != m_delayed.end()) {
      const auto [message, post] = *due;
      // Copied and erased before delivery, because the handler may call PostAfter with the same
      // message and that new entry must survive.
      m_delayed.erase(due);
      m_dialog.OnWindowMessage(message, post.wParam, post.lParam);
      continue;
    }
    // `done` may turn true without a message: look again every few milliseconds.
    auto wakeUp = std::min(deadline, now + std::chrono::milliseconds(10));
    // Shortens the wait to the next delayed message: one due in 3 ms ends the 10 ms sleep early.
    for (const auto& [message, post] : m_delayed) wakeUp = std::min(wakeUp, post.due);
    std::unique_lock lock(m_queueMutex);
    if (!m_queueCv.wait_until(lock, wakeUp, [&] { return !m_queue.empty(); })) {
      if (std::chrono::steady_clock::now() >= deadline) return false;
      continue;
    }
    auto [message, wParam, lParam] = m_queue.front();
    m_queue.pop_front();
    // The handler may call Post, which takes this same non-recursive mutex, so it must be free by
    // then.
    lock.unlock();
    m_dialog.OnWindowMessage(message, wParam, lParam);
  }
  return true;
}

bool TestDialogWindow::PumpUntilEnded(std::chrono::milliseconds timeout) {
  return PumpUntil([] { return false; }, timeout);
}

int TestHost::RunModal(CDialog& dialog) {
  const DialogTemplate& t = dialog.Template();
  DialogScript script;
  {
    // The lock covers only taking the script. The script runs without it, since it may open boxes
    // or further dialogs that lock m_mutex themselves.
    std::lock_guard lock(m_mutex);
    m_opened.push_back(t.id);
    auto& queue = m_scripts[t.id];
    if (!queue.empty()) {
      script = std::move(queue.front());
      queue.pop_front();
    }
  }
  TestDialogWindow window(dialog, t);
  dialog.AttachWindow(&window);
  // True asks the host to focus the first enabled, visible tab stop, replacing a focus set during
  // initialisation; false keeps the dialog's own choice.
  if (dialog.OnInitDialog()) {
    for (const auto& c : t.controls) {
      if ((c.style & ControlStyle::TabStop) && window.Ctl(c.id).enabled && window.Ctl(c.id).visible) {
        window.focusedId = c.id;
        break;
      }
    }
  }
  if (script && !window.Ended()) script(window);
  if (!window.Ended() && !window.PumpUntilEnded(modalTimeout)) {
    ADD_FAILURE() << "dialog " << t.id << " did not end in time";
    window.EndModal(-1);
  }
  // Detached before `window` goes out of scope, so the dialog is not left pointing at a destroyed
  // window.
  dialog.AttachWindow(nullptr);
  return window.Result();
}

int TestHost::MessageBox(std::wstring_view text, std::wstring_view caption, MbIcon icon,
                         MbButtons buttons) {
  std::lock_guard lock(m_mutex);
  // Splits at the first blank line: "Failed.\n\nDisk full" gives "Failed." and "Disk full".
  // Without one, substr takes the whole text and the explanation stays empty.
  const std::size_t blank = text.find(L"\n\n");
  const std::wstring_view own = text.substr(0, blank);
  const std::wstring_view explanation = blank == std::wstring_view::npos ? std::wstring_view() : text.substr(blank + 2);
  m_boxes.push_back({std::wstring(own), std::wstring(caption), icon, buttons, std::wstring(explanation),
                     std::wstring(text)});
  // An OK box is recorded but uses up no queued answer, so those stay lined up with the Yes/No
  // boxes.
  if (buttons == MbButtons::Ok) return IDOK;
  if (m_yesNo.empty()) return IDNO;
  const int answer = m_yesNo.front();
  m_yesNo.pop_front();
  return answer;
}

std::optional<std::wstring> TestHost::FileSaveDialog(const FileSaveRequest& request) {
  std::lock_guard lock(m_mutex);
  // Recorded before the answer is looked up, so a cancelled request shows in SaveRequests too.
  m_saveRequests.push_back(request);
  if (m_saves.empty()) return std::nullopt;
  auto answer = std::move(m_saves.front());
  m_saves.pop_front();
  return answer;
}

std::optional<std::wstring> TestHost::FolderDialog(const FolderRequest& request) {
  std::lock_guard lock(m_mutex);
  m_folderRequests.push_back(request);
  if (m_folders.empty()) return std::nullopt;
  auto answer = std::move(m_folders.front());
  m_folders.pop_front();
  return answer;
}

void TestHost::ScriptDialog(int templateId, DialogScript script) {
  std::lock_guard lock(m_mutex);
  m_scripts[templateId].push_back(std::move(script));
}

void TestHost::AnswerYesNo(int answer) {
  std::lock_guard lock(m_mutex);
  m_yesNo.push_back(answer);
}

void TestHost::AnswerSave(std::optional<std::wstring> path) {
  std::lock_guard lock(m_mutex);
  m_saves.push_back(std::move(path));
}

void TestHost::AnswerFolder(std::optional<std::wstring> folder) {
  std::lock_guard lock(m_mutex);
  m_folders.push_back(std::move(folder));
}

std::vector<FolderRequest> TestHost::FolderRequests() const {
  std::lock_guard lock(m_mutex);
  return m_folderRequests;
}

// Returns a copy made under the lock, so a test can walk it while other threads add boxes.
std::vector<MessageBoxRecord> TestHost::MessageBoxes() const {
  std::lock_guard lock(m_mutex);
  return m_boxes;
}

std::vector<FileSaveRequest> TestHost::SaveRequests() const {
  std::lock_guard lock(m_mutex);
  return m_saveRequests;
}

std::vector<int> TestHost::OpenedDialogs() const {
  std::lock_guard lock(m_mutex);
  return m_opened;
}

}  // namespace kr7314
