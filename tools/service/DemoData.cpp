/*
 * Fills a data folder with generated demo contents. CreateDemoData first refuses a folder in use
 * or an empty password, then writes the software tree and manual to a staging folder, hashes the
 * passwords, opens the store and adds the accounts. Only then does it publish from staging through
 * the store's database and the objects folder, and it writes config.json last. Each step stops the
 * run on failure and leaves its reason in error.
 */
#include "DemoData.h"

#include <random>
#include <system_error>

#include "Manuals.h"
#include "ObjectStore.h"
#include "PasswordHash.h"
#include "ReleasePublish.h"
#include "ReleaseStore.h"
#include "Store.h"
#include "WholeFile.h"

namespace kr7314svc {
namespace fs = std::filesystem;

namespace {

// Contents are generated from a fixed seed so every demo folder is the same.
std::string BinaryBytes(std::size_t size, unsigned seed) {
  // The standard fixes the sequence mt19937 gives for a seed, and taking the low byte directly
  // keeps the result free of library-specific distributions.
  std::mt19937 generator(seed);
  std::string bytes(size, '\0');
  for (char& b : bytes) b = static_cast<char>(generator() & 0xFF);
  return bytes;
}

std::string TextLines(std::size_t size, const std::string& line) {
  std::string text;
  // The last line is kept whole, so the text can pass size: the readme asks for 1024 bytes and
  // gets 22 lines, 1047 bytes.
  for (int n = 1; text.size() < size; ++n) text += line + " " + std::to_string(n) + "\r\n";
  return text;
}

bool WriteFile(const fs::path& file, const std::string& bytes, std::string& error) {
  std::error_code ec;
  fs::create_directories(file.parent_path(), ec);
  if (ec) {
    error = "cannot create " + file.parent_path().string() + ": " + ec.message();
    return false;
  }
  return WriteWholeFile(file, bytes, error);
}

}  // namespace

bool CreateDemoData(const fs::path& dataDir, const std::string& password, std::string& error,
                    const std::string& databaseUrl) {
  const fs::path configFile = dataDir / "config.json";
  std::error_code ec;
  // Both checks come before the staging folder exists, so a refusal leaves the data folder as it
  // was.
  for (const fs::path& made : {configFile, dataDir / kStoreFileName}) {
    if (fs::exists(made, ec)) {
      error = made.string() + " already exists";
      return false;
    }
  }
  if (password.empty()) {
    error = "the demo password must not be empty";
    return false;
  }
  // The demo software and manual are published from a folder of their own,
  // removed again: what units receive lives in the store alone.
  const fs::path staging = dataDir / "demo-staging";
  struct Staging {
    fs::path path;
    // Runs on every return below, early failures included; a failed removal is ignored and does
    // not change the result.
    ~Staging() {
      std::error_code ignored;
      fs::remove_all(path, ignored);
    }
  } cleanup{staging};
  // Each binary file has its own seed, so no two share contents or a digest, and the same digests
  // come out on each run.
  const struct {
    const char* path;
    std::string bytes;
  } files[] = {
      {"ORV.bin", BinaryBytes(192 * 1024, 1)},
      {"readme.txt", TextLines(1024, "Demo software for the diagnostic unit, line")},
      {"config/unit.cfg", TextLines(2 * 1024, "setting =")},
      {"data/vehicles/makers.dat", BinaryBytes(48 * 1024, 2)},
      {"data/vehicles/models/sedan.dat", BinaryBytes(320 * 1024, 3)},
      {"lang/ja/\xE3\x83\xA1\xE3\x83\x83\xE3\x82\xBB\xE3\x83\xBC\xE3\x82\xB8.txt",  // メッセージ.txt
       TextLines(4 * 1024, "\xE3\x83\xA1\xE3\x83\x83\xE3\x82\xBB\xE3\x83\xBC\xE3\x82\xB8")},
  };
  for (const auto& file : files) {
    if (!WriteFile(staging / "software" / file.path, file.bytes, error)) return false;
  }
  const fs::path manual = staging / "manual_en.pdf";
  if (!WriteFile(manual, MinimalPdf("KR7314 user manual"), error)) return false;

  // A salt of its own for each, though they share the password.
  const auto hashes = HashPasswords({password, password, password}, ScryptCost{});
  if (!hashes) {
    error = "cannot hash the password";
    return false;
  }
  auto store = Store::Open(dataDir, databaseUrl, true, error);
  if (!store) return false;
  // The hashes are matched to the accounts by position, so the list passed to HashPasswords needs
  // one entry for each account here.
  const StoreOutcome added = store->AddAccounts(
      {{kDemoSerial, (*hashes)[0], AccountState::Registered, {}, false},
       {kDemoSerialUnregistered, (*hashes)[1], AccountState::NeedsRegistration, {}, false},
       {kDemoSerialPending, (*hashes)[2], AccountState::AwaitingConfirmation, {}, false}},
      error);
  if (added != StoreOutcome::Done) return false;

  const auto rows = MakeReleaseRows(store->Db());
  const ObjectStore objects(dataDir / "objects");
  const auto release = PublishRelease(staging / "software", "demo software", {"*.cfg"}, objects, *rows, error);
  // Activation needs the number that publishing gave, so it is tried only when a release came
  // back.
  if (!release || !rows->ActivateRelease(release->number, error)) return false;
  if (!PublishManual(manual, kDemoSerial, objects, *rows, error)) return false;

  fs::create_directories(dataDir / "logs", ec);
  // Written last because its presence makes a later call refuse the folder: a config.json made
  // here means that the accounts, release and manual went in before it.
  if (!WriteFile(configFile, "{\n  \"manifest_patterns\": [\"*.cfg\"]\n}\n", error)) return false;
  // Replaces the permissions with read and write for the owner alone. The outcome in ec is not
  // looked at, so it does not decide the result.
  fs::permissions(configFile, fs::perms::owner_read | fs::perms::owner_write, ec);
  return true;
}

}  // namespace kr7314svc
