#pragma once
// What the console host needs of the terminal, behind the platform's calls.
#include <cstdio>
#include <memory>

namespace kr7314 {

// Whether `stream` is a terminal (not a pipe or a file).
bool IsTerminal(std::FILE* stream);

// Hides what is typed on `stream` while it lives; no effect on a stream that
// is no terminal (or a null one).
class HiddenInput {
 public:
  explicit HiddenInput(std::FILE* stream);
  ~HiddenInput();
  HiddenInput(const HiddenInput&) = delete;
  HiddenInput& operator=(const HiddenInput&) = delete;
  // Typing is hidden.
  bool Active() const;

 private:
  struct Saved;
  std::unique_ptr<Saved> m_saved;  // null when nothing was changed
};

}  // namespace kr7314
