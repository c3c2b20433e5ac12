/*
 * Turns a RecordSpec into the bytes of a settings file and reads single fields back out of such a
 * file. RecordBytes lays the fields out as 280 bytes, and FileBytes appends their checksum, which
 * makes 284. The offsets must follow the same order as RecordBytes, because U32At and TextAt find
 * a field by its position alone.
 */
#pragma once
// WiFi settings files as the unit writes them, built byte by byte here rather
// than by the code under test.
#include <cstdint>
#include <string>

namespace kr7314 {

namespace wifi_bytes {

inline constexpr std::size_t kModeAt = 0, kApNameAt = 4, kApPasswordAt = 68, kApSecurityAt = 132,
                             kClientNameAt = 136, kClientPasswordAt = 200, kClientSecurityAt = 264,
                             kAddressModeAt = 268, kAddressAt = 272, kReservedAt = 276;

// Lowest byte first: 0x0A000005 becomes 05 00 00 0A. The braces build the string from four
// characters, so zero bytes stay in it.
inline std::string U32(std::uint32_t v) {
  return {static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16), static_cast<char>(v >> 24)};
}

inline std::string Text64(const std::string& text) {
  std::string field = text.substr(0, 64);
  field.resize(64, '\0');
  return field;
}

inline std::string Djb2(const std::string& bytes) {
  std::uint32_t h = 5381;
  // Bytes are taken as unsigned, so 0xE9 adds 233 and not a negative number; the sum wraps at 32
  // bits.
  for (unsigned char b : bytes) h = h * 33u + b;
  return U32(h);
}

struct RecordSpec {
  std::uint32_t mode = 1;
  std::string apName = "Unit AP";
  std::string apPassword = "ap-secret";
  std::uint32_t apSecurity = 2;
  std::string clientName = "Workshop";
  std::string clientPassword = "client-secret";
  std::uint32_t clientSecurity = 1;
  std::uint32_t addressMode = 1;
  std::uint32_t address = 0xC0A8010A;  // 192.168.1.10
  std::uint32_t reserved = 0xEFBEADDE;
};

inline std::string RecordBytes(const RecordSpec& r) {
  return U32(r.mode) + Text64(r.apName) + Text64(r.apPassword) + U32(r.apSecurity) + Text64(r.clientName) +
         Text64(r.clientPassword) + U32(r.clientSecurity) + U32(r.addressMode) + U32(r.address) + U32(r.reserved);
}

inline std::string FileBytes(const RecordSpec& r) {
  const std::string record = RecordBytes(r);
  return record + Djb2(record);
}

// A little-endian number and a text field of a file.
inline std::uint32_t U32At(const std::string& file, std::size_t at) {
  std::uint32_t v = 0;
  for (int k = 3; k >= 0; --k) v = (v << 8) | static_cast<unsigned char>(file.at(at + static_cast<std::size_t>(k)));
  return v;
}

inline std::string TextAt(const std::string& file, std::size_t at) {
  const std::string field = file.substr(at, 64);
  // A name that fills all 64 bytes has no zero, and then the whole field is returned.
  return field.substr(0, field.find('\0'));
}

}  // namespace wifi_bytes

}  // namespace kr7314
