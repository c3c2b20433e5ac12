// kr7314: brings the unit's software on the card up to date.
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "app/CommandLine.h"
#include "app/ConsoleUpdate.h"
#include "app/WindowFrontEnd.h"
#include "base/Text.h"
#include "framework/console/ConsoleHost.h"
#include "framework/console/Terminal.h"
#include "net/CurlGlobal.h"
#include "platform/ProcessHygiene.h"
#include "platform/ProgramArguments.h"
#include "platform/UiLanguage.h"

using namespace kr7314;

int main(int argc, char** argv) {
  // Before anything can crash with the password in memory or meet a file-size limit.
  HardenProcess();
  CurlGlobalInit();
  const std::vector<std::string> args = ProgramArguments(argc, argv);
  const ProgramOptions options = ParseProgramOptions(args);
  const bool inWindow = !options.console && !options.manual;
  if (!inWindow || !options.errors.empty()) PrepareConsole();
  for (const auto& error : options.errors) std::fprintf(stderr, "kr7314: %s\n", error.c_str());
  if (!options.errors.empty()) return 2;
  if (options.cardFolder) {
    std::error_code ec;
    std::filesystem::current_path(text::PathFromUtf8(*options.cardFolder), ec);
    if (ec) {
      PrepareConsole();
      std::fprintf(stderr, "kr7314: cannot use %s as the card: %s\n", options.cardFolder->c_str(),
                   ec.message().c_str());
      return 2;
    }
  }
  // The user's language, chosen once for everything the program shows.
  const Catalogue texts(QueryUserUiLanguage());
  if (inWindow) {
    if (const auto windowResult = RunInWindow(args, texts)) return *windowResult;
    PrepareConsole();  // no display: the terminal instead
  }
  ConsoleHost host(L"kr7314");
  host.UseTexts(texts);
  if (options.manual) {
    if (options.saveTo) host.SetPresetSavePath(text::FromUtf8(*options.saveTo));
    return RunConsoleManual(host);
  }
  return RunConsoleUpdate(host, options.switches.m_bSwitch != 0, options.switches.m_eSwitch != 0);
}
