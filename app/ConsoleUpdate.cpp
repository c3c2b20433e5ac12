/*
 * Runs the terminal's side of the program: an update or check, the manual download, removing the
 * stored password and confirming the card's folder. RunConsoleUpdate gathers credentials into a
 * WorkerJob, hands it to RunOnce for each try, and turns the last result into printed lines and an
 * exit status. RunOnce ties a run to the observer that prints it and to the interrupt watch that
 * cancels it. The card is taken to be the working folder, so that has to be set beforehand, except
 * for ConfirmConsoleCard, which is given its folder.
 */
#include "app/ConsoleUpdate.h"

#include <algorithm>
#include <chrono>
#include <cwctype>
#include <mutex>

#include "app/CardFolder.h"
#include "app/CardRunLock.h"
#include "app/CheckReport.h"
#include "app/ClientUpdatedNotice.h"
#include "app/ConsoleRunObserver.h"
#include "app/KeptClientNotStarted.h"
#include "app/RunEnding.h"
#include "app/RunHistory.h"
#include "base/Bilingual.h"
#include "base/MessageIds.h"
#include "base/Text.h"
#include "framework/console/ConsoleHost.h"
#include "platform/Interrupt.h"
#include "platform/ProgramPath.h"
#include "registration/RegistrationFlows.h"
#include "service/ClientUpdate.h"
#include "service/Credentials.h"
#include "service/InstalledClient.h"
#include "service/ManualDownload.h"
#include "service/UpdateCheck.h"

namespace kr7314 {

namespace {

// Tries of the password in all when the service refuses it.
constexpr int kPasswordTries = 3;

constexpr Bilingual kCardAnswer{L" [y/N] ", L" [y/N] "};
constexpr Bilingual kNameTheCard{
    L"kr7314: %s holds neither ver.dat nor pass.ini; name it with --card to use it as the card",
    L"kr7314: %s には ver.dat も pass.ini もありません。カードとして使うには --card で指定してください"};
constexpr Bilingual kCardRefused{L"Nothing was done.", L"何も行いませんでした。"};
constexpr Bilingual kTryAgain{L"Enter the serial number and password again (try %d of %d).",
                              L"シリアル番号とパスワードをもう一度入力してください(%d / %d 回目)。"};
constexpr Bilingual kForgotten{L"The stored password was removed from %s; the serial number is kept.",
                               L"%s から保存されたパスワードを削除しました。シリアル番号は残しています。"};
constexpr Bilingual kNothingToForget{L"%s holds no stored password.", L"%s にはパスワードが保存されていません。"};
constexpr Bilingual kNoCredentialsFile{L"kr7314: there is no pass.ini in %s", L"kr7314: %s に pass.ini がありません"};
constexpr Bilingual kForgetFailed{L"kr7314: %s could not be rewritten; it is as it was",
                                  L"kr7314: %s を書き換えられませんでした。元のままです"};

// Accepts y or yes in any case with blanks around it: "  Yes\r" is trimmed and lowered to "yes".
// An empty answer, or anything else, counts as no, matching the capital N in the prompt.
bool IsYes(std::wstring answer) {
  const auto notBlank = [](wchar_t c) { return c != L' ' && c != L'\t' && c != L'\r'; };
  answer.erase(answer.begin(), std::find_if(answer.begin(), answer.end(), notBlank));
  answer.erase(std::find_if(answer.rbegin(), answer.rend(), notBlank).base(), answer.end());
  for (auto& c : answer) c = static_cast<wchar_t>(std::towlower(c));
  return answer == L"y" || answer == L"yes";
}

std::filesystem::path CurrentFolder() {
  std::error_code ec;
  auto folder = std::filesystem::current_path(ec);
  // Falls back to "." so that callers get a path even when the system cannot name the working
  // folder.
  return ec ? std::filesystem::path(".") : folder;
}

void Line(ConsoleHost& host, const std::wstring& text) { host.PrintStatus(text + L"\n"); }

// A job with the credentials from pass.ini, asking for what is missing.
WorkerJob JobWithCredentials(ConsoleHost& host) {
  const Credentials stored = LoadCredentials();
  const Catalogue& texts = host.Texts();
  WorkerJob job;
  if (stored.serialNumber && !stored.serialNumber->empty()) {
    job.serialNumber = *stored.serialNumber;
  } else {
    // A prompt that gives no answer leaves the serial number empty, and the password is then not
    // prompted for either.
    job.serialNumber = host.Prompt(std::wstring(texts.GetMsg(msg::kSerialNumberLabel)) + L": ").value_or(L"");
  }
  // Said once, before the password is asked for.
  if (stored.passwordUnreadable) ShowMessage(host, texts.GetMsg(msg::kStoredPasswordUnreadable));
  if (stored.password && !stored.password->empty()) {
    job.password = *stored.password;
  } else if (!job.serialNumber.empty()) {
    job.password = host.Prompt(std::wstring(texts.GetMsg(msg::kPasswordLabel)) + L": ", true).value_or(L"");
  }
  job.programPath = RunningProgramPath();
  job.notifyFlag = 1;  // the news box is ticked at every start
  return job;
}

// One run of `job`; an interrupt meanwhile cancels it.
UpdateResult RunOnce(ConsoleHost& host, const WorkerJob& job, InterruptWatch* interrupts) {
  ConsoleRunObserver observer(host);
  RunContext run(job, observer, host);
  if (interrupts) interrupts->OnInterrupt([&run] { run.Cancel(); });
  VerdictRegistration registration;
  UpdateResult result = RunUpdate(run, registration);
  // The handler refers to the local run, so it is removed before that goes away; an interrupt
  // after this point is seen only through WasInterrupted.
  if (interrupts) interrupts->OnInterrupt({});
  return result;
}

bool WasInterrupted(const InterruptWatch* interrupts) { return interrupts && interrupts->Interrupted(); }

}  // namespace

int RunConsoleUpdate(ConsoleHost& host, const ConsoleRunOptions& options) {
  const Catalogue& texts = host.Texts();
  // Before anything touches the card, the client's own files included.
  std::optional<CardLock> cardLock;
  // A check takes no lock, so it isn't refused while another run is updating the card.
  if (!options.checkOnly) {
    cardLock = LockCardForRun(host);
    if (!cardLock) return kExitCardBusy;
  }
  WorkerJob job = JobWithCredentials(host);
  // The credential prompts may have been interrupted; leaving here comes before the client's files
  // are touched and before the first run.
  if (WasInterrupted(options.interrupts)) return kExitInterrupted;
  if (options.checkOnly) {
    // A check changes nothing on the card, not even the client's files.
  } else if (options.finishUpdate) {
    if (TookOverFromOldClient(options.keptClients)) Line(host, ClientUpdatedNotice(texts));
  } else if (!options.keptClients) {
    RemoveLeftoverOldClient();
  }
  job.keptClients = options.keptClients;
  job.batchFlag = options.batch ? 1 : 0;
  job.checkOnly = options.checkOnly;
  job.interactive = options.interactive;
  const std::filesystem::path card = CurrentFolder();

  UpdateResult result;
  const auto started = std::chrono::steady_clock::now();
  // Repeats only while the service asks for credentials and someone can answer. With
  // kPasswordTries at 3, a first refusal announces try 2 of 3, and a third one ends the loop
  // before another prompt.
  for (int attempt = 1;; ++attempt) {
    result = RunOnce(host, job, options.interrupts);
    // Called for each try, refused ones included; its result is dropped so that the history has no
    // say in the exit status.
    if (options.keepHistory) (void)AppendRunHistory(card, job, result);
    if (result.next != NextAction::EnterCredentials || attempt == kPasswordTries || !options.interactive) break;
    Line(host, text::Format(In(texts, kTryAgain), {attempt + 1, kPasswordTries}));
    // A mistyped serial number can be put right too; Enter keeps the one offered.
    const auto serial = host.Prompt(std::wstring(texts.GetMsg(msg::kSerialNumberLabel)) + L" [" + job.serialNumber +
                                    L"]: ");
    // Tested before the answer is looked at, so that an interrupt at the prompt gives
    // kExitInterrupted rather than the refused run's status.
    if (WasInterrupted(options.interrupts)) return kExitInterrupted;
    // No answer at all ends the tries, unlike an empty line; result still holds the refusal and is
    // reported below.
    if (!serial) break;
    if (!serial->empty()) job.serialNumber = *serial;
    const auto password = host.Prompt(std::wstring(texts.GetMsg(msg::kPasswordLabel)) + L": ", true);
    if (WasInterrupted(options.interrupts)) return kExitInterrupted;
    // A refused password has no default to keep, so an empty line gives up as well.
    if (!password || password->empty()) break;
    job.password = *password;
  }

  // A cancelled check has no report to print, so it goes on to the ending lines like an update.
  if (options.checkOnly && result.outcome != RunOutcome::Cancelled) {
    host.PrintStatus(CheckReport(texts, result));
    return ExitStatus(result, FrontEnd::Terminal);
  }
  for (const std::wstring& line : RunEndingLines(result, std::chrono::steady_clock::now() - started, texts))
    Line(host, line);
  if (result.next == NextAction::StartNewClient) {
    // The new client carries on in this terminal; its status is the run's.
    // It takes the card's lock itself.
    cardLock.reset();
    if (options.keptClients) {
      // Returns only when it could not start.
      const auto failure = StartKeptClient(*options.keptClients, options.arguments, ClientStart::Replace);
      // Should the call come back without a failure, a default one is shown, and the start counts
      // as failed all the same.
      ShowMessage(host, KeptClientNotStartedText(texts, failure.value_or(KeptClientFailure{})), MbIcon::Error);
      return kExitFailed;
    }
    return RunNewClientInTerminal(options.batch).value_or(kExitFailed);
  }
  return ExitStatus(result, FrontEnd::Terminal);
}

int RunConsoleUpdate(ConsoleHost& host, bool batch, bool finishUpdate) {
  ConsoleRunOptions options;
  options.batch = batch;
  options.finishUpdate = finishUpdate;
  return RunConsoleUpdate(host, options);
}

int RunConsoleManual(ConsoleHost& host, InterruptWatch* interrupts, bool interactive) {
  WorkerJob job = JobWithCredentials(host);
  job.interactive = interactive;
  if (WasInterrupted(interrupts)) return kExitInterrupted;
  ConsoleRunObserver observer(host);
  RunContext run(std::move(job), observer, host);
  if (interrupts) interrupts->OnInterrupt([&run] { run.Cancel(); });
  const bool saved = RunManualDownload(run).saved;
  if (interrupts) interrupts->OnInterrupt({});
  // An interrupt outranks the outcome: even a manual that was saved gives kExitInterrupted if one
  // came meanwhile.
  if (WasInterrupted(interrupts)) return kExitInterrupted;
  return saved ? kExitOk : kExitFailed;
}

int ForgetConsoleCredentials(ConsoleHost& host) {
  const Catalogue& texts = host.Texts();
  const std::wstring file = text::PathToWide(CurrentFolder() / "pass.ini");
  const std::wstring folder = text::PathToWide(CurrentFolder());
  switch (ForgetStoredPassword()) {
    case ForgetResult::Forgotten:
      Line(host, text::Format(In(texts, kForgotten), {std::wstring_view(file)}));
      return kExitOk;
    case ForgetResult::NoPassword:
      // Nothing to remove is a success, since no password is stored either way; a missing
      // pass.ini, below, is a failure.
      Line(host, text::Format(In(texts, kNothingToForget), {std::wstring_view(file)}));
      return kExitOk;
    case ForgetResult::NoFile:
      ShowMessage(host, text::Format(In(texts, kNoCredentialsFile), {std::wstring_view(folder)}));
      return kExitFailed;
    case ForgetResult::WriteFailed:
      break;
  }
  ShowMessage(host, text::Format(In(texts, kForgetFailed), {std::wstring_view(file)}));
  return kExitFailed;
}

// Nothing means go ahead with the folder; a value is the exit status to end with. A folder that is
// never a card, or one nobody can be asked about, ends with kExitUsage, a declined question with
// kExitFailed.
std::optional<int> ConfirmConsoleCard(ConsoleHost& host, const std::filesystem::path& folder,
                                      const CardSurroundings& surroundings, bool namedByUser, bool interactive) {
  const Catalogue& texts = host.Texts();
  const CardJudgement judgement = JudgeCardFolder(folder, surroundings, namedByUser);
  switch (judgement.verdict) {
    case CardVerdict::Card:
      return std::nullopt;
    case CardVerdict::Never:
      ShowMessage(host, L"kr7314: " + CardRefusal(texts, folder, judgement));
      return kExitUsage;
    case CardVerdict::Ask:
      break;
  }
  if (!interactive) {
    std::error_code ec;
    const std::wstring absolute = text::PathToWide(std::filesystem::absolute(folder, ec));
    ShowMessage(host, text::Format(In(texts, kNameTheCard), {std::wstring_view(absolute)}));
    return kExitUsage;
  }
  const auto answer = host.Prompt(CardQuestion(texts, folder) + In(texts, kCardAnswer));
  // A prompt that ends without an answer is taken as a no.
  if (answer && IsYes(*answer)) return std::nullopt;
  ShowMessage(host, In(texts, kCardRefused));
  return kExitFailed;
}

}  // namespace kr7314
