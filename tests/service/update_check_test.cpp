#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "net/HttpSession.h"
#include "service/UpdateCheck.h"
#include "tests/support/CardFixture.h"

namespace {

using namespace testing_support;
using namespace std::chrono_literals;

class UpdateCheckTest : public CardTest {};

TEST_F(UpdateCheckTest, MissingCredentialsSendNothing) {
  for (auto [serial, password] : {std::pair{L"", L"pw"}, std::pair{L"123", L""}, std::pair{L"", L""}}) {
    auto job = Job(false, serial, password);
    EXPECT_EQ(RunUpdate(job), 0);
  }
  EXPECT_EQ(Messages(), std::vector<std::wstring>(3, L"Need User ID and Password"));
  EXPECT_EQ(server.RequestCount(), 0u);
}

TEST_F(UpdateCheckTest, VerdictsAndBadAnswers) {
  struct Case {
    std::string answer;
    const wchar_t* message;
  };
  const Case cases[] = {
      {"", L"Invalid Response from server"},
      {"L", L"Invalid Response from server"},  // one byte, whatever it is
      {"X", L"Invalid Response from server"},
      {"Xyz", L"Invalid Response from server"},
      {"Ix", L"Incorrect serial number or password"},
      {"Client Update: ftp://host/x", L"Invalid Response from server"},
      {"Client Update: https://host/x", L"Invalid Response from server"},
      {"Client update: http://host/x", L"Invalid Response from server"},
      {"Client Update: http:/", L"Invalid Response from server"},
  };
  for (const auto& c : cases) {
    server.Post("/script/update.php", LocalHttpServer::Reply(c.answer));
    const std::size_t before = host.MessageBoxes().size();
    auto job = Job();
    EXPECT_EQ(RunUpdate(job), 0);
    const auto boxes = host.MessageBoxes();
    ASSERT_EQ(boxes.size(), before + 1) << c.answer;
    EXPECT_EQ(boxes.back().text, c.message) << c.answer;
    EXPECT_EQ(boxes.back().icon, MbIcon::Warning);
    EXPECT_EQ(boxes.back().caption, L"kr7314");
  }
  // Nothing of this reaches the card.
  EXPECT_TRUE(std::filesystem::is_empty(card));
}

TEST_F(UpdateCheckTest, TransferFailureIsCannotConnect) {
  ::setenv("KR7314_SERVICE_URL", "http://127.0.0.1:1", 1);  // nothing listens there
  auto job = Job();
  EXPECT_EQ(RunUpdate(job), 0);
  EXPECT_EQ(Messages(), std::vector<std::wstring>{L"Cannot connect to server"});
}

TEST_F(UpdateCheckTest, RequestBodyAndStatus) {
  struct Case {
    bool notify, batch;
    const wchar_t* password;
    const char* body;
  };
  const Case cases[] = {
      {true, false, L"pw", "serial=123456789&pwd=pw&notify=1&clientversion=306"},
      {false, true, L"pw", "serial=123456789&pwd=pw&batch=1&clientversion=306"},
      {true, true, L"pw", "serial=123456789&pwd=pw&notify=1&batch=1&clientversion=306"},
      {false, false, L"a&b=c+%20 ü", "serial=123456789&pwd=a&b=c+%20 \xC3\xBC&clientversion=306"},
  };
  server.Post("/script/update.php", LocalHttpServer::Reply("Ix"));
  for (const auto& c : cases) {
    server.ClearRequests();
    auto job = Job(c.batch, L"123456789", c.password);
    job.notifyFlag = c.notify;
    RunUpdate(job);
    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].body, c.body);
  }
  // The status text was replaced with "Connecting" and handed over with count 0.
  const auto snapshots = window->Snapshots();
  ASSERT_FALSE(snapshots.empty());
  EXPECT_EQ(snapshots.back().text, L"Connecting to server.. \r\n");
  EXPECT_EQ(snapshots.back().count, 0);
}

TEST_F(UpdateCheckTest, PendingConfirmationAnsweredNoEndsSilently) {
  server.Post("/script/update.php", LocalHttpServer::Reply("Pending"));
  host.AnswerYesNo(IDNO);
  auto job = Job();
  EXPECT_EQ(RunUpdate(job), 0);
  const auto boxes = host.MessageBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].icon, MbIcon::Question);
  EXPECT_EQ(boxes[0].buttons, MbButtons::YesNo);
  EXPECT_EQ(boxes[0].text,
            L"A confirmation email was sent to your address, but you have not confirmed yet. Do you want to try "
            L"registration again?");
  EXPECT_EQ(server.RequestCount(), 1u);
}

TEST_F(UpdateCheckTest, ThreadPostsDoneAndInBatchExit) {
  server.Post("/script/update.php", LocalHttpServer::Reply("Ix"));
  for (bool batch : {false, true}) {
    ProgressReceiver receiver(host);
    auto job = std::make_unique<WorkerJob>(Job(batch));
    job->window = &receiver;
    UpdateOutcome outcome = UpdateOutcome::Completed;
    std::thread(UpdateThreadProc, std::move(job), &outcome).join();
    std::vector<unsigned> posted;
    for (const auto& p : receiver.Messages())
      if (p.message != WM_WORKER_PROGRESS) posted.push_back(p.message);
    if (batch) {
      EXPECT_EQ(posted, (std::vector<unsigned>{WM_WORKER_DONE, WM_WORKER_EXIT}));
    } else {
      EXPECT_EQ(posted, (std::vector<unsigned>{WM_WORKER_DONE}));
    }
    for (const auto& p : receiver.Messages()) {
      EXPECT_EQ(p.wParam, 0u);
      EXPECT_EQ(p.lParam, 0);
    }
    EXPECT_EQ(outcome, UpdateOutcome::Failed);
  }
}

TEST_F(UpdateCheckTest, ClosingWindowShowsNothingAndEnds) {
  server.Post("/script/update.php", server.Stall("L", 1000, 20s));
  auto job = std::make_unique<WorkerJob>(Job());
  auto done = std::async(std::launch::async, [&] { return UpdateThreadProc(std::move(job)); });
  ASSERT_TRUE(server.WaitForRequests(1, 5s));
  g_progress.AbortForClose();
  ASSERT_EQ(done.wait_for(5s), std::future_status::ready);
  EXPECT_TRUE(host.MessageBoxes().empty());
  EXPECT_TRUE(window->WaitFor(WM_WORKER_DONE, 2s));
}

}  // namespace
