// The store's contract, run against SQLite and, when the tests are given
// one, PostgreSQL: the same behaviour from both.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <random>
#include <thread>
#include <vector>

#include "Store.h"
#include "StoreSchema.h"
#include "TestStore.h"

namespace kr7314svc {
namespace {
namespace fs = std::filesystem;

class StoreContractTest : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("kr7314store-" + std::to_string(std::random_device()()));
    fs::create_directories(dir_);
    if (std::string(GetParam()) == "postgresql") {
      url_ = testing::TestDatabaseUrl();
      if (url_.empty()) GTEST_SKIP() << "no PostgreSQL given (KR7314_TEST_DATABASE)";
      std::string error;
      ASSERT_TRUE(testing::EmptyTestDatabase(url_, error)) << error;
    }
    store_ = OpenStore();
    ASSERT_TRUE(store_);
  }
  void TearDown() override {
    store_.reset();
    fs::remove_all(dir_);
  }

  std::unique_ptr<Store> OpenStore() {
    std::string error;
    auto store = Store::Open(dir_, url_, true, error);
    EXPECT_TRUE(store) << error;
    return store;
  }

  static StoredAccount Account(const std::string& serial, AccountState state = AccountState::Registered) {
    return StoredAccount{serial, "$scrypt$hash-of-" + serial, state, "", false};
  }

  fs::path dir_;
  std::string url_;
  std::unique_ptr<Store> store_;
};

TEST_P(StoreContractTest, MigrationsApplyOnceAndANewerStoreIsRefused) {
  std::string error;
  EXPECT_EQ(StoreSchemaVersion(store_->Db(), error), LatestSchemaVersion()) << error;
  ASSERT_EQ(store_->AddAccounts({Account("111111111")}, error), StoreOutcome::Done) << error;
  // Opened again (a restart, a second node): nothing applied twice, nothing lost.
  store_.reset();
  store_ = OpenStore();
  ASSERT_TRUE(store_);
  EXPECT_TRUE(store_->FindAccount("111111111", error));
  int rows = -1;
  ASSERT_TRUE(store_->Db().Read(
      [&](SqlConnection& connection, SqlError& failure) {
        const SqlResult read = connection.Run("SELECT COUNT(*) FROM schema_version");
        if (!read.ok) return failure.From(read);
        rows = std::stoi(*read.rows[0][0]);
        return true;
      },
      error)) << error;
  EXPECT_EQ(rows, static_cast<int>(StoreMigrations().size()));

  ASSERT_TRUE(store_->Db().Transact(
      [](SqlConnection& connection, SqlError& failure) {
        const SqlResult added =
            connection.Run("INSERT INTO schema_version (version, applied) VALUES ($1, 0)",
                           {std::to_string(LatestSchemaVersion() + 1)});
        return added.ok || failure.From(added);
      },
      error)) << error;
  store_.reset();
  std::string refusal;
  EXPECT_FALSE(Store::Open(dir_, url_, false, refusal));
  EXPECT_NE(refusal.find("newer"), std::string::npos) << refusal;
}

TEST_P(StoreContractTest, AccountsAreAddedAllOrNoneAndChangedOneByOne) {
  std::string error;
  ASSERT_EQ(store_->AddAccounts({Account("111111111"), Account("222222222", AccountState::NeedsRegistration)}, error),
            StoreOutcome::Done) << error;
  EXPECT_EQ(store_->AddAccounts({Account("333333333"), Account("111111111")}, error), StoreOutcome::Exists);
  EXPECT_FALSE(store_->FindAccount("333333333", error)) << "nothing of a refused batch is kept";
  EXPECT_TRUE(error.empty()) << error;
  EXPECT_EQ(store_->AddAccounts({Account("444444444"), Account("444444444")}, error), StoreOutcome::Exists);
  const auto imported = store_->ImportMissing({Account("111111111"), Account("555555555")}, {}, error);
  ASSERT_TRUE(imported) << error;
  EXPECT_EQ(imported->accounts, 1) << "a taken serial is left as it is";

  const auto found = store_->FindAccount("222222222", error);
  ASSERT_TRUE(found) << error;
  EXPECT_EQ(found->passwordHash, "$scrypt$hash-of-222222222");
  EXPECT_EQ(found->state, AccountState::NeedsRegistration);
  EXPECT_FALSE(found->disabled);

  EXPECT_EQ(store_->SetPasswordHash("222222222", "$scrypt$new", error), StoreOutcome::Done);
  EXPECT_EQ(store_->Disable("111111111", error), StoreOutcome::Done);
  EXPECT_EQ(store_->FindAccount("222222222", error)->passwordHash, "$scrypt$new");
  EXPECT_TRUE(store_->FindAccount("111111111", error)->disabled);
  EXPECT_EQ(store_->SetPasswordHash("999999999", "x", error), StoreOutcome::NoAccount);
  EXPECT_EQ(store_->Disable("999999999", error), StoreOutcome::NoAccount);
  // Values are parameters, never statement text.
  EXPECT_FALSE(store_->FindAccount("1' OR '1'='1", error));
  EXPECT_TRUE(error.empty()) << error;
}

TEST_P(StoreContractTest, ARegistrationWaitsForItsConfirmation) {
  std::string error;
  ASSERT_EQ(store_->AddAccounts({Account("111111111"), Account("222222222", AccountState::NeedsRegistration)}, error),
            StoreOutcome::Done) << error;
  EXPECT_EQ(store_->Confirm("222222222", error), StoreOutcome::NotApplicable) << "no registration to confirm";
  EXPECT_EQ(store_->Register("222222222", "ja", R"({"name":"a"})", 100, error), StoreOutcome::Done) << error;
  EXPECT_EQ(store_->Register("222222222", "en", R"({"name":"b"})", 200, error), StoreOutcome::Done) << error;
  EXPECT_EQ(store_->FindAccount("222222222", error)->state, AccountState::AwaitingConfirmation);
  // A registered unit that sends new details stays registered.
  EXPECT_EQ(store_->Register("111111111", "ja", R"({"name":"c"})", 300, error), StoreOutcome::Done);
  EXPECT_EQ(store_->FindAccount("111111111", error)->state, AccountState::Registered);
  EXPECT_EQ(store_->Register("999999999", "ja", "{}", 1, error), StoreOutcome::NoAccount);

  auto list = store_->Registrations(error);
  ASSERT_TRUE(list) << error;
  ASSERT_EQ(list->size(), 2u) << "the latest of a unit's registrations replaces the earlier";
  EXPECT_EQ((*list)[0].serial, "222222222");
  EXPECT_EQ((*list)[0].lang, "en");
  EXPECT_EQ((*list)[0].fields, R"({"name":"b"})");
  EXPECT_EQ((*list)[0].received, 200);
  EXPECT_EQ((*list)[0].state, AccountState::AwaitingConfirmation);

  EXPECT_EQ(store_->Confirm("222222222", error), StoreOutcome::Done) << error;
  EXPECT_EQ(store_->FindAccount("222222222", error)->state, AccountState::Registered);
  EXPECT_EQ(store_->Confirm("999999999", error), StoreOutcome::NoAccount);

  const auto imported = store_->ImportMissing(
      {}, {{"222222222", "ja", "{}", 5, {}}, {"999999999", "ja", "{}", 5, {}}}, error);
  ASSERT_TRUE(imported) << error;
  EXPECT_EQ(imported->registrations, 0) << "neither a second registration nor one without its account";
  EXPECT_EQ(store_->Registrations(error)->size(), 2u);

  EXPECT_EQ(store_->SetAccount("222222222", AccountState::NeedsRegistration, std::nullopt, error), StoreOutcome::Done);
  EXPECT_EQ(store_->SetAccount("222222222", std::nullopt, "manuals/x.pdf", error), StoreOutcome::Done);
  const auto changed = store_->FindAccount("222222222", error);
  EXPECT_EQ(changed->state, AccountState::NeedsRegistration);
  EXPECT_EQ(changed->manual, "manuals/x.pdf");
  EXPECT_EQ(changed->passwordHash, "$scrypt$hash-of-222222222") << "what is not given stays";
  const auto all = store_->Accounts(error);
  ASSERT_TRUE(all) << error;
  ASSERT_EQ(all->size(), 2u);
  EXPECT_EQ((*all)[1].serial, "222222222");
  EXPECT_EQ((*all)[1].manual, "manuals/x.pdf");
}

// Registrations racing their confirmations from other connections: every
// registration kept, every confirmation that was told done in effect.
TEST_P(StoreContractTest, RacingRegistrationsAndConfirmationsLoseNothing) {
  constexpr int kUnits = 200;
  std::vector<StoredAccount> accounts;
  for (int i = 0; i < kUnits; ++i) accounts.push_back(Account(std::to_string(400000000 + i), AccountState::NeedsRegistration));
  std::string error;
  ASSERT_EQ(store_->AddAccounts(accounts, error), StoreOutcome::Done) << error;

  std::atomic<int> failures{0};
  std::atomic<int> confirmed{0};
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      for (int i = t; i < kUnits; i += 8) {
        std::string e;
        if (store_->Register(accounts[static_cast<std::size_t>(i)].serial, "en", "{}", i, e) != StoreOutcome::Done)
          ++failures;
      }
    });
    threads.emplace_back([&, t] {
      for (int i = t; i < kUnits; i += 8) {
        std::string e;
        for (;;) {
          const StoreOutcome outcome = store_->Confirm(accounts[static_cast<std::size_t>(i)].serial, e);
          if (outcome == StoreOutcome::Done) {
            ++confirmed;
            break;
          }
          if (outcome != StoreOutcome::NotApplicable || std::chrono::steady_clock::now() > deadline) {
            ++failures;
            break;
          }
          std::this_thread::yield();
        }
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(failures, 0);
  EXPECT_EQ(confirmed, kUnits);
  const auto list = store_->Registrations(error);
  ASSERT_TRUE(list) << error;
  EXPECT_EQ(list->size(), static_cast<std::size_t>(kUnits));
  int registered = 0;
  for (const auto& registration : *list) registered += registration.state == AccountState::Registered;
  EXPECT_EQ(registered, kUnits) << "a confirmation told done was undone";
}

TEST_P(StoreContractTest, TheLogIndexKeepsEachPathOnce) {
  std::string error;
  ASSERT_EQ(store_->AddAccounts({Account("111111111"), Account("222222222")}, error), StoreOutcome::Done) << error;
  EXPECT_EQ(store_->AddLog({"111111111", "a/x.log", 10, 1}, error), StoreOutcome::Done) << error;
  EXPECT_EQ(store_->AddLog({"111111111", "a/y.log", 32, 2}, error), StoreOutcome::Done) << error;
  EXPECT_EQ(store_->AddLog({"111111111", "a/x.log", 99, 3}, error), StoreOutcome::Exists);
  EXPECT_EQ(store_->AddLog({"222222222", "a/x.log", 5, 3}, error), StoreOutcome::Done) << error;
  EXPECT_EQ(store_->LogBytes("111111111", error), 42);
  EXPECT_EQ(store_->LogBytes("333333333", error), 0);
}

INSTANTIATE_TEST_SUITE_P(Databases, StoreContractTest, ::testing::Values("sqlite", "postgresql"),
                         [](const auto& info) { return std::string(info.param); });

TEST(SqliteStore, IsMadeOnlyWhenAskedAndReadableOnlyByItsOwner) {
  const fs::path dir = fs::temp_directory_path() / ("kr7314store-" + std::to_string(std::random_device()()));
  fs::create_directories(dir);
  std::string error;
  EXPECT_FALSE(Store::Open(dir, "", false, error));
  EXPECT_NE(error.find("init"), std::string::npos) << error;
  EXPECT_FALSE(fs::exists(dir / kStoreFileName));
  EXPECT_FALSE(Store::Open(dir, "mysql://x", true, error));
  ASSERT_TRUE(Store::Open(dir, "", true, error)) << error;
  EXPECT_EQ(fs::status(dir / kStoreFileName).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
  fs::remove_all(dir);
}

}  // namespace
}  // namespace kr7314svc
