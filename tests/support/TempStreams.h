#pragma once
// Temporary C streams standing in for a terminal's input and output in the
// console tests.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <system_error>

namespace kr7314 {

// fopen for a path in any script.
inline std::FILE* OpenCFile(const std::filesystem::path& file, const char* mode) {
#ifdef _WIN32
  return ::_wfopen(file.c_str(), std::wstring(mode, mode + std::strlen(mode)).c_str());
#else
  return std::fopen(file.c_str(), mode);
#endif
}

// Closes a stream and removes the folder that holds its file.
struct TempStreamCloser {
  std::filesystem::path folder;
  void operator()(std::FILE* f) const {
    std::fclose(f);
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
  }
};
using File = std::unique_ptr<std::FILE, TempStreamCloser>;

// A new, empty read-write stream in a file of its own. Not std::tmpfile:
// Windows' C library names its file and opens it in two steps, and test
// programs running side by side under wine were handed one file between them
// or none at all. Creating a folder either makes a new one or fails, so the
// folder claimed here is this stream's alone.
inline File TempStream() {
  std::random_device random;
  const std::filesystem::path temp = std::filesystem::temp_directory_path();
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::filesystem::path folder = temp / ("kr7314-stream-" + std::to_string(random()));
    std::error_code ec;
    if (!std::filesystem::create_directory(folder, ec)) continue;
    if (std::FILE* f = OpenCFile(folder / "stream", "w+b")) return File(f, TempStreamCloser{folder});
    std::filesystem::remove_all(folder, ec);
  }
  // Every test that asked for one would fail at its first use.
  std::fprintf(stderr, "no temporary stream could be made in %s\n", temp.string().c_str());
  std::abort();
}

// Everything written to `f` so far; later writes go on at its end.
inline std::string Contents(std::FILE* f) {
  std::fflush(f);
  std::rewind(f);
  std::string bytes;
  for (int c; (c = std::fgetc(f)) != EOF;) bytes.push_back(static_cast<char>(c));
  std::fseek(f, 0, SEEK_END);
  return bytes;
}

}  // namespace kr7314
