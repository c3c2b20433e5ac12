// kr7314: brings the unit's software on the card up to date.
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "app/CardFolder.h"
#include "app/CommandLine.h"
#include "app/ConsoleUpdate.h"
#include "app/HistoryTable.h"
#include "app/Usage.h"
#include "app/WiFiSettingsStart.h"
#include "app/WindowFrontEnd.h"
#include "base/Text.h"
#include "framework/console/ConsoleHost.h"
#include "framework/console/Terminal.h"
#include "net/CurlGlobal.h"
#include "platform/Interrupt.h"
#include "platform/ProcessHygiene.h"
#include "platform/ProgramArguments.h"
#include "platform/SystemErrors.h"
#include "platform/UiLanguage.h"
#include "service/InstalledClient.h"

using namespace kr7314;

namespace {

void Print(std::FILE* stream, const std::wstring& text) {
  const std::string bytes = text::ToUtf8(text);
  std::fwrite(bytes.data(), 1, bytes.size(), stream);
  std::fflush(stream);
}

// Tells what the program has to say before it works: printed when the
// standard streams reach someone, in a message box when the program was
// started without a console (Explorer, a shortcut), where a print is lost.
void Tell(std::FILE* stream, const std::wstring& text, const Catalogue& texts) {
  if (PrepareConsole() || !ShowStartMessage(text, stream == stderr, texts)) Print(stream, text);
}

// The card's root as the command line names it, before the program changes into it.
std::filesystem::path StartingCardRoot(const ProgramOptions& options) {
  std::error_code ec;
  const std::filesystem::path here = std::filesystem::current_path(ec);
  if (!options.cardFolder) return here;
  return std::filesystem::absolute(text::PathFromUtf8(*options.cardFolder), ec);
}

}  // namespace

int main(int argc, char** argv) {
  // Before anything can crash with the password in memory or meet a file-size limit.
  HardenProcess();
  CurlGlobalInit();
  const std::vector<std::string> args = ProgramArguments(argc, argv);
  const ProgramOptions options = ParseProgramOptions(args);
  // An installed program gives way to a newer client it keeps, before it does anything.
  HandOverToKeptClient(args, StartingCardRoot(options));
  // The user's language, chosen once for everything the program shows.
  const Catalogue texts(QueryUserUiLanguage());

  // Help, version and usage errors touch neither the card nor the network.
  if (!options.errors.empty()) {
    std::wstring lines;
    for (const auto& error : options.errors) lines += UsageErrorLine(texts, error) + L"\n";
    Tell(stderr, lines, texts);
    return kExitUsage;
  }
  if (options.help || options.version) {
    Tell(stdout, options.help ? UsageText(texts) : VersionText(texts), texts);
    return kExitOk;
  }
  if (options.historyRuns) {
    Tell(stdout, RunHistoryText(RunHistoryFile(), *options.historyRuns, texts), texts);
    return kExitOk;
  }

  const bool inWindow = !options.console && !options.manual && !options.check && !options.forgetCredentials;
  if (!inWindow) PrepareConsole();
  const bool namedCard = options.cardFolder.has_value();
  const CardSurroundings surroundings = ThisProgramsSurroundings();
  if (namedCard) {
    const std::filesystem::path folder = text::PathFromUtf8(*options.cardFolder);
    // A folder that is never a card is refused before anything else, in any mode.
    const CardJudgement judgement = JudgeCardFolder(folder, surroundings, true);
    std::wstring refusal;
    std::error_code ec;
    if (judgement.verdict == CardVerdict::Never)
      refusal = CardRefusal(texts, folder, judgement);
    else if (std::filesystem::current_path(folder, ec); ec)
      refusal = text::FromUtf8(*options.cardFolder) + L": " + SystemErrorText(ec);
    if (!refusal.empty()) {
      Tell(stderr, L"kr7314: " + refusal + L"\n", texts);
      return kExitUsage;
    }
  }
  if (inWindow) {
    const auto windowResult = options.wifi ? EditWiFiSettingsInWindow(namedCard, texts) : RunInWindow(args, texts);
    if (windowResult) return *windowResult;
    PrepareConsole();  // no display: the terminal instead
  }

  ConsoleHost host(L"kr7314");
  host.UseTexts(texts);
  if (options.forgetCredentials) return ForgetConsoleCredentials(host);
  // Ctrl-C from here on cancels what runs and ends with 130.
  InterruptWatch interrupts;
  // A question waiting for an answer is ended by it too.
  host.SetInterruptCheck([&interrupts] { return interrupts.Interrupted(); });
  if (options.manual) {
    if (options.saveTo) host.SetPresetSavePath(text::FromUtf8(*options.saveTo));
    return RunConsoleManual(host, &interrupts, IsTerminal(stdin));
  }
  const bool finishUpdate = options.switches.m_eSwitch != 0;
  // A client started by the old one to finish its update works where the old one was confirmed.
  const bool confirmed = namedCard || finishUpdate;
  std::error_code ec;
  const std::filesystem::path here = std::filesystem::current_path(ec);
  if (ec) {
    Print(stderr, L"kr7314: " + SystemErrorText(ec) + L"\n");
    return kExitFailed;
  }
  if (const auto refused = ConfirmConsoleCard(host, here, surroundings, confirmed,
                                              IsTerminal(stdin) && IsTerminal(stderr)))
    return interrupts.Interrupted() ? kExitInterrupted : *refused;
  if (options.wifi) {
    const int status = EditCardWiFiSettings(host);
    return interrupts.Interrupted() ? kExitInterrupted : status;
  }

  ConsoleRunOptions run;
  run.batch = options.switches.m_bSwitch != 0;
  run.finishUpdate = finishUpdate;
  run.checkOnly = options.check;
  run.interactive = IsTerminal(stdin);
  run.interrupts = &interrupts;
  run.keepHistory = true;
  run.keptClients = KeptClientsFor(here);
  run.arguments = args;
  return RunConsoleUpdate(host, run);
}
