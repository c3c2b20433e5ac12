#pragma once
// Writing a document where the user chose to keep it (the manual), outside
// the card's rules: the path may be anywhere and may follow links the user
// made. What is opened there must be a file on a disk before a byte is
// written: a device (NUL, COM1, a terminal) or a pipe under the chosen name
// gets nothing, and opening a pipe never waits for a reader.
#include <filesystem>
#include <string_view>
#include <system_error>

namespace kr7314 {

enum class ExistingDocument {
  Replace,  // the user agreed to replace a file of that name
  Keep,     // nobody was asked: a file of that name stays, and the write fails
};

// Writes `bytes` as the whole file at `path`. An error when nothing or not all
// of it could be written, or the target is no disk file (then nothing is).
std::error_code WriteDocumentFile(const std::filesystem::path& path, std::string_view bytes, ExistingDocument existing);

}  // namespace kr7314
