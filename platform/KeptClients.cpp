#include "platform/KeptClients.h"

#include <algorithm>
#include <charconv>
#include <system_error>

#include "base/Text.h"
#include "platform/ClientFiles.h"

namespace kr7314 {

namespace {

std::string NamePrefix() { return ClientFileName(ClientFile::Current) + "-"; }

}  // namespace

std::string KeptClientName(std::uint32_t version) { return NamePrefix() + std::to_string(version); }

std::optional<std::uint32_t> KeptClientNameVersion(std::string_view name) {
  const std::string prefix = NamePrefix();
  if (!name.starts_with(prefix)) return std::nullopt;
  const std::string_view digits = name.substr(prefix.size());
  // Digits only, no sign or leading zero: one name for each version.
  if (digits.empty() || digits.front() == '0' ||
      !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return std::nullopt;
  std::uint32_t version = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), version);
  if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return version;
}

std::vector<std::uint32_t> KeptClientVersions(const std::filesystem::path& folder) {
  std::vector<std::uint32_t> versions;
  std::error_code ec;
  for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    if (const auto version = KeptClientNameVersion(text::PathToUtf8(it->path().filename()))) versions.push_back(*version);
  }
  std::sort(versions.rbegin(), versions.rend());
  return versions;
}

void RemoveKeptClientsBelow(const std::filesystem::path& folder, std::uint32_t below) {
  for (const std::uint32_t version : KeptClientVersions(folder)) {
    std::error_code ec;
    if (version < below) std::filesystem::remove(folder / KeptClientName(version), ec);
  }
}

}  // namespace kr7314
