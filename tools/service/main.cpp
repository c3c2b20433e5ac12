// kr7314-service: the reference update web service.
//   kr7314-service --data DIR [--database URL] [--listen HOST:PORT] [--public-url URL] [--service-key KEYFILE]
//                  [--access-log FILE] [--accel-redirect PREFIX]
//   kr7314-service SUBCOMMAND ...   (init, init-demo, import-config, accounts, registrations, confirm,
//                                    release)
#include <csignal>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include <pthread.h>
#include <unistd.h>

#include "AccountCommands.h"
#include "DemoData.h"
#include "Digest.h"
#include "RegistrationCommands.h"
#include "ReleaseCommand.h"
#include "ServeLimits.h"
#include "StoreCommands.h"
#include "UpdateService.h"

namespace {

// Shown on stdout for help and on stderr for refused arguments. Both times main prints
// kLimitOptionsUsage straight after it, which is what "serving limits, below" points to.
constexpr const char* kUsage =
    "usage: kr7314-service --data DIR [--database URL] [--listen HOST:PORT] [--public-url URL]\n"
    "                      [--service-key KEYFILE] [--access-log FILE]\n"
    "                      [--accel-redirect PREFIX]\n"
    "       kr7314-service init --data DIR [--database URL]\n"
    "       kr7314-service import-config --data DIR [--database URL] [--cost COST]\n"
    "       kr7314-service accounts add|disable|reset-password|set|list|import ... --data DIR\n"
    "       kr7314-service registrations list|confirm SERIAL --data DIR\n"
    "       kr7314-service init-demo --data DIR [--database URL] [--password PASSWORD]\n"
    "       kr7314-service confirm SERIAL --data DIR\n"
    "       kr7314-service --data DIR ... [serving limits, below]\n"
    "       kr7314-service release publish|list|activate|export|client|manual ... --data DIR\n"
    "The service listens on 127.0.0.1:8314 unless told otherwise; port 0 picks a free port.\n"
    "Accounts and registrations are kept in DIR/service.db (SQLite), or in the PostgreSQL\n"
    "database --database postgresql://... names; init makes an empty store, import-config\n"
    "moves the accounts and registrations of a config.json into it.\n"
    "--public-url is where clients reach the service (http[s]://HOST[:PORT][/PREFIX], e.g. a TLS\n"
    "proxy in front of it): the new-client and manual addresses it gives start with it; by\n"
    "default they start with the address it listens on.\n"
    "--service-key signs every update answer with the Ed25519 private key in KEYFILE (made by\n"
    "kr7314-sign keygen, mode 0600); clients built with its public half refuse unsigned answers.\n"
    "--access-log appends one JSON line per request to FILE (default: standard output).\n"
    "--accel-redirect hands each file answer to nginx as X-Accel-Redirect: PREFIX followed by the\n"
    "name of its copy (the mark and the file) in DIR/accel/, which an internal location serves;\n"
    "new clients and manuals likewise, as they are.\n"
    "init-demo creates a demo data folder; without --password it makes up one and prints it.\n"
    "confirm (registrations confirm) marks a registered account as confirmed, as the link of\n"
    "its confirmation e-mail would.\n";

// Filled by ParseArgs for both init-demo and serving; initDemo picks which of the two main runs.
// For the plain strings, empty means not given. The optionals tell an empty value from an absent
// one, so `--public-url ""` still reaches SetPublicUrl, while `--access-log ""` is skipped.
struct Options {
  bool initDemo = false;
  std::string data;
  std::string listen = "127.0.0.1:8314";
  std::optional<std::string> password;
  std::optional<std::string> publicUrl;
  std::string serviceKey;
  std::string database;
  kr7314svc::ServeLimits limits;
  std::string accessLog;
  std::string accelPrefix;
};

// Gives nullopt for an unknown option, a missing value, a refused limit or no data folder; main
// then prints the usage and exits with 2. An option given twice keeps its last value.
std::optional<Options> ParseArgs(int argc, char** argv) {
  Options options;
  int i = 1;
  // Recognised only as the first argument, because the flag decides which options the loop
  // accepts: `init-demo --data d --listen :80` is refused, as is --password without init-demo.
  if (i < argc && std::string_view(argv[i]) == "init-demo") {
    options.initDemo = true;
    ++i;
  }
  for (; i < argc; ++i) {
    const std::string_view arg = argv[i];
    // Each option takes a value, so a last argument standing alone is refused here. The branches
    // below rely on this when they read the next argv entry.
    if (i + 1 >= argc) return std::nullopt;
    if (arg == "--data") {
      options.data = argv[++i];
    } else if (arg == "--database") {
      options.database = argv[++i];
    } else if (arg == "--listen" && !options.initDemo) {
      options.listen = argv[++i];
    } else if (arg == "--public-url" && !options.initDemo) {
      options.publicUrl = argv[++i];
    } else if (arg == "--service-key" && !options.initDemo) {
      options.serviceKey = argv[++i];
    } else if (arg == "--access-log" && !options.initDemo) {
      options.accessLog = argv[++i];
    } else if (arg == "--accel-redirect" && !options.initDemo) {
      options.accelPrefix = argv[++i];
    } else if (arg == "--password" && options.initDemo) {
      options.password = argv[++i];
    } else if (std::string error;
               !options.initDemo &&
               kr7314svc::ParseLimitOption(arg, argv[i + 1], options.limits, error) != kr7314svc::LimitOption::NotOne) {
      // A message here means the option is a limit but its value was refused. It is printed before
      // main adds the general usage.
      if (!error.empty()) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return std::nullopt;
      }
      // The value was read through argv[i + 1] without moving i, unlike in the branches above, so
      // it is stepped over here.
      ++i;
    } else {
      return std::nullopt;
    }
  }
  if (options.data.empty()) return std::nullopt;
  return options;
}

int InitDemo(const Options& options) {
  std::string password;
  if (options.password) {
    password = *options.password;
  } else if (auto made = kr7314svc::RandomHex(6)) {
    password = *made;
  } else {
    std::fprintf(stderr, "cannot make up a password\n");
    return 1;
  }
  std::string error;
  if (!kr7314svc::CreateDemoData(options.data, password, error, options.database)) {
    std::fprintf(stderr, "init-demo: %s\n", error.c_str());
    return 1;
  }
  std::printf("demo data created in %s\nserial: %s\npassword: %s\n", options.data.c_str(), kr7314svc::kDemoSerial,
              password.c_str());
  return 0;
}

// Returns the process exit code. Settings go in before Bind and Run, so a refused one ends the
// process before it listens.
int Serve(const Options& options) {
  // HOST:PORT, with an IPv6 host in brackets.
  const std::size_t colon = options.listen.rfind(':');
  if (colon == std::string::npos) {
    std::fprintf(stderr, "--listen wants HOST:PORT\n");
    return 2;
  }
  // Splitting at the last colon leaves an IPv6 host's own colons alone: "[::1]:8314" gives "[::1]"
  // here and "::1" once the brackets are off. The size test also keeps front() and back() away
  // from an empty host, as in ":8314".
  std::string host = options.listen.substr(0, colon);
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  // Stays -1 when stoi throws, for an empty or far too large number, so the range check below
  // covers those cases too.
  int port = -1;
  try {
    std::size_t used = 0;
    port = std::stoi(options.listen.substr(colon + 1), &used);
    if (used != options.listen.size() - colon - 1) port = -1;
  } catch (const std::exception&) {
  }
  if (port < 0 || port > 65535) {
    std::fprintf(stderr, "--listen: bad port\n");
    return 2;
  }

  std::string error;
  auto service = kr7314svc::UpdateService::Open(options.data, error, options.serviceKey, options.database);
  if (!service) {
    std::fprintf(stderr, "cannot start: %s\n", error.c_str());
    return 1;
  }
  service->SetLimits(options.limits);
  if (!options.accessLog.empty() && !service->SetAccessLog(options.accessLog, error)) {
    std::fprintf(stderr, "--access-log: %s\n", error.c_str());
    return 1;
  }
  if (!options.accelPrefix.empty() && !service->SetAccelRedirect(options.accelPrefix, error)) {
    std::fprintf(stderr, "--accel-redirect: %s\n", error.c_str());
    return 2;
  }
  if (options.publicUrl && !service->SetPublicUrl(*options.publicUrl, error)) {
    // Not echoed: a refused address may hold a password.
    std::fprintf(stderr, "--public-url: %s\n", error.c_str());
    return 2;
  }

  // Signals are taken by sigwait below, not by handlers; every thread the
  // server starts inherits this mask.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  // Must come before the server thread starts: a thread with SIGTERM unblocked could take it, and
  // its default action would end the process without Stop. A signal that arrives before sigwait
  // stays pending and is picked up there.
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

  // The port really bound, which differs from the one asked for when that was 0.
  const int actual = service->Bind(host, port);
  if (actual < 0) {
    std::fprintf(stderr, "cannot listen on %s\n", options.listen.c_str());
    return 1;
  }
  const bool ipv6 = host.find(':') != std::string::npos;
  std::printf("listening on http://%s%s%s:%d\n", ipv6 ? "[" : "", host.c_str(), ipv6 ? "]" : "", actual);
  // Stdout is buffered when it goes to a pipe or file; without the flush, whoever waits there for
  // the port might not see it while the service runs.
  std::fflush(stdout);

  // Written by the server thread and read here only after join, which orders the two without a
  // lock.
  bool served = true;
  std::thread server([&] {
    served = service->Run();
    kill(getpid(), SIGTERM);  // wakes the main thread when serving ends by itself
  });
  int signal = 0;
  sigwait(&stopSignals, &signal);
  // Reached after an outside signal and also when Run has ended by itself, so Stop has to cope
  // with both. The join must follow before this function returns, since the thread uses its locals
  // by reference.
  service->Stop();
  server.join();
  return served ? 0 : 1;
}

// Each subcommand parses its own arguments (argv[1] is its name).
struct Subcommand {
  const char* name;
  int (*run)(int argc, char** argv);
};
// init-demo is absent because ParseArgs handles it, sharing --data and --database with serving.
constexpr Subcommand kSubcommands[] = {
    {"init", kr7314svc::InitCommand},         {"import-config", kr7314svc::ImportConfigCommand},
    {"accounts", kr7314svc::AccountsCommand}, {"registrations", kr7314svc::RegistrationsCommand},
    {"confirm", kr7314svc::ConfirmCommand},   {"release", kr7314svc::ReleaseCommand},
};

}  // namespace

int main(int argc, char** argv) {
  // Help counts only as the sole argument; next to others it is refused like an unknown option,
  // with exit code 2.
  if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    std::fputs(kUsage, stdout);
    std::fputs(kr7314svc::kLimitOptionsUsage, stdout);
    return 0;
  }
  // Looked up before ParseArgs, which would refuse these names as unknown options.
  if (argc >= 2) {
    for (const Subcommand& subcommand : kSubcommands) {
      if (std::strcmp(argv[1], subcommand.name) == 0) return subcommand.run(argc, argv);
    }
  }
  const auto options = ParseArgs(argc, argv);
  if (!options) {
    std::fputs(kUsage, stderr);
    std::fputs(kr7314svc::kLimitOptionsUsage, stderr);
    return 2;
  }
  return options->initDemo ? InitDemo(*options) : Serve(*options);
}
