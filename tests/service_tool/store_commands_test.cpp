// The store's command lines: import-config, accounts and registrations, run
// in-process as main() would run them.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "AccountCommands.h"
#include "PasswordHash.h"
#include "RegistrationCommands.h"
#include "Store.h"
#include "StoreCommands.h"
#include "TestStore.h"
#include "TestFiles.h"

namespace kr7314svc {
namespace {
namespace fs = std::filesystem;

using kr7314svc::testfiles::WriteFile;
using kr7314svc::testfiles::ReadFile;


class StoreCommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    data_ = fs::temp_directory_path() / ("kr7314cmd-" + std::to_string(std::random_device()()));
    fs::create_directories(data_);
    std::string error;
    ASSERT_TRUE(testing::EmptyTestDatabase(testing::TestDatabaseUrl(), error)) << error;
  }
  void TearDown() override { fs::remove_all(data_); }

  // Runs `command` as `kr7314-service WORDS... --data DIR [--database URL]`;
  // gives its exit status, its stdout in `out`.
  int Run(int (*command)(int, char**), std::vector<std::string> words, std::string* out = nullptr) {
    words.insert(words.begin(), "kr7314-service");
    words.insert(words.end(), {"--data", data_.string()});
    if (!testing::TestDatabaseUrl().empty()) words.insert(words.end(), {"--database", testing::TestDatabaseUrl()});
    std::vector<char*> argv;
    for (auto& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    ::testing::internal::CaptureStdout();
    const int status = command(static_cast<int>(words.size()), argv.data());
    const std::string printed = ::testing::internal::GetCapturedStdout();
    if (out) *out = printed;
    return status;
  }

  std::unique_ptr<Store> OpenStore() {
    std::string error;
    auto store = Store::Open(data_, testing::TestDatabaseUrl(), false, error);
    EXPECT_TRUE(store) << error;
    return store;
  }

  fs::path data_;
};

TEST_F(StoreCommandsTest, ImportConfigMovesAccountsOnceAndLeavesNoClearPassword) {
  const fs::path config = data_ / "config.json";
  WriteFile(config, R"({
    "accounts": [
      {"serial": "111111111", "password": "first-secret", "state": "registered", "manual": "manuals/a.pdf"},
      {"serial": "222222222", "password": "second-secret", "state": "P"}],
    "registrations": [{"serial": "222222222", "lang": "en", "name": "Hanako", "email": "h@example.com",
                       "received": 1700000000}],
    "manifest_patterns": ["*.cfg"],
    "clients": {"linux-x86_64": {"version": 400, "file": "client/kr7314"}}
  })");
  fs::permissions(config, fs::perms::owner_read | fs::perms::owner_write);
  WriteFile(data_ / "manuals" / "a.pdf", "%PDF-1.4\n");
  WriteFile(data_ / "client" / "kr7314", "linux client");

  std::string out;
  ASSERT_EQ(Run(ImportConfigCommand, {"import-config", "--cost", "ln=4"}, &out), 0);
  EXPECT_NE(out.find("imported 2 accounts and 1 registrations"), std::string::npos) << out;
  const std::string rewritten = ReadFile(config);
  EXPECT_EQ(rewritten.find("secret"), std::string::npos) << rewritten;
  const auto json = nlohmann::json::parse(rewritten);
  EXPECT_FALSE(json.contains("accounts"));
  EXPECT_FALSE(json.contains("registrations"));
  EXPECT_EQ(json["manifest_patterns"][0], "*.cfg") << "the other settings stay";
  EXPECT_FALSE(json.contains("clients")) << "the client release is published into the store";
  EXPECT_EQ(fs::status(config).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);

  auto store = OpenStore();
  ASSERT_TRUE(store);
  std::string error;
  const auto first = store->FindAccount("111111111", error);
  ASSERT_TRUE(first) << error;
  EXPECT_TRUE(VerifyPassword("first-secret", first->passwordHash));
  EXPECT_EQ(first->manual, "manuals/a.pdf");
  EXPECT_EQ(store->FindAccount("222222222", error)->state, AccountState::AwaitingConfirmation);
  const auto registrations = store->Registrations(error);
  ASSERT_EQ(registrations->size(), 1u);
  EXPECT_EQ((*registrations)[0].received, 1700000000);
  EXPECT_EQ(nlohmann::json::parse((*registrations)[0].fields),
            (nlohmann::json{{"name", "Hanako"}, {"email", "h@example.com"}}));

  // A second run finds nothing to move and changes nothing.
  ASSERT_EQ(store->SetPasswordHash("111111111", *HashPassword("changed", ScryptCost{4, 8, 1}), error),
            StoreOutcome::Done);
  ASSERT_EQ(Run(ImportConfigCommand, {"import-config"}, &out), 0);
  EXPECT_NE(out.find("imported 0 accounts and 0 registrations"), std::string::npos) << out;
  EXPECT_EQ(ReadFile(config), rewritten);
  EXPECT_TRUE(VerifyPassword("changed", store->FindAccount("111111111", error)->passwordHash));

  // An import that stopped after the store and before the file: the
  // accounts the store has keep their newer state.
  WriteFile(config, R"({"accounts": [{"serial": "111111111", "password": "first-secret"},
                                     {"serial": "333333333", "password": "third"}]})");
  ASSERT_EQ(Run(ImportConfigCommand, {"import-config", "--cost", "ln=4"}, &out), 0);
  EXPECT_NE(out.find("imported 1 accounts"), std::string::npos) << out;
  EXPECT_NE(out.find("1 accounts were in the store already"), std::string::npos) << out;
  EXPECT_TRUE(VerifyPassword("changed", store->FindAccount("111111111", error)->passwordHash));
  EXPECT_TRUE(VerifyPassword("third", store->FindAccount("333333333", error)->passwordHash));
  EXPECT_EQ(Run(ImportConfigCommand, {"import-config", "--cost", "ln=40"}), 2);
}

TEST_F(StoreCommandsTest, AccountsAreAddedChangedAndImportedThroughTheStore) {
  ASSERT_EQ(Run(InitCommand, {"init"}), 0);
  WriteFile(data_ / "manuals" / "x.pdf", "%PDF-1.4\n");  // published as the account's manual
  const fs::path passwordFile = data_ / "pw.txt";
  WriteFile(passwordFile, "from a file\n");
  std::string out;
  ASSERT_EQ(Run(AccountsCommand, {"accounts", "add", "111111111", "--password-file", passwordFile.string(), "--state",
                                  "U", "--manual", "manuals/x.pdf", "--cost", "ln=4"},
                &out),
            0);
  EXPECT_EQ(out.find("password:"), std::string::npos) << "a given password is not printed";
  ASSERT_EQ(Run(AccountsCommand, {"accounts", "add", "222222222", "--cost", "ln=5,r=4"}, &out), 0);
  const std::size_t at = out.find("password: ");
  ASSERT_NE(at, std::string::npos) << out;
  const std::string madeUp = out.substr(at + 10, out.find('\n', at) - at - 10);
  EXPECT_GE(madeUp.size(), 16u);

  auto store = OpenStore();
  std::string error;
  const auto first = store->FindAccount("111111111", error);
  ASSERT_TRUE(first) << error;
  EXPECT_TRUE(VerifyPassword("from a file", first->passwordHash));
  EXPECT_EQ(first->state, AccountState::NeedsRegistration);
  EXPECT_EQ(first->manual, "manuals/x.pdf");
  const auto second = store->FindAccount("222222222", error);
  EXPECT_TRUE(VerifyPassword(madeUp, second->passwordHash));
  EXPECT_EQ(CostOfRecord(second->passwordHash), (ScryptCost{5, 4, 1}));

  EXPECT_EQ(Run(AccountsCommand, {"accounts", "add", "111111111", "--cost", "ln=4"}), 1) << "taken";
  EXPECT_EQ(Run(AccountsCommand, {"accounts", "add", "a/b", "--cost", "ln=4"}), 2);
  EXPECT_EQ(Run(AccountsCommand, {"accounts", "add", "333333333", "--password", "x"}), 2)
      << "no password on the command line";

  ASSERT_EQ(Run(AccountsCommand, {"accounts", "reset-password", "111111111", "--cost", "ln=4"}, &out), 0);
  ASSERT_NE(out.find("password: "), std::string::npos);
  EXPECT_FALSE(VerifyPassword("from a file", store->FindAccount("111111111", error)->passwordHash));
  ASSERT_EQ(Run(AccountsCommand, {"accounts", "set", "111111111", "--state", "registered"}), 0);
  ASSERT_EQ(Run(AccountsCommand, {"accounts", "disable", "222222222"}), 0);
  EXPECT_EQ(Run(AccountsCommand, {"accounts", "disable", "999999999"}), 1);
  ASSERT_EQ(Run(AccountsCommand, {"accounts", "list"}, &out), 0);
  EXPECT_EQ(out,
            "{\"disabled\":false,\"manual\":\"manuals/x.pdf\",\"serial\":\"111111111\",\"state\":\"registered\"}\n"
            "{\"disabled\":true,\"manual\":\"\",\"serial\":\"222222222\",\"state\":\"registered\"}\n");
  EXPECT_EQ(out.find("scrypt"), std::string::npos);

  // An import is all or none.
  const fs::path csv = data_ / "units.csv";
  WriteFile(csv, "serial,password,state\n333333333,\"with, comma\",U\n111111111,pw\n");
  EXPECT_EQ(Run(AccountsCommand, {"accounts", "import", csv.string(), "--cost", "ln=4"}), 1);
  EXPECT_FALSE(store->FindAccount("333333333", error));
  WriteFile(csv, "333333333,\"with, comma\",U\r\n{\"serial\": \"444444444\", \"password\": \"j\\\"son\"}\n");
  ASSERT_EQ(Run(AccountsCommand, {"accounts", "import", csv.string(), "--cost", "ln=4"}, &out), 0);
  EXPECT_NE(out.find("imported 2 accounts"), std::string::npos) << out;
  EXPECT_TRUE(VerifyPassword("with, comma", store->FindAccount("333333333", error)->passwordHash));
  EXPECT_EQ(store->FindAccount("333333333", error)->state, AccountState::NeedsRegistration);
  EXPECT_TRUE(VerifyPassword("j\"son", store->FindAccount("444444444", error)->passwordHash));
}

TEST(AccountLines, CsvAndJsonLinesAreReadAndMalformedLinesNamed) {
  const struct {
    const char* text;
    std::vector<std::string> serials;  // empty: refused
    const char* error = "";
  } cases[] = {
      {"serial,password\n1,a\n2,b,P\n", {"1", "2"}},
      {"1,\"a,\"\"b\"\"\"\n\n2,c\n", {"1", "2"}},
      {"{\"serial\":\"1\",\"password\":\"a\",\"state\":\"U\"}\n", {"1"}},
      {"1\n", {}, "line 1"},
      {"1,a\n2,b,X\n", {}, "line 2: state"},
      {"1,a,U,extra\n", {}, "line 1"},
      {"1,\"open\n", {}, "quotes"},
      {"1,\"a\"b\n", {}, "quotes"},
      {"a/b,pw\n", {}, "not usable"},
      {"1&pwd=2,pw\n", {}, "not usable"},
      {"1,\n", {}, "empty password"},
      {"{\"serial\":1,\"password\":\"a\"}\n", {}, "line 1"},
  };
  for (const auto& c : cases) {
    std::string error;
    const auto lines = ParseAccountLines(c.text, error);
    if (c.serials.empty()) {
      EXPECT_FALSE(lines) << c.text;
      EXPECT_NE(error.find(c.error), std::string::npos) << c.text << " -> " << error;
      continue;
    }
    ASSERT_TRUE(lines) << c.text << " -> " << error;
    std::vector<std::string> serials;
    for (const auto& line : *lines) serials.push_back(line.serial);
    EXPECT_EQ(serials, c.serials) << c.text;
  }
  std::string error;
  const auto quoted = ParseAccountLines("1,\"a,\"\"b\"\"\"\n2,c,P\n", error);
  EXPECT_EQ((*quoted)[0].password, "a,\"b\"");
  EXPECT_EQ((*quoted)[1].state, AccountState::AwaitingConfirmation);
}

TEST_F(StoreCommandsTest, RegistrationsAreListedAndConfirmedUnderBothSpellings) {
  ASSERT_EQ(Run(InitCommand, {"init"}), 0);
  auto store = OpenStore();
  std::string error;
  ASSERT_EQ(store->AddAccounts({{"111111111", "$h", AccountState::NeedsRegistration, "", false},
                                {"222222222", "$h", AccountState::NeedsRegistration, "", false}},
                               error),
            StoreOutcome::Done);
  ASSERT_EQ(store->Register("111111111", "ja", R"({"name":"山田"})", 5, error), StoreOutcome::Done);
  ASSERT_EQ(store->Register("222222222", "en", R"({"name":"Ann"})", 6, error), StoreOutcome::Done);
  std::string out;
  ASSERT_EQ(Run(RegistrationsCommand, {"registrations", "list"}, &out), 0);
  EXPECT_EQ(out,
            "{\"fields\":{\"name\":\"山田\"},\"lang\":\"ja\",\"received\":5,\"serial\":\"111111111\",\"state\":\"P\"}\n"
            "{\"fields\":{\"name\":\"Ann\"},\"lang\":\"en\",\"received\":6,\"serial\":\"222222222\",\"state\":\"P\"}\n");
  EXPECT_EQ(Run(RegistrationsCommand, {"registrations", "confirm", "111111111"}), 0);
  EXPECT_EQ(Run(ConfirmCommand, {"confirm", "222222222"}), 0);
  EXPECT_EQ(store->FindAccount("111111111", error)->state, AccountState::Registered);
  EXPECT_EQ(store->FindAccount("222222222", error)->state, AccountState::Registered);
  EXPECT_EQ(Run(ConfirmCommand, {"confirm", "999999999"}), 1);
  EXPECT_EQ(Run(RegistrationsCommand, {"registrations", "remove", "111111111"}), 2);
}

}  // namespace
}  // namespace kr7314svc
