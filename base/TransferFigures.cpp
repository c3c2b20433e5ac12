/*
 * Words byte counts, times and rates for display, and measures a rate from samples. UnitOf chooses
 * a unit with its divisor and InUnit prints a number in it, so that two amounts can share one
 * unit. TransferFiguresText joins the amount, the rate and the time left. Only TransferRate keeps
 * state: its samples must be added in order of time, with a running total and not the bytes of
 * each step.
 */
#include "base/TransferFigures.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iterator>

#include "base/Text.h"

namespace kr7314 {

namespace {

// Widens char by char, which is right only for ASCII.
std::wstring Ascii(const char* s) { return std::wstring(s, s + std::char_traits<char>::length(s)); }

constexpr const char* kUnits[] = {"KiB", "MiB", "GiB"};

// The unit `bytes` is shown in (0: bytes, 1: KiB, ...) and its divisor.
std::size_t UnitOf(std::int64_t bytes, double& divisor) {
  divisor = 1;
  if (bytes < 1024) return 0;
  // For example, 1048575 bytes are 1023.999 KiB, which would round to 1024.0, so they read "1.0
  // MiB". GiB is the last unit, and larger amounts simply grow in it: 2 TiB read "2048.0 GiB".
  double value = static_cast<double>(bytes) / 1024.0;
  divisor = 1024.0;
  std::size_t unit = 1;
  // Rounded to one decimal a value just under 1024 would read "1024.0": the next unit then.
  while (unit < std::size(kUnits) && std::round(value * 10.0) >= 1024.0 * 10.0) {
    value /= 1024.0;
    divisor *= 1024.0;
    ++unit;
  }
  return unit;
}

// `bytes` in `unit`, without the unit's name. A running figure keeps two
// decimals of GiB: one would stand still for 100 MiB.
std::wstring InUnit(std::int64_t bytes, std::size_t unit, double divisor, bool running = false) {
  if (unit == 0) return std::to_wstring(bytes);
  char buffer[48];
  std::snprintf(buffer, sizeof buffer, running && unit == 3 ? "%.2f" : "%.1f", static_cast<double>(bytes) / divisor);
  return Ascii(buffer);
}

// Unit 0 is plain bytes and has no entry in kUnits, hence the shift by one.
std::wstring UnitName(std::size_t unit) { return unit == 0 ? std::wstring(L"B") : Ascii(kUnits[unit - 1]); }

constexpr Bilingual kOf{L"%s of %s", L"%s / %s"};

}  // namespace

std::wstring FormatBytes(std::int64_t bytes) {
  if (bytes < 0) bytes = 0;
  double divisor = 1;
  const std::size_t unit = UnitOf(bytes, divisor);
  return InUnit(bytes, unit, divisor) + L" " + UnitName(unit);
}

std::wstring FormatDuration(std::int64_t seconds) {
  if (seconds < 0) seconds = 0;
  char buffer[48];
  // 125 seconds give "2:05" and 3725 give "1:02:05".
  const long long h = seconds / 3600, m = seconds / 60 % 60, s = seconds % 60;
  if (h > 0)
    std::snprintf(buffer, sizeof buffer, "%lld:%02lld:%02lld", h, m, s);
  else
    std::snprintf(buffer, sizeof buffer, "%lld:%02lld", m, s);
  return Ascii(buffer);
}

void TransferRate::Add(Clock::time_point now, std::int64_t totalBytes) {
  // With a window of 3 s and a sample each second from 0, the sample at 0 is dropped when the one
  // at 4 arrives, because the one at 1 then marks the window's start. Two samples always stay once
  // there are two.
  m_samples.push_back({now, totalBytes});
  // Keep one sample at or before the window's start, so the rate spans the whole window.
  while (m_samples.size() > 2 && m_samples[1].at <= now - m_window) m_samples.pop_front();
}

double TransferRate::BytesPerSecond() const {
  if (m_samples.size() < 2) return 0;
  const Sample& first = m_samples.front();
  const Sample& last = m_samples.back();
  const double seconds = std::chrono::duration<double>(last.at - first.at).count();
  // Samples of the same instant would divide by zero, and a total that fell would give a negative
  // rate.
  if (seconds <= 0 || last.total <= first.total) return 0;
  return static_cast<double>(last.total - first.total) / seconds;
}

std::wstring BytesOfText(std::int64_t received, std::int64_t size, const Catalogue& texts) {
  received = std::max<std::int64_t>(received, 0);
  size = std::max<std::int64_t>(size, 0);
  double divisor = 1;
  // The larger amount sets the unit for both, so early figures read "0.5 of 300.0 MiB" and not in
  // KiB.
  const std::size_t unit = UnitOf(std::max(size, received), divisor);
  const std::wstring got = InUnit(received, unit, divisor, true);
  const std::wstring whole = InUnit(size, unit, divisor, true) + L" " + UnitName(unit);
  return text::Format(In(texts, kOf), {std::wstring_view(got), std::wstring_view(whole)});
}

std::wstring TransferFiguresText(std::int64_t received, std::int64_t size, double bytesPerSecond,
                                 const Catalogue& texts) {
  received = std::max<std::int64_t>(received, 0);
  size = std::max<std::int64_t>(size, 0);
  // A rate under half a byte a second rounds to 0 and counts as unknown for the time left.
  const std::int64_t rate = bytesPerSecond > 0 ? std::llround(bytesPerSecond) : 0;
  // Stays when the size is unknown, or when bytes are missing and there is no rate. Otherwise the
  // time is rounded up: 10 bytes at 4 a second give (10 + 3) / 4 = 3 seconds, so "0:00" appears
  // only when everything has arrived.
  std::wstring left = L"--:--";
  if (size > 0 && received >= size)
    left = FormatDuration(0);
  else if (size > 0 && rate > 0)
    left = FormatDuration((size - received + rate - 1) / rate);
  return BytesOfText(received, size, texts) + L" \u00B7 " + FormatBytes(rate) + L"/s \u00B7 " +
         text::Format(In(texts, kTimeLeft), {std::wstring_view(left)});
}

}  // namespace kr7314
