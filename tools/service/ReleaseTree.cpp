#include "ReleaseTree.h"

#include <algorithm>
#include <cstdio>
#include <limits>
#include <map>
#include <string_view>
#include <system_error>

#include "FileList.h"
#include "base/CardNames.h"
#include "base/Text.h"

namespace kr7314svc {
namespace fs = std::filesystem;

namespace {

// A name for a log line: control characters (and every byte of a name that
// is not UTF-8 above 0x7F) as \xNN, so that no file's name drives the
// operator's terminal.
std::string Printable(std::string_view name) {
  const bool utf8 = kr7314::text::FromUtf8Strict(name).has_value();
  std::string out;
  for (std::size_t i = 0; i < name.size(); ++i) {
    const auto byte = static_cast<unsigned char>(name[i]);
    const bool c1 = byte == 0xC2 && i + 1 < name.size() && static_cast<unsigned char>(name[i + 1]) >= 0x80 &&
                    static_cast<unsigned char>(name[i + 1]) <= 0x9F;
    if (byte < 0x20 || byte == 0x7F || (byte >= 0x80 && !utf8) || c1) {
      static constexpr char kHex[] = "0123456789abcdef";
      out += "\\x";
      out += kHex[byte >> 4];
      out += kHex[byte & 0xF];
      if (c1) {
        const auto next = static_cast<unsigned char>(name[++i]);
        out += "\\x";
        out += kHex[next >> 4];
        out += kHex[next & 0xF];
      }
    } else {
      out += name[i];
    }
  }
  return out;
}

}  // namespace

TreeScan ScanReleaseTree(const fs::path& root) {
  TreeScan scan;
  std::error_code ec;
  fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, ec);
  for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    std::error_code entryError;
    if (!it->is_regular_file(entryError)) continue;
    const std::string slashPath = it->path().lexically_relative(root).generic_string();
    const std::uintmax_t size = it->file_size(entryError);
    if (entryError) {
      scan.skipped.push_back(slashPath + ": cannot be read");
      continue;
    }
    // What the client can neither name nor receive stays off the list.
    const kr7314::CardPathRefusal refusal = kr7314::CheckCardPath(slashPath);
    if (slashPath.find('\\') != std::string::npos) {
      scan.skipped.push_back(slashPath + ": backslash in a name");
    } else if (!kr7314::text::FromUtf8Strict(slashPath)) {
      scan.skipped.push_back(slashPath + ": name is not UTF-8");
    } else if (refusal != kr7314::CardPathRefusal::None) {
      // The client would refuse the entry and fail every update on it.
      scan.skipped.push_back(slashPath + ": " + std::string(kr7314::CardPathRefusalText(refusal)));
    } else if (slashPath.size() >= kPathFieldSize) {
      scan.skipped.push_back(slashPath + ": path longer than 247 bytes");
    } else if (size == 0) {
      scan.skipped.push_back(slashPath + ": empty file");
    } else if (size > std::numeric_limits<std::uint32_t>::max()) {
      scan.skipped.push_back(slashPath + ": 4 GiB or larger");
    } else {
      std::string listPath = slashPath;
      std::replace(listPath.begin(), listPath.end(), '/', '\\');
      scan.files.push_back({slashPath, std::move(listPath), it->path(), size});
    }
  }
  if (ec) scan.skipped.push_back(root.string() + ": listing stopped: " + ec.message());
  // Byte order of the list paths; '\' and '/' sort differently.
  std::sort(scan.files.begin(), scan.files.end(),
            [](const TreeFile& a, const TreeFile& b) { return a.listPath < b.listPath; });
  // Names a card takes for one file ("A.bin" and "a.bin"): the client
  // refuses a list that holds both, so the first in list order stays.
  std::map<std::string, std::string> listedAs;
  std::erase_if(scan.files, [&](const TreeFile& f) {
    const auto [first, added] = listedAs.try_emplace(kr7314::CardPathKey(f.listPath), f.slashPath);
    if (!added) scan.skipped.push_back(f.slashPath + ": the same file on a card as " + first->second);
    return !added;
  });
  for (const std::string& reason : scan.skipped) {
    std::fprintf(stderr, "file left out of the release: %s\n", Printable(reason).c_str());
  }
  return scan;
}

}  // namespace kr7314svc
