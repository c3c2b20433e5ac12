#pragma once
// The folder a release is published from: which of its files can go on the
// list, in list order, and why the others cannot.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace kr7314svc {

struct TreeFile {
  std::string slashPath;       // below the folder, '/' separators
  std::string listPath;        // the same with '\' separators, as listed
  std::filesystem::path file;  // on disk
  std::uint64_t size = 0;
};

struct TreeScan {
  std::vector<TreeFile> files;  // sorted by list path bytes
  // Files left out, with the reason (empty files cannot be delivered, paths
  // that do not fit the path field, sizes of 4 GiB or more, ...).
  std::vector<std::string> skipped;
};

// Walks `root`; every reason a file was left out is also told on stderr,
// with control bytes escaped.
TreeScan ScanReleaseTree(const std::filesystem::path& root);

}  // namespace kr7314svc
