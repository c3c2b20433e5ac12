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

// A message box of a run: a catalogue message (`text` empty) or a text of
// its own (`messageId` 0).
struct RunMessage {
  std::int32_t messageId = 0;
  std::wstring text;
  MbIcon icon = MbIcon::Warning;
  MbButtons buttons = MbButtons::Ok;
};

}  // namespace kr7314
