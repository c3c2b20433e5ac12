/*
 * Checks how a folder is judged as a card: by its marker files, by the user naming it and by the
 * list of reserved folders, and how the question and the refusal are worded. The fixture builds a
 * new tree for each of its tests, with a home folder that holds the candidate cards. Fixture tests
 * hand JudgeCardFolder surroundings of their own, while CardPlacesTest uses those of the running
 * system. Tests with relative paths change the process's current folder and put it back before
 * they check anything.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "app/CardFolder.h"
#include "base/Text.h"
#include "platform/SystemErrors.h"
#include "platform/UserFolders.h"

namespace kr7314 {

namespace {

namespace fs = std::filesystem;

class CardFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The test's name is part of the path, so different tests of this fixture do not share a tree
    // even when they run in parallel processes.
    base = fs::temp_directory_path() /
           ("kr7314-card-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    // A run that ended before TearDown may have left its tree here, and old marker files would
    // change the verdicts.
    fs::remove_all(base);
    home = base / "home";
    fs::create_directories(home / "cards" / "empty");
    fs::create_directories(home / "cards" / "manifest");
    fs::create_directories(home / "cards" / "credentials");
    // One byte is no real manifest: the file's presence alone is expected to make the folder a
    // card.
    std::ofstream(home / "cards" / "manifest" / "ver.dat") << "x";
    std::ofstream(home / "cards" / "credentials" / "pass.ini") << "serial=1\r\r\n";
    std::ofstream(home / "pass.ini") << "serial=1\r\r\n";  // even so the home folder is no card
    // Marker names that are folders do not make a card.
    fs::create_directories(home / "cards" / "lookalike" / "ver.dat");
    // For the case of a path that exists but is not a folder.
    std::ofstream(base / "file") << "x";
  }
  void TearDown() override { fs::remove_all(base); }

  fs::path base;
  fs::path home;
};

TEST_F(CardFolderTest, FoldersAreJudgedByTheirFilesTheUsersWordAndWhatTheyAre) {
  // `named` is the user's word for the folder. It turns Ask into Card for an empty folder but
  // cannot lift a Never.
  struct Case {
    fs::path folder;
    bool named;
    CardVerdict verdict;
  };
  // Taken from the current path, not written out, so it is "/" or a drive's root as the platform
  // has it.
  const fs::path root = fs::current_path().root_path();
  const Case cases[] = {
      {home / "cards" / "empty", false, CardVerdict::Ask},
      {home / "cards" / "empty", true, CardVerdict::Card},
      {home / "cards" / "manifest", false, CardVerdict::Card},
      {home / "cards" / "credentials", false, CardVerdict::Card},
      {home / "cards" / "lookalike", false, CardVerdict::Ask},
      // The program's own card needs no question.
      {home / "cards" / "program", false, CardVerdict::Card},
      // A reserved folder, however spelt, never: not even when named.
      {home, true, CardVerdict::Never},
      {home / "cards" / "..", true, CardVerdict::Never},
      {home / ".", false, CardVerdict::Never},
      {root, true, CardVerdict::Never},
      {home / "missing", true, CardVerdict::Never},
      {base / "file", true, CardVerdict::Never},
  };
  // The table above only holds this path; the folder must exist before the loop judges it. It
  // stays empty, so only its place as the program's card can earn it the verdict Card.
  fs::create_directories(home / "cards" / "program");
  // Home is listed in one spelling, so the table's "cards/.." and "." rows pass only if paths are
  // resolved before they are compared.
  const CardSurroundings surroundings{
      {{root, ReservedFolderKind::FileSystemRoot}, {home, ReservedFolderKind::Home}}, home / "cards" / "program"};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.folder.string() + (c.named ? " named" : ""));
    const CardJudgement judgement = JudgeCardFolder(c.folder, surroundings, c.named);
    EXPECT_EQ(judgement.verdict, c.verdict);
    // A reason goes with a refusal only: empty for Ask and Card, filled for Never.
    EXPECT_EQ(std::wstring(judgement.reason.english).empty(), c.verdict != CardVerdict::Never);
  }
}

TEST_F(CardFolderTest, HomeIsFoundThroughARelativePathFromInside) {
  const fs::path saved = fs::current_path();
  // From here ".." means the home folder, which its text alone does not show.
  fs::current_path(home / "cards");
  const CardJudgement judgement = JudgeCardFolder("..", {{{home, ReservedFolderKind::Home}}, std::nullopt}, true);
  // Put back before the checks: the current folder belongs to the whole process, and on Windows
  // TearDown could not remove a folder still in use as one.
  fs::current_path(saved);
  EXPECT_EQ(judgement.verdict, CardVerdict::Never);
  EXPECT_EQ(std::wstring(judgement.reason.english), L"it is your home folder, not a card");
}

// On Windows every card is a drive root ("E:\"): a root is judged like any
// folder; only the reserved ones are refused, each with its own reason,
// and the program's own card is reserved when the system says so.
TEST_F(CardFolderTest, ARootIsACardLikeAnyFolderUnlessItIsReserved) {
  const fs::path root = fs::current_path().root_path();
  EXPECT_EQ(JudgeCardFolder(root, {}, true).verdict, CardVerdict::Card);
  // Not named this time: being the program's own card is enough.
  EXPECT_EQ(JudgeCardFolder(root, {{}, root}, false).verdict, CardVerdict::Card);
  const struct {
    ReservedFolderKind kind;
    const wchar_t* reason;
  } reasons[] = {
      {ReservedFolderKind::FileSystemRoot, L"it is the root of a file system, not a card"},
      {ReservedFolderKind::Home, L"it is your home folder, not a card"},
      {ReservedFolderKind::SystemDrive, L"it is the drive Windows runs from, not a card"},
      {ReservedFolderKind::SystemFolder, L"it is the Windows folder, not a card"},
  };
  for (const auto& r : reasons) {
    // The root is named and is the program's card as well, so this shows that a reservation
    // outweighs both.
    const CardJudgement judgement = JudgeCardFolder(root, {{{root, r.kind}}, root}, true);
    EXPECT_EQ(judgement.verdict, CardVerdict::Never);
    EXPECT_EQ(std::wstring(judgement.reason.english), r.reason);
    EXPECT_NE(std::wstring(judgement.reason.japanese), L"");
  }
}

TEST(CardPlacesTest, TheSystemsOwnFoldersAreNeverCards) {
  const CardSurroundings here = ThisProgramsSurroundings();
  // True for exactly one absolute entry of the kind; none or two fail alike.
  const auto has = [&](ReservedFolderKind kind) {
    return std::count_if(here.reserved.begin(), here.reserved.end(), [&](const ReservedFolder& folder) {
             return folder.kind == kind && folder.path.is_absolute();
           }) == 1;
  };
  const auto home = UserHomeFolder();
  // ASSERT, not EXPECT, because `home` is dereferenced below.
  ASSERT_TRUE(home);
  EXPECT_TRUE(has(ReservedFolderKind::Home));
  EXPECT_EQ(JudgeCardFolder(*home, here, true).verdict, CardVerdict::Never);
#ifdef _WIN32
  EXPECT_TRUE(has(ReservedFolderKind::SystemDrive));
  EXPECT_TRUE(has(ReservedFolderKind::SystemFolder));
  EXPECT_FALSE(has(ReservedFolderKind::FileSystemRoot));
  // Two folders in several spellings: neither letter case nor a trailing "." may get round the
  // reservation.
  for (const wchar_t* folder : {L"C:\\", L"c:\\", L"C:\\windows", L"C:\\WINDOWS\\."})
    EXPECT_EQ(JudgeCardFolder(folder, here, true).verdict, CardVerdict::Never) << text::ToUtf8(folder);
  // Another drive's root is a card when named (wine maps Z: to "/").
  EXPECT_EQ(JudgeCardFolder(L"Z:\\", here, true).verdict, CardVerdict::Card);
#else
  EXPECT_TRUE(has(ReservedFolderKind::FileSystemRoot));
  EXPECT_EQ(JudgeCardFolder("/", here, true).verdict, CardVerdict::Never);
  // Programs are installed apart from the cards they update.
  EXPECT_FALSE(here.programCard);
#endif
}

TEST_F(CardFolderTest, QuestionAndRefusalNameTheAbsoluteFolderInTheUsersLanguage) {
  const fs::path saved = fs::current_path();
  fs::current_path(home / "cards");
  const Catalogue english(0x0409);
  const Catalogue japanese(kLangJapanese);
  // Resolved with canonical because the temporary folder may itself lie behind a symbolic link,
  // and the texts are expected to name the resolved path.
  const std::wstring absolute = (fs::canonical(home / "cards" / "empty")).wstring();
  // All three texts must be made before the current folder is put back, since "empty" and ".."
  // mean these folders only from inside cards.
  const std::wstring question = CardQuestion(english, "empty");
  const std::wstring japaneseQuestion = CardQuestion(japanese, "empty");
  const std::wstring refusal =
      CardRefusal(english, "..", JudgeCardFolder("..", {{{home, ReservedFolderKind::Home}}, std::nullopt}, true));
  fs::current_path(saved);
  EXPECT_EQ(question, L"Use " + absolute + L" as the unit's SD card?");
  // The Japanese wording is left open: it has to name the folder and differ from the English.
  EXPECT_NE(japaneseQuestion.find(absolute), std::wstring::npos);
  EXPECT_NE(japaneseQuestion, question);
  EXPECT_EQ(refusal, L"cannot use " + fs::canonical(home).wstring() + L" as the card: it is your home folder, not a card");
}

// A folder the system cannot look at is refused with the system's own words,
// not as "not a folder" (which would send the user looking for a file).
TEST_F(CardFolderTest, AFolderThatCannotBeReadIsRefusedWithTheSystemsError) {
  std::error_code error;
  // A link to itself exists but can never be followed to a folder, so looking it up gives an error
  // other than "not found".
  fs::create_directory_symlink(base / "loop", base / "loop", error);
  // Wine makes no symbolic links, and Windows needs a privilege for them.
  if (error) GTEST_SKIP() << "no link could be made here: " << error.message();
  // Error codes are equal only when value and category both match, so the judgement must carry the
  // generic category's code, not just an equivalent one.
  const std::error_code loop = std::make_error_code(std::errc::too_many_symbolic_link_levels);
  // Naming the folder makes no difference here: when it cannot be read, the user is not asked
  // either.
  for (const bool named : {true, false}) {
    const CardJudgement judgement = JudgeCardFolder(base / "loop", {}, named);
    EXPECT_EQ(judgement.verdict, CardVerdict::Never);
    EXPECT_EQ(judgement.error, loop);
  }
  const std::wstring refusal = CardRefusal(Catalogue(), base / "loop", JudgeCardFolder(base / "loop", {}, true));
  // The loop cannot be resolved, so the refusal is expected to show the path as it was given.
  EXPECT_EQ(refusal, L"cannot use " + (base / "loop").wstring() + L" as the card: it cannot be read: " +
                         SystemErrorText(loop));
  EXPECT_NE(CardRefusal(Catalogue(kLangJapanese), base / "loop", JudgeCardFolder(base / "loop", {}, true))
                .find(SystemErrorText(loop)),
            std::wstring::npos);
}

TEST(UserFoldersTest, HomeAndStateFolderAreAbsolute) {
  const auto home = UserHomeFolder();
  const auto state = UserStateFolder();
  ASSERT_TRUE(home);
  ASSERT_TRUE(state);
  EXPECT_TRUE(home->is_absolute());
  EXPECT_TRUE(state->is_absolute());
  // Only the last part is fixed; where the folder lies is up to the system.
  EXPECT_EQ(state->filename(), "kr7314");
}

}  // namespace

}  // namespace kr7314
