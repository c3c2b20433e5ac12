#pragma once
// What the fuzz targets share: an invariant that stops the run when it does
// not hold (libFuzzer then keeps the input that broke it), and a scratch
// folder that a target uses as the card root.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <string_view>
#include <system_error>

#define FUZZ_CHECK(condition)                                                                   \
  do {                                                                                          \
    if (!(condition)) {                                                                         \
      std::fprintf(stderr, "invariant broken: %s (%s:%d)\n", #condition, __FILE__, __LINE__); \
      std::abort();                                                                             \
    }                                                                                           \
  } while (false)

namespace kr7314::fuzz {

inline std::string_view Bytes(const std::uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

// A new empty folder below the system's temporary folder, made the current
// folder (the card root of the code under test); removed with its contents
// when the target ends normally. libFuzzer keeps reading its corpus after
// the folder changed: give it absolute paths (scripts/fuzz does).
class ScratchCard {
 public:
  ScratchCard() {
    std::random_device random;
    const auto base = std::filesystem::temp_directory_path();
    std::error_code ec;
    for (int attempt = 0; attempt < 100; ++attempt) {
      root_ = base / ("kr7314-fuzz-" + std::to_string(random()));
      if (std::filesystem::create_directory(root_, ec)) break;
    }
    FUZZ_CHECK(!ec && std::filesystem::is_directory(root_));
    std::filesystem::current_path(root_);
  }
  ~ScratchCard() {
    std::error_code ec;
    std::filesystem::current_path(root_.parent_path(), ec);
    std::filesystem::remove_all(root_, ec);
  }
  ScratchCard(const ScratchCard&) = delete;
  ScratchCard& operator=(const ScratchCard&) = delete;

  const std::filesystem::path& Root() const { return root_; }

 private:
  std::filesystem::path root_;
};

}  // namespace kr7314::fuzz
