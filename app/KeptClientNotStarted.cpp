#include "app/KeptClientNotStarted.h"

#include "base/Bilingual.h"
#include "base/Text.h"
#include "platform/SystemErrors.h"

namespace kr7314 {

namespace {

constexpr Bilingual kNotStarted{L"The new version of kr7314 could not be started (%s). The card was not updated.",
                                L"kr7314 の新しいバージョンを起動できませんでした (%s)。カードは更新されていません。"};
constexpr Bilingual kNoneVerified{L"no kept copy passes its check any more",
                                  L"保存したコピーはどれも検査に合格しなくなりました"};
constexpr Bilingual kRemoved{L" The file was removed: the next run downloads it again.",
                             L"このファイルは削除しました。次回の実行で再びダウンロードします。"};
constexpr Bilingual kLeft{L" The file is kept: the next run tries it again.",
                          L"このファイルは残してあります。次回の実行で再び試します。"};

}  // namespace

std::wstring KeptClientNotStartedText(const Catalogue& texts, const KeptClientFailure& failure) {
  if (failure.file.empty() && !failure.error) return text::Format(In(texts, kNotStarted), {In(texts, kNoneVerified)});
  const std::wstring cause = failure.file.empty()
                                 ? SystemErrorText(failure.error)
                                 : text::PathToWide(failure.file) + L": " + SystemErrorText(failure.error);
  std::wstring out = text::Format(In(texts, kNotStarted), {std::wstring_view(cause)});
  if (!failure.file.empty()) out += In(texts, failure.removed ? kRemoved : kLeft);
  return out;
}

}  // namespace kr7314
