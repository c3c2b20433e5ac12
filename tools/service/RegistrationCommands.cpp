/*
 * Runs the operator's commands that print the stored registrations or confirm one of them. Both
 * entry points read the same options and end in the same confirmation code, so the two spellings
 * behave alike. The exit status is 0 on success, 1 when the store cannot be opened or refuses the
 * request, and 2 when the command line is wrong. Results go to stdout and messages to stderr, so
 * the listing can be piped.
 */
#include "RegistrationCommands.h"

#include <cstdio>
#include <string>

#include <nlohmann/json.hpp>

#include "CommandLine.h"
#include "Store.h"

namespace kr7314svc {
namespace {

constexpr const char* kUsage =
    "usage: kr7314-service registrations list --data DIR [--database URL]\n"
    "       kr7314-service registrations confirm SERIAL --data DIR [--database URL]\n";

int Confirm(const CommandArgs& args, const std::string& serial) {
  auto store = OpenCommandStore(args, false, "confirm");
  if (!store) return 1;
  std::string error;
  // The two expected refusals have their own wording; the store's error text is printed just for
  // the outcomes that reach the default case.
  switch (store->Confirm(serial, error)) {
    case StoreOutcome::Done:
      std::printf("%s is registered\n", serial.c_str());
      return 0;
    case StoreOutcome::NoAccount:
      std::fprintf(stderr, "confirm: no account %s\n", serial.c_str());
      return 1;
    case StoreOutcome::NotApplicable:
      std::fprintf(stderr, "confirm: no registration of %s to confirm\n", serial.c_str());
      return 1;
    default:
      std::fprintf(stderr, "confirm: %s\n", error.c_str());
      return 1;
  }
}

int List(const CommandArgs& args) {
  auto store = OpenCommandStore(args, false, "registrations list");
  if (!store) return 1;
  std::string error;
  const auto registrations = store->Registrations(error);
  // The comma operator prints the message and then makes 1 the returned value.
  if (!registrations) return std::fprintf(stderr, "registrations: %s\n", error.c_str()), 1;
  // One JSON object a line: the texts are the units' own, in any script.
  for (const auto& registration : *registrations) {
    // Parsing with exceptions off gives a discarded value for broken text. An empty object takes
    // its place, so one bad entry still gets its line and does not end the listing.
    nlohmann::json fields = nlohmann::json::parse(registration.fields, nullptr, false);
    if (fields.is_discarded()) fields = nlohmann::json::object();
    const nlohmann::json line = {{"serial", registration.serial},
                                 {"state", AccountStateText(registration.state)},
                                 {"lang", registration.lang},
                                 {"received", registration.received},
                                 {"fields", fields}};
    // An indent of -1 keeps the object on one line, and the replace handler substitutes invalid
    // UTF-8 where dump would otherwise throw.
    std::printf("%s\n", line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace).c_str());
  }
  return 0;
}

}  // namespace

int RegistrationsCommand(int argc, char** argv) {
  std::string error;
  const auto args = ParseCommandArgs(argc, argv, 2, {"--data", "--database"}, error);
  // The number of words must match exactly, so "list" with an extra word falls through to the
  // usage text.
  if (args && args->words.size() == 1 && args->words[0] == "list") return List(*args);
  if (args && args->words.size() == 2 && args->words[0] == "confirm") return Confirm(*args, args->words[1]);
  // The error can be empty here, when the options were read but the words fit neither form; the
  // usage text alone is then printed.
  if (!error.empty()) std::fprintf(stderr, "registrations: %s\n", error.c_str());
  std::fputs(kUsage, stderr);
  return 2;
}

int ConfirmCommand(int argc, char** argv) {
  std::string error;
  const auto args = ParseCommandArgs(argc, argv, 2, {"--data", "--database"}, error);
  if (!args || args->words.size() != 1) {
    std::fputs("usage: kr7314-service confirm SERIAL --data DIR [--database URL]\n", stderr);
    return 2;
  }
  return Confirm(*args, args->words[0]);
}

}  // namespace kr7314svc
