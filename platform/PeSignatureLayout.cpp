// Offsets and sizes as the PE/COFF format lays them out; only the fields
// that place the checksum and the certificate table are read.
#include "platform/PeSignatureLayout.h"

#include <cstdint>

namespace kr7314 {

namespace {

constexpr std::size_t kDosNewHeaderField = 0x3C;  // e_lfanew
constexpr std::size_t kCoffHeaderSize = 20;
constexpr std::size_t kOptionalHeaderSizeField = 16;  // in the COFF header
constexpr std::uint16_t kPe32Magic = 0x10B;
constexpr std::uint16_t kPe32PlusMagic = 0x20B;
constexpr std::size_t kChecksumField = 64;  // in the optional header, either kind
constexpr std::size_t kSecurityDirectory = 4;
constexpr std::size_t kWinCertificateHeaderSize = 8;
constexpr std::uint16_t kWinCertRevision2 = 0x0200;
constexpr std::uint16_t kWinCertTypePkcsSignedData = 0x0002;

// Little-endian. The casts to unsigned char keep bytes from 0x80 up from sign-extending into the
// high bits. Callers check the bounds first.
std::uint32_t U16(std::string_view s, std::size_t at) {
  return static_cast<unsigned char>(s[at]) | static_cast<std::uint32_t>(static_cast<unsigned char>(s[at + 1])) << 8;
}
std::uint32_t U32(std::string_view s, std::size_t at) { return U16(s, at) | U16(s, at + 2) << 16; }

// One entry, padded to 8, filling the table exactly.
bool WellFormedTable(std::string_view image, const PeSignatureLayout& layout) {
  // The entry's header takes 8 bytes, so a smaller table could not be read below.
  if (layout.tableSize < kWinCertificateHeaderSize) return false;
  const std::uint32_t length = U32(image, layout.tableOffset);
  // Rounds up to a multiple of 8: a length of 1001 needs a table of exactly 1008 bytes, so a
  // second entry cannot fit.
  const std::size_t padded = (static_cast<std::size_t>(length) + 7) / 8 * 8;
  return length > kWinCertificateHeaderSize && padded == layout.tableSize &&
         U16(image, layout.tableOffset + 4) == kWinCertRevision2 &&
         U16(image, layout.tableOffset + 6) == kWinCertTypePkcsSignedData;
}

}  // namespace

PeInspection InspectPe(std::string_view image) {
  PeInspection result;
  if (image.size() < kDosNewHeaderField + 4 || image.substr(0, 2) != "MZ") return result;
  const std::size_t pe = U32(image, kDosNewHeaderField);
  if (pe > image.size() || image.size() - pe < 4 + kCoffHeaderSize ||
      image.substr(pe, 4) != std::string_view("PE\0\0", 4))
    return result;
  const std::size_t optional = pe + 4 + kCoffHeaderSize;
  const std::size_t optionalSize = U16(image, pe + 4 + kOptionalHeaderSizeField);
  if (image.size() - optional < optionalSize || optionalSize < 2) return result;
  const std::uint32_t magic = U16(image, optional);
  if (magic != kPe32Magic && magic != kPe32PlusMagic) return result;
  // PE32+ widens four fields before the directories by 4 bytes each.
  const std::size_t countField = magic == kPe32PlusMagic ? 108 : 92;
  const std::size_t directories = countField + 4;
  const std::size_t entry = directories + kSecurityDirectory * kPeTableEntrySize;
  if (optionalSize < entry + kPeTableEntrySize || U32(image, optional + countField) <= kSecurityDirectory)
    return result;

  result.kind = PeKind::Pe;
  result.layout.checksumOffset = optional + kChecksumField;
  result.layout.tableEntryOffset = optional + entry;
  const std::size_t tableOffset = U32(image, result.layout.tableEntryOffset);
  const std::size_t tableSize = U32(image, result.layout.tableEntryOffset + 4);
  if (tableOffset == 0 && tableSize == 0) return result;
  result.layout.tableOffset = tableOffset;
  result.layout.tableSize = tableSize;
  const bool ends = tableOffset <= image.size() && image.size() - tableOffset == tableSize;
  if (!ends || tableOffset % 8 != 0 || tableOffset < result.layout.tableEntryOffset + kPeTableEntrySize ||
      !WellFormedTable(image, result.layout)) {
    result.kind = PeKind::MisplacedTable;
  }
  return result;
}

// Needs a layout whose inspection gave PeKind::Pe. The length is then known to be above 8 and
// within the table, so neither the read nor the subtraction goes out of range. The padding after
// the entry is left out.
std::string_view AuthenticodeSignatureBytes(std::string_view image, const PeSignatureLayout& layout) {
  if (!layout.HasCertificateTable()) return {};
  const std::size_t length = U32(image, layout.tableOffset);
  return image.substr(layout.tableOffset + kWinCertificateHeaderSize, length - kWinCertificateHeaderSize);
}

}  // namespace kr7314
