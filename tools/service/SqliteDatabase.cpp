// The SQLite connection: WAL (readers never wait for the writer), a busy
// timeout (writers queue instead of failing), statements prepared once.
#include <sqlite3.h>

#include <memory>
#include <string>
#include <unordered_map>

#include "Database.h"

namespace kr7314svc {
namespace {

struct CloseDb {
  void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
struct FinalizeStatement {
  void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};
using DbHandle = std::unique_ptr<sqlite3, CloseDb>;
using StatementHandle = std::unique_ptr<sqlite3_stmt, FinalizeStatement>;

// How long a statement waits for another connection's lock before it fails as busy.
constexpr int kBusyTimeoutMs = 10000;

// Extended codes keep the primary code in their low byte: SQLITE_BUSY_SNAPSHOT is 517, and 517 &
// 0xFF is 5, SQLITE_BUSY.
bool IsConflict(int code) {
  const int primary = code & 0xFF;
  return primary == SQLITE_BUSY || primary == SQLITE_LOCKED;
}

// One connection with its cache of prepared statements. It is opened without SQLite's own mutex,
// so two threads must not use it at the same time.
class SqliteConnection final : public SqlConnection {
 public:
  explicit SqliteConnection(DbHandle db) : db_(std::move(db)) {}

  SqlResult Run(std::string_view sql, const std::vector<SqlValue>& params) override {
    SqlResult result;
    sqlite3_stmt* statement = Prepared(sql, result);
    if (!statement) return result;
    // Reset whatever way this run ends, so the statement holds no lock.
    const std::unique_ptr<sqlite3_stmt, decltype(&sqlite3_reset)> resetLater(statement, &sqlite3_reset);
    // A reset keeps the old bindings, and a cached statement may still carry those of its last
    // run.
    sqlite3_clear_bindings(statement);
    const int wanted = sqlite3_bind_parameter_count(statement);
    if (wanted != static_cast<int>(params.size())) return Failed(result, SQLITE_MISUSE, "parameter count");
    for (std::size_t i = 0; i < params.size(); ++i) {
      const std::string name = "$" + std::to_string(i + 1);
      // SQLite treats "$1" as a name and numbers names in order of appearance. In "SET
      // password_hash = $2, changed = $3 WHERE serial = $1", $2 has index 1 and $1 has index 3, so
      // binding by position would mix up the values.
      const int index = sqlite3_bind_parameter_index(statement, name.c_str());
      if (index == 0) return Failed(result, SQLITE_MISUSE, "no parameter " + name);
      const int bound = params[i] ? sqlite3_bind_text(statement, index, params[i]->data(),
                                                      static_cast<int>(params[i]->size()), SQLITE_TRANSIENT)
                                  : sqlite3_bind_null(statement, index);
      if (bound != SQLITE_OK) return Failed(result, bound, sqlite3_errmsg(db_.get()));
    }
    const int columns = sqlite3_column_count(statement);
    for (;;) {
      const int step = sqlite3_step(statement);
      if (step == SQLITE_DONE) break;
      if (step != SQLITE_ROW) return Failed(result, step, sqlite3_errmsg(db_.get()));
      SqlRow row;
      row.reserve(static_cast<std::size_t>(columns));
      for (int c = 0; c < columns; ++c) {
        if (sqlite3_column_type(statement, c) == SQLITE_NULL) {
          row.emplace_back(std::nullopt);
        } else {
          // The text is fetched before its length, because sqlite3_column_bytes then counts the
          // bytes of the converted text. Using that length keeps embedded zero bytes.
          const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, c));
          row.emplace_back(std::string(text, static_cast<std::size_t>(sqlite3_column_bytes(statement, c))));
        }
      }
      result.rows.push_back(std::move(row));
    }
    // Means something only after an INSERT, UPDATE or DELETE: a SELECT leaves SQLite's count from
    // the statement before it.
    result.changed = sqlite3_changes(db_.get());
    result.ok = true;
    return result;
  }

  SqlResult RunScript(std::string_view sql) override {
    SqlResult result;
    char* message = nullptr;
    // The copy supplies the terminating zero that a string_view need not have.
    const int code = sqlite3_exec(db_.get(), std::string(sql).c_str(), nullptr, nullptr, &message);
    const std::unique_ptr<char, decltype(&sqlite3_free)> freeLater(message, &sqlite3_free);
    if (code != SQLITE_OK) return Failed(result, code, message ? message : sqlite3_errstr(code));
    result.ok = true;
    return result;
  }

  // Takes the write lock at the start, where the busy timeout applies. A transaction that read
  // first and wrote later could be refused at once, without waiting.
  SqlResult BeginWrite() override { return Run("BEGIN IMMEDIATE", {}); }

 private:
  // Statements are cached by their full SQL text and stay until the connection goes, so values
  // belong in parameters: each different text adds an entry.
  sqlite3_stmt* Prepared(std::string_view sql, SqlResult& result) {
    const std::string key(sql);
    if (const auto found = statements_.find(key); found != statements_.end()) return found->second.get();
    sqlite3_stmt* raw = nullptr;
    const int code = sqlite3_prepare_v3(db_.get(), key.c_str(), static_cast<int>(key.size()), SQLITE_PREPARE_PERSISTENT,
                                        &raw, nullptr);
    StatementHandle statement(raw);
    if (code != SQLITE_OK || !statement) {
      Failed(result, code, sqlite3_errmsg(db_.get()));
      return nullptr;
    }
    return statements_.emplace(key, std::move(statement)).first->second.get();
  }

  // Marks only lock conflicts for a retry; other errors would come back the same.
  static SqlResult& Failed(SqlResult& result, int code, std::string message) {
    result.ok = false;
    result.retry = IsConflict(code);
    result.error = "SQLite: " + message;
    return result;
  }

  // Statements are finalized before the connection closes.
  DbHandle db_;
  // Declared after `db_` because members are destroyed in reverse order.
  std::unordered_map<std::string, StatementHandle> statements_;
};

}  // namespace

std::unique_ptr<SqlConnection> ConnectSqlite(const std::string& file, bool create, std::string& error) {
  sqlite3* raw = nullptr;
  const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX | (create ? SQLITE_OPEN_CREATE : 0);
  const int code = sqlite3_open_v2(file.c_str(), &raw, flags, nullptr);
  // SQLite usually hands back a handle even when opening fails. Owning it at once closes it on
  // every path and lets its message be read below.
  DbHandle db(raw);
  if (code != SQLITE_OK) {
    error = file + ": " + (db ? sqlite3_errmsg(db.get()) : sqlite3_errstr(code));
    return nullptr;
  }
  sqlite3_busy_timeout(db.get(), kBusyTimeoutMs);
  sqlite3_extended_result_codes(db.get(), 1);
  auto connection = std::make_unique<SqliteConnection>(std::move(db));
  // WAL mode stays with the file, but foreign keys must be turned on for each connection.
  const SqlResult set = connection->RunScript("PRAGMA journal_mode=WAL; PRAGMA foreign_keys=ON;");
  if (!set.ok) {
    error = file + ": " + set.error;
    return nullptr;
  }
  return connection;
}

}  // namespace kr7314svc
