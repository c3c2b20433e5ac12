#pragma once
// The terminal's live line of a download: what it shows and how it fits the
// terminal's width. Pure formatting; the host draws it.
#include <cstdint>
#include <string>
#include <string_view>

#include "base/MessageCatalogue.h"
#include "base/TransferFigures.h"

namespace kr7314 {

// Columns that `text` takes on a terminal: East Asian wide characters take
// two, combining marks none, every other character one.
int DisplayWidth(std::wstring_view text);
// `text` in at most `columns` columns, its beginning replaced by "…" when it
// does not fit: the end of a path (the file's name) is what tells it apart.
std::wstring CutFromLeft(std::wstring_view text, int columns);
// `text` in at most `columns` columns, cut at its end.
std::wstring CutFromRight(std::wstring_view text, int columns);

struct LiveTransfer {
  std::wstring name;            // the file's path as shown, or what is downloaded
  std::int32_t fileNumber = 0;  // 1-based; 0: not part of a list, no counter shown
  std::int32_t fileCount = 0;
  std::int64_t received = 0;
  std::int64_t size = 0;  // 0: not known
  double bytesPerSecond = 0;
  std::int32_t downloadNumber = 0;  // 1-based among the run's downloads; 0: not counted
  std::int32_t downloadCount = 0;
  // The bytes of all the run's downloads so far, of their whole (0: not
  // known): the figures then count the whole, not the file.
  std::int64_t runReceived = 0;
  std::int64_t runSize = 0;
  // `name` is the whole line (a phase without a transfer, such as the check of the card).
  bool textOnly = false;
};

// "[2/5 · file 1 of 3] data/big.bin  512.0 MiB / 1.0 GiB  85.3 MiB/s  0:06 left"
// (the list's position, then which of the run's downloads it is); with the
// run's whole known "[2/5] data/big.bin  file 1 of 3 · 1.20 of 3.40 GiB ·
// 8.6 MiB/s · 4:10 left"; in at most `columns` columns: the name gives way
// first (cut from the left), then, on a very narrow terminal, the end of the line.
std::wstring ComposeLiveLine(const LiveTransfer& transfer, int columns, const Catalogue& texts);

}  // namespace kr7314
