// Started by the platform suite: `helper OUTPUT CODE ARGS...` writes ARGS,
// one a line, to OUTPUT as this program read them, and ends with CODE.
// `helper --hold-card-lock OUTPUT` takes the card lock of its working folder,
// writes what it got ("held", "busy", "unavailable") to OUTPUT, waits (at
// most 60 s) for OUTPUT.end to appear and then has the system kill it.
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#ifdef _WIN32
#include <windows.h>
#else
#include <csignal>
#endif

#include "platform/CardLock.h"
#include "platform/ProgramArguments.h"

namespace {

// Whole or not at all: a test that waits for the file never reads half of it.
bool WriteWhole(const std::filesystem::path& output, const std::string& text) {
  const std::filesystem::path partial = output.string() + ".part";
  {
    std::ofstream out(partial, std::ios::binary);
    out << text;
    if (!out) return false;
  }
  std::error_code error;
  std::filesystem::rename(partial, output, error);
  return !error;
}

// Ends the way a killed process ends: nothing of this program runs any more.
[[noreturn]] void KillThisProcess() {
#ifdef _WIN32
  ::TerminateProcess(::GetCurrentProcess(), 9);
#else
  std::raise(SIGKILL);
#endif
  std::_Exit(9);
}

int HoldCardLock(const std::filesystem::path& output) {
  const kr7314::CardLock lock = kr7314::CardLock::Take();
  const char* state = lock.State() == kr7314::CardLockState::Held   ? "held"
                      : lock.State() == kr7314::CardLockState::Busy ? "busy"
                                                                    : "unavailable";
  if (!WriteWhole(output, state)) return 101;
  const std::filesystem::path end = output.string() + ".end";
  for (int i = 0; i < 1200 && !std::filesystem::exists(end); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  KillThisProcess();
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args = kr7314::ProgramArguments(argc, argv);
  if (args.size() < 2) return 100;
  const auto path = [](const std::string& utf8) { return std::filesystem::path(std::u8string(utf8.begin(), utf8.end())); };
  if (args[0] == "--hold-card-lock") return HoldCardLock(path(args[1]));
  std::string lines;
  for (std::size_t i = 2; i < args.size(); ++i) lines += args[i] + '\n';
  return WriteWhole(path(args[0]), lines) ? std::atoi(args[1].c_str()) : 102;
}
