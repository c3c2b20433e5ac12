/*
 * Keeps a bounded pool of SQL connections and runs callers' work on them, with retries. Open picks
 * the dialect and makes a first connection at once; Transact and Read then take a Lease for each
 * attempt, which borrows a connection and gives it back when the attempt ends. Threads share idle_
 * and lent_ under mutex_, and returned_ wakes those waiting for a connection.
 */
#include "Database.h"

#include <chrono>
#include <thread>

namespace kr7314svc {

namespace {

constexpr int kAttempts = 8;
constexpr std::size_t kSqlitePool = 16;
constexpr std::size_t kPostgresPool = 8;

}  // namespace

bool Database::IsPostgresUrl(std::string_view target) {
  return target.starts_with("postgresql://") || target.starts_with("postgres://");
}

std::unique_ptr<Database> Database::Open(const std::string& target, bool create, std::string& error) {
  std::unique_ptr<Database> database;
  if (IsPostgresUrl(target)) {
    // The lambda holds its own copy of target, since the pool may call it long after Open has
    // returned.
    database = std::make_unique<Database>(
        SqlDialect::Postgres, [target](std::string& e) { return ConnectPostgres(target, e); }, kPostgresPool);
  } else {
    // Only the first connection may create the file; the others open it.
    auto first = ConnectSqlite(target, create, error);
    if (!first) return nullptr;
    database = std::make_unique<Database>(
        SqlDialect::Sqlite, [target](std::string& e) { return ConnectSqlite(target, false, e); }, kSqlitePool);
    // This connection was never borrowed, so lent_ is still 0 here and GiveBack must not lower it.
    database->GiveBack(std::move(first));
    return database;
  }
  // A first connection now, so that a wrong address is told at once.
  auto first = database->Borrow(error);
  if (!first) return nullptr;
  database->GiveBack(std::move(first));
  return database;
}

Database::Database(SqlDialect dialect, std::function<std::unique_ptr<SqlConnection>(std::string&)> connect,
                   std::size_t poolSize)
    : dialect_(dialect), connect_(std::move(connect)), poolSize_(poolSize) {}

std::unique_ptr<SqlConnection> Database::Borrow(std::string& error) {
  std::unique_lock lock(mutex_);
  returned_.wait(lock, [this] { return !idle_.empty() || lent_ < poolSize_; });
  // The place is counted before the lock is let go for connecting, so threads that connect at the
  // same time cannot push the pool past poolSize_.
  ++lent_;
  if (!idle_.empty()) {
    auto connection = std::move(idle_.back());
    idle_.pop_back();
    return connection;
  }
  lock.unlock();
  auto connection = connect_(error);
  if (!connection) {
    lock.lock();
    // Without this, each failed connect would take one place from the pool for good.
    --lent_;
    returned_.notify_one();
  }
  return connection;
}

void Database::GiveBack(std::unique_ptr<SqlConnection> connection) {
  std::lock_guard lock(mutex_);
  if (connection) idle_.push_back(std::move(connection));
  if (lent_ > 0) --lent_;
  returned_.notify_one();
}

// Hands the connection back however the caller leaves.
class Database::Lease {
 public:
  Lease(Database& database, std::string& error) : database_(database), connection_(database.Borrow(error)) {}
  ~Lease() {
    if (connection_) database_.GiveBack(std::move(connection_));
  }
  Lease(const Lease&) = delete;
  Lease& operator=(const Lease&) = delete;
  SqlConnection* get() const { return connection_.get(); }
  // A connection whose state is unknown is closed, not lent again.
  void Discard() {
    connection_.reset();
    // Giving back null lowers lent_ and wakes a waiter; the destructor then finds connection_
    // empty and does not count it twice.
    database_.GiveBack(nullptr);
  }

 private:
  Database& database_;
  std::unique_ptr<SqlConnection> connection_;
};

bool Database::Transact(const TransactionBody& body, std::string& error) {
  for (int attempt = 1;; ++attempt) {
    Lease lease(*this, error);
    SqlConnection* connection = lease.get();
    if (!connection) return false;
    SqlError failure;
    const SqlResult begun = connection->BeginWrite();
    if (!begun.ok) {
      failure.From(begun);
    } else if (body(*connection, failure)) {
      const SqlResult committed = connection->Run("COMMIT");
      if (committed.ok) return true;
      failure.From(committed);
    }
    // A failed COMMIT can leave the transaction open, so it is rolled back too; after a failed
    // BeginWrite there is nothing to undo.
    if (begun.ok && !connection->Run("ROLLBACK").ok) lease.Discard();
    error = failure.text;
    if (!failure.retry || attempt == kAttempts) return false;
    // Waits grow from 5 ms after the first attempt to 35 ms after the seventh, 140 ms in all; the
    // eighth returns instead.
    std::this_thread::sleep_for(std::chrono::milliseconds(5 * attempt));
  }
}

bool Database::Read(const TransactionBody& body, std::string& error) {
  for (int attempt = 1;; ++attempt) {
    Lease lease(*this, error);
    SqlConnection* connection = lease.get();
    if (!connection) return false;
    SqlError failure;
    if (body(*connection, failure)) return true;
    error = failure.text;
    if (!failure.retry || attempt == kAttempts) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5 * attempt));
  }
}

}  // namespace kr7314svc
