#pragma once
// The access log: one JSON object a line per request, on standard output or
// appended to a file. A line tells when (UTC), from where, which unit (the
// serial the request names, else the one its session holds), which client
// (version and platform), what was asked, how it ended (status and the kind
// of answer), the bytes both ways and how long it took. Never a password, a
// body or a cookie; every text from the request is escaped, so no byte of
// it can end a line or forge a field.
#include <httplib.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

#include "FileAnswer.h"

namespace kr7314svc {

struct AccessEntry {
  std::chrono::system_clock::time_point time;  // when the request's head had arrived
  std::string address;                         // the peer's address
  std::string forwardedFor;                    // X-Forwarded-For as the proxy in front said; empty: none
  std::string method;
  std::string path;
  int status = 0;
  std::string verdict;  // the kind of answer (VerdictOf); empty: none to tell
  std::string serial;
  std::string clientVersion;
  std::string platform;
  std::uint64_t bytesIn = 0;   // request body
  std::uint64_t bytesOut = 0;  // answer body (a file answer: what the socket took)
  std::string range;           // a file answer's: "bytes FIRST-LAST/TOTAL", "bytes */TOTAL"
  std::uint64_t milliseconds = 0;
};

// The entry as one line of JSON, '\n' included. Fields left empty are left
// out, except the time, request and status.
std::string FormatAccessLine(const AccessEntry& entry);

// `text` as a quoted JSON string of at most `maxBytes` of its bytes: '"',
// '\' and control characters (C0, DEL, C1) escaped; a byte that is not part
// of valid UTF-8 becomes \u00XX, so the line stays valid UTF-8.
std::string JsonString(std::string_view text, std::size_t maxBytes);

// "2027-01-05T02:30:00.123Z".
std::string Iso8601Utc(std::chrono::system_clock::time_point time);

// The kind of answer, told from the endpoint, the status and the first bytes
// of the body: "list", "new-client", "incorrect", "registration-required",
// "not-confirmed" (the update request's verdicts), "manual" (where the
// manual is), "file" (a file answer), "closed" (the end of a conversation),
// "done" (a registration taken), "ok", "error"; empty for anything else.
// (A file answer handed to the proxy in front is logged as "accel".)
std::string VerdictOf(std::string_view method, std::string_view path, int status, std::string_view body,
                      bool fileAnswer);

// What the endpoint knew that the request's head and the answer do not say.
struct RequestFacts {
  std::string serial;                      // named by the body; empty: the session's, if any
  std::string clientVersion;               // named by the body
  const FileAnswerRecord* file = nullptr;  // a file answer's record, else null
};

class AccessLog {
 public:
  // Appends to `file`; standard output when `file` is empty. Null, `error`
  // set, when the file cannot be opened.
  static std::unique_ptr<AccessLog> Open(const std::filesystem::path& file, std::string& error);
  ~AccessLog();
  AccessLog(const AccessLog&) = delete;
  AccessLog& operator=(const AccessLog&) = delete;

  // Called when the request's head is read (before its body): notes the
  // time and the serial of the request's session (empty: none).
  void Started(const httplib::Request& req, std::string sessionSerial);
  // Called once the answer is written: writes the request's line.
  void Finished(const httplib::Request& req, const httplib::Response& res, const RequestFacts& facts);
  // Writes one line whole, so that lines of parallel requests never mix.
  void Write(const AccessEntry& entry);

 private:
  struct Start {
    std::chrono::system_clock::time_point time;
    std::chrono::steady_clock::time_point clock;
    std::string sessionSerial;
  };
  struct Closer {
    void operator()(std::FILE* file) const;
  };
  AccessLog(std::FILE* out, std::unique_ptr<std::FILE, Closer> owned);

  std::FILE* out_;
  std::unique_ptr<std::FILE, Closer> owned_;  // null for standard output
  std::mutex writeMutex_;
  std::mutex startMutex_;
  // By request object: httplib keeps one per request until it is logged (one
  // never logged is replaced by the next request at the same address).
  std::unordered_map<const httplib::Request*, Start> started_;
};

}  // namespace kr7314svc
