#pragma once
// The program's exit status, and how a run's result reads as one in each
// front end.
#include "base/RunResults.h"

namespace kr7314 {

// Exit statuses of the program.
inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1;
inline constexpr int kExitUsage = 2;
inline constexpr int kExitCheckFoundWork = 3;
inline constexpr int kExitInterrupted = 130;
// kExitCardBusy (2, app/CardRunLock.h): another kr7314 is updating the card.

// Who ran the run, and so who reads its status.
enum class FrontEnd {
  Terminal,     // Ctrl-C cancels: 130, as for any interrupted command
  Window,       // a user who saw every box: 0 unless the user stopped the run
  BatchWindow,  // the switch "b": the run's own status; closing the window is no success
};

// 0 when the card is up to date afterwards, or a newer client took over (it
// gives its own status); a check: 0 when nothing would change, 3 when
// something would, 1 when the service asks for a registration first; 1 for
// everything else; a cancelled run 130 in the terminal, else 1.
int ExitStatus(const UpdateResult& result, FrontEnd frontEnd);

}  // namespace kr7314
