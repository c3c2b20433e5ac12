#pragma once
// The program's texts in English and Japanese, looked up by message number.
#include <cstdint>

class CDialog;

struct MessageTable {
  std::int32_t id;
  const wchar_t* text;
};

// A control id and the message whose text becomes its caption.
struct CaptionPair {
  std::int32_t controlId;
  std::int32_t messageId;
};

inline constexpr std::uint16_t kLangJapanese = 0x0411;

// The active table's text for `id`, or the empty string. Any thread.
const wchar_t* GetMsg(std::int32_t id);

// Sets the captions of `window`'s controls; stops at the first pair whose
// message id is 0 and skips pairs that name a missing control.
void ApplyCaptions(const CaptionPair* captions, CDialog& window);

// The UI language value chosen at start.
std::uint16_t UiLanguage();

// Language selection: stores the value and picks the table (Japanese for
// 0x0411 only). Runs at start-up from the user's locale; tests call it too.
void SelectLanguage(std::uint16_t languageId);

const MessageTable* EnglishTable();
const MessageTable* JapaneseTable();
