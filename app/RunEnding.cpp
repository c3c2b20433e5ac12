/*
 * Turns an UpdateResult and the elapsed time into finished text lines. RunEndingLines chooses the
 * lines from the result's outcome and its next step, and takes their text from the one-line
 * functions, which callers can also use alone. Nothing is kept between calls: the language comes
 * in with `texts` each time.
 */
#include "app/RunEnding.h"

#include <algorithm>
#include <cmath>

#include "base/Bilingual.h"
#include "base/Text.h"
#include "base/TransferFigures.h"

namespace kr7314 {

namespace {

constexpr Bilingual kSummary{
    L"Downloaded %d files, %s in %s (%s/s); %d log files uploaded and removed.",
    L"%d 個のファイル (%s) を %s でダウンロードしました (%s/s)。アップロードして削除したログファイル: %d 個。"};
constexpr Bilingual kRemovable{L"You can now remove the card.", L"カードを取り出してかまいません。"};
constexpr Bilingual kPartlyUpdated{
    L"The card is only partly updated. Run the update again before you put the card back into the unit.",
    L"カードは一部しか更新されていません。カードを本体に戻す前に、もう一度アップデートを実行してください。"};
constexpr Bilingual kInterrupted{L"Interrupted.", L"中断しました。"};

// Whether the run's answer was a file list (or its figures are worth telling).
bool HasSummary(const UpdateResult& result) {
  // With no default here, an outcome that is not listed falls through to the final return and gets
  // no summary.
  switch (result.outcome) {
    case RunOutcome::Updated:
    case RunOutcome::UpToDate:
      return true;
    case RunOutcome::Failed:
      return result.reachedService && result.next != NextAction::EnterCredentials;
    case RunOutcome::Checked:
    case RunOutcome::Cancelled:
    case RunOutcome::NotUpdated:
      break;
  }
  return false;
}

}  // namespace

std::wstring SummaryLine(const UpdateResult& result, std::chrono::steady_clock::duration took, const Catalogue& texts) {
  // The floor of 1 ms keeps the rate's division from dividing by zero. The rate uses these
  // unrounded seconds: 3,000,000 bytes in 1.5 s are 2,000,000 per second, though the time shown is
  // rounded to 2 s.
  const double seconds = std::max(std::chrono::duration<double>(took).count(), 0.001);
  const std::wstring bytes = FormatBytes(result.bytesDownloaded);
  const std::wstring time = FormatDuration(static_cast<std::int64_t>(std::llround(seconds)));
  const std::wstring rate = FormatBytes(
      static_cast<std::int64_t>(static_cast<double>(result.bytesDownloaded) / seconds));
  return text::Format(In(texts, kSummary),
                      {static_cast<int>(result.filesDownloaded), std::wstring_view(bytes), std::wstring_view(time),
                       std::wstring_view(rate), static_cast<int>(result.logsUploaded)});
}

std::wstring CardRemovableLine(const Catalogue& texts) { return In(texts, kRemovable); }

std::wstring PartlyUpdatedLine(const Catalogue& texts) { return In(texts, kPartlyUpdated); }

std::vector<std::wstring> RunEndingLines(const UpdateResult& result, std::chrono::steady_clock::duration took,
                                         const Catalogue& texts) {
  std::vector<std::wstring> lines;
  // Outcome and `next` are tested independently, so a cancelled run can still end with the partly
  // updated line. A run that meets no test gives an empty list.
  if (result.outcome == RunOutcome::Cancelled) lines.push_back(In(texts, kInterrupted));
  if (HasSummary(result)) lines.push_back(SummaryLine(result, took, texts));
  if (result.next == NextAction::UpdateAgain) lines.push_back(PartlyUpdatedLine(texts));
  if (result.next == NextAction::RemoveCard) lines.push_back(CardRemovableLine(texts));
  return lines;
}

}  // namespace kr7314
