/*
 * Carries out the release subcommands: publishing a directory, listing, activating and exporting
 * releases, and publishing a client build or a manual. The entry point reads the options, opens
 * the store, and hands the database rows and the object directory under the data directory to one
 * handler. Rows say which files a release has and name each by its SHA-256; the object store turns
 * that hash into a file on disk. Handlers return 0 for success, 1 after printing an error, and 2
 * for wrong arguments, which makes the entry point print the usage text.
 */
#include "ReleaseCommand.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "ObjectStore.h"
#include "ReleasePublish.h"
#include "ReleaseStore.h"
#include "Store.h"

namespace kr7314svc {
namespace fs = std::filesystem;

namespace {

constexpr const char* kUsage =
    "usage: kr7314-service release publish DIR [--note TEXT] [--manifest PATTERN]... [--activate] STORE\n"
    "       kr7314-service release list STORE\n"
    "       kr7314-service release activate N STORE\n"
    "       kr7314-service release export N DIR STORE\n"
    "       kr7314-service release client PLATFORM FILE --version N STORE\n"
    "       kr7314-service release manual FILE [--account SERIAL] STORE\n"
    "STORE is --data DATA [--database URL].\n";

struct Arguments {
  std::vector<std::string> positional;
  // A list for each name because --manifest may be repeated; Parse lets the other options through
  // with a single value only.
  std::map<std::string, std::vector<std::string>> options;  // --name: values
  bool activate = false;
};

std::optional<Arguments> Parse(int argc, char** argv) {
  Arguments args;
  // Starts at 3 because argv[2] is the subcommand, which ReleaseCommand reads itself.
  for (int i = 3; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--activate") {
      args.activate = true;
    } else if (arg == "--data" || arg == "--database" || arg == "--note" || arg == "--manifest" || arg == "--version" ||
               arg == "--account") {
      if (i + 1 >= argc) return std::nullopt;
      // The next argument is taken as the value whatever it looks like, so a note may begin with
      // "--".
      args.options[std::string(arg)].push_back(argv[++i]);
    } else if (arg.starts_with("--")) {
      return std::nullopt;
    } else {
      args.positional.emplace_back(arg);
    }
  }
  for (const auto& [name, values] : args.options)
    if (values.size() > 1 && name != "--manifest") return std::nullopt;
  if (!args.options.contains("--data")) return std::nullopt;
  return args;
}

// An option that was not given and one given as empty text look the same to the caller.
std::string Option(const Arguments& args, const std::string& name) {
  const auto found = args.options.find(name);
  return found == args.options.end() ? std::string() : found->second.front();
}

// Accepts a whole positive decimal number. Empty text, "0", "-3", "12a" and values too large for
// long long all give nothing, which the callers turn into the usage text.
std::optional<long long> Number(std::string_view text) {
  long long value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || value <= 0) return std::nullopt;
  return value;
}

// Text of the operator's own (a note) shown back without driving the terminal.
std::string Printable(std::string_view text) {
  std::string out;
  for (char c : text) {
    // Where char is signed, UTF-8 bytes from 0x80 up would be negative and count as below 0x20. As
    // unsigned they pass unchanged, so text in other scripts stays readable.
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) {
      char escaped[8];
      // An escape byte, 0x1B, comes out as the four characters \x1b.
      std::snprintf(escaped, sizeof escaped, "\\x%02x", byte);
      out += escaped;
    } else {
      out += c;
    }
  }
  return out;
}

int Fail(const std::string& what, const std::string& error) {
  std::fprintf(stderr, "release %s: %s\n", what.c_str(), error.c_str());
  return 1;
}

int Publish(const Arguments& args, const fs::path& data, ReleaseRows& rows, const ObjectStore& objects) {
  if (args.positional.size() != 1) return 2;
  std::string error;
  std::vector<std::string> patterns;
  // Patterns on the command line replace the configured ones; the two lists are not merged. The
  // configuration is not read at all when --manifest is given.
  if (const auto given = args.options.find("--manifest"); given != args.options.end()) {
    patterns = given->second;
  } else if (auto configured = ConfiguredManifestPatterns(data, error)) {
    patterns = std::move(*configured);
  } else {
    return Fail("publish", error);
  }
  const auto published = PublishRelease(args.positional[0], Option(args, "--note"), patterns, objects, rows, error);
  if (!published) return Fail("publish", error);
  std::printf("release %lld: %zu files, %llu bytes, %zu new objects, %zu files left out\n", published->number,
              published->files, static_cast<unsigned long long>(published->bytes), published->added,
              published->skipped.size());
  // Activation is a separate step after publishing has succeeded. If it fails, the command returns
  // 1 although the line with the new release's number has already been printed, and "release
  // activate" can be tried with that number.
  if (args.activate) {
    if (!rows.ActivateRelease(published->number, error)) return Fail("activate", error);
    std::printf("release %lld is active\n", published->number);
  }
  return 0;
}

int List(const Arguments& args, ReleaseRows& rows) {
  if (!args.positional.empty()) return 2;
  std::string error;
  const auto releases = rows.ListReleases(error);
  if (!releases) return Fail("list", error);
  for (const ReleaseSummary& r : *releases) {
    std::string patterns;
    // Several patterns are joined with one space; the separator is left out before the first.
    for (const std::string& p : r.manifestPatterns) patterns += (patterns.empty() ? "" : " ") + Printable(p);
    std::printf("%c %lld  %s  %lld files  %lld bytes  manifest: %s  %s\n", r.active ? '*' : ' ', r.number,
                r.created.c_str(), r.files, r.bytes, patterns.empty() ? "-" : patterns.c_str(),
                Printable(r.note).c_str());
  }
  // Each part is fetched and printed before the next is asked for, so a failure here returns 1
  // with the releases already on stdout.
  const auto clients = rows.Clients(error);
  if (!clients) return Fail("list", error);
  for (const ClientBuild& c : *clients)
    std::printf("client %s: version %d, %s, sha256 %s\n", Printable(c.platform).c_str(), c.version,
                Printable(c.name).c_str(), c.sha256.c_str());
  const auto manuals = rows.Manuals(error);
  if (!manuals) return Fail("list", error);
  for (const ManualDocument& m : *manuals)
    std::printf("manual %s: %s, sha256 %s\n", m.serial.empty() ? "(default)" : Printable(m.serial).c_str(),
                Printable(m.name).c_str(), m.sha256.c_str());
  return 0;
}

int Activate(const Arguments& args, ReleaseRows& rows) {
  if (args.positional.size() != 1) return 2;
  const auto number = Number(args.positional[0]);
  if (!number) return 2;
  std::string error;
  if (!rows.ActivateRelease(*number, error)) return Fail("activate", error);
  std::printf("release %lld is active\n", *number);
  return 0;
}

// Writes a release's files out as the units receive them, for checking
// what a release holds or publishing a changed copy of it.
int Export(const Arguments& args, ReleaseRows& rows, const ObjectStore& objects) {
  if (args.positional.size() != 2) return 2;
  const auto number = Number(args.positional[0]);
  if (!number) return 2;
  const fs::path target = args.positional[1];
  std::error_code ec;
  // A target that does not exist yet is accepted and made below. Refusing a filled one keeps files
  // of another release from mixing with the export.
  if (fs::exists(target, ec) && !fs::is_empty(target, ec)) return Fail("export", target.string() + " is not empty");
  std::string error;
  const auto files = rows.FilesOf(*number, error);
  // An empty error means that the query worked but found no such release; otherwise the store's
  // message is shown.
  if (!files) return Fail("export", error.empty() ? "there is no release " + args.positional[0] : error);
  for (const ReleaseFile& file : *files) {
    std::string slashPath = file.listPath;
    // Stored paths separate directories with a backslash, so "a\b.txt" has to become "a/b.txt" to
    // end up in a subdirectory on systems that use '/'. The u8string below makes the path be read
    // as UTF-8.
    std::replace(slashPath.begin(), slashPath.end(), '\\', '/');
    const fs::path out = target / fs::path(std::u8string(slashPath.begin(), slashPath.end()));
    const auto object = objects.PathOf(file.sha256);
    fs::create_directories(out.parent_path(), ec);
    // The tests run from left to right: nothing is copied if the directory could not be made or
    // the hash has no object. create_directories returns false for a directory that already
    // exists, so ec is tested and not its result.
    if (ec || !object || !fs::copy_file(*object, out, ec) || ec)
      return Fail("export", "cannot write " + out.string() + (ec ? ": " + ec.message() : ""));
    // A copy can take over the permissions of its source; adding the owner's write bit lets the
    // exported file be edited even if the object is read-only.
    fs::permissions(out, fs::perms::owner_write, fs::perm_options::add, ec);
  }
  std::printf("release %lld: %zu files in %s\n", *number, files->size(), target.c_str());
  return 0;
}

int Client(const Arguments& args, ReleaseRows& rows, const ObjectStore& objects) {
  if (args.positional.size() != 2) return 2;
  const auto version = Number(Option(args, "--version"));
  // PublishClient takes an int, so anything above 2147483647 is refused before the cast. A missing
  // --version arrives as empty text, and Number has already refused that.
  if (!version || *version > 0x7FFFFFFF) return 2;
  std::string error;
  if (!PublishClient(args.positional[0], args.positional[1], static_cast<int>(*version), objects, rows, error))
    return Fail("client", error);
  std::printf("client %s: version %lld\n", Printable(args.positional[0]).c_str(), *version);
  return 0;
}

int Manual(const Arguments& args, ReleaseRows& rows, const ObjectStore& objects) {
  if (args.positional.size() != 1) return 2;
  // An empty serial stands for the default manual, as in the listing.
  const std::string serial = Option(args, "--account");
  std::string error;
  if (!PublishManual(args.positional[0], serial, objects, rows, error)) return Fail("manual", error);
  std::printf("manual %s: %s\n", serial.empty() ? "(default)" : Printable(serial).c_str(),
              Printable(fs::path(args.positional[0]).filename().string()).c_str());
  return 0;
}

}  // namespace

int ReleaseCommand(int argc, char** argv) {
  const std::string_view what = argc >= 3 ? argv[2] : "";
  const auto args = Parse(argc, argv);
  // A call without a subcommand also ends here, since --data cannot have been given.
  if (!args) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  const fs::path data = Option(*args, "--data");
  std::string error;
  // The store is opened before the subcommand is looked at, so with an unknown name a store error
  // is reported ahead of the usage text.
  auto store = Store::Open(data, Option(*args, "--database"), false, error);
  if (!store) return Fail(std::string(what), error);
  // Made from the store's database and declared after the store, so it is destroyed first; keep
  // that order.
  const auto rows = MakeReleaseRows(store->Db());
  const ObjectStore objects(data / "objects");
  // Stays 2 when no name below matches, so an unknown subcommand gets the usage text in the same
  // way as wrong arguments.
  int status = 2;
  if (what == "publish")
    status = Publish(*args, data, *rows, objects);
  else if (what == "list")
    status = List(*args, *rows);
  else if (what == "activate")
    status = Activate(*args, *rows);
  else if (what == "export")
    status = Export(*args, *rows, objects);
  else if (what == "client")
    status = Client(*args, *rows, objects);
  else if (what == "manual")
    status = Manual(*args, *rows, objects);
  if (status == 2) std::fputs(kUsage, stderr);
  return status;
}

}  // namespace kr7314svc
