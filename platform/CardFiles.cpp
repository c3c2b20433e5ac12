#include "platform/CardFiles.h"

#include <filesystem>
#include <system_error>

#include "base/CardNames.h"
#include "base/Text.h"
#include "platform/ProgramFiles.h"

namespace kr7314 {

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
