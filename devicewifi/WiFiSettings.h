#pragma once
// The unit's WiFi settings on the card: "wifi/wifisettings.dat" (a 280-byte
// record and its checksum) and "wifi/mac.txt". The record is encoded field by
// field in little-endian order, so the bytes do not depend on the compiler.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace kr7314 {

inline constexpr std::size_t kWiFiRecordSize = 280;
inline constexpr std::size_t kWiFiFileSize = kWiFiRecordSize + 4;
inline constexpr std::size_t kWiFiTextSize = 64;
// The serial number handed to the defaults, at most this many bytes.
inline constexpr std::size_t kWiFiSerialMaxBytes = 20;

using WiFiText = std::array<std::uint8_t, kWiFiTextSize>;

namespace WiFiMode {
inline constexpr std::int32_t kStandalone = 0;  // the unit is an access point
inline constexpr std::int32_t kClient = 1;      // the unit joins a network
}  // namespace WiFiMode

namespace WiFiSecurity {
inline constexpr std::int32_t kOpen = 0;
inline constexpr std::int32_t kWpa = 1;
inline constexpr std::int32_t kWpa2 = 2;
inline constexpr std::int32_t kWpa2Alternative = 3;  // accepted on reading, shown as WPA2
}  // namespace WiFiSecurity

namespace WiFiAddressMode {
inline constexpr std::int32_t kAutomatic = 0;
inline constexpr std::int32_t kManual = 1;
}  // namespace WiFiAddressMode

struct WiFiSettings {
  std::int32_t mode = WiFiMode::kStandalone;
  WiFiText accessPointName{};
  WiFiText accessPointPassword{};
  std::int32_t accessPointSecurity = WiFiSecurity::kOpen;
  WiFiText clientName{};
  WiFiText clientPassword{};
  std::int32_t clientSecurity = WiFiSecurity::kOpen;
  std::int32_t clientAddressMode = WiFiAddressMode::kAutomatic;
  std::uint32_t clientAddress = 0;  // a.b.c.d as a<<24 | b<<16 | c<<8 | d
  std::uint32_t reserved = 0;       // not interpreted, kept as read

  bool operator==(const WiFiSettings&) const = default;
};

using WiFiRecordBytes = std::array<std::uint8_t, kWiFiRecordSize>;

WiFiRecordBytes EncodeWiFiSettings(const WiFiSettings& settings);
WiFiSettings DecodeWiFiSettings(const WiFiRecordBytes& bytes);

// DJB2 over the record bytes.
std::uint32_t WiFiChecksum(std::span<const std::uint8_t> bytes);

// Reads "wifi/wifisettings.dat" into `settings`. 0 success; -1 the file cannot
// be opened; -2 fewer than 280 bytes; -3 the checksum is missing; -4 the
// checksum does not match. `settings` is changed only on success.
int LoadWiFiSettings(WiFiSettings& settings);

// Writes the record and its checksum to "wifi/wifisettings.dat" through a
// temporary file, so a failed write leaves the previous file as it was.
// 0 success; -1 the file cannot be created (the folder "wifi" is missing or
// is not a plain folder: it is never created); -2 writing failed.
int SaveWiFiSettings(const WiFiSettings& settings);

// Everything zero, and the access-point name "ORV-X-<serial>" (the serial
// cut to 20 bytes).
void SetWiFiDefaults(WiFiSettings& settings, std::string_view serialNumber);

// Ends each of the four texts at its first carriage return or line feed.
void TrimWiFiLineBreaks(WiFiSettings& settings);

// What the dialog shows when it opens: the file, trimmed; the defaults when
// the file is missing or damaged (not reported).
void LoadWiFiSettingsForDialog(WiFiSettings& settings, std::string_view serialNumber);

// The text of a field: up to its first zero byte, at most 64 bytes.
std::string WiFiFieldText(const WiFiText& field);
// Stores `bytes` cut to 64 bytes; a shorter text is ended by a zero byte and
// the rest of the field is cleared (no remains of an older password stay).
void SetWiFiFieldText(WiFiText& field, std::string_view bytes);

// The first line of "wifi/mac.txt", at most 19 characters; nothing when the
// file is missing or empty.
std::optional<std::wstring> ReadWiFiMacText();

// "a.b.c.d", most significant byte first.
std::wstring WiFiAddressText(std::uint32_t address);

// Four decimal numbers separated by dots at the start of `text` (blanks
// before a number are skipped, anything after the fourth is ignored). Numbers
// outside 0..255 are refused rather than spilling into their neighbours.
std::optional<std::uint32_t> ParseWiFiAddress(std::wstring_view text);

// Texts in the record are ISO 8859-1, one byte per character. Gives nothing
// when `text` holds a character beyond U+00FF.
std::optional<std::string> ToLatin1(std::wstring_view text);
std::wstring FromLatin1(std::string_view bytes);

}  // namespace kr7314
