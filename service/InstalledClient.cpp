#include "service/InstalledClient.h"

#include <system_error>

#include "base/Text.h"
#include "platform/ProgramPath.h"
#include "service/ClientIdentity.h"
#include "service/ClientUpdate.h"

namespace kr7314 {

namespace {

std::optional<std::filesystem::path> RunningProgramFolder() {
  const std::wstring program = RunningProgramPath();
  if (program.empty()) return std::nullopt;
  return text::PathFromWide(program).parent_path();
}

bool SameFolder(const std::filesystem::path& a, const std::filesystem::path& b) {
  std::error_code ec;
  return std::filesystem::equivalent(a, b, ec) && !ec;
}

std::optional<KeptClient> NewestAboveThisBuild(const std::filesystem::path& folder) {
  const auto trusted = ParsePublisherKey(kPublisherKeyHex);
  if (!trusted || folder.empty()) return std::nullopt;
  return NewestKeptClient(folder, kClientVersionNumber, *trusted);
}

// Starts `kept`; a file that can never start is removed.
std::optional<KeptClientFailure> Started(const KeptClient& kept, const std::vector<std::string>& args,
                                         ClientStart how) {
  const std::error_code error = kept.Start(args, how);
  if (!error) return std::nullopt;
  KeptClientFailure failure{kept.File(), error, false};
  std::error_code ec;
  if (KeptFileIsTheCause(error)) failure.removed = std::filesystem::remove(kept.File(), ec) && !ec;
  return failure;
}

}  // namespace

std::optional<std::filesystem::path> KeptClientsFor(const std::filesystem::path& cardRoot) {
  if (!KeepsNewClientsApart()) return std::nullopt;
  const auto folder = RunningProgramFolder();
  // A program whose file cannot be found behaves as the card's own.
  if (!folder || SameFolder(*folder, cardRoot)) return std::nullopt;
  return KeptClientsFolder().value_or(std::filesystem::path());
}

bool RunsAsKeptClient(const std::filesystem::path& folder) {
  const auto program = RunningProgramFolder();
  return program && !folder.empty() && SameFolder(*program, folder);
}

std::vector<std::string> GoOnArguments(const std::vector<std::string>& args, const std::filesystem::path& cardRoot) {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < args.size(); ++i) {
    out.push_back(args[i]);
    if (args[i] == "--card" && i + 1 < args.size()) {
      out.push_back(text::PathToUtf8(cardRoot));
      ++i;
    }
  }
  out.emplace_back("/e");
  return out;
}

bool KeptFileIsTheCause(std::error_code error) {
  return error == std::errc::permission_denied || error == std::errc::executable_format_error ||
         error == std::errc::no_such_file_or_directory || error == std::errc::is_a_directory ||
         error == std::errc::operation_not_permitted;
}

std::optional<KeptClientFailure> StartKeptClient(const std::filesystem::path& folder,
                                                 const std::vector<std::string>& args, ClientStart how) {
  std::error_code ec;
  const std::filesystem::path card = std::filesystem::current_path(ec);
  if (ec) return KeptClientFailure{{}, ec, false};
  const auto kept = NewestAboveThisBuild(folder);
  if (!kept) return KeptClientFailure{};
  return Started(*kept, GoOnArguments(args, card), how);
}

bool TookOverFromOldClient(const std::optional<std::filesystem::path>& keptClients) {
  return keptClients ? RunsAsKeptClient(*keptClients) : SwapInNewClient();
}

void HandOverToKeptClient(const std::vector<std::string>& args, const std::filesystem::path& cardRoot) {
  const auto folder = KeptClientsFor(cardRoot);
  // A kept client is itself the newest: it never starts another (no loop).
  if (!folder || folder->empty() || RunsAsKeptClient(*folder)) return;
  // Installed anew over the kept ones: they have had their day.
  RemoveKeptClientsBelow(*folder, kClientVersionNumber + 1);
  RemoveKeptClientLeftovers(*folder);
  // One that will not start is passed over (and removed when it is the
  // cause): this program runs on, and the service offers it anew.
  if (const auto kept = NewestAboveThisBuild(*folder)) (void)Started(*kept, args, ClientStart::Replace);
}

}  // namespace kr7314
