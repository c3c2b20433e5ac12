#pragma once
// The start of a Linux x86_64 program for the platform tests: an ELF header
// (64-bit, little endian, machine x86_64) and `marker`, so that two differ.
#include <string>

namespace kr7314::testing_support {

inline std::string MinimalLinuxProgram(const std::string& marker = "kr7314") {
  std::string elf(64, '\0');
  elf.replace(0, 7, "\x7f" "ELF\x02\x01\x01");
  elf[16] = '\x02';  // an executable
  elf[18] = '\x3e';  // x86_64
  elf[20] = '\x01';
  return elf + marker;
}

}  // namespace kr7314::testing_support
