#pragma once
// The answer to a file request: the "BF" mark, then the file's bytes. A
// client that lost the end of an answer asks for the rest with one byte range
// over the whole answer (the mark included), so that range is honoured. The
// file is read block by block as the socket takes it, so memory stays flat
// however big the file is.
#include <httplib.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

namespace kr7314svc {

// What a Range header asks of an answer of `total` bytes.
struct RangeChoice {
  enum class Kind { Whole, Part, Unsatisfiable };
  Kind kind = Kind::Whole;
  std::uint64_t first = 0;  // Part: first and last byte, inclusive
  std::uint64_t last = 0;
};

// No header, one that does not parse, or several ranges: the whole answer
// (HTTP lets a server ignore a Range it does not serve). A range that starts
// at or beyond the end cannot be served; one that ends beyond it is cut to
// the end.
RangeChoice ChooseRange(std::string_view rangeHeader, std::uint64_t total);

// What one file answer meant to send and what the socket took, for the log.
struct FileAnswerRecord {
  std::uint64_t total = 0;
  bool satisfiable = true;
  std::uint64_t first = 0;  // the bytes meant, inclusive
  std::uint64_t last = 0;
  // Bytes handed to the socket, counted as each block goes out: a block the
  // socket took only in part counts whole, so the real figure is never more.
  std::uint64_t sent = 0;
};

// "bytes FIRST-LAST/TOTAL", or "bytes */TOTAL" for a refused range (the
// bytes sent are logged beside it).
std::string DescribeForLog(const FileAnswerRecord& record);

// Sets `res` up to answer `req` with `file`: 200 for the whole answer, 206
// with Content-Range for a part, 416 for a range beyond the end; each with
// Accept-Ranges. Gives the answer's record, kept up to date while the answer
// is written, or null (and `res` untouched) when the file cannot be read or
// is empty.
std::shared_ptr<const FileAnswerRecord> StartFileAnswer(const std::filesystem::path& file, const httplib::Request& req,
                                                        httplib::Response& res);

}  // namespace kr7314svc
