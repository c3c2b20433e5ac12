#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "base/CardNames.h"
#include "base/Text.h"
#include "platform/CardFiles.h"
#include "platform/CardPaths.h"
#include "tests/support/PeakMemory.h"
#include "PlatformTestSupport.h"

namespace kr7314 {

namespace {

namespace fs = std::filesystem;
using testing::InTemporaryFolder;
using testing::ReadAll;
using testing::U8Path;

using CardFilesTest = InTemporaryFolder;

std::vector<fs::path> Entries(const fs::path& folder) {
  std::vector<fs::path> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

TEST_F(CardFilesTest, WritesJapaneseAndNonBmpNamesAndReplacesAFileLeavingNoTemporary) {
  const std::vector<std::string> folders = {"\xE3\x83\x95\xE3\x82\xA9\xE3\x83\xAB\xE3\x83\x80",  // フォルダ
                                            "\xF0\x9D\x84\x9E-clef"};                            // U+1D11E
  const std::string name = "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\xF0\x9F\x98\x80.txt";  // 日本語😀.txt
  ASSERT_EQ(EnsureCardFolders(folders), CardWriteResult::Ok);
  ASSERT_EQ(EnsureCardFolders(folders), CardWriteResult::Ok) << "existing folders are fine";

  const fs::path folder = U8Path(folders[0]) / U8Path(folders[1]);
  ASSERT_TRUE(fs::is_directory(folder));
  ASSERT_EQ(WriteCardFile(folders, name, "first contents, longer"), CardWriteResult::Ok);
  ASSERT_EQ(WriteCardFile(folders, name, std::string("second\0bytes", 12)), CardWriteResult::Ok);
  EXPECT_EQ(ReadAll(folder / U8Path(name)), std::string("second\0bytes", 12));
  EXPECT_EQ(Entries(folder), std::vector<fs::path>{U8Path(name)}) << "no temporary file left";

  ASSERT_EQ(WriteCardFile({}, "empty", ""), CardWriteResult::Ok);
  EXPECT_EQ(fs::file_size("empty"), 0u);
  SyncCard();
}

TEST_F(CardFilesTest, PiecesReplaceTheFileOnlyOnCommitAndAnAbortedWriterLeavesNothing) {
  ASSERT_EQ(WriteCardFile({}, "unit.bin", "previous"), CardWriteResult::Ok);
  {
    CardFileWriter writer;
    ASSERT_EQ(writer.Open({}, "unit.bin"), CardWriteResult::Ok);
    ASSERT_TRUE(writer.Append("new "));
    ASSERT_TRUE(writer.Append(std::string("con\0tents", 10)));
    ASSERT_TRUE(writer.Append(""));
    EXPECT_EQ(ReadAll("unit.bin"), "previous") << "the destination is untouched while pieces arrive";
    EXPECT_EQ(Entries(".").size(), 2u) << "the pieces go to a temporary file beside it";
    EXPECT_EQ(writer.Commit(), CardWriteResult::Ok);
    EXPECT_FALSE(writer.IsOpen());
    EXPECT_FALSE(writer.Append("late")) << "a committed writer takes nothing more";
  }
  EXPECT_EQ(ReadAll("unit.bin"), std::string("new con\0tents", 14));

  {
    CardFileWriter aborted;
    ASSERT_EQ(aborted.Open({}, "unit.bin"), CardWriteResult::Ok);
    ASSERT_TRUE(aborted.Append("half"));
    aborted.Abort();
    EXPECT_EQ(aborted.Commit(), CardWriteResult::CreateFailed) << "nothing left to commit";
    CardFileWriter forgotten;
    ASSERT_EQ(forgotten.Open({}, "other.bin"), CardWriteResult::Ok);
    ASSERT_TRUE(forgotten.Append("never committed"));
  }
  EXPECT_EQ(ReadAll("unit.bin"), std::string("new con\0tents", 14));
  EXPECT_EQ(Entries("."), std::vector<fs::path>{"unit.bin"}) << "no temporary file, no other.bin";

  CardFileWriter refused;
  EXPECT_EQ(refused.Open({}, ".."), CardWriteResult::Refused);
  const std::vector<std::string> missing = {"missing"};
  EXPECT_EQ(refused.Open(missing, "f"), CardWriteResult::CreateFailed);
  EXPECT_FALSE(refused.IsOpen());
}

TEST_F(CardFilesTest, ReadOnlyFilesAreReplacedAlike) {
  // A user's read-only mark (a mode without write bits, Windows' attribute)
  // is no lock on the unit's card, on either system.
  const std::vector<std::string> sub = {"sub"};
  ASSERT_EQ(EnsureCardFolders(sub), CardWriteResult::Ok);
  for (const fs::path& file : {fs::path("ver.dat"), fs::path("sub") / "pass.ini"}) {
    testing::WriteAll(file, "old contents");
    fs::permissions(file, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
  }
  EXPECT_EQ(WriteCardFile({}, "ver.dat", "new manifest"), CardWriteResult::Ok);
  EXPECT_EQ(WriteCardFile(sub, "pass.ini", "new credentials"), CardWriteResult::Ok);
  EXPECT_EQ(ReadAll("ver.dat"), "new manifest");
  EXPECT_EQ(ReadAll("sub/pass.ini"), "new credentials");
  EXPECT_EQ(Entries("."), (std::vector<fs::path>{"sub", "ver.dat"})) << "no temporary file left";
  EXPECT_EQ(Entries("sub"), std::vector<fs::path>{"pass.ini"});
}

TEST_F(CardFilesTest, StaleTemporaryFilesOfEndedWritersAreRemovedAndNothingElse) {
  const std::string stale = ".a.bin.kr7314-999999999-3-1f2e.tmp";
  const std::string staleHex = ".b.bin.kr7314-999999999-00ff00ff00ff00ff.tmp";
  // Named by a process that runs (this one, as after the id was reused) but
  // held by no writer: stale all the same.
  const std::string reusedId = ".c.bin.kr7314-" + std::to_string(testing::CurrentProcessId()) + "-1-2.tmp";
  const std::vector<std::string> kept = {"a.bin", ".a.bin.tmp", "x.kr7314-999999999-1-2.tmp",
                                         ".a.bin.kr7314-999999999-1-2.tmp.bak", ".a.bin.kr7314-x-1.tmp"};
  fs::create_directories("sub/deeper");
  for (const auto& name : kept) testing::WriteAll(U8Path(name), "keep");
  testing::WriteAll(U8Path(stale), "half");
  testing::WriteAll(U8Path(reusedId), "half");
  testing::WriteAll(fs::path("sub") / U8Path(staleHex), "half");
  testing::WriteAll(fs::path("sub/deeper") / U8Path(stale), "half");
  fs::create_directory(U8Path(".d.kr7314-999999999-1-2.tmp"));  // a folder of that name is no file of ours
  // A writer at work holds its file's lock: the file stays, and the writer finishes.
  CardFileWriter writing;
  const std::vector<std::string> sub = {"sub"};
  ASSERT_EQ(writing.Open(sub, "w.bin"), CardWriteResult::Ok);
  ASSERT_TRUE(writing.Append("in progress"));

  EXPECT_EQ(RemoveStaleCardTemporaryFiles(), 4);
  for (const auto& name : kept) EXPECT_TRUE(fs::exists(U8Path(name))) << name;
  EXPECT_FALSE(fs::exists(U8Path(stale)));
  EXPECT_FALSE(fs::exists(U8Path(reusedId)));
  EXPECT_TRUE(fs::is_empty("sub/deeper"));
  EXPECT_EQ(Entries("sub").size(), 2u) << "deeper and the writer's temporary file";
  EXPECT_TRUE(fs::is_directory(U8Path(".d.kr7314-999999999-1-2.tmp")));
  EXPECT_EQ(writing.Commit(), CardWriteResult::Ok);
  EXPECT_EQ(ReadAll("sub/w.bin"), "in progress");
  EXPECT_EQ(Entries("sub"), (std::vector<fs::path>{"deeper", "w.bin"}));
}

#ifndef _WIN32  // wine makes no links
TEST_F(CardFilesTest, TheStaleFileWalkCrossesNoLink) {
  const std::string stale = ".a.bin.kr7314-999999999-3-1f2e.tmp";
  const fs::path outside = m_dir.string() + "-outside";
  fs::create_directories(outside);
  testing::WriteAll(outside / stale, "not the card's");
  fs::create_directory("sub");
  fs::create_directory_symlink(outside, "sub/link");
  fs::create_symlink(outside / stale, U8Path(stale));  // a link under a temporary file's name
  EXPECT_EQ(RemoveStaleCardTemporaryFiles(), 0);
  EXPECT_EQ(ReadAll(outside / stale), "not the card's");
  EXPECT_TRUE(fs::is_symlink(U8Path(stale)));
  fs::remove_all(outside);
}
#endif

TEST_F(CardFilesTest, StaleFileAtTheBottomOfADeepFolderChainIsRemovedWithoutCostingDepthSquared) {
  // A hostile or damaged card: 2,000 folders, one inside the other. Wine
  // resolves every path from the root, so there making the chain alone costs
  // depth squared (400 levels: 6 s): the Windows run takes a shorter one.
#ifdef _WIN32
  constexpr std::size_t kDepth = 300;
#else
  constexpr std::size_t kDepth = 2000;
#endif
  const std::vector<std::string> chain(kDepth, "d");
  ASSERT_EQ(EnsureCardFolders(chain), CardWriteResult::Ok);
  const std::string stale = ".a.bin.kr7314-999999999-3-1f2e.tmp";
  ASSERT_EQ(WriteCardFile(chain, stale, "half"), CardWriteResult::Ok);
  ASSERT_EQ(WriteCardFile(chain, "kept.bin", "whole"), CardWriteResult::Ok);
  const fs::path bottom = CardRelativePath(chain);

  const auto start = testing_support::StartPeakResident();
  const auto began = std::chrono::steady_clock::now();
  EXPECT_EQ(RemoveStaleCardTemporaryFiles(), 1);
  const auto took = std::chrono::steady_clock::now() - began;
  EXPECT_EQ(CardEntryOf(bottom / U8Path(stale)).type, CardEntryType::Missing);
  EXPECT_EQ(CardEntryOf(bottom / "kept.bin").type, CardEntryType::File);
  // A walk that keeps each level's listing with its full path holds about
  // 170 MiB here and takes over a second; this one holds next to nothing.
  if (start) {
    EXPECT_LT(testing_support::PeakResidentGrowth(*start), 16u << 20);
  }
  EXPECT_LT(took, std::chrono::seconds(20)) << "bounded even on a slow machine";

#ifdef _WIN32
  // Removed from the bottom up: the chain is longer than the paths the
  // fixture's clean-up takes on Windows.
  std::error_code error;
  RemoveCardEntry(bottom / "kept.bin", error);
  for (fs::path folder = bottom; !folder.empty(); folder = folder.parent_path()) RemoveCardEntry(folder, error);
#endif
}

TEST_F(CardFilesTest, TemporaryNamesCutLongNamesOnlyBetweenCharacters) {
  // prefix, n times s, suffix
  auto repeat = [](std::string_view prefix, std::string_view s, int n, std::string_view suffix) {
    std::string out(prefix);
    for (int i = 0; i < n; ++i) out += s;
    out += suffix;
    return out;
  };
  struct Case {
    const char* what;
    std::string name;
  };
  const Case cases[] = {
      // 90 bytes of kanji: the 64th byte is inside the 22nd character.
      {"three-byte characters", repeat("", "\xE6\x97\xA5", 30, ".bin")},
      // Four bytes in UTF-8, a surrogate pair in UTF-16; both cuts fall inside one.
      {"characters outside the BMP", repeat("a", "\xF0\x9F\x98\x80", 20, ".txt")},
      {"two-byte characters", repeat("x", "\xC3\xA9", 40, "")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    CardFileWriter writer;
    ASSERT_EQ(writer.Open({}, c.name), CardWriteResult::Ok);
    const auto names = Entries(".");
    ASSERT_EQ(names.size(), 1u);
    const std::string temporary = text::PathToUtf8(names[0]);
    EXPECT_TRUE(text::FromUtf8Strict(temporary)) << "not UTF-8";
    EXPECT_EQ(temporary.find("\xEF\xBF\xBD"), std::string::npos) << "a lone surrogate became U+FFFD";
    // A cut of the file's own name, and recognised as this writer's temporary file.
    const std::size_t marker = temporary.find(".kr7314-");
    ASSERT_NE(marker, std::string::npos);
    EXPECT_GT(marker, 40u);
    EXPECT_EQ(temporary.substr(1, marker - 1), c.name.substr(0, marker - 1));
    EXPECT_EQ(WriterOfTemporaryFile(temporary), testing::CurrentProcessId());
    ASSERT_TRUE(writer.Append("x"));
    EXPECT_EQ(writer.Commit(), CardWriteResult::Ok);
    EXPECT_EQ(Entries("."), std::vector<fs::path>{U8Path(c.name)});
    fs::remove(U8Path(c.name));
  }
}

// A part a writer kept (a transfer that broke off) is taken up by the next
// writer of the same file and version, under its lock, and goes on at its end.
TEST_F(CardFilesTest, AKeptPartIsTakenUpForTheSameFileAndVersionOnly) {
  fs::create_directory("sub");
  const std::vector<std::string> sub = {"sub"};
  {
    CardFileWriter first;
    ASSERT_EQ(first.Open(sub, "big.bin", "00aa00aa00aa00aa"), CardWriteResult::Ok);
    ASSERT_TRUE(first.Append("0123456789"));
    first.Keep();
  }
  ASSERT_EQ(Entries("sub").size(), 1u);
  // Another version's part, and a longer one that a live writer holds: neither is taken.
  const std::string otherVersion = ".big.bin.kr7314-999999999-00bb00bb00bb00bb-1-2.tmp";
  testing::WriteAll(fs::path("sub") / otherVersion, "another version");
  CardFileWriter live;
  ASSERT_EQ(live.Open(sub, "big.bin", "00aa00aa00aa00aa"), CardWriteResult::Ok);
  ASSERT_TRUE(live.Append("a longer part, being written"));

  CardFileWriter resumed;
  EXPECT_EQ(resumed.Resume(sub, "big.bin", "00aa00aa00aa00aa", 10), CardWriteResult::CreateFailed) << "not shorter than asked";
  EXPECT_EQ(resumed.Resume(sub, "other.bin", "00aa00aa00aa00aa", 100), CardWriteResult::CreateFailed);
  EXPECT_EQ(resumed.Resume(sub, "big.bin", "00AA00AA00AA00AA", 100), CardWriteResult::CreateFailed) << "no identity";
  ASSERT_EQ(resumed.Resume(sub, "big.bin", "00aa00aa00aa00aa", 100), CardWriteResult::Ok);
  EXPECT_EQ(resumed.Written(), 10u);
  std::string back;
  ASSERT_TRUE(resumed.ReadBack([&](std::string_view piece) {
    back += piece;
    return true;
  }));
  EXPECT_EQ(back, "0123456789");
  // Held now: no second writer takes it, and the stale walk leaves it.
  CardFileWriter second;
  EXPECT_EQ(second.Resume(sub, "big.bin", "00aa00aa00aa00aa", 100), CardWriteResult::CreateFailed);
  EXPECT_EQ(RemoveStaleCardTemporaryFiles(), 1) << "the other version's part only";
  EXPECT_FALSE(fs::exists(fs::path("sub") / otherVersion));
  ASSERT_TRUE(resumed.Append("abc"));
  EXPECT_EQ(resumed.Commit(), CardWriteResult::Ok);
  EXPECT_EQ(ReadAll("sub/big.bin"), "0123456789abc");
  live.Abort();
  EXPECT_EQ(Entries("sub"), std::vector<fs::path>{"big.bin"});
}

TEST_F(CardFilesTest, ARestartedFileIsWrittenAgainFromItsStart) {
  CardFileWriter writer;
  ASSERT_EQ(writer.Open({}, "r.bin", "0f0f0f0f0f0f0f0f"), CardWriteResult::Ok);
  ASSERT_TRUE(writer.Append("the first try's bytes"));
  ASSERT_TRUE(writer.Restart());
  EXPECT_EQ(writer.Written(), 0u);
  ASSERT_TRUE(writer.Append("new"));
  EXPECT_EQ(writer.Written(), 3u);
  EXPECT_EQ(writer.Commit(), CardWriteResult::Ok);
  EXPECT_EQ(ReadAll("r.bin"), "new");
}

TEST(CardNamesTest, ATemporaryFileIsOfANameAndIdentityOnlyWhenBothAreWholeInIt) {
  const std::string longName(65, 'n');
  constexpr const char* kId = "00aa00aa00aa00aa";
  const struct {
    const char* temporary;
    std::string name;
    const char* identity;
    bool of;
  } cases[] = {
      {".a.bin.kr7314-12-00aa00aa00aa00aa-1-2.tmp", "a.bin", kId, true},
      {".a.bin.kr7314-12-00aa00aa00aa00aa-0123456789abcdef.tmp", "a.bin", kId, true},  // the Windows writer's tag
      {".a.bin.kr7314-12-00aa00aa00aa00aa-1-2.tmp", "b.bin", kId, false},
      {".a.bin.kr7314-12-00aa00aa00aa00ab-1-2.tmp", "a.bin", kId, false},
      {".a.bin.kr7314-12-00aa00aa00aa00aa.tmp", "a.bin", kId, false},  // the identity is no whole tag
      {".a.bin.kr7314-12-00aa00aa00aa00aab-1.tmp", "a.bin", kId, false},
      {".a.bin.kr7314-12-1-2.tmp", "a.bin", "1", false},  // a writer without identity: its count
      {".a.bin.kr7314-12-00aa00aa00aa00aa-1-2.tmp", "a.bin", "", false},
      {".a.bin.kr7314-12-00AA00AA00AA00AA-1-2.tmp", "a.bin", "00AA00AA00AA00AA", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(IsTemporaryFileOf(c.temporary, c.name, c.identity), c.of) << c.temporary << " " << c.name;
  // A name the writers cut is never taken for the whole one.
  // Appended, not `"." + string`: GCC 12 misreads that as overlapping copies (-Wrestrict).
  std::string cut = ".";
  cut.append(longName, 0, 64).append(".kr7314-12-00aa00aa00aa00aa-1-2.tmp");
  EXPECT_FALSE(IsTemporaryFileOf(cut, longName, kId));
  EXPECT_FALSE(IsTemporaryFileOf(cut, longName.substr(0, 64) + "x", kId));
  EXPECT_TRUE(IsTemporaryFileOf(cut, longName.substr(0, 64), kId));
}

TEST_F(CardFilesTest, NamesThatAreNotPlainAreRefusedAndNothingIsCreated) {
  std::vector<std::string> names = {"", ".", "..", "a/b"};
#ifdef _WIN32
  // What Windows reads as a path, a stream, a device or a shortened name.
  for (const char* name : {"a\\b", "c:x", "file:stream", "trailing.", "trailing ", "con", "NUL.txt", "com1", "q?"})
    names.push_back(name);
#endif
  for (const auto& bad : names) {
    EXPECT_EQ(WriteCardFile({}, bad, "x"), CardWriteResult::Refused) << bad;
    const std::vector<std::string> folders = {"ok", bad};
    EXPECT_EQ(EnsureCardFolders(folders), CardWriteResult::Refused) << bad;
    EXPECT_EQ(WriteCardFile(folders, "f", "x"), CardWriteResult::Refused) << bad;
  }
  EXPECT_EQ(Entries("ok"), std::vector<fs::path>{}) << "nothing created beside the refused names";
  EXPECT_EQ(Entries("."), std::vector<fs::path>{"ok"});
}

TEST_F(CardFilesTest, MissingFolderAndAFileInAFoldersPlace) {
  const std::vector<std::string> missing = {"missing"};
  EXPECT_EQ(WriteCardFile(missing, "f", "x"), CardWriteResult::CreateFailed);
  EXPECT_FALSE(fs::exists("missing")) << "writing never creates folders";

  ASSERT_EQ(WriteCardFile({}, "plain", "x"), CardWriteResult::Ok);
  const std::vector<std::string> throughFile = {"plain", "sub"};
  EXPECT_EQ(EnsureCardFolders(throughFile), CardWriteResult::FolderFailed);
  const std::vector<std::string> fileAsFolder = {"plain"};
  EXPECT_EQ(WriteCardFile(fileAsFolder, "f", "x"), CardWriteResult::CreateFailed);
  EXPECT_EQ(ReadAll("plain"), "x");

  fs::create_directory("dir");
  EXPECT_EQ(WriteCardFile({}, "dir", "x"), CardWriteResult::CreateFailed) << "a folder is not replaced by a file";
  EXPECT_EQ(Entries("dir"), std::vector<fs::path>{});
  EXPECT_EQ(Entries(".").size(), 2u) << "no temporary file left";
}

TEST_F(CardFilesTest, LinkOnTheWayIsRefusedAndItsTargetUntouched) {
  fs::create_directory("target");
  std::error_code error;
  fs::create_directory_symlink(fs::absolute("target"), "link", error);
  // Wine makes no symbolic links (CreateSymbolicLinkW fails), and Windows
  // needs a privilege or developer mode for them.
  if (error) GTEST_SKIP() << "no directory link could be made here: " << error.message();

  const std::vector<std::string> viaLink = {"link"};
  const std::vector<std::string> belowLink = {"link", "sub"};
  EXPECT_EQ(WriteCardFile(viaLink, "f", "x"), CardWriteResult::Refused);
  EXPECT_EQ(EnsureCardFolders(belowLink), CardWriteResult::Refused);
  EXPECT_EQ(Entries("target"), std::vector<fs::path>{});
}

}  // namespace

}  // namespace kr7314
