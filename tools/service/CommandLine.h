#pragma once
// The arguments of one subcommand: its words and its --options (each with
// one value), in any order, and the store the data folder uses.
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "PasswordHash.h"

namespace kr7314svc {

class Store;

struct CommandArgs {
  std::vector<std::string> words;
  std::map<std::string, std::string> options;  // "--data" -> "DIR"

  std::optional<std::string> Option(const std::string& name) const;
};

// argv[first..] split into words and the options `known` names; nothing,
// with `error` set, for an unknown option, one without a value or one given twice.
std::optional<CommandArgs> ParseCommandArgs(int argc, char** argv, int first, const std::set<std::string>& known,
                                            std::string& error);

// The store of --data DIR [--database URL]; `create` makes an SQLite one
// where there is none. Tells stderr why when it cannot.
std::unique_ptr<Store> OpenCommandStore(const CommandArgs& args, bool create, const char* command);

// A password from --password-file F ("-" for stdin): its first line, without
// the line end. Nothing, with `error` set, when it is unreadable or empty.
std::optional<std::string> ReadPasswordFrom(const std::string& file, std::string& error);

// A password made up for an account, printed once to the operator.
std::optional<std::string> MakeUpPassword();

// --cost ln=L[,r=R][,p=P], by default the standard cost; nothing (and
// stderr told) for one out of bounds.
std::optional<ScryptCost> CostOption(const CommandArgs& args, const char* command);

// Whether a serial can be an account's: one plain path component, no '&'.
bool IsUsableSerial(const std::string& serial);

}  // namespace kr7314svc
