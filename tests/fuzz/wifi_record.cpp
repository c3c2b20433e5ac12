// The unit's WiFi settings file: a record that reads successfully is written
// back byte for byte (reserved field included), a damaged one is refused with
// the settings untouched, and the address and Latin-1 texts round-trip.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "FuzzCheck.h"
#include "devicewifi/WiFiSettings.h"

namespace {

constexpr const char* kSettingsFile = "wifi/wifisettings.dat";

std::string ReadFile(const char* name) {
  std::ifstream in(name, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteFile(const char* name, std::string_view bytes) {
  std::ofstream out(name, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.close();
  FUZZ_CHECK(out.good());
}

std::uint32_t ReadU32(const std::uint8_t* p) {
  return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kr7314;
  static fuzz::ScratchCard card;
  static const bool folder = std::filesystem::create_directory("wifi");
  FUZZ_CHECK(folder);

  WriteFile(kSettingsFile, fuzz::Bytes(data, size));
  WiFiSettings marker;
  SetWiFiDefaults(marker, "fuzz");
  WiFiSettings settings = marker;
  const int loaded = LoadWiFiSettings(settings);
  const bool sound = size >= kWiFiFileSize &&
                     ReadU32(data + kWiFiRecordSize) == WiFiChecksum(std::span(data, kWiFiRecordSize));
  FUZZ_CHECK((loaded == 0) == sound);
  if (loaded != 0) {
    FUZZ_CHECK(settings == marker);
  } else {
    WiFiRecordBytes record{};
    std::copy_n(data, kWiFiRecordSize, record.begin());
    FUZZ_CHECK(EncodeWiFiSettings(settings) == record);
    FUZZ_CHECK(SaveWiFiSettings(settings) == 0);
    FUZZ_CHECK(ReadFile(kSettingsFile) == fuzz::Bytes(data, kWiFiFileSize));

    // What the dialog does to the texts: each ends at its first line break.
    WiFiSettings trimmed = settings;
    TrimWiFiLineBreaks(trimmed);
    const WiFiText* before[] = {&settings.accessPointName, &settings.accessPointPassword, &settings.clientName,
                                &settings.clientPassword};
    const WiFiText* after[] = {&trimmed.accessPointName, &trimmed.accessPointPassword, &trimmed.clientName,
                               &trimmed.clientPassword};
    for (std::size_t i = 0; i < std::size(before); ++i) {
      const std::string text = WiFiFieldText(*before[i]);
      FUZZ_CHECK(WiFiFieldText(*after[i]) == text.substr(0, text.find_first_of("\r\n")));
    }
    FUZZ_CHECK(trimmed.mode == settings.mode && trimmed.clientAddress == settings.clientAddress &&
               trimmed.reserved == settings.reserved);
  }

  // The same bytes as text: a field keeps what fits up to its first zero byte.
  const std::string_view bytes = fuzz::Bytes(data, size);
  WiFiText field{};
  SetWiFiFieldText(field, bytes);
  const std::string_view kept = bytes.substr(0, std::min(bytes.size(), kWiFiTextSize));
  FUZZ_CHECK(WiFiFieldText(field) == kept.substr(0, kept.find('\0')));
  FUZZ_CHECK(ToLatin1(FromLatin1(bytes)) == std::string(bytes));

  // An address typed in the dialog: one that is accepted prints and reads back as itself.
  const std::wstring typed = FromLatin1(bytes.substr(0, 64));
  if (const auto address = ParseWiFiAddress(typed)) FUZZ_CHECK(ParseWiFiAddress(WiFiAddressText(*address)) == address);
  return 0;
}
