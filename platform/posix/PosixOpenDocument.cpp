#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <thread>

#include "base/Text.h"
#include "platform/OpenDocument.h"

extern char** environ;

namespace kr7314 {

bool OpenDocument(const std::wstring& path) {
  const char* configured = std::getenv("KR7314_OPEN_COMMAND");
  std::string command = (configured && *configured) ? configured : "xdg-open";
  std::string file = text::ToUtf8(path);
  char* argv[] = {command.data(), file.data(), nullptr};
  pid_t pid = 0;
  if (::posix_spawnp(&pid, command.c_str(), nullptr, nullptr, argv, environ) != 0) return false;
  // Reap the viewer's launcher when it ends so that it leaves no zombie; we do not wait for it.
  std::thread([pid] {
    int status = 0;
    ::waitpid(pid, &status, 0);
  }).detach();
  return true;
}

}  // namespace kr7314
