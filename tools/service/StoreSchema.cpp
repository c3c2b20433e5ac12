/*
 * Brings a database to the newest schema and reports which version it has. Opening and upgrading
 * share one path: the version table is made if absent, the highest version in it is read, and each
 * later entry of the migration list is run and recorded. The whole path runs inside a single
 * Transact call, so the tables and the recorded version move together. The list is the only source
 * of the newest version, so adding an entry is enough to raise it.
 */
#include "StoreSchema.h"

#include <chrono>

#include "ReleaseStore.h"

namespace kr7314svc {
namespace {

// Times are seconds since 1970 (UTC) in BIGINT; flags are INTEGER 0/1;
// texts are TEXT. These mean the same to both databases.
const char* const kAccounts = R"(
CREATE TABLE accounts (
  serial TEXT PRIMARY KEY,
  password_hash TEXT NOT NULL,
  state TEXT NOT NULL DEFAULT 'registered' CHECK (state IN ('registered', 'U', 'P')),
  manual TEXT NOT NULL DEFAULT '',
  disabled INTEGER NOT NULL DEFAULT 0 CHECK (disabled IN (0, 1)),
  changed BIGINT NOT NULL
);
CREATE TABLE registrations (
  serial TEXT PRIMARY KEY REFERENCES accounts (serial),
  lang TEXT NOT NULL,
  fields TEXT NOT NULL,
  received BIGINT NOT NULL
);
CREATE TABLE logs (
  serial TEXT NOT NULL REFERENCES accounts (serial),
  path TEXT NOT NULL,
  bytes BIGINT NOT NULL,
  received BIGINT NOT NULL,
  PRIMARY KEY (serial, path)
);
)";

// This runs on every MigrateStore call, hence IF NOT EXISTS. The primary key keeps a version from
// being recorded twice.
const char* const kVersionTable =
    "CREATE TABLE IF NOT EXISTS schema_version (version INTEGER PRIMARY KEY, applied BIGINT NOT NULL)";

long long Now() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// Needs the version table to exist, so MigrateStore creates it first. A table without rows gives 0
// through COALESCE; -1 means failure, with the reason left in the error.
int CurrentVersion(SqlConnection& connection, SqlError& error) {
  const SqlResult read = connection.Run("SELECT COALESCE(MAX(version), 0) FROM schema_version");
  if (!read.ok) return error.From(read), -1;
  if (read.rows.size() != 1 || !read.rows[0][0]) return error.Say("schema_version unreadable"), -1;
  return std::stoi(*read.rows[0][0]);
}

}  // namespace

// Built once, on the first call. Versions must rise along the list, since the newest is read from
// the last entry and MigrateStore runs the entries in list order.
const std::vector<Migration>& StoreMigrations() {
  static const std::vector<Migration> migrations = {
      {1, "accounts, registrations and the log index", kAccounts},
      {2, "releases, client releases and manuals", kReleaseTables},
  };
  return migrations;
}

int LatestSchemaVersion() { return StoreMigrations().back().version; }

bool MigrateStore(Database& database, std::string& error) {
  const SqlDialect dialect = database.Dialect();
  return database.Transact(
      [dialect](SqlConnection& connection, SqlError& failure) {
        // Nodes that start together queue here; the lock ends with the transaction.
        if (dialect == SqlDialect::Postgres) {
          // The lock has to come before the version is read: otherwise two nodes could both read 0
          // and both try to create the same tables. All nodes must use the same number, or they
          // would not wait for each other.
          const SqlResult locked = connection.Run("SELECT pg_advisory_xact_lock(7314034)");
          if (!locked.ok) return failure.From(locked);
        }
        const SqlResult made = connection.RunScript(kVersionTable);
        if (!made.ok) return failure.From(made);
        const int current = CurrentVersion(connection, failure);
        if (current < 0) return false;
        if (current > LatestSchemaVersion()) {
          return failure.Say("the store is at schema version " + std::to_string(current) +
                             ", newer than this kr7314-service knows (" + std::to_string(LatestSchemaVersion()) + ")");
        }
        for (const Migration& migration : StoreMigrations()) {
          // A store at version 1 skips entry 1, runs entry 2 and records 2; one already at 2 runs
          // nothing.
          if (migration.version <= current) continue;
          const char* sql = dialect == SqlDialect::Postgres && migration.postgresSql ? migration.postgresSql
                                                                                     : migration.sql;
          const SqlResult applied = connection.RunScript(sql);
          if (!applied.ok) {
            return failure.Say("migration " + std::to_string(migration.version) + ": " + applied.error);
          }
          const SqlResult noted = connection.Run("INSERT INTO schema_version (version, applied) VALUES ($1, $2)",
                                                 {std::to_string(migration.version), std::to_string(Now())});
          if (!noted.ok) return failure.From(noted);
        }
        return true;
      },
      error);
}

// Only reads, and unlike MigrateStore does not create the version table, so it can be asked about
// a database that was never set up.
int StoreSchemaVersion(Database& database, std::string& error) {
  int version = -1;
  const bool read = database.Read(
      [&version](SqlConnection& connection, SqlError& failure) {
        const SqlResult read = connection.Run("SELECT COALESCE(MAX(version), 0) FROM schema_version");
        if (!read.ok) {
          version = 0;  // no table yet: an empty database
          return true;
        }
        if (read.rows.size() != 1 || !read.rows[0][0]) return failure.Say("schema_version unreadable");
        version = std::stoi(*read.rows[0][0]);
        return true;
      },
      error);
  return read ? version : -1;
}

}  // namespace kr7314svc
