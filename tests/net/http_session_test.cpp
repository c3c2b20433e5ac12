#include "net/HttpSession.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "base/Text.h"
#include "tests/support/Environment.h"
#include "tests/support/LocalHttpServer.h"

namespace kr7314 {

namespace {

// Windows keeps the agent the service knows; Linux names its platform (only
// x86_64 is built), so the service can offer it its own client.
#ifdef _WIN32
constexpr const char* kUserAgent = "orv-updater/1.0";
#else
constexpr const char* kUserAgent = "orv-updater/1.0 (Linux x86_64)";
#endif


using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

std::string Utf8(const std::wstring& s) { return text::ToUtf8(s); }

std::string Body(const CHttpSession& s) {
  return s.m_response ? std::string(s.m_response, static_cast<std::size_t>(s.m_responseLength)) : std::string();
}

class HttpSessionTest : public ::testing::Test {
 protected:
  LocalHttpServer server;
};

TEST_F(HttpSessionTest, CookieGoesBackOnItsOwnSessionOnly) {
  server.Post("/login", [](const LocalHttpServer::Request&, httplib::Response& res) {
    res.set_header("Set-Cookie", "sid=abc123; Path=/");
    res.set_content("L", "text/plain");
  });
  server.Post("/next", LocalHttpServer::Reply("ok"));

  CHttpSession a;
  a.SetUrl(server.WideUrl("/login"));
  a.AddParam(L"serial=1");
  ASSERT_EQ(a.Perform().code, CURLE_OK);
  a.m_params = L"";
  a.SetUrl(server.WideUrl("/next"));
  a.AddParam(L"f=1");
  ASSERT_EQ(a.Perform().code, CURLE_OK);

  CHttpSession b;
  b.SetUrl(server.WideUrl("/next"));
  b.AddParam(L"f=2");
  ASSERT_EQ(b.Perform().code, CURLE_OK);

  const auto reqs = server.Requests();
  ASSERT_EQ(reqs.size(), 3u);
  EXPECT_FALSE(reqs[0].HasHeader("Cookie"));
  EXPECT_EQ(reqs[1].Header("Cookie"), "sid=abc123");
  EXPECT_FALSE(reqs[2].HasHeader("Cookie"));
}

TEST_F(HttpSessionTest, PostBodyIsTheParametersRawUtf8) {
  server.Post("/p", LocalHttpServer::Reply("ok"));
  const std::wstring values[] = {
      L"a&b", L"k=v=w", L"1+1", L"100%", L"two words", L"\u65E5\u672C\u00E9", L"%41%20+&=",
  };
  for (const std::wstring& v : values) {
    SCOPED_TRACE(Utf8(v));
    server.ClearRequests();
    CHttpSession s;
    s.SetUrl(server.WideUrl("/p"));
    s.AddParam(L"x=" + v);
    ASSERT_EQ(s.Perform().code, CURLE_OK);
    const auto reqs = server.Requests();
    ASSERT_EQ(reqs.size(), 1u);
    EXPECT_EQ(reqs[0].method, "POST");
    EXPECT_EQ(reqs[0].body, "x=" + Utf8(v));
    EXPECT_EQ(reqs[0].Header("Content-Type"), "application/x-www-form-urlencoded");
    EXPECT_EQ(reqs[0].Header("User-Agent"), kUserAgent);
  }
}

TEST_F(HttpSessionTest, ParametersJoinWithAmpersandAndStayUntilReset) {
  server.Post("/p", LocalHttpServer::Reply("ok"));
  CHttpSession s;
  s.SetUrl(server.Url("/p").c_str());
  s.AddParam(L"a=1");
  s.AddParam(L"b=2");
  EXPECT_EQ(s.m_params, L"a=1&b=2");
  ASSERT_EQ(s.Perform().code, CURLE_OK);
  ASSERT_EQ(s.Perform().code, CURLE_OK);  // no reset: the same body again
  s.AddParam(L"c=3");         // still no reset: the old items stay in front
  ASSERT_EQ(s.Perform().code, CURLE_OK);
  s.m_params = L"";
  s.AddParam(L"d=4");
  ASSERT_EQ(s.Perform().code, CURLE_OK);

  const auto reqs = server.Requests();
  ASSERT_EQ(reqs.size(), 4u);
  EXPECT_EQ(reqs[0].body, "a=1&b=2");
  EXPECT_EQ(reqs[1].body, "a=1&b=2");
  EXPECT_EQ(reqs[2].body, "a=1&b=2&c=3");
  EXPECT_EQ(reqs[3].body, "d=4");
}

TEST(HttpSessionParams, AddHexParam) {
  struct Case {
    const char* label;
    std::vector<unsigned char> bytes;
    std::int32_t count;
    std::wstring expected;
  };
  const Case cases[] = {
      {"abc with its zero byte", {'a', 'b', 'c', 0}, 4, L"name=61626300"},
      {"high byte upper case", {0xE3}, 1, L"name=E3"},
      {"all nibbles", {0x00, 0x0F, 0xA0, 0xFF}, 4, L"name=000FA0FF"},
      {"count counts, not the buffer", {'a', 'b', 'c'}, 2, L"name=6162"},
      {"count 0", {'a'}, 0, L"name="},
      {"negative count", {'a'}, -1, L"name="},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    CHttpSession s;
    s.AddHexParam(L"name", c.bytes.data(), c.count);
    EXPECT_EQ(s.m_params, c.expected);
    s.AddHexParam(L"k", c.bytes.data(), 1);
    EXPECT_EQ(s.m_params.substr(c.expected.size(), 3), L"&k=");
  }
}

TEST_F(HttpSessionTest, MultipartFormCarriesFileReadAtPerformAndTextPart) {
  server.Post("/up", LocalHttpServer::Reply("ok"));
  const auto dir = std::filesystem::temp_directory_path() /
                   ("kr7314_http_" + std::to_string(server.Port()));
  std::filesystem::create_directories(dir);
  const auto file = dir / "log_0001.bin";
  std::ofstream(file, std::ios::binary) << "old";

  CHttpSession s;
  s.SetUrl(server.WideUrl("/up"));
  EXPECT_TRUE(s.AddFormPart("uploadfile", FormPart::File, file.string().c_str()));
  EXPECT_TRUE(s.AddFormPart("dir", FormPart::Contents, "2024/05 a&b"));
  // The file changes (and grows) after it was added: what goes out is what is there at Perform.
  const std::string contents = std::string("new contents\0\xFF with a zero", 27) + std::string(5000, 'x');
  std::ofstream(file, std::ios::binary | std::ios::trunc) << contents;
  ASSERT_EQ(s.Perform().code, CURLE_OK);
  // The form went with that request: the next one is a plain GET.
  ASSERT_EQ(s.Perform().code, CURLE_OK);
  std::filesystem::remove_all(dir);

  const auto reqs = server.Requests();
  ASSERT_EQ(reqs.size(), 2u);
  EXPECT_EQ(reqs[0].method, "POST");
  EXPECT_EQ(reqs[0].Header("Content-Type").rfind("multipart/form-data; boundary=", 0), 0u);
  EXPECT_EQ(reqs[0].Header("User-Agent"), kUserAgent);
  ASSERT_EQ(reqs[0].parts.size(), 2u);
  EXPECT_EQ(reqs[0].parts[0].name, "uploadfile");
  EXPECT_EQ(reqs[0].parts[0].filename, "log_0001.bin");
  EXPECT_EQ(reqs[0].parts[0].content, contents);
  EXPECT_EQ(reqs[0].parts[1].name, "dir");
  EXPECT_EQ(reqs[0].parts[1].filename, "");
  EXPECT_EQ(reqs[0].parts[1].content, "2024/05 a&b");
  EXPECT_EQ(reqs[1].method, "GET");
}

TEST_F(HttpSessionTest, MissingFileFailsTheRequestAndDropsTheForm) {
  server.Post("/up", LocalHttpServer::Reply("ok"));
  server.Get("/up", LocalHttpServer::Reply("ok"));
  CHttpSession s;
  s.SetUrl(server.WideUrl("/up"));
  EXPECT_TRUE(s.AddFormPart("uploadfile", FormPart::File, "/nonexistent/kr7314/none.log"));
  EXPECT_NE(s.Perform().code, CURLE_OK);
  EXPECT_EQ(s.Perform().code, CURLE_OK);
  const auto reqs = server.Requests();
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].method, "GET");
}

TEST_F(HttpSessionTest, FormPartWithoutNameOrValueIsRefusedAndNotSent) {
  server.Get("/up", LocalHttpServer::Reply("ok"));
  CHttpSession s;
  s.SetUrl(server.WideUrl("/up"));
  EXPECT_FALSE(s.AddFormPart(nullptr, FormPart::Contents, "x"));
  EXPECT_FALSE(s.AddFormPart("dir", FormPart::Contents, nullptr));
  EXPECT_FALSE(s.AddFormPart(nullptr, FormPart::File, nullptr));
  // Nothing was added: the request is a plain GET, not an empty form.
  ASSERT_EQ(s.Perform().code, CURLE_OK);
  const auto reqs = server.Requests();
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].method, "GET");
}

TEST_F(HttpSessionTest, ParametersWinOverAFormWhichIsDropped) {
  server.Post("/p", LocalHttpServer::Reply("ok"));
  server.Get("/p", LocalHttpServer::Reply("ok"));
  CHttpSession s;
  s.SetUrl(server.WideUrl("/p"));
  EXPECT_TRUE(s.AddFormPart("dir", FormPart::Contents, "logs"));
  s.AddParam(L"f=-1");
  ASSERT_EQ(s.Perform().code, CURLE_OK);
  s.m_params = L"";
  ASSERT_EQ(s.Perform().code, CURLE_OK);  // the dropped form does not come back

  const auto reqs = server.Requests();
  ASSERT_EQ(reqs.size(), 2u);
  EXPECT_EQ(reqs[0].method, "POST");
  EXPECT_EQ(reqs[0].Header("Content-Type"), "application/x-www-form-urlencoded");
  EXPECT_EQ(reqs[0].body, "f=-1");
  EXPECT_TRUE(reqs[0].parts.empty());
  EXPECT_EQ(reqs[1].method, "GET");
  EXPECT_EQ(reqs[1].body, "");
}

TEST_F(HttpSessionTest, NeitherParametersNorFormIsAGet) {
  server.Get("/file", LocalHttpServer::Reply("payload"));
  server.Post("/file", LocalHttpServer::Reply("posted"));
  CHttpSession fresh;
  fresh.SetUrl(server.WideUrl("/file"));
  const TransferResult got = fresh.Perform();
  ASSERT_EQ(got.code, CURLE_OK);
  EXPECT_EQ(got.httpStatus, 200);
  EXPECT_EQ(Body(fresh), "payload");

  // A session that posted before does not send its old body again.
  CHttpSession used;
  used.SetUrl(server.WideUrl("/file"));
  used.AddParam(L"a=1");
  ASSERT_EQ(used.Perform().code, CURLE_OK);
  used.m_params = L"";
  ASSERT_EQ(used.Perform().code, CURLE_OK);
  EXPECT_EQ(Body(used), "payload");

  const auto reqs = server.Requests();
  ASSERT_EQ(reqs.size(), 3u);
  EXPECT_EQ(reqs[0].method, "GET");
  EXPECT_EQ(reqs[1].method, "POST");
  EXPECT_EQ(reqs[2].method, "GET");
  EXPECT_EQ(reqs[2].body, "");
  EXPECT_FALSE(reqs[2].HasHeader("Content-Length") && reqs[2].Header("Content-Length") != "0");
}

TEST_F(HttpSessionTest, EmptyBodyLeavesNoResponse) {
  server.Get("/some", LocalHttpServer::Reply("something"));
  server.Get("/empty", LocalHttpServer::Reply(""));
  CHttpSession s;
  s.SetUrl(server.WideUrl("/some"));
  ASSERT_EQ(s.Perform().code, CURLE_OK);
  ASSERT_NE(s.m_response, nullptr);
  s.SetUrl(server.WideUrl("/empty"));
  ASSERT_EQ(s.Perform().code, CURLE_OK);
  EXPECT_EQ(s.m_response, nullptr);
  EXPECT_EQ(s.m_responseLength, 0);
}

TEST_F(HttpSessionTest, ErrorStatusAndRedirectAreAnswersLikeAnyOther) {
  server.Post("/error", [](const LocalHttpServer::Request&, httplib::Response& res) {
    res.status = 500;
    res.set_content("error page", "text/html");
  });
  server.Post("/moved", [&](const LocalHttpServer::Request&, httplib::Response& res) {
    res.set_redirect(server.Url("/elsewhere"));
    res.set_content("moved", "text/plain");
  });
  // Nor is one to a scheme other than HTTP's.
  server.Post("/to-file", [&](const LocalHttpServer::Request&, httplib::Response& res) {
    res.set_redirect("file:///etc/hostname");
    res.set_content("moved", "text/plain");
  });
  const struct {
    const char* path;
    long status;
    const char* body;
  } cases[] = {{"/error", 500, "error page"}, {"/moved", 302, "moved"}, {"/to-file", 302, "moved"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    CHttpSession s;
    s.SetUrl(server.Url(c.path).c_str());
    s.AddParam(L"a=1");
    const TransferResult result = s.Perform();
    EXPECT_TRUE(result.Completed());
    EXPECT_EQ(result.httpStatus, c.status);
    EXPECT_STREQ(s.m_response, c.body);
  }
  EXPECT_EQ(server.RequestCount(), 3u);  // no redirect was followed
}

// Only HTTP and HTTPS are spoken: an address of another scheme libcurl knows
// fails before anything is read or any connection made.
TEST_F(HttpSessionTest, AnAddressOfAnotherSchemeReadsNothing) {
  const auto file = std::filesystem::temp_directory_path() / ("kr7314_scheme_" + std::to_string(server.Port()));
  std::ofstream(file, std::ios::binary) << "private bytes";
  const std::string path = text::PathToUtf8(file.generic_wstring());
  const std::string fileUrl = "file://" + std::string(path.front() == '/' ? "" : "/") + path;
  // Port 1 has no listener: a transfer that tried would fail to connect instead.
  for (const std::string& url : {fileUrl, std::string("ftp://127.0.0.1:1/x"), "FILE" + fileUrl.substr(4)}) {
    SCOPED_TRACE(url);
    CHttpSession s;
    s.SetUrl(url.c_str());
    const TransferResult result = s.Perform();
    EXPECT_EQ(result.code, CURLE_UNSUPPORTED_PROTOCOL) << result.errorText;
    EXPECT_EQ(Body(s), "");
  }
  std::filesystem::remove(file);
}

TEST_F(HttpSessionTest, ZeroByteFollowsEveryBody) {
  std::string big(3u << 20, '\0');
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>((i * 7 + i / 4096) & 0xFF);
  const struct {
    const char* label;
    std::string body;
  } cases[] = {
      {"text", "L0123 answer"},
      {"one byte", "I"},
      {"binary", std::string("\x00\xFF\x00\x01\x80", 5)},
      {"3 MiB in many chunks", big},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    server.Get("/b", LocalHttpServer::Reply(c.body, "application/octet-stream"));
    CHttpSession s;
    s.SetUrl(server.WideUrl("/b"));
    s.LimitBody(c.body.size());  // a body exactly at its limit is kept
    ASSERT_EQ(s.Perform().code, CURLE_OK);
    ASSERT_EQ(s.m_responseLength, static_cast<std::int32_t>(c.body.size()));
    ASSERT_NE(s.m_response, nullptr);
    EXPECT_EQ(std::memcmp(s.m_response, c.body.data(), c.body.size()), 0);
    EXPECT_EQ(s.m_response[s.m_responseLength], '\0');
  }
  // A text answer reads as a zero-terminated string.
  server.Get("/t", LocalHttpServer::Reply("Done"));
  CHttpSession s;
  s.SetUrl(server.WideUrl("/t"));
  ASSERT_EQ(s.Perform().code, CURLE_OK);
  EXPECT_STREQ(s.m_response, "Done");
}

TEST_F(HttpSessionTest, AStreamedBodyGoesToItsSinkOnceAndARefusingSinkStopsTheTransfer) {
  const std::string big(3 * 1024 * 1024 + 7, 'z');
  server.Get("/big", LocalHttpServer::Reply(big, "application/octet-stream"));
  CHttpSession s;
  s.SetUrl(server.WideUrl("/big"));
  std::string streamed;
  int pieces = 0;
  s.StreamBodyTo([&](std::string_view piece) {
    streamed += piece;
    ++pieces;
    return true;
  });
  ASSERT_EQ(s.Perform().code, CURLE_OK);
  EXPECT_EQ(streamed, big);
  EXPECT_GT(pieces, 1);
  EXPECT_EQ(s.m_response, nullptr) << "a streamed body is not kept";

  std::size_t taken = 0;
  s.StreamBodyTo([&](std::string_view piece) {
    taken += piece.size();
    return false;
  });
  EXPECT_EQ(s.Perform().code, CURLE_WRITE_ERROR);
  EXPECT_LT(taken, big.size()) << "the transfer stopped at the first refused piece";

  s.LimitBody(big.size());
  ASSERT_EQ(s.Perform().code, CURLE_OK) << "the sink served one transfer only";
  EXPECT_EQ(s.m_responseLength, static_cast<std::int32_t>(big.size()));
}

TEST_F(HttpSessionTest, BodyLimitFailsALongerBodyAtOnceAndHoldsNoMore) {
  constexpr std::size_t kLimit = 100 * 1024;
  // An endless body without a length: the server writes until the client goes
  // (bounded, so a client that never stops still ends the test).
  server.Get("/endless", [](const LocalHttpServer::Request&, httplib::Response& res) {
    res.set_chunked_content_provider("application/octet-stream", [](std::size_t offset, httplib::DataSink& sink) {
      if (offset > (std::size_t{1} << 30)) return false;
      const std::string block(16 * 1024, 'x');
      return sink.write(block.data(), block.size());
    });
  });
  server.Get("/exact", LocalHttpServer::Reply(std::string(kLimit, 'e')));
  // Announces far more than the limit, sends a little, then goes silent: the
  // client must not wait for the rest.
  server.Get("/announced", server.Stall("0123456789", std::size_t{1} << 32, 20s));
  server.Get("/short", LocalHttpServer::Reply(std::string(CHttpSession::kDefaultBodyLimit + 1, 's')));
  server.Get("/fits", LocalHttpServer::Reply(std::string(CHttpSession::kDefaultBodyLimit, 'f')));

  CHttpSession s;
  struct Case {
    const char* path;
    CURLcode expected;
  } cases[] = {{"/endless", CURLE_WRITE_ERROR}, {"/exact", CURLE_OK}, {"/announced", CURLE_WRITE_ERROR}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    s.Prepare(server.WideUrl(c.path));
    s.LimitBody(kLimit);
    const auto start = Clock::now();
    EXPECT_EQ(s.Perform().code, c.expected);
    EXPECT_LT(Clock::now() - start, 10s);
    EXPECT_LE(static_cast<std::size_t>(s.m_responseLength), kLimit);
  }

  // The limit served one transfer: the next falls back to the default.
  s.Prepare(server.WideUrl("/exact"));
  EXPECT_EQ(s.Perform().code, CURLE_WRITE_ERROR) << "beyond the default limit";
  s.Prepare(server.WideUrl("/short"));
  EXPECT_EQ(s.Perform().code, CURLE_WRITE_ERROR);
  s.Prepare(server.WideUrl("/fits"));
  EXPECT_EQ(s.Perform().code, CURLE_OK);
  EXPECT_EQ(s.m_responseLength, static_cast<std::int32_t>(CHttpSession::kDefaultBodyLimit));
}

// What a progress callback was handed, in order; safe to read from the test's thread.
class ProgressLog {
 public:
  struct Report {
    std::int64_t received;
    std::int64_t total;
    bool operator==(const Report&) const = default;
  };
  TransferProgress Callback() {
    return [this](std::int64_t received, std::int64_t total) {
      std::lock_guard lock(m_mutex);
      m_reports.push_back({received, total});
    };
  }
  std::vector<Report> Reports() const {
    std::lock_guard lock(m_mutex);
    return m_reports;
  }

 private:
  mutable std::mutex m_mutex;
  std::vector<Report> m_reports;
};

TEST_F(HttpSessionTest, ProgressReportsBytesOnlyWhenTheyChange) {
  for (const std::size_t bytes : {std::size_t{1023}, std::size_t{1024}, std::size_t{5 * 1024 * 1024 + 1023}}) {
    SCOPED_TRACE(bytes);
    server.Get("/d", LocalHttpServer::Reply(std::string(bytes, 'z'), "application/octet-stream"));
    ProgressLog log;
    CHttpSession s;
    s.EnableProgress(log.Callback());
    s.SetUrl(server.WideUrl("/d"));
    s.LimitBody(bytes);
    ASSERT_EQ(s.Perform().code, CURLE_OK);
    const auto reports = log.Reports();
    ASSERT_FALSE(reports.empty());
    const std::int64_t size = static_cast<std::int64_t>(bytes);
    EXPECT_EQ(reports.back(), (ProgressLog::Report{size, size}));
    for (std::size_t i = 1; i < reports.size(); ++i) {
      EXPECT_FALSE(reports[i] == reports[i - 1]) << "repeated report " << i;
      EXPECT_GE(reports[i].received, reports[i - 1].received) << i;
      EXPECT_LE(reports[i].received, size) << i;
    }
  }
}

TEST_F(HttpSessionTest, ProgressGoesOnlyToTheSessionThatAskedForIt) {
  server.Get("/d", LocalHttpServer::Reply(std::string(4096, 'z')));
  ProgressLog log;
  CHttpSession watched;
  watched.EnableProgress(log.Callback());
  CHttpSession other;  // never asked for progress
  other.SetUrl(server.WideUrl("/d"));
  ASSERT_EQ(other.Perform().code, CURLE_OK);
  EXPECT_TRUE(log.Reports().empty());
  // A later transfer starts its reports afresh, even with the same byte counts.
  watched.SetUrl(server.WideUrl("/d"));
  ASSERT_EQ(watched.Perform().code, CURLE_OK);
  const std::size_t first = log.Reports().size();
  ASSERT_GT(first, 0u);
  ASSERT_EQ(watched.Perform().code, CURLE_OK);
  const auto reports = log.Reports();
  ASSERT_GT(reports.size(), first);
  EXPECT_EQ(reports.back(), (ProgressLog::Report{4096, 4096}));
}

TEST_F(HttpSessionTest, AWatchSeesEveryCallOfItsOwnTransferOnly) {
  // Four bytes, then nothing for two seconds: the watch keeps being called
  // with the same count while the change-only progress stays quiet.
  server.Get("/stall", server.Stall("head", 100, 2500ms));
  server.Get("/d", LocalHttpServer::Reply("done"));
  ProgressLog progress;
  std::mutex mutex;
  std::vector<std::int64_t> watched;
  CHttpSession s;
  s.EnableProgress(progress.Callback());
  s.WatchNextTransfer([&](std::int64_t received, std::int64_t) {
    std::lock_guard lock(mutex);
    watched.push_back(received);
  });
  s.SetUrl(server.WideUrl("/stall"));
  EXPECT_FALSE(s.Perform().Completed());
  {
    std::lock_guard lock(mutex);
    EXPECT_GE(std::count(watched.begin(), watched.end(), 4), 2) << watched.size() << " calls";
    EXPECT_GT(watched.size(), progress.Reports().size());
    watched.clear();
  }
  s.SetUrl(server.WideUrl("/d"));
  ASSERT_TRUE(s.Perform().Completed());
  std::lock_guard lock(mutex);
  EXPECT_TRUE(watched.empty());
}

TEST_F(HttpSessionTest, AFailedTransferKeepsLibcurlsWordsForIt) {
  CHttpSession s;
  s.SetUrl(std::string("http://127.0.0.1:1/x").c_str());  // nothing listens there
  const TransferResult failed = s.Perform();
  EXPECT_EQ(failed.code, CURLE_COULDNT_CONNECT);
  // The error buffer names this transfer; the code's general text does not.
  EXPECT_NE(failed.errorText, curl_easy_strerror(failed.code));
  EXPECT_NE(failed.errorText.find("127.0.0.1"), std::string::npos) << failed.errorText;
  EXPECT_EQ(s.LastResult().errorText, failed.errorText);
  // A completed transfer has no error text, on the same handle too.
  server.Get("/d", LocalHttpServer::Reply("ok"));
  s.SetUrl(server.WideUrl("/d"));
  const TransferResult done = s.Perform();
  EXPECT_TRUE(done.Completed());
  EXPECT_TRUE(done.errorText.empty());
  EXPECT_EQ(s.LastResult().httpStatus, 200);
  // A request refused before libcurl runs has the code's text.
  s.SetUrl(static_cast<const char*>(nullptr));
  const TransferResult refused = s.Perform();
  EXPECT_EQ(refused.errorText, curl_easy_strerror(refused.code));
}

TEST_F(HttpSessionTest, TheSessionTellsTheProxyItGaveLibcurl) {
  CHttpSession s;
  EXPECT_TRUE(s.Proxy().empty());
  s.SetProxy(std::wstring(CHttpSession::kMaxProxyBytes + 1, L'p'));  // ignored
  EXPECT_TRUE(s.Proxy().empty());
  s.SetProxy(L"http://127.0.0.1:3128");
  EXPECT_EQ(s.Proxy(), L"http://127.0.0.1:3128");
  s.SetProxy(L"");  // no change
  EXPECT_EQ(s.Proxy(), L"http://127.0.0.1:3128");
  // What the session tells may be shown: never a proxy's password.
  s.SetProxy(L"http://user:secret@127.0.0.1:3128");
  EXPECT_EQ(s.Proxy(), L"http://127.0.0.1:3128");
  s.SetUrl("http://user:secret@127.0.0.1:1/a@b");
  EXPECT_EQ(s.ShownUrl(), "http://127.0.0.1:1/a@b");
}

// A proxy is answered in the scheme it names, with the proxy's own user
// information, the request (its body too) sent again; the first try carries
// no credentials, so a proxy that wants Digest never gets the password in
// Basic, where it travels readable.
TEST_F(HttpSessionTest, AProxyIsAnsweredInTheSchemeItAsksFor) {
  struct Case {
    const char* scheme;
    const char* challenge;
  };
  const Case cases[] = {
      {"Basic", "Basic realm=\"workshop\""},
      {"Digest", "Digest realm=\"workshop\", nonce=\"0123abcd\", qop=\"auth\""},
  };
  const curl_version_info_data* curlInfo = curl_version_info(CURLVERSION_NOW);
  const bool digestBySystem = curlInfo != nullptr && (curlInfo->features & CURL_VERSION_SSPI) != 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.scheme);
    // With SSPI libcurl leaves Digest to the system's security package, which
    // wine does not have.
    if (digestBySystem && std::string_view(c.scheme) == "Digest") continue;
    LocalHttpServer proxy;
    const std::string prefix = std::string(c.scheme) + " ";
    proxy.Post(server.Url("/u"), [&](const LocalHttpServer::Request& req, httplib::Response& res) {
      if (req.Header("Proxy-Authorization").starts_with(prefix)) {
        res.set_content("through", "text/plain");
        return;
      }
      res.status = 407;
      res.set_header("Proxy-Authenticate", c.challenge);
    });
    CHttpSession s;
    s.SetProxy(L"http://user:secret@127.0.0.1:" + std::to_wstring(proxy.Port()));
    s.Prepare(server.WideUrl("/u"), L"a=1");
    const TransferResult result = s.Perform();
    EXPECT_EQ(result.code, CURLE_OK);
    EXPECT_EQ(result.httpStatus, 200);
    EXPECT_EQ(Body(s), "through");
    const auto reqs = proxy.Requests();
    ASSERT_EQ(reqs.size(), 2u);
    EXPECT_FALSE(reqs[0].HasHeader("Proxy-Authorization"));
    EXPECT_TRUE(reqs[1].Header("Proxy-Authorization").starts_with(prefix));
    for (const auto& req : reqs) EXPECT_EQ(req.body, "a=1");
  }
  EXPECT_EQ(server.RequestCount(), 0u);
}

TEST_F(HttpSessionTest, ThrowingProgressCallbackDoesNotStopTheTransfer) {
  const std::string body(256 * 1024, 'q');
  server.Get("/d", LocalHttpServer::Reply(body, "application/octet-stream"));
  std::atomic<int> calls{0};
  CHttpSession s;
  s.EnableProgress([&](std::int64_t, std::int64_t) {
    ++calls;
    throw std::runtime_error("receiver failed");
  });
  s.SetUrl(server.WideUrl("/d"));
  s.LimitBody(body.size());
  const TransferResult result = s.Perform();
  EXPECT_EQ(result.code, CURLE_OK);
  EXPECT_EQ(result.httpStatus, 200);
  EXPECT_EQ(Body(s), body);
  EXPECT_GT(calls.load(), 0);
}

// A proxy text of exactly `bytes` UTF-8 bytes that points at `server`, padded
// in its path with two-byte characters so that bytes, not characters, count.
std::wstring ProxyText(const LocalHttpServer& server, std::size_t bytes) {
  std::wstring proxy = server.WideUrl("/");
  std::size_t size = Utf8(proxy).size();
  if ((bytes - size) % 2 != 0) {
    proxy += L'a';
    ++size;
  }
  while (size < bytes) {
    proxy += L'\u00E9';
    size += 2;
  }
  return proxy;
}

TEST_F(HttpSessionTest, ProxyOfAtMost1022Utf8BytesIsUsed) {
  server.Get("/p", LocalHttpServer::Reply("direct"));
  struct Case {
    const char* label;
    std::wstring proxy;
    bool viaProxy;
  };
  const Case cases[] = {
      {"1022 bytes", ProxyText(server, 1022), true},
      {"1023 bytes", ProxyText(server, 1023), false},
      {"empty", L"", false},
  };
  ASSERT_EQ(Utf8(cases[0].proxy).size(), 1022u);
  ASSERT_LT(cases[0].proxy.size(), 600u);  // far fewer characters than bytes
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    server.ClearRequests();
    CHttpSession s;
    s.SetProxy(c.proxy);
    s.SetUrl(server.WideUrl("/p"));
    ASSERT_EQ(s.Perform().code, CURLE_OK);
    const auto reqs = server.Requests();
    ASSERT_EQ(reqs.size(), 1u);
    // A proxy is asked with the absolute URL; a server directly with the path.
    EXPECT_EQ(reqs[0].target, c.viaProxy ? server.Url("/p") : std::string("/p"));
  }
  // A refused or empty text leaves the proxy that was set before.
  server.ClearRequests();
  CHttpSession s;
  s.SetProxy(ProxyText(server, 40));
  s.SetProxy(ProxyText(server, 1023));
  s.SetProxy(L"");
  s.SetUrl(server.WideUrl("/p"));
  ASSERT_EQ(s.Perform().code, CURLE_OK);
  const auto reqs = server.Requests();
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].target, server.Url("/p"));
}

TEST_F(HttpSessionTest, LongUrlAndLongBodyArriveWhole) {
  std::string query(3000, 'q');
  for (std::size_t i = 0; i < query.size(); i += 50) query[i] = '&';
  const std::string path = "/long";
  server.Post(path, LocalHttpServer::Reply("ok"));

  std::wstring value;
  for (int i = 0; i < 20000; ++i) value += static_cast<wchar_t>(L'a' + i % 26);
  value += L'\u00E9';
  value += L'\0';  // a zero inside must not cut the body
  value += L"tail";

  CHttpSession s;
  s.SetUrl((server.Url(path) + "?" + query).c_str());
  s.AddParam(L"data=" + value);
  ASSERT_EQ(s.Perform().code, CURLE_OK);
  const auto reqs = server.Requests();
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].target, path + "?" + query);
  EXPECT_EQ(reqs[0].body.size(), Utf8(L"data=" + value).size());
  EXPECT_EQ(reqs[0].body, Utf8(L"data=" + value));
}

TEST_F(HttpSessionTest, UrlWithZeroInsideIsRefused) {
  server.Get("/a", LocalHttpServer::Reply("ok"));
  CHttpSession s;
  s.SetUrl(server.WideUrl("/a") + std::wstring(1, L'\0') + L"b");
  EXPECT_NE(s.Perform().code, CURLE_OK);
  EXPECT_EQ(server.RequestCount(), 0u);
}

TEST_F(HttpSessionTest, ClosedPortFailsWithinTheConnectLimit) {
  std::string url;
  {
    LocalHttpServer gone;
    url = gone.Url("/x");
  }
  CHttpSession s;
  s.SetTransferLimits(2, 2);
  s.SetUrl(url.c_str());
  const auto start = Clock::now();
  EXPECT_NE(s.Perform().code, CURLE_OK);
  EXPECT_LT(Clock::now() - start, 4s);
}

TEST_F(HttpSessionTest, StalledServerFailsWithinTheStallLimit) {
  server.Get("/stall", server.Stall("h", 60000, 15s));
  CHttpSession s;
  s.SetTransferLimits(2, 2);
  s.SetUrl(server.WideUrl("/stall"));
  const auto start = Clock::now();
  EXPECT_EQ(s.Perform().code, CURLE_OPERATION_TIMEDOUT);
  const auto elapsed = Clock::now() - start;
  EXPECT_GE(elapsed, 1500ms);
  EXPECT_LT(elapsed, 6s);
  EXPECT_STREQ(s.m_response, "h");  // what had arrived stays readable
}

// After a fast stretch libcurl's own speed check, an average over several
// seconds, would take that much longer to see a stall: the session's watch
// goes by the last byte that moved.
TEST_F(HttpSessionTest, AStallAfterAFastStretchFailsWithinTheStallLimit) {
  server.Get("/stall", server.Stall(std::string(8 << 20, 'h'), 16 << 20, 20s));
  CHttpSession s;
  s.SetTransferLimits(1, 1);
  s.SetUrl(server.WideUrl("/stall"));
  s.StreamBodyTo([](std::string_view) { return true; });
  Clock::time_point lastBytes;
  std::int64_t seen = 0;
  s.WatchNextTransfer([&](std::int64_t received, std::int64_t) {
    if (received != seen) lastBytes = Clock::now();
    seen = received;
  });
  const TransferResult result = s.Perform();
  const auto stalledFor = Clock::now() - lastBytes;
  EXPECT_EQ(result.code, CURLE_OPERATION_TIMEDOUT);
  EXPECT_EQ(seen, 8 << 20);
  EXPECT_GE(stalledFor, 900ms);
  EXPECT_LT(stalledFor, 3500ms);  // idle progress calls come about once a second; libcurl alone: over 5 s
  EXPECT_NE(result.errorText.find("No data moved for 1 seconds"), std::string::npos) << result.errorText;
}

TEST_F(HttpSessionTest, CancelCheckAbortsAStalledTransferQuickly) {
  server.Get("/stall", server.Stall(std::string(100, 'h'), 60000, 20s));
  std::atomic<bool> cancelled{false};
  CHttpSession s;  // default limits: only the cancel check can end this soon
  s.SetCancelCheck([&] { return cancelled.load(); });
  s.SetUrl(server.WideUrl("/stall"));
  TransferResult result{CURLE_OK, -1, {}};
  std::thread worker([&] { result = s.Perform(); });
  const bool arrived = server.WaitForRequests(1, 5s);
  std::this_thread::sleep_for(200ms);  // let the transfer settle into the stall
  const auto start = Clock::now();
  cancelled = true;
  worker.join();
  const auto elapsed = Clock::now() - start;
  ASSERT_TRUE(arrived);
  EXPECT_EQ(result.code, CURLE_ABORTED_BY_CALLBACK);
  EXPECT_FALSE(result.Completed());
  EXPECT_LT(elapsed, 3s);
}

TEST_F(HttpSessionTest, CancelledSessionDoesNotCompleteAndOthersAreUnaffected) {
  server.Get("/d", LocalHttpServer::Reply(std::string(64 * 1024, 'z')));
  CHttpSession cancelled;
  cancelled.SetCancelCheck([] { return true; });
  cancelled.SetUrl(server.WideUrl("/d"));
  const auto start = Clock::now();
  EXPECT_EQ(cancelled.Perform().code, CURLE_ABORTED_BY_CALLBACK);
  EXPECT_LT(Clock::now() - start, 3s);
  EXPECT_NE(Body(cancelled), std::string(64 * 1024, 'z'));

  CHttpSession other;
  other.SetUrl(server.WideUrl("/d"));
  EXPECT_EQ(other.Perform().code, CURLE_OK);
  EXPECT_EQ(Body(other).size(), 64u * 1024u);
}

TEST_F(HttpSessionTest, ARangeGoesWithTheNextRequestOnlyAndTheAnswersContentRangeIsRead) {
  const std::string whole = "BF0123456789";
  server.Post("/get", [whole](const LocalHttpServer::Request& req, httplib::Response& res) {
    const std::string range = req.Header("Range");
    if (range.empty()) return res.set_content(whole, "application/octet-stream");
    const std::size_t from = std::stoul(range.substr(std::string("bytes=").size()));
    res.status = 206;
    res.set_header("Content-Range", "bytes " + std::to_string(from) + "-" + std::to_string(whole.size() - 1) + "/" +
                                        std::to_string(whole.size()));
    res.set_content(whole.substr(from), "application/octet-stream");
  });
  CHttpSession s;
  s.Prepare(server.WideUrl("/get"), L"f=0");
  s.RequestFrom(5);
  std::optional<ContentRange> seen;
  long status = 0;
  s.StreamBodyTo([&](std::string_view) {
    seen = s.AnswerContentRange();
    status = s.AnswerStatus();
    return true;
  });
  ASSERT_TRUE(s.Perform().Completed());
  EXPECT_EQ(status, 206);
  ASSERT_TRUE(seen.has_value());
  EXPECT_EQ(seen->first, 5u);
  EXPECT_EQ(seen->last, 11u);
  EXPECT_EQ(seen->total, std::optional<std::uint64_t>(12));
  // The next request asks for all of it again, and its answer has no range.
  s.Prepare(server.WideUrl("/get"), L"f=0");
  ASSERT_TRUE(s.Perform().Completed());
  EXPECT_EQ(Body(s), whole);
  EXPECT_FALSE(s.AnswerContentRange().has_value());
  const auto reqs = server.Requests();
  ASSERT_EQ(reqs.size(), 2u);
  EXPECT_EQ(reqs[0].method, "POST");
  EXPECT_EQ(reqs[0].body, "f=0");  // the body is the same with a range
  EXPECT_EQ(reqs[0].Header("Range"), "bytes=5-");
  EXPECT_FALSE(reqs[0].HasHeader("Content-Range"));
  EXPECT_FALSE(reqs[1].HasHeader("Range"));
}

TEST_F(HttpSessionTest, AnAddedHeaderAndAKeptAnswerHeaderBelongToTheNextRequestOnly) {
  server.Post("/u", [](const LocalHttpServer::Request& req, httplib::Response& res) {
    res.set_header("X-Seal", "  v-" + req.Header("X-Mark") + " ");
    res.set_content("L", "application/octet-stream");
  });
  CHttpSession s;
  s.Prepare(server.WideUrl("/u"), L"a=1");
  s.AddRequestHeader("X-Mark", "one");
  s.AddRequestHeader("X-Bad", "two\r\nX-Injected: 1");  // refused whole
  s.AddRequestHeader("X-Bad:", "three");
  s.RequestFrom(0);
  s.KeepAnswerHeader("x-SEAL");
  ASSERT_TRUE(s.Perform().Completed());
  EXPECT_EQ(s.AnswerHeader(), std::optional<std::string>("v-one"));
  s.Prepare(server.WideUrl("/u"), L"a=1");
  ASSERT_TRUE(s.Perform().Completed());
  EXPECT_FALSE(s.AnswerHeader().has_value());

  const auto reqs = server.Requests();
  ASSERT_EQ(reqs.size(), 2u);
  EXPECT_EQ(reqs[0].Header("X-Mark"), "one");
  EXPECT_EQ(reqs[0].Header("Range"), "bytes=0-");  // with the range it goes on
  EXPECT_FALSE(reqs[0].HasHeader("X-Bad"));
  EXPECT_FALSE(reqs[0].HasHeader("X-Injected"));
  EXPECT_EQ(reqs[0].body, "a=1");
  EXPECT_FALSE(reqs[1].HasHeader("X-Mark"));
}

TEST(ContentRangeText, OnlyAWellFormedByteRangeIsRead) {
  const auto range = ParseContentRange(" bytes 2-99/100\r\n");
  ASSERT_TRUE(range.has_value());
  EXPECT_EQ(range->first, 2u);
  EXPECT_EQ(range->last, 99u);
  EXPECT_EQ(range->total, std::optional<std::uint64_t>(100));
  const auto unknownTotal = ParseContentRange("bytes 0-9/*");
  ASSERT_TRUE(unknownTotal.has_value());
  EXPECT_FALSE(unknownTotal->total.has_value());
  for (const char* bad : {"", "bytes", "bytes */100", "items 0-9/10", "bytes 9-2/10", "bytes 0-10/10", "bytes -1-2/3",
                          "bytes 0-9", "bytes 0-9/1x", "bytes 18446744073709551616-1/2"})
    EXPECT_FALSE(ParseContentRange(bad).has_value()) << bad;
}

TEST(TransferLimits, TheStallLimitComesFromTheEnvironmentWithinBounds) {
  const struct {
    const char* value;  // nullptr: unset
    long stall, connect;
  } cases[] = {
      {nullptr, 60, 30}, {"5", 5, 5}, {"45", 45, 30}, {"3600", 3600, 30},
      {"0", 60, 30},     {"3601", 60, 30}, {"5s", 60, 30}, {"-5", 60, 30},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value ? c.value : "unset");
    ScopedEnvironment env("KR7314_STALL_SECONDS", c.value);
    EXPECT_EQ(StallSeconds(), c.stall);
    EXPECT_EQ(ConnectSeconds(), c.connect);
  }
}

}  // namespace

}  // namespace kr7314
