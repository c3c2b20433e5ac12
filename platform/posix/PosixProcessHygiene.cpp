#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>

#include "platform/ProcessHygiene.h"

namespace kr7314 {

void HardenProcess() {
  // No core file: soft and hard limit 0, so nothing this process starts may
  // raise it again. Not dumpable also keeps other processes of the same user
  // from reading its memory through ptrace or /proc/PID/mem.
  const rlimit noCore{0, 0};
  (void)::setrlimit(RLIMIT_CORE, &noCore);
  (void)::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
  // A card file beyond the file-size limit is a failed write (EFBIG), which
  // the card writer reports; a dropped connection is EPIPE from the call.
  (void)::signal(SIGXFSZ, SIG_IGN);
  (void)::signal(SIGPIPE, SIG_IGN);
}

}  // namespace kr7314
