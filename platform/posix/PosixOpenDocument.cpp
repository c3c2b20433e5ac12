#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <thread>

#include "base/Text.h"
#include "platform/OpenDocument.h"

extern char** environ;

namespace kr7314 {

namespace {

// The attributes the viewer starts with: the signals this process ignores
// (platform/ProcessHygiene.h) back at their defaults, as any program expects.
class ViewerAttributes {
 public:
  ViewerAttributes() {
    if (::posix_spawnattr_init(&m_attributes) != 0) return;
    m_ready = true;
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigaddset(&defaults, SIGXFSZ);
    if (::posix_spawnattr_setsigdefault(&m_attributes, &defaults) == 0)
      (void)::posix_spawnattr_setflags(&m_attributes, POSIX_SPAWN_SETSIGDEF);
  }
  ~ViewerAttributes() {
    if (m_ready) ::posix_spawnattr_destroy(&m_attributes);
  }
  ViewerAttributes(const ViewerAttributes&) = delete;
  ViewerAttributes& operator=(const ViewerAttributes&) = delete;
  const posix_spawnattr_t* Get() const { return m_ready ? &m_attributes : nullptr; }

 private:
  posix_spawnattr_t m_attributes{};
  bool m_ready = false;
};

}  // namespace

bool OpenPdfDocument(const std::wstring& path) {
  if (!HasPdfExtension(path)) return false;
  // xdg-open picks the viewer by the file's name and contents: a ".pdf" name
  // on a file that starts as a PDF does.
  // Absolute, so that it begins with '/': a name beginning with '-' is never
  // taken for an option, and the viewer's working folder does not matter.
  std::error_code ec;
  const std::filesystem::path absolute = std::filesystem::absolute(text::PathFromWide(path), ec);
  if (ec || path.empty()) return false;
  const char* configured = std::getenv("KR7314_OPEN_COMMAND");
  std::string command = (configured && *configured) ? configured : "xdg-open";
  std::string file = text::PathToUtf8(absolute);
  char* argv[] = {command.data(), file.data(), nullptr};
  const ViewerAttributes attributes;
  pid_t pid = 0;
  if (::posix_spawnp(&pid, command.c_str(), nullptr, attributes.Get(), argv, environ) != 0) return false;
  // Reap the viewer's launcher when it ends so that it leaves no zombie; we do not wait for it.
  std::thread([pid] {
    int status = 0;
    ::waitpid(pid, &status, 0);
  }).detach();
  return true;
}

}  // namespace kr7314
