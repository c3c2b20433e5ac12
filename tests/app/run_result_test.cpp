/*
 * Feeds a table of run endings through the conclusion step and checks that the exit status, the
 * history record and the closing lines tell the same story for each. A row's raw facts become an
 * UpdateResult, which Concluded turns into the final result. That one result then goes to
 * ExitStatus for each front end, through a history line and back, and to RunEndingLines, whose
 * text is reduced to letters for comparison.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "app/ExitStatus.h"
#include "app/RunEnding.h"
#include "app/RunHistory.h"
#include "base/MessageCatalogue.h"
#include "base/RunResults.h"
#include "base/Text.h"

namespace kr7314 {

namespace {

// What the engine's steps leave behind, before the run is concluded.
struct Steps {
  // The defaults are a run that reached the service, changed nothing and failed, so a row spells
  // out only what differs. Rows fill these fields by position: {O::Failed, N::None, true, 0, 2}
  // means two logs and no files, and reordering the fields would change the meaning of the rows.
  RunOutcome outcome = RunOutcome::Failed;
  NextAction next = NextAction::None;
  // Decides whether a failed run gets a summary: the "no answer" row expects no closing lines,
  // while "failed before any change", which differs only here, expects "S".
  bool reachedService = true;
  int files = 0;
  int logs = 0;
  // Goes to Concluded as an argument of its own, not as a field of the result. It outweighs the
  // outcome: a stopped check and a stopped update both end as "cancelled".
  bool cancelled = false;
};

UpdateResult ConcludedFrom(const Steps& steps) {
  UpdateResult result;
  result.outcome = steps.outcome;
  result.next = steps.next;
  result.reachedService = steps.reachedService;
  result.filesDownloaded = steps.files;
  // Derived from the file count so the two agree: 2 files give 2000 bytes, none give 0.
  result.bytesDownloaded = steps.files * 1000;
  result.logsUploaded = steps.logs;
  // Concluding may replace the next action: a failure after one file goes in with None and comes
  // out with UpdateAgain, and a stopped run loses its StartNewClient.
  return Concluded(result, steps.cancelled);
}

// The closing lines in short: I interrupted, S the summary, P partly updated, R removable.
std::string Kinds(const std::vector<std::wstring>& lines) {
  // Letters are added in the order of the lines, so "IP" also checks that the interruption is told
  // before the partly updated card.
  std::string kinds;
  for (const std::wstring& line : lines) {
    // Lines with fixed wording must match whole, the others only by how they start. Any other line
    // becomes '?', which no row expects, so an unforeseen line fails its row.
    if (line == L"Interrupted.") kinds += 'I';
    else if (line.starts_with(L"Downloaded ")) kinds += 'S';
    else if (line.starts_with(L"The card is only partly updated.")) kinds += 'P';
    else if (line == L"You can now remove the card.") kinds += 'R';
    else kinds += '?';
  }
  return kinds;
}

// Every way a run ends, and what each reader makes of it: the exit status in
// each front end, the history's outcome and card state, the closing lines.
TEST(RunResultTest, EveryEndingReadsTheSameEverywhere) {
  using O = RunOutcome;
  using N = NextAction;
  struct Case {
    const char* name;
    Steps steps;
    NextAction next;  // once concluded
    // The same ending may give each front end a different number: a stopped run is 130 in the
    // terminal and 1 in both windows, and a check that finds files is 3, 3 and 0.
    int terminal, batchWindow, window;
    const char* outcome;
    // Uploaded logs count as a change to the card, even without files: three logs on an up-to-date
    // card read "updated", and two logs before a failure read "partly-updated".
    const char* state;
    const char* closing;
  } cases[] = {
      {"updated", {O::Updated, N::None, true, 2, 1}, N::RemoveCard, 0, 0, 0, "updated", "updated", "SR"},
      {"up to date", {O::UpToDate}, N::RemoveCard, 0, 0, 0, "up-to-date", "unchanged", "SR"},
      {"up to date, the logs went", {O::UpToDate, N::None, true, 0, 3}, N::RemoveCard, 0, 0, 0, "up-to-date",
       "updated", "SR"},
      {"no answer", {O::Failed, N::None, false}, N::None, 1, 1, 0, "failed", "unchanged", ""},
      {"failed before any change", {O::Failed}, N::None, 1, 1, 0, "failed", "unchanged", "S"},
      {"failed after a file", {O::Failed, N::None, true, 1}, N::UpdateAgain, 1, 1, 0, "failed", "partly-updated",
       "SP"},
      {"failed after the logs", {O::Failed, N::None, true, 0, 2}, N::UpdateAgain, 1, 1, 0, "failed",
       "partly-updated", "SP"},
      {"password refused", {O::Failed, N::EnterCredentials}, N::EnterCredentials, 1, 1, 0, "failed", "unchanged", ""},
      {"a newer client takes over", {O::NotUpdated, N::StartNewClient}, N::StartNewClient, 0, 0, 0, "not-updated",
       "unchanged", ""},
      {"the newer client refused", {O::NotUpdated}, N::None, 1, 1, 0, "not-updated", "unchanged", ""},
      {"registration", {O::NotUpdated, N::Register}, N::Register, 1, 1, 0, "not-updated", "unchanged", ""},
      {"stopped before any change", {O::Failed, N::None, true, 0, 0, true}, N::None, 130, 1, 1, "cancelled",
       "unchanged", "I"},
      {"stopped after a file", {O::Failed, N::None, true, 1, 0, true}, N::UpdateAgain, 130, 1, 1, "cancelled",
       "partly-updated", "IP"},
      {"stopped as a newer client came", {O::NotUpdated, N::StartNewClient, true, 0, 0, true}, N::None, 130, 1, 1,
       "cancelled", "unchanged", "I"},
      {"stopped before the service answered", {O::Failed, N::None, false, 0, 0, true}, N::None, 130, 1, 1,
       "cancelled", "unchanged", "I"},
      // A check: its plan is its report (app/CheckReport.h), not closing lines.
      {"check, nothing to do", {O::Checked}, N::None, 0, 0, 0, "checked", "unchanged", ""},
      {"check, files to download", {O::Checked, N::Update}, N::Update, 3, 3, 0, "checked", "unchanged", ""},
      {"check, a newer client", {O::Checked, N::UpdateClient}, N::UpdateClient, 3, 3, 0, "checked", "unchanged", ""},
      {"check, registration first", {O::Checked, N::Register}, N::Register, 1, 1, 0, "checked", "unchanged", ""},
      {"check, stopped", {O::Checked, N::Update, true, 0, 0, true}, N::None, 130, 1, 1, "cancelled", "unchanged",
       "I"},
  };
  WorkerJob job;
  job.serialNumber = L"123456789";
  for (const Case& c : cases) {
    // The expectations below don't name their row, so the trace does.
    SCOPED_TRACE(c.name);
    const UpdateResult result = ConcludedFrom(c.steps);
    EXPECT_EQ(result.next, c.next);
    EXPECT_EQ(ExitStatus(result, FrontEnd::Terminal), c.terminal);
    EXPECT_EQ(ExitStatus(result, FrontEnd::BatchWindow), c.batchWindow);
    EXPECT_EQ(ExitStatus(result, FrontEnd::Window), c.window);
    // The record is written and parsed back, so the row covers both directions of the history
    // format.
    const auto record =
        ParseRunHistoryLine(RunHistoryLine(".", job, result, std::chrono::system_clock::now()));
    // Must hold before the record is dereferenced; a failure here ends the test and leaves the
    // later rows unchecked.
    ASSERT_TRUE(record);
    EXPECT_EQ(record->outcome, c.outcome);
    EXPECT_EQ(record->state, c.state);
    EXPECT_EQ(Kinds(RunEndingLines(result, std::chrono::seconds(2), Catalogue())), c.closing);
  }
}

}  // namespace

}  // namespace kr7314
