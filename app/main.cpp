// kr7314: brings the unit's software on the card up to date.
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "app/Application.h"
#include "app/CommandLine.h"
#include "app/ConsoleUpdate.h"
#include "base/Text.h"
#include "framework/console/ConsoleHost.h"
#include "framework/wx/WxApplication.h"
#include "framework/wx/WxHost.h"
#include "net/CurlGlobal.h"
#include "platform/UiLanguage.h"

using namespace kr7314;

int main(int argc, char** argv) {
  CurlGlobalInit();
  const ProgramOptions options = ParseProgramOptions(std::vector<std::string>(argv + 1, argv + argc));
  for (const auto& error : options.errors) std::fprintf(stderr, "kr7314: %s\n", error.c_str());
  if (!options.errors.empty()) return 2;
  if (options.cardFolder) {
    std::error_code ec;
    std::filesystem::current_path(*options.cardFolder, ec);
    if (ec) {
      std::fprintf(stderr, "kr7314: cannot use %s as the card: %s\n", options.cardFolder->c_str(),
                   ec.message().c_str());
      return 2;
    }
  }
  // The user's language, chosen once for everything the program shows.
  const Catalogue texts(QueryUserUiLanguage());
  // The window when a display can be opened; the terminal otherwise.
  if (!options.console && !options.manual && WxCanOpenDisplay()) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    const auto windowResult = RunWxApplication(argv[0], L"kr7314", [&](WxHost& wxHost) {
      wxHost.UseTexts(texts);
      CHalvexApp app(wxHost, args);
      app.InitInstance();
      return 0;
    });
    if (windowResult) return *windowResult;
  }
  ConsoleHost host(L"kr7314");
  host.UseTexts(texts);
  if (options.manual) {
    if (options.saveTo) host.SetPresetSavePath(text::FromUtf8(*options.saveTo));
    return RunConsoleManual(host);
  }
  return RunConsoleUpdate(host, options.switches.m_bSwitch != 0, options.switches.m_eSwitch != 0);
}
