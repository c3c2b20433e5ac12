#pragma once
// The program's work in the terminal: the update as the update button would
// run it, the check, the manual, forgetting the stored password, and the
// question whether a folder is the card.
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/CardFolder.h"
#include "app/ExitStatus.h"
#include "base/MessageCatalogue.h"
#include "base/RunResults.h"

namespace kr7314 {

class ConsoleHost;
class InterruptWatch;

struct ConsoleRunOptions {
  bool batch = false;         // the switch "b"
  bool finishUpdate = false;  // the switch "e": a newly started client first takes the client's name
  bool checkOnly = false;     // --check
  // The user can answer at the terminal: a refused password is asked again,
  // a proxy that wants a user name and password is answered.
  bool interactive = false;
  // Ctrl-C cancels the run and the status is 130; none: Ctrl-C ends the process.
  InterruptWatch* interrupts = nullptr;
  // Each run that reached the service is appended to the user's history.
  bool keepHistory = false;
  // An installed program's kept clients' folder (service/InstalledClient.h):
  // a new client is kept there and replaces this process, with `arguments`
  // (the program's own). Nothing for a client on the card.
  std::optional<std::filesystem::path> keptClients;
  std::vector<std::string> arguments;
};

// Runs the update (or the check) in the current folder, the card, and shows
// its progress; gives the process's exit status: 0 when the card is up to
// date afterwards (with --check: when nothing would change; 3 when something
// would), 1 otherwise, 130 when interrupted, 2 when another kr7314 is
// updating the card (an update holds the card's lock for its whole run; a
// check, which writes nothing, takes none). A refused password is asked
// again, up to three tries in all, when the run is interactive. When the
// update downloaded a newer client, that client runs on in this terminal and
// its exit status is given.
int RunConsoleUpdate(ConsoleHost& host, const ConsoleRunOptions& options);
int RunConsoleUpdate(ConsoleHost& host, bool batch, bool finishUpdate = false);

// Downloads the user manual as the manual button would; gives 0 when it was
// saved, 130 when `interrupts` saw Ctrl-C (the download is cancelled).
// `interactive`: a proxy that wants a password may be answered at the terminal.
int RunConsoleManual(ConsoleHost& host, InterruptWatch* interrupts = nullptr, bool interactive = true);

// Removes the stored password from the current folder's pass.ini and says
// so; 0 when it was removed (or there was none to remove), 1 without pass.ini.
int ForgetConsoleCredentials(ConsoleHost& host);

// Whether `folder` may be worked on as the card (JudgeCardFolder): a card or
// a named folder goes ahead (nothing); a folder that is never a card gives 2
// with its reason; any other folder is asked about when `interactive` (the
// user answers at a terminal): "y" or "yes" goes ahead, anything else gives
// 1; without a terminal it gives 2, saying to name the card with --card.
std::optional<int> ConfirmConsoleCard(ConsoleHost& host, const std::filesystem::path& folder,
                                      const CardSurroundings& surroundings, bool namedByUser, bool interactive);

}  // namespace kr7314
