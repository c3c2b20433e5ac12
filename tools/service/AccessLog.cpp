/*
 * Writes one JSON line per request and works out what the line says. Started files the time and
 * session serial under the request's address; Finished takes that entry back, adds the answer's
 * status, verdict and sizes, and hands the result to Write, which formats it and appends it. Both
 * calls must get the same request object, or the start is not found. One mutex guards the map of
 * starts and another the output, so writing does not hold up new requests.
 */
#include "AccessLog.h"

#include <cerrno>
#include <charconv>
#include <cstring>

#include "ClientRelease.h"

namespace kr7314svc {
namespace {

// Bounds on what a request can put into its line.
constexpr std::size_t kMaxPath = 512;
constexpr std::size_t kMaxSerial = 64;
constexpr std::size_t kMaxVersion = 16;
constexpr std::size_t kMaxForwarded = 256;
constexpr std::size_t kMaxAddress = 64;

constexpr const char* kUpdatePath = "/script/update.php";
constexpr const char* kManualPath = "/script/manual.php";
constexpr const char* kGetPath = "/script/get.php";
constexpr const char* kRegisterPath = "/script/register.php";
constexpr const char* kLogUploadPath = "/script/logupload.php";

void AppendEscaped(std::string& out, unsigned value) {
  constexpr char kHex[] = "0123456789abcdef";
  out += "\\u00";
  out.push_back(kHex[(value >> 4) & 0xF]);
  out.push_back(kHex[value & 0xF]);
}

// Length of the valid UTF-8 sequence at text[at] (not overlong, no
// surrogate, at most U+10FFFF), or 0.
std::size_t Utf8Length(std::string_view text, std::size_t at) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[at + i]); };
  const unsigned char lead = byte(0);
  std::size_t length = 0;
  // The second byte's range carries rules the lead alone cannot: E0 needs A0 or more (E0 A0 80 is
  // U+0800, lower is overlong), ED stops at 9F (U+D7FF, before the surrogates), F0 starts at 90
  // (U+10000) and F4 stops at 8F (U+10FFFF).
  unsigned low = 0x80, high = 0xBF;  // bounds of the second byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (at + length > text.size()) return 0;
  if (byte(1) < low || byte(1) > high) return 0;
  for (std::size_t i = 2; i < length; ++i) {
    if (byte(i) < 0x80 || byte(i) > 0xBF) return 0;
  }
  return length;
}

std::string HeaderValue(const httplib::Request& req, const char* name) {
  return req.has_header(name) ? req.get_header_value(name) : std::string();
}

bool StartsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

// The whole header must be a number that fits 64 bits; a missing one, "12x" or an overflow gives
// 0.
std::uint64_t AnnouncedLength(const httplib::Request& req) {
  const std::string length = HeaderValue(req, "Content-Length");
  std::uint64_t value = 0;
  const auto [end, ec] = std::from_chars(length.data(), length.data() + length.size(), value);
  return ec == std::errc() && end == length.data() + length.size() ? value : 0;
}

}  // namespace

std::string JsonString(std::string_view text, std::size_t maxBytes) {
  // The limit counts bytes before escaping, so the result can be longer (one control byte becomes
  // six characters). A cut inside a character leaves an incomplete sequence, whose bytes are then
  // escaped one by one below.
  if (text.size() > maxBytes) text = text.substr(0, maxBytes);
  std::string out = "\"";
  out.reserve(text.size() + 2);
  for (std::size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c == '"' || c == '\\') {
      out.push_back('\\');
      out.push_back(static_cast<char>(c));
      ++i;
    } else if (c < 0x20 || c == 0x7F) {
      AppendEscaped(out, c);
      ++i;
    } else if (c < 0x80) {
      out.push_back(static_cast<char>(c));
      ++i;
    } else if (const std::size_t length = Utf8Length(text, i); length == 0) {
      AppendEscaped(out, c);
      ++i;
    } else if (c == 0xC2 && static_cast<unsigned char>(text[i + 1]) < 0xA0) {
      AppendEscaped(out, static_cast<unsigned char>(text[i + 1]));  // C1 control: a terminal acts on it
      i += 2;
    } else {
      out.append(text.substr(i, length));
      i += length;
    }
  }
  out.push_back('"');
  return out;
}

std::string Iso8601Utc(std::chrono::system_clock::time_point time) {
  using namespace std::chrono;
  // floor rounds towards the past, so the time of day stays non-negative even before 1970: one
  // millisecond before the epoch gives day -1 and 23:59:59.999.
  const auto ms = floor<milliseconds>(time);
  const auto day = floor<days>(ms);
  const year_month_day date{day};
  const hh_mm_ss clock{ms - day};
  char text[40];
  std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02d.%03dZ", static_cast<int>(date.year()),
                static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                static_cast<int>(clock.hours().count()), static_cast<int>(clock.minutes().count()),
                static_cast<int>(clock.seconds().count()), static_cast<int>(clock.subseconds().count()));
  return text;
}

std::string VerdictOf(std::string_view method, std::string_view path, int status, std::string_view body,
                      bool fileAnswer) {
  if (fileAnswer) return "file";
  if (status == 200 && path == kUpdatePath && !body.empty()) {
    switch (body.front()) {
      case 'L':
        return "list";
      case 'C':
        return "new-client";
      case 'I':
        return "incorrect";
      case 'U':
        return "registration-required";
      case 'P':
        return "not-confirmed";
      // A body starting with "E " leaves the switch here and is recognised further down.
      default:
        break;
    }
  }
  if (status == 200 && path == kManualPath) {
    if (StartsWith(body, "I")) return "incorrect";
    if (StartsWith(body, "PDF AT: ")) return "manual";
  }
  // Tested before the plain "ok" below, which the same body would otherwise get.
  if (status == 200 && path == kGetPath && body == "OK") return "closed";
  if (status == 200 && path == kRegisterPath && body == " Done") return "done";
  if (status == 200 && method == "GET" && (StartsWith(path, "/client/") || StartsWith(path, "/manuals/")))
    return "file";
  if (StartsWith(body, "E ")) return "error";
  if (status == 200 && body == "OK") return "ok";
  return {};
}

std::string FormatAccessLine(const AccessEntry& entry) {
  std::string line = "{\"time\":\"" + Iso8601Utc(entry.time) + "\"";
  // The field name is written unescaped, so it must be a plain literal; an empty value writes
  // nothing, not even a comma.
  const auto text = [&line](const char* name, std::string_view value, std::size_t max) {
    if (value.empty()) return;
    line += ",\"";
    line += name;
    line += "\":";
    line += JsonString(value, max);
  };
  const auto number = [&line](const char* name, std::uint64_t value) {
    line += ",\"";
    line += name;
    line += "\":";
    line += std::to_string(value);
  };
  text("address", entry.address, kMaxAddress);
  text("forwarded_for", entry.forwardedFor, kMaxForwarded);
  // Method and path as one field, as a request line says them.
  line += ",\"request\":" + JsonString(entry.method + " " + entry.path, kMaxPath);
  // A negative status would turn into a huge number in the unsigned cast.
  number("status", static_cast<std::uint64_t>(entry.status < 0 ? 0 : entry.status));
  text("verdict", entry.verdict, 32);
  text("serial", entry.serial, kMaxSerial);
  text("client_version", entry.clientVersion, kMaxVersion);
  text("platform", entry.platform, 64);
  number("bytes_in", entry.bytesIn);
  number("bytes_out", entry.bytesOut);
  text("range", entry.range, 80);
  number("ms", entry.milliseconds);
  line += "}\n";
  return line;
}

void AccessLog::Closer::operator()(std::FILE* file) const { std::fclose(file); }

AccessLog::AccessLog(std::FILE* out, std::unique_ptr<std::FILE, Closer> owned) : out_(out), owned_(std::move(owned)) {}

AccessLog::~AccessLog() = default;

std::unique_ptr<AccessLog> AccessLog::Open(const std::filesystem::path& file, std::string& error) {
  // The constructor is private, so make_unique cannot reach it. With no owned handle, stdout is
  // left open when the log goes.
  if (file.empty()) return std::unique_ptr<AccessLog>(new AccessLog(stdout, nullptr));
  // 'a' puts each write at the end of the file; 'e' (glibc) closes the descriptor in a child that
  // execs.
  std::unique_ptr<std::FILE, Closer> owned(std::fopen(file.c_str(), "ae"));
  if (!owned) {
    error = file.string() + ": " + std::strerror(errno);
    return nullptr;
  }
  // Taken first: the order in which arguments are evaluated is not fixed, so get() beside the move
  // could yield null.
  std::FILE* out = owned.get();
  return std::unique_ptr<AccessLog>(new AccessLog(out, std::move(owned)));
}

void AccessLog::Started(const httplib::Request& req, std::string sessionSerial) {
  // The system clock dates the line; the steady one measures the duration, so that setting the
  // system's time cannot distort it.
  Start start{std::chrono::system_clock::now(), std::chrono::steady_clock::now(), std::move(sessionSerial)};
  std::lock_guard lock(startMutex_);
  started_[&req] = std::move(start);
}

void AccessLog::Finished(const httplib::Request& req, const httplib::Response& res, const RequestFacts& facts) {
  // Used as it is when no start was noted for this request object: the line then carries the
  // present time and a duration near zero.
  Start start{std::chrono::system_clock::now(), std::chrono::steady_clock::now(), {}};
  {
    std::lock_guard lock(startMutex_);
    if (const auto found = started_.find(&req); found != started_.end()) {
      start = std::move(found->second);
      started_.erase(found);
    }
  }
  AccessEntry entry;
  entry.time = start.time;
  entry.address = req.remote_addr;
  entry.forwardedFor = HeaderValue(req, "X-Forwarded-For");
  entry.method = req.method;
  entry.path = req.path;
  entry.status = res.status;
  // Sixteen bytes are enough: the longest prefix compared is the eight of "PDF AT: ", and no
  // longer body can be cut down into an exact match such as "OK".
  entry.verdict = VerdictOf(req.method, req.path, res.status, std::string_view(res.body).substr(0, 16),
                            facts.file != nullptr);
  if (res.has_header("X-Accel-Redirect")) entry.verdict = "accel";  // the proxy sends the file
  entry.serial = facts.serial.empty() ? start.sessionSerial : facts.serial;
  entry.clientVersion = facts.clientVersion;
  const std::string agent = HeaderValue(req, "User-Agent");
  // The Windows client's agent names no platform; a caller that is no
  // client at all is given none.
  if (StartsWith(agent, "orv-updater/")) entry.platform = PlatformOfUserAgent(agent);
  // A log upload streams its body to disk: only its announced length is known
  // here, and a body refused before it was read did not come in.
  entry.bytesIn = req.body.size();
  if (req.path == kLogUploadPath && res.status != 413) entry.bytesIn = AnnouncedLength(req);
  // A file answer counts by its record, not by the body's size; one whose range cannot be
  // satisfied falls back to the body.
  entry.bytesOut = facts.file && facts.file->satisfiable ? facts.file->sent : res.body.size();
  if (facts.file) entry.range = DescribeForLog(*facts.file);
  entry.milliseconds = static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start.clock).count());
  Write(entry);
}

void AccessLog::Write(const AccessEntry& entry) {
  // Formatted before the lock, which then covers just the write and the flush that gets the line
  // out at once.
  const std::string line = FormatAccessLine(entry);
  std::lock_guard lock(writeMutex_);
  std::fwrite(line.data(), 1, line.size(), out_);
  std::fflush(out_);
}

}  // namespace kr7314svc
