// kr7314: brings the unit's software on the card up to date.
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "app/CardFolder.h"
#include "app/CommandLine.h"
#include "app/ConsoleUpdate.h"
#include "app/Usage.h"
#include "app/WindowFrontEnd.h"
#include "base/Text.h"
#include "framework/console/ConsoleHost.h"
#include "framework/console/Terminal.h"
#include "net/CurlGlobal.h"
#include "platform/Interrupt.h"
#include "platform/ProcessHygiene.h"
#include "platform/ProgramArguments.h"
#include "platform/UiLanguage.h"
#include "platform/UserFolders.h"

using namespace kr7314;

namespace {

void Print(std::FILE* stream, const std::wstring& text) {
  const std::string bytes = text::ToUtf8(text);
  std::fwrite(bytes.data(), 1, bytes.size(), stream);
  std::fflush(stream);
}

}  // namespace

int main(int argc, char** argv) {
  // Before anything can crash with the password in memory or meet a file-size limit.
  HardenProcess();
  CurlGlobalInit();
  const std::vector<std::string> args = ProgramArguments(argc, argv);
  const ProgramOptions options = ParseProgramOptions(args);
  // The user's language, chosen once for everything the program shows.
  const Catalogue texts(QueryUserUiLanguage());

  // Help, version and usage errors touch neither the card nor the network.
  if (!options.errors.empty()) {
    PrepareConsole();
    for (const auto& error : options.errors) Print(stderr, UsageErrorLine(texts, error) + L"\n");
    return kExitUsage;
  }
  if (options.help || options.version) {
    PrepareConsole();
    Print(stdout, options.help ? UsageText(texts) : VersionText(texts));
    return kExitOk;
  }

  const bool inWindow = !options.console && !options.manual && !options.check && !options.forgetCredentials;
  if (!inWindow) PrepareConsole();
  const bool namedCard = options.cardFolder.has_value();
  const std::optional<std::filesystem::path> home = UserHomeFolder();
  if (namedCard) {
    const std::filesystem::path folder = text::PathFromUtf8(*options.cardFolder);
    // A folder that is never a card is refused before anything else, in any mode.
    const CardJudgement judgement = JudgeCardFolder(folder, home, true);
    std::wstring refusal;
    std::error_code ec;
    if (judgement.verdict == CardVerdict::Never)
      refusal = CardRefusal(texts, folder, judgement);
    else if (std::filesystem::current_path(folder, ec); ec)
      refusal = text::FromUtf8(*options.cardFolder) + L": " + text::FromUtf8(ec.message());
    if (!refusal.empty()) {
      PrepareConsole();
      Print(stderr, L"kr7314: " + refusal + L"\n");
      return kExitUsage;
    }
  }
  if (inWindow) {
    if (const auto windowResult = RunInWindow(args, texts)) return *windowResult;
    PrepareConsole();  // no display: the terminal instead
  }

  ConsoleHost host(L"kr7314");
  host.UseTexts(texts);
  if (options.forgetCredentials) return ForgetConsoleCredentials(host);
  // Ctrl-C from here on cancels what runs and ends with 130.
  InterruptWatch interrupts;
  if (options.manual) {
    if (options.saveTo) host.SetPresetSavePath(text::FromUtf8(*options.saveTo));
    return RunConsoleManual(host, &interrupts);
  }
  const bool finishUpdate = options.switches.m_eSwitch != 0;
  // A client started by the old one to finish its update works where the old one was confirmed.
  const bool confirmed = namedCard || finishUpdate;
  std::error_code ec;
  const std::filesystem::path here = std::filesystem::current_path(ec);
  if (ec) {
    Print(stderr, L"kr7314: " + text::FromUtf8(ec.message()) + L"\n");
    return kExitFailed;
  }
  if (const auto refused = ConfirmConsoleCard(host, here, home, confirmed, IsTerminal(stdin) && IsTerminal(stderr)))
    return interrupts.Interrupted() ? kExitInterrupted : *refused;

  ConsoleRunOptions run;
  run.batch = options.switches.m_bSwitch != 0;
  run.finishUpdate = finishUpdate;
  run.checkOnly = options.check;
  run.interactive = IsTerminal(stdin);
  run.interrupts = &interrupts;
  run.keepHistory = true;
  return RunConsoleUpdate(host, run);
}
