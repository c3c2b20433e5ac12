#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "app/WindowRunObserver.h"
#include "app/WorkerProtocol.h"
#include "base/RunProgress.h"
#include "tests/support/TestHost.h"

namespace kr7314 {

namespace {

using namespace std::chrono_literals;

RunEvent Step(RunStep step, std::int32_t count = 0, std::int32_t total = 0, std::wstring path = {},
              std::int64_t bytes = 0) {
  RunEvent event;
  event.step = step;
  event.count = count;
  event.total = total;
  event.path = std::move(path);
  event.bytes = bytes;
  return event;
}

TEST(RunProgressTest, EachStepFoldsIntoTheStatusTextAndCounter) {
  struct Case {
    RunEvent event;
    std::int32_t count;
    std::int32_t total;
    bool replaced;
    std::wstring text;  // what the take after this step gives
  };
  // One run through a file list, a client download and a manual, taken after every step.
  const Case cases[] = {
      {Step(RunStep::Connecting), 0, 0, true, L"Connecting to server.. \r\n"},
      {Step(RunStep::FileListReceived, 0, 3), 0, 3, false, L""},
      {Step(RunStep::FileCurrent), 1, 3, false, L""},
      {Step(RunStep::FileStarted, 0, 0, L"dir\\a.bin"), 1, 3, false, L"Downloading file: dir\\a.bin"},
      {Step(RunStep::FileWritten, 0, 0, {}, 1234), 2, 3, false, L" - 1234 bytes OK\r\n"},
      {Step(RunStep::FileStarted, 0, 0, L"big.bin"), 2, 3, false, L"Downloading file: big.bin"},
      // Sizes reach 4 GiB - 1: one of 2 GiB or more is no negative number.
      {Step(RunStep::FileWritten, 0, 0, {}, 3000000000), 3, 3, false, L" - 3000000000 bytes OK\r\n"},
      {Step(RunStep::ClientDownloadStarted), 3, 3, true, L"Downloading client udate... \r\n"},
      {Step(RunStep::TransferProgress, 5, 40), 5, 40, false, L""},
      {Step(RunStep::Connecting), 0, 40, true, L"Connecting to server.. \r\n"},  // the total stays
      {Step(RunStep::ManualDownloadStarted), 0, 40, true, L"Downloading user manual..."},
      {Step(RunStep::TransferProgress, 7, 9), 7, 9, false, L""},
      {Step(RunStep::ManualFinished), 0, 0, false, L""},
  };
  RunProgress progress{Catalogue()};
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    progress.Apply(c.event);
    const ProgressSnapshot s = progress.Take();
    EXPECT_EQ(s.count, c.count) << "step " << i;
    EXPECT_EQ(s.total, c.total) << "step " << i;
    EXPECT_EQ(s.replaced, c.replaced) << "step " << i;
    EXPECT_EQ(s.text, c.text) << "step " << i;
  }
}

TEST(RunProgressTest, TextsAreTheCataloguesLanguage) {
  RunProgress progress{Catalogue(kLangJapanese)};
  progress.Apply(Step(RunStep::Connecting));
  progress.Apply(Step(RunStep::FileStarted, 0, 0, L"a"));
  EXPECT_EQ(progress.Take().text, L"サーバーに接続しています... \r\nダウンロードソフト: a");
}

// The same lines for the window's status and the console.
TEST(RunProgressTest, LogsTakenOrKeptAreALineOfTheStatusInBothLanguages) {
  struct Case {
    RunStep step;
    std::uint16_t language;
    std::int32_t count;
    const wchar_t* line;
  };
  const Case cases[] = {
      {RunStep::LogsUploaded, 0x0409, 1, L"1 log file uploaded and removed from the card\r\n"},
      {RunStep::LogsUploaded, 0x0409, 3, L"3 log files uploaded and removed from the card\r\n"},
      {RunStep::LogsUploaded, kLangJapanese, 1, L"1 個のログファイルをアップロードし、カードから削除しました\r\n"},
      {RunStep::LogsUploaded, kLangJapanese, 3, L"3 個のログファイルをアップロードし、カードから削除しました\r\n"},
      {RunStep::LogsUploaded, 0x0409, 0, L""},  // none uploaded: no line
      {RunStep::LogsKept, 0x0409, 1, L"1 log file was not taken by the service and stays on the card: CAUSE\r\n"},
      {RunStep::LogsKept, 0x0409, 3, L"3 log files were not taken by the service and stay on the card: CAUSE\r\n"},
      {RunStep::LogsKept, kLangJapanese, 3, L"3 個のログファイルはサービスに受け取られず、カードに残っています: CAUSE\r\n"},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    RunProgress progress{Catalogue(c.language)};
    progress.Apply(Step(c.step, c.count, 0, L"CAUSE"));
    const ProgressSnapshot s = progress.Take();
    EXPECT_EQ(s.text, c.line) << "case " << i;
    EXPECT_FALSE(s.replaced) << "case " << i;
  }
}

// A line added after a file's status that ended inside a line (a failed
// download) starts a line of its own.
TEST(RunProgressTest, AnAddedLineStartsOnALineOfItsOwn) {
  RunProgress progress{Catalogue()};
  progress.AddLine(L"first");
  progress.Apply(Step(RunStep::FileStarted, 0, 0, L"a.bin"));
  progress.AddLine(L"Service address: x");
  EXPECT_EQ(progress.Take().text, L"first\r\nDownloading file: a.bin\r\nService address: x\r\n");
}

// A retry is told on a line of its own, in both languages; a file under way
// gets its line again, for its outcome to end it.
TEST(RunProgressTest, ARetryIsALineOfItsOwnAndTheFilesLineStartsAgain) {
  for (const bool japanese : {false, true}) {
    RunProgress progress{Catalogue(japanese ? kLangJapanese : 0x0409)};
    progress.Apply(Step(RunStep::FileStarted, 0, 0, L"big.bin"));
    progress.Apply(Step(RunStep::Retrying, 2, 4, L"Recv failure", 1));
    progress.Apply(Step(RunStep::FileWritten, 0, 0, {}, 7));
    progress.Apply(Step(RunStep::Retrying, 3, 4, L"Couldn't connect", 2));
    const std::wstring expected =
        japanese ? L"ダウンロードソフト: big.bin\r\n接続が切れました (Recv failure)。1 秒後にもう一度試します (2 回目、全 4 回)\r\n"
                   L"ダウンロードソフト: big.bin - 7 bytes OK\r\n"
                   L"接続が切れました (Couldn't connect)。2 秒後にもう一度試します (3 回目、全 4 回)\r\n"
                 : L"Downloading file: big.bin\r\nConnection lost (Recv failure); trying again in 1 s (try 2 of 4)\r\n"
                   L"Downloading file: big.bin - 7 bytes OK\r\n"
                   L"Connection lost (Couldn't connect); trying again in 2 s (try 3 of 4)\r\n";
    EXPECT_EQ(progress.Take().text, expected) << japanese;
  }
}

TEST(RunProgressTest, TakesMergeWhatCameBetweenThemAndAReplaceDropsTheTextBefore) {
  RunProgress progress{Catalogue()};
  progress.Apply(Step(RunStep::Connecting));
  progress.Apply(Step(RunStep::FileListReceived, 0, 2));
  progress.Apply(Step(RunStep::FileStarted, 0, 0, L"a"));
  progress.Apply(Step(RunStep::FileWritten, 0, 0, {}, 1));
  ProgressSnapshot s = progress.Take();
  EXPECT_TRUE(s.replaced);  // the replace is not lost under the appends after it
  EXPECT_EQ(s.text, L"Connecting to server.. \r\nDownloading file: a - 1 bytes OK\r\n");
  EXPECT_EQ(s.count, 1);
  EXPECT_EQ(s.total, 2);

  s = progress.Take();  // nothing new: the counter again, no text
  EXPECT_FALSE(s.replaced);
  EXPECT_EQ(s.text, L"");
  EXPECT_EQ(s.count, 1);

  // Appended text, then a replace before the next take: only the new text, as a replace.
  progress.Apply(Step(RunStep::FileStarted, 0, 0, L"b"));
  progress.Apply(Step(RunStep::ClientDownloadStarted));
  s = progress.Take();
  EXPECT_TRUE(s.replaced);
  EXPECT_EQ(s.text, L"Downloading client udate... \r\n");

  // A replace with the same text is still a replace.
  progress.Apply(Step(RunStep::ClientDownloadStarted));
  EXPECT_TRUE(progress.Take().replaced);
}

// A window that only counts what is posted to it; its host gives the texts.
class CountingWindow : public IWindow {
 public:
  void PostMessage(unsigned message, std::uintptr_t, std::intptr_t) override {
    if (message == WM_WORKER_PROGRESS) ++progressPosts;
  }
  IUiHost& Host() override { return host; }
  TestHost host;
  std::atomic<int> progressPosts{0};
};

TEST(WindowRunObserverTest, OnePostWhileOneIsWaitingAndCollectMergesTheSteps) {
  CountingWindow window;
  window.host.UseTexts(Catalogue(kLangJapanese));
  WindowRunObserver observer(window);
  EXPECT_FALSE(observer.Collect().has_value());  // nothing reported yet

  observer.OnProgress(Step(RunStep::Connecting));
  observer.OnProgress(Step(RunStep::FileListReceived, 0, 4));
  observer.OnProgress(Step(RunStep::FileCurrent));
  EXPECT_EQ(window.progressPosts, 1);
  EXPECT_TRUE(observer.Waiting());

  auto s = observer.Collect();
  ASSERT_TRUE(s.has_value());
  EXPECT_TRUE(s->replaced);
  EXPECT_EQ(s->text, L"サーバーに接続しています... \r\n");  // the host's language
  EXPECT_EQ(s->count, 1);
  EXPECT_EQ(s->total, 4);
  EXPECT_FALSE(observer.Waiting());
  EXPECT_FALSE(observer.Collect().has_value());  // taken already

  // After a collect the next step is told again.
  observer.OnProgress(Step(RunStep::FileCurrent));
  EXPECT_EQ(window.progressPosts, 2);
  s = observer.Collect();
  ASSERT_TRUE(s.has_value());
  EXPECT_FALSE(s->replaced);
  EXPECT_EQ(s->count, 2);
}

TEST(WindowRunObserverTest, MessagesGoToTheWindowsHost) {
  CountingWindow window;
  window.host.AnswerYesNo(IDYES);
  WindowRunObserver observer(window);
  RunMessage question;
  question.text = L"Go on?";
  question.icon = MbIcon::Question;
  question.buttons = MbButtons::YesNo;
  EXPECT_EQ(observer.OnMessage(question), IDYES);
  const auto boxes = window.host.MessageBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, L"Go on?");
  EXPECT_EQ(boxes[0].buttons, MbButtons::YesNo);
  EXPECT_EQ(window.progressPosts, 0);
}

TEST(WindowRunObserverTest, NothingIsLostAcrossTwoHundredStepsFromAnotherThread) {
  CountingWindow window;
  WindowRunObserver observer(window);
  std::atomic<bool> done{false};
  std::thread run([&] {
    observer.OnProgress(Step(RunStep::Connecting));
    observer.OnProgress(Step(RunStep::FileListReceived, 0, 200));
    for (int i = 1; i <= 200; ++i) {
      observer.OnProgress(Step(RunStep::FileStarted, 0, 0, L"f" + std::to_wstring(i)));
      observer.OnProgress(Step(RunStep::FileWritten, 0, 0, {}, i));
    }
    done = true;
  });
  // The window collects as it comes along, as a busy window would.
  std::wstring shown;
  int collects = 0;
  std::int32_t lastCount = 0;
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (std::chrono::steady_clock::now() < deadline) {
    const bool finished = done;
    if (auto s = observer.Collect()) {
      ++collects;
      shown = s->replaced ? s->text : shown + s->text;
      EXPECT_GE(s->count, lastCount);  // never an older counter
      lastCount = s->count;
    }
    if (finished && !observer.Waiting()) break;
    std::this_thread::sleep_for(1ms);
  }
  run.join();
  ASSERT_TRUE(done);
  std::wstring expected = L"Connecting to server.. \r\n";
  for (int i = 1; i <= 200; ++i) {
    expected += L"Downloading file: f" + std::to_wstring(i) + L" - " + std::to_wstring(i) + L" bytes OK\r\n";
  }
  EXPECT_EQ(shown, expected);
  EXPECT_EQ(lastCount, 200);
  // Each post was answered by exactly one collect that found steps: no post for steps already waiting.
  EXPECT_EQ(window.progressPosts, collects);
  EXPECT_LE(window.progressPosts, 402);
}

}  // namespace

}  // namespace kr7314
