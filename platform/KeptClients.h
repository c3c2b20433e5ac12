#pragma once
// Newer clients kept for an installed program. A program installed by a
// package is never replaced in its place: a verified newer client is kept in
// the user's data folder as kr7314-VERSION and started from there while it is
// newer than the installed program. A kept file is checked again, from the
// very descriptor that is then executed, each time before it is started: a
// file in the user's folder could have been replaced since it was kept.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "platform/CodeSignature.h"

namespace kr7314 {

// Whether a program outside the card's root keeps its new clients apart
// (POSIX). On Windows the program always lives in the card's root and is
// exchanged there.
bool KeepsNewClientsApart();

// $XDG_DATA_HOME/kr7314/clients when XDG_DATA_HOME is absolute, else
// ~/.local/share/kr7314/clients; nothing when neither names a place. Only
// named here, not created.
std::optional<std::filesystem::path> KeptClientsFolder();

// "kr7314-307"; and back, nothing for any other name.
std::string KeptClientName(std::uint32_t version);
std::optional<std::uint32_t> KeptClientNameVersion(std::string_view name);

// ".kr7314-307.PID.N", the name a writer with process id PID gives the
// client it is keeping until it is whole; and back to the PID, nothing for
// any other name.
std::string KeptClientTemporaryName(std::uint32_t version, std::uint64_t pid, unsigned attempt);
std::optional<std::uint64_t> KeptClientTemporaryWriter(std::string_view name);

// The versions the names in `folder` say, newest first; nothing for a
// missing folder.
std::vector<std::uint32_t> KeptClientVersions(const std::filesystem::path& folder);

// Writes `image` as folder/kr7314-VERSION, durably: the folder (and its
// parent) made with mode 0700 when missing, the file written under a
// temporary name with mode 0700, synced, renamed over the name, the folder
// synced. The kept file's path, or nothing with `error` set.
std::optional<std::filesystem::path> KeepClient(const std::filesystem::path& folder, std::uint32_t version,
                                                std::string_view image, std::error_code& error);

// Removes the kept clients whose names say a version below `below`.
void RemoveKeptClientsBelow(const std::filesystem::path& folder, std::uint32_t below);

// Removes what a writer killed while keeping a client left in `folder`:
// files named KeptClientTemporaryName by a process that no longer runs,
// regular files of this user only, never a link. KeepClient does it too.
void RemoveKeptClientLeftovers(const std::filesystem::path& folder);

// How a verified client is started: in place of this process (same process,
// its arguments), or beside it, not waited for.
enum class ClientStart { Replace, Beside };

// A kept client opened and verified; it is started from the descriptor that
// was verified.
class KeptClient {
 public:
  KeptClient(std::filesystem::path file, std::uint32_t version, int descriptor);
  KeptClient(KeptClient&& other) noexcept;
  KeptClient& operator=(KeptClient&& other) noexcept;
  KeptClient(const KeptClient&) = delete;
  KeptClient& operator=(const KeptClient&) = delete;
  ~KeptClient();

  const std::filesystem::path& File() const { return m_file; }
  std::uint32_t Version() const { return m_version; }
  // Replace returns only when the client could not be started; Beside
  // returns once the client runs. The system's reason when it could not be
  // started, no error when it was.
  std::error_code Start(const std::vector<std::string>& args, ClientStart how) const;

 private:
  std::filesystem::path m_file;
  std::uint32_t m_version = 0;
  int m_descriptor = -1;
};

// The newest client kept in `folder` above version `above` that is a
// regular file of this user that nobody else may write (in a folder nobody
// else may write), whose signature trailer is valid under `trusted` and
// names the version its file name says. Broken or foreign files are passed
// over for the next older one; nothing when none qualifies.
std::optional<KeptClient> NewestKeptClient(const std::filesystem::path& folder, std::uint32_t above,
                                           const PublisherKey& trusted);

}  // namespace kr7314
