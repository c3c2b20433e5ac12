#pragma once
// The program's texts in English and Japanese, looked up by message number.
#include <cstdint>

namespace kr7314 {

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

// The texts of one language: Japanese for 0x0411, English for every other
// language. A plain value, chosen once at start from the user's language and
// handed to whatever shows text.
class Catalogue {
 public:
  explicit Catalogue(std::uint16_t languageId = 0x0409);
  // The text for `id`, or the empty string. Any thread.
  const wchar_t* GetMsg(std::int32_t id) const;
  // The UI language value it was chosen for.
  std::uint16_t LanguageId() const { return m_languageId; }

 private:
  std::uint16_t m_languageId;
  const MessageTable* m_table;
};

const MessageTable* EnglishTable();
const MessageTable* JapaneseTable();

}  // namespace kr7314
