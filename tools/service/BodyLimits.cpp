#include "BodyLimits.h"

namespace kr7314svc {

namespace {

constexpr std::uint64_t kLogin = 4096;          // a few KiB for a login's serial and password
constexpr std::uint64_t kRegistration = 16384;  // the contact details of one registration form
constexpr std::uint64_t kLogFolder = 32768;     // "dir=" and the folders below the log root
constexpr std::uint64_t kShortForm = 1024;      // "f=N" and every other request

}  // namespace

BodyRule BodyRuleFor(std::string_view method, std::string_view path) {
  if (method != "POST") return {kShortForm, false, false};
  if (path == "/script/update.php" || path == "/script/manual.php") return {kLogin, false, false};
  if (path == "/script/logupload.php") return {0, true, true};
  if (path == "/script/register.php") return {kRegistration, true, false};
  if (path == "/script/logsetdir.php") return {kLogFolder, true, false};
  if (path.substr(0, 8) == "/script/") return {kShortForm, true, false};
  return {kShortForm, false, false};
}

}  // namespace kr7314svc
