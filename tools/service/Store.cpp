/*
 * Keeps accounts, registrations and log records in an SQL database, either a SQLite file in the
 * data folder or a PostgreSQL server. Open brings the schema up to date before a Store exists, so
 * the methods can count on their tables. Each query runs in a callback given to Read or Transact,
 * which reports trouble through SqlError and leaves its findings in captured variables. The method
 * then turns these into its result. Callbacks that gather lists, counts or outcomes set them
 * afresh, so a repeated run does not build on an earlier one.
 */
#include "Store.h"

#include <chrono>
#include <set>
#include <system_error>

#include "StoreSchema.h"

namespace kr7314svc {
namespace fs = std::filesystem;

namespace {

// A NULL column reads as an empty string, so callers cannot tell the two apart.
std::string Text(const SqlValue& value) { return value.value_or(std::string()); }

}  // namespace

long long UnixNow() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

const char* AccountStateText(AccountState state) {
  switch (state) {
    case AccountState::Registered:
      return "registered";
    case AccountState::NeedsRegistration:
      return "U";
    case AccountState::AwaitingConfirmation:
      return "P";
  }
  return "registered";
}

// The exact inverse of AccountStateText, upper and lower case included. What an unknown word means
// is left to the caller.
std::optional<AccountState> AccountStateFromText(std::string_view text) {
  if (text == "registered") return AccountState::Registered;
  if (text == "U") return AccountState::NeedsRegistration;
  if (text == "P") return AccountState::AwaitingConfirmation;
  return std::nullopt;
}

// An empty `databaseUrl` chooses the SQLite file in `dataDir`; any other value must be a
// PostgreSQL address.
std::unique_ptr<Store> Store::Open(const fs::path& dataDir, const std::string& databaseUrl, bool create,
                                   std::string& error) {
  const bool postgres = !databaseUrl.empty();
  if (postgres && !Database::IsPostgresUrl(databaseUrl)) {
    error = "--database wants a postgresql:// address";
    return nullptr;
  }
  const fs::path file = dataDir / kStoreFileName;
  std::error_code ec;
  // Asked before the database is opened, since opening may create the file and the answer would
  // then be lost.
  const bool fresh = !postgres && !fs::exists(file, ec);
  if (fresh && !create) {
    error = "no store in " + dataDir.string() + " (kr7314-service init or import-config makes one)";
    return nullptr;
  }
  auto database = Database::Open(postgres ? databaseUrl : file.string(), create, error);
  if (!database) return nullptr;
  // Only a file that was not there before gets its mode set; an existing one keeps the mode it
  // has.
  if (fresh) {
    // Password hashes are for the service's eyes only; the WAL and shared
    // memory files SQLite adds take this mode from the database file.
    fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write, ec);
    if (ec) {
      error = file.string() + ": " + ec.message();
      return nullptr;
    }
  }
  // Runs on every open, for both kinds of database, and no Store is handed out if it fails.
  if (!MigrateStore(*database, error)) return nullptr;
  return std::make_unique<Store>(std::move(database));
}

Store::Store(std::unique_ptr<Database> database) : database_(std::move(database)) {}

// No account and an empty `error` mean that the serial is unknown; no account and a message mean
// that the lookup failed. Clearing `error` first keeps an old message from blurring the two.
std::optional<StoredAccount> Store::FindAccount(const std::string& serial, std::string& error) {
  std::optional<StoredAccount> account;
  error.clear();
  database_->Read(
      [&](SqlConnection& connection, SqlError& failure) {
        const SqlResult read = connection.Run(
            "SELECT serial, password_hash, state, manual, disabled FROM accounts WHERE serial = $1", {serial});
        if (!read.ok) return failure.From(read);
        // Finding no row is a successful read, so this is no failure.
        if (read.rows.empty()) return true;
        const SqlRow& row = read.rows.front();
        const auto state = AccountStateFromText(Text(row[2]));
        if (!state) return failure.Say("account " + serial + ": unknown state");
        // Columns arrive as text, so the flag is compared with "1".
        account = StoredAccount{Text(row[0]), Text(row[1]), *state, Text(row[3]), Text(row[4]) == "1"};
        return true;
      },
      error);
  return account;
}

namespace {

// With `skipTaken`, a serial already in the table is no error: the insert changes 0 rows and the
// caller decides what that means. Without it, the same case comes back as a failed statement.
SqlResult InsertAccount(SqlConnection& connection, const StoredAccount& account, bool skipTaken) {
  const std::string sql = std::string(
                              "INSERT INTO accounts (serial, password_hash, state, manual, disabled, changed) "
                              "VALUES ($1, $2, $3, $4, $5, $6)") +
                          (skipTaken ? " ON CONFLICT (serial) DO NOTHING" : "");
  return connection.Run(sql, {account.serial, account.passwordHash, std::string(AccountStateText(account.state)),
                              account.manual, std::string(account.disabled ? "1" : "0"), std::to_string(UnixNow())});
}

}  // namespace

// A taken serial ends the callback as failed, unlike in ImportMissing, which passes over it.
StoreOutcome Store::AddAccounts(const std::vector<StoredAccount>& accounts, std::string& error) {
  // Repeats within the list are caught before the database is touched. For A, B, A the third
  // insert would otherwise meet the row of the first and wrongly report that the account had
  // existed before.
  std::set<std::string> serials;
  for (const auto& account : accounts) {
    if (!serials.insert(account.serial).second) {
      error = "serial " + account.serial + " is given twice";
      return StoreOutcome::Exists;
    }
  }
  StoreOutcome outcome = StoreOutcome::Done;
  const bool done = database_->Transact(
      [&](SqlConnection& connection, SqlError& failure) {
        outcome = StoreOutcome::Done;
        for (const auto& account : accounts) {
          // Taken serials are found by the insert itself, under its lock.
          const SqlResult added = InsertAccount(connection, account, true);
          if (!added.ok) return failure.From(added);
          if (added.changed == 0) {
            outcome = StoreOutcome::Exists;
            return failure.Say("account " + account.serial + " exists already");
          }
        }
        return true;
      },
      error);
  if (done) return StoreOutcome::Done;
  // The transaction fails both for a taken serial and for a database error; `outcome` tells them
  // apart.
  return outcome == StoreOutcome::Exists ? StoreOutcome::Exists : StoreOutcome::Failed;
}

// Adds what is not there yet and leaves existing rows untouched, so a second import of the same
// data counts 0 and 0. The counts are of rows really inserted, not of entries given.
std::optional<Store::Imported> Store::ImportMissing(const std::vector<StoredAccount>& accounts,
                                                    const std::vector<StoredRegistration>& registrations,
                                                    std::string& error) {
  Imported imported;
  const bool done = database_->Transact(
      [&](SqlConnection& connection, SqlError& failure) {
        // Without this, a repeated run would add its counts to those of the run before.
        imported = Imported{};
        for (const auto& account : accounts) {
          const SqlResult inserted = InsertAccount(connection, account, true);
          if (!inserted.ok) return failure.From(inserted);
          imported.accounts += inserted.changed;
        }
        // Registrations come after the accounts, because the insert takes only those whose account
        // exists, including ones added just above. Of three registrations, one without an account
        // and one already stored, only the third is inserted and counted.
        for (const auto& registration : registrations) {
          const SqlResult kept = connection.Run(
              "INSERT INTO registrations (serial, lang, fields, received) "
              "SELECT $1, $2, $3, $4 WHERE EXISTS (SELECT 1 FROM accounts WHERE serial = $1) "
              "ON CONFLICT (serial) DO NOTHING",
              {registration.serial, registration.lang, registration.fields, std::to_string(registration.received)});
          if (!kept.ok) return failure.From(kept);
          imported.registrations += kept.changed;
        }
        return true;
      },
      error);
  if (!done) return std::nullopt;
  return imported;
}

namespace {

// One UPDATE of one account: NoAccount when no row matched.
StoreOutcome UpdateAccount(Database& database, const std::string& sql, const std::vector<SqlValue>& params,
                           std::string& error) {
  long long changed = 0;
  const bool done = database.Transact(
      [&](SqlConnection& connection, SqlError& failure) {
        const SqlResult updated = connection.Run(sql, params);
        if (!updated.ok) return failure.From(updated);
        // Assigned, not added, so only the last run counts.
        changed = updated.changed;
        return true;
      },
      error);
  // A failed transaction is reported before the count is looked at: 0 rows means an unknown serial
  // only when the statement ran.
  if (!done) return StoreOutcome::Failed;
  return changed > 0 ? StoreOutcome::Done : StoreOutcome::NoAccount;
}

}  // namespace

StoreOutcome Store::SetPasswordHash(const std::string& serial, const std::string& hash, std::string& error) {
  return UpdateAccount(*database_, "UPDATE accounts SET password_hash = $2, changed = $3 WHERE serial = $1",
                       {serial, hash, std::to_string(UnixNow())}, error);
}

// The row stays, so the serial remains taken for AddAccounts. Disabling an account twice gives
// Done both times, since the row matches whatever its flag is.
StoreOutcome Store::Disable(const std::string& serial, std::string& error) {
  return UpdateAccount(*database_, "UPDATE accounts SET disabled = 1, changed = $2 WHERE serial = $1",
                       {serial, std::to_string(UnixNow())}, error);
}

// Stores the registration and sets the account to wait for confirmation, in one transaction. An
// account already registered keeps that state, but its registration is still replaced.
StoreOutcome Store::Register(const std::string& serial, const std::string& lang, const std::string& fieldsJson,
                             long long received, std::string& error) {
  StoreOutcome outcome = StoreOutcome::Done;
  const bool done = database_->Transact(
      [&](SqlConnection& connection, SqlError& failure) {
        outcome = StoreOutcome::Done;
        // The account's row is locked first, so a confirmation running at
        // the same time comes wholly before or wholly after this.
        const SqlResult waiting = connection.Run(
            "UPDATE accounts SET state = CASE WHEN state = 'registered' THEN state ELSE 'P' END, changed = $2 "
            "WHERE serial = $1",
            {serial, std::to_string(received)});
        if (!waiting.ok) return failure.From(waiting);
        // The update matches the row in any state, even when the state stays the same, so 0 rows
        // can only mean that the account does not exist.
        if (waiting.changed == 0) {
          outcome = StoreOutcome::NoAccount;
          return failure.Say("no account " + serial);
        }
        // An account has at most one registration: a later one overwrites the language, fields and
        // time of the earlier one.
        const SqlResult kept = connection.Run(
            "INSERT INTO registrations (serial, lang, fields, received) VALUES ($1, $2, $3, $4) "
            "ON CONFLICT (serial) DO UPDATE SET lang = excluded.lang, fields = excluded.fields, "
            "received = excluded.received",
            {serial, lang, fieldsJson, std::to_string(received)});
        if (!kept.ok) return failure.From(kept);
        return true;
      },
      error);
  if (done) return StoreOutcome::Done;
  // Any outcome other than NoAccount means here that a statement or the transaction itself failed.
  return outcome == StoreOutcome::NoAccount ? outcome : StoreOutcome::Failed;
}

// Registers an account only if a registration is stored for it. Confirming again also gives Done,
// because the update does not ask for the earlier state.
StoreOutcome Store::Confirm(const std::string& serial, std::string& error) {
  StoreOutcome outcome = StoreOutcome::Done;
  const bool done = database_->Transact(
      [&](SqlConnection& connection, SqlError& failure) {
        const SqlResult confirmed = connection.Run(
            "UPDATE accounts SET state = 'registered', changed = $2 WHERE serial = $1 "
            "AND EXISTS (SELECT 1 FROM registrations WHERE registrations.serial = $1)",
            {serial, std::to_string(UnixNow())});
        if (!confirmed.ok) return failure.From(confirmed);
        if (confirmed.changed > 0) {
          outcome = StoreOutcome::Done;
          return true;
        }
        // The update matched nothing either because the account is missing or because it has no
        // registration. This query finds out which: NoAccount for the first, NotApplicable for the
        // second.
        const SqlResult exists = connection.Run("SELECT 1 FROM accounts WHERE serial = $1", {serial});
        if (!exists.ok) return failure.From(exists);
        outcome = exists.rows.empty() ? StoreOutcome::NoAccount : StoreOutcome::NotApplicable;
        // Unlike in Register, a refusal is not a failed transaction here: nothing was changed, and
        // `outcome` carries the answer.
        return true;
      },
      error);
  return done ? outcome : StoreOutcome::Failed;
}

// Changes only what is given. No `manual` keeps the stored one, while an empty string is a value
// and clears it. With neither given, just the time of change is renewed, and an unknown serial
// still yields NoAccount.
StoreOutcome Store::SetAccount(const std::string& serial, std::optional<AccountState> state,
                               const std::optional<std::string>& manual, std::string& error) {
  // NULL leaves a column as it is.
  return UpdateAccount(
      *database_,
      "UPDATE accounts SET state = COALESCE($2, state), manual = COALESCE($3, manual), "
      "changed = $4 WHERE serial = $1",
      {serial, state ? SqlValue(AccountStateText(*state)) : SqlValue(), manual, std::to_string(UnixNow())}, error);
}

// Lists the accounts by serial without reading their password hashes, so `passwordHash` is empty
// in each entry and must not be written back.
std::optional<std::vector<StoredAccount>> Store::Accounts(std::string& error) {
  std::vector<StoredAccount> list;
  const bool done = database_->Read(
      [&](SqlConnection& connection, SqlError& failure) {
        list.clear();
        const SqlResult read = connection.Run("SELECT serial, state, manual, disabled FROM accounts ORDER BY serial");
        if (!read.ok) return failure.From(read);
        for (const SqlRow& row : read.rows) {
          // An unknown state is listed as registered, where FindAccount reports an error.
          list.push_back({Text(row[0]),
                          {},
                          AccountStateFromText(Text(row[1])).value_or(AccountState::Registered),
                          Text(row[2]),
                          Text(row[3]) == "1"});
        }
        return true;
      },
      error);
  if (!done) return std::nullopt;
  return list;
}

// Oldest first, with the serial deciding between equal times so that the order is stable. The join
// adds the account's present state, which is not kept with the registration.
std::optional<std::vector<StoredRegistration>> Store::Registrations(std::string& error) {
  std::vector<StoredRegistration> list;
  const bool done = database_->Read(
      [&](SqlConnection& connection, SqlError& failure) {
        list.clear();
        const SqlResult read = connection.Run(
            "SELECT r.serial, r.lang, r.fields, r.received, a.state FROM registrations r "
            "JOIN accounts a ON a.serial = r.serial ORDER BY r.received, r.serial");
        if (!read.ok) return failure.From(read);
        for (const SqlRow& row : read.rows) {
          list.push_back({Text(row[0]), Text(row[1]), Text(row[2]), std::stoll(Text(row[3])),
                          AccountStateFromText(Text(row[4])).value_or(AccountState::Registered)});
        }
        return true;
      },
      error);
  if (!done) return std::nullopt;
  return list;
}

// A log is known by its serial and path together. Recording the same pair again gives Exists and
// keeps the first entry's size and time.
StoreOutcome Store::AddLog(const StoredLog& log, std::string& error) {
  long long changed = 0;
  const bool done = database_->Transact(
      [&](SqlConnection& connection, SqlError& failure) {
        const SqlResult added = connection.Run(
            "INSERT INTO logs (serial, path, bytes, received) VALUES ($1, $2, $3, $4) "
            "ON CONFLICT (serial, path) DO NOTHING",
            {log.serial, log.path, std::to_string(log.bytes), std::to_string(log.received)});
        if (!added.ok) return failure.From(added);
        changed = added.changed;
        // A path already recorded is no failure; the count of 0 says so after the transaction.
        return true;
      },
      error);
  if (!done) return StoreOutcome::Failed;
  return changed > 0 ? StoreOutcome::Done : StoreOutcome::Exists;
}

// Adds up the recorded sizes of a unit's logs: 1000 and 500 give 1500. A result of -1 means the
// query failed, so callers must test for it before comparing with a quota.
long long Store::LogBytes(const std::string& serial, std::string& error) {
  long long bytes = -1;
  database_->Read(
      [&](SqlConnection& connection, SqlError& failure) {
        // SUM over no rows is NULL; COALESCE makes it 0 for a unit without logs.
        const SqlResult read = connection.Run("SELECT COALESCE(SUM(bytes), 0) FROM logs WHERE serial = $1", {serial});
        if (!read.ok) return failure.From(read);
        // A sum without GROUP BY yields exactly one row, even for an unknown serial.
        bytes = std::stoll(Text(read.rows.at(0)[0]));
        return true;
      },
      error);
  return bytes;
}

}  // namespace kr7314svc
