// Releases: files stored once by content, immutable releases in the store,
// the active one chosen in one step, the manuals and clients beside them.
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <array>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <string>

#include "ObjectStore.h"
#include "ReleaseLists.h"
#include "ReleasePublish.h"
#include "ReleaseStore.h"
#include "Store.h"
#include "TestStore.h"
#include "TestFiles.h"

namespace kr7314 {

namespace {
namespace fs = std::filesystem;
using namespace kr7314svc;

using kr7314svc::testfiles::WriteFile;
using kr7314svc::testfiles::ReadFile;


// Works out the digest with OpenSSL directly, so that object names are checked against a value the
// object store did not supply. The 32 bytes become 64 hex digits.
std::string Sha256Hex(const std::string& bytes) {
  std::array<unsigned char, 32> digest{};
  unsigned int length = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest.data(), &length, EVP_sha256(), nullptr);
  return ToHex(digest.data(), digest.size());
}

// Fixture with an empty store, its release rows and an object folder, all below one random root.
// Tests write source folders beside data_ and publish them from there.
class ReleaseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(data_);
    std::string error;
    // A database reached by URL outlives a test, unlike the folder, and release counts here assume
    // an empty start.
    ASSERT_TRUE(kr7314svc::testing::EmptyTestDatabase(kr7314svc::testing::TestDatabaseUrl(), error)) << error;
    store_ = Store::Open(data_, kr7314svc::testing::TestDatabaseUrl(), true, error);
    ASSERT_TRUE(store_) << error;
    rows_ = MakeReleaseRows(store_->Db());
  }
  void TearDown() override {
    // The rows work on the store's database, so they go first; the folder is removed once both are
    // closed.
    rows_.reset();
    store_.reset();
    std::error_code ec;
    fs::remove_all(root_, ec);
  }

  // For publishes that must succeed; tests of a refusal call PublishRelease themselves. The note
  // is made from the folder's name, so the folder two gives "note of two".
  std::optional<PublishedRelease> Publish(const fs::path& folder, const std::vector<std::string>& patterns = {}) {
    std::string error;
    auto published = PublishRelease(folder, "note of " + folder.filename().string(), patterns, objects_, *rows_, error);
    EXPECT_TRUE(published) << error;
    return published;
  }

  // Goes through the subfolders too, including the one for unfinished copies, so a temporary file
  // left behind would appear in the set. Names are relative with forward slashes, in the form the
  // tests build them.
  std::set<std::string> Objects() const {
    std::set<std::string> names;
    for (const auto& e : fs::recursive_directory_iterator(data_ / "objects"))
      if (e.is_regular_file()) names.insert(e.path().lexically_relative(data_ / "objects").generic_string());
    return names;
  }

  const fs::path root_ = fs::temp_directory_path() / ("kr7314-release-" + std::to_string(std::random_device()()));
  // The order of these members matters: data_ is built from root_, and objects_ from data_.
  const fs::path data_ = root_ / "data";
  std::unique_ptr<Store> store_;
  std::unique_ptr<ReleaseRows> rows_;
  const ObjectStore objects_{data_ / "objects"};
};

// Follows the stored objects over two publishes. Three files with two different contents give two
// objects; changing b.cfg adds a third, while the old one stays for the first release.
TEST_F(ReleaseTest, IdenticalFilesAreStoredOnceUnderTheirSha256) {
  const std::string shared = "the same bytes in two places";
  WriteFile(root_ / "one" / "a.bin", shared);
  WriteFile(root_ / "one" / "sub" / "copy.bin", shared);
  WriteFile(root_ / "one" / "b.cfg", "first b");
  const auto first = Publish(root_ / "one", {"*.cfg"});
  ASSERT_TRUE(first);
  EXPECT_EQ(first->files, 3u);
  EXPECT_EQ(first->added, 2u) << "one object for the two copies";

  // The second release changes one file of three.
  fs::copy(root_ / "one", root_ / "two", fs::copy_options::recursive);
  // Only the copy in two is overwritten, so the folder one still holds the content of the first
  // release.
  WriteFile(root_ / "two" / "b.cfg", "second b");
  const auto second = Publish(root_ / "two", {"*.cfg"});
  ASSERT_TRUE(second);
  EXPECT_EQ(second->number, first->number + 1);
  EXPECT_EQ(second->added, 1u);

  // Three digests, each under a folder named after its first two digits. An exact comparison of
  // the sets finds both missing and surplus files.
  const std::set<std::string> expected = {
      Sha256Hex(shared).substr(0, 2) + "/" + Sha256Hex(shared),
      Sha256Hex("first b").substr(0, 2) + "/" + Sha256Hex("first b"),
      Sha256Hex("second b").substr(0, 2) + "/" + Sha256Hex("second b"),
  };
  EXPECT_EQ(Objects(), expected) << "no temporary file left, nothing stored twice";
  for (const std::string& name : expected) {
    const fs::path object = data_ / "objects" / name;
    // The content is hashed again from disk, which shows that each name really is the digest of
    // what the file holds.
    EXPECT_EQ(Sha256Hex(ReadFile(object)), object.filename().string());
    // Read permission for everyone and write permission for no one.
    EXPECT_EQ(fs::status(object).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read)
        << "an object is never written again";
  }

  // The records: list order, sizes, digests and flags as published.
  std::string error;
  const auto files = rows_->FilesOf(second->number, error);
  ASSERT_TRUE(files) << error;
  ASSERT_EQ(files->size(), 3u);
  EXPECT_EQ((*files)[0].listPath, "a.bin");
  EXPECT_EQ((*files)[1].listPath, "b.cfg");
  // List paths separate folders with a backslash, whatever the system that published them.
  EXPECT_EQ((*files)[2].listPath, "sub\\copy.bin");
  EXPECT_EQ((*files)[0].sha256, (*files)[2].sha256);
  EXPECT_EQ((*files)[1].sha256, Sha256Hex("second b"));
  EXPECT_EQ((*files)[1].size, 8u);
  // The pattern *.cfg given to Publish marks b.cfg and leaves a.bin unmarked.
  EXPECT_TRUE((*files)[1].manifest);
  EXPECT_FALSE((*files)[0].manifest);
  // An MD5 is recorded beside the SHA-256 that names the object.
  EXPECT_EQ((*files)[1].md5, Md5OfBytes("second b"));
  // Publishing the first folder changed nothing of the first release.
  const auto old = rows_->FilesOf(first->number, error);
  ASSERT_TRUE(old);
  // The first release still points to the old object, although a file of the same path was
  // published with new content.
  EXPECT_EQ((*old)[1].sha256, Sha256Hex("first b"));
}

// One ReleaseLists object is asked again after each activation and must follow it, forwards to the
// second release and back to the first.
TEST_F(ReleaseTest, ActivatingChoosesTheListOfEveryLaterLoginAndAnOlderOneRollsBack) {
  WriteFile(root_ / "one" / "a.bin", "one");
  WriteFile(root_ / "two" / "a.bin", "two");
  ReleaseLists lists(*rows_, objects_);
  std::string error;
  const auto none = lists.Active(error);
  ASSERT_TRUE(none) << error;
  // With nothing activated the answer is a valid but empty list with release 0, which is different
  // from a failure.
  EXPECT_EQ(none->release, 0);
  EXPECT_TRUE(none->files.empty()) << "nothing is handed out before a release is activated";

  const auto first = Publish(root_ / "one");
  const auto second = Publish(root_ / "two");
  // Both are needed below, where their numbers are used to activate them in reverse order.
  ASSERT_TRUE(first && second);
  EXPECT_EQ(lists.Active(error)->release, 0) << "publishing alone activates nothing";

  ASSERT_TRUE(rows_->ActivateRelease(second->number, error)) << error;
  const auto active = lists.Active(error);
  ASSERT_TRUE(active) << error;
  EXPECT_EQ(active->release, second->number);
  EXPECT_EQ(ReadFile(active->files.at(0).file), "two");
  EXPECT_EQ(active->encoded.size(), 284u);
  EXPECT_EQ(lists.Active(error), active) << "the list is built once";

  ASSERT_TRUE(rows_->ActivateRelease(first->number, error)) << error;
  const auto rolledBack = lists.Active(error);
  ASSERT_TRUE(rolledBack);
  EXPECT_EQ(rolledBack->release, first->number);
  EXPECT_EQ(ReadFile(rolledBack->files.at(0).file), "one");
  // The list taken before the rollback refers to objects by content, and these are not replaced,
  // so a reader that still holds it gets the files of its own release.
  EXPECT_EQ(ReadFile(active->files.at(0).file), "two") << "a list handed out keeps its own files";

  // An unknown release is refused and changes nothing.
  EXPECT_FALSE(rows_->ActivateRelease(second->number + 5, error));
  EXPECT_NE(error.find("no release"), std::string::npos) << error;
  // The refusal left its text in error; it is cleared so that a message printed below belongs to
  // the call just made.
  error.clear();
  const auto releases = rows_->ListReleases(error);
  ASSERT_TRUE(releases) << error;
  ASSERT_EQ(releases->size(), 2u);
  // The first release is active again after the rollback, and exactly one of the two carries the
  // mark.
  EXPECT_TRUE((*releases)[0].active);
  EXPECT_FALSE((*releases)[1].active);
  EXPECT_EQ((*releases)[1].note, "note of two");
  EXPECT_EQ((*releases)[1].files, 1);
  // The release holds one file with the content "two", hence 3 bytes.
  EXPECT_EQ((*releases)[1].bytes, 3);
  // The refused activation did not disturb the choice made before it.
  EXPECT_EQ(lists.Active(error)->release, first->number);
}

// A publish that was killed leaves its temporary copy behind; the next
// publish removes it once it is old, never one that is being written.
TEST_F(ReleaseTest, ACopyAKilledPublishLeftIsRemovedByTheNext) {
  const fs::path incoming = data_ / "objects" / "incoming";
  WriteFile(incoming / "0123.part", "half a file");
  // Age decides what is removed. This copy is set back two hours, after writing since that would
  // renew the time; the other keeps the current time and counts as still being written.
  fs::last_write_time(incoming / "0123.part", fs::file_time_type::clock::now() - std::chrono::hours(2));
  WriteFile(incoming / "4567.part", "being written");
  WriteFile(root_ / "one" / "a.bin", "a");
  // The clean-up is part of an ordinary publish, so no separate call is made for it.
  ASSERT_TRUE(Publish(root_ / "one"));
  EXPECT_FALSE(fs::exists(incoming / "0123.part"));
  EXPECT_TRUE(fs::exists(incoming / "4567.part"));
}

TEST_F(ReleaseTest, AFolderWithNothingToListIsRefusedAndAddsNoRelease) {
  fs::create_directories(root_ / "empty");
  // A file of zero bytes is not listed, so a folder holding nothing else counts as empty.
  WriteFile(root_ / "only-empty" / "nothing.bin", "");
  for (const fs::path& folder : {root_ / "empty", root_ / "only-empty", root_ / "missing"}) {
    std::string error;
    // Called directly because the fixture's Publish would record the expected refusal as a
    // failure.
    EXPECT_FALSE(PublishRelease(folder, "", {}, objects_, *rows_, error)) << folder;
    EXPECT_FALSE(error.empty());
  }
  std::string error;
  EXPECT_TRUE(rows_->ListReleases(error)->empty());
}

// A lookup goes to the account's own manual first, then to the default. Both files are called
// en.pdf, which causes no clash because objects are stored by content.
TEST_F(ReleaseTest, AnAccountsOwnManualComesBeforeTheDefault) {
  WriteFile(root_ / "en.pdf", "default manual");
  WriteFile(root_ / "fleet" / "en.pdf", "fleet manual");
  std::string error;
  EXPECT_FALSE(rows_->ManualFor("111", error));
  // No manual at all is an ordinary result: nothing is returned and error stays empty, which sets
  // it apart from a failed query.
  EXPECT_TRUE(error.empty()) << error;
  ASSERT_TRUE(PublishManual(root_ / "en.pdf", "", objects_, *rows_, error)) << error;
  ASSERT_TRUE(PublishManual(root_ / "fleet" / "en.pdf", "222", objects_, *rows_, error)) << error;
  // The empty serial in the record shows that account 111 was given the default.
  EXPECT_EQ(rows_->ManualFor("111", error)->serial, "");
  const auto own = rows_->ManualFor("222", error);
  ASSERT_TRUE(own);
  EXPECT_EQ(ReadFile(*objects_.PathOf(own->sha256)), "fleet manual");
  // Names that cannot be served are refused before anything is stored.
  WriteFile(root_ / "a%2F.pdf", "x");
  EXPECT_FALSE(PublishManual(root_ / "a%2F.pdf", "", objects_, *rows_, error));
  EXPECT_FALSE(PublishClient("windows", root_ / "en.pdf", 0, objects_, *rows_, error)) << "no version 0";
  // A platform name with path characters is refused, although the file itself exists and the
  // version is valid.
  EXPECT_FALSE(PublishClient("../x", root_ / "en.pdf", 300, objects_, *rows_, error));
}

// An older data folder: import-config makes its live tree the first
// release and publishes the clients and manuals config.json named.
TEST(ReleaseImport, TheTreeClientsAndManualsOfAnOlderFolderArePublished) {
  const fs::path data = fs::temp_directory_path() / ("kr7314-import-" + std::to_string(std::random_device()()));
  // The older form of the configuration, with paths relative to the data folder. Account 111 names
  // a manual, 222 does not, and there are clients under both the client and the clients key.
  WriteFile(data / "config.json", R"({
    "accounts": [{"serial": "111", "password": "pw", "manual": "manuals/own.pdf"}, {"serial": "222", "password": "pw"}],
    "manifest_patterns": ["*.cfg"],
    "client": {"version": 307, "file": "client/kr7314.exe"},
    "clients": {"linux-x86_64": {"version": 308, "file": "client/kr7314"}}
  })");
  WriteFile(data / "software" / "a.bin", "a");
  WriteFile(data / "software" / "sub" / "b.cfg", "b");
  WriteFile(data / "manuals" / "own.pdf", "own manual");
  WriteFile(data / "client" / "kr7314.exe", "windows client");
  WriteFile(data / "client" / "kr7314", "linux client");
  std::string error;
  ASSERT_TRUE(kr7314svc::testing::ImportTestConfig(data, error)) << error;
  kr7314svc::ConfigImport again;
  // Importing a second time must succeed and leave the result as it is; the count of one release
  // below would be two if the tree were published again.
  ASSERT_TRUE(kr7314svc::ImportConfig(data, kr7314svc::testing::TestDatabaseUrl(), kr7314svc::testing::kTestCost,
                                      again, error))
      << "a second import: " << error;
  {
    // The store is opened in a block of its own, so it is closed again before the folder is
    // removed.
    auto store = Store::Open(data, kr7314svc::testing::TestDatabaseUrl(), false, error);
    ASSERT_TRUE(store) << error;
    const auto rows = MakeReleaseRows(store->Db());
    const ObjectStore objects(data / "objects");
    const auto releases = rows->ListReleases(error);
    ASSERT_TRUE(releases) << error;
    ASSERT_EQ(releases->size(), 1u) << "the tree is published once";
    // Unlike a plain publish, the import also activates the release, so accounts keep getting the
    // files they had.
    EXPECT_TRUE(releases->front().active);
    const auto files = rows->FilesOf(releases->front().number, error);
    ASSERT_TRUE(files) << error;
    ASSERT_EQ(files->size(), 2u);
    EXPECT_EQ((*files)[1].listPath, "sub\\b.cfg");
    // The flag comes from manifest_patterns in config.json, which the import applied to the tree.
    EXPECT_TRUE((*files)[1].manifest);
    const auto windows = rows->ClientFor("windows", error);
    ASSERT_TRUE(windows) << error;
    EXPECT_EQ(windows->version, 307);
    EXPECT_EQ(ReadFile(*objects.PathOf(windows->sha256)), "windows client");
    // Of the configured path client/kr7314 the record keeps the last part as the name.
    EXPECT_EQ(rows->ClientFor("linux-x86_64", error)->name, "kr7314");
    const auto own = rows->ManualFor("111", error);
    ASSERT_TRUE(own) << error;
    EXPECT_EQ(ReadFile(*objects.PathOf(own->sha256)), "own manual");
    // Account 222 does not fall back to the manual of 111: that one was published for a single
    // serial, not as the default.
    EXPECT_FALSE(rows->ManualFor("222", error)) << "no default manual was named";
  }
  const std::string config = ReadFile(data / "config.json");
  // The search text has no closing quote, so it finds a leftover client key as well as a leftover
  // clients key.
  EXPECT_EQ(config.find("\"client"), std::string::npos) << config;
  EXPECT_NE(config.find("manifest_patterns"), std::string::npos) << config;
  fs::remove_all(data);
}

}  // namespace

}  // namespace kr7314
