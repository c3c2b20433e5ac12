#pragma once
// The terminal's live line of a download: what it shows and how it fits the
// terminal's width. Pure formatting; the host draws it.
#include <chrono>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>

#include "base/MessageCatalogue.h"

namespace kr7314 {

// A byte count for people: "512 B", then KiB, MiB and GiB with one decimal.
std::wstring FormatBytes(std::int64_t bytes);
// A time left: "m:ss" under an hour, "h:mm:ss" from one.
std::wstring FormatDuration(std::int64_t seconds);

// Columns that `text` takes on a terminal: East Asian wide characters take
// two, combining marks none, every other character one.
int DisplayWidth(std::wstring_view text);
// `text` in at most `columns` columns, its beginning replaced by "…" when it
// does not fit: the end of a path (the file's name) is what tells it apart.
std::wstring CutFromLeft(std::wstring_view text, int columns);
// `text` in at most `columns` columns, cut at its end.
std::wstring CutFromRight(std::wstring_view text, int columns);

// The rate of a transfer over its last few seconds, from the running total of
// bytes received, sampled whenever the transfer reports (also while idle).
// With no new bytes for the length of its window it is 0.
class TransferRate {
 public:
  using Clock = std::chrono::steady_clock;
  explicit TransferRate(Clock::duration window = std::chrono::seconds(3)) : m_window(window) {}

  void Add(Clock::time_point now, std::int64_t totalBytes);
  // Bytes a second between the oldest sample of the window and the newest.
  double BytesPerSecond() const;

 private:
  struct Sample {
    Clock::time_point at;
    std::int64_t total;
  };
  Clock::duration m_window;
  std::deque<Sample> m_samples;
};

struct LiveTransfer {
  std::wstring name;            // the file's path as shown, or what is downloaded
  std::int32_t fileNumber = 0;  // 1-based; 0: not part of a list, no counter shown
  std::int32_t fileCount = 0;
  std::int64_t received = 0;
  std::int64_t size = 0;  // 0: not known
  double bytesPerSecond = 0;
};

// "[2/5] data/big.bin  512.0 MiB / 1.0 GiB  85.3 MiB/s  0:06 left" in at most
// `columns` columns: the name gives way first (cut from the left), then,
// on a very narrow terminal, the end of the line.
std::wstring ComposeLiveLine(const LiveTransfer& transfer, int columns, const Catalogue& texts);

}  // namespace kr7314
