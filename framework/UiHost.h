#pragma once
// What the dialogs need from the host that shows them: modal runs, message
// boxes, the save dialog and the folder chooser. Every operation may be called from any thread;
// a host marshals to its user-interface thread and blocks the caller until
// the user has answered.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/MessageCatalogue.h"
#include "base/UserMessage.h"

namespace kr7314 {

class CDialog;

struct FileSaveRequest {
  std::wstring initialName;
  std::wstring filterDescription;  // e.g. "PDF Document (*.pdf)"
  std::wstring filterPattern;      // e.g. "*.pdf"
  std::wstring defaultExtension;   // empty: a name is used as typed
  bool overwritePrompt = true;
  bool hideReadOnly = true;
};

struct FolderRequest {
  std::wstring title;          // what the user is asked to choose
  std::wstring initialFolder;  // absolute; empty: the host's choice
};

class IUiHost {
 public:
  virtual ~IUiHost() = default;

  // Builds the dialog's window from its template, runs OnInitDialog and the
  // dialog's events until EndDialog; gives the result passed to EndDialog.
  virtual int RunModal(CDialog& dialog) = 0;

  // Gives IDOK, IDYES or IDNO. With a message timeout set, a box that nobody
  // answers in that time closes by itself with IDOK, or IDNO for Yes/No.
  virtual int MessageBox(std::wstring_view text, std::wstring_view caption, MbIcon icon, MbButtons buttons) = 0;

  // The chosen full path, or nothing when the user cancelled.
  virtual std::optional<std::wstring> FileSaveDialog(const FileSaveRequest& request) = 0;

  // The absolute path of the folder the user chose, or nothing when the user
  // cancelled. A host that cannot show a chooser answers nothing.
  virtual std::optional<std::wstring> FolderDialog(const FolderRequest& request);

  // Title of every message box: the program's file name without extension.
  virtual std::wstring ProgramCaption() const = 0;

  // Waits until `done` holds or `timeout` passed, handling the host's events
  // meanwhile (a worker may be waiting for a box or dialog marshalled to this
  // thread). Gives whether `done` held.
  virtual bool PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout);

  // The texts of the user's language for everything this host shows; chosen
  // before the first window opens.
  const Catalogue& Texts() const { return m_texts; }
  void UseTexts(const Catalogue& texts) { m_texts = texts; }

  // How long a message box waits for an answer before it closes by itself,
  // as if its default button (OK, or No) was pressed; nothing: it waits for
  // the user. An unattended run sets it so that nobody has to be there.
  // Applies to the boxes shown from then on; any thread.
  void SetMessageTimeout(std::optional<std::chrono::seconds> timeout) {
    m_messageTimeoutSeconds.store(timeout ? std::max<std::int64_t>(timeout->count(), 0) : -1);
  }
  std::optional<std::chrono::seconds> MessageTimeout() const {
    const std::int64_t seconds = m_messageTimeoutSeconds.load();
    if (seconds < 0) return std::nullopt;
    return std::chrono::seconds(seconds);
  }

 private:
  Catalogue m_texts;
  std::atomic<std::int64_t> m_messageTimeoutSeconds{-1};  // -1: none
};

// A message box with the program's caption.
int ShowMessage(IUiHost& host, std::wstring_view text, MbIcon icon = MbIcon::Warning,
                MbButtons buttons = MbButtons::Ok);
// A run's message box: a catalogue message in the host's texts, or its own
// text, with what failed behind it (FailureBoxText).
int ShowMessage(IUiHost& host, const RunMessage& message);

}  // namespace kr7314
