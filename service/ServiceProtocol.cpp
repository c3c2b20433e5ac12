/*
 * Builds the URLs and form bodies sent to the service and reads its answers by their first
 * characters. ParseVerdict sorts an update answer, IsManualAnswer recognises a manual answer, and
 * the address functions then cut at a fixed offset without looking at the prefix again, so the
 * matching check has to come first. The addresses are views into the answer and last only as long
 * as its buffer.
 */
#include "service/ServiceProtocol.h"

#include "net/ServiceBaseUrl.h"
#include "service/ClientIdentity.h"

namespace kr7314 {

namespace protocol {

namespace {

constexpr std::string_view kClientUpdatePrefix = "Client Update: http://";
constexpr std::size_t kClientAddressOffset = 15;  // after "Client Update: "
constexpr std::string_view kManualPrefix = "PDF AT: http://";
constexpr std::size_t kManualAddressOffset = 8;  // after "PDF AT: "

bool StartsWith(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
}

}  // namespace

std::wstring Url(Endpoint endpoint) {
  switch (endpoint) {
    case Endpoint::Update:
      return ServiceUrl(L"/script/update.php");
    case Endpoint::File:
      return ServiceUrl(L"/script/get.php");
    case Endpoint::LogFolder:
      return ServiceUrl(L"/script/logsetdir.php");
    case Endpoint::LogUpload:
      return ServiceUrl(L"/script/logupload.php");
    case Endpoint::Manual:
      return ServiceUrl(L"/script/manual.php");
    case Endpoint::Register:
      return ServiceUrl(L"/script/register.php");
  }
  // Reached only by a value outside the enumeration, as each enumerator returns above.
  return {};
}

std::wstring UpdateRequestBody(const std::wstring& serial, const std::wstring& password, bool notify, bool batch) {
  std::wstring body = L"serial=" + serial + L"&pwd=" + password;
  // A flag that is off is left out, not sent as 0.
  if (notify) body += L"&notify=1";
  if (batch) body += L"&batch=1";
  body += L"&clientversion=";
  body += kClientVersion;
  return body;
}

std::wstring ManualRequestBody(const std::wstring& serial, const std::wstring& password) {
  return L"serial=" + serial + L"&pwd=" + password;
}

std::wstring FileRequestBody(int index) { return L"f=" + std::to_wstring(index); }

// A file request for index -1, so the body is "f=-1".
std::wstring ClosingRequestBody() { return FileRequestBody(-1); }

std::wstring LogFolderBody(std::wstring_view folder) { return L"dir=" + std::wstring(folder); }

Verdict ParseVerdict(std::string_view answer) {
  // Also keeps answer[0] from being read in an empty answer.
  if (answer.size() < 2) return Verdict::Malformed;
  switch (answer[0]) {
    case 'C':
      // Only 'C' must show its full prefix, because its address is cut out by offset; the other
      // verdicts go by the letter alone.
      return StartsWith(answer, kClientUpdatePrefix) ? Verdict::ClientUpdate : Verdict::Malformed;
    case 'I':
      return Verdict::WrongCredentials;
    case 'L':
      return Verdict::FileList;
    case 'P':
      return Verdict::ConfirmationPending;
    case 'U':
      return Verdict::RegistrationRequired;
    default:
      return Verdict::Malformed;
  }
}

std::string_view ClientUpdateAddress(std::string_view answer) {
  return answer.size() > kClientAddressOffset ? answer.substr(kClientAddressOffset) : std::string_view();
}

bool IsManualAnswer(std::string_view answer) { return StartsWith(answer, kManualPrefix); }

std::string_view ManualAddress(std::string_view answer) {
  return answer.size() > kManualAddressOffset ? answer.substr(kManualAddressOffset) : std::string_view();
}

}  // namespace protocol

}  // namespace kr7314
