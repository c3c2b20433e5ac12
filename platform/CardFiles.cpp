#include "platform/CardFiles.h"

#include <filesystem>
#include <system_error>

#include "base/CardNames.h"
#include "base/Text.h"
#include "platform/CardPaths.h"

namespace kr7314 {

namespace {

// Walks `folder` and the folders below it (never through a link); a folder
// that cannot be read is passed over.
int RemoveStaleTemporaryFilesIn(const std::filesystem::path& folder) {
  int removed = 0;
  std::error_code listError;
  for (const CardEntry& entry : ListCardFolder(folder, listError)) {
    if (entry.type == CardEntryType::Folder) {
      removed += RemoveStaleTemporaryFilesIn(entry.path);
      continue;
    }
    if (entry.type != CardEntryType::File) continue;
    if (!WriterOfTemporaryFile(text::PathToUtf8(entry.path.filename()))) continue;
    if (RemoveUnlockedCardFile(entry.path)) ++removed;  // a locked one is being written now
  }
  return removed;
}

}  // namespace

int RemoveStaleCardTemporaryFiles() { return RemoveStaleTemporaryFilesIn("."); }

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
    result = writer.Commit(CardFileWriter::Durability::Durable);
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
