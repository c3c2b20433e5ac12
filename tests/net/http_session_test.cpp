#include "net/HttpSession.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/WorkerProtocol.h"
#include "framework/Text.h"
#include "tests/support/LocalHttpServer.h"
#include "tests/support/TestHost.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

std::string Utf8(const std::wstring& s) { return text::ToUtf8(s); }

std::string Body(const CHttpSession& s) {
  return s.m_response ? std::string(s.m_response, static_cast<std::size_t>(s.m_responseLength)) : std::string();
}

// A window that notes the progress figures as they stand when each message is posted.
class RecordingWindow : public IWindow {
 public:
  struct Post {
    unsigned message;
    std::int32_t total;
    std::int32_t count;
  };
  void PostMessage(unsigned message, std::uintptr_t, std::intptr_t) override {
    std::lock_guard lock(m_mutex);
    m_posts.push_back({message, g_progress.total.load(), g_progress.count.load()});
  }
  IUiHost& Host() override { return m_host; }
  std::vector<Post> Posts() const {
    std::lock_guard lock(m_mutex);
    return m_posts;
  }

 private:
  TestHost m_host;
  mutable std::mutex m_mutex;
  std::vector<Post> m_posts;
};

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
  ASSERT_EQ(a.Perform(), 0);
  a.m_params = L"";
  a.SetUrl(server.WideUrl("/next"));
  a.AddParam(L"f=1");
  ASSERT_EQ(a.Perform(), 0);

  CHttpSession b;
  b.SetUrl(server.WideUrl("/next"));
  b.AddParam(L"f=2");
  ASSERT_EQ(b.Perform(), 0);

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
    ASSERT_EQ(s.Perform(), 0);
    const auto reqs = server.Requests();
    ASSERT_EQ(reqs.size(), 1u);
    EXPECT_EQ(reqs[0].method, "POST");
    EXPECT_EQ(reqs[0].body, "x=" + Utf8(v));
    EXPECT_EQ(reqs[0].Header("Content-Type"), "application/x-www-form-urlencoded");
    EXPECT_EQ(reqs[0].Header("User-Agent"), "orv-updater/1.0");
  }
}

TEST_F(HttpSessionTest, ParametersJoinWithAmpersandAndStayUntilReset) {
  server.Post("/p", LocalHttpServer::Reply("ok"));
  CHttpSession s;
  s.SetUrl(server.Url("/p").c_str());
  s.AddParam(L"a=1");
  s.AddParam(L"b=2");
  EXPECT_EQ(s.m_params, L"a=1&b=2");
  ASSERT_EQ(s.Perform(), 0);
  ASSERT_EQ(s.Perform(), 0);  // no reset: the same body again
  s.AddParam(L"c=3");         // still no reset: the old items stay in front
  ASSERT_EQ(s.Perform(), 0);
  s.m_params = L"";
  s.AddParam(L"d=4");
  ASSERT_EQ(s.Perform(), 0);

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
  g_uploadSession = &s;
  s.SetUrl(server.WideUrl("/up"));
  EXPECT_EQ(AddFormPart("uploadfile", FormPart::File, file.string().c_str()), 0);
  EXPECT_EQ(AddFormPart("dir", FormPart::Contents, "2024/05 a&b"), 0);
  // The file changes (and grows) after it was added: what goes out is what is there at Perform.
  const std::string contents = std::string("new contents\0\xFF with a zero", 27) + std::string(5000, 'x');
  std::ofstream(file, std::ios::binary | std::ios::trunc) << contents;
  ASSERT_EQ(s.Perform(), 0);
  // The form went with that request: the next one is a plain GET.
  ASSERT_EQ(s.Perform(), 0);
  g_uploadSession = nullptr;
  std::filesystem::remove_all(dir);

  const auto reqs = server.Requests();
  ASSERT_EQ(reqs.size(), 2u);
  EXPECT_EQ(reqs[0].method, "POST");
  EXPECT_EQ(reqs[0].Header("Content-Type").rfind("multipart/form-data; boundary=", 0), 0u);
  EXPECT_EQ(reqs[0].Header("User-Agent"), "orv-updater/1.0");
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
  g_uploadSession = &s;
  s.SetUrl(server.WideUrl("/up"));
  AddFormPart("uploadfile", FormPart::File, "/nonexistent/kr7314/none.log");
  EXPECT_NE(s.Perform(), 0);
  EXPECT_EQ(s.Perform(), 0);
  g_uploadSession = nullptr;
  const auto reqs = server.Requests();
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].method, "GET");
}

TEST(HttpSessionForm, AddFormPartWithoutUploadSessionFails) {
  g_uploadSession = nullptr;
  EXPECT_NE(AddFormPart("dir", FormPart::Contents, "x"), 0);
}

TEST_F(HttpSessionTest, ParametersWinOverAFormWhichIsDropped) {
  server.Post("/p", LocalHttpServer::Reply("ok"));
  server.Get("/p", LocalHttpServer::Reply("ok"));
  CHttpSession s;
  g_uploadSession = &s;
  s.SetUrl(server.WideUrl("/p"));
  AddFormPart("dir", FormPart::Contents, "logs");
  s.AddParam(L"f=-1");
  ASSERT_EQ(s.Perform(), 0);
  s.m_params = L"";
  ASSERT_EQ(s.Perform(), 0);  // the dropped form does not come back
  g_uploadSession = nullptr;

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
  ASSERT_EQ(fresh.Perform(), 0);
  EXPECT_EQ(Body(fresh), "payload");

  // A session that posted before does not send its old body again.
  CHttpSession used;
  used.SetUrl(server.WideUrl("/file"));
  used.AddParam(L"a=1");
  ASSERT_EQ(used.Perform(), 0);
  used.m_params = L"";
  ASSERT_EQ(used.Perform(), 0);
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
  ASSERT_EQ(s.Perform(), 0);
  ASSERT_NE(s.m_response, nullptr);
  s.SetUrl(server.WideUrl("/empty"));
  ASSERT_EQ(s.Perform(), 0);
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
  for (const char* path : {"/error", "/moved"}) {
    SCOPED_TRACE(path);
    CHttpSession s;
    s.SetUrl(server.Url(path).c_str());
    s.AddParam(L"a=1");
    ASSERT_EQ(s.Perform(), 0);
    EXPECT_STREQ(s.m_response, path == std::string("/error") ? "error page" : "moved");
  }
  EXPECT_EQ(server.RequestCount(), 2u);  // the redirect was not followed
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
    ASSERT_EQ(s.Perform(), 0);
    ASSERT_EQ(s.m_responseLength, static_cast<std::int32_t>(c.body.size()));
    ASSERT_NE(s.m_response, nullptr);
    EXPECT_EQ(std::memcmp(s.m_response, c.body.data(), c.body.size()), 0);
    EXPECT_EQ(s.m_response[s.m_responseLength], '\0');
  }
  // A text answer reads as a zero-terminated string.
  server.Get("/t", LocalHttpServer::Reply("Done"));
  CHttpSession s;
  s.SetUrl(server.WideUrl("/t"));
  ASSERT_EQ(s.Perform(), 0);
  EXPECT_STREQ(s.m_response, "Done");
}

TEST_F(HttpSessionTest, BodyBeyondTheCapFailsTheTransfer) {
  server.Get("/b", LocalHttpServer::Reply("abc"));
  CHttpSession s;
  // Stands for a body that has already reached the cap; nothing more may be taken.
  char chunk[3] = {'a', 'b', 'c'};
  s.m_responseLength = static_cast<std::int32_t>(CHttpSession::kMaxResponseBytes - 2);
  EXPECT_EQ(WriteCallback(chunk, 1, 3, &s), 0u);
  EXPECT_EQ(s.m_responseLength, static_cast<std::int32_t>(CHttpSession::kMaxResponseBytes - 2));
  s.ClearResponse();
  EXPECT_EQ(WriteCallback(chunk, 1, 3, &s), 3u);
  EXPECT_STREQ(s.m_response, "abc");
}

TEST_F(HttpSessionTest, ProgressInKiBGoesToTheJobsWindow) {
  struct Case {
    std::size_t bytes;
    std::int32_t kib;
  };
  for (const Case c : {Case{1023, 0}, Case{1024, 1}, Case{5 * 1024 * 1024 + 1023, 5 * 1024}}) {
    SCOPED_TRACE(c.bytes);
    server.Get("/d", LocalHttpServer::Reply(std::string(c.bytes, 'z'), "application/octet-stream"));
    RecordingWindow window;
    WorkerJob job;
    job.window = &window;
    CHttpSession s;
    s.EnableProgress();
    s.SetProgressData(&job);
    s.SetUrl(server.WideUrl("/d"));
    ASSERT_EQ(s.Perform(), 0);
    const auto posts = window.Posts();
    ASSERT_FALSE(posts.empty());
    for (const auto& p : posts) EXPECT_EQ(p.message, WM_WORKER_PROGRESS);
    EXPECT_EQ(posts.back().total, c.kib);
    EXPECT_EQ(posts.back().count, c.kib);
    EXPECT_EQ(g_progress.total.load(), c.kib);
    EXPECT_EQ(g_progress.count.load(), c.kib);
    // Only news is posted.
    for (std::size_t i = 1; i < posts.size(); ++i) {
      EXPECT_TRUE(posts[i].total != posts[i - 1].total || posts[i].count != posts[i - 1].count) << i;
    }
  }
}

TEST_F(HttpSessionTest, NoProgressWithoutEnableOrData) {
  server.Get("/d", LocalHttpServer::Reply(std::string(4096, 'z')));
  RecordingWindow window;
  WorkerJob job;
  job.window = &window;
  {
    CHttpSession s;  // data but not enabled
    s.SetProgressData(&job);
    s.SetUrl(server.WideUrl("/d"));
    ASSERT_EQ(s.Perform(), 0);
  }
  {
    CHttpSession s;  // enabled but no data
    s.EnableProgress();
    s.SetUrl(server.WideUrl("/d"));
    ASSERT_EQ(s.Perform(), 0);
  }
  EXPECT_TRUE(window.Posts().empty());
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
    ASSERT_EQ(s.Perform(), 0);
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
  ASSERT_EQ(s.Perform(), 0);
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
  ASSERT_EQ(s.Perform(), 0);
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
  EXPECT_NE(s.Perform(), 0);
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
  EXPECT_NE(s.Perform(), 0);
  EXPECT_LT(Clock::now() - start, 4s);
}

TEST_F(HttpSessionTest, StalledServerFailsWithinTheStallLimit) {
  server.Get("/stall", server.Stall("h", 100000, 15s));
  CHttpSession s;
  s.SetTransferLimits(2, 2);
  s.SetUrl(server.WideUrl("/stall"));
  const auto start = Clock::now();
  EXPECT_EQ(s.Perform(), CURLE_OPERATION_TIMEDOUT);
  const auto elapsed = Clock::now() - start;
  EXPECT_GE(elapsed, 1500ms);
  EXPECT_LT(elapsed, 6s);
  EXPECT_STREQ(s.m_response, "h");  // what had arrived stays readable
}

TEST_F(HttpSessionTest, ClosingTheWindowAbortsARunningTransfer) {
  server.Get("/stall", server.Stall(std::string(100, 'h'), 100000, 20s));
  struct Reopen {
    ~Reopen() { g_progress.Reopen(); }
  } reopen;
  CHttpSession s;  // default limits: only closing can end this soon
  s.SetUrl(server.WideUrl("/stall"));
  int rc = -1;
  std::thread worker([&] { rc = s.Perform(); });
  const bool arrived = server.WaitForRequests(1, 5s);
  std::this_thread::sleep_for(200ms);  // let the transfer settle into the stall
  const auto start = Clock::now();
  g_progress.AbortForClose();
  worker.join();
  const auto elapsed = Clock::now() - start;
  ASSERT_TRUE(arrived);
  EXPECT_EQ(rc, CURLE_ABORTED_BY_CALLBACK);
  EXPECT_LT(elapsed, 3s);
}

}  // namespace
