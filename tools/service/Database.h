#pragma once
// The SQL database under the service's store: SQLite (a file in the data
// folder) or PostgreSQL (shared by several service nodes). Statements are
// written once with $1..$N parameters, which both take; values always go in
// as parameters, never into the statement's text.
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kr7314svc {

enum class SqlDialect { Sqlite, Postgres };

// A parameter or a column: text, or SQL NULL.
using SqlValue = std::optional<std::string>;
using SqlRow = std::vector<SqlValue>;

struct SqlResult {
  bool ok = false;
  bool retry = false;  // failed on a lock or a serialization conflict: the whole transaction may be run again
  std::string error;
  std::vector<SqlRow> rows;
  long long changed = 0;  // rows an INSERT, UPDATE or DELETE touched
};

// Why a transaction's body gave up; `retry` when on a conflict with another
// writer, after which the whole body may be run again.
struct SqlError {
  std::string text;
  bool retry = false;
  // Takes a failed statement's reason and gives false, for `return error.From(result);`.
  bool From(const SqlResult& result) {
    text = result.error;
    retry = result.retry;
    return false;
  }
  bool Say(std::string message) {
    text = std::move(message);
    retry = false;
    return false;
  }
};

// One connection, used by one thread at a time (Database lends it out).
class SqlConnection {
 public:
  virtual ~SqlConnection() = default;
  // One statement, prepared once per connection and kept.
  virtual SqlResult Run(std::string_view sql, const std::vector<SqlValue>& params = {}) = 0;
  // Several statements without parameters (schema changes).
  virtual SqlResult RunScript(std::string_view sql) = 0;
  // Starts a transaction that will write: SQLite takes its write lock now,
  // so that two writers wait for each other instead of failing at commit.
  virtual SqlResult BeginWrite() = 0;
};

class Database {
 public:
  // "postgresql://..." or "postgres://..." opens PostgreSQL; anything else
  // is the path of an SQLite file, created only when `create` is set.
  static std::unique_ptr<Database> Open(const std::string& target, bool create, std::string& error);
  // Whether `target` names a PostgreSQL database rather than a file.
  static bool IsPostgresUrl(std::string_view target);

  Database(SqlDialect dialect, std::function<std::unique_ptr<SqlConnection>(std::string&)> connect,
           std::size_t poolSize);
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  SqlDialect Dialect() const { return dialect_; }

  // Runs `body` inside one transaction on a lent connection and commits when
  // it gives true; rolls back otherwise. Conflicts with other writers are
  // retried a few times. `body` may run more than once: it must only read
  // and write through the connection (and its own locals).
  using TransactionBody = std::function<bool(SqlConnection&, SqlError& error)>;
  bool Transact(const TransactionBody& body, std::string& error);

  // Runs `body` on a lent connection outside any explicit transaction (one
  // read statement is its own snapshot).
  bool Read(const TransactionBody& body, std::string& error);

 private:
  class Lease;
  std::unique_ptr<SqlConnection> Borrow(std::string& error);
  void GiveBack(std::unique_ptr<SqlConnection> connection);

  const SqlDialect dialect_;
  const std::function<std::unique_ptr<SqlConnection>(std::string&)> connect_;
  const std::size_t poolSize_;
  std::mutex mutex_;
  std::condition_variable returned_;
  std::vector<std::unique_ptr<SqlConnection>> idle_;
  std::size_t lent_ = 0;
};

// The two kinds of connection (SqliteDatabase.cpp, PostgresDatabase.cpp).
std::unique_ptr<SqlConnection> ConnectSqlite(const std::string& file, bool create, std::string& error);
std::unique_ptr<SqlConnection> ConnectPostgres(const std::string& url, std::string& error);

}  // namespace kr7314svc
