#pragma once
// Temporary C streams standing in for a terminal's input and output in the
// console tests.
#include <cstdio>
#include <memory>
#include <string>

namespace kr7314 {

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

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
