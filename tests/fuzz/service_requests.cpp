// The reference service's request bodies, each parser on the same bytes: the
// file request names one index and nothing else, an announced log folder
// stays below the account's log root with names a file system can hold and
// that give back what the unit sent, and the login, manual and registration
// bodies are exactly what their fields write back.
#include <array>
#include <cstdio>
#include <filesystem>
#include <string>

#include "FuzzCheck.h"
#include "LogStore.h"
#include "Manuals.h"
#include "Registrations.h"
#include "UpdateService.h"
#include "base/Text.h"

namespace {

namespace fs = std::filesystem;

constexpr std::array<const char*, 9> kRegistrationFields = {
    "name", "company", "distributor", "zip", "address1", "address2", "phone", "fax", "email"};

bool IsRefusedInName(char c) {
  const auto u = static_cast<unsigned char>(c);
  return c == '/' || c == '\\' || c == ':' || u < 0x20 || u == 0x7F;
}

void CheckFileIndex(std::string_view body) {
  const auto index = kr7314svc::ParseFileIndex(body);
  if (!index) return;
  // "f=" and one decimal number: no blanks, signs other than '-', or trailing bytes.
  FUZZ_CHECK(body.starts_with("f=") && body.size() > 2);
  const std::string_view number = body.substr(body[2] == '-' ? 3 : 2);
  FUZZ_CHECK(!number.empty() && number.find_first_not_of("0123456789") == std::string_view::npos);
  FUZZ_CHECK(kr7314svc::ParseFileIndex("f=" + std::to_string(*index)) == index);
}

// A name as stored: none of the bytes a file system refuses in a name.
void CheckStoredName(const std::string& stored) {
  FUZZ_CHECK(!stored.empty() && stored != "." && stored != ".." && stored.size() <= 255);
  for (const char c : stored) FUZZ_CHECK(!IsRefusedInName(c));
}

void CheckLogFolder(std::string_view value) {
  // Every name the unit may send has a stored form, and only one.
  const std::string escaped = kr7314svc::EscapeLogName(value);
  FUZZ_CHECK(kr7314svc::UnescapeLogName(escaped) == std::string(value));
  if (const auto unescaped = kr7314svc::UnescapeLogName(value))
    FUZZ_CHECK(kr7314svc::EscapeLogName(*unescaped) == value);

  if (const auto folder = kr7314svc::ParseLogFolder(value)) {
    FUZZ_CHECK(folder->is_relative() && !folder->has_root_name() && !folder->has_root_directory());
    std::string joined;
    for (const auto& part : *folder) {
      CheckStoredName(part.string());
      const auto name = kr7314svc::UnescapeLogName(part.string());
      FUZZ_CHECK(name.has_value());
      joined += (joined.empty() ? "" : "/") + *name;
    }
    FUZZ_CHECK(joined == value);  // no name of the announcement dropped
    const fs::path root("logs/serial");
    const fs::path relative = (root / *folder).lexically_normal().lexically_relative(root);
    FUZZ_CHECK(value.empty() ? relative == "." : *relative.begin() != "..");
  }
  if (kr7314svc::IsAcceptableLogName(value)) CheckStoredName(kr7314svc::EscapeLogName(value));
}

void CheckLoginBody(std::string_view body) {
  if (const auto request = kr7314svc::ParseUpdateBody(body)) {
    FUZZ_CHECK(request->serial.find("&pwd=") == std::string::npos);
    std::string written = "serial=" + request->serial + "&pwd=" + request->password;
    if (request->notify) written += "&notify=1";
    if (request->batch) written += "&batch=1";
    if (!request->clientVersion.empty()) written += "&clientversion=" + request->clientVersion;
    FUZZ_CHECK(written == body);
  }
  if (const auto request = kr7314svc::ParseManualBody(body)) {
    FUZZ_CHECK(!request->serial.empty() && !request->password.empty());
    FUZZ_CHECK(request->serial.find("&pwd=") == std::string::npos);
    FUZZ_CHECK("serial=" + request->serial + "&pwd=" + request->password == body);
  }
}

std::string Hex(std::string_view text) {
  std::string out;
  char pair[3];
  for (const char c : text) {
    std::snprintf(pair, sizeof pair, "%02X", static_cast<unsigned char>(c));
    out += pair;
  }
  return out + "00";
}

void CheckRegistration(std::string_view body) {
  const auto registration = kr7314svc::ParseRegistrationBody(body);
  if (!registration) return;
  FUZZ_CHECK(registration->fields.size() == kRegistrationFields.size());
  std::string written;
  for (const char* key : kRegistrationFields) {
    const auto field = registration->fields.find(key);
    FUZZ_CHECK(field != registration->fields.end());
    const std::string& value = field->second;
    FUZZ_CHECK(value.find('\0') == std::string::npos);
    FUZZ_CHECK(kr7314::text::FromUtf8Strict(value).has_value());
    FUZZ_CHECK(!value.empty() || std::string_view(key) == "zip");
    written += (written.empty() ? "" : "&") + std::string(key) + "=" + Hex(value);
  }
  if (registration->english) written += "&lang=en";
  const auto again = kr7314svc::ParseRegistrationBody(written);
  FUZZ_CHECK(again && again->fields == registration->fields && again->english == registration->english);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view body = kr7314::fuzz::Bytes(data, size);
  CheckFileIndex(body);
  CheckLogFolder(body);
  CheckLoginBody(body);
  CheckRegistration(body);
  return 0;
}
