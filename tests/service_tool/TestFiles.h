#pragma once
// Whole files in and out of a test's folders.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace kr7314svc::testfiles {

// Writes `bytes` as the whole of `file`, making its folders.
inline void WriteFile(const std::filesystem::path& file, const std::string& bytes) {
  std::filesystem::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
}

// The whole of `file`; empty when it cannot be read.
inline std::string ReadFile(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace kr7314svc::testfiles
