#pragma once
// One conversation with the update web service over a libcurl easy handle:
// the parameters of the next POST, an optional multipart form, the cookies the
// service set, and the body of the last answer. It knows nothing of who
// watches: progress goes to a callback, and a cancellation check can end a
// transfer.
#include <curl/curl.h>

#include "base/WinApiNames.h"  // curl.h brings in <windows.h> there
#include "net/ServiceTrust.h"

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kr7314 {

// What a multipart form part carries.
enum class FormPart {
  File,      // the value names a file (UTF-8); see AddFormFile
  Contents,  // the value is the part's text
};

// How a request ended. `code` is libcurl's: CURLE_OK means the transfer
// completed, whatever the HTTP status.
struct TransferResult {
  CURLcode code = CURLE_OK;
  long httpStatus = 0;  // 0 when no answer arrived
  // libcurl's own words for a failed transfer (its error buffer, else the
  // code's text); empty when the transfer completed.
  std::string errorText;
  bool Completed() const { return code == CURLE_OK; }
};

// Bytes received so far and the announced total (0 when unknown).
using TransferProgress = std::function<void(std::int64_t received, std::int64_t total)>;
// True when the transfer is to stop.
using CancelCheck = std::function<bool()>;
// Asked when the proxy refused the request for want of credentials (HTTP
// 407); true when it gave the session credentials to send the request again with.
using ProxyCredentialsAsk = std::function<bool()>;
// Takes the body of a transfer piece by piece as it arrives; false stops the
// transfer (it then fails with CURLE_WRITE_ERROR).
using BodySink = std::function<bool(std::string_view piece)>;

class CHttpSession;

// The span of the whole an answer carries (its Content-Range): bytes
// `first` to `last` of `total` (nothing when the total is unknown: "*").
struct ContentRange {
  std::uint64_t first = 0;
  std::uint64_t last = 0;
  std::optional<std::uint64_t> total;
};
// Reads the value of a Content-Range header ("bytes 2-99/100"); nothing for
// any other form.
std::optional<ContentRange> ParseContentRange(std::string_view value);

// The stall limit of every session: KR7314_STALL_SECONDS when it holds a
// whole number of seconds from 1 to 3600, else 60. The connect time-out is
// at most the stall limit.
long StallSeconds();
long ConnectSeconds();

// libcurl callbacks. WriteData and XferInfoData are the session itself.
std::size_t WriteCallback(char* data, std::size_t size, std::size_t count, void* session);
std::size_t HeaderCallback(char* data, std::size_t size, std::size_t count, void* session);
int ProgressCallback(void* session, curl_off_t dltotal, curl_off_t dlnow, curl_off_t ultotal, curl_off_t ulnow);

class CHttpSession {
 public:
  struct CurlDeleter {
    void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
  };

  // Trusts for TLS what the build was made to trust.
  CHttpSession();
  // Trusts `trust`, which must outlive the session.
  explicit CHttpSession(const ServiceTrust& trust);
  explicit CHttpSession(ServiceTrust&&) = delete;  // a temporary would not outlive it
  ~CHttpSession();
  CHttpSession(const CHttpSession&) = delete;
  CHttpSession& operator=(const CHttpSession&) = delete;

  // Appends `item` to m_params, after an "&" unless m_params is empty. Nothing is escaped.
  void AddParam(const std::wstring& item);
  // Appends key=HEX, each of the `count` bytes as two upper-case hex digits.
  void AddHexParam(const std::wstring& key, const void* bytes, std::int32_t count);
  // Empty text: no change. Otherwise set when its UTF-8 form is at most 1022
  // bytes; a longer text is ignored. A proxy without user information of its
  // own is offered the logged-on user's credentials where libcurl has SSPI.
  void SetProxy(const std::wstring& proxy);
  void SetUrl(const std::wstring& url);
  void SetUrl(const char* url);
  // The next request to `url`: the last answer and parameters cleared, then
  // `params` (if any) as its POST body.
  void Prepare(const std::wstring& url, const std::wstring& params = {});
  // Performs the request: a POST of m_params when it is not empty (a pending
  // form is then dropped unsent), else a multipart POST of the form, else a
  // GET.
  TransferResult Perform();
  void ClearResponse();
  // Adds a part to the form of the next request. False when an argument is
  // missing or memory ran out.
  bool AddFormPart(const char* name, FormPart kind, const char* value);
  // Adds a file part: the session opens `file` itself when the request is
  // performed (so any name the file system holds, whether or not it is valid
  // text) and reads its contents then; its bare name goes out as the part's
  // file name (its own bytes on POSIX, UTF-8 on Windows). A file that cannot
  // be opened fails the request before anything is sent.
  bool AddFormFile(const char* name, const std::filesystem::path& file);
  // The next Perform hands its body to `sink` instead of keeping it (the
  // response stays empty); later ones keep theirs again.
  void StreamBodyTo(BodySink sink);
  // The body length the answer under way announced (Content-Length); nothing
  // when it announced none. Meant for a sink, which runs once the headers are in.
  std::optional<std::uint64_t> AnnouncedBodyBytes() const;
  // The next Perform keeps a body of at most `maxBytes` (at most
  // kMaxResponseBytes); later ones fall back to kDefaultBodyLimit. A longer
  // body, or a longer announced length, fails the transfer with
  // CURLE_WRITE_ERROR before more than the limit is held.
  void LimitBody(std::size_t maxBytes);
  // The next Perform asks for the answer from byte `offset` on ("Range:
  // bytes=N-"), whatever its method; later ones ask for the whole again.
  void RequestFrom(std::uint64_t offset);
  // The next Perform sends `name: value` besides its usual headers; later
  // ones do not. Neither may hold a line break.
  void AddRequestHeader(std::string_view name, std::string_view value);
  // The next Perform keeps the value of the answer's header `name` (any
  // case, its surrounding blanks taken off; the last one when it comes
  // twice), read with AnswerHeader. Later ones keep none.
  void KeepAnswerHeader(std::string_view name);
  // The kept header of the answer under way (or the last one); nothing when
  // it carried none.
  const std::optional<std::string>& AnswerHeader() const { return m_keptHeader; }
  // The answer under way (or the last one): its HTTP status (0 before its
  // status line) and its Content-Range. Meant for a sink, which runs once
  // the headers are in.
  long AnswerStatus() const;
  const std::optional<ContentRange>& AnswerContentRange() const { return m_contentRange; }
  // Later transfers report download progress to `onProgress` (on the
  // transferring thread, at most once per change of the byte counts).
  void EnableProgress(TransferProgress onProgress);
  // The next Perform calls `watch` at every progress call libcurl makes:
  // often while bytes flow and about once a second while none do, so a
  // stall shows. Later transfers do not. `watch` must return at once.
  void WatchNextTransfer(TransferProgress watch);
  // Checked while a transfer runs; true aborts it (CURLE_ABORTED_BY_CALLBACK).
  void SetCancelCheck(CancelCheck cancelled);
  // Who gives the proxy's user name and password when it answers 407
  // (PerformWithRetries asks); none: the request fails with the 407.
  void SetProxyCredentialsAsk(ProxyCredentialsAsk ask) { m_askProxyCredentials = std::move(ask); }
  // Asks for them; false without an asker or when it gave none.
  bool AskProxyCredentials();
  // The proxy's user name and password for the later requests, in place of
  // any the proxy setting carried. libcurl keeps its own copies.
  void UseProxyCredentials(const std::string& userName, const std::string& password);
  // The last answer, or the proxy's answer to the tunnel's request, was the
  // proxy's 407 (or its 401 to credentials that went out: the setting's,
  // the user's own through SSPI, those of UseProxyCredentials):
  // it wants a user name and password (another one).
  bool ProxyWantsCredentials() const;
  // Connect time-out and stall limit: the transfer fails (as timed out) when
  // no byte moves either way for `stallSeconds`. There is no total time limit.
  void SetTransferLimits(long connectSeconds, long stallSeconds);

  // The proxy given to libcurl as it may be shown, without its user name and
  // password (empty when none). Only libcurl keeps the whole setting.
  const std::wstring& Proxy() const { return m_proxy; }
  // The address of the request as it may be shown, without user information.
  std::string ShownUrl() const;
  // The certificate authorities this session trusts for TLS.
  const ServiceTrust& Trust() const { return *m_trust; }
  // How the last Perform ended (a default result before the first).
  const TransferResult& LastResult() const { return m_lastResult; }

  static constexpr long kDefaultConnectSeconds = 30;
  static constexpr long kDefaultStallSeconds = 60;
  static constexpr long kMaxStallSeconds = 3600;
  static constexpr std::size_t kMaxProxyBytes = 1022;
  // The longest body any transfer can keep.
  static constexpr std::size_t kMaxResponseBytes = INT32_MAX - 1;
  // What a transfer keeps unless LimitBody said otherwise: enough for every
  // short answer of the service.
  static constexpr std::size_t kDefaultBodyLimit = 64 * 1024;

  std::unique_ptr<CURL, CurlDeleter> m_curl;
  char* m_response = nullptr;  // body of the last answer and a zero byte behind it; null when empty
  std::int32_t m_responseLength = 0;
  std::wstring m_params;
  std::string m_url;       // UTF-8 URL of the next request
  std::string m_postBody;  // UTF-8 body of the last POST; libcurl reads it in place

 private:
  friend std::size_t WriteCallback(char*, std::size_t, std::size_t, void*);
  friend std::size_t HeaderCallback(char*, std::size_t, std::size_t, void*);
  friend int ProgressCallback(void*, curl_off_t, curl_off_t, curl_off_t, curl_off_t);

  struct PendingPart {
    std::string name;
    FormPart kind;
    std::string value;           // Contents
    std::filesystem::path file;  // File
  };

  void ApplyUrl();
  CURLcode PerformForm(std::vector<PendingPart> parts);

  const ServiceTrust* m_trust;           // never null; libcurl reads it at every TLS connection
  std::vector<unsigned char> m_storage;  // backs m_response
  // The form is kept as its parts and built when performed, so a file part is
  // read (and its size taken) at that time, not when it was added.
  std::vector<PendingPart> m_formParts;
  CURLcode m_urlError = CURLE_URL_MALFORMAT;  // no URL yet

  std::wstring m_proxy;  // as shown
  TransferResult m_lastResult;
  std::array<char, CURL_ERROR_SIZE> m_errorBuffer{};  // libcurl writes a failure's text here

  BodySink m_sink;                              // of the transfer under way; empty: the body is kept
  std::optional<std::uint64_t> m_rangeFrom;     // of the next transfer
  std::optional<ContentRange> m_contentRange;   // of the answer under way
  std::vector<std::string> m_extraHeaders;      // of the next transfer, "Name: value"
  std::string m_keptHeaderName;                 // of the next transfer, lower case; empty: none
  std::string m_keptHeaderWanted;               // of the transfer under way
  std::optional<std::string> m_keptHeader;      // of the answer under way
  TransferProgress m_watch;                     // of the transfer under way
  std::size_t m_bodyLimit = kDefaultBodyLimit;  // of the transfer under way
  TransferProgress m_onProgress;
  CancelCheck m_cancelled;
  ProxyCredentialsAsk m_askProxyCredentials;
  // The setting's own, the user's own (SSPI) or those of UseProxyCredentials.
  bool m_proxyCredentialsGiven = false;
  bool m_progressReported = false;  // in this transfer
  // The stall watch of the transfer under way: when a byte last moved.
  std::chrono::seconds m_stallLimit{kDefaultStallSeconds};
  std::chrono::steady_clock::time_point m_lastMovement;
  curl_off_t m_movedDown = 0;
  curl_off_t m_movedUp = 0;
  bool m_stalled = false;
  std::int64_t m_lastTotal = 0;
  std::int64_t m_lastReceived = 0;
};

}  // namespace kr7314
