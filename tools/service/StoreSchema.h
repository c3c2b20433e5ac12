#pragma once
// The store's schema as one numbered list of migrations, the same for SQLite
// and PostgreSQL. A migration is never changed once released: a later change
// is a new entry at the end. The versions applied are kept in the table
// schema_version, one row each.
#include <string>
#include <vector>

#include "Database.h"

namespace kr7314svc {

struct Migration {
  int version;          // 1, 2, 3...: the list's order, no gaps
  const char* summary;  // what it adds, for the operator
  const char* sql;      // statements in the subset both databases take
  // Where PostgreSQL must be told otherwise; null: `sql` serves both.
  const char* postgresSql = nullptr;
};

const std::vector<Migration>& StoreMigrations();

// The version the newest migration gives.
int LatestSchemaVersion();

// Applies the migrations the database lacks, in order, in one transaction;
// several nodes starting at once apply each migration once. Refuses a
// database made by a newer service (a version this list does not reach).
bool MigrateStore(Database& database, std::string& error);

// The version the database is at, 0 for an empty one; -1 with `error` set.
int StoreSchemaVersion(Database& database, std::string& error);

}  // namespace kr7314svc
