/*
 * Runs the "accounts" subcommands, which add, change, list and import the accounts in the
 * service's store. AccountsCommand parses the arguments, checks the word count and passes them to
 * one handler per action. The handlers that take passwords hash them first, and each opens the
 * store only after its own arguments have been checked. The exit code is 0 for success, 1 for a
 * failure while running and 2 for a wrong command line. ParseAccountLines does the reading for
 * import and touches no store.
 */
#include "AccountCommands.h"

#include <cstdio>

#include <nlohmann/json.hpp>

#include "CommandLine.h"
#include "PasswordHash.h"
#include "ReleaseImport.h"
#include "Store.h"
#include "WholeFile.h"

namespace kr7314svc {

namespace {

constexpr const char* kUsage =
    "usage: kr7314-service accounts add SERIAL [--password-file FILE|-] [--state registered|U|P]\n"
    "                               [--manual PATH] [--cost COST] --data DIR [--database URL]\n"
    "       kr7314-service accounts disable SERIAL --data DIR [--database URL]\n"
    "       kr7314-service accounts reset-password SERIAL [--password-file FILE|-] [--cost COST] --data DIR\n"
    "       kr7314-service accounts set SERIAL [--state registered|U|P] [--manual PATH] --data DIR\n"
    "       kr7314-service accounts list --data DIR [--database URL]\n"
    "       kr7314-service accounts import FILE [--cost COST] --data DIR [--database URL]\n";

// Returns the exit code itself, so that callers can end with it directly. An empty error prints
// the usage alone.
int Usage(const std::string& error) {
  if (!error.empty()) std::fprintf(stderr, "accounts: %s\n", error.c_str());
  std::fputs(kUsage, stderr);
  return 2;
}

// CSV fields of one line: quoted fields may hold commas and doubled quotes.
std::optional<std::vector<std::string>> CsvFields(std::string_view line) {
  // Starts with one field, so a line without commas still gives one. For example, A1,"x,y",U gives
  // A1, then x,y, then U.
  std::vector<std::string> fields(1);
  bool quoted = false;
  // Stays set after the closing quote until the next comma: it lets "a"b be refused, and tells a
  // finished empty "" from a field not yet begun.
  bool wasQuoted = false;
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (quoted) {
      if (c == '"' && i + 1 < line.size() && line[i + 1] == '"') {
        fields.back().push_back('"');
        ++i;
      } else if (c == '"') {
        quoted = false;
      } else {
        fields.back().push_back(c);
      }
    } else if (c == ',') {
      fields.emplace_back();
      wasQuoted = false;
    } else if (c == '"' && fields.back().empty() && !wasQuoted) {
      // A quote opens a field only as its first character; in a"b it is kept as text.
      quoted = wasQuoted = true;
    } else if (wasQuoted) {
      return std::nullopt;  // text after a closing quote
    } else {
      fields.back().push_back(c);
    }
  }
  if (quoted) return std::nullopt;
  return fields;
}

// Sets madeUp just when no --password-file was given, so that the caller knows to show the
// password; the caller must start it as false.
std::optional<std::string> MakePassword(const CommandArgs& args, bool& madeUp, std::string& error) {
  if (const auto file = args.Option("--password-file")) return ReadPasswordFrom(*file, error);
  madeUp = true;
  auto password = MakeUpPassword();
  if (!password) error = "cannot make up a password";
  return password;
}

// Nothing means either no --state or a bad one. Only error tells the two apart, so callers must
// pass it empty and test it before using the result.
std::optional<AccountState> StateOption(const CommandArgs& args, std::string& error) {
  const auto text = args.Option("--state");
  if (!text) return std::nullopt;
  const auto state = AccountStateFromText(*text);
  if (!state) error = "--state wants registered, U or P";
  return state;
}

int Add(const CommandArgs& args) {
  std::string error;
  const std::string& serial = args.words[1];
  if (!IsUsableSerial(serial)) return Usage("serial '" + serial + "' is not usable");
  const auto state = StateOption(args, error);
  if (!error.empty()) return Usage(error);
  const auto cost = CostOption(args, "accounts add");
  if (!cost) return 2;
  bool madeUp = false;
  const auto password = MakePassword(args, madeUp, error);
  // The comma operator makes these returns print the message and then yield 1.
  if (!password) return std::fprintf(stderr, "accounts add: %s\n", error.c_str()), 1;
  const auto hash = HashPassword(*password, *cost);
  if (!hash) return std::fprintf(stderr, "accounts add: cannot hash the password\n"), 1;
  auto store = OpenCommandStore(args, false, "accounts add");
  if (!store) return 1;
  const StoredAccount account{serial, *hash, state.value_or(AccountState::Registered),
                              args.Option("--manual").value_or(""), false};
  // Published ahead of the account, so a failure here ends the command before an account naming
  // that manual is added.
  if (!account.manual.empty() &&
      !PublishAccountManual(*args.Option("--data"), account.manual, serial, store->Db(), error))
    return std::fprintf(stderr, "accounts add: %s\n", error.c_str()), 1;
  const StoreOutcome added = store->AddAccounts({account}, error);
  if (added != StoreOutcome::Done) return std::fprintf(stderr, "accounts add: %s\n", error.c_str()), 1;
  std::printf("account %s added\n", serial.c_str());
  // A made-up password must be shown now: the store was given just its hash.
  if (madeUp) std::printf("password: %s\n", password->c_str());
  return 0;
}

int ResetPassword(const CommandArgs& args) {
  std::string error;
  const std::string& serial = args.words[1];
  const auto cost = CostOption(args, "accounts reset-password");
  if (!cost) return 2;
  bool madeUp = false;
  const auto password = MakePassword(args, madeUp, error);
  if (!password) return std::fprintf(stderr, "accounts reset-password: %s\n", error.c_str()), 1;
  const auto hash = HashPassword(*password, *cost);
  if (!hash) return std::fprintf(stderr, "accounts reset-password: cannot hash the password\n"), 1;
  auto store = OpenCommandStore(args, false, "accounts reset-password");
  if (!store) return 1;
  const StoreOutcome changed = store->SetPasswordHash(serial, *hash, error);
  // A missing account is told apart from other failures, so that the message can name the serial
  // instead of relying on error.
  if (changed == StoreOutcome::NoAccount) return std::fprintf(stderr, "accounts: no account %s\n", serial.c_str()), 1;
  if (changed != StoreOutcome::Done) return std::fprintf(stderr, "accounts: %s\n", error.c_str()), 1;
  std::printf("password of %s reset\n", serial.c_str());
  if (madeUp) std::printf("password: %s\n", password->c_str());
  return 0;
}

int Disable(const CommandArgs& args) {
  std::string error;
  const std::string& serial = args.words[1];
  auto store = OpenCommandStore(args, false, "accounts disable");
  if (!store) return 1;
  const StoreOutcome changed = store->Disable(serial, error);
  if (changed == StoreOutcome::NoAccount) return std::fprintf(stderr, "accounts: no account %s\n", serial.c_str()), 1;
  if (changed != StoreOutcome::Done) return std::fprintf(stderr, "accounts: %s\n", error.c_str()), 1;
  std::printf("account %s disabled\n", serial.c_str());
  return 0;
}

int Set(const CommandArgs& args) {
  std::string error;
  const std::string& serial = args.words[1];
  const auto state = StateOption(args, error);
  if (!error.empty()) return Usage(error);
  const auto manual = args.Option("--manual");
  if (!state && !manual) return Usage("set wants --state or --manual");
  auto store = OpenCommandStore(args, false, "accounts set");
  if (!store) return 1;
  // An empty --manual skips publishing, as it names no file, but still reaches SetAccount as an
  // empty text, unlike an absent option, which arrives as nullopt.
  if (manual && !manual->empty() && !PublishAccountManual(*args.Option("--data"), *manual, serial, store->Db(), error))
    return std::fprintf(stderr, "accounts set: %s\n", error.c_str()), 1;
  const StoreOutcome changed = store->SetAccount(serial, state, manual, error);
  if (changed == StoreOutcome::NoAccount) return std::fprintf(stderr, "accounts: no account %s\n", serial.c_str()), 1;
  if (changed != StoreOutcome::Done) return std::fprintf(stderr, "accounts: %s\n", error.c_str()), 1;
  std::printf("account %s changed\n", serial.c_str());
  return 0;
}

int List(const CommandArgs& args) {
  std::string error;
  auto store = OpenCommandStore(args, false, "accounts list");
  if (!store) return 1;
  const auto accounts = store->Accounts(error);
  if (!accounts) return std::fprintf(stderr, "accounts: %s\n", error.c_str()), 1;
  for (const auto& account : *accounts) {
    const nlohmann::json line = {{"serial", account.serial},
                                 {"state", AccountStateText(account.state)},
                                 {"manual", account.manual},
                                 {"disabled", account.disabled}};
    // The -1 keeps each object on one line, and replace puts U+FFFD for invalid UTF-8, where the
    // default handler would throw and end the listing.
    std::printf("%s\n", line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace).c_str());
  }
  return 0;
}

// Parses the whole file before opening the store, so a bad line anywhere stops the import with no
// account added.
int Import(const CommandArgs& args) {
  std::string error;
  const auto cost = CostOption(args, "accounts import");
  if (!cost) return 2;
  const auto text = ReadWholeFile(args.words[1], error);
  if (!text) return std::fprintf(stderr, "accounts import: %s\n", error.c_str()), 1;
  const auto lines = ParseAccountLines(*text, error);
  if (!lines) return std::fprintf(stderr, "accounts import: %s\n", error.c_str()), 1;
  auto store = OpenCommandStore(args, false, "accounts import");
  if (!store) return 1;
  std::vector<std::string> passwords;
  // The hashes are matched to the lines by index below, so the passwords must stay in the order of
  // lines.
  for (const auto& line : *lines) passwords.push_back(line.password);
  const auto hashes = HashPasswords(passwords, *cost);
  if (!hashes) return std::fprintf(stderr, "accounts import: cannot hash the passwords\n"), 1;
  std::vector<StoredAccount> accounts;
  for (std::size_t i = 0; i < lines->size(); ++i)
    accounts.push_back({(*lines)[i].serial, (*hashes)[i], (*lines)[i].state, "", false});
  // All accounts go in one call, so one outcome answers for the whole file.
  if (store->AddAccounts(accounts, error) != StoreOutcome::Done) {
    std::fprintf(stderr, "accounts import: %s; nothing imported\n", error.c_str());
    return 1;
  }
  std::printf("imported %zu accounts\n", accounts.size());
  return 0;
}

}  // namespace

// Reads one account per line, each either a JSON object or CSV, so a file may mix both. The first
// bad line gives up the whole text, with its number in error; a text of blank lines gives an empty
// list.
std::optional<std::vector<AccountLine>> ParseAccountLines(std::string_view text, std::string& error) {
  std::vector<AccountLine> lines;
  int number = 0;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    // Counted before blank lines are skipped, so that messages give the number an editor shows.
    ++number;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.find_first_not_of(" \t") == std::string_view::npos) continue;
    const auto fail = [&](const std::string& why) {
      error = "line " + std::to_string(number) + ": " + why;
      return std::nullopt;
    };
    AccountLine account;
    std::string state = "registered";
    // Blank lines were skipped above, so front() is defined. The brace must be the very first
    // character: an indented object is read as CSV.
    if (line.front() == '{') {
      // With exceptions off, malformed JSON gives a discarded value, which is_object() turns down
      // like any other non-object.
      const nlohmann::json item = nlohmann::json::parse(line, nullptr, false);
      if (!item.is_object() || !item.contains("serial") || !item["serial"].is_string() || !item.contains("password") ||
          !item["password"].is_string()) {
        return fail("not an object with serial and password");
      }
      account.serial = item["serial"].get<std::string>();
      account.password = item["password"].get<std::string>();
      if (item.contains("state")) {
        if (!item["state"].is_string()) return fail("state is not a text");
        state = item["state"].get<std::string>();
      }
    } else {
      const auto fields = CsvFields(line);
      if (!fields) return fail("malformed quotes");
      // Tested before the field count, so a header may have any number of columns. On a later line
      // "serial" is taken as data.
      if (number == 1 && (*fields)[0] == "serial") continue;  // the header
      if (fields->size() < 2 || fields->size() > 3) return fail("wants serial,password[,state]");
      account.serial = (*fields)[0];
      account.password = (*fields)[1];
      if (fields->size() == 3) state = (*fields)[2];
    }
    const auto parsed = AccountStateFromText(state);
    if (!parsed) return fail("state wants registered, U or P");
    account.state = *parsed;
    if (!IsUsableSerial(account.serial)) return fail("serial '" + account.serial + "' is not usable");
    if (account.password.empty()) return fail("empty password");
    lines.push_back(std::move(account));
  }
  return lines;
}

int AccountsCommand(int argc, char** argv) {
  std::string error;
  // Parsing starts at index 2, after the program name and the command word, so words[0] is the
  // action.
  const auto args = ParseCommandArgs(
      argc, argv, 2, {"--data", "--database", "--password-file", "--state", "--manual", "--cost"}, error);
  if (!args) return Usage(error);
  if (args->words.empty()) return Usage("");
  const std::string& action = args->words[0];
  // Each action but list needs a serial or a file name; this check is what makes args.words[1]
  // valid in the handlers.
  const std::size_t wanted = action == "list" ? 1 : 2;
  if (args->words.size() != wanted) return Usage("");
  if (action == "add") return Add(*args);
  if (action == "disable") return Disable(*args);
  if (action == "reset-password") return ResetPassword(*args);
  if (action == "set") return Set(*args);
  if (action == "list") return List(*args);
  if (action == "import") return Import(*args);
  return Usage("unknown action " + action);
}

}  // namespace kr7314svc
