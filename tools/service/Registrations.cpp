/*
 * Turns a posted registration form into an entry of the JSON configuration and moves an account
 * from one state to the next. RegisterAccount decodes the whole body first, then edits through the
 * service's ConfigStore, leaving the account at "P" unless it is already registered.
 * ConfirmRegistration edits the file by its path instead and needs an entry that such a
 * registration has stored. Both do their work in a callback on the JSON root, which returns false
 * with a message when the account is not found.
 */
#include "Registrations.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>

#include <nlohmann/json.hpp>

#include "ConfigFile.h"
#include "ConfigStore.h"

namespace kr7314svc {
namespace fs = std::filesystem;

namespace {

// The body must hold each of these keys exactly once, in whatever order.
constexpr std::array<std::string_view, 9> kFields = {"name",     "company",  "distributor", "zip",  "address1",
                                                     "address2", "phone",    "fax",         "email"};

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// The text of a hex value that ends in its zero byte.
std::optional<std::string> DecodeValue(std::string_view hex) {
  // The shortest value is "00", the empty text. "414200" decodes to 41, 42 and 00, which gives
  // "AB".
  if (hex.size() < 2 || hex.size() % 2 != 0) return std::nullopt;
  std::string bytes;
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    const int hi = HexDigit(hex[i]);
    const int lo = HexDigit(hex[i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    bytes.push_back(static_cast<char>(hi * 16 + lo));
  }
  if (bytes.back() != '\0') return std::nullopt;
  bytes.pop_back();
  // The ending zero is already removed, so a zero found here lies inside the text: "410000" is
  // refused.
  if (bytes.find('\0') != std::string::npos) return std::nullopt;
  // Well-formed UTF-8: the json library refuses anything else when storing.
  try {
    (void)nlohmann::json(bytes).dump();
  } catch (const nlohmann::json::exception&) {
    return std::nullopt;
  }
  return bytes;
}

// The result points into root, so changes made through it are part of the edit.
nlohmann::json* FindAccount(nlohmann::json& root, const std::string& serial, std::string& error) {
  // The contains test comes first because operator[] on a non-const object would add a missing key
  // as null.
  if (root.contains("accounts") && root["accounts"].is_array()) {
    for (auto& account : root["accounts"])
      if (account.is_object() && account.value("serial", std::string()) == serial) return &account;
  }
  error = "no account " + serial;
  return nullptr;
}

}  // namespace

std::optional<Registration> ParseRegistrationBody(std::string_view body) {
  Registration registration;
  while (!body.empty()) {
    const std::size_t amp = body.find('&');
    const std::string_view item = body.substr(0, amp);
    // One '&' at the very end leaves an empty rest and is accepted, while "&&" gives an empty item
    // without '=' and is refused.
    body = amp == std::string_view::npos ? std::string_view() : body.substr(amp + 1);
    // A second "lang=en", or another language, falls through to the key check and is refused
    // there, since "lang" is not in kFields.
    if (item == "lang=en" && !registration.english) {
      registration.english = true;
      continue;
    }
    const std::size_t eq = item.find('=');
    if (eq == std::string_view::npos) return std::nullopt;
    const std::string key(item.substr(0, eq));
    if (std::find(kFields.begin(), kFields.end(), key) == kFields.end()) return std::nullopt;
    auto value = DecodeValue(item.substr(eq + 1));
    if (!value || !registration.fields.emplace(key, std::move(*value)).second) return std::nullopt;
  }
  // An empty zip must still be sent, as "zip=00".
  for (std::string_view key : kFields) {
    const auto found = registration.fields.find(std::string(key));
    if (found == registration.fields.end()) return std::nullopt;
    if (found->second.empty() && key != "zip") return std::nullopt;
  }
  return registration;
}

RegistrationAnswer RegisterAccount(ConfigStore& config, const std::string& serial, std::string_view body) {
  const auto registration = ParseRegistrationBody(body);
  if (!registration) return {400, "E Refused registration"};
  std::string error;
  const bool stored = config.Edit(
      [&](nlohmann::json& root, std::string& editError) {
        nlohmann::json* account = FindAccount(root, serial, editError);
        // Leaves before anything in root has changed.
        if (!account) return false;
        // A registered unit that changes its details stays registered.
        if (account->value("state", std::string("registered")) != "registered") (*account)["state"] = "P";

        // The form fields sit beside serial, lang and received; none of the nine keys has one of
        // these names, so the form cannot overwrite them.
        nlohmann::json entry = {{"serial", serial}, {"lang", registration->english ? "en" : "ja"}};
        for (const auto& [key, value] : registration->fields) entry[key] = value;
        entry["received"] = std::chrono::duration_cast<std::chrono::seconds>(
                                std::chrono::system_clock::now().time_since_epoch()).count();
        // A missing key appears here as null and becomes an empty array on the next line.
        nlohmann::json& list = root["registrations"];
        if (!list.is_array()) list = nlohmann::json::array();
        for (auto it = list.begin(); it != list.end();) {
          // erase already gives the element after the removed one, so the iterator advances only
          // when nothing was erased.
          it = it->is_object() && it->value("serial", std::string()) == serial ? list.erase(it) : it + 1;
        }
        list.push_back(std::move(entry));
        return true;
      },
      error);
  if (!stored) {
    std::fprintf(stderr, "registration not stored: %s\n", error.c_str());
    return {500, "E Registration not stored"};
  }
  return {200, " Done"};
}

bool ConfirmRegistration(const fs::path& configFile, const std::string& serial, std::string& error) {
  const auto edited = EditConfigFile(
      configFile,
      [&serial](nlohmann::json& root, std::string& editError) {
        nlohmann::json* account = FindAccount(root, serial, editError);
        if (!account) return false;
        bool registered = false;  // the e-mail link exists only once a registration was sent
        if (root.contains("registrations") && root["registrations"].is_array()) {
          for (const auto& entry : root["registrations"])
            registered = registered || (entry.is_object() && entry.value("serial", std::string()) == serial);
        }
        if (!registered) {
          editError = "no registration of " + serial + " to confirm";
          return false;
        }
        (*account)["state"] = "registered";
        // The entry stays in the list, so confirming the same serial again succeeds too.
        return true;
      },
      error);
  return edited.has_value();
}

int ConfirmCommand(int argc, char** argv) {
  // The five arguments are the program, "confirm", SERIAL, "--data" and DIR. A wrong command line
  // exits with 2, a failed confirmation with 1.
  if (argc != 5 || std::string_view(argv[3]) != "--data") {
    std::fputs("usage: kr7314-service confirm SERIAL --data DIR\n", stderr);
    return 2;
  }
  std::string error;
  if (!ConfirmRegistration(fs::path(argv[4]) / "config.json", argv[2], error)) {
    std::fprintf(stderr, "confirm: %s\n", error.c_str());
    return 1;
  }
  std::printf("%s is registered\n", argv[2]);
  return 0;
}

}  // namespace kr7314svc
