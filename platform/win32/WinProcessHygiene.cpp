#include <windows.h>

#include "base/WinApiNames.h"
#include "platform/ProcessHygiene.h"

namespace kr7314 {

void HardenProcess() {
  // A crash ends the process at once instead of showing the fault dialog,
  // which would hold the card's open files until someone closes it; a card
  // pulled out gives the failing call an error instead of a system box asking
  // for it. The mode is inherited by what we start (the new client wants the
  // same).
  // Windows writes no crash dump unless the machine was set up to, and has no
  // file-size limit signal nor SIGPIPE: a write to a closed pipe fails with an
  // error already, so nothing else is to be done.
  ::SetErrorMode(::GetErrorMode() | SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
}

}  // namespace kr7314
