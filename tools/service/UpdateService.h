#pragma once
// The reference update web service: answers the client's update request with
// a verdict or the file list, serves files by index, and takes log uploads.
// Data folder layout:
//   service.db    the store: accounts, registrations, the log index (Store.h),
//                 the releases, client releases and manuals (ReleaseRows.h),
//                 unless a PostgreSQL database is given
//   config.json   rules (ServiceConfig.h)
//   objects/      the published files by content (ObjectStore.h)
//   logs/         uploaded logs, logs/<serial>/<folder>/<name> (LogStore.h)
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "ServeLimits.h"

namespace kr7314svc {

inline constexpr const char* kSessionCookie = "kr7314_session";

// The update request body: "serial=S&pwd=P[&notify=1][&batch=1]&clientversion=V",
// nothing escaped, so the password may hold '&' and '='. The serial ends at
// the first "&pwd="; the known trailing parameters are taken off the end and
// the rest is the password. (A password that itself ends in "&notify=1" or
// "&batch=1" cannot be told apart from those parameters.)
struct UpdateRequest {
  std::string serial;
  std::string password;
  bool notify = false;
  bool batch = false;
  std::string clientVersion;  // empty when not sent
};
std::optional<UpdateRequest> ParseUpdateBody(std::string_view body);

// "f=N" with N a decimal integer (-1 closes the conversation).
std::optional<long long> ParseFileIndex(std::string_view body);

class UpdateService {
 public:
  // Reads <dataDir>/config.json, opens the store (`databaseUrl`, else
  // <dataDir>/service.db, which must exist) and, when `serviceKey` names one, the
  // private key file every update answer is then signed with (over the
  // request's X-Kr7314-Nonce; an answer to a request without a well-formed
  // one goes unsigned). No service, and `error` set, when it cannot.
  static std::unique_ptr<UpdateService> Open(const std::filesystem::path& dataDir, std::string& error,
                                             const std::filesystem::path& serviceKey = {},
                                             const std::string& databaseUrl = {});
  ~UpdateService();
  UpdateService(const UpdateService&) = delete;
  UpdateService& operator=(const UpdateService&) = delete;

  // Where the access log goes (AccessLog.h): appended to `file`, or standard
  // output (the default) when it is empty. False, `error` set, when the file
  // cannot be opened. Called before Run.
  bool SetAccessLog(const std::filesystem::path& file, std::string& error);
  // File answers go out as an X-Accel-Redirect to `prefix` + the name of
  // their copy in <data>/accel/ (AccelRedirect.h), for nginx to send. False,
  // `error` set, for a prefix CheckAccelPrefix refuses. Called before Run.
  bool SetAccelRedirect(std::string_view prefix, std::string& error);
  // The public base address of the new-client and manual answers; false,
  // `error` set, for one CheckPublicUrl refuses. Called before Bind, or the
  // listening address "http://HOST:PORT" is taken.
  bool SetPublicUrl(std::string_view url, std::string& error);
  // The limits it serves under (ServeLimits.h has the defaults); before Bind.
  void SetLimits(const ServeLimits& limits);
  // Binds and listens; port 0 picks a free one. Gives the port, or -1.
  int Bind(const std::string& host, int port);
  // Serves until Stop(); false when it could not serve at all.
  bool Run();
  void Stop();

 private:
  struct Impl;
  explicit UpdateService(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace kr7314svc
