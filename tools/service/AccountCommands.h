#pragma once
// `kr7314-service accounts ...`: the maker's accounts, changed through the
// store, each command one transaction. Passwords come from a file or stdin,
// never from the command line, where every user would see them in ps.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ServiceConfig.h"

namespace kr7314svc {

struct AccountLine {
  std::string serial;
  std::string password;
  AccountState state = AccountState::Registered;
};

// An import file: CSV (serial,password[,state], fields in double quotes
// where they hold a comma or a quote, an optional header line starting
// "serial") or JSON lines ({"serial": ..., "password": ..., "state": ...}).
// Nothing, with `error` naming the line, for a malformed one.
std::optional<std::vector<AccountLine>> ParseAccountLines(std::string_view text, std::string& error);

// accounts add|disable|reset-password|set|list|import ... --data DIR [--database URL]
int AccountsCommand(int argc, char** argv);

}  // namespace kr7314svc
