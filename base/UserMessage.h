#pragma once
// What a message box shows and what the user answered: shared by the engine,
// which asks, and the hosts, which show.
#include <cstdint>
#include <string>

#include "base/MessageCatalogue.h"
#include "base/WinApiNames.h"

namespace kr7314 {

enum class MbIcon { Warning, Information, Question, Error };
enum class MbButtons { Ok, YesNo };

// Dialog and message-box results. Where <windows.h> defines them already its
// values are the same.
#ifndef IDOK
inline constexpr int IDOK = 1;
#endif
#ifndef IDCANCEL
inline constexpr int IDCANCEL = 2;
#endif
#ifndef IDYES
inline constexpr int IDYES = 6;
#endif
#ifndef IDNO
inline constexpr int IDNO = 7;
#endif

// A text in both languages of the user interface, for the one of them the
// user reads. What is one text in both (an address, a name, the system's
// words where they come in the user's language already) converts from a
// plain string.
struct LocalText {
  std::wstring english;
  std::wstring japanese;

  LocalText() = default;
  LocalText(std::wstring both) : english(both), japanese(std::move(both)) {}
  LocalText(const wchar_t* both) : LocalText(std::wstring(both)) {}
  LocalText(std::wstring inEnglish, std::wstring inJapanese)
      : english(std::move(inEnglish)), japanese(std::move(inJapanese)) {}

  bool empty() const { return english.empty() && japanese.empty(); }
  const std::wstring& In(const Catalogue& texts) const {
    return texts.LanguageId() == kLangJapanese ? japanese : english;
  }
  LocalText& operator+=(const LocalText& more) {
    english += more.english;
    japanese += more.japanese;
    return *this;
  }
  friend LocalText operator+(LocalText first, const LocalText& second) { return first += second; }
  friend bool operator==(const LocalText&, const LocalText&) = default;
};

// What the user can do after a failure, said under its cause. Default: what
// the failure's kind suggests.
enum class NextStep {
  Default,
  CheckNetwork,     // the service did not answer
  ServiceStalled,   // the service took the connection and then went silent
  ProxyPassword,    // the proxy wants a user name and password
  FreeSpace,        // the card is too small for the update
  CheckCard,        // a file or folder of the card could not be written
  UnlockCard,       // the card's lock switch
  TryLater,         // the service's answer was of no use
  ChooseOtherFile,  // a file outside the card could not be saved
  RunAgain,         // anything else
};

// What failed behind a message box, for the one who has to act on it: the
// box says it under its own text (FailureBoxText), a window's status and a
// terminal's history keep it as one line (DetailLine).
enum class FailureKind {
  None,
  Transfer,            // `subject` the address, `cause` libcurl's error text, `proxy` the proxy used (or empty)
  ServiceAnswer,       // `subject` the address, `cause` what was wrong with the answer
  CardFile,            // `subject` the file's path on the card, `cause` the system's error text
  CardFolder,          // `subject` the folder's path on the card, `cause` the system's error text
  Internal,            // a fault of this program ended the run: `cause` its own words
  CardWriteProtected,  // `subject` the file or folder on the card that could not be written
  CardSpace,           // `subject` the free space the card lacks, in MiB
  KeyStore,  // the password could not be protected: `subject` the user's key store (empty: the system's), `cause` its
             // error
  File,      // `subject` a file the user chose outside the card (the manual), `cause` the system's error text
  ProxyPassword,  // `subject` the address, `proxy` the proxy that answered 407
};

struct FailureDetail {
  FailureKind kind = FailureKind::None;
  std::wstring subject;
  LocalText cause;
  std::wstring proxy;
  NextStep next = NextStep::Default;
};

// A message box of a run: a catalogue message (`text` empty) or a text of
// its own (`messageId` 0).
struct RunMessage {
  std::int32_t messageId = 0;
  std::wstring text;
  MbIcon icon = MbIcon::Warning;
  MbButtons buttons = MbButtons::Ok;
  FailureDetail detail;
};

}  // namespace kr7314
