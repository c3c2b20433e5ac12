#pragma once
// Where a Windows program file keeps its Authenticode signature, and which of
// its bytes Authenticode's own hash leaves out: the optional header's
// checksum, the certificate table's entry among the data directories and the
// table itself, which must be the last thing in the file.
#include <cstddef>
#include <string_view>

namespace kr7314 {

inline constexpr std::size_t kPeChecksumSize = 4;
inline constexpr std::size_t kPeTableEntrySize = 8;

struct PeSignatureLayout {
  std::size_t checksumOffset = 0;    // kPeChecksumSize bytes
  std::size_t tableEntryOffset = 0;  // kPeTableEntrySize bytes: the table's file offset and size
  std::size_t tableOffset = 0;       // the certificate table; both 0 when the file has none
  std::size_t tableSize = 0;
  bool HasCertificateTable() const { return tableSize != 0; }
};

enum class PeKind {
  NotPe,           // no Windows program file (an ELF program, any other bytes)
  Pe,              // its layout is in `layout`
  MisplacedTable,  // the headers name a certificate table that is not the file's well-formed end
};

struct PeInspection {
  PeKind kind = PeKind::NotPe;
  PeSignatureLayout layout;
};

// Reads the headers of `image`. A certificate table counts only where the
// headers say it is: 8-byte aligned, after the headers, ending the file, and
// made of exactly one entry of a PKCS#7 signature (revision 2), padded to 8.
PeInspection InspectPe(std::string_view image);

// The PKCS#7 signature in the table of `image`, as its entry's length gives
// it (a signer may pad it); `layout` from an InspectPe that found a table.
std::string_view AuthenticodeSignatureBytes(std::string_view image, const PeSignatureLayout& layout);

}  // namespace kr7314
