#include "platform/CardFiles.h"

#include <filesystem>
#include <optional>
#include <algorithm>
#include <string_view>
#include <system_error>

#include "base/Text.h"
#include "platform/ProgramFiles.h"

namespace kr7314 {

namespace {

// The process that wrote a temporary file, from its name: the writers name
// them "." + the file's name + ".kr7314-" + their process id + "-" + a tag of
// hex digits and dashes + ".tmp". Nothing for any other name.
std::optional<unsigned long> WriterOfTemporaryFile(std::string_view name) {
  constexpr std::string_view kMarker = ".kr7314-";
  constexpr std::string_view kEnd = ".tmp";
  const std::size_t marker = name.rfind(kMarker);
  if (name.empty() || name.front() != '.' || marker == std::string_view::npos || marker == 0 ||
      !name.ends_with(kEnd) || marker + kMarker.size() + kEnd.size() > name.size())
    return std::nullopt;
  const std::string_view rest = name.substr(marker + kMarker.size(), name.size() - marker - kMarker.size() - kEnd.size());
  const std::size_t dash = rest.find('-');
  if (dash == 0 || dash == std::string_view::npos || dash > 10 || dash + 1 == rest.size()) return std::nullopt;
  const std::string_view digits = rest.substr(0, dash);
  const std::string_view tag = rest.substr(dash + 1);
  const auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
  const auto isTagChar = [&](char c) { return isDigit(c) || (c >= 'a' && c <= 'f') || c == '-'; };
  if (!std::all_of(digits.begin(), digits.end(), isDigit) || !std::all_of(tag.begin(), tag.end(), isTagChar))
    return std::nullopt;
  unsigned long long id = 0;
  for (const char c : digits) id = id * 10 + static_cast<unsigned long long>(c - '0');  // at most 10 digits
  if (id > 0xFFFFFFFFull) return std::nullopt;
  return static_cast<unsigned long>(id);
}

}  // namespace

int RemoveStaleCardTemporaryFiles() {
  namespace fs = std::filesystem;
  int removed = 0;
  std::error_code ec;
  // The iterator does not enter linked folders; linked files are not regular.
  fs::recursive_directory_iterator it(".", fs::directory_options::skip_permission_denied, ec);
  for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    std::error_code statusError;
    if (!fs::is_regular_file(it->symlink_status(statusError)) || statusError) continue;
    const auto writer = WriterOfTemporaryFile(text::PathToUtf8(it->path().filename()));
    if (!writer || IsRunningProcess(*writer)) continue;  // another client may be writing it now
    std::error_code removeError;
    if (fs::remove(it->path(), removeError)) ++removed;
  }
  return removed;
}

CardWriteResult WriteCardFile(std::span<const std::string> folders, const std::string& name,
                              std::string_view bytes) {
  CardFileWriter writer;
  if (const auto opened = writer.Open(folders, name); opened != CardWriteResult::Ok) return opened;
  writer.Append(bytes);  // a lost piece spoils the writer: Commit then says so
  return writer.Commit();
}

}  // namespace kr7314
