#include "platform/CardFiles.h"

#include <filesystem>
#include <optional>
#include <regex>
#include <system_error>

#include "base/Text.h"
#include "platform/ProgramFiles.h"

namespace kr7314 {

namespace {

// The process that wrote a temporary file, from its name: the writers name
// them "." + the file's name + ".kr7314-" + their process id + "-" + a tag +
// ".tmp". Nothing for any other name.
std::optional<unsigned long> WriterOfTemporaryFile(const std::string& name) {
  static const std::regex kTemporaryName(R"(^\..*\.kr7314-([0-9]{1,10})-[0-9a-f-]+\.tmp$)");
  std::smatch match;
  if (!std::regex_match(name, match, kTemporaryName)) return std::nullopt;
  const unsigned long long id = std::stoull(match[1].str());  // at most 10 digits: no overflow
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
