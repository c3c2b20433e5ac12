#include "service/Manifest.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include "platform/CardPaths.h"

namespace kr7314 {

std::string_view FileEntry::PathText() const {
  const std::string_view field = PathField();
  // Without a zero byte find gives npos, so the min yields the whole 248-byte field.
  return field.substr(0, std::min(field.find('\0'), field.size()));
}

std::string_view FileEntry::BaseName() const {
  const std::string_view full = PathText();
  const auto slash = full.rfind('\\');
  return slash == std::string_view::npos ? full : full.substr(slash + 1);
}

FileEntry ParseFileEntry(const unsigned char* record, SizeOrder order) {
  FileEntry e;
  std::memcpy(e.path.data(), record, kPathFieldSize);
  // Offsets: path 0-247, size 248-251, tag 252-266, flag 267, digest 268-283. Size bytes 00 00 01
  // 00 mean 256 big-endian, 65536 little-endian.
  const unsigned char* s = record + 248;
  e.size = order == SizeOrder::BigEndian
               ? (std::uint32_t{s[0]} << 24) | (std::uint32_t{s[1]} << 16) | (std::uint32_t{s[2]} << 8) | s[3]
               : (std::uint32_t{s[3]} << 24) | (std::uint32_t{s[2]} << 16) | (std::uint32_t{s[1]} << 8) | s[0];
  std::memcpy(e.tag.data(), record + 252, e.tag.size());
  e.manifestFlag = record[267];
  std::memcpy(e.digest.data(), record + 268, e.digest.size());
  return e;
}

void SerializeFileEntry(const FileEntry& e, SizeOrder order, unsigned char* record) {
  std::memcpy(record, e.path.data(), kPathFieldSize);
  unsigned char* s = record + 248;
  for (int k = 0; k < 4; ++k) {
    // For k = 0 the shift is 24 big-endian (highest byte first) and 0 little-endian; the cast
    // keeps the low 8 bits.
    const int shift = order == SizeOrder::BigEndian ? 24 - 8 * k : 8 * k;
    s[k] = static_cast<unsigned char>(e.size >> shift);
  }
  std::memcpy(record + 252, e.tag.data(), e.tag.size());
  record[267] = e.manifestFlag;
  std::memcpy(record + 268, e.digest.data(), e.digest.size());
}

std::optional<Manifest> Manifest::Load() {
  // A folder or a pipe of that name is no manifest (and reading a folder
  // through a stream buffer's iterator throws).
  if (CardEntryOf(kManifestFileName).type != CardEntryType::File) return std::nullopt;
  std::ifstream in(CardSystemPath(kManifestFileName), std::ios::binary);
  if (!in) return std::nullopt;
  // A record beyond what a list can hold was never written by an update:
  // a hostile card's huge ver.dat costs no more memory than a full one.
  constexpr std::size_t kLimit = kMaxFileEntries * kFileEntrySize;
  std::string bytes;
  std::vector<char> block(64 * 1024);
  while (in && bytes.size() < kLimit) {
    in.read(block.data(), static_cast<std::streamsize>(std::min(block.size(), kLimit - bytes.size())));
    bytes.append(block.data(), static_cast<std::size_t>(in.gcount()));
  }
  // A short read has already set the end-of-file state, so peek runs only when the cap ended the
  // loop; a file of exactly kLimit bytes gives false.
  const bool more = in && in.peek() != std::ifstream::traits_type::eof();
  if (in.bad()) return std::nullopt;
  return FromBytes(bytes, more);
}

Manifest Manifest::FromBytes(std::string_view bytes, bool more) {
  Manifest m;
  // A trailing partial record is never matched.
  const std::size_t count = std::min(bytes.size() / kFileEntrySize, kMaxFileEntries);
  m.m_wholeRecords = !more && bytes.size() == count * kFileEntrySize;
  m.m_records.reserve(count);
  for (std::size_t i = 0; i < count; ++i)
    m.m_records.push_back(ParseFileEntry(reinterpret_cast<const unsigned char*>(bytes.data()) + i * kFileEntrySize,
                                         SizeOrder::LittleEndian));
  m.m_firstByPath.reserve(count);
  for (std::size_t i = 0; i < count; ++i) m.m_firstByPath.try_emplace(m.m_records[i].PathText(), i);
  return m;
}

const FileEntry* Manifest::Find(const FileEntry& entry) const {
  // The earliest record matching either name wins, as a scan from the start would find it.
  std::size_t best = m_records.size();
  // An entry "a\b.bin" also matches a record stored as plain "b.bin"; a record "c\b.bin" doesn't
  // match, since records are indexed by full path only.
  for (const std::string_view name : {entry.PathText(), entry.BaseName()}) {
    if (auto it = m_firstByPath.find(name); it != m_firstByPath.end()) best = std::min(best, it->second);
  }
  return best < m_records.size() ? &m_records[best] : nullptr;
}

bool Manifest::Holds(const std::vector<FileEntry>& entries) const { return m_wholeRecords && m_records == entries; }

std::string SerializeManifest(const std::vector<FileEntry>& entries) {
  std::string bytes(entries.size() * kFileEntrySize, '\0');
  for (std::size_t i = 0; i < entries.size(); ++i)
    SerializeFileEntry(entries[i], SizeOrder::LittleEndian,
                       reinterpret_cast<unsigned char*>(bytes.data()) + i * kFileEntrySize);
  return bytes;
}

}  // namespace kr7314
