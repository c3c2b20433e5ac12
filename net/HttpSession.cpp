#include "net/HttpSession.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <new>
#include <type_traits>
#include <utility>

#include "base/Text.h"
#include "net/CurlGlobal.h"
#include "net/UserInfo.h"

namespace kr7314 {

namespace {

// A Windows client sends the agent the service has always seen; any other
// build names its system and the architecture it was built for, so that the
// service offers it a client of its own platform.
#if defined(_WIN32)
constexpr const char* kUserAgent = "orv-updater/1.0";
#elif defined(__linux__) && defined(__x86_64__)
constexpr const char* kUserAgent = "orv-updater/1.0 (Linux x86_64)";
#elif defined(__linux__) && defined(__aarch64__)
constexpr const char* kUserAgent = "orv-updater/1.0 (Linux aarch64)";
#else
constexpr const char* kUserAgent = "orv-updater/1.0 (unknown)";
#endif
constexpr const char* kServiceProtocols = "http,https";
// A Content-Length is only a promise: never reserve more than this up front.
constexpr std::size_t kReserveCap = std::size_t{64} << 20;
// A body of unknown length grows by doubling up to this size.
constexpr std::size_t kDoublingEnds = std::size_t{1} << 20;

struct MimeDeleter {
  void operator()(curl_mime* mime) const { curl_mime_free(mime); }
};
using MimePtr = std::unique_ptr<curl_mime, MimeDeleter>;

struct SlistDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using SlistPtr = std::unique_ptr<curl_slist, SlistDeleter>;

std::optional<std::uint64_t> ParseNumber(std::string_view digits) {
  std::uint64_t value = 0;
  if (digits.empty()) return std::nullopt;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return value;
}

std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n'))
    text.remove_suffix(1);
  return text;
}

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
           return lower(x) == lower(y);
         });
}

}  // namespace

std::optional<ContentRange> ParseContentRange(std::string_view value) {
  value = Trimmed(value);
  constexpr std::string_view kUnit = "bytes ";
  if (value.size() <= kUnit.size() || !EqualsIgnoringCase(value.substr(0, kUnit.size()), kUnit)) return std::nullopt;
  value = Trimmed(value.substr(kUnit.size()));
  const std::size_t dash = value.find('-');
  const std::size_t slash = value.find('/');
  if (dash == std::string_view::npos || slash == std::string_view::npos || slash < dash) return std::nullopt;
  const auto first = ParseNumber(value.substr(0, dash));
  const auto last = ParseNumber(value.substr(dash + 1, slash - dash - 1));
  if (!first || !last || *last < *first) return std::nullopt;
  ContentRange range{*first, *last, std::nullopt};
  const std::string_view total = value.substr(slash + 1);
  if (total != "*") {
    range.total = ParseNumber(total);
    if (!range.total || *range.total <= *last) return std::nullopt;
  }
  return range;
}

long StallSeconds() {
  const char* value = std::getenv("KR7314_STALL_SECONDS");
  if (value == nullptr) return CHttpSession::kDefaultStallSeconds;
  const auto seconds = ParseNumber(value);
  if (!seconds || *seconds < 1 || *seconds > static_cast<std::uint64_t>(CHttpSession::kMaxStallSeconds))
    return CHttpSession::kDefaultStallSeconds;
  return static_cast<long>(*seconds);
}

long ConnectSeconds() { return std::min(CHttpSession::kDefaultConnectSeconds, StallSeconds()); }

CHttpSession::CHttpSession() : CHttpSession(BuiltInServiceTrust()) {}

CHttpSession::CHttpSession(const ServiceTrust& trust) : m_trust(&trust) {
  CurlGlobalInit();
  m_curl.reset(curl_easy_init());
  if (!m_curl) return;
  CURL* c = m_curl.get();
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &WriteCallback);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, this);
  curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, &HeaderCallback);
  curl_easy_setopt(c, CURLOPT_HEADERDATA, this);
  curl_easy_setopt(c, CURLOPT_USERAGENT, kUserAgent);
  // The service speaks HTTP alone: an address of any other scheme libcurl knows
  // (file://, ftp://, ...) must read nothing, nor may a redirect lead there.
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, kServiceProtocols);
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, kServiceProtocols);
  // In-memory cookie engine: cookies live and die with this handle.
  curl_easy_setopt(c, CURLOPT_COOKIEFILE, "");
  // Worker threads must not get signals from name resolution.
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  // Always installed: it is also how a closing window aborts the transfer.
  curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, &ProgressCallback);
  curl_easy_setopt(c, CURLOPT_XFERINFODATA, this);
  curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, m_errorBuffer.data());
  // A proxy that asks for credentials gets them in whatever scheme it names
  // (Basic, Digest, NTLM, Negotiate), not only Basic sent blindly.
  curl_easy_setopt(c, CURLOPT_PROXYAUTH, CURLAUTH_ANY);
  // A session whose TLS checks could not be set as asked transfers nothing
  // (every Perform fails) rather than trust other than the build says.
  if (ApplyServiceTrust(c, *m_trust) != CURLE_OK) {
    m_curl.reset();
    return;
  }
  SetTransferLimits(ConnectSeconds(), StallSeconds());
}

CHttpSession::~CHttpSession() = default;

void CHttpSession::AddParam(const std::wstring& item) {
  if (!m_params.empty()) m_params += L'&';
  m_params += item;
}

void CHttpSession::AddHexParam(const std::wstring& key, const void* bytes, std::int32_t count) {
  if (!m_params.empty()) m_params += L'&';
  m_params += key;
  m_params += L'=';
  if (count <= 0 || bytes == nullptr) return;
  static constexpr wchar_t kDigits[] = L"0123456789ABCDEF";
  const auto* p = static_cast<const unsigned char*>(bytes);
  m_params.reserve(m_params.size() + 2 * static_cast<std::size_t>(count));
  for (std::int32_t i = 0; i < count; ++i) {
    m_params += kDigits[p[i] >> 4];
    m_params += kDigits[p[i] & 0x0F];
  }
}

namespace {
bool CanUseOwnCredentials() {
  const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
  return info != nullptr && (info->features & CURL_VERSION_SSPI) != 0;
}
}  // namespace

void CHttpSession::SetProxy(const std::wstring& proxy) {
  if (proxy.empty() || !m_curl) return;
  const std::string utf8 = text::ToUtf8(proxy);
  // libcurl takes a zero-terminated text: one with a zero inside would be cut.
  if (utf8.size() > kMaxProxyBytes || utf8.find('\0') != std::string::npos) return;
  CURL* c = m_curl.get();
  if (curl_easy_setopt(c, CURLOPT_PROXY, utf8.c_str()) != CURLE_OK) return;  // libcurl copies it
  m_proxy = ProxyWithoutUserInfo(proxy);
  m_proxyCredentialsGiven = m_proxy != proxy;  // the setting carries its own
  // A proxy of the system settings without credentials of its own: where
  // libcurl can sign in as the logged-on user (SSPI), an empty user name and
  // password tell it to use that user's own credentials for NTLM/Negotiate.
  if (m_proxy == proxy && CanUseOwnCredentials() && curl_easy_setopt(c, CURLOPT_PROXYUSERPWD, ":") == CURLE_OK)
    m_proxyCredentialsGiven = true;
}

bool CHttpSession::AskProxyCredentials() {
  if (!m_askProxyCredentials) return false;
  try {
    return m_askProxyCredentials();
  } catch (...) {
    return false;  // no credentials: the request ends with the proxy's refusal
  }
}

void CHttpSession::UseProxyCredentials(const std::string& userName, const std::string& password) {
  if (!m_curl || m_proxy.empty()) return;
  CURL* c = m_curl.get();
  // The setting's own user information would win over the options.
  curl_easy_setopt(c, CURLOPT_PROXY, text::ToUtf8(m_proxy).c_str());
  curl_easy_setopt(c, CURLOPT_PROXYUSERNAME, userName.c_str());
  curl_easy_setopt(c, CURLOPT_PROXYPASSWORD, password.c_str());
  m_proxyCredentialsGiven = true;
}

bool CHttpSession::ProxyWantsCredentials() const {
  constexpr long kProxyAuthenticationRequired = 407;
  constexpr long kUnauthorized = 401;
  if (m_proxy.empty() || !m_curl) return false;
  long tunnel = 0;
  if (curl_easy_getinfo(m_curl.get(), CURLINFO_HTTP_CONNECTCODE, &tunnel) != CURLE_OK) tunnel = 0;
  const long status = m_lastResult.httpStatus;
  if (status == kProxyAuthenticationRequired || tunnel == kProxyAuthenticationRequired) return true;
  // Some proxies refuse a user name and password they were given with 401
  // (tinyproxy does, also to the empty Basic ones SSPI's own credentials
  // make). The service asks for no HTTP authentication of its own, so a 401
  // once credentials of the user's went out is the proxy's.
  return m_proxyCredentialsGiven && (status == kUnauthorized || tunnel == kUnauthorized);
}

std::string CHttpSession::ShownUrl() const { return UrlWithoutUserInfo(m_url); }

void CHttpSession::SetUrl(const std::wstring& url) {
  m_url = text::ToUtf8(url);
  ApplyUrl();
}

void CHttpSession::SetUrl(const char* url) {
  if (url == nullptr) {
    m_url.clear();
    m_urlError = CURLE_URL_MALFORMAT;
    return;
  }
  m_url = url;
  ApplyUrl();
}

void CHttpSession::ApplyUrl() {
  if (!m_curl) return;
  // A URL with a zero inside would reach libcurl cut short: refuse it instead.
  if (m_url.find('\0') != std::string::npos) {
    m_urlError = CURLE_URL_MALFORMAT;
    return;
  }
  m_urlError = curl_easy_setopt(m_curl.get(), CURLOPT_URL, m_url.c_str());
}

void CHttpSession::ClearResponse() {
  // A moderate buffer stays for the next answer of the conversation (fresh
  // pages cost a fault each); a large one is given back.
  constexpr std::size_t kKeptCapacity = 16 * 1024 * 1024;
  if (m_storage.capacity() <= kKeptCapacity) {
    m_storage.clear();
  } else {
    std::vector<unsigned char>().swap(m_storage);
  }
  m_response = nullptr;
  m_responseLength = 0;
}

void CHttpSession::Prepare(const std::wstring& url, const std::wstring& params) {
  ClearResponse();
  m_params.clear();
  SetUrl(url);
  if (!params.empty()) AddParam(params);
}

void CHttpSession::RequestFrom(std::uint64_t offset) { m_rangeFrom = offset; }

void CHttpSession::AddRequestHeader(std::string_view name, std::string_view value) {
  // A line break would let the value start a header of its own.
  if (name.find_first_of("\r\n:") != std::string_view::npos || value.find_first_of("\r\n") != std::string_view::npos)
    return;
  m_extraHeaders.push_back(std::string(name) + ": " + std::string(value));
}

void CHttpSession::KeepAnswerHeader(std::string_view name) {
  m_keptHeaderName.clear();
  for (char c : name) m_keptHeaderName.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
}

long CHttpSession::AnswerStatus() const {
  long status = 0;
  if (!m_curl || curl_easy_getinfo(m_curl.get(), CURLINFO_RESPONSE_CODE, &status) != CURLE_OK) return 0;
  return status;
}

void CHttpSession::EnableProgress(TransferProgress onProgress) { m_onProgress = std::move(onProgress); }

void CHttpSession::WatchNextTransfer(TransferProgress watch) { m_watch = std::move(watch); }

void CHttpSession::SetCancelCheck(CancelCheck cancelled) { m_cancelled = std::move(cancelled); }

void CHttpSession::SetTransferLimits(long connectSeconds, long stallSeconds) {
  if (!m_curl) return;
  CURL* c = m_curl.get();
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, connectSeconds);
  // libcurl's own check averages over several seconds, so a stall after a
  // fast stretch shows late; the progress callback watches for one exactly,
  // and this stays as the backstop.
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, stallSeconds);
  m_stallLimit = std::chrono::seconds(stallSeconds);
}

TransferResult CHttpSession::Perform() {
  // Whatever happens, the form does not outlive this request.
  std::vector<PendingPart> parts;
  parts.swap(m_formParts);
  ClearResponse();
  m_progressReported = false;
  m_lastMovement = std::chrono::steady_clock::now();
  m_movedDown = 0;
  m_movedUp = 0;
  m_stalled = false;
  m_errorBuffer[0] = '\0';
  m_lastResult = {};
  m_contentRange.reset();
  m_keptHeader.reset();
  const std::optional<std::uint64_t> rangeFrom = std::exchange(m_rangeFrom, std::nullopt);
  const std::vector<std::string> extraHeaders = std::exchange(m_extraHeaders, {});
  m_keptHeaderWanted = std::exchange(m_keptHeaderName, {});
  if (!m_curl || m_urlError != CURLE_OK) {
    m_sink = nullptr;
    m_watch = nullptr;
    m_bodyLimit = kDefaultBodyLimit;
    m_lastResult.code = m_curl ? m_urlError : CURLE_FAILED_INIT;
    m_lastResult.errorText = curl_easy_strerror(m_lastResult.code);
    return m_lastResult;
  }
  CURL* c = m_curl.get();

  // A range header of its own rather than CURLOPT_RANGE, which a POST turns
  // into a Content-Range of the request body.
  std::vector<std::string> headerLines = extraHeaders;
  if (rangeFrom) headerLines.push_back("Range: bytes=" + std::to_string(*rangeFrom) + "-");
  SlistPtr headers;
  for (const std::string& line : headerLines) {
    // A failed append leaves the list as it was, still owned here.
    curl_slist* longer = curl_slist_append(headers.get(), line.c_str());
    if (!longer) {
      m_sink = nullptr;
      m_watch = nullptr;
      m_bodyLimit = kDefaultBodyLimit;
      m_lastResult.code = CURLE_OUT_OF_MEMORY;
      m_lastResult.errorText = curl_easy_strerror(m_lastResult.code);
      return m_lastResult;
    }
    (void)headers.release();  // the same list, now one longer
    headers.reset(longer);
  }
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());

  CURLcode code;
  if (!m_params.empty()) {
    m_postBody = text::ToUtf8(m_params);
    // The exact byte count: the body goes out whole, even with a zero inside.
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(m_postBody.size()));
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, m_postBody.data());
    code = curl_easy_perform(c);
  } else if (!parts.empty()) {
    code = PerformForm(std::move(parts));
  } else {
    // Explicitly a GET, so an earlier request's body is never sent again.
    curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
    code = curl_easy_perform(c);
  }
  // The list is freed below: the handle must not keep it.
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, static_cast<curl_slist*>(nullptr));
  m_sink = nullptr;
  m_watch = nullptr;
  m_bodyLimit = kDefaultBodyLimit;
  if (m_stalled && code == CURLE_ABORTED_BY_CALLBACK) {
    code = CURLE_OPERATION_TIMEDOUT;
    std::snprintf(m_errorBuffer.data(), m_errorBuffer.size(), "No data moved for %lld seconds",
                  static_cast<long long>(m_stallLimit.count()));
  }
  m_lastResult.code = code;
  if (curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &m_lastResult.httpStatus) != CURLE_OK) m_lastResult.httpStatus = 0;
  if (code != CURLE_OK) {
    // The buffer names what went wrong in this transfer (the host, the port);
    // a failure before libcurl wrote it (a form part) has the code's text.
    m_errorBuffer.back() = '\0';
    m_lastResult.errorText = m_errorBuffer[0] != '\0' ? m_errorBuffer.data() : curl_easy_strerror(code);
  }
  return m_lastResult;
}

void CHttpSession::StreamBodyTo(BodySink sink) { m_sink = std::move(sink); }

std::optional<std::uint64_t> CHttpSession::AnnouncedBodyBytes() const {
  curl_off_t announced = -1;
  if (!m_curl || curl_easy_getinfo(m_curl.get(), CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced) != CURLE_OK ||
      announced < 0)
    return std::nullopt;
  return static_cast<std::uint64_t>(announced);
}

void CHttpSession::LimitBody(std::size_t maxBytes) { m_bodyLimit = std::min(maxBytes, kMaxResponseBytes); }

namespace {

// A file part's contents, read by libcurl through these callbacks.
std::size_t ReadFilePart(char* buffer, std::size_t size, std::size_t count, void* source) {
  auto* in = static_cast<std::ifstream*>(source);
  in->read(buffer, static_cast<std::streamsize>(size * count));
  if (in->bad()) return CURL_READFUNC_ABORT;
  return static_cast<std::size_t>(in->gcount());
}

int SeekFilePart(void* source, curl_off_t offset, int origin) {
  auto* in = static_cast<std::ifstream*>(source);
  if (origin != SEEK_SET) return CURL_SEEKFUNC_CANTSEEK;
  in->clear();
  in->seekg(static_cast<std::streamoff>(offset));
  return *in ? CURL_SEEKFUNC_OK : CURL_SEEKFUNC_FAIL;
}

// The part's file name: the name's own bytes where names are bytes, UTF-8
// (lone surrogates as U+FFFD) where they are UTF-16.
template <typename Native>
std::string PartFileName(const Native& native) {
  if constexpr (std::is_same_v<typename Native::value_type, wchar_t>) {
    return text::ToUtf8(native);
  } else {
    return native;
  }
}

}  // namespace

CURLcode CHttpSession::PerformForm(std::vector<PendingPart> parts) {
  CURL* c = m_curl.get();
  MimePtr mime(curl_mime_init(c));
  if (!mime) return CURLE_OUT_OF_MEMORY;
  // The open files outlive the transfer that reads them.
  std::vector<std::unique_ptr<std::ifstream>> files;
  for (const PendingPart& part : parts) {
    curl_mimepart* p = curl_mime_addpart(mime.get());
    if (!p) return CURLE_OUT_OF_MEMORY;
    CURLcode rc = curl_mime_name(p, part.name.c_str());
    if (rc != CURLE_OK) return rc;
    if (part.kind == FormPart::File) {
      // The size from the open file: the C runtime's status call on Windows
      // takes no extended-length path, which a deep card file is given as.
      auto in = std::make_unique<std::ifstream>(part.file, std::ios::binary | std::ios::ate);
      if (!*in) return CURLE_READ_ERROR;
      const std::streamoff size = in->tellg();
      in->seekg(0);
      if (size < 0 || !*in) return CURLE_READ_ERROR;
      rc = curl_mime_data_cb(p, static_cast<curl_off_t>(size), &ReadFilePart, &SeekFilePart, nullptr, in.get());
      if (rc == CURLE_OK) rc = curl_mime_filename(p, PartFileName(part.file.filename().native()).c_str());
      files.push_back(std::move(in));
    } else {
      rc = curl_mime_data(p, part.value.c_str(), CURL_ZERO_TERMINATED);
    }
    if (rc != CURLE_OK) return rc;
  }
  CURLcode rc = curl_easy_setopt(c, CURLOPT_MIMEPOST, mime.get());
  if (rc == CURLE_OK) rc = curl_easy_perform(c);
  // The handle must not keep referring to the form freed below.
  curl_easy_setopt(c, CURLOPT_MIMEPOST, static_cast<curl_mime*>(nullptr));
  return rc;
}

bool CHttpSession::AddFormPart(const char* name, FormPart kind, const char* value) {
  if (name == nullptr || value == nullptr) return false;
  if (kind == FormPart::File) return AddFormFile(name, text::PathFromUtf8(value));
  try {
    m_formParts.push_back({name, kind, value, {}});
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

bool CHttpSession::AddFormFile(const char* name, const std::filesystem::path& file) {
  if (name == nullptr || file.empty()) return false;
  try {
    m_formParts.push_back({name, FormPart::File, {}, file});
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

std::size_t WriteCallback(char* data, std::size_t size, std::size_t count, void* session) {
  auto* s = static_cast<CHttpSession*>(session);
  // libcurl passes size 1; anything that overflows the product is refused anyway.
  if (count != 0 && size > SIZE_MAX / count) return 0;
  const std::size_t n = size * count;
  if (n == 0) return 0;
  if (s->m_sink) {
    try {
      return s->m_sink(std::string_view(data, n)) ? n : 0;
    } catch (...) {
      return 0;  // nothing may cross libcurl's frames
    }
  }
  const std::size_t length = static_cast<std::size_t>(s->m_responseLength);
  const std::size_t bodyLimit = std::min(s->m_bodyLimit, CHttpSession::kMaxResponseBytes);
  if (length > bodyLimit || n > bodyLimit - length) return 0;  // fails with CURLE_WRITE_ERROR

  std::vector<unsigned char>& storage = s->m_storage;
  const std::size_t needed = length + n + 1;  // the body and its zero byte
  try {
    // The announced body and its zero byte, or 0 when the length is unknown.
    std::size_t wanted = 0;
    if ((storage.empty() || needed > storage.capacity()) && s->m_curl) {
      curl_off_t announced = -1;
      if (curl_easy_getinfo(s->m_curl.get(), CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced) == CURLE_OK &&
          announced > 0) {
        // A body announced beyond the limit is refused before it arrives.
        if (static_cast<std::uint64_t>(announced) > bodyLimit) return 0;
        wanted = static_cast<std::size_t>(announced) + 1;
      }
    }
    if (storage.empty() && wanted > 0) storage.reserve(std::min(wanted, kReserveCap));
    if (needed > storage.capacity()) {
      const std::size_t limit = bodyLimit + 1;
      // A body that keeps its promise past the first reservation grows once, to
      // its announced size; one without a length doubles while it is small and
      // then grows once, to its limit. Doubling a large body would hold the old
      // and the new buffer at once, several times over; a reservation takes its
      // pages only as the body fills them.
      std::size_t next = limit;
      if (wanted >= needed) {
        next = wanted;
      } else if (needed <= kDoublingEnds) {
        next = std::min(limit, std::max(needed, storage.capacity() * 2));
      }
      storage.reserve(next);
    }
  } catch (...) {
    // Dropping the chunk would leave a body with a hole that still looks
    // complete; failing the transfer is the honest answer.
    return 0;
  }
  // Capacity suffices from here on: nothing below reallocates or throws.
  if (!storage.empty()) storage.pop_back();  // the old zero byte
  storage.insert(storage.end(), data, data + n);
  storage.push_back(0);
  s->m_responseLength = static_cast<std::int32_t>(length + n);
  s->m_response = reinterpret_cast<char*>(storage.data());
  return n;
}

std::size_t HeaderCallback(char* data, std::size_t size, std::size_t count, void* session) {
  auto* s = static_cast<CHttpSession*>(session);
  if (count != 0 && size > SIZE_MAX / count) return 0;
  const std::size_t n = size * count;
  const std::string_view line(data, n);
  // Each answer's headers start with its status line (an interim 100 first).
  if (line.starts_with("HTTP/")) {
    s->m_contentRange.reset();
    s->m_keptHeader.reset();
    return n;
  }
  const std::string& kept = s->m_keptHeaderWanted;
  if (!kept.empty() && line.size() > kept.size() && line[kept.size()] == ':' &&
      EqualsIgnoringCase(line.substr(0, kept.size()), kept)) {
    std::string_view value = line.substr(kept.size() + 1);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
    while (!value.empty() &&
           (value.back() == ' ' || value.back() == '\t' || value.back() == '\r' || value.back() == '\n'))
      value.remove_suffix(1);
    try {
      s->m_keptHeader = std::string(value);
    } catch (...) {
      return 0;  // nothing may cross libcurl's frames
    }
  }
  constexpr std::string_view kName = "content-range:";
  if (line.size() > kName.size() && EqualsIgnoringCase(line.substr(0, kName.size()), kName))
    s->m_contentRange = ParseContentRange(line.substr(kName.size()));
  return n;
}

int ProgressCallback(void* session, curl_off_t dltotal, curl_off_t dlnow, curl_off_t /*ultotal*/, curl_off_t ulnow) {
  auto* s = static_cast<CHttpSession*>(session);
  if (s == nullptr) return 0;
  try {
    if (s->m_cancelled && s->m_cancelled()) return 1;  // aborts the transfer
    const auto now = std::chrono::steady_clock::now();
    if (dlnow != s->m_movedDown || ulnow != s->m_movedUp) {
      s->m_movedDown = dlnow;
      s->m_movedUp = ulnow;
      s->m_lastMovement = now;
    } else if (now - s->m_lastMovement >= s->m_stallLimit) {
      s->m_stalled = true;  // Perform reports it as the time-out it is
      return 1;
    }
    if (s->m_watch) s->m_watch(dlnow, dltotal);
    if (!s->m_onProgress) return 0;
    // libcurl calls this many times a second; the receiver only needs news.
    if (s->m_progressReported && dltotal == s->m_lastTotal && dlnow == s->m_lastReceived) return 0;
    s->m_lastTotal = dltotal;
    s->m_lastReceived = dlnow;
    s->m_progressReported = true;
    s->m_onProgress(dlnow, dltotal);
  } catch (...) {
    // A lost progress report is harmless; an exception must not cross libcurl.
  }
  return 0;
}

}  // namespace kr7314
