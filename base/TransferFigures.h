#pragma once
// A transfer's figures as people read them, in the terminal's live line and
// the window's counter: byte counts, times left, the rate over the last
// few seconds.
#include <chrono>
#include <cstdint>
#include <deque>
#include <string>

#include "base/Bilingual.h"
#include "base/MessageCatalogue.h"

namespace kr7314 {

// A time left, "%s" the time.
inline constexpr Bilingual kTimeLeft{L"%s left", L"残り %s"};

// A byte count for people: "512 B", then KiB, MiB and GiB with one decimal.
std::wstring FormatBytes(std::int64_t bytes);
// A time left: "m:ss" under an hour, "h:mm:ss" from one.
std::wstring FormatDuration(std::int64_t seconds);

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

// "54.8 of 300.0 MiB", "1.20 of 3.40 GiB": bytes so far of a whole, in the
// whole's unit (two decimals of GiB), in the language of `texts`.
std::wstring BytesOfText(std::int64_t received, std::int64_t size, const Catalogue& texts);

// "54.8 of 300.0 MiB · 7.2 MiB/s · 0:35 left": the bytes of a file so far
// (in the unit of its size), the rate and the time left, in the language of
// `texts`; "--:--" while the rate is not known.
std::wstring TransferFiguresText(std::int64_t received, std::int64_t size, double bytesPerSecond,
                                 const Catalogue& texts);

}  // namespace kr7314
