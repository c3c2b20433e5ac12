/*
 * Exercises a store of signed client programs on a POSIX system: how they are named and kept in a
 * folder, which one is picked, and how it is started. A signed image reaches the folder through
 * KeepClient or directly through the fixture's Put; NewestKeptClient checks the files against a
 * public key and hands back the one that Start runs. The fixture shares two key pairs and the
 * folder's path but does not create the folder, so tests that place files by hand make it first.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "base/Text.h"
#include "platform/KeptClients.h"
#include "platform/ProgramPath.h"
#include "PlatformTestSupport.h"

namespace kr7314 {

namespace {

using testing::InTemporaryFolder;
using testing::ReadAll;
using testing::WriteAll;
namespace fs = std::filesystem;

class KeptClientsTest : public InTemporaryFolder {
 public:
  void SetUp() override {
    // The base goes first because the path below is built from the working folder it sets up. A
    // fatal failure in SetUp keeps the test body from running, so no test works with a missing
    // key.
    InTemporaryFolder::SetUp();
    ASSERT_TRUE(GenerateSigningKey(publisher));
    ASSERT_TRUE(GenerateSigningKey(stranger));
    folder = fs::current_path() / "data" / "clients";
  }
  std::string Signed(std::uint32_t version, const SigningKey& key, const std::string& body = "a client") const {
    // A failed signing gives an empty image, which then fails the check that uses it instead of
    // throwing here.
    return SignImage(body, version, key).value_or("");
  }
  // Puts `image` under the name of `version`, runnable by this user only.
  void Put(std::uint32_t version, const std::string& image, fs::perms perms = fs::perms::owner_all) const {
    const fs::path file = folder / KeptClientName(version);
    WriteAll(file, image);
    // Set explicitly after writing, because the mode of a newly created file depends on the umask.
    fs::permissions(file, perms);
  }
  static mode_t Mode(const fs::path& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    // Drops the file type and keeps the permission bits: a regular file's 0100700 becomes 0700. If
    // stat fails, the zeroed struct gives 0.
    return st.st_mode & 07777;
  }
  // The key the tests trust; `stranger` makes signatures that are valid in themselves but must not
  // be accepted.
  SigningKey publisher;
  SigningKey stranger;
  fs::path folder;
};

TEST_F(KeptClientsTest, NamesSayTheirVersionOnly) {
  EXPECT_EQ(KeptClientName(307), "kr7314-307");
  EXPECT_EQ(KeptClientNameVersion("kr7314-307"), 307u);
  // A version has one spelling, so a leading zero, a sign or a trailing letter is refused.
  // 99999999999 is above 4294967295, the largest 32-bit value.
  for (const char* other : {"kr7314", "kr7314-", "kr7314-0307", "kr7314-30x", "kr7314-+307", ".kr7314-307.1.0",
                            "new_kr7314", "kr7314-99999999999"})
    EXPECT_EQ(KeptClientNameVersion(other), std::nullopt) << other;
  // The parts are the version, the writer's process id and the attempt: 307, 4242 and 3.
  EXPECT_EQ(KeptClientTemporaryName(307, 4242, 3), ".kr7314-307.4242.3");
  EXPECT_EQ(KeptClientTemporaryWriter(".kr7314-307.4242.3"), 4242u);
  for (const char* other : {"kr7314-307.4242.3", ".kr7314-307.4242", ".kr7314-307.4242.", ".kr7314-307..3",
                            ".kr7314-0307.4242.3", ".kr7314-307.4242.3.x", ".kr7314-307.0.3", ".new_kr7314.4242.3",
                            ".kr7314-307.42x.3"})
    EXPECT_EQ(KeptClientTemporaryWriter(other), std::nullopt) << other;
}

// A run killed while keeping a client leaves its temporary behind; the next
// use of the folder removes it, and nothing else.
TEST_F(KeptClientsTest, LeftoversOfAKilledWriterAreRemoved) {
  std::uint64_t gone = 0;  // no process has it: process ids stay below pid_max
  std::ifstream("/proc/sys/kernel/pid_max") >> gone;
  // If the limit could not be read, `gone` is 0, a process id the name parser refuses, and the
  // cases below would prove nothing.
  ASSERT_GT(gone, 0u);
  const std::uint64_t running = static_cast<std::uint64_t>(::getppid());
  const struct Case {
    const char* what;
    std::string name;
    enum { File, Link, Folder } kind;
    bool removed;
  } cases[] = {
      {"a killed writer's temporary", KeptClientTemporaryName(307, gone, 0), Case::File, true},
      {"another attempt's", KeptClientTemporaryName(308, gone, 12), Case::File, true},
      {"a running writer's", KeptClientTemporaryName(307, running, 0), Case::File, false},
      {"a link by the name", KeptClientTemporaryName(307, gone, 1), Case::Link, false},
      {"a folder by the name", KeptClientTemporaryName(307, gone, 2), Case::Folder, false},
      {"another name", KeptClientTemporaryName(307, gone, 0) + ".bak", Case::File, false},
      {"a kept client", KeptClientName(307), Case::File, false},
  };
  const fs::path target = fs::current_path() / "target";
  const auto put = [&](const Case& c) {
    const fs::path path = folder / c.name;
    if (c.kind == Case::File) WriteAll(path, "half a client");
    if (c.kind == Case::Link) fs::create_symlink(target, path);
    if (c.kind == Case::Folder) fs::create_directory(path);
  };
  // Removed when the folder is next looked at and when a client is kept.
  for (const bool keeping : {false, true}) {
    SCOPED_TRACE(keeping ? "keeping" : "removing leftovers");
    // Deletes the link itself and not what it points to, so both rounds start from the same
    // entries.
    fs::remove_all(folder);
    fs::create_directories(folder);
    fs::permissions(folder, fs::perms::owner_all);
    WriteAll(target, "the link's target");
    for (const auto& c : cases) put(c);
    if (keeping) {
      std::error_code error;
      // 309 is the version of no case, so the newly kept file cannot stand in for an entry checked
      // below.
      ASSERT_TRUE(KeepClient(folder, 309, Signed(309, publisher), error)) << error.message();
    } else {
      RemoveKeptClientLeftovers(folder);
    }
    // symlink_status looks at the entry itself, so the link is judged by its own presence and not
    // by its target's.
    for (const auto& c : cases)
      EXPECT_EQ(fs::symlink_status(folder / c.name).type() == fs::file_type::not_found, c.removed) << c.what;
    EXPECT_EQ(ReadAll(target), "the link's target");
  }
  RemoveKeptClientLeftovers(fs::current_path() / "missing");  // nothing to do, nothing thrown
}

// The installed program is 306; which kept client starts in its place.
TEST_F(KeptClientsTest, TheNewestVerifiedClientAboveTheProgramIsChosen) {
  struct Kept {
    std::uint32_t version;
    std::string image;
    fs::perms perms = fs::perms::owner_all;
  };
  std::string broken = Signed(308, publisher);
  // Changes the body, not the trailer: byte 2 of "a client" turns from 'c' into 'b', so the
  // trailer still reads as version 308 but its signature no longer fits.
  broken[2] ^= 1;
  const struct Case {
    const char* name;
    std::vector<Kept> kept;
    std::optional<std::uint32_t> chosen;
  } cases[] = {
      {"none kept", {}, std::nullopt},
      {"older and the same kept", {{305, Signed(305, publisher)}, {306, Signed(306, publisher)}}, std::nullopt},
      {"newer kept", {{307, Signed(307, publisher)}}, 307u},
      {"broken signature kept", {{308, broken}}, std::nullopt},
      {"broken newest: the next one", {{307, Signed(307, publisher)}, {308, broken}}, 307u},
      {"several kept", {{307, Signed(307, publisher)}, {310, Signed(310, publisher)}, {308, Signed(308, publisher)}},
       310u},
      {"another publisher's", {{307, Signed(307, stranger)}}, std::nullopt},
      {"unsigned", {{307, "a client"}}, std::nullopt},
      {"its name says another version", {{308, Signed(307, publisher)}}, std::nullopt},
      {"others may write it", {{307, Signed(307, publisher), fs::perms::all}}, std::nullopt},
      {"not runnable", {{307, Signed(307, publisher), fs::perms::owner_read | fs::perms::owner_write}}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(folder);
    fs::create_directories(folder);
    // With a permissive umask the new folder could be writable by the group, and it would then be
    // refused whole, whatever the case put in it.
    fs::permissions(folder, fs::perms::owner_all);
    for (const auto& k : c.kept) Put(k.version, k.image, k.perms);
    const auto chosen = NewestKeptClient(folder, 306, publisher.publicKey);
    // Either both have a value or neither has, so testing `chosen` alone is enough before
    // `*c.chosen` is read below.
    ASSERT_EQ(chosen.has_value(), c.chosen.has_value());
    if (!chosen) continue;
    EXPECT_EQ(chosen->Version(), *c.chosen);
    EXPECT_EQ(chosen->File(), folder / KeptClientName(*c.chosen));
  }
}

TEST_F(KeptClientsTest, AFolderOthersMayWriteOrALinkIsNoPlaceToStartFrom) {
  fs::create_directories(folder);
  Put(307, Signed(307, publisher));
  // The client itself stays writable by its owner alone, but on POSIX whoever may write the folder
  // can put another file under its name.
  fs::permissions(folder, fs::perms::owner_all | fs::perms::group_write);
  EXPECT_FALSE(NewestKeptClient(folder, 306, publisher.publicKey));
  fs::permissions(folder, fs::perms::owner_all);
  const fs::path link = fs::current_path() / "link";
  fs::create_directory_symlink(folder, link);
  EXPECT_FALSE(NewestKeptClient(link, 306, publisher.publicKey));
  // The same folder by its own path is accepted, so the refusals above came from the mode and the
  // link, not from the client.
  EXPECT_TRUE(NewestKeptClient(folder, 306, publisher.publicKey));
}

TEST_F(KeptClientsTest, KeepingWritesTheFileForThisUserAloneAndLeavesNoTemporary) {
  std::error_code error;
  const auto kept = KeepClient(folder, 307, Signed(307, publisher), error);
  ASSERT_TRUE(kept) << error.message();
  EXPECT_EQ(*kept, folder / "kr7314-307");
  // Signing anew gives the same bytes because Ed25519 signatures are deterministic.
  EXPECT_EQ(ReadAll(*kept), Signed(307, publisher));
  EXPECT_EQ(Mode(*kept), 0700u);
  EXPECT_EQ(Mode(folder), 0700u);
  EXPECT_EQ(Mode(folder.parent_path()), 0700u);
  // Kept again (one that did not verify any more, say): replaced whole.
  ASSERT_TRUE(KeepClient(folder, 307, Signed(307, publisher, "another"), error));
  // "another" is one byte shorter than "a client", so overwriting the old file without cutting it
  // would leave a byte at the end.
  EXPECT_EQ(ReadAll(*kept), Signed(307, publisher, "another"));
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{"kr7314-307"});
  EXPECT_TRUE(NewestKeptClient(folder, 306, publisher.publicKey));
}

TEST_F(KeptClientsTest, KeepingFailsWhereNoFolderCanBeMade) {
  // A plain file named "data" blocks the folder even for root, whom permission bits would not
  // stop.
  WriteAll(fs::current_path() / "data", "a file where the folder would be");
  std::error_code error;
  EXPECT_FALSE(KeepClient(folder, 307, Signed(307, publisher), error));
  EXPECT_TRUE(error);
}

TEST_F(KeptClientsTest, RemovingTakesOnlyKeptClientsBelowTheVersion) {
  fs::create_directories(folder);
  for (std::uint32_t v : {305u, 306u, 307u}) Put(v, Signed(v, publisher));
  WriteAll(folder / "notes", "mine");
  // The limit itself stays: 305 and 306 go, 307 is kept. "notes" carries no version and is left
  // alone.
  RemoveKeptClientsBelow(folder, 307);
  EXPECT_EQ(KeptClientVersions(folder), std::vector<std::uint32_t>{307});
  EXPECT_TRUE(fs::exists(folder / "notes"));
  RemoveKeptClientsBelow(fs::current_path() / "missing", 400);  // nothing to do, nothing thrown
}

// The file is read and verified once, and that same open file is what runs:
// a file put under its name afterwards is never started.
TEST_F(KeptClientsTest, TheVerifiedFileIsWhatStarts) {
  const fs::path helper = fs::path(RunningProgramPath()).parent_path() / KR7314_HELPER_NAME;
  // The image must be a program the system can run. The trailer added at its end does not disturb
  // that, since an ELF file is loaded by the offsets in its headers.
  const auto image = SignImage(ReadAll(helper), 307, publisher);
  ASSERT_TRUE(image);
  std::error_code error;
  ASSERT_TRUE(KeepClient(folder, 307, *image, error)) << error.message();
  // Chosen before the swap, so `kept` already holds the verified file open when its name is given
  // to the script.
  const auto kept = NewestKeptClient(folder, 306, publisher.publicKey);
  ASSERT_TRUE(kept);
  const fs::path swapped = folder / "swapped";
  WriteAll(swapped, "#!/bin/sh\ntouch \"$1.swapped\"\n");
  fs::permissions(swapped, fs::perms::owner_all);
  // The rename gives the name to another file and leaves the open one untouched. Were the script
  // started, its first argument would make it create "arguments.swapped".
  fs::rename(swapped, folder / "kr7314-307");

  const fs::path output = fs::current_path() / "arguments";
  ASSERT_EQ(kept->Start({output.string(), "0", "two words", "/e"}, ClientStart::Beside), std::error_code());
  // Start does not wait for the program to finish, so its output is polled for up to 100 times 50
  // ms, 5 s. The helper takes the first two arguments as output path and exit code and writes the
  // rest, one a line.
  for (int i = 0; i < 100 && !fs::exists(output); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(ReadAll(output), "two words\n/e\n");
  EXPECT_FALSE(fs::exists(output.string() + ".swapped"));
}

// The kept file loses its execute bit between its check and its start: the
// system refuses to run it, and its reason comes back, in both ways of
// starting (a failed replace leaves this process as it was).
TEST_F(KeptClientsTest, AClientTheSystemWillNotRunGivesTheSystemsReason) {
  const fs::path helper = fs::path(RunningProgramPath()).parent_path() / KR7314_HELPER_NAME;
  const auto image = SignImage(ReadAll(helper), 307, publisher);
  ASSERT_TRUE(image);
  std::error_code error;
  ASSERT_TRUE(KeepClient(folder, 307, *image, error)) << error.message();
  const auto kept = NewestKeptClient(folder, 306, publisher.publicKey);
  ASSERT_TRUE(kept);
  // Must follow the choice, since NewestKeptClient passes over a file that is not runnable. The
  // name still leads to the file `kept` has open, so the change reaches it; with no execute bit at
  // all, Linux refuses even root.
  fs::permissions(folder / "kr7314-307", fs::perms::owner_read | fs::perms::owner_write);
  const fs::path output = fs::current_path() / "arguments";
  // Replace comes last: had it succeeded, the helper would have taken over this process and the
  // test with it.
  for (const ClientStart how : {ClientStart::Beside, ClientStart::Replace}) {
    EXPECT_EQ(kept->Start({output.string(), "0", "/e"}, how), std::errc::permission_denied);
  }
  // That nothing started cannot be polled for, so a wrongly started helper gets 200 ms to write
  // its file.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_FALSE(fs::exists(output));
}

}  // namespace

}  // namespace kr7314
