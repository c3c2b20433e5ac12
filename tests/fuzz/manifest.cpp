// ver.dat and the file list's 284-byte records: reading and writing them back
// gives the same bytes, in either size order, and a lookup by an entry's path
// finds the earliest record of that path or base name.
#include <string>
#include <vector>

#include "FuzzCheck.h"
#include "service/Manifest.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kr7314;
  const std::string_view bytes = fuzz::Bytes(data, size);
  const std::size_t count = size / kFileEntrySize;

  const Manifest manifest = Manifest::FromBytes(bytes);
  FUZZ_CHECK(manifest.size() == count);

  std::vector<FileEntry> records;
  for (std::size_t i = 0; i < count; ++i) {
    const unsigned char* record = data + i * kFileEntrySize;
    records.push_back(ParseFileEntry(record, SizeOrder::LittleEndian));
    // The list's own order (big-endian size) round-trips as well.
    unsigned char again[kFileEntrySize];
    SerializeFileEntry(ParseFileEntry(record, SizeOrder::BigEndian), SizeOrder::BigEndian, again);
    FUZZ_CHECK(std::string_view(reinterpret_cast<const char*>(again), kFileEntrySize) ==
               bytes.substr(i * kFileEntrySize, kFileEntrySize));
  }
  // A trailing partial record is not part of the manifest.
  FUZZ_CHECK(SerializeManifest(records) == bytes.substr(0, count * kFileEntrySize));

  for (std::size_t i = 0; i < count; ++i) {
    const FileEntry& entry = records[i];
    FUZZ_CHECK(entry.BaseName().find('\\') == std::string_view::npos);
    FUZZ_CHECK(entry.PathText().ends_with(entry.BaseName()));
    const FileEntry* found = manifest.Find(entry);
    FUZZ_CHECK(found != nullptr);  // the entry itself is one of the records
    FUZZ_CHECK(found->PathText() == entry.PathText() || found->PathText() == entry.BaseName());
    // The earliest match wins: no record before it matches either name.
    for (std::size_t k = 0; k < i; ++k) {
      const std::string_view earlier = records[k].PathText();
      if (earlier == entry.PathText() || earlier == entry.BaseName()) {
        FUZZ_CHECK(found->PathText() == earlier);
        FUZZ_CHECK(found->size == records[k].size && found->digest == records[k].digest && found->tag == records[k].tag);
        break;
      }
    }
  }
  return 0;
}
