#include "platform/CardFiles.h"

#include <filesystem>

#include "base/Text.h"

namespace kr7314 {

CardWriteResult WriteCardFile(std::span<const std::string> folders, const std::string& name, std::string_view bytes) {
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
