#include "LogStore.h"

#include <system_error>

#include "ServiceConfig.h"
#include "WholeFile.h"

namespace kr7314svc {
namespace fs = std::filesystem;

namespace {

bool IsAcceptableComponent(std::string_view name) {
  return IsPlainPathComponent(name) && name.find(':') == std::string_view::npos &&
         name.find('\x7f') == std::string_view::npos;
}

// True when `inner` is `outer` or lies below it (both already canonical).
bool IsWithin(const fs::path& inner, const fs::path& outer) {
  auto o = outer.begin();
  auto i = inner.begin();
  for (; o != outer.end(); ++o, ++i) {
    if (i == inner.end() || *i != *o) return false;
  }
  return true;
}

}  // namespace

std::optional<fs::path> ParseLogFolder(std::string_view value) {
  fs::path folder;
  if (value.empty()) return folder;
  std::size_t start = 0;
  while (true) {
    const std::size_t slash = value.find('/', start);
    const std::string_view part = value.substr(start, slash == std::string_view::npos ? slash : slash - start);
    if (!IsAcceptableComponent(part)) return std::nullopt;
    folder /= std::string(part);
    if (slash == std::string_view::npos) return folder;
    start = slash + 1;
  }
}

bool IsAcceptableLogName(std::string_view name) { return IsAcceptableComponent(name); }

LogStore::LogStore(fs::path logsRoot) : root_(std::move(logsRoot)) {}

bool LogStore::Store(const std::string& serial, const fs::path& folder, std::string_view name,
                     std::string_view contents, std::string& error) const {
  if (!IsAcceptableComponent(serial) || !IsAcceptableLogName(name)) {
    error = "refused name";
    return false;
  }
  for (const auto& part : folder) {
    if (!IsAcceptableComponent(part.native())) {
      error = "refused folder";
      return false;
    }
  }
  const fs::path accountRoot = root_ / serial;
  const fs::path target = accountRoot / folder / std::string(name);
  std::error_code ec;
  fs::create_directories(target.parent_path(), ec);
  if (ec) {
    error = "cannot create folder: " + ec.message();
    return false;
  }
  // The checks above keep the path lexically inside; this also catches a
  // symbolic link that someone placed inside the logs tree.
  const fs::path realAccount = fs::canonical(accountRoot, ec);
  const fs::path realParent = ec ? fs::path() : fs::canonical(target.parent_path(), ec);
  if (ec || !IsWithin(realParent, realAccount)) {
    error = "folder leads outside the account's logs";
    return false;
  }
  if (fs::is_symlink(target, ec) || fs::is_directory(target, ec)) {
    error = "name is taken by a folder or link";
    return false;
  }
  return WriteWholeFile(target, contents, error);
}

}  // namespace kr7314svc
