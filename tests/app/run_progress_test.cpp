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
#include "base/Text.h"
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

constexpr std::int64_t kMiB = 1024 * 1024, kGiB = 1024 * kMiB;

// The counter and the bar of a take: the check of the card, the downloads as
// one amount of bytes (two decimals of GiB), KiB of a transfer, the list's
// entries; in both languages.
TEST(CounterTest, TextsAndBarOfEveryKindInBothLanguages) {
  RunFigures checking;
  checking.phase = RunFigures::Phase::Checking;
  checking.checkedFiles = 120;
  checking.listFiles = 350;
  checking.checkedBytes = 6 * kGiB / 10;
  checking.checkBytes = 16 * kGiB / 10;
  // 7 downloads of 3.4 GiB, one written, the second on its way: 1.2 GiB in all.
  RunFigures downloading;
  downloading.phase = RunFigures::Phase::Downloads;
  downloading.downloads = 7;
  downloading.downloadBytes = 34 * kGiB / 10;
  downloading.downloadsWritten = 1;
  downloading.writtenBytes = 8 * kGiB / 10;
  // The same before any download: a card refused for room, say.
  RunFigures refused = downloading;
  refused.downloadsWritten = 0;
  refused.writtenBytes = 0;
  RunFigures upToDate;
  upToDate.phase = RunFigures::Phase::Downloads;
  RunFigures kib;
  kib.kibCounter = true;
  struct Case {
    const char* name;
    ProgressSnapshot taken;
    std::int64_t fileReceived;
    double rate;
    const wchar_t* english;
    const wchar_t* japanese;
    double fraction;
  };
  const Case cases[] = {
      {"connecting", {0, 0, false, {}, {}}, 0, 0, L"0/0", L"0/0", 0},
      {"checking", {0, 350, false, {}, checking}, 0, 0, L"Checking the card: 120 of 350 files, 0.60 of 1.60 GiB",
       L"カードを確認しています: 120 / 350 ファイル、0.60 / 1.60 GiB", 0.375},
      // 2.2 GiB at 8.6 MiB/s: 262 s.
      {"downloading", {120, 350, false, {}, downloading}, 4 * kGiB / 10, 8.6 * kMiB,
       L"file 2 of 7 \u00B7 1.20 of 3.40 GiB \u00B7 8.6 MiB/s \u00B7 4:22 left",
       L"ファイル 2 / 7 \u00B7 1.20 / 3.40 GiB \u00B7 8.6 MiB/s \u00B7 残り 4:22", 12.0 / 34},
      {"refused for room", {343, 350, false, {}, refused}, 0, 0,
       L"file 1 of 7 \u00B7 0.00 of 3.40 GiB \u00B7 0 B/s \u00B7 --:-- left",
       L"ファイル 1 / 7 \u00B7 0.00 / 3.40 GiB \u00B7 0 B/s \u00B7 残り --:--", 0},
      {"up to date", {350, 350, false, {}, upToDate}, 0, 0, L"350/350", L"350/350", 1},
      {"the client's KiB", {123, 456, false, {}, kib}, 0, 0, L"123/456 KiB", L"123/456 KiB", 123.0 / 456},
      {"KiB of no known whole", {123, 0, false, {}, kib}, 0, 0, L"123 KiB", L"123 KiB", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const CounterView english = CounterOf(c.taken, c.fileReceived, c.rate, Catalogue());
    EXPECT_EQ(english.text, c.english);
    EXPECT_NEAR(english.fraction, c.fraction, 1e-9);
    EXPECT_EQ(CounterOf(c.taken, c.fileReceived, c.rate, Catalogue(kLangJapanese)).text, c.japanese);
  }
}

// The steps of a run give the figures: the check, then the downloads from
// none, each written file adding its bytes; a new connection starts again.
TEST(CounterTest, TheStepsOfARunGiveItsFigures) {
  RunProgress progress{Catalogue()};
  progress.Apply(Step(RunStep::Connecting));
  progress.Apply(Step(RunStep::FileListReceived, 0, 3));
  progress.Apply(RunEvent(RunStep::CheckingCard, 1, 3, {}, 300, 1000));
  EXPECT_EQ(CounterOf(progress.Take(), 0, 0, Catalogue()).text, L"Checking the card: 1 of 3 files, 300 of 1000 B");
  progress.Apply(RunEvent(RunStep::CheckingCard, 3, 3, {}, 1000, 1000));
  progress.Apply(RunEvent(RunStep::DownloadsPlanned, 2, 0, {}, 0, 900));
  CounterView view = CounterOf(progress.Take(), 0, 0, Catalogue());
  EXPECT_EQ(view.fraction, 0);
  EXPECT_TRUE(view.text.starts_with(L"file 1 of 2 \u00B7 0 of 900 B")) << text::ToUtf8(view.text);
  progress.Apply(Step(RunStep::FileStarted, 0, 0, L"a"));
  progress.Apply(Step(RunStep::FileWritten, 0, 0, {}, 600));
  view = CounterOf(progress.Take(), 150, 0, Catalogue());
  EXPECT_TRUE(view.text.starts_with(L"file 2 of 2 \u00B7 750 of 900 B")) << text::ToUtf8(view.text);
  EXPECT_NEAR(view.fraction, 750.0 / 900, 1e-9);
  progress.Apply(Step(RunStep::Connecting));
  EXPECT_EQ(progress.Take().figures.phase, RunFigures::Phase::None);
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

// One big file of an update with two current ones: when half of its bytes
// have come the bar is at half, not at the share of the list's files, and
// the time left is that of the rest of the bytes at the rate of the last seconds.
TEST(WindowRunObserverTest, TheBarIsAtHalfWhenHalfOfTheBytesCame) {
  CountingWindow window;
  WindowRunObserver::Clock::time_point now{};
  WindowRunObserver observer(window, [&] { return now; });
  const std::int64_t size = kGiB;
  observer.OnProgress(Step(RunStep::Connecting));
  observer.OnProgress(Step(RunStep::FileListReceived, 0, 3));
  observer.OnProgress(RunEvent(RunStep::CheckingCard, 0, 3, {}, 0, size + 20));
  observer.OnProgress(Step(RunStep::FileCurrent));
  observer.OnProgress(Step(RunStep::FileCurrent));
  observer.OnProgress(RunEvent(RunStep::CheckingCard, 3, 3, {}, size + 20, size + 20));
  observer.OnProgress(RunEvent(RunStep::DownloadsPlanned, 1, 0, {}, 0, size));
  observer.OnProgress(Step(RunStep::FileStarted, 0, 0, L"big.bin"));
  FileTransferStatus status{L"big.bin", 3, 3, 0, size, 1, 1};
  for (int second = 0; second <= 4; ++second) {
    status.received = second * size / 8;  // 128 MiB a second
    observer.OnFileTransfer(status);
    now += 1s;
  }
  const auto taken = observer.Collect();
  ASSERT_TRUE(taken.has_value());
  EXPECT_EQ(taken->count, 2);  // the list's files done: 2 of 3
  const auto transfer = observer.Transfer();
  ASSERT_TRUE(transfer.has_value());
  const CounterView view = CounterOf(*taken, transfer->received, observer.DownloadRate(), Catalogue());
  EXPECT_NEAR(view.fraction, 0.5, 1e-9);
  EXPECT_EQ(view.text, L"file 1 of 1 \u00B7 0.50 of 1.00 GiB \u00B7 128.0 MiB/s \u00B7 0:04 left");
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
