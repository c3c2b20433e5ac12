#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "platform/ProgramFiles.h"

extern char** environ;

namespace kr7314 {

namespace {

// Spawns `program` directly (no shell, no PATH search); gives the pid or -1.
pid_t Spawn(const std::string& program, const std::vector<std::string>& args) {
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = -1;
  if (::posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ) != 0) return -1;
  return pid;
}

}  // namespace

bool RenameWithoutReplacing(const std::string& from, const std::string& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS) return false;
  // A file system without RENAME_NOREPLACE: a hard link fails when `to` exists.
  if (::link(from.c_str(), to.c_str()) != 0) return false;
  if (::unlink(from.c_str()) != 0) {
    ::unlink(to.c_str());
    return false;
  }
  return true;
}

bool DeleteProgramFile(const std::string& name) { return ::unlink(name.c_str()) == 0; }

bool MakeExecutable(const std::string& name) {
  struct stat st {};
  if (::stat(name.c_str(), &st) != 0) return false;
  // Whoever may read the file may run it: the read bits already carry the umask.
  const mode_t mode = (st.st_mode & 07777) | ((st.st_mode & 0444) >> 2);
  return ::chmod(name.c_str(), mode) == 0;
}

bool StartProgram(const std::string& program, const std::vector<std::string>& args) {
  // Not waited for: the caller ends right after, and the system then reaps it.
  return Spawn(program, args) >= 0;
}

std::optional<int> RunProgram(const std::string& program, const std::vector<std::string>& args) {
  const pid_t pid = Spawn(program, args);
  if (pid < 0) return std::nullopt;
  int status = 0;
  pid_t waited;
  while ((waited = ::waitpid(pid, &status, 0)) < 0 && errno == EINTR) {
  }
  if (waited < 0) return std::nullopt;
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return std::nullopt;
}

}  // namespace kr7314
