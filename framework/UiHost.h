#pragma once
// What the dialogs need from the host that shows them: modal runs, message
// boxes and the save dialog. Every operation may be called from any thread;
// a host marshals to its user-interface thread and blocks the caller until
// the user has answered.
#include <chrono>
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

class IUiHost {
 public:
  virtual ~IUiHost() = default;

  // Builds the dialog's window from its template, runs OnInitDialog and the
  // dialog's events until EndDialog; gives the result passed to EndDialog.
  virtual int RunModal(CDialog& dialog) = 0;

  // Gives IDOK, IDYES or IDNO.
  virtual int MessageBox(std::wstring_view text, std::wstring_view caption, MbIcon icon,
                         MbButtons buttons) = 0;

  // The chosen full path, or nothing when the user cancelled.
  virtual std::optional<std::wstring> FileSaveDialog(const FileSaveRequest& request) = 0;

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

 private:
  Catalogue m_texts;
};

// A message box with the program's caption.
int ShowMessage(IUiHost& host, std::wstring_view text, MbIcon icon = MbIcon::Warning,
                MbButtons buttons = MbButtons::Ok);
// A run's message box: a catalogue message in the host's texts, or its own text.
int ShowMessage(IUiHost& host, const RunMessage& message);

}  // namespace kr7314
