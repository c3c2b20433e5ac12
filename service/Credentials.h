#pragma once
// The credentials file pass.ini in the card root: the serial number, and the
// password protected with the user's data protection (never in clear).
#include <filesystem>
#include <optional>
#include <string>

namespace kr7314 {

struct Credentials {
  std::optional<std::wstring> serialNumber;
  std::optional<std::wstring> password;
};

// What pass.ini holds; a missing file gives neither value. The serial number
// keeps at most its first 9 bytes, the password at most 19 characters.
Credentials LoadCredentials();

// Replaces pass.ini. False when nothing was written: the password could not be
// protected, the serial number holds a line break, or the file could not be
// written. Callers may ignore the result.
bool SaveCredentials(const std::wstring& serial, const std::wstring& password);

// The same with the data-protection key kept in `keyFolder` rather than the
// current user's folder.
Credentials LoadCredentials(const std::filesystem::path& keyFolder);
bool SaveCredentials(const std::wstring& serial, const std::wstring& password,
                     const std::filesystem::path& keyFolder);

}  // namespace kr7314
