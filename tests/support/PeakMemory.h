#pragma once
// The growth of the process's resident memory over a stretch of a test, where
// the system tells it (Linux): what a transfer held at its worst.
#include <cstdint>
#include <fstream>
#include <optional>
#include <string>

namespace kr7314::testing_support {

namespace detail {
inline std::optional<std::uint64_t> StatusBytes(const std::string& key) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(key + ":", 0) == 0) return std::stoull(line.substr(key.size() + 1)) * 1024;
  }
  return std::nullopt;
}
}  // namespace detail

// Starts a new peak from the current resident size and gives that size;
// nothing where the system cannot.
inline std::optional<std::uint64_t> StartPeakResident() {
#if defined(__SANITIZE_ADDRESS__)
  // AddressSanitizer's shadow memory and its quarantine of freed blocks make
  // the process hold far more than the code under test does.
  return std::nullopt;
#elif defined(__linux__)
  std::ofstream clear("/proc/self/clear_refs");
  if (!(clear << "5") || !clear.flush()) return std::nullopt;
  return detail::StatusBytes("VmRSS");
#else
  return std::nullopt;
#endif
}

// How far the peak rose above `start` (from StartPeakResident).
inline std::uint64_t PeakResidentGrowth(std::uint64_t start) {
  const std::uint64_t peak = detail::StatusBytes("VmHWM").value_or(UINT64_MAX);
  return peak > start ? peak - start : 0;
}

}  // namespace kr7314::testing_support
