#include <gtest/gtest.h>
#include <httplib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "base/Text.h"
#include "net/HttpSession.h"
#include "net/ProxyDiscovery.h"
#include "platform/ProxySources.h"
#ifndef _WIN32
#include "platform/posix/PosixProxySources.h"
#endif
#include "tests/support/Environment.h"

namespace kr7314 {

namespace {

// A source with a fixed answer that remembers whether and for what it was asked.
class CFakeSource final : public IProxySource {
public:
  explicit CFakeSource(std::wstring answer) : m_answer(std::move(answer)) {}
  std::wstring Lookup(std::string_view serviceRootUrl) override {
    askedFor.emplace_back(serviceRootUrl);
    return m_answer;
  }
  std::vector<std::string> askedFor;

private:
  std::wstring m_answer;
};

// Clears every variable any of the proxy sources reads, so the machine's own
// settings cannot leak into a test.
std::vector<std::unique_ptr<ScopedEnvironment>> ClearProxyEnvironment() {
  std::vector<std::unique_ptr<ScopedEnvironment>> cleared;
  for (const char* name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy",
                           "ALL_PROXY", "no_proxy", "NO_PROXY", "ftp_proxy", "FTP_PROXY"})
    cleared.push_back(std::make_unique<ScopedEnvironment>(name, nullptr));
  return cleared;
}

TEST(DiscoverProxy, FirstNonEmptyTextWinsUnchangedAndLaterSourcesAreNotAsked) {
  struct Case {
    const char* description;
    std::vector<std::wstring> answers;
    std::optional<std::wstring> found;  // nothing: the answer is no
    std::vector<bool> consulted;
  };
  const Case cases[] = {
      {"first source answers", {L"http://u:p%40ss@proxy.test:8080", L"b:2", L"c:3"},
       L"http://u:p%40ss@proxy.test:8080", {true, false, false}},
      {"empty first, per-scheme list second", {L"", L"http=a:1;https=b:2", L"c:3"},
       L"http=a:1;https=b:2", {true, true, false}},
      {"only the last one answers", {L"", L"", L"  c:3 ; d:4  "}, L"  c:3 ; d:4  ",
       {true, true, true}},
      {"nothing anywhere", {L"", L"", L""}, std::nullopt, {true, true, true}},
      {"no sources", {}, std::nullopt, {}},
  };
  const std::string root = "https://updates.test/";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.description);
    std::vector<std::unique_ptr<CFakeSource>> fakes;
    std::vector<IProxySource*> sources;
    for (const auto& answer : c.answers) {
      fakes.push_back(std::make_unique<CFakeSource>(answer));
      sources.push_back(fakes.back().get());
    }
    std::wstring proxy = L"left as it was";
    const bool found = DiscoverProxy(proxy, sources, root);
    EXPECT_EQ(found, c.found.has_value());
    EXPECT_EQ(proxy, c.found.value_or(L"left as it was"));
    for (std::size_t i = 0; i < fakes.size(); ++i) {
      EXPECT_EQ(!fakes[i]->askedFor.empty(), c.consulted[i]) << "source " << i;
      for (const auto& url : fakes[i]->askedFor) EXPECT_EQ(url, root) << "source " << i;
      EXPECT_LE(fakes[i]->askedFor.size(), 1u) << "source " << i;
    }
  }
}

// The real platform sources behind DiscoverProxy(): the user's variable for
// the service's scheme comes first and is asked for the service root.
#ifndef _WIN32  // the POSIX sources; the Windows ones are tested with the platform layer
TEST(DiscoverProxy, PlatformSourcesFindTheUsersSettingForTheServiceScheme) {
  const auto cleared = ClearProxyEnvironment();
  const ScopedEnvironment base("KR7314_SERVICE_URL", "https://updates.invalid");
  const ScopedEnvironment http("http_proxy", "http://wrong-scheme.test:1");
  const ScopedEnvironment https("https_proxy", "http=a:1;https=b:2");
  std::wstring proxy = L"before";
  ASSERT_TRUE(DiscoverProxy(proxy));
  EXPECT_EQ(proxy, L"http=a:1;https=b:2");
}

// --- the user's explicit setting: process environment ---

using Env = std::map<std::string, std::string>;

std::wstring FromEnvironment(const Env& env, std::string_view url) {
  auto source = CreateEnvironmentProxySource([&](const char* name) -> const char* {
    const auto it = env.find(name);
    return it == env.end() ? nullptr : it->second.c_str();
  });
  return source->Lookup(url);
}

TEST(EnvironmentProxySource, PicksTheVariableForTheSchemeLowerCaseFirstThenAllProxy) {
  struct Case {
    Env env;
    const char* url;
    std::wstring expected;
  };
  const Env everything = {{"http_proxy", "h"},  {"HTTP_PROXY", "H"}, {"https_proxy", "s"},
                          {"HTTPS_PROXY", "S"}, {"all_proxy", "a"},  {"ALL_PROXY", "A"}};
  const Case cases[] = {
      {everything, "http://updates.test/", L"h"},
      {everything, "https://updates.test/", L"s"},
      {everything, "HTTPS://updates.test/", L"s"},
      {{{"HTTP_PROXY", "H"}, {"https_proxy", "s"}, {"all_proxy", "a"}}, "http://x/", L"H"},
      {{{"HTTPS_PROXY", "S"}, {"http_proxy", "h"}, {"all_proxy", "a"}}, "https://x/", L"S"},
      // the other scheme's variable never stands in
      {{{"http_proxy", "h"}, {"HTTP_PROXY", "H"}, {"all_proxy", "a"}}, "https://x/", L"a"},
      {{{"https_proxy", "s"}, {"ALL_PROXY", "A"}}, "http://x/", L"A"},
      {{{"all_proxy", "a"}, {"ALL_PROXY", "A"}}, "https://x/", L"a"},
      {{{"https_proxy", "s"}}, "http://x/", L""},
      // an empty variable does not hide the next one
      {{{"http_proxy", ""}, {"HTTP_PROXY", "H"}}, "http://x/", L"H"},
      {{{"https_proxy", ""}, {"HTTPS_PROXY", ""}, {"all_proxy", "a"}}, "https://x/", L"a"},
      // no scheme at all: only the catch-all applies
      {everything, "updates.test/", L"a"},
      {{}, "https://x/", L""},
      // handed on as given, UTF-8 decoded
      {{{"https_proxy", " http=a:1;https=b:2 "}}, "https://x/", L" http=a:1;https=b:2 "},
      {{{"http_proxy", "http://us\xC3\xA9r:p\xC3\xA4ss@pr\xC3\xB8xy.test:3128"}}, "http://x/",
       L"http://us\u00E9r:p\u00E4ss@pr\u00F8xy.test:3128"},
  };
  for (const auto& c : cases) {
    std::string description = c.url;
    for (const auto& [k, v] : c.env) description += " " + k + "=" + v;
    EXPECT_EQ(FromEnvironment(c.env, c.url), c.expected) << description;
  }
}

// --- the machine default: /etc/environment ---

class EnvironmentFileProxySource : public ::testing::Test {
protected:
  void SetUp() override {
    m_dir = std::filesystem::temp_directory_path() /
            ("kr7314-proxy-" + std::to_string(std::random_device{}()));
    std::filesystem::create_directories(m_dir);
  }
  void TearDown() override { std::filesystem::remove_all(m_dir); }

  std::wstring Lookup(const std::string& content, std::string_view url) {
    const auto file = m_dir / "environment";
    std::ofstream(file, std::ios::binary | std::ios::trunc) << content;
    return CreateEnvironmentFileProxySource(file)->Lookup(url);
  }

  std::filesystem::path m_dir;
};

TEST_F(EnvironmentFileProxySource, ReadsAssignmentsWithQuotesExportAndComments) {
  struct Case {
    const char* content;
    const char* url;
    std::wstring expected;
  };
  const Case cases[] = {
      {"PATH=/usr/bin\nhttp_proxy=http://plain.test:3128\n", "http://x/",
       L"http://plain.test:3128"},
      {"https_proxy=\"http://double.test:1\"\n", "https://x/", L"http://double.test:1"},
      {"https_proxy='http=a:1;https=b:2'\n", "https://x/", L"http=a:1;https=b:2"},
      {"export HTTPS_PROXY=\"http://exported.test:2\"\n", "https://x/",
       L"http://exported.test:2"},
      {"  export\tall_proxy=tab.test:3  \r\n", "https://x/", L"tab.test:3"},
      {"# https_proxy=commented.test:1\n\n   \n  # another\nall_proxy=after-comments:1\n",
       "https://x/", L"after-comments:1"},
      // the scheme's variable and the order are the same as for the process environment
      {"ALL_PROXY=A\nHTTPS_PROXY=S\nhttps_proxy=s\nhttp_proxy=h\n", "https://x/", L"s"},
      {"http_proxy=h\nall_proxy=a\n", "https://x/", L"a"},
      // a later assignment replaces an earlier one; an emptied one counts as unset
      {"https_proxy=first:1\nhttps_proxy=second:2\n", "https://x/", L"second:2"},
      {"https_proxy=gone:1\nhttps_proxy=\"\"\nall_proxy=a\n", "https://x/", L"a"},
      // quotes are removed only when they match; spaces inside them stay
      {"https_proxy=\"unbalanced:1\n", "https://x/", L"\"unbalanced:1"},
      {"https_proxy=\" spaced:1 \"\n", "https://x/", L" spaced:1 "},
      // lines that are no assignment, or assign to a name that only looks alike
      {"exporthttps_proxy=glued:1\nhttps_proxy\n=x\nHttps_Proxy=mixed:1\n", "https://x/", L""},
      {"https_proxy=no-final-newline:1", "https://x/", L"no-final-newline:1"},
      {"", "https://x/", L""},
  };
  for (const auto& c : cases) EXPECT_EQ(Lookup(c.content, c.url), c.expected) << c.content;
}

TEST_F(EnvironmentFileProxySource, MissingFileGivesNothing) {
  EXPECT_EQ(CreateEnvironmentFileProxySource(m_dir / "absent")->Lookup("http://x/"), L"");
  EXPECT_EQ(CreateEnvironmentFileProxySource(m_dir)->Lookup("http://x/"), L"");  // a folder
}

// --- automatic configuration: libproxy ---

// libproxy's environment-variable module answers deterministically: with
// PX_CONFIG_ORDER it is asked first, and it reads http_proxy and no_proxy.
TEST(LibproxySource, YieldsTheProxyLibproxyFindsAndDirectAsNothing) {
  const auto cleared = ClearProxyEnvironment();
  const ScopedEnvironment order("PX_CONFIG_ORDER", "config_envvar");
  const ScopedEnvironment http("http_proxy", "http://libproxy-found.test:3128");
  auto source = CreateLibproxySource();
  EXPECT_EQ(source->Lookup("http://updates.invalid/"), L"http://libproxy-found.test:3128");

  const ScopedEnvironment bypass("no_proxy", "updates.invalid");
  EXPECT_EQ(source->Lookup("http://updates.invalid/"), L"");
}

TEST(LibproxySource, AnswerListMeansItsFirstEntryUnlessDirect) {
  struct Case {
    std::vector<const char*> list;  // without the terminating null
    std::wstring expected;
  };
  const Case cases[] = {
      {{"http://a.test:1", "direct://"}, L"http://a.test:1"},
      {{"socks5://s.test:1080", "http://a.test:1"}, L"socks5://s.test:1080"},
      {{"direct://", "http://a.test:1"}, L""},  // direct first: the service is to be reached directly
      {{}, L""},
  };
  for (const auto& c : cases) {
    auto list = c.list;
    list.push_back(nullptr);
    EXPECT_EQ(ProxyFromLibproxyAnswer(list.data()), c.expected)
        << (c.list.empty() ? "(empty)" : c.list.front());
  }
  EXPECT_EQ(ProxyFromLibproxyAnswer(nullptr), L"");
}

// --- the text found goes to the session ---

// A local server standing in for the proxy: a request reaches it only when the
// session was told to use it, since the service's own host does not resolve.
#endif

TEST(DiscoverProxy, FoundTextReachesTheSessionsProxy) {
  const auto cleared = ClearProxyEnvironment();  // libcurl must not find a proxy itself
  struct Seen {
    std::string target, host, body;
  };
  std::optional<Seen> seen;
  httplib::Server proxy;
  proxy.Post(".*", [&](const httplib::Request& request, httplib::Response& response) {
    seen = Seen{request.target, request.get_header_value("Host"), request.body};
    response.set_content("L", "text/plain");
  });
  const int port = proxy.bind_to_any_port("127.0.0.1");
  ASSERT_GT(port, 0);
  std::thread serving([&] { proxy.listen_after_bind(); });

  CFakeSource user(text::FromUtf8("http://127.0.0.1:" + std::to_string(port)));
  IProxySource* const sources[] = {&user};
  std::wstring found;
  const bool discovered = DiscoverProxy(found, sources, "http://updates.invalid/");

  TransferResult result{CURLE_FAILED_INIT, 0, {}};
  if (discovered) {
    CHttpSession session;
    session.SetTransferLimits(5, 10);
    session.SetProxy(found);
    session.SetUrl(L"http://updates.invalid/script/update.php");
    session.AddParam(L"serial=1234");
    result = session.Perform();
  }
  proxy.stop();
  serving.join();

  ASSERT_TRUE(discovered);
  EXPECT_EQ(found, L"http://127.0.0.1:" + std::to_wstring(port));
  EXPECT_EQ(result.code, CURLE_OK);
  EXPECT_EQ(result.httpStatus, 200);
  ASSERT_TRUE(seen.has_value());
  EXPECT_EQ(seen->target, "http://updates.invalid/script/update.php");
  EXPECT_EQ(seen->host, "updates.invalid");
  EXPECT_EQ(seen->body, "serial=1234");
}

}  // namespace

}  // namespace kr7314
