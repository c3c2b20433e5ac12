#include "CommandLine.h"

#include <cstdio>
#include <fstream>
#include <iostream>

#include "Digest.h"
#include "ServiceConfig.h"
#include "Store.h"

namespace kr7314svc {

std::optional<std::string> CommandArgs::Option(const std::string& name) const {
  const auto found = options.find(name);
  if (found == options.end()) return std::nullopt;
  return found->second;
}

std::optional<CommandArgs> ParseCommandArgs(int argc, char** argv, int first, const std::set<std::string>& known,
                                            std::string& error) {
  CommandArgs args;
  for (int i = first; i < argc; ++i) {
    const std::string arg = argv[i];
    if (!arg.starts_with("--")) {
      args.words.push_back(arg);
      continue;
    }
    if (!known.contains(arg)) {
      error = "unknown option " + arg;
      return std::nullopt;
    }
    if (i + 1 >= argc) {
      error = arg + " wants a value";
      return std::nullopt;
    }
    if (!args.options.emplace(arg, argv[++i]).second) {
      error = arg + " is given twice";
      return std::nullopt;
    }
  }
  return args;
}

std::unique_ptr<Store> OpenCommandStore(const CommandArgs& args, bool create, const char* command) {
  const auto data = args.Option("--data");
  if (!data) {
    std::fprintf(stderr, "%s: --data DIR is needed\n", command);
    return nullptr;
  }
  std::string error;
  auto store = Store::Open(*data, args.Option("--database").value_or(""), create, error);
  if (!store) std::fprintf(stderr, "%s: %s\n", command, error.c_str());
  return store;
}

std::optional<std::string> ReadPasswordFrom(const std::string& file, std::string& error) {
  std::string line;
  if (file == "-") {
    std::getline(std::cin, line);
  } else {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
      error = "cannot read " + file;
      return std::nullopt;
    }
    std::getline(in, line);
  }
  if (!line.empty() && line.back() == '\r') line.pop_back();
  if (line.empty()) {
    error = "the password is empty";
    return std::nullopt;
  }
  return line;
}

std::optional<std::string> MakeUpPassword() { return RandomHex(8); }

std::optional<ScryptCost> CostOption(const CommandArgs& args, const char* command) {
  const auto text = args.Option("--cost");
  if (!text) return ScryptCost{};
  auto cost = ParseScryptCost(*text);
  if (!cost) std::fprintf(stderr, "%s: --cost wants ln=L[,r=R][,p=P] (ln 1..20, r 1..32, p 1..16)\n", command);
  return cost;
}

bool IsUsableSerial(const std::string& serial) {
  return IsPlainPathComponent(serial) && serial.find('&') == std::string::npos;
}

}  // namespace kr7314svc
