/*
 * Answers a file request with a two-byte mark and the file's bytes, whole or in part.
 * StartFileAnswer opens the file, lets ChooseRange settle which bytes are wanted, and sets the
 * status and headers. The HTTP library then calls WriteAnswerBytes repeatedly for the body.
 * Positions count over mark and file together, and the provider and the caller share one record,
 * whose sent figure grows as blocks go out.
 */
#include "FileAnswer.h"

#include <algorithm>
#include <fstream>
#include <vector>

namespace kr7314svc {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kMark = "BF";
constexpr const char* kBinary = "application/octet-stream";
constexpr std::size_t kReadBlock = 256u << 10;  // file bytes per write to the socket

// The content provider holds this through a shared_ptr, so the open file and its buffer last until
// the library drops the provider, after StartFileAnswer has returned.
struct FileSource {
  std::ifstream in;
  std::vector<char> block;
  std::shared_ptr<FileAnswerRecord> record;
};

// Writes the answer's bytes from `at` on, at most `length` of them; false
// when the socket refused them or the file ended early (the transfer then
// ends short).
bool WriteAnswerBytes(FileSource& source, std::uint64_t at, std::size_t length, httplib::DataSink& sink) {
  if (at < kMark.size()) {
    // Only the mark goes out in this call, even when length asks for more; the library calls again
    // from the new offset. A part that starts at 1 gets just "F" here.
    const std::string_view mark = kMark.substr(static_cast<std::size_t>(at), length);
    source.record->sent += mark.size();
    return sink.write(mark.data(), mark.size());
  }
  const auto position = static_cast<std::streamoff>(at - kMark.size());
  // Blocks normally follow one another, so a seek is needed only when a part starts inside the
  // file.
  if (source.in.tellg() != position) source.in.seekg(position);
  source.block.resize(std::min(length, kReadBlock));
  source.in.read(source.block.data(), static_cast<std::streamsize>(source.block.size()));
  const std::streamsize got = source.in.gcount();
  if (got <= 0) return false;
  source.record->sent += static_cast<std::uint64_t>(got);
  return sink.write(source.block.data(), static_cast<std::size_t>(got));
}

}  // namespace

// The total must be above zero, or total - 1 would wrap; StartFileAnswer refuses empty files, so
// it passes at least 3.
RangeChoice ChooseRange(std::string_view rangeHeader, std::uint64_t total) {
  httplib::Ranges ranges;
  if (rangeHeader.empty() || !httplib::detail::parse_range_header(std::string(rangeHeader), ranges) ||
      ranges.size() != 1) {
    return {};
  }
  const auto [from, to] = ranges.front();  // -1: not given
  using Kind = RangeChoice::Kind;
  if (from < 0) {
    if (to < 0) return {};
    // "bytes=-N": the last N bytes.
    if (to == 0) return {Kind::Unsatisfiable, 0, 0};
    // The min keeps the subtraction from wrapping: of 1002 bytes, "bytes=-100" gives 902 to 1001,
    // and "bytes=-5000" gives 0 to 1001.
    return {Kind::Part, total - std::min(static_cast<std::uint64_t>(to), total), total - 1};
  }
  const auto first = static_cast<std::uint64_t>(from);
  // Tested before the start is compared with the total, so a reversed range such as
  // "bytes=2000-1500" gets the whole answer and not a 416.
  if (to >= 0 && static_cast<std::uint64_t>(to) < first) return {};
  if (first >= total) return {Kind::Unsatisfiable, 0, 0};
  const std::uint64_t last = to < 0 ? total - 1 : std::min(static_cast<std::uint64_t>(to), total - 1);
  return {Kind::Part, first, last};
}

std::string DescribeForLog(const FileAnswerRecord& record) {
  if (!record.satisfiable) return "bytes */" + std::to_string(record.total);
  return "bytes " + std::to_string(record.first) + "-" + std::to_string(record.last) + "/" +
         std::to_string(record.total);
}

std::shared_ptr<const FileAnswerRecord> StartFileAnswer(const fs::path& file, const httplib::Request& req,
                                                        httplib::Response& res) {
  auto source = std::make_shared<FileSource>();
  source->in.open(file, std::ios::binary);
  std::error_code ec;
  const std::uintmax_t size = fs::file_size(file, ec);
  // Nothing in res has been set yet, so on null the caller can still build another answer in it.
  if (!source->in || ec || size == 0) return nullptr;

  auto record = std::make_shared<FileAnswerRecord>();
  record->total = size + kMark.size();
  source->record = record;
  res.set_header("Accept-Ranges", "bytes");
  const RangeChoice range = ChooseRange(req.get_header_value("Range"), record->total);
  const std::string total = std::to_string(record->total);
  if (range.kind == RangeChoice::Kind::Unsatisfiable) {
    record->satisfiable = false;
    res.status = 416;
    res.set_header("Content-Range", "bytes */" + total);
    // This short body does not pass through WriteAnswerBytes, so the record's sent stays 0.
    res.set_content("E Range not satisfiable", kBinary);
    return record;
  }
  const bool part = range.kind == RangeChoice::Kind::Part;
  record->first = part ? range.first : 0;
  record->last = part ? range.last : record->total - 1;
  res.status = part ? 206 : 200;
  if (part) {
    res.set_header("Content-Range",
                   "bytes " + std::to_string(record->first) + "-" + std::to_string(record->last) + "/" + total);
  }
  res.set_content_provider(
      static_cast<std::size_t>(record->last - record->first + 1), kBinary,
      [source, first = record->first](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
        // The offset counts from the start of the part. For a 1000-byte file and "bytes=500-",
        // first is 500 and the length 502, so offset 0 is answer byte 500, which is file byte 498.
        return WriteAnswerBytes(*source, first + offset, length, sink);
      });
  return record;
}

}  // namespace kr7314svc
