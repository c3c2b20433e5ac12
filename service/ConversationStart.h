#pragma once
// The common start of a run's conversation with the update service.
#include "service/RunContext.h"

namespace kr7314 {

// Checks that the job carries a serial number and a password (a message
// otherwise), reports that the connection starts, and gives the machine's
// proxy to both sessions. False: the run ends here.
bool StartConversation(RunContext& run);

}  // namespace kr7314
