// Password records and logins: the scrypt record's format and bounds, and
// the cache of verified logins, which must never outlive what it verified.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <random>

#include "Logins.h"
#include "PasswordHash.h"
#include "Store.h"
#include "TestStore.h"
#include "VerifiedLogins.h"

namespace kr7314svc {
namespace {
namespace fs = std::filesystem;

// Checks password storage from the bottom up: scrypt records first, then the cache of verified
// logins, then logins against a real store. A record carries its cost and salt, so verifying needs
// nothing but the password and the record. The cache ties a login to the exact record it was
// verified against, which is why a changed password needs no explicit clearing. The login tests
// compare durations to see whether scrypt ran, so they need one record with a high cost.
TEST(PasswordHash, RecordsCarryTheirCostAndASaltOfTheirOwn) {
  const auto record = HashPassword("pw&=1", ScryptCost{4, 8, 1});
  ASSERT_TRUE(record);
  // This prefix is 21 characters long, so the salt starts at index 21 and the search for the next
  // separator begins there.
  EXPECT_TRUE(record->starts_with("$scrypt$ln=4,r=8,p=1$")) << *record;
  // 16 bytes of salt and 32 of hash in unpadded base64.
  const std::size_t salt = record->find('$', 21);
  ASSERT_NE(salt, std::string::npos);
  // Unpadded base64 takes 6 bits a character: 128 bits of salt need 22 characters, 256 bits of
  // hash need 43.
  EXPECT_EQ(salt - 21, 22u);
  EXPECT_EQ(record->size() - salt - 1, 43u);
  EXPECT_EQ(CostOfRecord(*record), (ScryptCost{4, 8, 1}));

  EXPECT_TRUE(VerifyPassword("pw&=1", *record));
  EXPECT_FALSE(VerifyPassword("pw&=2", *record));
  EXPECT_FALSE(VerifyPassword("", *record));
  EXPECT_NE(*HashPassword("pw&=1", ScryptCost{4, 8, 1}), *record) << "the same password, another salt";
  // The cost comes from the record, so values other than those used above must verify too.
  EXPECT_TRUE(VerifyPassword("x", *HashPassword("x", ScryptCost{5, 2, 2})));
}

TEST(PasswordHash, ScryptMatchesThePublishedTestVector) {
  // scrypt("password", "NaCl", N=1024, r=8, p=16), RFC 7914: its first 32 bytes.
  const std::string record = "$scrypt$ln=10,r=8,p=16$TmFDbA$/bq+HJ00cgB4VucZDQHp/nxq18vII3gw53N2Y0s3MWI";
  // The salt here is 4 bytes long, so verifying must not insist on the 16 that HashPassword
  // writes.
  EXPECT_TRUE(VerifyPassword("password", record));
  EXPECT_FALSE(VerifyPassword("Password", record));
}

TEST(PasswordHash, CostsAndRecordsOutsideTheBoundsAreRefused) {
  const struct {
    const char* text;
    bool accepted;
  } costs[] = {
      {"ln=14,r=8,p=1", true}, {"ln=14", true},         {"p=2,ln=12", true},   {"ln=20,r=32,p=16", true},
      {"ln=0", false},         {"ln=21", false},        {"ln=14,r=0", false}, {"ln=14,r=33", false},
      {"ln=14,p=17", false},   {"r=8,p=1", false},      {"ln=14,x=1", false}, {"ln=1a", false},
      {"ln=", false},          {"", false},             {"ln=14,", false},
  };
  // ln is required, from 1 to 20 at the widest; r and p may be left out and end at 32 and 16. The
  // order is free here, unlike in a record.
  for (const auto& c : costs) EXPECT_EQ(ParseScryptCost(c.text).has_value(), c.accepted) << c.text;

  const std::string good = *HashPassword("pw", ScryptCost{4, 8, 1});
  // The search from 9 skips the separators at 0 and 7 and finds the one before the salt, so the
  // tail starts with its own separator.
  const std::string tail = good.substr(good.find('$', 9));
  for (const std::string& record : {
           std::string("plain"),
           "$scrypt$ln=4,r=8$" + tail.substr(1),            // not the canonical cost text
           "$scrypt$ln=21,r=8,p=1" + tail,                  // beyond the bounds
           "$bcrypt$ln=4,r=8,p=1" + tail,                   // another scheme
           good.substr(0, good.size() - 1),                 // hash cut short
           good + "A",                                      // hash too long
           good.substr(0, good.rfind('$')) + "$!" + good.substr(good.rfind('$') + 2),  // not base64
       }) {
    // The password is the right one, so a refusal can only come from the form of the record.
    EXPECT_FALSE(VerifyPassword("pw", record)) << record;
    EXPECT_FALSE(CostOfRecord(record)) << record;
  }
}

TEST(VerifiedLogins, KnowsOnlyTheSameSerialRecordAndPasswordAndStaysBounded) {
  auto cache = VerifiedLogins::Make(2);
  ASSERT_TRUE(cache);
  cache->Remember("111111111", "$record-1", "pw");
  EXPECT_TRUE(cache->Knows("111111111", "$record-1", "pw"));
  EXPECT_FALSE(cache->Knows("111111111", "$record-1", "pw2"));
  EXPECT_FALSE(cache->Knows("111111111", "$record-2", "pw")) << "a changed record is not vouched for";
  EXPECT_FALSE(cache->Knows("222222222", "$record-1", "pw"));
  // Lengths are bound into the tag: moving bytes between parts is another login.
  cache->Remember("1", "ab", "c");
  // Both logins join to the same bytes, "1abc"; only the lengths tell them apart.
  EXPECT_FALSE(cache->Knows("1", "a", "bc"));
  cache->Remember("333333333", "$r", "p");
  // Three logins were remembered with room for two, so one has made way.
  EXPECT_EQ(cache->Size(), 2u);
  // Another process (another key) knows nothing of this one's entries.
  auto other = VerifiedLogins::Make(2);
  EXPECT_FALSE(other->Knows("333333333", "$r", "p"));
}

// Opens a store of its own for each test, with one registered account, and makes the Logins under
// test on it. TearDown lets go of the Logins before the store it works on, and removes the folder
// last, when nothing has the database open.
class LoginsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("kr7314login-" + std::to_string(std::random_device()()));
    fs::create_directories(dir_);
    std::string error;
    ASSERT_TRUE(testing::EmptyTestDatabase(testing::TestDatabaseUrl(), error)) << error;
    store_ = Store::Open(dir_, testing::TestDatabaseUrl(), true, error);
    ASSERT_TRUE(store_) << error;
    // A cost high enough that a scrypt shows in the time a login takes.
    ASSERT_EQ(store_->AddAccounts({{"111111111", *HashPassword("secret", ScryptCost{14, 8, 1}),
                                    AccountState::Registered, "manuals/a.pdf", false}},
                                  error),
              StoreOutcome::Done)
        << error;
    logins_ = Logins::Make(*store_, 100);
    ASSERT_TRUE(logins_);
  }
  void TearDown() override {
    logins_.reset();
    store_.reset();
    fs::remove_all(dir_);
  }

  LoginVerdict Check(const std::string& password) { return logins_->Check("111111111", password).verdict; }

  fs::path dir_;
  std::unique_ptr<Store> store_;
  std::unique_ptr<Logins> logins_;
};

TEST_F(LoginsTest, ARepeatedLoginSkipsScryptUntilTheRecordChanges) {
  // Hands back the time one login took, and its verdict through the reference.
  const auto timed = [&](const std::string& password, LoginVerdict& verdict) {
    const auto start = std::chrono::steady_clock::now();
    verdict = Check(password);
    return std::chrono::steady_clock::now() - start;
  };
  LoginVerdict verdict;
  const auto cold = timed("secret", verdict);
  EXPECT_EQ(verdict, LoginVerdict::Accepted);
  const auto warm = timed("secret", verdict);
  EXPECT_EQ(verdict, LoginVerdict::Accepted);
  // The factor of five leaves room for a busy machine: if the first login took 50 ms, the second
  // must stay under 10 ms.
  EXPECT_LT(warm * 5, cold) << "the second login should not pay for scrypt";
  // A login known to the cache must still bring the account's data, not just the verdict.
  EXPECT_EQ(logins_->Check("111111111", "secret").account.manual, "manuals/a.pdf");
  EXPECT_EQ(Check("wrong"), LoginVerdict::Refused);
  const auto start = std::chrono::steady_clock::now();
  // There is no record to verify here, yet the answer must take more than five times as long as a
  // cached login.
  EXPECT_EQ(logins_->Check("999999999", "secret").verdict, LoginVerdict::Refused);
  EXPECT_GT(std::chrono::steady_clock::now() - start, warm * 5)
      << "an unknown serial answered at once would tell which serials exist";

  // A reset (here by another writer) makes the cached login worthless at once.
  std::string error;
  // The change goes straight to the store, so the Logins object is not told of it and must notice
  // the new record by itself.
  ASSERT_EQ(store_->SetPasswordHash("111111111", *HashPassword("new", ScryptCost{4, 8, 1}), error),
            StoreOutcome::Done);
  EXPECT_EQ(Check("secret"), LoginVerdict::Refused);
  EXPECT_EQ(Check("new"), LoginVerdict::Accepted);
  // A disabled account is refused whatever the cache holds.
  ASSERT_EQ(store_->Disable("111111111", error), StoreOutcome::Done);
  // This password was accepted a moment ago, so the refusal must come from the account's state as
  // read now.
  EXPECT_EQ(Check("new"), LoginVerdict::Refused);
}

TEST_F(LoginsTest, AStoreThatCannotBeReadFailsTheLoginInsteadOfRefusingIt) {
  std::string error;
  ASSERT_TRUE(store_->Db().Transact(
      [](SqlConnection& connection, SqlError& failure) {
        // The tables are taken away under the open store, so the next login meets a failing query
        // and not merely a missing account.
        const auto dropped = connection.Run("DROP TABLE logs");
        const auto renamed = connection.Run("ALTER TABLE registrations RENAME TO r");
        const auto gone = connection.Run("ALTER TABLE accounts RENAME TO a");
        return (dropped.ok && renamed.ok && gone.ok) || failure.Say("cannot break the store");
      },
      error)) << error;
  ::testing::internal::CaptureStderr();
  // The password is right, and a refusal would wrongly tell the user otherwise; the failure has
  // its own verdict and leaves a message on stderr.
  EXPECT_EQ(Check("secret"), LoginVerdict::Failed);
  EXPECT_NE(::testing::internal::GetCapturedStderr().find("login not checked"), std::string::npos);
}

}  // namespace
}  // namespace kr7314svc
