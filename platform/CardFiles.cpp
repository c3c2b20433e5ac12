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
  CardWriteError ignored;
  return WriteCardFile(folders, name, bytes, ignored);
}

CardWriteResult WriteCardFile(std::span<const std::string> folders, const std::string& name, std::string_view bytes,
                              CardWriteError& error) {
  CardFileWriter writer;
  CardWriteResult result = writer.Open(folders, name);
  if (result == CardWriteResult::Ok) {
    // A lost piece spoils the writer: Commit then says so, with the error
    // Append met.
    writer.Append(bytes);
    result = writer.Commit();
  }
  if (result != CardWriteResult::Ok) error = writer.LastError();
  return result;
}

CardWriteResult EnsureCardFolders(std::span<const std::string> folders) {
  CardWriteError ignored;
  return EnsureCardFolders(folders, ignored);
}

std::filesystem::path CardRelativePath(std::span<const std::string> folders, const std::string& name) {
  std::filesystem::path path;
  for (const auto& folder : folders) path /= text::PathFromUtf8(folder);
  if (!name.empty()) path /= text::PathFromUtf8(name);
  return path;
}

}  // namespace kr7314
