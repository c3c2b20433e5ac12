#pragma once
// Whole small files of the service's data folder, read and written in one go.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace kr7314svc {

// The file's bytes; no value, and `error` set, when it cannot be read.
std::optional<std::string> ReadWholeFile(const std::filesystem::path& file, std::string& error);

// Creates or truncates `file` and writes `bytes`; false, with `error` set, on failure.
bool WriteWholeFile(const std::filesystem::path& file, std::string_view bytes, std::string& error);

// Writes `bytes` to a temporary file beside `file` and renames it over
// `file`, so that a reader sees the old contents or the new, never a part.
bool ReplaceFileAtomically(const std::filesystem::path& file, std::string_view bytes, std::string& error);

}  // namespace kr7314svc
