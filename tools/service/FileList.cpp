/*
 * Turns a release's files into the fixed-size binary entries that clients receive, in the order of
 * the files vector.
 */
#include "FileList.h"

#include <algorithm>

namespace kr7314svc {

namespace {

void PutBigEndian32(std::string& out, std::uint32_t value) {
  // Shifting gives the same order on any host: 1000 becomes 00 00 03 E8.
  out.push_back(static_cast<char>((value >> 24) & 0xFF));
  out.push_back(static_cast<char>((value >> 16) & 0xFF));
  out.push_back(static_cast<char>((value >> 8) & 0xFF));
  out.push_back(static_cast<char>(value & 0xFF));
}

}  // namespace

std::array<std::uint8_t, 15> TagOf(const Md5Digest& md5) {
  std::array<std::uint8_t, 15> tag{};
  std::copy_n(md5.begin(), tag.size(), tag.begin());
  return tag;
}

std::string FileList::EncodeEntries() const {
  std::string out;
  out.reserve(files.size() * kEntrySize);
  for (const ListedFile& f : files) {
    std::string path = f.listPath;
    // Pads with zeros but also cuts a longer path, so a path must stay within 247 bytes to keep
    // its terminator.
    path.resize(kPathFieldSize, '\0');
    out += path;
    PutBigEndian32(out, f.size);
    out.append(reinterpret_cast<const char*>(f.tag.data()), f.tag.size());
    out.push_back(f.manifest ? '\1' : '\0');
    out.append(reinterpret_cast<const char*>(f.md5.data()), f.md5.size());
  }
  return out;
}

}  // namespace kr7314svc
