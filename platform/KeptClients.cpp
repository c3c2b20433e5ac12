#include "platform/KeptClients.h"

#include <algorithm>
#include <charconv>
#include <system_error>

#include "base/Text.h"
#include "platform/ClientFiles.h"

namespace kr7314 {

namespace {

std::string NamePrefix() { return ClientFileName(ClientFile::Current) + "-"; }

// Digits only, no sign or leading zero: one text for each number.
template <typename Number>
std::optional<Number> PlainNumber(std::string_view digits) {
  if (digits.empty() || (digits.front() == '0' && digits.size() > 1) ||
      !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return std::nullopt;
  Number value = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return value;
}

}  // namespace

std::string KeptClientName(std::uint32_t version) { return NamePrefix() + std::to_string(version); }

std::optional<std::uint32_t> KeptClientNameVersion(std::string_view name) {
  const std::string prefix = NamePrefix();
  if (!name.starts_with(prefix)) return std::nullopt;
  const auto version = PlainNumber<std::uint32_t>(name.substr(prefix.size()));
  if (!version || *version == 0) return std::nullopt;
  return version;
}

std::string KeptClientTemporaryName(std::uint32_t version, std::uint64_t pid, unsigned attempt) {
  std::string name(1, '.');
  name.append(KeptClientName(version)).append(1, '.').append(std::to_string(pid));
  name.append(1, '.').append(std::to_string(attempt));
  return name;
}

std::optional<std::uint64_t> KeptClientTemporaryWriter(std::string_view name) {
  if (!name.starts_with('.')) return std::nullopt;
  name.remove_prefix(1);
  const std::size_t last = name.rfind('.');
  if (last == std::string_view::npos || !PlainNumber<unsigned>(name.substr(last + 1))) return std::nullopt;
  name = name.substr(0, last);
  const std::size_t pidAt = name.rfind('.');
  if (pidAt == std::string_view::npos || !KeptClientNameVersion(name.substr(0, pidAt))) return std::nullopt;
  const auto pid = PlainNumber<std::uint64_t>(name.substr(pidAt + 1));
  if (!pid || *pid == 0) return std::nullopt;
  return pid;
}

std::vector<std::uint32_t> KeptClientVersions(const std::filesystem::path& folder) {
  std::vector<std::uint32_t> versions;
  std::error_code ec;
  for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    if (const auto version = KeptClientNameVersion(text::PathToUtf8(it->path().filename())))
      versions.push_back(*version);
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
