/*
 * Turns failures of a transfer, an answer or a file operation into a FailureDetail (kind, place,
 * cause, proxy and sometimes a next step), with each cause worded in English and Japanese.
 * TransferFailure reads the session's last result and lets TransferCause word it; CardFailure
 * sorts write errors and passes the ordinary ones through FileFailure to SystemErrorCause. The
 * other cause builders return only the words, for a caller to put into a detail, for example
 * through AnswerFailure. Nothing is kept here between calls: the functions that take a session
 * read what its last transfer left, so they have to run before that session transfers again.
 */
#include "service/FailureDetails.h"

#include "base/Text.h"
#include "net/HttpSession.h"
#include "service/TlsCause.h"

namespace kr7314 {

namespace {

// Enough of an answer's start to tell an error page from a file.
constexpr std::size_t kShownAnswerBytes = 16;

std::wstring Address(const CHttpSession& session) { return text::FromUtf8(session.ShownUrl()); }

// Shows where a file lies even when it does not exist: lexically_normal removes "." and ".." from
// the text without asking the disk. If the absolute path cannot be formed, the path is shown as it
// was given.
std::wstring Absolute(const std::filesystem::path& path) {
  std::error_code ec;
  const std::filesystem::path absolute = std::filesystem::absolute(path, ec);
  return text::FromUtf8(text::PathToUtf8((ec ? path : absolute).lexically_normal()));
}

std::wstring Number(std::uint64_t value) { return std::to_wstring(value); }

// A connection to the service (or its proxy) stood before the transfer failed.
bool Connected(const CHttpSession& session) {
  // Stays 0 when libcurl made no connection, so only a positive time counts as connected. A
  // session without a curl handle counts as not connected.
  curl_off_t connectTime = 0;
  return session.m_curl && curl_easy_getinfo(session.m_curl.get(), CURLINFO_CONNECT_TIME_T, &connectTime) == CURLE_OK &&
         connectTime > 0;
}

// OpenSSL's verdict on the service's certificate; 0 when there is none.
long VerifyResult(const CHttpSession& session) {
  long result = 0;
  // A missing handle or a failed query also gives 0, the value OpenSSL uses for a good
  // certificate. So 0 means "nothing to report", not proof that a certificate was checked.
  if (!session.m_curl || curl_easy_getinfo(session.m_curl.get(), CURLINFO_SSL_VERIFYRESULT, &result) != CURLE_OK)
    return 0;
  return result;
}

}  // namespace

// Works from plain values rather than a session. `text` is libcurl's message: TlsCause may draw on
// it, and otherwise it is shown only for codes the switch has no wording for.
LocalText TransferCause(std::int32_t code, std::string_view text, bool connected, long verifyResult) {
  // TlsCause goes first because its answer is more specific; the general TLS wordings below are
  // reached only when it has none.
  if (std::optional<LocalText> cause = TlsCause(code, verifyResult, text)) return *std::move(cause);
  switch (static_cast<CURLcode>(code)) {
    case CURLE_COULDNT_RESOLVE_HOST:
      return {L"the service's host name could not be resolved", L"サービスのホスト名を解決できません"};
    case CURLE_COULDNT_RESOLVE_PROXY:
      return {L"the proxy's host name could not be resolved", L"プロキシのホスト名を解決できません"};
    case CURLE_COULDNT_CONNECT:
      return {L"no connection could be made", L"接続できません"};
    // One code covers two situations: a timeout after the connection stood is put down to the
    // service, one before it to the connection attempt.
    case CURLE_OPERATION_TIMEDOUT:
      if (connected)
        return {L"the service took the connection and then sent nothing in time",
                L"サービスは接続を受け付けましたが、その後時間内に何も送ってきませんでした"};
      return {L"no connection within the time limit", L"制限時間内に接続できませんでした"};
    case CURLE_GOT_NOTHING:
      return {L"the service closed the connection without an answer", L"サービスが応答せずに接続を閉じました"};
    case CURLE_RECV_ERROR:
      return {L"the connection broke while the answer came in", L"応答の受信中に接続が切れました"};
    case CURLE_SEND_ERROR:
      return {L"the connection broke while the request went out", L"要求の送信中に接続が切れました"};
    case CURLE_PARTIAL_FILE:
      return {L"the answer was cut short", L"応答が途中で切れました"};
    case CURLE_SSL_CONNECT_ERROR:
      return {L"the secure connection could not be set up", L"安全な接続を確立できません"};
    case CURLE_PEER_FAILED_VERIFICATION:
      return {L"the service's certificate is not trusted", L"サービスの証明書が信頼できません"};
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_ISSUER_ERROR:
      return {L"the secure connection could not be checked", L"安全な接続を確認できません"};
    case CURLE_ABORTED_BY_CALLBACK:
      return {L"stopped", L"中止しました"};
    default:
      break;
  }
  // The Japanese side carries the number instead of libcurl's message: code 3 becomes "libcurl
  // のエラー 3".
  return {text::FromUtf8(text), L"libcurl のエラー " + std::to_wstring(code)};
}

FailureDetail TransferFailure(const CHttpSession& session) {
  // Checked before the result code, since a proxy asking for a password needs its own kind of
  // failure, whatever code the transfer ended with.
  if (ProxyWantsPassword(session)) return ProxyPasswordFailure(session);
  const TransferResult& result = session.LastResult();
  std::string words = result.errorText;
  // The transfer may have left no message of its own; libcurl's fixed text for the code then keeps
  // the cause from being blank.
  if (words.empty()) words = curl_easy_strerror(result.code);
  const bool connected = Connected(session);
  const auto code = static_cast<std::int32_t>(result.code);
  const long verifyResult = VerifyResult(session);
  FailureDetail detail{FailureKind::Transfer, Address(session), TransferCause(code, words, connected, verifyResult),
                       session.Proxy()};
  // Pinned to the maker's CA, the client refuses a TLS-inspecting proxy's
  // certificate like a forged service's: the user must learn that no such
  // proxy can be used.
  if (result.code == CURLE_PEER_FAILED_VERIFICATION && session.Trust().Roots() == TrustedRoots::MakerOnly)
    detail.cause += MakerCaOnlyCause();
  // The service (or what stands in its place) answered with a certificate
  // or TLS version the client refuses: the network is not what failed.
  if (TlsCause(code, verifyResult, words)) {
    // Returning here keeps the switch below from replacing the advice: a TLS failure that surfaces
    // as CURLE_RECV_ERROR on a standing connection would otherwise be marked ServiceStalled.
    detail.next = NextStep::TryLater;
    return detail;
  }
  switch (result.code) {
    case CURLE_OPERATION_TIMEDOUT:
    case CURLE_GOT_NOTHING:
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_PARTIAL_FILE:
      // The service was reached: the network is not what failed.
      if (connected) detail.next = NextStep::ServiceStalled;
      break;
    default:
      break;
  }
  return detail;
}

bool ProxyWantsPassword(const CHttpSession& session) { return session.ProxyWantsCredentials(); }

FailureDetail ProxyPasswordFailure(const CHttpSession& session) {
  // The cause stays empty; the kind and the proxy tell the whole story.
  return {FailureKind::ProxyPassword, Address(session), {}, session.Proxy()};
}

FailureDetail AnswerFailure(const CHttpSession& session, LocalText cause) {
  // As in TransferFailure, the proxy's demand wins, and the caller's `cause` is then dropped.
  if (ProxyWantsPassword(session)) return ProxyPasswordFailure(session);
  return {FailureKind::ServiceAnswer, Address(session), std::move(cause), {}};
}

LocalText AnswerLengthCause(std::size_t bytes) {
  const std::wstring count = std::to_wstring(bytes);
  return {L"answer of " + count + (bytes == 1 ? L" byte" : L" bytes"), L"応答は " + count + L" バイトです"};
}

// `answer` must come from the session's last transfer, because the status is read from there. With
// status 503 and a body beginning "<html>", the English text is: HTTP status 503, answer starts
// with "<html>". A 2xx status, or 0 for none, adds no prefix.
LocalText AnswerStartCause(const CHttpSession& session, std::string_view answer) {
  LocalText cause;
  const long status = session.LastResult().httpStatus;
  if (status != 0 && (status < 200 || status > 299)) {
    const std::wstring number = std::to_wstring(status);
    cause = {L"HTTP status " + number + L", ", L"HTTP ステータス " + number + L"、"};
  }
  if (answer.empty()) return cause + LocalText{L"empty answer", L"応答は空です"};
  // substr stops at the end of a shorter answer. An escaped byte takes four characters, so 16
  // bytes show as 64 characters at most.
  const std::wstring start = VisibleBytes(answer.substr(0, kShownAnswerBytes));
  return cause + LocalText{L"answer starts with \"" + start + L"\"", L"応答の先頭は \"" + start + L"\" です"};
}

LocalText MakerCaOnlyCause() {
  return {L"; the client trusts only the maker's certificate authority, so a proxy that inspects TLS cannot be used",
          L"。このクライアントはメーカーの認証局だけを信頼するため、TLS を検査するプロキシは使えません"};
}

LocalText UnsignedAnswerCause() {
  return {L"the service's answer is not signed with its key", L"サービスの応答はサービスの鍵で署名されていません"};
}

LocalText SystemErrorCause(std::error_code error) {
  // When the system's own text is usable for this user it is taken as it is, and the hints about
  // the card below are not added.
  if (error && SystemTextInUserLanguage(error)) return SystemErrorText(error);
  // Comparing with std::errc goes through the portable error condition, so a Windows system code
  // that maps to the same condition matches too.
  if (error == std::errc::no_space_on_device) return {L"no space left on the card", L"カードに空きがありません"};
  if (error == std::errc::read_only_file_system)
    return {L"read-only file system", L"読み取り専用のファイルシステムです"};
  if (error == std::errc::permission_denied || error == std::errc::operation_not_permitted)
    return {L"access denied", L"アクセスが拒否されました"};
  // A failure that came without an error code is worded as an input/output error as well.
  if (error == std::errc::io_error || !error)
    return {L"input/output error: the card may have been pulled out or be faulty",
            L"入出力エラーです。カードが抜かれたか、故障している可能性があります"};
  if (error == std::errc::no_such_file_or_directory)
    return {L"not found: the card may have been pulled out", L"見つかりません。カードが抜かれた可能性があります"};
  if (error == std::errc::filename_too_long) return {L"the name is too long", L"名前が長すぎます"};
  return {SystemErrorText(error), L"システムのエラー " + std::to_wstring(error.value())};
}

// For a file already known to have failed its check. The sizes are compared first, as a difference
// there settles it: 1000 received against 1200 listed reads "file of 1000 bytes, the list says
// 1200". Equal sizes leave only the MD5 to blame.
LocalText FileCheckCause(std::uint64_t received, std::uint64_t listed, bool digestComputed) {
  if (received != listed)
    return {L"file of " + Number(received) + L" bytes, the list says " + Number(listed),
            L"ファイルは " + Number(received) + L" バイトですが、リストでは " + Number(listed) + L" バイトです"};
  if (!digestComputed) return {L"the file's MD5 could not be computed", L"ファイルの MD5 を計算できませんでした"};
  return {L"the file's MD5 is not the list's", L"ファイルの MD5 がリストのものと違います"};
}

// With `announced`, the answer stated a length that differs from the list's. Without it, the
// listed size was passed while receiving, so the text can only say "more than".
LocalText WrongSizeCause(std::uint64_t listed, std::optional<std::uint64_t> announced) {
  const std::wstring bytes = Number(listed);
  if (announced)
    return {
        L"answer of " + Number(*announced) + L" bytes announced, the list says " + bytes + L" for the file",
        L"応答は " + Number(*announced) + L" バイトと告げましたが、リストではこのファイルは " + bytes + L" バイトです"};
  return {L"file of more than " + bytes + L" bytes, the list says " + bytes,
          L"ファイルは " + bytes + L" バイトを超えましたが、リストでは " + bytes + L" バイトです"};
}

LocalText PathRefusalCause(CardPathRefusal refusal) {
  switch (refusal) {
    case CardPathRefusal::None:
      break;
    case CardPathRefusal::NotRelative:
      return {L"not a path inside the card", L"カードの中のパスではありません"};
    case CardPathRefusal::NotText:
      return {L"a name that is not UTF-8 text", L"UTF-8 の文字列ではない名前です"};
    case CardPathRefusal::Colon:
      return {L"':' in a name", L"名前に ':' があります"};
    case CardPathRefusal::ControlCharacter:
      return {L"control character in a name", L"名前に制御文字があります"};
    case CardPathRefusal::ClientFile:
      return {L"a file the client manages (its program, ver.dat, pass.ini or its lock)",
              L"クライアントが管理するファイルです(プログラム、ver.dat、pass.ini、ロック)"};
    case CardPathRefusal::ShortName:
      return {L"a short (8.3) name in the card root, which may stand for a file the client manages",
              L"カードのルートの短い (8.3) 名前で、クライアントが管理するファイルを指すことがあります"};
    case CardPathRefusal::TemporaryFile:
      return {L"named like the client's temporary files", L"クライアントの一時ファイルと同じ形の名前です"};
  }
  // Reached for None, which has no reason to word, and for a value outside the enumeration.
  return {L"refused", L"受け付けられません"};
}

FailureDetail CardFailure(const CardWriteError& error) {
  // Not the card's fault: the key store (on another file system) is named with its own error.
  if (error.keyStore)
    return {FailureKind::KeyStore, error.path.empty() ? L"" : Absolute(error.path), SystemErrorCause(error.error), {}};
  // A locked card is told as such: the system's words for it ("Read-only file system") do not say what to do.
  if (IsWriteProtection(error.error)) return {FailureKind::CardWriteProtected, Absolute(error.path), {}, {}};
  // Any result other than FolderFailed is reported as a failure of the file itself.
  const bool folder = error.result == CardWriteResult::FolderFailed;
  FailureDetail detail = FileFailure(folder ? FailureKind::CardFolder : FailureKind::CardFile, error.path, error.error);
  if (error.error == std::errc::no_space_on_device) detail.next = NextStep::FreeSpace;
  return detail;
}

FailureDetail FileFailure(FailureKind kind, const std::filesystem::path& path, std::error_code error) {
  return {kind, Absolute(path), SystemErrorCause(error), {}};
}

std::wstring VisibleBytes(std::string_view bytes) {
  std::wstring shown;
  for (const char c : bytes) {
    // char may be signed: without this cast a byte such as 0xE3 could be negative and index
    // outside kDigits below.
    const auto byte = static_cast<unsigned char>(c);
    // Quotes and backslashes are escaped too, so the result can stand between quotes and each
    // backslash in it begins an escape.
    if (byte >= 0x20 && byte < 0x7F && byte != '"' && byte != '\\') {
      shown.push_back(static_cast<wchar_t>(byte));
    } else {
      static constexpr wchar_t kDigits[] = L"0123456789ABCDEF";
      shown += L"\\x";
      // High half first, then low: a line feed, 0x0A, gives digits 0 and A and shows as \x0A.
      shown.push_back(kDigits[byte >> 4]);
      shown.push_back(kDigits[byte & 0x0F]);
    }
  }
  return shown;
}

}  // namespace kr7314
