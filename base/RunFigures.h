#pragma once
// The figures of a whole run as the window's counter and the terminal's live
// line show them: the check of the card before the downloads, the downloads
// as one amount of bytes, and a transfer counted in KiB.
#include <cstdint>
#include <string>

#include "base/Bilingual.h"
#include "base/MessageCatalogue.h"

namespace kr7314 {

// Which of the run's downloads is under way.
inline constexpr Bilingual kDownloadOf{L"file %d of %d", L"ファイル %d / %d"};

// Where a run stands, kept from its steps.
struct RunFigures {
  enum class Phase {
    None,       // no list yet, or a transfer of its own (the client, the manual)
    Checking,   // the card's copies of the list's files are checked
    Downloads,  // the files the card lacks are known: from now on the bytes of them all count
  };
  Phase phase = Phase::None;
  // Checking: files of the list checked, and their sizes.
  std::int32_t checkedFiles = 0;
  std::int32_t listFiles = 0;
  std::int64_t checkedBytes = 0;
  std::int64_t checkBytes = 0;
  // Downloads: how many and how big, and what of it has reached the card.
  std::int32_t downloads = 0;
  std::int64_t downloadBytes = 0;
  std::int32_t downloadsWritten = 0;
  std::int64_t writtenBytes = 0;
  // The counter counts KiB of a transfer (the client's, the manual's).
  bool kibCounter = false;

  // The download under way (1-based), never beyond the last.
  std::int32_t CurrentDownload() const { return downloadsWritten < downloads ? downloadsWritten + 1 : downloads; }
};

// "Checking the card: 120 of 350 files, 0.60 of 1.60 GiB".
std::wstring CheckingCardText(const RunFigures& figures, const Catalogue& texts);
// "file 2 of 7 · 1.20 of 3.40 GiB · 8.6 MiB/s · 4:10 left": `received` bytes of
// all downloads so far (a file's part included).
std::wstring DownloadsText(const RunFigures& figures, std::int64_t received, double bytesPerSecond,
                           const Catalogue& texts);
// "123/456 KiB", or "123 KiB" while the whole is not known.
std::wstring KiBCounterText(std::int32_t count, std::int32_t total);

// The share of the whole the bar shows, 0 to 1: of the bytes checked while
// checking, of the bytes of all downloads once they are known (`received`
// of them so far), nothing otherwise (-1: the counter's own count instead).
double BarFraction(const RunFigures& figures, std::int64_t received);

}  // namespace kr7314
