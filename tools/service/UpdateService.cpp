#include "UpdateService.h"

#include "Manuals.h"

#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <thread>
#include <unordered_map>

#include "AccelRedirect.h"
#include "AccessLog.h"
#include "BodyLimits.h"
#include "ClientRelease.h"
#include "ConfigStore.h"
#include "ConnectionGuard.h"
#include "Digest.h"
#include "FileAnswer.h"
#include "FileList.h"
#include "LogQuota.h"
#include "LogStore.h"
#include "LoginThrottle.h"
#include "Logins.h"
#include "ObjectStore.h"
#include "PublicUrl.h"
#include "Registrations.h"
#include "ReleaseLists.h"
#include "ReleaseRows.h"
#include "ReleaseStore.h"
#include "ServiceConfig.h"
#include "ServiceKey.h"
#include "SessionTable.h"
#include "Store.h"
#include "WholeFile.h"

namespace kr7314svc {
namespace fs = std::filesystem;

namespace {

constexpr const char* kBinary = "application/octet-stream";
// A log goes to disk as it arrives and is bounded by the unit's quota; this
// bounds only httplib's own count (a card's file system holds at most 4 GiB
// in a file on FAT32; exFAT more).
constexpr std::size_t kMaxLogUpload = std::size_t{16} << 30;
constexpr std::size_t kMaxLogNameBytes = 4096;
constexpr const char* kLogUploadPath = "/script/logupload.php";
constexpr const char* kWrongLogin = "I Incorrect serial number or password";
// Verified logins kept in memory: every unit of a large fleet, at about
// 100 bytes each.
constexpr std::size_t kVerifiedLogins = 200000;

bool StripSuffix(std::string_view& text, std::string_view suffix) {
  if (text.size() < suffix.size() || text.substr(text.size() - suffix.size()) != suffix) return false;
  text.remove_suffix(suffix.size());
  return true;
}

bool IsDigits(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::string SessionIdFrom(const httplib::Request& req) {
  const std::string prefix = std::string(kSessionCookie) + "=";
  for (std::size_t i = 0, n = req.get_header_value_count("Cookie"); i < n; ++i) {
    const std::string value = req.get_header_value("Cookie", i);
    std::string_view header = value;
    while (!header.empty()) {
      const std::size_t semi = header.find(';');
      std::string_view item = header.substr(0, semi);
      while (!item.empty() && item.front() == ' ') item.remove_prefix(1);
      if (item.substr(0, prefix.size()) == prefix) return std::string(item.substr(prefix.size()));
      if (semi == std::string_view::npos) break;
      header.remove_prefix(semi + 1);
    }
  }
  return {};
}

void Answer(httplib::Response& res, int status, std::string_view body) {
  res.status = status;
  res.set_content(body.data(), body.size(), kBinary);
}

// An answer given before the body was read: the connection cannot carry
// another request.
void Refuse(httplib::Response& res, int status, std::string_view body) {
  res.set_header("Connection", "close");
  Answer(res, status, body);
}

std::optional<std::uint64_t> AnnouncedLength(const httplib::Request& req) {
  if (!req.has_header("Content-Length")) return 0;
  const std::string length = req.get_header_value("Content-Length");
  std::uint64_t announced = 0;
  const auto [end, ec] = std::from_chars(length.data(), length.data() + length.size(), announced);
  if (ec != std::errc() || end != length.data() + length.size()) return std::nullopt;
  return announced;
}

SessionRules RulesOf(const ServeLimits& limits) {
  return {limits.sessionIdle, limits.sessionLifetime, limits.sessionsPerUnit};
}

}  // namespace

std::optional<UpdateRequest> ParseUpdateBody(std::string_view body) {
  constexpr std::string_view kSerial = "serial=";
  constexpr std::string_view kPwd = "&pwd=";
  constexpr std::string_view kVersion = "&clientversion=";
  if (body.substr(0, kSerial.size()) != kSerial) return std::nullopt;
  const std::size_t pwd = body.find(kPwd, kSerial.size());
  if (pwd == std::string_view::npos) return std::nullopt;
  UpdateRequest request;
  request.serial = std::string(body.substr(kSerial.size(), pwd - kSerial.size()));
  std::string_view rest = body.substr(pwd + kPwd.size());
  const std::size_t version = rest.rfind(kVersion);
  // An empty version is no version: the text stays part of the password.
  if (version != std::string_view::npos && version + kVersion.size() < rest.size() &&
      IsDigits(rest.substr(version + kVersion.size()))) {
    request.clientVersion = std::string(rest.substr(version + kVersion.size()));
    rest = rest.substr(0, version);
  }
  request.batch = StripSuffix(rest, "&batch=1");
  request.notify = StripSuffix(rest, "&notify=1");
  request.password = std::string(rest);
  return request;
}

std::optional<long long> ParseFileIndex(std::string_view body) {
  if (body.substr(0, 2) != "f=" || body.size() == 2) return std::nullopt;
  long long index = 0;
  const char* first = body.data() + 2;
  const char* last = body.data() + body.size();
  const auto [end, ec] = std::from_chars(first, last, index);
  if (ec != std::errc() || end != last) return std::nullopt;
  return index;
}

struct UpdateService::Impl {
  struct Session {
    std::string serial;
    std::shared_ptr<const FileList> list;  // null for accounts that get no list
    std::optional<fs::path> logFolder;     // none after a refused announcement
    bool notify = false;
    bool batch = false;
  };

  fs::path dataDir;
  std::string publicUrl;  // set before serving: by SetPublicUrl, else by Bind
  ConfigStore config;
  LogStore logs;
  GuardedServer server;
  ServeLimits limits;
  std::unique_ptr<LoginThrottle> throttle = std::make_unique<LoginThrottle>(limits);
  LogQuota logQuota;
  std::unique_ptr<ServiceKey> serviceKey;  // none: answers go unsigned
  std::unique_ptr<Store> store;
  std::unique_ptr<Logins> logins;
  std::unique_ptr<AccessLog> accessLog;  // standard output unless set
  std::optional<AccelRedirect> accel;    // none: file answers are streamed here
  // The release records live in the store; they end before it.
  std::unique_ptr<ReleaseRows> releaseRows;
  ObjectStore objects;
  std::unique_ptr<ReleaseLists> releases;

  // Lets Stop() reach a Run() that another thread is only about to start.
  std::mutex runMutex;
  bool stopRequested = false;
  std::atomic<bool> running{false};

  SessionTable<Session> sessions{RulesOf(limits)};

  // The logger sees only the request and the response; what a file answer
  // sent is known to its record, which the handler leaves here for it.
  std::mutex fileAnswerMutex;
  std::unordered_map<const httplib::Request*, std::shared_ptr<const FileAnswerRecord>> fileAnswers;

  explicit Impl(const fs::path& dir)
      : dataDir(dir),
        config(dir / "config.json"),
        logs(dir / "logs"),
        logQuota(dir / "logs", limits.logQuota),
        objects(dir / "objects") {}

  void SetLimits(const ServeLimits& newLimits) {
    limits = newLimits;
    server.SetLimits(limits);
    throttle = std::make_unique<LoginThrottle>(limits);
    sessions.SetRules(RulesOf(limits));
    logQuota.SetQuota(limits.logQuota);
  }

  std::optional<std::string> NewSession(Session session) {
    const std::string serial = session.serial;
    return sessions.Create(serial, std::move(session));
  }

  // Runs `use` on the request's session under the lock; false when there is none.
  template <typename Use>
  bool WithSession(const httplib::Request& req, Use&& use) {
    const std::string id = SessionIdFrom(req);
    if (id.empty()) return false;
    return sessions.With(id, [&](const std::string&, Session& session) { use(session); });
  }

  // Whether the password of a login may be checked; when not, or when it
  // proves wrong (CountFailedLogin), the caller is answered as for a wrong
  // password, after the delay.
  bool LoginAllowed(const httplib::Request& req, const std::string& serial) {
    return throttle->Allows(serial, CallerAddress(req, limits));
  }
  void CountFailedLogin(const httplib::Request& req, const std::string& serial, bool accountExists, bool counted) {
    if (counted) throttle->Failed(serial, accountExists, CallerAddress(req, limits));
    // Waited on this connection's own thread, no lock held.
    std::this_thread::sleep_for(limits.failedLoginDelay);
  }

  // Whether the request may be read at all: its body within its endpoint's
  // limit, and a session where one is needed. Gives the refusal otherwise,
  // before a byte of the body is read.
  bool Admit(const httplib::Request& req, httplib::Response& res) {
    // A chunked body has no length to check before it is read; the client
    // never sends one.
    if (req.has_header("Transfer-Encoding")) {
      Refuse(res, 411, "E Length required");
      return false;
    }
    const BodyRule rule = BodyRuleFor(req.method, req.path);
    const auto length = AnnouncedLength(req);
    if (!length) {
      Refuse(res, 400, "E Bad request");
      return false;
    }
    std::string serial;
    if (rule.needsSession && !WithSession(req, [&](Session& s) { serial = s.serial; })) {
      Refuse(res, 403, "E No session");
      return false;
    }
    const std::uint64_t limit = rule.isLogUpload ? logQuota.Remaining(serial) : rule.maxBytes;
    if (rule.isLogUpload ? LogQuota::Charge(*length) > limit : *length > limit) {
      Refuse(res, 413, rule.isLogUpload ? "E Log quota exceeded" : "E Request too large");
      return false;
    }
    return true;
  }

  // What the access log is to say that only the body or the handler knew.
  RequestFacts FactsOf(const httplib::Request& req, const FileAnswerRecord* file) const {
    RequestFacts facts;
    facts.file = file;
    if (req.path == "/script/update.php") {
      if (const auto request = ParseUpdateBody(req.body)) {
        facts.serial = request->serial;
        facts.clientVersion = request->clientVersion;
      }
    } else if (req.path == "/script/manual.php") {
      if (const auto request = ParseManualBody(req.body)) facts.serial = request->serial;
    }
    return facts;
  }

  std::string SessionSerialOf(const httplib::Request& req) {
    std::string serial;
    WithSession(req, [&](Session& s) { serial = s.serial; });
    return serial;
  }

  void HandleUpdate(const httplib::Request& req, httplib::Response& res) {
    const auto request = ParseUpdateBody(req.body);
    if (!request) return Answer(res, 400, "E Bad request");
    const bool allowed = LoginAllowed(req, request->serial);
    const auto current = config.Current();
    if (!current) return Answer(res, 500, "E Internal error");
    // A limited caller's password is not checked: no scrypt for a flood.
    const LoginResult login = allowed ? logins->Check(request->serial, request->password) : LoginResult{};
    if (login.verdict == LoginVerdict::Failed) return Answer(res, 500, "E Store not available");
    if (login.verdict != LoginVerdict::Accepted) {
      CountFailedLogin(req, request->serial, login.known, allowed);
      return Answer(res, 200, kWrongLogin);
    }
    const StoredAccount* account = &login.account;
    // Each platform is offered its own client only.
    std::string error;
    const auto release = releaseRows->ClientFor(PlatformOfUserAgent(req.get_header_value("User-Agent")), error);
    if (!error.empty()) return StoreFailed(res, error);
    if (auto update = ClientUpdateAnswer(release, request->clientVersion, publicUrl)) return Answer(res, 200, *update);
    Session session{account->serial, nullptr, fs::path(), request->notify, request->batch};
    std::string answer;
    switch (account->state) {
      case AccountState::NeedsRegistration:
        answer = "U Registration required";
        break;
      case AccountState::AwaitingConfirmation:
        answer = "P Registration not confirmed yet";
        break;
      case AccountState::Registered: {
        // The session keeps this list, and with it the release's files.
        session.list = releases->Active(error);
        if (!session.list) return StoreFailed(res, error);
        const std::size_t count = session.list->files.size();
        if (count > kMaxListEntries) return Answer(res, 500, "E Too many files for one list");
        answer = "L ";
        answer.push_back(static_cast<char>(count >> 8));
        answer.push_back(static_cast<char>(count & 0xFF));
        answer += session.list->encoded;
        break;
      }
    }
    const auto id = NewSession(std::move(session));
    if (!id) return Answer(res, 500, "E No session available");
    res.set_header("Set-Cookie", std::string(kSessionCookie) + "=" + *id + "; Path=/; HttpOnly");
    Answer(res, 200, answer);
  }

  static void StoreFailed(httplib::Response& res, const std::string& error) {
    std::fprintf(stderr, "release store: %s\n", error.c_str());
    Answer(res, 500, "E Service unavailable");
  }

  // Every update answer, the refusals too: the client acts on each verdict.
  void SignAnswer(const httplib::Request& req, httplib::Response& res) const {
    if (!serviceKey || !req.has_header(kNonceHeader)) return;
    if (auto signature = serviceKey->Sign(req.get_header_value(kNonceHeader), res.body))
      res.set_header(kSignatureHeader, *signature);
  }

  // An empty answer that has the proxy in front send the copy `target`
  // names; false, and `res` untouched, when there is no copy (the reason in
  // `error`): the caller then answers by itself.
  static bool HandToProxy(const std::optional<std::string>& target, const std::string& error, const char* type,
                          httplib::Response& res) {
    if (!target) {
      std::fprintf(stderr, "answer sent by the service itself: %s\n", error.c_str());
      return false;
    }
    res.status = 200;
    res.set_header("X-Accel-Redirect", *target);
    res.set_header("Content-Type", type);
    return true;
  }

  void HandleGet(const httplib::Request& req, httplib::Response& res) {
    std::shared_ptr<const FileList> list;
    if (!WithSession(req, [&](Session& s) { list = s.list; })) return Answer(res, 403, "E No session");
    const auto index = ParseFileIndex(req.body);
    if (!index) return Answer(res, 400, "E Bad request");
    // The unit closes its conversation: its session ends with it.
    if (*index == -1) {
      sessions.End(SessionIdFrom(req));
      return Answer(res, 200, "OK");
    }
    if (!list || *index < 0 || static_cast<unsigned long long>(*index) >= list->files.size()) {
      return Answer(res, 404, "E No such file");
    }
    const ListedFile& file = list->files[static_cast<std::size_t>(*index)];
    std::string error;
    if (accel && HandToProxy(accel->TargetFor(file.file, file.md5, error), error, kBinary, res)) return;
    auto record = StartFileAnswer(file.file, req, res);
    if (!record) return Answer(res, 404, "E File not available");
    std::lock_guard lock(fileAnswerMutex);
    fileAnswers[&req] = std::move(record);
  }

  std::shared_ptr<const FileAnswerRecord> TakeFileAnswer(const httplib::Request& req) {
    std::lock_guard lock(fileAnswerMutex);
    const auto found = fileAnswers.find(&req);
    if (found == fileAnswers.end()) return nullptr;
    auto record = std::move(found->second);
    fileAnswers.erase(found);
    return record;
  }

  void HandleLogSetDir(const httplib::Request& req, httplib::Response& res) {
    constexpr std::string_view kDir = "dir=";
    const std::string_view body = req.body;
    std::optional<fs::path> folder;
    if (body.substr(0, kDir.size()) == kDir) folder = ParseLogFolder(body.substr(kDir.size()), limits.logFolderDepth);
    // A refused folder also stops the uploads that follow it, so that they
    // do not land in the folder announced before.
    if (!WithSession(req, [&](Session& s) { s.logFolder = folder; })) return Answer(res, 403, "E No session");
    if (!folder) return Answer(res, 400, "E Refused folder");
    Answer(res, 200, "OK");
  }

  // The log arrives as a multipart form: "file" (its bytes, streamed to disk
  // as they come) and then "name" (its name, so known only at the end). What
  // is refused before the body is read is refused unread, and the
  // connection closes.
  // The log is on disk whatever the index says: a store that fails here
  // costs the index its line, not the unit its log.
  void IndexLog(const std::string& serial, const std::string& path, std::uint64_t bytes) {
    std::string error;
    const StoredLog log{serial, path, static_cast<long long>(bytes), UnixNow()};
    if (store->AddLog(log, error) != StoreOutcome::Done)
      std::fprintf(stderr, "a log of %s was stored but not indexed: %s\n", serial.c_str(), error.c_str());
  }

  void HandleLogUpload(const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& content) {
    std::string serial;
    std::optional<fs::path> folder;
    const bool hasSession = WithSession(req, [&](Session& s) {
      serial = s.serial;
      folder = s.logFolder;
    });
    if (!hasSession) return Refuse(res, 403, "E No session");
    if (!req.is_multipart_form_data()) return Refuse(res, 400, "E Bad request");
    if (!folder) {
      std::fprintf(stderr, "log upload refused: refused folder\n");
      return Refuse(res, 400, "E Refused");
    }
    // The room is held for the whole body; what is stored counts at the end.
    LogQuota::Reservation room = logQuota.Reserve(serial, AnnouncedLength(req).value_or(0));
    if (!room) return Refuse(res, 413, "E Log quota exceeded");
    std::string error;
    std::unique_ptr<IncomingLog> incoming;
    LogStoreResult result = logs.Begin(serial, *folder, incoming, error);

    std::string part;  // the part being received
    int fileParts = 0;
    std::string fileName;
    std::optional<std::string> name;
    bool nameTooLong = false;
    bool writeFailed = false;
    const bool read = content(
        [&](const httplib::MultipartFormData& header) {
          part = header.name;
          if (part == "file" && ++fileParts == 1) fileName = header.filename;
          if (part == "name") name.emplace();
          return true;
        },
        [&](const char* data, std::size_t length) {
          if (part == "file" && fileParts == 1 && incoming && !writeFailed) {
            writeFailed = !incoming->Append(std::string_view(data, length));
          } else if (part == "name" && name) {
            if (name->size() + length > kMaxLogNameBytes)
              nameTooLong = true;
            else
              name->append(data, length);
          }
          return true;
        });
    if (!read) {
      // httplib has set 413 for a body beyond the limit; otherwise the
      // client broke off.
      std::fprintf(stderr, "log upload not received whole\n");
      return Answer(res, res.status == 413 ? 413 : 400, "E Incomplete upload");
    }
    if (result == LogStoreResult::Stored) {
      if (fileParts != 1 || nameTooLong) {
        result = LogStoreResult::Refused;
        error = fileParts == 0 ? "no file part" : fileParts > 1 ? "more than one file part" : "name too long";
      } else if (writeFailed) {
        result = LogStoreResult::Failed;
        error = "cannot write the log";
      } else {
        std::string storedAs;
        result = incoming->Commit(name ? *name : fileName, error, &storedAs);
        if (result == LogStoreResult::Stored) {
          room.Keep(incoming->Size());
          IndexLog(serial, (*folder / storedAs).generic_string(), incoming->Size());
        }
      }
    }
    switch (result) {
      case LogStoreResult::Stored:
        return Answer(res, 200, "OK");
      case LogStoreResult::Refused:
        std::fprintf(stderr, "log upload refused: %s\n", error.c_str());
        return Answer(res, 400, "E Refused");
      case LogStoreResult::Failed:
        std::fprintf(stderr, "log upload not stored: %s\n", error.c_str());
        return Answer(res, 500, "E Cannot store the log");
    }
  }

  // The manual request logs in by itself and needs no session.
  void HandleManual(const httplib::Request& req, httplib::Response& res) {
    const auto request = ParseManualBody(req.body);
    const bool allowed = request && LoginAllowed(req, request->serial);
    const LoginResult login = allowed ? logins->Check(request->serial, request->password) : LoginResult{};
    if (login.verdict == LoginVerdict::Failed) return Answer(res, 500, "E Store not available");
    if (login.verdict != LoginVerdict::Accepted) {
      if (request) CountFailedLogin(req, request->serial, login.known, allowed);
      return Answer(res, 200, kWrongLogin);
    }
    std::string error;
    const auto manual = releaseRows->ManualFor(login.account.serial, error);
    if (!error.empty()) return StoreFailed(res, error);
    const auto answer = manual ? ManualAnswer(publicUrl, manual->name) : std::nullopt;
    if (!answer) return Answer(res, 200, "E No manual for this unit");
    Answer(res, 200, *answer);
  }

  // A published file by the name it is served under; a plain GET says
  // nothing of the account or the platform.
  template <typename Published>
  void ServePublished(const std::optional<std::vector<Published>>& published, const std::string& error,
                      const httplib::Request& req, httplib::Response& res, const char* type) {
    if (!published) return StoreFailed(res, error);
    const std::string name = req.matches.size() > 1 ? req.matches[1].str() : std::string();
    const auto found = std::find_if(published->begin(), published->end(),
                                    [&](const Published& p) { return p.name == name; });
    const auto object = found == published->end() ? std::nullopt : objects.PathOf(found->sha256);
    std::string readError;
    if (object && accel && HandToProxy(accel->TargetForWhole(*object, readError), readError, type, res)) return;
    auto bytes = object ? ReadWholeFile(*object, readError) : std::nullopt;
    if (!bytes) return Answer(res, 404, "E Not found");
    res.status = 200;
    res.set_content(std::move(*bytes), type);
  }

  void HandleManualFile(const httplib::Request& req, httplib::Response& res) {
    std::string error;
    ServePublished(releaseRows->Manuals(error), error, req, res, "application/pdf");
  }

  void HandleClientFile(const httplib::Request& req, httplib::Response& res) {
    std::string error;
    ServePublished(releaseRows->Clients(error), error, req, res, kBinary);
  }

  void HandleRegister(const httplib::Request& req, httplib::Response& res) {
    std::string serial;
    if (!WithSession(req, [&](Session& s) { serial = s.serial; })) return Answer(res, 403, "E No session");
    const RegistrationAnswer answer = RegisterAccount(*store, serial, req.body);
    Answer(res, answer.status, answer.body);
  }

  void HandleOtherScript(const httplib::Request& req, httplib::Response& res) {
    if (!WithSession(req, [](Session&) {})) return Answer(res, 403, "E No session");
    Answer(res, 404, "E Not found");
  }

  void Route() {
    // Logs stream to disk; every other body is read into memory. Each is
    // refused beyond its endpoint's limit before it is read (Admit).
    server.set_payload_max_length(kMaxLogUpload);
    server.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
      using Handling = httplib::Server::HandlerResponse;
      accessLog->Started(req, SessionSerialOf(req));
      // httplib would cut every answer to the parsed Range after its handler,
      // file answer or not, and without checking it against the answer's
      // length. Only file answers take a range, and they read the header
      // themselves; the request object is the server's own, not a constant.
      const_cast<httplib::Request&>(req).ranges.clear();
      return Admit(req, res) ? Handling::Unhandled : Handling::Handled;
    });
    // A client that waits for leave to send its body is refused before it
    // sends it.
    server.set_expect_100_continue_handler(
        [this](const httplib::Request& req, httplib::Response& res) { return Admit(req, res) ? 100 : res.status; });
    // A client asks for one file after another on one connection: without
    // these, each short answer waits for a delayed acknowledgement and the
    // connection is dropped every few requests.
    server.set_tcp_nodelay(true);
    server.set_keep_alive_max_count(100000);
    // A client on a poor link may stop reading for a while and then go on;
    // the default (5 s) would drop it in the middle of a large file.
    server.set_write_timeout(std::chrono::seconds(60));
    server.set_logger([this](const httplib::Request& req, const httplib::Response& res) {
      const auto record = TakeFileAnswer(req);
      accessLog->Finished(req, res, FactsOf(req, record.get()));
    });
    server.set_exception_handler([](const httplib::Request&, httplib::Response& res, std::exception_ptr) {
      Answer(res, 500, "E Internal error");
    });
    server.Post("/script/update.php", [this](const auto& req, auto& res) {
      HandleUpdate(req, res);
      SignAnswer(req, res);
    });
    server.Post("/script/get.php", [this](const auto& req, auto& res) { HandleGet(req, res); });
    server.Post("/script/logsetdir.php", [this](const auto& req, auto& res) { HandleLogSetDir(req, res); });
    server.Post(kLogUploadPath, [this](const httplib::Request& req, httplib::Response& res,
                                       const httplib::ContentReader& content) { HandleLogUpload(req, res, content); });
    server.Post("/script/register.php", [this](const auto& req, auto& res) { HandleRegister(req, res); });
    server.Post("/script/manual.php", [this](const auto& req, auto& res) { HandleManual(req, res); });
    server.Get("/manuals/([^/]+)", [this](const auto& req, auto& res) { HandleManualFile(req, res); });
    server.Get("/client/([^/]+)", [this](const auto& req, auto& res) { HandleClientFile(req, res); });
    // Routes are tried in order: everything else below /script/ needs a session.
    const auto other = [this](const auto& req, auto& res) { HandleOtherScript(req, res); };
    server.Post("/script/.*", other);
    server.Get("/script/.*", other);
  }
};

UpdateService::UpdateService(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
UpdateService::~UpdateService() { Stop(); }

std::unique_ptr<UpdateService> UpdateService::Open(const fs::path& dataDir, std::string& error,
                                                   const fs::path& serviceKey, const std::string& databaseUrl) {
  auto impl = std::make_unique<Impl>(dataDir);
  if (!impl->config.Load(error)) return nullptr;
  // Clear passwords are not served: they go into the store first.
  if (const auto current = impl->config.Current(); !current->accounts.empty() || !current->registrations.empty()) {
    error = (dataDir / "config.json").string() +
            " still holds accounts or registrations: " + "kr7314-service import-config --data " + dataDir.string() +
            " moves them into the store";
    return nullptr;
  }
  impl->store = Store::Open(dataDir, databaseUrl, false, error);
  if (!impl->store) return nullptr;
  impl->logins = Logins::Make(*impl->store, kVerifiedLogins);
  if (!impl->logins) {
    error = "no random key for the login cache";
    return nullptr;
  }
  impl->releaseRows = MakeReleaseRows(impl->store->Db());
  impl->releases = std::make_unique<ReleaseLists>(*impl->releaseRows, impl->objects);
  impl->accessLog = AccessLog::Open({}, error);
  if (!serviceKey.empty()) {
    impl->serviceKey = ServiceKey::Load(serviceKey, error);
    if (!impl->serviceKey) return nullptr;
  }
  impl->Route();
  return std::unique_ptr<UpdateService>(new UpdateService(std::move(impl)));
}

bool UpdateService::SetAccessLog(const fs::path& file, std::string& error) {
  auto log = AccessLog::Open(file, error);
  if (!log) return false;
  impl_->accessLog = std::move(log);
  return true;
}

bool UpdateService::SetAccelRedirect(std::string_view prefix, std::string& error) {
  const auto checked = CheckAccelPrefix(prefix, error);
  if (!checked) return false;
  impl_->accel.emplace(impl_->dataDir / "accel", *checked);
  return true;
}

bool UpdateService::SetPublicUrl(std::string_view url, std::string& error) {
  auto checked = CheckPublicUrl(url);
  if (!checked.url) {
    error = std::move(checked.error);
    return false;
  }
  impl_->publicUrl = AnswerBase(*checked.url);
  return true;
}

void UpdateService::SetLimits(const ServeLimits& limits) { impl_->SetLimits(limits); }

int UpdateService::Bind(const std::string& host, int port) {
  const int bound = port == 0 ? impl_->server.bind_to_any_port(host)
                              : (impl_->server.bind_to_port(host, port) ? port : -1);
  if (bound > 0) impl_->server.PrepareListening();
  if (bound > 0 && impl_->publicUrl.empty()) impl_->publicUrl = ListenUrl(host, bound);
  return bound;
}

bool UpdateService::Run() {
  {
    std::lock_guard lock(impl_->runMutex);
    if (impl_->stopRequested) return true;
    impl_->running = true;
  }
  const bool served = impl_->server.listen_after_bind();
  impl_->running = false;
  return served;
}

void UpdateService::Stop() {
  {
    std::lock_guard lock(impl_->runMutex);
    impl_->stopRequested = true;
    if (!impl_->running) return;
  }
  // Run() has committed to serving; wait until the server loop is up so that
  // stop() has something to end.
  while (impl_->running && !impl_->server.is_running()) std::this_thread::yield();
  impl_->server.stop();
}

}  // namespace kr7314svc
