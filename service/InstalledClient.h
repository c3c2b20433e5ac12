#pragma once
// The installed client (a program outside the card's root, put there by a
// package): it never replaces its own file nor writes a client to the card.
// A verified newer client is kept in the user's data folder
// (platform/KeptClients.h) and runs in the installed program's place: at
// once for the run that fetched it, and at every later start while it is
// newer than the installed program. An installed program newer than every
// kept one (after a package upgrade) runs itself and removes them.
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "platform/KeptClients.h"

namespace kr7314 {

// Where the running program keeps its new clients for the card whose root
// is `cardRoot`: nothing when it is the card's own (the platform keeps
// nothing apart, or the program file is in that folder), else the kept
// clients' folder (empty when the user has none). A run's WorkerJob carries
// it.
std::optional<std::filesystem::path> KeptClientsFor(const std::filesystem::path& cardRoot);

// Whether the running program is a client kept in `folder`.
bool RunsAsKeptClient(const std::filesystem::path& folder);

// The arguments a kept client gets to go on with this run in the working
// directory: `args` with a named card given as `cardRoot` (a relative one
// would miss once the working directory is the card), and "/e" added, which
// finishes a client update and starts the update at once.
std::vector<std::string> GoOnArguments(const std::vector<std::string>& args, const std::filesystem::path& cardRoot);

// Why the kept client could not go on with the run.
struct KeptClientFailure {
  std::filesystem::path file;  // empty: no kept client passes its check any more
  std::error_code error;       // the system's reason for `file`
  bool removed = false;        // the file itself was the cause, and it is gone
};

// Whether the system's refusal to start a kept client is the file's own
// fault (its mode, its format, or the place it lies in): such a file never
// starts, and is removed so that the next run fetches it anew. Any other
// failure (no memory, too many processes) leaves it for the next run.
bool KeptFileIsTheCause(std::error_code error);

// The kept client an installed program just fetched (the newest verified one
// in `folder` above this build) goes on with this run in the working
// directory, with GoOnArguments(args). Replace returns only when it could not
// start. Nothing when it started.
std::optional<KeptClientFailure> StartKeptClient(const std::filesystem::path& folder,
                                                 const std::vector<std::string>& args, ClientStart how);

// A client started with "/e" takes over from the old one: on the card by the
// exchange (SwapInNewClient), an installed program's kept client by running
// from `keptClients`. Whether it did.
bool TookOverFromOldClient(const std::optional<std::filesystem::path>& keptClients);

// At the start of an installed program: the newest verified kept client
// above this build takes its place with the same arguments; kept clients
// not newer than this build are removed. Returns when this program runs on
// (a portable copy on the card, a kept client itself, nothing newer kept, or
// the kept client could not be started).
void HandOverToKeptClient(const std::vector<std::string>& args, const std::filesystem::path& cardRoot);

}  // namespace kr7314
