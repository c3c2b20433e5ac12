#pragma once
// The 284-byte file record shared by the service's file list (size big-endian)
// and the card's manifest ver.dat (size little-endian), and the manifest read
// into memory once per update.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace kr7314 {

inline constexpr std::size_t kFileEntrySize = 284;
inline constexpr std::size_t kPathFieldSize = 248;

struct FileEntry {
  std::array<char, kPathFieldSize> path{};
  std::uint32_t size = 0;
  std::array<unsigned char, 15> tag{};
  std::uint8_t manifestFlag = 0;
  std::array<unsigned char, 16> digest{};

  std::string_view PathField() const { return {path.data(), path.size()}; }
  std::string_view PathText() const;  // up to the zero byte
  std::string_view BaseName() const;  // after the last backslash

  // Every byte of the record, the path field's bytes after its zero included.
  bool operator==(const FileEntry&) const = default;
};

enum class SizeOrder { BigEndian, LittleEndian };

FileEntry ParseFileEntry(const unsigned char* record, SizeOrder order);
void SerializeFileEntry(const FileEntry& entry, SizeOrder order, unsigned char* record);

inline constexpr const char* kManifestFileName = "ver.dat";
// A list holds at most this many entries, and so does ver.dat.
inline constexpr std::size_t kMaxFileEntries = 65535;

class Manifest {
 public:
  Manifest() = default;
  Manifest(Manifest&&) = default;
  Manifest& operator=(Manifest&&) = default;
  Manifest(const Manifest&) = delete;  // the index points into the records
  Manifest& operator=(const Manifest&) = delete;

  // Reads ver.dat from the card root, at most kMaxFileEntries records of
  // it; nothing when it does not exist or cannot be read.
  static std::optional<Manifest> Load();
  // The records of `bytes`; `more` tells that bytes followed what was read.
  static Manifest FromBytes(std::string_view bytes, bool more = false);

  // The first record whose path equals the entry's full path or its base
  // name, or null.
  const FileEntry* Find(const FileEntry& entry) const;

  // Whether the file held `entries` and nothing else: writing them would
  // leave it as it is.
  bool Holds(const std::vector<FileEntry>& entries) const;

  std::size_t size() const { return m_records.size(); }

 private:
  std::vector<FileEntry> m_records;
  bool m_wholeRecords = true;  // no partial record and nothing beyond the records read
  std::unordered_map<std::string_view, std::size_t> m_firstByPath;  // views into m_records
};

// ver.dat's bytes for `entries`, in their order.
std::string SerializeManifest(const std::vector<FileEntry>& entries);

}  // namespace kr7314
