#include "service/ClientUpdate.h"

#include <chrono>
#include <string_view>
#include <thread>

#include "app/MessageCatalogue.h"
#include "framework/Text.h"
#include "net/HttpSession.h"
#include "platform/CardFiles.h"
#include "platform/ProgramFiles.h"
#include "platform/ProgramPath.h"
#include "service/ClientIdentity.h"
#include "service/WorkerUi.h"

namespace {

constexpr std::size_t kUrlOffset = 15;  // after "Client Update: "
constexpr std::size_t kShortestProgramPath = 10;
constexpr wchar_t kPathSeparator = L'/';

std::string NewClientCommand() { return std::string("./") + ClientFiles::kNew; }

}  // namespace

ClientTrust BuiltInClientTrust() {
  return ClientTrust{RunningExecutableFile(), ParsePublisherKey(kPublisherKeyHex)};
}

ClientCheck CheckNewClient(const std::optional<SignatureTrailer>& running,
                           const std::optional<SignatureTrailer>& candidate,
                           const std::optional<PublisherKey>& trusted) {
  if (!trusted) return ClientCheck::NoTrustedKey;
  if (!running) return ClientCheck::RunningUnsigned;
  if (!candidate) return ClientCheck::CandidateUnsigned;
  if (candidate->publisherKey != running->publisherKey) return ClientCheck::OtherPublisher;
  if (running->publisherKey != *trusted) return ClientCheck::UntrustedKey;
  if (candidate->clientVersion <= running->clientVersion) return ClientCheck::NotNewer;
  return ClientCheck::Accepted;
}

int DownloadNewClient(const char* answer, std::int32_t length, const WorkerJob& job, CHttpSession& session) {
  return DownloadNewClient(answer, length, job, session, BuiltInClientTrust());
}

int DownloadNewClient(const char* answer, std::int32_t length, const WorkerJob& job, CHttpSession& session,
                      const ClientTrust& trust) {
  g_progress.ReplaceStatusText(GetMsg(52));
  if (!g_progress.HandOver(job.window)) return 0;

  session.EnableProgress();
  session.SetProgressData(&job);
  const std::string_view url = length > static_cast<std::int32_t>(kUrlOffset)
                                   ? std::string_view(answer + kUrlOffset, static_cast<std::size_t>(length) - kUrlOffset)
                                   : std::string_view();
  // A URL the session could not take whole is not fetched at all.
  if (url.empty() || url.size() > kMaxClientUrlBytes || url.find('\0') != std::string_view::npos) {
    WorkerMessage(job, 53);
    return 0;
  }
  session.SetUrl(std::string(url).c_str());
  if (session.Perform() != 0) {
    WorkerMessage(job, 53);
    return 0;
  }

  // The download's bytes are written straight from the session's buffer:
  // there is no second copy whose allocation could fail.
  const std::string_view contents(session.m_response ? session.m_response : "",
                                  static_cast<std::size_t>(session.m_responseLength));
  if (WriteCardFile({}, ClientFiles::kNew, contents) != CardWriteResult::Ok) {
    WorkerMessage(job, text::Format(GetMsg(58), {kNewClientFileNumber}));
    return 0;
  }

  const ClientCheck check = CheckNewClient(VerifySignedFile(trust.runningExecutable),
                                           VerifySignedFile(ClientFiles::kNew), trust.publisherKey);
  if (check != ClientCheck::Accepted || !MakeExecutable(ClientFiles::kNew)) {
    DeleteProgramFile(ClientFiles::kNew);
    WorkerMessage(job, 53);
    return 0;
  }
  job.window->PostMessage(WM_WORKER_EXIT, 1, 0);
  return 0;
}

bool StartNewClient() { return StartProgram(NewClientCommand(), {"/e"}); }

std::optional<int> RunNewClientInTerminal() { return RunProgram(NewClientCommand(), {"/e", "--console"}); }

void SwapInNewClient() { SwapInNewClient(RunningProgramPath()); }

void SwapInNewClient(const std::wstring& programPath) {
  if (programPath.size() < kShortestProgramPath) return;
  const std::size_t slash = programPath.rfind(kPathSeparator);
  const std::string baseName =
      text::ToUtf8(slash == std::wstring::npos ? programPath : programPath.substr(slash + 1));
  if (baseName == ClientFiles::kCurrent) return;

  // Give the old client time to close.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  if (!RenameWithoutReplacing(ClientFiles::kCurrent, ClientFiles::kOld)) return;
  if (RenameWithoutReplacing(baseName, ClientFiles::kCurrent)) {
    DeleteProgramFile(ClientFiles::kOld);
  } else {
    RenameWithoutReplacing(ClientFiles::kOld, ClientFiles::kCurrent);
  }
}
