#pragma once
// A text of the program's own edges (the terminal's lines, usage, details)
// that is not a catalogue message, in both languages of the user interface.
#include "base/MessageCatalogue.h"

namespace kr7314 {

struct Bilingual {
  const wchar_t* english;
  const wchar_t* japanese;
};

// The text in the language `texts` was chosen for.
inline const wchar_t* In(const Catalogue& texts, const Bilingual& text) {
  return texts.LanguageId() == kLangJapanese ? text.japanese : text.english;
}

}  // namespace kr7314
