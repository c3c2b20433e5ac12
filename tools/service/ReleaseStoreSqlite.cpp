/*
 * Keeps the release records in one SQLite database, `service.db` in the data folder.
 * OpenReleaseRows opens it, creates the tables that are missing and hands out a SqliteReleaseRows,
 * whose queries and updates take one mutex and run Statement objects on the shared connection.
 * AddRelease stores a numbered release with its files in one transaction, ActivateRelease points
 * the single active row at a release, and FilesOf rebuilds a release's list in its stored order.
 * Client builds and manuals have tables of their own, where a new entry replaces the one with the
 * same key.
 */
#include <sqlite3.h>

#include <chrono>
#include <ctime>
#include <mutex>

#include "ReleaseStore.h"

namespace kr7314svc {
namespace fs = std::filesystem;

namespace {

// Run on each open, so each statement must do nothing when its work is already done. The CHECK on
// `id` holds active_release to one row, and the INSERT supplies that row with a NULL release,
// meaning none is active yet. ListReleases and ActivateRelease both count on the row being there.
constexpr const char* kSchema = R"(
CREATE TABLE IF NOT EXISTS releases (
  number BIGINT PRIMARY KEY,
  created TEXT NOT NULL,
  note TEXT NOT NULL,
  manifest_patterns TEXT NOT NULL,
  file_count BIGINT NOT NULL,
  byte_count BIGINT NOT NULL
);
CREATE TABLE IF NOT EXISTS release_files (
  release_number BIGINT NOT NULL REFERENCES releases(number),
  position BIGINT NOT NULL,
  list_path TEXT NOT NULL,
  sha256 TEXT NOT NULL,
  size BIGINT NOT NULL,
  manifest INTEGER NOT NULL,
  md5 TEXT NOT NULL,
  PRIMARY KEY (release_number, position)
);
CREATE TABLE IF NOT EXISTS active_release (
  id INTEGER PRIMARY KEY CHECK (id = 1),
  release_number BIGINT REFERENCES releases(number)
);
INSERT INTO active_release (id, release_number) SELECT 1, NULL WHERE NOT EXISTS (SELECT 1 FROM active_release);
CREATE TABLE IF NOT EXISTS client_releases (
  platform TEXT PRIMARY KEY,
  version INTEGER NOT NULL,
  name TEXT NOT NULL,
  sha256 TEXT NOT NULL,
  published TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS manuals (
  serial TEXT PRIMARY KEY,
  name TEXT NOT NULL,
  sha256 TEXT NOT NULL,
  published TEXT NOT NULL
);
)";

// Fixed-width UTC text, so that comparing two stored times as strings also orders them in time.
// The 20 characters and their terminator fit the buffer.
std::string NowUtc() {
  const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  std::tm utc{};
  gmtime_r(&now, &utc);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return text;
}

// Ends each line with a newline instead of putting one between lines, so that an empty list and a
// list of one empty line stay different: "" and "\n". A line must not hold a newline itself, or
// SplitLines returns it as two.
std::string JoinLines(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& line : lines) out += line + "\n";
  return out;
}

// The inverse of JoinLines: a piece counts only once its newline is found, so "a\nb\n" gives two
// lines and no empty third one.
std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t at = 0;
  for (std::size_t end; (end = text.find('\n', at)) != std::string::npos; at = end + 1)
    lines.push_back(text.substr(at, end - at));
  return lines;
}

// Takes exactly two lower-case hex digits per byte; another length or character, upper case
// included, gives no value. Each digit shifts the earlier one up four bits: "a3" becomes 10, then
// 10 * 16 + 3 = 163.
std::optional<Md5Digest> Md5FromHex(const std::string& hex) {
  Md5Digest md5{};
  if (hex.size() != md5.size() * 2) return std::nullopt;
  for (std::size_t i = 0; i < md5.size(); ++i) {
    unsigned value = 0;
    for (char c : hex.substr(i * 2, 2)) {
      value <<= 4;
      if (c >= '0' && c <= '9') value |= static_cast<unsigned>(c - '0');
      else if (c >= 'a' && c <= 'f') value |= static_cast<unsigned>(c - 'a' + 10);
      else return std::nullopt;
    }
    md5[i] = static_cast<std::uint8_t>(value);
  }
  return md5;
}

// sqlite3_close refuses to close a connection that still has unfinalized statements, so no
// Statement may outlive the SqliteReleaseRows it was made from.
struct DbClose {
  void operator()(sqlite3* db) const { sqlite3_close(db); }
};
struct StmtFinalize {
  void operator()(sqlite3_stmt* stmt) const { sqlite3_finalize(stmt); }
};

// One prepared statement with its parameters bound in order.
class Statement {
 public:
  // A failed prepare leaves `stmt_` empty. Bind then does nothing and Step returns SQLITE_ERROR,
  // so callers need to check only the result of Step.
  Statement(sqlite3* db, const char* sql) : db_(db) {
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) == SQLITE_OK) stmt_.reset(stmt);
  }
  // SQLITE_TRANSIENT makes SQLite copy the text at once. Callers bind temporaries such as
  // NowUtc(), which are gone before Step runs.
  Statement& Bind(const std::string& text) {
    if (stmt_) sqlite3_bind_text(stmt_.get(), ++bound_, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
    return *this;
  }
  Statement& Bind(long long value) {
    if (stmt_) sqlite3_bind_int64(stmt_.get(), ++bound_, value);
    return *this;
  }
  // SQLITE_ROW, SQLITE_DONE or an error code.
  int Step() { return stmt_ ? sqlite3_step(stmt_.get()) : SQLITE_ERROR; }
  // The column readers are valid only after Step has returned SQLITE_ROW, and count columns from
  // 0, whereas parameters count from 1.
  long long Int(int column) const { return sqlite3_column_int64(stmt_.get(), column); }
  bool IsNull(int column) const { return sqlite3_column_type(stmt_.get(), column) == SQLITE_NULL; }
  std::string Text(int column) const {
    // The text is fetched before its byte count, because fetching may convert the value and change
    // its size. The count keeps embedded zero bytes; NULL reads as an empty string.
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt_.get(), column));
    return text ? std::string(text, static_cast<std::size_t>(sqlite3_column_bytes(stmt_.get(), column))) : std::string();
  }
  // The message belongs to the connection, not to this statement, so it has to be read before
  // another call on the same connection replaces it.
  std::string Error() const { return sqlite3_errmsg(db_); }

 private:
  sqlite3* db_;
  std::unique_ptr<sqlite3_stmt, StmtFinalize> stmt_;
  int bound_ = 0;
};

// Each method declares its lock before its statements, so these are finalized while the mutex is
// still held.
class SqliteReleaseRows final : public ReleaseRows {
 public:
  explicit SqliteReleaseRows(sqlite3* db) : db_(db) {}

  // Takes no lock: AddRelease calls it with the mutex held, and OpenReleaseRows before anyone else
  // has the object. SQLite allocates the message, so it is copied and then given back with
  // sqlite3_free, which accepts null.
  bool Execute(const char* sql, std::string& error) {
    char* message = nullptr;
    if (sqlite3_exec(db_.get(), sql, nullptr, nullptr, &message) == SQLITE_OK) return true;
    error = message ? message : "store error";
    sqlite3_free(message);
    return false;
  }

  std::optional<long long> AddRelease(const std::string& note, const std::vector<std::string>& patterns,
                                      const std::vector<ReleaseFile>& files, std::string& error) override {
    std::lock_guard lock(mutex_);
    // IMMEDIATE takes the write lock now, before the next number is read, so no other connection
    // can pick the same number in between. When this fails there is no transaction to roll back.
    if (!Execute("BEGIN IMMEDIATE", error)) return std::nullopt;
    long long number = 0;
    long long bytes = 0;
    for (const ReleaseFile& f : files) bytes += f.size;
    {
      // Numbers start at 1, since MAX over an empty table is NULL and COALESCE turns it into 0;
      // with 7 as the highest, the next is 8. That leaves 0 free for ActiveRelease to mean none.
      Statement next(db_.get(), "SELECT COALESCE(MAX(number), 0) + 1 FROM releases");
      if (next.Step() != SQLITE_ROW) return Rollback(next.Error(), error);
      number = next.Int(0);
      // The release row goes in before its files, whose foreign key refers to it.
      Statement add(db_.get(),
                    "INSERT INTO releases (number, created, note, manifest_patterns, file_count, byte_count) "
                    "VALUES (?, ?, ?, ?, ?, ?)");
      add.Bind(number).Bind(NowUtc()).Bind(note).Bind(JoinLines(patterns)).Bind(static_cast<long long>(files.size()))
          .Bind(bytes);
      if (add.Step() != SQLITE_DONE) return Rollback(add.Error(), error);
      for (std::size_t i = 0; i < files.size(); ++i) {
        const ReleaseFile& f = files[i];
        Statement file(db_.get(),
                       "INSERT INTO release_files (release_number, position, list_path, sha256, size, manifest, md5) "
                       "VALUES (?, ?, ?, ?, ?, ?, ?)");
        // The index in `files` is stored as the position, which lets FilesOf return the caller's
        // order.
        file.Bind(number).Bind(static_cast<long long>(i)).Bind(f.listPath).Bind(f.sha256)
            .Bind(static_cast<long long>(f.size)).Bind(f.manifest ? 1LL : 0LL).Bind(ToHex(f.md5.data(), f.md5.size()));
        if (file.Step() != SQLITE_DONE) return Rollback(file.Error(), error);
      }
    }
    // The block above has finalized its statements by now; `next` was left on its row, and its
    // read would otherwise still be open here. A failed COMMIT can leave the transaction open,
    // hence the rollback.
    if (!Execute("COMMIT", error)) return Rollback(error, error);
    return number;
  }

  std::optional<std::vector<ReleaseSummary>> ListReleases(std::string& error) override {
    std::lock_guard lock(mutex_);
    Statement list(db_.get(),
                   "SELECT r.number, r.created, r.note, r.manifest_patterns, r.file_count, r.byte_count, "
                   "CASE WHEN a.release_number = r.number THEN 1 ELSE 0 END "
                   "FROM releases r CROSS JOIN active_release a ORDER BY r.number");
    std::vector<ReleaseSummary> releases;
    int step;
    while ((step = list.Step()) == SQLITE_ROW) {
      // The values follow the SELECT's column order and fill ReleaseSummary by position, so a
      // change to one needs the same change to the other. With no active release the comparison
      // with NULL is not true, and the flag is 0 for every row.
      releases.push_back({list.Int(0), list.Text(1), list.Text(2), SplitLines(list.Text(3)), list.Int(4), list.Int(5),
                          list.Int(6) != 0});
    }
    // The loop also ends on an error. The rows gathered so far are then dropped, so that a partial
    // list never passes for the whole.
    if (step != SQLITE_DONE) {
      error = list.Error();
      return std::nullopt;
    }
    return releases;
  }

  bool ActivateRelease(long long number, std::string& error) override {
    std::lock_guard lock(mutex_);
    // The EXISTS test and the update are one statement, so the release cannot vanish between them.
    // `number` is bound twice, once for each placeholder.
    Statement activate(db_.get(),
                       "UPDATE active_release SET release_number = ? "
                       "WHERE id = 1 AND EXISTS (SELECT 1 FROM releases WHERE number = ?)");
    activate.Bind(number).Bind(number);
    if (activate.Step() != SQLITE_DONE) {
      error = activate.Error();
      return false;
    }
    // An UPDATE that matches no row still ends in SQLITE_DONE; only the change count tells that
    // the release does not exist. The count belongs to the connection, so the mutex must be held
    // from Step to here.
    if (sqlite3_changes(db_.get()) != 1) {
      error = "there is no release " + std::to_string(number);
      return false;
    }
    return true;
  }

  // Returns 0 when no release is active, whether the row is missing or holds NULL; no value means
  // the query failed.
  std::optional<long long> ActiveRelease(std::string& error) override {
    std::lock_guard lock(mutex_);
    Statement active(db_.get(), "SELECT release_number FROM active_release WHERE id = 1");
    const int step = active.Step();
    if (step == SQLITE_DONE) return 0;
    if (step != SQLITE_ROW) {
      error = active.Error();
      return std::nullopt;
    }
    return active.IsNull(0) ? 0 : active.Int(0);
  }

  // An unknown number yields no value with `error` left as it was, while a database failure or a
  // bad digest fills it in.
  std::optional<std::vector<ReleaseFile>> FilesOf(long long number, std::string& error) override {
    std::lock_guard lock(mutex_);
    Statement files(db_.get(),
                    "SELECT list_path, sha256, size, manifest, md5 FROM release_files "
                    "WHERE release_number = ? ORDER BY position");
    files.Bind(number);
    std::vector<ReleaseFile> out;
    int step;
    while ((step = files.Step()) == SQLITE_ROW) {
      const auto md5 = Md5FromHex(files.Text(4));
      // One unreadable digest fails the whole release instead of returning a list with a file
      // missing.
      if (!md5) {
        error = "release " + std::to_string(number) + ": bad digest of " + files.Text(0);
        return std::nullopt;
      }
      out.push_back({files.Text(0), files.Text(1), static_cast<std::uint32_t>(files.Int(2)), files.Int(3) != 0, *md5});
    }
    if (step != SQLITE_DONE) {
      error = files.Error();
      return std::nullopt;
    }
    if (out.empty()) return std::nullopt;  // every release has files
    return out;
  }

  // The platform is the key, so each has one build. Publishing again overwrites version, name,
  // hash and time in the same statement, whether the new version is higher or lower.
  bool SetClient(const ClientBuild& build, std::string& error) override {
    std::lock_guard lock(mutex_);
    Statement set(db_.get(),
                  "INSERT INTO client_releases (platform, version, name, sha256, published) VALUES (?, ?, ?, ?, ?) "
                  "ON CONFLICT (platform) DO UPDATE SET version = excluded.version, name = excluded.name, "
                  "sha256 = excluded.sha256, published = excluded.published");
    set.Bind(build.platform).Bind(static_cast<long long>(build.version)).Bind(build.name).Bind(build.sha256)
        .Bind(NowUtc());
    if (set.Step() == SQLITE_DONE) return true;
    error = set.Error();
    return false;
  }

  // Takes no lock of its own: Clients locks the mutex, which is not recursive, and a second lock
  // here would deadlock. An unknown platform gives no value and leaves `error` alone.
  std::optional<ClientBuild> ClientFor(const std::string& platform, std::string& error) override {
    auto all = Clients(error);
    if (!all) return std::nullopt;
    for (ClientBuild& build : *all)
      if (build.platform == platform) return std::move(build);
    return std::nullopt;
  }

  std::optional<std::vector<ClientBuild>> Clients(std::string& error) override {
    std::lock_guard lock(mutex_);
    Statement list(db_.get(), "SELECT platform, version, name, sha256 FROM client_releases ORDER BY platform");
    std::vector<ClientBuild> out;
    int step;
    while ((step = list.Step()) == SQLITE_ROW)
      out.push_back({list.Text(0), static_cast<int>(list.Int(1)), list.Text(2), list.Text(3)});
    if (step != SQLITE_DONE) {
      error = list.Error();
      return std::nullopt;
    }
    return out;
  }

  bool SetManual(const ManualDocument& manual, std::string& error) override {
    std::lock_guard lock(mutex_);
    Statement set(db_.get(),
                  "INSERT INTO manuals (serial, name, sha256, published) VALUES (?, ?, ?, ?) "
                  "ON CONFLICT (serial) DO UPDATE SET name = excluded.name, sha256 = excluded.sha256, "
                  "published = excluded.published");
    set.Bind(manual.serial).Bind(manual.name).Bind(manual.sha256).Bind(NowUtc());
    if (set.Step() == SQLITE_DONE) return true;
    error = set.Error();
    return false;
  }

  // Finding neither row is no failure: the result has no value and `error` stays untouched. Only a
  // failed query sets it.
  std::optional<ManualDocument> ManualFor(const std::string& serial, std::string& error) override {
    std::lock_guard lock(mutex_);
    // The account's own first, else the default (serial '').
    Statement find(db_.get(),
                   "SELECT serial, name, sha256 FROM manuals WHERE serial = ? OR serial = '' "
                   "ORDER BY serial DESC LIMIT 1");
    find.Bind(serial);
    const int step = find.Step();
    if (step == SQLITE_ROW) return ManualDocument{find.Text(0), find.Text(1), find.Text(2)};
    if (step != SQLITE_DONE) error = find.Error();
    return std::nullopt;
  }

  std::optional<std::vector<ManualDocument>> Manuals(std::string& error) override {
    std::lock_guard lock(mutex_);
    Statement list(db_.get(), "SELECT serial, name, sha256 FROM manuals ORDER BY serial");
    std::vector<ManualDocument> out;
    int step;
    while ((step = list.Step()) == SQLITE_ROW) out.push_back({list.Text(0), list.Text(1), list.Text(2)});
    if (step != SQLITE_DONE) {
      error = list.Error();
      return std::nullopt;
    }
    return out;
  }

 private:
  // Undoes the open transaction, without which the next BEGIN on this connection would fail. The
  // outcome of ROLLBACK itself is discarded so that `error` keeps the first cause. After a failed
  // COMMIT `why` and `error` are the same string, which the assignment leaves unchanged.
  std::nullopt_t Rollback(const std::string& why, std::string& error) {
    error = why;
    std::string ignored;
    Execute("ROLLBACK", ignored);
    return std::nullopt;
  }

  std::unique_ptr<sqlite3, DbClose> db_;
  // Guards more than single calls: the transaction, the change count and the error message all
  // belong to the one connection and would mix between threads.
  std::mutex mutex_;
};

}  // namespace

std::unique_ptr<ReleaseRows> OpenReleaseRows(const fs::path& dataDir, std::string& error) {
  sqlite3* raw = nullptr;
  const fs::path file = dataDir / "service.db";
  const int opened = sqlite3_open_v2(file.c_str(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                                     nullptr);
  // Takes ownership before the result is checked, because a failed open usually still yields a
  // handle that must be closed. `raw` stays usable below as long as `rows` lives; it is null only
  // when memory ran out.
  auto rows = std::make_unique<SqliteReleaseRows>(raw);
  if (opened != SQLITE_OK) {
    error = "cannot open " + file.string() + ": " + (raw ? sqlite3_errmsg(raw) : "out of memory");
    return nullptr;
  }
  // Set before the first statement, so that the switch to WAL and the schema also wait up to 10
  // seconds for another connection's lock. Foreign keys are off by default and are set per
  // connection, so each open turns them on.
  sqlite3_busy_timeout(raw, 10000);
  if (!rows->Execute("PRAGMA journal_mode=WAL; PRAGMA foreign_keys=ON;", error) || !rows->Execute(kSchema, error)) {
    error = file.string() + ": " + error;
    return nullptr;
  }
  return rows;
}

}  // namespace kr7314svc
