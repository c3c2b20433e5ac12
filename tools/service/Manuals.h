#pragma once
// User manuals: the manual request answers where the account's manual is, and
// the manuals themselves are served by GET below /manuals/.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace kr7314svc {

struct ManualRequest {
  std::string serial;
  std::string password;
};
// "serial=S&pwd=P", nothing escaped: the password is everything after the first "&pwd=".
std::optional<ManualRequest> ParseManualBody(std::string_view body);

// "PDF AT: PUBLIC_URL/manuals/NAME" for a manual stored as `manualPath`
// (a path below the data folder, e.g. "manuals/en.pdf"); nothing when the
// path does not name a file in the manuals folder.
std::optional<std::string> ManualAnswer(std::string_view publicUrl, const std::string& manualPath);

// The file a GET of /manuals/NAME serves, or nothing for a name that is not a
// plain file name in the manuals folder.
std::optional<std::filesystem::path> ManualFile(const std::filesystem::path& dataDir, std::string_view name);

// A small valid one-page PDF showing `title`, for demo data.
std::string MinimalPdf(const std::string& title);

}  // namespace kr7314svc
