/*
 * Downloads a new client, decides whether it may replace the running one, and later puts it in
 * that one's place. DownloadNewClient fetches the address named in the service's answer into the
 * download session's buffer. From there the bytes go either to KeepNewClientApart, which checks
 * them in memory, or to the new client's file, which is checked on disk and deleted when refused.
 * StartNewClient or RunNewClientInTerminal then launches the new client with "/e". SwapInNewClient
 * exchanges the file names from the new program's side, and RemoveLeftoverOldClient deletes an old
 * client's file that is still there.
 */
#include "service/ClientUpdate.h"

#include <chrono>
#include <filesystem>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "base/Bilingual.h"
#include "base/MessageIds.h"
#include "base/Text.h"
#include "net/ServiceBaseUrl.h"
#include "net/TransferRetry.h"
#include "platform/CardFiles.h"
#include "platform/ClientFiles.h"
#include "platform/KeptClients.h"
#include "platform/ProgramFiles.h"
#include "platform/ProgramPath.h"
#include "service/ClientIdentity.h"
#include "service/FailureDetails.h"
#include "service/OwnAddress.h"
#include "service/ServiceProtocol.h"

namespace kr7314 {

namespace {

constexpr std::size_t kShortestProgramPath = 10;

// Why a downloaded client was not taken, in plain words.
LocalText CheckCause(ClientCheck check, const AuthenticodeVerdict& candidate) {
  switch (check) {
    case ClientCheck::Accepted:
      // Leaves the switch for the text at the end: once the checks have passed, making the file
      // executable is the step that can still fail.
      break;
    case ClientCheck::NoTrustedKey:
      return {L"this client was built without a publisher key and accepts no new client",
              L"このクライアントは発行元の鍵なしでビルドされており、新しいクライアントを受け付けません"};
    case ClientCheck::RunningUnsigned:
      return {L"this client carries no valid signature and accepts no new client",
              L"このクライアントには有効な署名がなく、新しいクライアントを受け付けません"};
    case ClientCheck::CandidateUnsigned:
      return {L"the downloaded client carries no valid signature",
              L"ダウンロードしたクライアントに有効な署名がありません"};
    case ClientCheck::OtherPublisher:
      return {L"the downloaded client is signed by another publisher",
              L"ダウンロードしたクライアントは別の発行元が署名しています"};
    case ClientCheck::OtherPlatform:
      return {L"the downloaded client is built for another platform",
              L"ダウンロードしたクライアントは別のプラットフォーム用にビルドされています"};
    case ClientCheck::UntrustedKey:
      return {L"this client's signature is not under the key built in",
              L"このクライアントの署名は組み込みの鍵によるものではありません"};
    case ClientCheck::NotNewer:
      return {L"the downloaded client is not newer than this one",
              L"ダウンロードしたクライアントはこのクライアントより新しくありません"};
    case ClientCheck::CertificateMissing:
      return {L"this client carries an Authenticode signature and the downloaded client none",
              L"このクライアントには Authenticode 署名がありますが、ダウンロードしたクライアントにはありません"};
    case ClientCheck::CertificateUntrusted:
      // The system's reason comes in its own language.
      return {L"the downloaded client's Authenticode signature is not trusted: " + candidate.cause,
              L"ダウンロードしたクライアントの Authenticode 署名は信頼されていません: " + candidate.cause};
    case ClientCheck::OtherCertificateKey:
      return {L"the downloaded client's Authenticode signature is made with another certificate key",
              L"ダウンロードしたクライアントの Authenticode 署名は別の証明書の鍵で作られています"};
    case ClientCheck::RunningCertificateUnread:
      return {L"this client's Authenticode signature names no signer to compare with",
              L"このクライアントの Authenticode 署名には比べる署名者がありません"};
  }
  return {L"the downloaded client could not be made executable",
          L"ダウンロードしたクライアントを実行可能にできませんでした"};
}

// A new client's address the session cannot take whole.
LocalText NewClientAddressCause(std::size_t bytes) {
  const std::wstring length = std::to_wstring(bytes);
  const std::wstring limit = std::to_wstring(protocol::kMaxClientUrlBytes);
  return {L"the new client's address of " + length + L" bytes is empty, longer than " + limit +
              L" bytes or holds a zero byte",
          L"新しいクライアントのアドレス (" + length + L" バイト) が空か、" + limit +
              L" バイトより長いか、ゼロのバイトを含んでいます"};
}

// An installed program's new client: checked in memory, then kept in the
// user's data folder, never written to the card. What is kept is what was
// checked.
bool KeepNewClientApart(std::string_view contents, RunContext& run, const ClientTrust& trust,
                        const std::filesystem::path& folder) {
  CHttpSession& session = run.DownloadSession();
  std::optional<SignatureTrailer> candidate;
  std::optional<SignatureTrailer> running;
  // Without a key both trailers stay empty, and CheckNewClient answers NoTrustedKey before it
  // looks at either.
  if (trust.publisherKey) {
    candidate = VerifySignedImage(contents, *trust.publisherKey);
    running = VerifySignedFile(trust.runningExecutable, *trust.publisherKey);
  }
  const ClientCheck check = CheckNewClient(running, candidate, trust.publisherKey);
  if (check != ClientCheck::Accepted) {
    // An empty verdict will do here: only CertificateUntrusted reads it, and CheckNewClient does
    // not give that result.
    run.Say(msg::kDownloadError, AnswerFailure(session, CheckCause(check, {})));
    return false;
  }
  // A user without a data folder has nowhere to keep it.
  std::error_code error = std::make_error_code(std::errc::no_such_file_or_directory);
  // `candidate` can be dereferenced because Accepted implies that it holds a trailer. With no
  // folder KeepClient is not called, and the error set above is the one reported.
  const auto kept = folder.empty() ? std::nullopt : KeepClient(folder, candidate->clientVersion, contents, error);
  if (!kept) {
    // An empty folder stays an empty path; joining the name to it would report a bare file name as
    // if it were a place.
    const std::filesystem::path where = folder.empty() ? folder : folder / KeptClientName(candidate->clientVersion);
    run.Say(text::Format(run.Texts().GetMsg(msg::kCannotCreateFile), {kNewClientFileNumber}),
            FileFailure(FailureKind::File, where, error));
    return false;
  }
  // The one just kept supersedes any older one.
  RemoveKeptClientsBelow(folder, candidate->clientVersion);
  return true;
}

}  // namespace

ClientTrust BuiltInClientTrust() { return ClientTrust{RunningExecutableFile(), ParsePublisherKey(kPublisherKeyHex)}; }

// The order of the tests decides which cause the user reads, and the tests for presence must come
// first because the later ones dereference both trailers.
ClientCheck CheckNewClient(const std::optional<SignatureTrailer>& running,
                           const std::optional<SignatureTrailer>& candidate,
                           const std::optional<PublisherKey>& trusted) {
  if (!trusted) return ClientCheck::NoTrustedKey;
  if (!running) return ClientCheck::RunningUnsigned;
  if (!candidate) return ClientCheck::CandidateUnsigned;
  if (candidate->publisherKey != running->publisherKey) return ClientCheck::OtherPublisher;
  // Together with the test above, this makes the candidate's key the trusted one as well.
  if (running->publisherKey != *trusted) return ClientCheck::UntrustedKey;
  // The running client's own signed file says what it runs on.
  if (candidate->platform != running->platform) return ClientCheck::OtherPlatform;
  // An equal version is refused too: with 12 running, a candidate of 12 gives NotNewer and one of
  // 13 is accepted.
  if (candidate->clientVersion <= running->clientVersion) return ClientCheck::NotNewer;
  return ClientCheck::Accepted;
}

// Holds the candidate to the certificate key of the running client. A running client without an
// Authenticode signature asks for none, while one whose signer cannot be read refuses every
// candidate. Only the candidate's `trusted` is looked at, not the running client's.
ClientCheck CheckNewClientCertificate(const AuthenticodeVerdict& running, const AuthenticodeVerdict& candidate) {
  if (!running.present) return ClientCheck::Accepted;
  if (!running.signerKey) return ClientCheck::RunningCertificateUnread;
  if (!candidate.present) return ClientCheck::CertificateMissing;
  if (!candidate.trusted || !candidate.signerKey) return ClientCheck::CertificateUntrusted;
  // The signers' keys are compared, not their certificates, so a certificate renewed with the same
  // key still matches.
  if (*candidate.signerKey != *running.signerKey) return ClientCheck::OtherCertificateKey;
  return ClientCheck::Accepted;
}

bool DownloadNewClient(std::string_view answer, RunContext& run) {
  return DownloadNewClient(answer, run, BuiltInClientTrust());
}

// True means that the new client passed its checks and is stored, in the kept folder or as the new
// client's file. Once the start has been reported, each failure shows its own message before false
// is returned.
bool DownloadNewClient(std::string_view answer, RunContext& run, const ClientTrust& trust) {
  // A false report ends the update before anything is fetched.
  if (!run.Report({RunStep::ClientDownloadStarted})) return false;

  CHttpSession& session = run.DownloadSession();
  run.ReportTransfers(session);
  const std::string_view url = protocol::ClientUpdateAddress(answer);
  // A URL the session could not take whole is not fetched at all.
  if (url.empty() || url.size() > protocol::kMaxClientUrlBytes || url.find('\0') != std::string_view::npos) {
    // Nothing has been downloaded yet, so the details come from the main session, not from the
    // download's.
    run.Say(msg::kDownloadError, AnswerFailure(run.MainSession(), NewClientAddressCause(url.size())));
    return false;
  }
  // The address goes out byte for byte as the answer named it, but for the
  // scheme of one on the service's own host (OwnAddress.h).
  const std::string fetched = FetchAddress(url, ServiceBaseUrl());
  // Sets the whole request up anew for a try, so that no response or parameters of an earlier one
  // remain in the session.
  const auto armTry = [&](int) {
    session.ClearResponse();
    session.m_params.clear();
    session.SetUrl(fetched.c_str());
    session.LimitBody(protocol::kMaxClientBytes);
  };
  if (!PerformWithRetries(session, RetryWhen::TransportFailure, run.RetryPauses(), armTry).Completed()) {
    run.Say(msg::kDownloadError, TransferFailure(session));
    return false;
  }

  // The download's bytes are written straight from the session's buffer:
  // there is no second copy whose allocation could fail.
  const std::string_view contents(session.m_response ? session.m_response : "",
                                  static_cast<std::size_t>(session.m_responseLength));
  // `contents` points into the session's buffer, so the session must not be cleared or reused
  // until the bytes are kept or written. With a kept-clients folder set, the new client's file
  // below is not touched.
  if (run.Job().keptClients) return KeepNewClientApart(contents, run, trust, *run.Job().keptClients);
  const std::string newClient = ClientFileName(ClientFile::New);
  CardWriteError writeError;
  // The file is written before it is checked, so every refusal from here on has to delete it
  // again.
  if (WriteCardFile({}, newClient, contents, writeError) != CardWriteResult::Ok) {
    run.Say(text::Format(run.Texts().GetMsg(msg::kCannotCreateFile), {kNewClientFileNumber}), CardFailure(writeError));
    return false;
  }

  // Both files are checked under the trusted key only: a trailer naming any
  // other key is no signature at all.
  const auto verified = [&](const std::filesystem::path& file) -> std::optional<SignatureTrailer> {
    if (!trust.publisherKey) return std::nullopt;
    return VerifySignedFile(file, *trust.publisherKey);
  };
  const std::filesystem::path newClientFile = text::PathFromUtf8(newClient);
  ClientCheck check = CheckNewClient(verified(trust.runningExecutable), verified(newClientFile), trust.publisherKey);
  AuthenticodeVerdict candidate;
  // Never instead of the update signature: only a client that passed it is
  // judged by its certificate too.
  if (check == ClientCheck::Accepted) {
    // The verdict is kept outside this block because CheckCause adds its `cause` to the message
    // when the certificate is not trusted.
    candidate = trust.authenticode(newClientFile);
    check = CheckNewClientCertificate(ReadAuthenticode(trust.runningExecutable), candidate);
  }
  if (check != ClientCheck::Accepted) {
    // Deleted before the message is shown, so the refused client does not lie there while the user
    // reads.
    DeleteProgramFile(newClient);
    const LocalText cause = CheckCause(check, candidate);
    run.Say(RefusedClientText(run.Texts(), cause), AnswerFailure(session, cause));
    return false;
  }
  if (!MakeExecutable(newClient)) {
    DeleteProgramFile(newClient);
    // `check` is still Accepted here, which makes CheckCause give its last text, the one about
    // making the file executable.
    run.Say(msg::kDownloadError, AnswerFailure(session, CheckCause(check, candidate)));
    return false;
  }
  return true;
}

std::wstring RefusedClientText(const Catalogue& texts, const LocalText& reason) {
  static constexpr Bilingual kRefused{
      L"The service offers a new version of this program that cannot be verified. The card was not updated. "
      L"Tell the maker: ",
      L"サービスが提供しているこのプログラムの新しいバージョンは検証できません。カードは更新されていません。"
      L"メーカーにお知らせください: "};
  const bool japanese = texts.LanguageId() == kLangJapanese;
  // The reason must be in the same language as the sentence it completes; every language but
  // Japanese gets the English one.
  return std::wstring(In(texts, kRefused)) + (japanese ? reason.japanese : reason.english);
}

namespace {

// "/e" finishes the exchange; a batch run passes its "/b" on, so the new
// client carries on unattended.
std::vector<std::string> NewClientSwitches(bool batch) {
  std::vector<std::string> switches{"/e"};
  if (batch) switches.emplace_back("/b");
  return switches;
}

}  // namespace

bool StartNewClient(bool batch) { return StartProgram(NewClientCommand(), NewClientSwitches(batch)); }

std::optional<int> RunNewClientInTerminal(bool batch) {
  std::vector<std::string> arguments = NewClientSwitches(batch);
  // A batch run thus passes "/e /b --console", any other "/e --console".
  arguments.emplace_back("--console");
  return RunProgram(NewClientCommand(), arguments);
}

bool SwapInNewClient() { return SwapInNewClient(RunningProgramPath()); }

// Meant to run in the new client, under its temporary name. The current file is moved to the old
// name, the running one takes the current name, and the old file is deleted. Only the base name of
// `programPath` is used, so its folder plays no part in the renames. False means that the running
// program did not take the current name.
bool SwapInNewClient(const std::wstring& programPath) {
  // Counted in wchar_t: a path of 9 is refused, one of 10 goes on.
  if (programPath.size() < kShortestProgramPath) return false;
  const std::string baseName = text::ToUtf8(ProgramBaseName(programPath));
  const std::string current = ClientFileName(ClientFile::Current);
  const std::string old = ClientFileName(ClientFile::Old);
  // A program already running under the current name has nothing to swap; going on would move its
  // own file to the old name.
  if (baseName == current) return false;

  // Give the old client time to close.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  // Moved aside instead of overwritten, so it can be put back. A file already under the old name
  // makes this fail, with nothing changed yet.
  if (!RenameWithoutReplacing(current, old)) return false;
  // Windows lets a running program's file be renamed, though not deleted, so the new client can
  // rename itself.
  if (RenameWithoutReplacing(baseName, current)) {
    DeleteProgramFile(old);
    return true;
  }
  // Puts the previous client back under its name, so that a failed swap does not leave the current
  // name empty. The result is false whether or not this works.
  RenameWithoutReplacing(old, current);
  return false;
}

// An old file can remain when SwapInNewClient could not delete it, for instance while that client
// was still running. It has to go before the next swap, whose first rename does not replace an
// existing file.
void RemoveLeftoverOldClient() {
  const std::string old = ClientFileName(ClientFile::Old);
  std::error_code ec;
  // The overload with `ec` does not throw: a failed query counts as no file, and nothing is
  // deleted.
  if (std::filesystem::exists(text::PathFromUtf8(old), ec)) DeleteProgramFile(old);
}

}  // namespace kr7314
