#pragma once
// The service's store: accounts (password hashes, state, manual), the
// registrations units sent and the index of uploaded logs, in SQLite
// (service.db in the data folder) or PostgreSQL. Every change is one
// transaction, so writers from the service and from the command line never
// lose each other's work.
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Database.h"
#include "ServiceConfig.h"

namespace kr7314svc {

inline constexpr const char* kStoreFileName = "service.db";

struct StoredAccount {
  std::string serial;
  std::string passwordHash;  // PasswordHash.h's record, never a clear password
  AccountState state = AccountState::Registered;
  std::string manual;  // path below the data folder; empty when none
  bool disabled = false;
};

struct StoredRegistration {
  std::string serial;
  std::string lang;    // "en" or "ja"
  std::string fields;  // JSON object: form field -> UTF-8 text
  long long received = 0;
  AccountState state = AccountState::Registered;  // the account's, as of reading
};

struct StoredLog {
  std::string serial;
  std::string path;  // below logs/<serial>/, '/'-separated, as stored
  long long bytes = 0;
  long long received = 0;
};

enum class StoreOutcome {
  Done,
  NoAccount,      // no such serial
  Exists,         // the serial (or log path) is taken already
  NotApplicable,  // e.g. a confirmation without a registration
  Failed,         // the database failed; the error says why
};

const char* AccountStateText(AccountState state);  // "registered", "U", "P"
std::optional<AccountState> AccountStateFromText(std::string_view text);

class Store {
 public:
  // Opens the store the data folder uses: `databaseUrl` when given
  // ("postgresql://..."), else <dataDir>/service.db. `create` makes a new
  // SQLite file (mode 0600) where there is none; either way the schema is
  // brought to the newest version.
  static std::unique_ptr<Store> Open(const std::filesystem::path& dataDir, const std::string& databaseUrl, bool create,
                                     std::string& error);
  explicit Store(std::unique_ptr<Database> database);

  Database& Db() { return *database_; }

  // No value and an empty `error` when there is no such account.
  std::optional<StoredAccount> FindAccount(const std::string& serial, std::string& error);

  // All or none: Exists when one of the serials is taken already (or
  // repeated), and nothing is added.
  StoreOutcome AddAccounts(const std::vector<StoredAccount>& accounts, std::string& error);
  // Adds the accounts whose serial is free and the registrations of units
  // that have none, in one transaction, and leaves the rest untouched: for
  // imports that may be run again. Nothing on failure.
  struct Imported {
    long long accounts = 0;
    long long registrations = 0;
  };
  std::optional<Imported> ImportMissing(const std::vector<StoredAccount>& accounts,
                                        const std::vector<StoredRegistration>& registrations, std::string& error);
  // Changes what is given of the account's state and manual.
  StoreOutcome SetAccount(const std::string& serial, std::optional<AccountState> state,
                          const std::optional<std::string>& manual, std::string& error);
  // Every account, by serial; the hashes are left empty.
  std::optional<std::vector<StoredAccount>> Accounts(std::string& error);
  StoreOutcome SetPasswordHash(const std::string& serial, const std::string& hash, std::string& error);
  StoreOutcome Disable(const std::string& serial, std::string& error);

  // Keeps the unit's registration (replacing an earlier one) and, unless the
  // account is registered already, makes it wait for its confirmation ("P").
  StoreOutcome Register(const std::string& serial, const std::string& lang, const std::string& fieldsJson,
                        long long received, std::string& error);
  // The confirmation e-mail's link: the account becomes registered, when a
  // registration of it was received (else NotApplicable).
  StoreOutcome Confirm(const std::string& serial, std::string& error);
  std::optional<std::vector<StoredRegistration>> Registrations(std::string& error);

  // The index of uploaded logs.
  StoreOutcome AddLog(const StoredLog& log, std::string& error);
  // The bytes of the unit's logs together; -1 on failure.
  long long LogBytes(const std::string& serial, std::string& error);

 private:
  std::unique_ptr<Database> database_;
};

long long UnixNow();

}  // namespace kr7314svc
