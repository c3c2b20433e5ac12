/*
 * Checks ProtectData and UnprotectData against a key folder that each test passes in. ProtectData
 * creates the folder and its 32-byte key on first use and reuses them later, while UnprotectData
 * only reads. The same split holds when the key or folder is unfit: UnprotectData gives nullopt,
 * and the next ProtectData puts things right. A separate test covers how the default folder is
 * chosen from environment variables, without touching the disk.
 */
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

// The mask drops the file type and keeps the permission, set-id and sticky bits, so a comparison
// with 0700 also rules those last ones out. stat follows links, so it is the target's mode that
// comes back.
unsigned Mode(const fs::path& p) {
  struct stat st {};
  EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
  return st.st_mode & 07777;
}

// A fresh folder for the test's keys (never the real home).
class TemporaryFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    // The random suffix keeps suites running at the same time out of each other's folders.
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
  // The blob is always 33 bytes longer than its text: these 28 characters give 61 bytes.
  EXPECT_EQ(blob->size(), plain.size() + 5 + 12 + 16);
  EXPECT_EQ(UnprotectData(*blob, keys), plain);

  EXPECT_EQ(Mode(keys), 0700u);
  // The missing parent folder is created along the way and must be just as private.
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
  // The second folder gets a key of its own here. Without it, the refusal below would only show
  // that a key was missing, not that a different one fails.
  ASSERT_TRUE(blob && ProtectData("x", theirs));
  EXPECT_EQ(UnprotectData(*blob, theirs), std::nullopt);

  // Flipping the lowest bit of each byte in turn shows that no part of the blob goes unchecked.
  // The loop after it tries each shorter length from 0, and the last line one byte too many.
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
  // The folder is made private so that its mode is no reason for refusal; the absent key is the
  // only one left.
  fs::permissions(keys, fs::perms::owner_all);
  EXPECT_EQ(UnprotectData(*blob, keys), std::nullopt);
  EXPECT_TRUE(fs::is_empty(keys));
}

// Reads the bytes unaltered and follows links. A file that cannot be opened gives an empty string.
std::string Contents(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

// A key that cannot serve refuses every block; the next ProtectData puts a
// new private key in its place and keeps the old file aside, so nothing it
// held is destroyed.
TEST_F(DataProtection, UnusableKeyIsRefusedThenReplacedByTheNextProtect) {
  // One way to make a key unfit. The lambdas capture nothing, so they convert to plain function
  // pointers; keptAside tells whether anything is left under the key's name for ProtectData to
  // move away.
  struct Case {
    const char* name;
    void (*spoil)(const fs::path& keyFile, const fs::path& elsewhere);
    bool keptAside;
  };
  const Case cases[] = {
      {"deleted", [](const fs::path& key, const fs::path&) { fs::remove(key); }, false},
      {"truncated", [](const fs::path& key, const fs::path&) { fs::resize_file(key, 10); }, true},
      {"readable by others",
       [](const fs::path& key, const fs::path&) {
         fs::permissions(key, fs::perms::group_read | fs::perms::others_read, fs::perm_options::add);
       },
       true},
      {"a link to a key elsewhere",
       [](const fs::path& key, const fs::path& elsewhere) {
         fs::rename(key, elsewhere);
         fs::create_symlink(elsewhere, key);
       },
       true},
      {"a folder", [](const fs::path& key, const fs::path&) {
         fs::remove(key);
         fs::create_directory(key);
       },
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path keys = m_dir / c.name;
    const auto blob = ProtectData("secret", keys);
    ASSERT_TRUE(blob);
    const fs::path keyFile = keys / "protection.key";
    // Taken before the key is spoiled, as the later checks compare both the new key and the
    // set-aside file with it.
    const std::string keyBefore = Contents(keyFile);
    const fs::path elsewhere = m_dir / (std::string(c.name) + ".moved");
    c.spoil(keyFile, elsewhere);

    // LooksProtected is given only the blob, so the state of the key cannot change its answer.
    EXPECT_TRUE(LooksProtected(*blob));
    EXPECT_EQ(UnprotectData(*blob, keys), std::nullopt);
    const auto fresh = ProtectData("new", keys);
    ASSERT_TRUE(fresh);
    EXPECT_EQ(UnprotectData(*fresh, keys), "new");
    // The replacement is a different key, so data protected under the old one stays unreadable
    // even though a usable key is back.
    EXPECT_EQ(UnprotectData(*blob, keys), std::nullopt);
    // symlink_status does not follow links, so a link still standing in the key's place would fail
    // here.
    ASSERT_TRUE(fs::is_regular_file(fs::symlink_status(keyFile)));
    EXPECT_EQ(Mode(keyFile), 0600u);
    EXPECT_EQ(fs::file_size(keyFile), 32u);
    EXPECT_NE(Contents(keyFile), keyBefore);

    // What stood under the key's name is kept beside it, private.
    std::vector<fs::path> aside;
    for (const auto& e : fs::directory_iterator(keys))
      if (e.path() != keyFile) aside.push_back(e.path());
    ASSERT_EQ(aside.size(), c.keptAside ? 1u : 0u);
    // The link and folder cases have no regular file to compare and skip this. For the truncated
    // key the kept file has 10 bytes, so it is matched with the first 10 of the old key; the key
    // readable by others is matched in full and must have been narrowed to 0600.
    if (!aside.empty() && fs::is_regular_file(fs::symlink_status(aside[0]))) {
      EXPECT_EQ(Mode(aside[0]), 0600u);
      EXPECT_EQ(Contents(aside[0]), keyBefore.substr(0, fs::file_size(aside[0])));
    }
    // Only the link case creates this file.
    if (fs::exists(elsewhere)) {
      EXPECT_EQ(Contents(elsewhere), keyBefore) << "a link's target is left alone";
    }
  }
}

// A key folder of ours that others may write to is refused for reading, and
// made private again by the next ProtectData, which keeps the key in it.
TEST_F(DataProtection, KeyFolderOpenedToOthersIsClosedAgainWithoutLosingTheKey) {
  const fs::path keys = m_dir / "keys";
  const auto blob = ProtectData("secret", keys);
  ASSERT_TRUE(blob);
  // Adding the two write bits turns 0700 into 0722.
  fs::permissions(keys, fs::perms::group_write | fs::perms::others_write, fs::perm_options::add);
  EXPECT_EQ(UnprotectData(*blob, keys), std::nullopt);
  ASSERT_TRUE(ProtectData("new", keys));
  EXPECT_EQ(Mode(keys), 0700u);
  EXPECT_EQ(UnprotectData(*blob, keys), "secret");
}

TEST(DataProtectionFormat, LooksProtectedByItsMarkOnly) {
  // The four letters alone are enough, and three are not. A true result therefore says nothing
  // about whether UnprotectData will succeed.
  EXPECT_TRUE(LooksProtected(std::string_view("KRDP\x01rest", 9)));
  EXPECT_TRUE(LooksProtected("KRDP"));
  EXPECT_FALSE(LooksProtected("KRD"));
  EXPECT_FALSE(LooksProtected("legacy password"));
  EXPECT_FALSE(LooksProtected(""));
}

TEST_F(DataProtection, SimultaneousFirstUseAgreesOnOneKey) {
  const fs::path keys = m_dir / "keys";
  constexpr int kThreads = 8;
  std::vector<std::optional<std::string>> blobs(kThreads);
  {
    // The threads join at the end of this block, so the blobs are complete before they are read.
    // Each thread writes only its own element, which needs no lock.
    std::vector<std::jthread> threads;
    for (int i = 0; i < kThreads; ++i)
      threads.emplace_back([&, i] { blobs[i] = ProtectData("p" + std::to_string(i), keys); });
  }
  for (int i = 0; i < kThreads; ++i) {
    ASSERT_TRUE(blobs[i]) << i;
    EXPECT_EQ(UnprotectData(*blobs[i], keys), "p" + std::to_string(i)) << i;
  }
  // A single entry means that the threads that lost the race left neither a second key nor a
  // temporary file.
  EXPECT_EQ(std::distance(fs::directory_iterator(keys), {}), 1);
}

TEST(DataProtectionFolder, FromXdgDataHomeElseHome) {
  using Env = std::map<std::string, std::string>;
  struct Case {
    Env env;
    std::optional<fs::path> expected;
  };
  // An empty or relative XDG_DATA_HOME counts as unset and falls back to HOME; with no usable HOME
  // either, there is no folder.
  const Case cases[] = {
      {{{"XDG_DATA_HOME", "/x/data"}, {"HOME", "/home/u"}}, fs::path("/x/data/kr7314")},
      {{{"HOME", "/home/u"}}, fs::path("/home/u/.local/share/kr7314")},
      {{{"XDG_DATA_HOME", ""}, {"HOME", "/home/u"}}, fs::path("/home/u/.local/share/kr7314")},
      {{{"XDG_DATA_HOME", "relative"}, {"HOME", "/home/u"}}, fs::path("/home/u/.local/share/kr7314")},
      {{{"HOME", ""}}, std::nullopt},
      {{}, std::nullopt},
  };
  for (const auto& c : cases) {
    // Stands in for getenv: null for an unset name, otherwise a pointer into the case's own map,
    // which outlives the call.
    const auto folder = DataProtectionFolderFromEnvironment([&](const char* name) -> const char* {
      auto it = c.env.find(name);
      return it == c.env.end() ? nullptr : it->second.c_str();
    });
    EXPECT_EQ(folder, c.expected) << (c.expected ? c.expected->string() : "nothing");
  }
}

}  // namespace

}  // namespace kr7314
