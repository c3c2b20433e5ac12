/*
 * Decodes a posted registration form and stores it for one serial. The body is split at '&', each
 * value is turned from hex into text, and the result must hold the full set of known fields before
 * the store is touched. The decoded fields are kept as one JSON object, so the decoder also makes
 * sure that each text can be written as JSON. The answer is a status with a short fixed text, and
 * the store's own message goes to stderr only.
 */
#include "Registrations.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>

#include <nlohmann/json.hpp>

#include "Store.h"

namespace kr7314svc {
namespace {

// Used both ways: a key outside this list is refused, and each key in it must be present.
constexpr std::array<std::string_view, 9> kFields = {"name",     "company", "distributor", "zip",  "address1",
                                                     "address2", "phone",   "fax",         "email"};

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// The text of a hex value that ends in its zero byte.
std::optional<std::string> DecodeValue(std::string_view hex) {
  // The shortest value is "00", the empty text. "416200" gives the bytes 41, 62 and 00, which is
  // "Ab" once the end byte is removed.
  if (hex.size() < 2 || hex.size() % 2 != 0) return std::nullopt;
  std::string bytes;
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    const int hi = HexDigit(hex[i]);
    const int lo = HexDigit(hex[i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    bytes.push_back(static_cast<char>(hi * 16 + lo));
  }
  if (bytes.back() != '\0') return std::nullopt;
  // The end byte has to go before the search below, which would otherwise find it and refuse every
  // value.
  bytes.pop_back();
  if (bytes.find('\0') != std::string::npos) return std::nullopt;
  // Well-formed UTF-8: the json library refuses anything else when storing.
  try {
    (void)nlohmann::json(bytes).dump();
  } catch (const nlohmann::json::exception&) {
    return std::nullopt;
  }
  return bytes;
}

}  // namespace

std::optional<Registration> ParseRegistrationBody(std::string_view body) {
  Registration registration;
  while (!body.empty()) {
    const std::size_t amp = body.find('&');
    const std::string_view item = body.substr(0, amp);
    body = amp == std::string_view::npos ? std::string_view() : body.substr(amp + 1);
    // A second "lang=en", or another language, falls through to the key check and is refused
    // there, because "lang" is not in kFields.
    if (item == "lang=en" && !registration.english) {
      registration.english = true;
      continue;
    }
    const std::size_t eq = item.find('=');
    if (eq == std::string_view::npos) return std::nullopt;
    const std::string key(item.substr(0, eq));
    if (std::find(kFields.begin(), kFields.end(), key) == kFields.end()) return std::nullopt;
    auto value = DecodeValue(item.substr(eq + 1));
    // emplace reports false when the key is already there, which is how a repeated field is
    // refused instead of overwriting the first.
    if (!value || !registration.fields.emplace(key, std::move(*value)).second) return std::nullopt;
  }
  for (std::string_view key : kFields) {
    const auto found = registration.fields.find(std::string(key));
    if (found == registration.fields.end()) return std::nullopt;
    // An empty zip passes, but its key must still have been sent, as "zip=00".
    if (found->second.empty() && key != "zip") return std::nullopt;
  }
  return registration;
}

RegistrationAnswer RegisterAccount(Store& store, const std::string& serial, std::string_view body) {
  const auto registration = ParseRegistrationBody(body);
  if (!registration) return {400, "E Refused registration"};
  nlohmann::json fields = nlohmann::json::object();
  for (const auto& [key, value] : registration->fields) fields[key] = value;
  std::string error;
  // dump cannot throw on these values: DecodeValue has already written each of them as JSON once.
  const StoreOutcome stored = store.Register(serial, registration->english ? "en" : "ja", fields.dump(), UnixNow(),
                                             error);
  if (stored != StoreOutcome::Done) {
    std::fprintf(stderr, "registration not stored: %s\n", error.c_str());
    return {500, "E Registration not stored"};
  }
  return {200, " Done"};
}

}  // namespace kr7314svc
