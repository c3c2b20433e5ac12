#pragma once
// The terminal's own texts, which are no catalogue messages: answer hints,
// the save prompt.
#include "base/Bilingual.h"

namespace kr7314::console_text {

// After a Yes/No question; the answer is read as y or n in both languages.
inline constexpr Bilingual kYesNoHint{L" [y/N] ", L" [y=はい/N=いいえ] "};
// Confirming a dialog: "%s (y) / %s (n)? " with the OK and Cancel captions.
inline constexpr Bilingual kOkCancelChoice{L"%s (y) / %s (n)? ", L"%s (y) / %s (n)? "};
inline constexpr Bilingual kOk{L"OK", L"OK"};
inline constexpr Bilingual kCancel{L"Cancel", L"キャンセル"};
// A box of a dialog without a label of its own: its control id.
inline constexpr Bilingual kValueOf{L"Value %d", L"項目 %d"};
// A typed value longer than its box takes: the box's label and its limit.
inline constexpr Bilingual kTooLong{L"%s takes at most %d characters; enter it again.",
                                    L"%s は %d 文字までです。もう一度入力してください。"};
// A radio group's answer that names none of its buttons.
inline constexpr Bilingual kChooseByNumber{L"Answer with a number from 1 to %d.",
                                           L"1 から %d までの番号で答えてください。"};
inline constexpr Bilingual kSaveAs{L"Save as [%s]: ", L"保存先 [%s]: "};
inline constexpr Bilingual kReplaceExisting{L"%s already exists. Do you want to replace it?",
                                            L"%s は既にあります。置き換えますか?"};

}  // namespace kr7314::console_text
