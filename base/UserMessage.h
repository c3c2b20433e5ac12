#pragma once
// What a message box shows and what the user answered: shared by the engine,
// which asks, and the hosts, which show.
#include <cstdint>
#include <string>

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

// What failed behind a message box, for the one who has to act on it. The
// window shows the box alone; a terminal adds one line made from this.
enum class FailureKind {
  None,
  Transfer,       // `subject` the address, `cause` libcurl's error text, `proxy` the proxy used (or empty)
  ServiceAnswer,  // `subject` the address, `cause` what was wrong with the answer
  CardFile,       // `subject` the file's path on the card, `cause` the system's error text
  CardFolder,     // `subject` the folder's path on the card, `cause` the system's error text
  Internal,       // a fault of this program ended the run: `cause` its own words
  CardWriteProtected,  // `subject` the file or folder on the card that could not be written
  CardSpace,      // `subject` the free space the card lacks, in MiB
  KeyStore,       // the password could not be protected: `subject` the user's key store (empty: the system's), `cause` its error
  File,           // `subject` a file the user chose outside the card (the manual), `cause` the system's error text
};

struct FailureDetail {
  FailureKind kind = FailureKind::None;
  std::wstring subject;
  std::wstring cause;
  std::wstring proxy;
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
