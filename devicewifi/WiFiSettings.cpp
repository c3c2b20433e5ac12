/*
 * Converts the unit's WiFi settings between the WiFiSettings struct and a fixed-layout record, and
 * moves that record to and from the card with a checksum behind it. Loading tests length and
 * checksum before it decodes; saving encodes first, sums the same 280 bytes and hands all 284 to
 * WriteCardFile. The remaining functions serve the dialog, turning text fields and addresses into
 * strings and back, supplying defaults and reading the MAC text. No state is kept between calls.
 */
#include "devicewifi/WiFiSettings.h"

#include <algorithm>
#include <cwctype>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "base/Text.h"
#include "platform/CardFiles.h"
#include "platform/CardPaths.h"

namespace kr7314 {

namespace {

constexpr const char* kFolder = "wifi";
constexpr const char* kSettingsName = "wifisettings.dat";
constexpr const char* kSettingsPath = "wifi/wifisettings.dat";
constexpr const char* kMacPath = "wifi/mac.txt";
constexpr std::size_t kMacMaxChars = 19;
// More than a first line of mac.txt ever needs; a stray huge file is not read whole.
constexpr std::size_t kMacReadLimit = 4096;

// Field offsets in the record.
constexpr std::size_t kModeAt = 0;
// Each offset is the previous one plus the size of its field, 64 for a text and 4 for a number: 4
// + 64 = 68, 68 + 64 = 132, 132 + 4 = 136. The last number, at 276, ends exactly at
// kWiFiRecordSize, so moving one field shifts all that follow and makes existing files unreadable.
constexpr std::size_t kApNameAt = 4;
constexpr std::size_t kApPasswordAt = 68;
constexpr std::size_t kApSecurityAt = 132;
constexpr std::size_t kClientNameAt = 136;
constexpr std::size_t kClientPasswordAt = 200;
constexpr std::size_t kClientSecurityAt = 264;
constexpr std::size_t kClientAddressModeAt = 268;
constexpr std::size_t kClientAddressAt = 272;
constexpr std::size_t kReservedAt = 276;

void PutU32(std::uint8_t* at, std::uint32_t v) {
  for (int k = 0; k < 4; ++k) at[k] = static_cast<std::uint8_t>(v >> (8 * k));
}

// Starts at the highest byte and shifts it up as the lower ones follow: 34 12 00 00 (hex) gives
// 0x1234. PutU32 is the exact inverse.
std::uint32_t GetU32(const std::uint8_t* at) {
  std::uint32_t v = 0;
  for (int k = 3; k >= 0; --k) v = (v << 8) | at[k];
  return v;
}

void PutText(std::uint8_t* at, const WiFiText& field) { std::copy(field.begin(), field.end(), at); }

WiFiText GetText(const std::uint8_t* at) {
  WiFiText field{};
  std::copy_n(at, field.size(), field.begin());
  return field;
}

// Overwrites only the first line break with zero. That is enough because WiFiFieldText stops at
// the first zero byte.
void TrimField(WiFiText& field) {
  const auto end = std::find_if(field.begin(), field.end(), [](std::uint8_t b) { return b == '\r' || b == '\n'; });
  if (end != field.end()) *end = 0;
}

}  // namespace

WiFiRecordBytes EncodeWiFiSettings(const WiFiSettings& s) {
  WiFiRecordBytes b{};
  PutU32(&b[kModeAt], static_cast<std::uint32_t>(s.mode));
  PutText(&b[kApNameAt], s.accessPointName);
  PutText(&b[kApPasswordAt], s.accessPointPassword);
  PutU32(&b[kApSecurityAt], static_cast<std::uint32_t>(s.accessPointSecurity));
  PutText(&b[kClientNameAt], s.clientName);
  PutText(&b[kClientPasswordAt], s.clientPassword);
  PutU32(&b[kClientSecurityAt], static_cast<std::uint32_t>(s.clientSecurity));
  PutU32(&b[kClientAddressModeAt], static_cast<std::uint32_t>(s.clientAddressMode));
  PutU32(&b[kClientAddressAt], s.clientAddress);
  PutU32(&b[kReservedAt], s.reserved);
  return b;
}

// Does no range checks: unknown mode or security values come through as stored, and the dialog has
// to cope with them.
WiFiSettings DecodeWiFiSettings(const WiFiRecordBytes& b) {
  WiFiSettings s;
  s.mode = static_cast<std::int32_t>(GetU32(&b[kModeAt]));
  s.accessPointName = GetText(&b[kApNameAt]);
  s.accessPointPassword = GetText(&b[kApPasswordAt]);
  s.accessPointSecurity = static_cast<std::int32_t>(GetU32(&b[kApSecurityAt]));
  s.clientName = GetText(&b[kClientNameAt]);
  s.clientPassword = GetText(&b[kClientPasswordAt]);
  s.clientSecurity = static_cast<std::int32_t>(GetU32(&b[kClientSecurityAt]));
  s.clientAddressMode = static_cast<std::int32_t>(GetU32(&b[kClientAddressModeAt]));
  s.clientAddress = GetU32(&b[kClientAddressAt]);
  s.reserved = GetU32(&b[kReservedAt]);
  return s;
}

// Unsigned arithmetic wraps at 32 bits, which is part of the result. The single byte 97 gives 5381
// * 33 + 97 = 177670; an empty span gives 5381.
std::uint32_t WiFiChecksum(std::span<const std::uint8_t> bytes) {
  std::uint32_t hash = 5381;
  for (std::uint8_t b : bytes) hash = hash * 33u + b;
  return hash;
}

int LoadWiFiSettings(WiFiSettings& settings) {
  std::ifstream in(CardSystemPath(kSettingsPath), std::ios::binary);
  if (!in) return -1;
  std::array<std::uint8_t, kWiFiFileSize> bytes{};
  in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  // A short file puts the stream in a failed state, but gcount still tells how many bytes arrived,
  // and that separates -2 from -3. Bytes beyond the 284th are not looked at.
  const auto got = static_cast<std::size_t>(in.gcount());
  if (got < kWiFiRecordSize) return -2;
  if (got < kWiFiFileSize) return -3;
  WiFiRecordBytes record{};
  std::copy_n(bytes.begin(), kWiFiRecordSize, record.begin());
  if (GetU32(&bytes[kWiFiRecordSize]) != WiFiChecksum(record)) return -4;
  settings = DecodeWiFiSettings(record);
  return 0;
}

int SaveWiFiSettings(const WiFiSettings& settings) {
  // The folder is the unit's; a missing one (or a link in its place) is not
  // made up here.
  if (CardEntryOf(kFolder).type != CardEntryType::Folder) return -1;

  const WiFiRecordBytes record = EncodeWiFiSettings(settings);
  // Built by length, not as a C string, since the record is full of zero bytes.
  std::string bytes(record.begin(), record.end());
  std::array<std::uint8_t, 4> sum{};
  PutU32(sum.data(), WiFiChecksum(record));
  bytes.append(sum.begin(), sum.end());

  const std::string folders[] = {kFolder};
  switch (WriteCardFile(folders, kSettingsName, bytes)) {
    case CardWriteResult::Ok:
      return 0;
    case CardWriteResult::WriteFailed:
      return -2;
    case CardWriteResult::Refused:
    case CardWriteResult::FolderFailed:
    case CardWriteResult::CreateFailed:
      break;
  }
  return -1;
}

void SetWiFiDefaults(WiFiSettings& settings, std::string_view serialNumber) {
  settings = WiFiSettings{};
  // The prefix has 6 characters and the serial at most 20, so the name takes up to 26 of the 64
  // bytes and is never cut.
  SetWiFiFieldText(settings.accessPointName, "ORV-X-" + std::string(serialNumber.substr(0, kWiFiSerialMaxBytes)));
}

void TrimWiFiLineBreaks(WiFiSettings& settings) {
  TrimField(settings.accessPointName);
  TrimField(settings.accessPointPassword);
  TrimField(settings.clientName);
  TrimField(settings.clientPassword);
}

void LoadWiFiSettingsForDialog(WiFiSettings& settings, std::string_view serialNumber) {
  // A failed load leaves the caller's old values in place, so the defaults have to replace them
  // completely.
  if (LoadWiFiSettings(settings) != 0) {
    SetWiFiDefaults(settings, serialNumber);
    return;
  }
  TrimWiFiLineBreaks(settings);
}

std::string WiFiFieldText(const WiFiText& field) {
  // A text that fills all 64 bytes has no zero byte; the search then yields the end and the whole
  // field is taken.
  const auto end = std::find(field.begin(), field.end(), std::uint8_t{0});
  return std::string(field.begin(), end);
}

void SetWiFiFieldText(WiFiText& field, std::string_view bytes) {
  field.fill(0);
  std::copy_n(bytes.begin(), std::min(bytes.size(), field.size()), field.begin());
}

std::optional<std::wstring> ReadWiFiMacText() {
  std::ifstream in(CardSystemPath(kMacPath));
  if (!in) return std::nullopt;
  std::string head(kMacReadLimit, '\0');
  in.read(head.data(), static_cast<std::streamsize>(head.size()));
  head.resize(static_cast<std::size_t>(in.gcount()));
  if (head.empty()) return std::nullopt;
  // Without a line break find_first_of returns npos, the largest size_t, so min keeps the full
  // length. If the first line is blank the result is an empty text, not nullopt.
  head.resize(std::min(head.size(), head.find_first_of("\r\n")));
  std::wstring line = text::FromUtf8(head);
  // Cut after the conversion, so the limit counts wide characters, not UTF-8 bytes.
  if (line.size() > kMacMaxChars) line.resize(kMacMaxChars);
  return line;
}

std::wstring WiFiAddressText(std::uint32_t address) {
  std::wstring out;
  for (int shift = 24; shift >= 0; shift -= 8) {
    if (!out.empty()) out += L'.';
    out += std::to_wstring((address >> shift) & 0xFFu);
  }
  return out;
}

std::optional<std::uint32_t> ParseWiFiAddress(std::wstring_view text) {
  std::size_t at = 0;
  std::uint32_t value = 0;
  for (int part = 0; part < 4; ++part) {
    if (part > 0) {
      if (at >= text.size() || text[at] != L'.') return std::nullopt;
      ++at;
    }
    while (at < text.size() && std::iswspace(static_cast<std::wint_t>(text[at]))) ++at;
    if (at < text.size() && text[at] == L'+') ++at;
    const std::size_t digitsAt = at;
    unsigned number = 0;
    while (at < text.size() && text[at] >= L'0' && text[at] <= L'9') {
      number = number * 10 + static_cast<unsigned>(text[at] - L'0');
      // Tested after every digit, so number never exceeds 255 * 10 + 9 = 2559 and a long row of
      // digits cannot overflow it.
      if (number > 255) return std::nullopt;
      ++at;
    }
    if (at == digitsAt) return std::nullopt;  // no number (a sign alone or a negative one)
    value = (value << 8) | number;
  }
  return value;
}

std::optional<std::string> ToLatin1(std::wstring_view text) {
  std::string out;
  out.reserve(text.size());
  for (wchar_t c : text) {
    // The cast to unsigned also refuses values that are negative where wchar_t is signed. Empty
    // input gives an empty string, which callers must tell apart from nullopt.
    if (static_cast<std::uint32_t>(c) > 0xFF) return std::nullopt;
    out.push_back(static_cast<char>(static_cast<unsigned char>(c)));
  }
  return out;
}

std::wstring FromLatin1(std::string_view bytes) {
  std::wstring out;
  out.reserve(bytes.size());
  // Going through unsigned char keeps bytes above 0x7F positive: 0xE9 becomes U+00E9 even where
  // char is signed.
  for (char c : bytes) out.push_back(static_cast<wchar_t>(static_cast<unsigned char>(c)));
  return out;
}

}  // namespace kr7314
