#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "platform/DataProtection.h"
#include "platform/posix/PosixDataProtection.h"
#include "tests/support/Environment.h"

namespace kr7314 {

namespace fs = std::filesystem;

namespace {

unsigned Mode(const fs::path& p) {
  struct stat st {};
  EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
  return st.st_mode & 07777;
}

// A fresh folder for the test's keys (never the real home).
class TemporaryFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    m_dir = fs::temp_directory_path() / ("kr7314-credentials-" + std::to_string(std::random_device{}()));
    fs::create_directories(m_dir);
  }
  void TearDown() override { fs::remove_all(m_dir); }

  fs::path m_dir;
};

using DataProtection = TemporaryFolder;

TEST_F(DataProtection, RoundTripCreatesPrivateKeyOnFirstUse) {
  const fs::path keys = m_dir / "share" / "kr7314";
  const std::string plain = "correct horse battery staple";
  const auto blob = ProtectData(plain, keys);
  ASSERT_TRUE(blob);
  EXPECT_EQ(blob->find(plain), std::string::npos);
  EXPECT_EQ(blob->size(), plain.size() + 5 + 12 + 16);
  EXPECT_EQ(UnprotectData(*blob, keys), plain);

  EXPECT_EQ(Mode(keys), 0700u);
  EXPECT_EQ(Mode(m_dir / "share"), 0700u);
  const auto entries = std::vector<fs::directory_entry>(fs::directory_iterator(keys), {});
  ASSERT_EQ(entries.size(), 1u) << "one key file, no temporary left behind";
  EXPECT_EQ(Mode(entries[0].path()), 0600u);
  EXPECT_EQ(fs::file_size(entries[0].path()), 32u);

  // A fresh nonce each time; the same key is used again.
  const auto second = ProtectData(plain, keys);
  ASSERT_TRUE(second);
  EXPECT_NE(*second, *blob);
  EXPECT_EQ(UnprotectData(*second, keys), plain);
  EXPECT_EQ(UnprotectData(*ProtectData("", keys), keys), "");
}

TEST_F(DataProtection, AnotherKeyChangedOrTruncatedBlobFails) {
  const fs::path mine = m_dir / "mine";
  const fs::path theirs = m_dir / "theirs";
  const auto blob = ProtectData("secret", mine);
  ASSERT_TRUE(blob && ProtectData("x", theirs));
  EXPECT_EQ(UnprotectData(*blob, theirs), std::nullopt);

  for (std::size_t i = 0; i < blob->size(); ++i) {
    std::string changed = *blob;
    changed[i] = static_cast<char>(changed[i] ^ 0x01);
    EXPECT_EQ(UnprotectData(changed, mine), std::nullopt) << "byte " << i;
  }
  for (std::size_t n = 0; n < blob->size(); ++n)
    EXPECT_EQ(UnprotectData(blob->substr(0, n), mine), std::nullopt) << "length " << n;
  EXPECT_EQ(UnprotectData(*blob + "x", mine), std::nullopt);
}

TEST_F(DataProtection, UnprotectNeverCreatesAKey) {
  const fs::path keys = m_dir / "keys";
  const auto blob = ProtectData("secret", m_dir / "other");
  ASSERT_TRUE(blob);
  EXPECT_EQ(UnprotectData(*blob, keys), std::nullopt);
  EXPECT_FALSE(fs::exists(keys));
  fs::create_directory(keys);
  fs::permissions(keys, fs::perms::owner_all);
  EXPECT_EQ(UnprotectData(*blob, keys), std::nullopt);
  EXPECT_TRUE(fs::is_empty(keys));
}

TEST_F(DataProtection, KeyOthersCanReadIsRefusedAndNotReplaced) {
  const fs::path keys = m_dir / "keys";
  const auto blob = ProtectData("secret", keys);
  ASSERT_TRUE(blob);
  const fs::path keyFile = fs::directory_iterator(keys)->path();
  std::ifstream in(keyFile, std::ios::binary);
  const std::string keyBefore((std::istreambuf_iterator<char>(in)), {});

  fs::permissions(keyFile, fs::perms::group_read | fs::perms::others_read, fs::perm_options::add);
  EXPECT_EQ(UnprotectData(*blob, keys), std::nullopt);
  EXPECT_EQ(ProtectData("new", keys), std::nullopt);
  std::ifstream again(keyFile, std::ios::binary);
  EXPECT_EQ(std::string((std::istreambuf_iterator<char>(again)), {}), keyBefore);

  fs::permissions(keyFile, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace);
  EXPECT_EQ(UnprotectData(*blob, keys), "secret");
}

TEST_F(DataProtection, SimultaneousFirstUseAgreesOnOneKey) {
  const fs::path keys = m_dir / "keys";
  constexpr int kThreads = 8;
  std::vector<std::optional<std::string>> blobs(kThreads);
  {
    std::vector<std::jthread> threads;
    for (int i = 0; i < kThreads; ++i)
      threads.emplace_back([&, i] { blobs[i] = ProtectData("p" + std::to_string(i), keys); });
  }
  for (int i = 0; i < kThreads; ++i) {
    ASSERT_TRUE(blobs[i]) << i;
    EXPECT_EQ(UnprotectData(*blobs[i], keys), "p" + std::to_string(i)) << i;
  }
  EXPECT_EQ(std::distance(fs::directory_iterator(keys), {}), 1);
}

TEST(DataProtectionFolder, FromXdgDataHomeElseHome) {
  using Env = std::map<std::string, std::string>;
  struct Case {
    Env env;
    std::optional<fs::path> expected;
  };
  const Case cases[] = {
      {{{"XDG_DATA_HOME", "/x/data"}, {"HOME", "/home/u"}}, fs::path("/x/data/kr7314")},
      {{{"HOME", "/home/u"}}, fs::path("/home/u/.local/share/kr7314")},
      {{{"XDG_DATA_HOME", ""}, {"HOME", "/home/u"}}, fs::path("/home/u/.local/share/kr7314")},
      {{{"XDG_DATA_HOME", "relative"}, {"HOME", "/home/u"}}, fs::path("/home/u/.local/share/kr7314")},
      {{{"HOME", ""}}, std::nullopt},
      {{}, std::nullopt},
  };
  for (const auto& c : cases) {
    const auto folder = DataProtectionFolderFromEnvironment([&](const char* name) -> const char* {
      auto it = c.env.find(name);
      return it == c.env.end() ? nullptr : it->second.c_str();
    });
    EXPECT_EQ(folder, c.expected) << (c.expected ? c.expected->string() : "nothing");
  }
}

}  // namespace

}  // namespace kr7314
