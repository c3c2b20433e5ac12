/*
 * Words a run's figures for the counter and works out the bar's fill. No state is kept: the
 * functions read the RunFigures they are given, and the caller adds the bytes received so far and,
 * for the download text, the rate. Amounts of bytes go through the same wording as a single
 * transfer's, so units and decimals match.
 */
#include "base/RunFigures.h"

#include <algorithm>

#include "base/Text.h"
#include "base/TransferFigures.h"

namespace kr7314 {

namespace {

constexpr Bilingual kCheckingCard{L"Checking the card: %d of %d files, %s",
                                  L"カードを確認しています: %d / %d ファイル、%s"};

// The clamp holds the bar inside its range when the figures disagree: 120 of 100 gives 1, not 1.2.
double Share(std::int64_t part, std::int64_t whole) {
  if (whole <= 0) return 1;  // nothing to do is all done
  return std::clamp(static_cast<double>(part) / static_cast<double>(whole), 0.0, 1.0);
}

}  // namespace

std::wstring CheckingCardText(const RunFigures& f, const Catalogue& texts) {
  // The text needs a name of its own: the argument given to Format is only a view of it.
  const std::wstring bytes = BytesOfText(f.checkedBytes, f.checkBytes, texts);
  return text::Format(In(texts, kCheckingCard), {f.checkedFiles, f.listFiles, std::wstring_view(bytes)});
}

std::wstring DownloadsText(const RunFigures& f, std::int64_t received, double bytesPerSecond, const Catalogue& texts) {
  return text::Format(In(texts, kDownloadOf), {f.CurrentDownload(), f.downloads}) + L" \u00B7 " +
         TransferFiguresText(received, f.downloadBytes, bytesPerSecond, texts);
}

std::wstring KiBCounterText(std::int32_t count, std::int32_t total) {
  if (total <= 0) return std::to_wstring(count) + L" KiB";
  return std::to_wstring(count) + L"/" + std::to_wstring(total) + L" KiB";
}

double BarFraction(const RunFigures& f, std::int64_t received) {
  switch (f.phase) {
    case RunFigures::Phase::Checking:
      return Share(f.checkedBytes, f.checkBytes);
    case RunFigures::Phase::Downloads:
      return f.downloads > 0 ? Share(received, f.downloadBytes) : 1;
    case RunFigures::Phase::None:
      break;
  }
  return -1;
}

}  // namespace kr7314
