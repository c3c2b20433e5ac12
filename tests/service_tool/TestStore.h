#pragma once
// Where the service tests keep their store: SQLite in the data folder, or,
// when KR7314_TEST_DATABASE names one (with_postgres.sh sets it), a
// PostgreSQL database that each test empties first.
#include <cstdlib>
#include <filesystem>
#include <string>

#include "Database.h"
#include "StoreCommands.h"

namespace kr7314svc::testing {

inline std::string TestDatabaseUrl() {
  const char* url = std::getenv("KR7314_TEST_DATABASE");
  return url ? url : "";
}

// Drops every table of the test database; nothing for SQLite, whose file
// lives in the test's own folder. False, `error` set, when it cannot.
inline bool EmptyTestDatabase(const std::string& url, std::string& error) {
  if (url.empty()) return true;
  auto database = Database::Open(url, false, error);
  if (!database) return false;
  return database->Read(
      [](SqlConnection& connection, SqlError& failure) {
        const SqlResult dropped = connection.RunScript("DROP SCHEMA public CASCADE; CREATE SCHEMA public;");
        return dropped.ok || failure.From(dropped);
      },
      error);
}

// A low cost: tests make many hashes, and the cost is the record's own.
inline constexpr ScryptCost kTestCost{4, 8, 1};

// Moves the accounts a test wrote into <dataDir>/config.json into an empty
// store, as an operator's import-config would.
inline bool ImportTestConfig(const std::filesystem::path& dataDir, std::string& error) {
  if (!EmptyTestDatabase(TestDatabaseUrl(), error)) return false;
  ConfigImport imported;
  return ImportConfig(dataDir, TestDatabaseUrl(), kTestCost, imported, error);
}

}  // namespace kr7314svc::testing
