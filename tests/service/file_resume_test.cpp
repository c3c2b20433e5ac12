// A file answer the link cuts short goes on where it stopped, in the same
// run (a Range for the rest) and in the next one (the part left on the card).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <future>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "base/Text.h"
#include "registration/RegistrationFlows.h"
#include "service/UpdateCheck.h"
#include "tests/support/CardFixture.h"

namespace kr7314 {

namespace {

using namespace testing_support;
using namespace std::chrono_literals;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

std::string RandomBytes(std::size_t size, unsigned seed) {
  std::mt19937 random(seed);
  std::string bytes(size, '\0');
  for (char& c : bytes) c = static_cast<char>(random() & 0xFF);
  return bytes;
}

// The temporary files on the card whose names are the writers' for big.bin.
std::vector<fs::path> PartsOnCard(const fs::path& card) {
  std::vector<fs::path> parts;
  for (const auto& f : fs::directory_iterator(card))
    if (f.path().filename().string().starts_with(".big.bin.kr7314-")) parts.push_back(f.path());
  return parts;
}

class FileResumeTest : public CardTest {
 protected:
  // How the service answers a request for the rest.
  enum class Ranges { Answered, Ignored, WrongStart };

  struct ServedAnswer {
    std::string range;  // the request's Range header
    std::size_t bytes;  // body bytes it was sent
  };

  // One entry, big.bin of `contents`; each of the first `cuts` answers is
  // cut after `cutAfter` bytes of its body.
  void Serve(std::string contents, Ranges ranges, int cuts, std::size_t cutAfter) {
    m_contents = std::move(contents);
    ServeList({{"big.bin", m_contents}});
    server.Post("/script/get.php", [this, ranges, cuts, cutAfter](const LocalHttpServer::Request& req,
                                                                  httplib::Response& res) {
      if (req.body == "f=-1") return res.set_content("OK", "text/plain");
      const std::string answer = "BF" + m_contents;
      const std::string range = req.Header("Range");
      std::size_t from = 0;
      if (!range.empty() && ranges != Ranges::Ignored) {
        from = std::stoul(range.substr(std::string("bytes=").size()));
        const std::size_t shown = ranges == Ranges::WrongStart ? from + 1 : from;
        res.status = 206;
        res.set_header("Content-Range", "bytes " + std::to_string(shown) + "-" + std::to_string(answer.size() - 1) +
                                            "/" + std::to_string(answer.size()));
      }
      const std::string body = answer.substr(from);
      int number = 0;
      {
        const std::lock_guard<std::mutex> lock(m_mutex);
        number = static_cast<int>(m_served.size()) + 1;
        m_served.push_back({range, number <= cuts ? std::min(cutAfter, body.size()) : body.size()});
      }
      if (number <= cuts) return server.Stall(body.substr(0, cutAfter), body.size(), 0ms)(req, res);
      res.set_content(body, "application/octet-stream");
    });
  }

  std::vector<ServedAnswer> Answers() const {
    const std::lock_guard<std::mutex> lock(m_mutex);
    return m_served;
  }
  void ForgetAnswers() {
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_served.clear();
  }

  std::string m_contents;
  mutable std::mutex m_mutex;
  std::vector<ServedAnswer> m_served;
};

// Within one run: the answer cut mid-body goes on with a Range for the rest
// where the service answers 206, starts again where it answers 200, and
// starts again without a range where the 206 is not the rest of this answer.
TEST_F(FileResumeTest, AnAnswerCutShortGoesOnOrStartsAgainByTheServicesAnswer) {
  const std::string contents = RandomBytes(300000, 1);
  constexpr std::size_t kCut = 100000;
  const std::string rest = "bytes=" + std::to_string(kCut) + "-";
  const struct Case {
    const char* name;
    Ranges ranges;
    std::vector<std::string> sentRanges;  // the Range of each file request
    std::vector<std::size_t> sentBytes;
  } cases[] = {
      {"206", Ranges::Answered, {"", rest}, {kCut, contents.size() + 2 - kCut}},
      {"200", Ranges::Ignored, {"", rest}, {kCut, contents.size() + 2}},
      {"wrong Content-Range", Ranges::WrongStart, {"", rest, ""}, {kCut, contents.size() + 2 - kCut, contents.size() + 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(card / "big.bin");
    ForgetAnswers();
    Serve(contents, c.ranges, 1, kCut);
    EXPECT_EQ(RunUpdateNow().outcome, RunOutcome::Updated);
    EXPECT_TRUE(ReadFile(card / "big.bin") == contents);
    EXPECT_EQ(ReadFile(card / "ver.dat"), ManifestBytes({{"big.bin", contents}}));  // the MD5 is the file's
    std::vector<std::string> sentRanges;
    std::vector<std::size_t> sentBytes;
    for (const auto& served : Answers()) {
      sentRanges.push_back(served.range);
      sentBytes.push_back(served.bytes);
    }
    EXPECT_EQ(sentRanges, c.sentRanges);
    // Not received in a second stop: the last answer is all of the file's rest.
    if (c.ranges != Ranges::WrongStart) {
      EXPECT_EQ(sentBytes, c.sentBytes);
    }
    // The same request every time.
    for (const auto& body : BodiesTo("/script/get.php")) EXPECT_TRUE(body == "f=0" || body == "f=-1") << body;
    EXPECT_TRUE(PartsOnCard(card).empty());
    EXPECT_NE(observer.StatusText().find(L"; trying again in 1 s (try 2 of 4)\r\nDownloading file: big.bin - 300000 "
                                         L"bytes OK"),
              std::wstring::npos)
        << text::ToUtf8(observer.StatusText());
  }
}

// A link that never comes back: four tries, each going on from the last,
// then "Download cannot be completed (1)", the closing request and "Update
// failed"; the part stays on the card and the next run asks only for the rest.
TEST_F(FileResumeTest, APartLeftByARunThatGaveUpIsResumedByTheNextRun) {
  const std::string contents = RandomBytes(200000, 2);
  constexpr std::size_t kCut = 20000;
  Serve(contents, Ranges::Answered, 4, kCut);
  EXPECT_EQ(RunUpdateNow().outcome, RunOutcome::Failed);
  EXPECT_EQ(Messages(), (std::vector<std::wstring>{L"Download cannot be completed (1)", L"Update failed"}));
  EXPECT_EQ(BodiesTo("/script/get.php"), (std::vector<std::string>{"f=0", "f=0", "f=0", "f=0", "f=-1"}));
  const auto served = Answers();
  ASSERT_EQ(served.size(), 4u);
  for (std::size_t i = 0; i < served.size(); ++i)
    EXPECT_EQ(served[i].range, i == 0 ? "" : "bytes=" + std::to_string(i * kCut) + "-") << i;
  const auto parts = PartsOnCard(card);
  ASSERT_EQ(parts.size(), 1u);
  const std::string part = ReadFile(parts[0]);
  EXPECT_EQ(part.size(), 4 * kCut - 2);
  EXPECT_TRUE(contents.starts_with(part));
  EXPECT_FALSE(fs::exists(card / "big.bin"));

  // A part of another version of the file is never taken up, and goes.
  const fs::path otherVersion = card / ".big.bin.kr7314-999999999-0123456789abcdef-1-abc.tmp";
  WriteFile(otherVersion, std::string(150000, 'x'));
  ForgetAnswers();
  Serve(contents, Ranges::Answered, 0, 0);
  EXPECT_EQ(RunUpdateNow().outcome, RunOutcome::Updated);
  EXPECT_TRUE(ReadFile(card / "big.bin") == contents);
  ASSERT_EQ(Answers().size(), 1u);
  EXPECT_EQ(Answers()[0].range, "bytes=" + std::to_string(2 + part.size()) + "-");
  EXPECT_EQ(Answers()[0].bytes, contents.size() - part.size());
  EXPECT_TRUE(PartsOnCard(card).empty());
}

// The same part against a service that ignores ranges: the file starts again.
TEST_F(FileResumeTest, APartLeftIsStartedAgainWhereTheServiceAnswersWhole) {
  const std::string contents = RandomBytes(100000, 3);
  Serve(contents, Ranges::Answered, 4, 10000);
  EXPECT_EQ(RunUpdateNow(true).outcome, RunOutcome::Failed);
  ASSERT_EQ(PartsOnCard(card).size(), 1u);
  ForgetAnswers();
  Serve(contents, Ranges::Ignored, 0, 0);
  EXPECT_EQ(RunUpdateNow(true).outcome, RunOutcome::Updated);
  EXPECT_TRUE(ReadFile(card / "big.bin") == contents);
  ASSERT_EQ(Answers().size(), 1u);
  EXPECT_FALSE(Answers()[0].range.empty());
  EXPECT_EQ(Answers()[0].bytes, contents.size() + 2);
  EXPECT_TRUE(PartsOnCard(card).empty());
}

// The pause before a retry is a wait on the run: a cancel ends it at once.
TEST_F(FileResumeTest, ACancelEndsThePauseBeforeARetryAtOnce) {
  const auto run = NewRun(Job());
  run->ScaleRetryPauses(10s);  // a pause of 40 s, were it left to run
  std::atomic<bool> waited{false};
  auto pause = std::async(std::launch::async, [&] {
    const bool result = run->PauseBeforeRetry({4, 4, 4s, "Recv failure"});
    waited = true;
    return result;
  });
  std::this_thread::sleep_for(100ms);
  EXPECT_FALSE(waited.load());
  const auto start = Clock::now();
  run->Cancel();
  ASSERT_EQ(pause.wait_for(2s), std::future_status::ready);
  EXPECT_FALSE(pause.get());
  EXPECT_LT(Clock::now() - start, 1s);
  EXPECT_NE(observer.StatusText().find(L"Connection lost (Recv failure); trying again in 4 s (try 4 of 4)"),
            std::wstring::npos);
  // Once cancelled, no pause waits at all.
  EXPECT_FALSE(run->WaitUnlessCancelled(10s));
}

}  // namespace

}  // namespace kr7314
