#include "service/FailureDetails.h"

#include "base/Text.h"
#include "net/HttpSession.h"

namespace kr7314 {

namespace {

// Enough of an answer's start to tell an error page from a file.
constexpr std::size_t kShownAnswerBytes = 16;

std::wstring Address(const CHttpSession& session) { return text::FromUtf8(session.ShownUrl()); }

std::wstring Absolute(const std::filesystem::path& path) {
  std::error_code ec;
  const std::filesystem::path absolute = std::filesystem::absolute(path, ec);
  return text::FromUtf8(text::PathToUtf8((ec ? path : absolute).lexically_normal()));
}

}  // namespace

FailureDetail TransferFailure(const CHttpSession& session) {
  const TransferResult& result = session.LastResult();
  std::wstring cause = text::FromUtf8(result.errorText);
  if (cause.empty()) cause = text::FromUtf8(curl_easy_strerror(result.code));
  return {FailureKind::Transfer, Address(session), std::move(cause), session.Proxy()};
}

FailureDetail AnswerFailure(const CHttpSession& session, std::wstring cause) {
  return {FailureKind::ServiceAnswer, Address(session), std::move(cause), {}};
}

std::wstring AnswerLengthCause(std::size_t bytes) {
  return L"answer of " + std::to_wstring(bytes) + (bytes == 1 ? L" byte" : L" bytes");
}

std::wstring AnswerStartCause(const CHttpSession& session, std::string_view answer) {
  std::wstring cause;
  const long status = session.LastResult().httpStatus;
  if (status != 0 && (status < 200 || status > 299)) cause = L"HTTP status " + std::to_wstring(status) + L", ";
  if (answer.empty()) return cause + L"empty answer";
  cause += L"answer starts with \"" + VisibleBytes(answer.substr(0, kShownAnswerBytes)) + L"\"";
  return cause;
}

FailureDetail CardFailure(const CardWriteError& error) {
  // Not the card's fault: the key store (on another file system) is named with its own error.
  if (error.keyStore)
    return {FailureKind::KeyStore, error.path.empty() ? L"" : Absolute(error.path), SystemErrorText(error.error), {}};
  // A locked card is told as such: the system's words for it ("Read-only file system") do not say what to do.
  if (IsWriteProtection(error.error)) return {FailureKind::CardWriteProtected, Absolute(error.path), {}, {}};
  const bool folder = error.result == CardWriteResult::FolderFailed;
  return FileFailure(folder ? FailureKind::CardFolder : FailureKind::CardFile, error.path, error.error);
}

FailureDetail FileFailure(FailureKind kind, const std::filesystem::path& path, std::error_code error) {
  return {kind, Absolute(path), SystemErrorText(error), {}};
}

std::wstring VisibleBytes(std::string_view bytes) {
  std::wstring shown;
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte < 0x7F && byte != '"' && byte != '\\') {
      shown.push_back(static_cast<wchar_t>(byte));
    } else {
      static constexpr wchar_t kDigits[] = L"0123456789ABCDEF";
      shown += L"\\x";
      shown.push_back(kDigits[byte >> 4]);
      shown.push_back(kDigits[byte & 0x0F]);
    }
  }
  return shown;
}

}  // namespace kr7314
