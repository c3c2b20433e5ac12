#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "base/MessageCatalogue.h"
#include "base/MessageIds.h"
#include "net/HttpSession.h"
#include "registration/RegistrationFlows.h"
#include "service/ServiceProtocol.h"
#include "service/UpdateCheck.h"
#include "tests/support/CardFixture.h"
#include "tests/support/Environment.h"
#include "tests/support/PeakMemory.h"

namespace kr7314 {

namespace {

using namespace testing_support;
using namespace std::chrono_literals;

// Counts the hand-overs to the registration flow.
class CountingRegistration : public IAccountRegistration {
 public:
  void RegisterFromVerdict(RunContext&, CHttpSession&) override { ++calls; }
  int calls = 0;
};

class UpdateCheckTest : public CardTest {
 protected:
  // Builds a fresh run for every call, while the registration counter belongs to the fixture and
  // keeps adding up over the calls of one test. GoogleTest creates a new fixture per test, so each
  // starts again at 0.
  UpdateResult Run(WorkerJob job) {
    const auto run = NewRun(std::move(job));
    return RunUpdate(*run, registration);
  }
  CountingRegistration registration;
};

TEST_F(UpdateCheckTest, MissingCredentialsSendNothing) {
  for (auto [serial, password] : {std::pair{L"", L"pw"}, std::pair{L"123", L""}, std::pair{L"", L""}}) {
    const UpdateResult result = Run(Job(false, serial, password));
    EXPECT_EQ(result.outcome, RunOutcome::Failed);
    EXPECT_NE(result.next, NextAction::StartNewClient);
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
    const UpdateResult result = Run(Job());
    EXPECT_EQ(result.outcome, RunOutcome::Failed) << c.answer;
    EXPECT_NE(result.next, NextAction::StartNewClient) << c.answer;
    const auto boxes = host.MessageBoxes();
    ASSERT_EQ(boxes.size(), before + 1) << c.answer;
    EXPECT_EQ(boxes.back().text, c.message) << c.answer;
    EXPECT_EQ(boxes.back().icon, MbIcon::Warning);
    EXPECT_EQ(boxes.back().caption, L"kr7314");
  }
  // Nothing of this reaches the card, and no registration starts.
  EXPECT_TRUE(std::filesystem::is_empty(card));
  EXPECT_EQ(registration.calls, 0);
}

TEST_F(UpdateCheckTest, MessagesComeInTheHostsLanguage) {
  host.UseTexts(Catalogue(0x0411));
  server.Post("/script/update.php", LocalHttpServer::Reply("Ix"));
  Run(Job());
  ASSERT_EQ(host.MessageBoxes().size(), 1u);
  const std::wstring japanese = Catalogue(0x0411).GetMsg(msg::kWrongCredentials);
  // Guards the comparison below: if both languages gave the same text, a match would not show that
  // the host's catalogue was used.
  EXPECT_NE(japanese, Catalogue(0x0409).GetMsg(msg::kWrongCredentials));
  EXPECT_EQ(host.MessageBoxes()[0].text, japanese);
}

TEST_F(UpdateCheckTest, TransferFailureIsCannotConnect) {
  SetEnvironment("KR7314_SERVICE_URL", "http://127.0.0.1:1");  // nothing listens there
  EXPECT_EQ(Run(Job()).outcome, RunOutcome::Failed);
  EXPECT_EQ(Messages(), std::vector<std::wstring>{L"Cannot connect to server"});
}

TEST_F(UpdateCheckTest, AnswerUpToTheLongestListIsReadAndLongerFailsTheTransfer) {
  // A verdict padded to the longest answer a list can make is still read;
  // one byte more fails like any broken transfer.
  std::string longest = "I" + std::string(protocol::kMaxUpdateAnswerBytes - 1, 'x');
  server.Post("/script/update.php", LocalHttpServer::Reply(longest));
  Run(Job());
  server.Post("/script/update.php", LocalHttpServer::Reply(longest + "x"));
  Run(Job());
  EXPECT_EQ(Messages(), (std::vector<std::wstring>{L"Incorrect serial number or password", L"Cannot connect to server"}));
  // The right side is 18,611,944, which still fits 32-bit unsigned arithmetic. It is a lower
  // bound, so the cap may grow but not shrink below it.
  EXPECT_GE(protocol::kMaxUpdateAnswerBytes, 4u + 65535u * 284u);

  // An endless answer fails the same way, holding no more than its cap.
  server.Post("/script/update.php", LocalHttpServer::Endless("L"));
  // The baseline is taken just before the run so that only growth during it counts. It is
  // optional, and without a value the memory check is skipped.
  const std::optional<std::uint64_t> resident = StartPeakResident();
  const auto began = std::chrono::steady_clock::now();
  Run(Job());
  EXPECT_LT(std::chrono::steady_clock::now() - began, 30s);
  EXPECT_EQ(Messages().back(), L"Cannot connect to server");
  if (resident) {
    // The allowance above the cap is 64 << 20, or 67,108,864 bytes, for memory used besides the
    // answer itself.
    EXPECT_LT(PeakResidentGrowth(*resident), protocol::kMaxUpdateAnswerBytes + (std::uint64_t{64} << 20));
  }
}

TEST_F(UpdateCheckTest, RequestBodyAndStatus) {
  struct Case {
    bool notify, batch;
    const wchar_t* password;
    const char* body;
  };
  // The bodies are compared as whole strings, so field order matters: notify comes before batch,
  // and a flag that is off leaves its field out entirely. The wide ü is expected as its two UTF-8
  // bytes, C3 BC.
  const Case cases[] = {
      {true, false, L"pw", "serial=123456789&pwd=pw&notify=1&clientversion=306"},
      {false, true, L"pw", "serial=123456789&pwd=pw&batch=1&clientversion=306"},
      {true, true, L"pw", "serial=123456789&pwd=pw&notify=1&batch=1&clientversion=306"},
      {false, false, L"a&b=c+%20 ü", "serial=123456789&pwd=a&b=c+%20 \xC3\xBC&clientversion=306"},
  };
  server.Post("/script/update.php", LocalHttpServer::Reply("Ix"));
  for (const auto& c : cases) {
    // Clearing makes requests[0] belong to the current row; the reply set before the loop keeps
    // serving all rows.
    server.ClearRequests();
    auto job = Job(c.batch, L"123456789", c.password);
    job.notifyFlag = c.notify;
    Run(job);
    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].body, c.body);
  }
  // The status text was replaced with "Connecting" and handed over with count 0.
  const auto snapshots = observer.Snapshots();
  ASSERT_FALSE(snapshots.empty());
  EXPECT_EQ(snapshots.back().text, L"Connecting to server.. \r\n");
  EXPECT_EQ(snapshots.back().count, 0);
}

TEST_F(UpdateCheckTest, PendingConfirmationAskedFirst) {
  server.Post("/script/update.php", LocalHttpServer::Reply("Pending"));
  for (int answer : {IDNO, IDYES}) {
    host.AnswerYesNo(answer);
    EXPECT_EQ(Run(Job()).outcome, RunOutcome::NotUpdated);
  }
  const auto boxes = host.MessageBoxes();
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[0].icon, MbIcon::Question);
  EXPECT_EQ(boxes[0].buttons, MbButtons::YesNo);
  EXPECT_EQ(boxes[0].text,
            L"A confirmation email was sent to your address, but you have not confirmed yet. Do you want to try "
            L"registration again?");
  // No ends it silently; only yes goes on to the registration.
  EXPECT_EQ(registration.calls, 1);
  EXPECT_EQ(server.RequestCount(), 2u);
}

TEST_F(UpdateCheckTest, RegistrationVerdictGoesToTheRegistration) {
  server.Post("/script/update.php", LocalHttpServer::Reply("Unregistered"));
  EXPECT_EQ(Run(Job()).outcome, RunOutcome::NotUpdated);
  EXPECT_EQ(registration.calls, 1);
  EXPECT_TRUE(host.MessageBoxes().empty());
}

TEST_F(UpdateCheckTest, CancelledRunShowsNothingAndEnds) {
  server.Post("/script/update.php", server.Stall("L", 1000, 20s));
  const auto run = NewRun(Job());
  auto done = std::async(std::launch::async, [&] { return RunUpdate(*run, registration); });
  ASSERT_TRUE(server.WaitForRequests(1, 5s));
  run->Cancel();
  ASSERT_EQ(done.wait_for(5s), std::future_status::ready);
  EXPECT_EQ(done.get().outcome, RunOutcome::Cancelled);
  EXPECT_TRUE(host.MessageBoxes().empty());
  EXPECT_TRUE(std::filesystem::is_empty(card));
}

}  // namespace

}  // namespace kr7314
