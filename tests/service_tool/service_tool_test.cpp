// The reference update service, run in-process on 127.0.0.1 against a data
// folder each test builds for itself.
#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "ConfigStore.h"
#include "DemoData.h"
#include "ReleasePublish.h"
#include "LogStore.h"
#include "Store.h"
#include "TestStore.h"
#include "UpdateService.h"
#include "release_support.h"
#include "TestFiles.h"

namespace kr7314 {

namespace {
namespace fs = std::filesystem;
using kr7314svc::UpdateService;

// Plays the client's side of the update protocol against a service running in the same process:
// log in, receive a binary file list and a session cookie, fetch files by their index in that
// list, and upload logs. The fixture writes the configuration and the software tree before it
// starts the service, and the tests then compare answers, stored files and the captured log with
// what they wrote themselves. Helpers at the top make test data and take list answers apart. A few
// tests call the parsing, name and demo data functions directly.
constexpr std::size_t kEntry = 284;
constexpr const char* kForm = "application/x-www-form-urlencoded";

// A fixed seed gives the same bytes on each run, so a failure can be repeated. Each byte is the
// low one of a 32-bit output.
std::string RandomBytes(std::size_t size, unsigned seed) {
  std::mt19937 generator(seed);
  std::string bytes(size, '\0');
  for (char& b : bytes) b = static_cast<char>(generator() & 0xFF);
  return bytes;
}

// Gives the 16 raw bytes, not hexadecimal text, because that is the form the digest has in a list
// entry.
std::string Md5(const std::string& bytes) {
  std::array<unsigned char, 16> digest{};
  unsigned int length = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest.data(), &length, EVP_md5(), nullptr);
  return std::string(reinterpret_cast<const char*>(digest.data()), digest.size());
}

using kr7314svc::testfiles::WriteFile;
using kr7314svc::testfiles::ReadFile;


// The cast to unsigned char comes first because a plain char may be signed, and 0xFF would then
// spread ones over the upper bits. Bytes 00 09 60 07 give 614407, the size of a.bin. The caller
// makes sure that four bytes are there.
std::uint32_t BigEndian32(const std::string& s, std::size_t at) {
  return (static_cast<std::uint32_t>(static_cast<unsigned char>(s[at])) << 24) |
         (static_cast<std::uint32_t>(static_cast<unsigned char>(s[at + 1])) << 16) |
         (static_cast<std::uint32_t>(static_cast<unsigned char>(s[at + 2])) << 8) |
         static_cast<std::uint32_t>(static_cast<unsigned char>(s[at + 3]));
}

// One record of the list, in wire order: path in 248 bytes with a closing zero, size in 4 at
// offset 248, tag in 15 at 252, flag in 1 at 267, MD5 in 16 at 268. Together they make the 284
// bytes of an entry.
struct Entry {
  std::string path;
  std::uint32_t size;
  std::string tag;
  unsigned char flag;
  std::string md5;
};

// Checks the frame of an 'L' answer and gives its entries.
std::vector<Entry> ParseList(const std::string& answer) {
  std::vector<Entry> entries;
  EXPECT_GE(answer.size(), 4u);
  if (answer.size() < 4 || answer[0] != 'L') {
    ADD_FAILURE() << "not a list answer: " << answer.substr(0, 40);
    return entries;
  }
  // Bytes 2 and 3 hold the number of entries, high byte first. Three entries make an answer of 4 +
  // 3 * 284 = 856 bytes.
  const std::size_t count = (static_cast<unsigned char>(answer[2]) << 8) | static_cast<unsigned char>(answer[3]);
  EXPECT_EQ(answer.size(), 4 + kEntry * count);
  // The second condition keeps the reads inside the answer when the count claims more than
  // arrived; the size check above has then already failed the test, but does not stop it.
  for (std::size_t i = 0; i < count && 4 + kEntry * (i + 1) <= answer.size(); ++i) {
    const std::string e = answer.substr(4 + kEntry * i, kEntry);
    const std::size_t end = e.find('\0');
    // Without a zero, find gives npos, which fails this check as well. A path can thus have 247
    // bytes at most.
    EXPECT_LT(end, 248u) << "path field not zero-terminated";
    entries.push_back({e.substr(0, end), BigEndian32(e, 248), e.substr(252, 15),
                       static_cast<unsigned char>(e[267]), e.substr(268, 16)});
  }
  return entries;
}

// The manifest flag of `path` in a list answer; -1 when it is not listed.
int FlagOf(const std::string& answer, const std::string& path) {
  for (const Entry& e : ParseList(answer))
    if (e.path == path) return e.flag;
  ADD_FAILURE() << path << " not listed";
  return -1;
}

// The position in the list is the number that "f=" takes in a download request. For a path that is
// missing the test is marked as failed and the result is the number of entries, which is no valid
// index.
std::size_t IndexOf(const std::vector<Entry>& entries, const std::string& path) {
  const auto found = std::find_if(entries.begin(), entries.end(), [&](const Entry& e) { return e.path == path; });
  EXPECT_NE(found, entries.end()) << path;
  return static_cast<std::size_t>(found - entries.begin());
}

class ServiceToolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("kr7314svc-" + std::to_string(std::random_device()()));
    data_ = root_ / "data";
    tree_ = root_ / "tree";
    fs::create_directories(root_ / "outside");
    WriteFile(data_ / "config.json", R"({
      "accounts": [
        {"serial": "111111111", "password": "secret", "state": "registered"},
        {"serial": "222222222", "password": "secret", "state": "U"},
        {"serial": "333333333", "password": "secret", "state": "P"},
        {"serial": "444444444", "password": "a&b=c&pwd=d=&", "state": "registered"}
      ],
      "manifest_patterns": ["*.cfg"]
    })");
    std::string error;
    ASSERT_TRUE(kr7314svc::testing::ImportTestConfig(data_, error)) << error;
    files_ = {{"a.bin", RandomBytes(600 * 1024 + 7, 1)},  // more than one read block
              {"sub/c.txt", "hello card\r\n"},
              {"sub/deep/b.cfg", RandomBytes(300, 2)}};
    for (const auto& [path, bytes] : files_) WriteFile(tree_ / path, bytes);
    WriteFile(tree_ / "empty.txt", "");  // cannot be delivered: left off
    first_ = testsupport::PublishAndActivate(data_, tree_, {"*.cfg"});
    Start();
  }

  void TearDown() override {
    Stop();
    std::error_code ec;
    fs::remove_all(root_, ec);
  }

  // The rules beside the store; patterns of one length give files of one size.
  void WriteConfig(const std::string& pattern) {
    WriteFile(data_ / "config.json", R"({"manifest_patterns": [")" + pattern + R"("]})");
  }

  void Start() {
    std::string error;
    service_ = UpdateService::Open(data_, error, serviceKey_, kr7314svc::testing::TestDatabaseUrl());
    ASSERT_TRUE(service_) << error;
    port_ = service_->Bind("127.0.0.1", 0);
    ASSERT_GT(port_, 0);
    thread_ = std::thread([this] { service_->Run(); });
  }

  // Can be called twice, as when a test stops the service itself and TearDown follows: by then the
  // pointer is empty and the thread is not joinable. The service is destroyed only after the join,
  // since the thread is still using it until Run returns.
  void Stop() {
    if (service_) service_->Stop();
    if (thread_.joinable()) thread_.join();
    service_.reset();
  }

  httplib::Result Post(const std::string& path, const std::string& body, const std::string& cookie = {},
                       httplib::Headers headers = {}) {
    // With a new client for each request, nothing but the cookie ties two requests together.
    httplib::Client client("127.0.0.1", port_);
    client.set_read_timeout(10);
    if (!cookie.empty()) headers.emplace("Cookie", cookie);
    return client.Post(path, headers, body, kForm);
  }

  // Logs in and gives the cookie to send back ("name=value"), or "" when none was set.
  std::string Login(const std::string& serial, const std::string& password, std::string* answer = nullptr) {
    // The password goes out as it is, without URL escaping, which is why the service has to cope
    // with '&' and '=' inside it.
    auto res = Post("/script/update.php", "serial=" + serial + "&pwd=" + password + "&clientversion=306");
    EXPECT_TRUE(res);
    if (!res) return {};
    if (answer) *answer = res->body;
    const std::string setCookie = res->get_header_value("Set-Cookie");
    // Cuts off the attributes after the first ';'. An absent header is an empty string and stays
    // one.
    return setCookie.substr(0, setCookie.find(';'));
  }

  httplib::Result Upload(const std::string& cookie, const std::string& name, const std::string& contents) {
    httplib::Client client("127.0.0.1", port_);
    client.set_read_timeout(10);
    // The log travels as a multipart form: the file part with its contents, and a second field
    // that repeats the name.
    const httplib::MultipartFormDataItems items = {{"file", contents, name, "application/octet-stream"},
                                                   {"name", name, "", ""}};
    return client.Post("/script/logupload.php", {{"Cookie", cookie}}, items);
  }

  // Publishes a release with a file whose answer the socket buffers cannot
  // hold and logs in: gives the session's cookie and the list.
  std::pair<std::string, std::vector<Entry>> AddBigFileAndLogIn(const std::string& bytes) {
    WriteFile(tree_ / "big.bin", bytes);
    testsupport::PublishAndActivate(data_, tree_, {"*.cfg"});
    std::string answer;
    const std::string cookie = Login("111111111", "secret", &answer);
    return {cookie, ParseList(answer)};
  }

  // Asks for a file through a small receive buffer and hands the answer's
  // bytes to `receive` as they arrive, so that the service feels a slow
  // reader at once; `receive` gives false to hang up.
  httplib::Result GetReceiving(const std::string& cookie, std::size_t index,
                               std::function<bool(const char*, std::size_t)> receive) {
    httplib::Client client("127.0.0.1", port_);
    client.set_read_timeout(30);
    client.set_socket_options([](socket_t sock) {
      // With 32 KiB here and an answer of 16 MiB, the service can run only a little ahead of the
      // reader, and its writes have to wait once the buffers are full.
      const int size = 32 << 10;
      setsockopt(sock, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
    });
    httplib::Request req;
    req.method = "POST";
    req.path = "/script/get.php";
    req.headers = {{"Cookie", cookie}, {"Content-Type", kForm}};
    req.body = "f=" + std::to_string(index);
    // With a receiver set, httplib passes on the body in pieces instead of collecting it in the
    // result. When the receiver gives false, httplib drops the connection and reports an error.
    req.content_receiver = [receive](const char* data, std::size_t length, std::uint64_t, std::uint64_t) {
      return receive(data, length);
    };
    return client.send(req);
  }

  // Paths come back relative to the folder and with forward slashes. Folders are not reported,
  // linked folders are not entered, and a folder that does not exist gives an empty set.
  std::set<std::string> FilesUnder(const fs::path& dir) const {
    std::set<std::string> found;
    if (!fs::exists(dir)) return found;
    for (const auto& e : fs::recursive_directory_iterator(dir)) {
      if (e.is_regular_file()) found.insert(e.path().lexically_relative(dir).generic_string());
    }
    return found;
  }

  fs::path root_;
  fs::path data_;
  fs::path tree_;  // what the first release is published from
  long long first_ = 0;
  std::vector<std::pair<std::string, std::string>> files_;
  fs::path serviceKey_;  // empty: the service signs nothing
  std::unique_ptr<UpdateService> service_;
  std::thread thread_;
  int port_ = 0;
};

TEST_F(ServiceToolTest, GoodLoginGetsListOfTheTreeAndSessionCookie) {
  auto res = Post("/script/update.php", "serial=111111111&pwd=secret&notify=1&clientversion=306");
  ASSERT_TRUE(res);
  const std::string setCookie = res->get_header_value("Set-Cookie");
  EXPECT_NE(setCookie.find("kr7314_session="), std::string::npos);
  EXPECT_NE(setCookie.find("HttpOnly"), std::string::npos);
  EXPECT_NE(setCookie.find("Path=/"), std::string::npos);

  const auto entries = ParseList(res->body);
  // Sorted by path bytes, backslash separators, the empty file left off.
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"a.bin", files_[0].second}, {"sub\\c.txt", files_[1].second}, {"sub\\deep\\b.cfg", files_[2].second}};
  // Stops the test on a wrong count, as the loop below uses one index for both vectors.
  ASSERT_EQ(entries.size(), expected.size());
  for (std::size_t i = 0; i < entries.size(); ++i) {
    SCOPED_TRACE(expected[i].first);
    EXPECT_EQ(entries[i].path, expected[i].first);
    EXPECT_EQ(entries[i].size, expected[i].second.size());
    EXPECT_EQ(entries[i].md5, Md5(expected[i].second));
    EXPECT_EQ(entries[i].flag, expected[i].first.ends_with(".cfg") ? 1 : 0);
  }
  // Tags differ with the contents, so the client can tell versions apart.
  EXPECT_NE(entries[0].tag, entries[1].tag);
}

TEST_F(ServiceToolTest, VerdictsAndCookiesPerAccount) {
  // "secre" shows that a correct beginning of the password is not enough, and the wrong password
  // of the 'P' account that the state is not given away without the right one. The fourth
  // account's password ends in '&', so a double '&' stands before notify.
  const struct {
    const char* body;
    char verdict;
    bool cookie;
  } cases[] = {
      {"serial=111111111&pwd=wrong&clientversion=306", 'I', false},
      {"serial=111111111&pwd=secre&clientversion=306", 'I', false},
      {"serial=999999999&pwd=secret&clientversion=306", 'I', false},
      {"serial=&pwd=&clientversion=306", 'I', false},
      {"serial=222222222&pwd=secret&batch=1&clientversion=306", 'U', true},
      {"serial=333333333&pwd=secret&notify=1&clientversion=306", 'P', true},
      {"serial=333333333&pwd=wrong&clientversion=306", 'I', false},
      {"serial=444444444&pwd=a&b=c&pwd=d=&&notify=1&batch=1&clientversion=306", 'L', true},
      {"serial=111111111&pwd=secret&clientversion=306", 'L', true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    auto res = Post("/script/update.php", c.body);
    ASSERT_TRUE(res);
    ASSERT_GE(res->body.size(), 2u);
    EXPECT_EQ(res->body[0], c.verdict);
    // Accounts in state 'U' or 'P' get a session too, which they need to send the registration
    // form; only 'I' comes without one.
    EXPECT_EQ(res->has_header("Set-Cookie"), c.cookie);
  }
}

TEST_F(ServiceToolTest, GarbageUpdateBodiesAreRefusedAndServiceGoesOn) {
  // The length is passed because the text has a zero byte inside: FF, 00 and "&pwd=" make 7 bytes,
  // while a plain C string would end after the first.
  const std::string bodies[] = {"", "serial=", "pwd=secret", "serial=111111111", std::string("\xff\0&pwd=", 7),
                                std::string(100000, '&')};
  for (const std::string& body : bodies) {
    auto res = Post("/script/update.php", body);
    ASSERT_TRUE(res);
    // The exact refusal is left open; what counts is that no list and no session are given.
    EXPECT_FALSE(!res->body.empty() && res->body[0] == 'L');
    EXPECT_FALSE(res->has_header("Set-Cookie"));
  }
  std::string answer;
  EXPECT_FALSE(Login("111111111", "secret", &answer).empty());
  EXPECT_EQ(answer[0], 'L');
}

TEST(ParseUpdateBody, SplitsPasswordFromTrailingParameters) {
  // As the password is not escaped, known parameters can be recognised only from the end of the
  // body backwards. From "pwd=a&b=c&clientversion=306" the version is taken off and "a&b=c"
  // remains. Of two versions only the last counts, so "x&clientversion=9&y" is a password, and so
  // is "p&clientversion=", where no version follows the '='.
  const struct {
    std::string body;
    std::string serial, password;
    bool notify, batch;
    std::string version;
  } cases[] = {
      {"serial=123456789&pwd=pw&clientversion=306", "123456789", "pw", false, false, "306"},
      {"serial=1&pwd=pw&notify=1&batch=1&clientversion=306", "1", "pw", true, true, "306"},
      {"serial=1&pwd=pw&batch=1&clientversion=306", "1", "pw", false, true, "306"},
      {"serial=1&pwd=a&b=c&clientversion=306", "1", "a&b=c", false, false, "306"},
      {"serial=1&pwd=&pwd=x&notify=1&clientversion=306", "1", "&pwd=x", true, false, "306"},
      {"serial=1&pwd=x&clientversion=9&y&clientversion=306", "1", "x&clientversion=9&y", false, false, "306"},
      {"serial=1&pwd=x=&&clientversion=306", "1", "x=&", false, false, "306"},
      {"serial=1&pwd=pw", "1", "pw", false, false, ""},
      {"serial=1&pwd=p&clientversion=", "1", "p&clientversion=", false, false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    const auto parsed = kr7314svc::ParseUpdateBody(c.body);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->serial, c.serial);
    EXPECT_EQ(parsed->password, c.password);
    EXPECT_EQ(parsed->notify, c.notify);
    EXPECT_EQ(parsed->batch, c.batch);
    EXPECT_EQ(parsed->clientVersion, c.version);
  }
  // Refused are a body without a password, one with the parameters in the wrong order, and one
  // whose key differs in letter case.
  for (const char* bad : {"", "serial=1", "pwd=x&serial=1", "Serial=1&pwd=x"}) {
    EXPECT_FALSE(kr7314svc::ParseUpdateBody(bad)) << bad;
  }
}

TEST_F(ServiceToolTest, GetServesFilesByIndexOnlyWithinTheSession) {
  const std::string cookie = Login("111111111", "secret");
  ASSERT_FALSE(cookie.empty());
  for (std::size_t i = 0; i < files_.size(); ++i) {
    auto res = Post("/script/get.php", "f=" + std::to_string(i), cookie);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    EXPECT_TRUE(res->body == "BF" + files_[i].second) << "index " << i;
  }
  for (const char* bad : {"f=3", "f=-2", "f=", "f=1x", "g=0", "f=99999999999999999999999"}) {
    auto res = Post("/script/get.php", bad, cookie);
    ASSERT_TRUE(res);
    EXPECT_NE(res->body.substr(0, 2), "BF") << bad;
  }
  // Without a session, or with one the service never gave, everything below
  // /script/ but the update request is refused.
  for (const std::string& badCookie : {std::string(), std::string("kr7314_session=00ff"), std::string("other=1")}) {
    for (const char* path : {"/script/get.php", "/script/logsetdir.php", "/script/logupload.php", "/script/x.php"}) {
      auto res = Post(path, "f=0", badCookie);
      ASSERT_TRUE(res);
      EXPECT_EQ(res->status, 403) << path << " " << badCookie;
      EXPECT_NE(res->body.substr(0, 2), "BF");
    }
  }
  // An unregistered account has a session but no list.
  const std::string unregistered = Login("222222222", "secret");
  ASSERT_FALSE(unregistered.empty());
  auto res = Post("/script/get.php", "f=0", unregistered);
  ASSERT_TRUE(res);
  EXPECT_NE(res->body.substr(0, 2), "BF");

  auto unknown = Post("/script/x.php", "", cookie);
  ASSERT_TRUE(unknown);
  EXPECT_EQ(unknown->status, 404);
  auto outside = Post("/index.php", "", cookie);
  ASSERT_TRUE(outside);
  EXPECT_EQ(outside->status, 404);

  // Closing the conversation ends the session.
  auto closing = Post("/script/get.php", "f=-1", cookie);
  ASSERT_TRUE(closing);
  EXPECT_EQ(closing->status, 200);
  EXPECT_EQ(closing->body, "OK");
  auto after = Post("/script/get.php", "f=0", cookie);
  ASSERT_TRUE(after);
  EXPECT_EQ(after->status, 403);
}

TEST_F(ServiceToolTest, AFileAnswerServesTheOneRangeAskedOfItWhole) {
  const std::string cookie = Login("111111111", "secret");
  ASSERT_FALSE(cookie.empty());
  const std::string large = "BF" + files_[0].second;  // more than one read block
  const std::string small = "BF" + files_[2].second;  // 302 bytes
  const std::string refused = "E Range not satisfiable";
  const struct {
    std::size_t index;
    const char* range;  // null: none sent
    int status;
    std::string contentRange;  // empty: none expected
    std::string body;
  } cases[] = {
      {2, nullptr, 200, "", small},
      {2, "bytes=0-", 206, "bytes 0-301/302", small},
      {2, "bytes=1-", 206, "bytes 1-301/302", small.substr(1)},  // inside the mark
      {2, "bytes=2-", 206, "bytes 2-301/302", files_[2].second},  // the file's first byte
      {2, "bytes=0-0", 206, "bytes 0-0/302", "B"},
      {2, "bytes=301-", 206, "bytes 301-301/302", small.substr(301)},  // the last byte
      {2, "bytes=10-19", 206, "bytes 10-19/302", small.substr(10, 10)},
      {2, "bytes=290-5000", 206, "bytes 290-301/302", small.substr(290)},
      {2, "bytes=-5", 206, "bytes 297-301/302", small.substr(297)},
      {2, "bytes=302-", 416, "bytes */302", refused},
      {2, "bytes=99999-100000", 416, "bytes */302", refused},
      {2, "bytes=0-1,5-9", 200, "", small},  // several ranges: ignored
      {0, "bytes=262000-", 206, "bytes 262000-" + std::to_string(large.size() - 1) + "/" +
                                    std::to_string(large.size()), large.substr(262000)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.index) + " " + (c.range ? c.range : "no range"));
    httplib::Headers headers;
    if (c.range) headers.emplace("Range", c.range);
    auto res = Post("/script/get.php", "f=" + std::to_string(c.index), cookie, headers);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, c.status);
    EXPECT_EQ(res->get_header_value("Content-Range"), c.contentRange);
    EXPECT_EQ(res->get_header_value("Accept-Ranges"), "bytes");
    EXPECT_TRUE(res->body == c.body) << res->body.size() << " bytes, expected " << c.body.size();
  }

  // What is not a file answer takes no range. A Range that does not parse is
  // refused by httplib before any handler runs (HTTP lets a server ignore or
  // refuse it); nothing of the file goes out, and the service goes on.
  const struct {
    const char* body;
    const char* range;
    int status;
    const char* answer;
  } others[] = {
      {"f=9", "bytes=1-", 404, "E No such file"},
      {"f=2", "bytes=abc", 416, ""},
      {"f=-1", "bytes=1-", 200, "OK"},  // the last: it ends the session
  };
  for (const auto& o : others) {
    SCOPED_TRACE(std::string(o.body) + " " + o.range);
    auto res = Post("/script/get.php", o.body, cookie, {{"Range", o.range}});
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, o.status);
    EXPECT_EQ(res->body, o.answer);
    EXPECT_FALSE(res->has_header("Content-Range"));
    EXPECT_FALSE(res->has_header("Accept-Ranges"));
  }
}

TEST_F(ServiceToolTest, AReaderThatStallsForSecondsGetsTheWholeAnswer) {
  const std::string bytes = RandomBytes(16u << 20, 3);
  const auto [cookie, list] = AddBigFileAndLogIn(bytes);
  ASSERT_FALSE(cookie.empty());
  const std::size_t index = IndexOf(list, "big.bin");
  std::string received;
  auto res = GetReceiving(cookie, index, [&received](const char* data, std::size_t length) {
    // Sleeps once, on the first piece, while nothing has been stored yet. The service meanwhile
    // faces full buffers for 8 seconds and must go on waiting; the client's own limit of 30
    // seconds is not reached.
    if (received.empty()) std::this_thread::sleep_for(std::chrono::seconds(8));
    received.append(data, length);
    return true;
  });
  ASSERT_TRUE(res) << httplib::to_string(res.error()) << " after " << received.size() << " bytes";
  EXPECT_EQ(res->status, 200);
  // Checked apart from the contents, so that a cut answer shows how much arrived.
  EXPECT_EQ(received.size(), bytes.size() + 2);
  EXPECT_TRUE(received == "BF" + bytes);
}

TEST_F(ServiceToolTest, TheLogTellsEachFileAnswersRangeAndTheBytesItSent) {
  const std::string bytes = RandomBytes(16u << 20, 4);
  const auto [cookie, list] = AddBigFileAndLogIn(bytes);
  ASSERT_FALSE(cookie.empty());
  const std::size_t index = IndexOf(list, "big.bin");
  const std::string small = std::to_string(IndexOf(list, "sub\\deep\\b.cfg"));  // 300 bytes
  testing::internal::CaptureStdout();
  Post("/script/get.php", "f=" + small, cookie, {{"Range", "bytes=10-19"}});
  Post("/script/get.php", "f=" + small, cookie);
  Post("/script/get.php", "f=" + small, cookie, {{"Range", "bytes=302-"}});
  // A reader that hangs up after a megabyte.
  std::size_t taken = 0;
  auto cut = GetReceiving(cookie, index, [&taken](const char*, std::size_t length) {
    taken += length;
    return taken < (1u << 20);
  });
  EXPECT_FALSE(cut);
  Post("/script/get.php", "f=-1", cookie);
  Stop();  // every answer written and logged
  // The access log's lines of the file requests, each as "STATUS RANGE sent BYTES".
  std::string log;
  std::istringstream lines(testing::internal::GetCapturedStdout());
  for (std::string line; std::getline(lines, line);) {
    const auto entry = nlohmann::json::parse(line, nullptr, false);
    if (entry.is_discarded() || entry.value("request", "") != "POST /script/get.php") continue;
    log += std::to_string(entry.value("status", 0)) + " " + entry.value("range", "") + " sent " +
           std::to_string(entry.value("bytes_out", 0)) + "\n";
  }

  for (const char* line : {"206 bytes 10-19/302 sent 10\n", "200 bytes 0-301/302 sent 302\n",
                           "416 bytes */302 sent 23\n", "200  sent 2\n"}) {
    EXPECT_NE(log.find(line), std::string::npos) << line << "not in:\n" << log;
  }
  const std::string total = std::to_string(bytes.size() + 2);
  const std::string cutLine = "200 bytes 0-" + std::to_string(bytes.size() + 1) + "/" + total + " sent ";
  const std::size_t at = log.find(cutLine);
  ASSERT_NE(at, std::string::npos) << log;
  const unsigned long long sent = std::stoull(log.substr(at + cutLine.size()));
  EXPECT_GE(sent, taken);
  EXPECT_LT(sent, bytes.size() + 2);
}

// A release never changes: a new one reaches the logins after its
// activation, while a session goes on with the list and the bytes of the
// release it logged in with; activating the older one rolls back.
TEST_F(ServiceToolTest, ASessionKeepsItsReleaseWhileAnotherIsActivated) {
  std::string before;
  const std::string oldCookie = Login("111111111", "secret", &before);
  // Same size, new contents; a new file too.
  WriteFile(tree_ / "sub" / "c.txt", "HELLO CARD\r\n");
  WriteFile(tree_ / "new" / "n.cfg", "n");
  std::string answer;
  Login("111111111", "secret", &answer);
  EXPECT_EQ(answer, before) << "a changed folder changes nothing until it is published";

  const long long second = testsupport::PublishAndActivate(data_, tree_, {"*.cfg"});
  EXPECT_EQ(second, first_ + 1);
  std::string after;
  const std::string newCookie = Login("111111111", "secret", &after);
  const auto entries = ParseList(after);
  ASSERT_EQ(entries.size(), 4u);
  EXPECT_EQ(entries[1].path, "new\\n.cfg");
  EXPECT_EQ(entries[1].flag, 1);
  EXPECT_EQ(entries[2].path, "sub\\c.txt");
  EXPECT_EQ(entries[2].md5, Md5("HELLO CARD\r\n"));
  EXPECT_NE(entries[2].tag, ParseList(before)[1].tag);

  // The first session keeps the indices and the bytes of its own release.
  for (std::size_t i = 0; i < files_.size(); ++i) {
    auto res = Post("/script/get.php", "f=" + std::to_string(i), oldCookie);
    ASSERT_TRUE(res);
    EXPECT_TRUE(res->body == "BF" + files_[i].second) << "index " << i;
  }
  auto res = Post("/script/get.php", "f=1", newCookie);
  ASSERT_TRUE(res);
  EXPECT_EQ(res->body, "BFn");

  // Rolled back: the next login gets the first list again, byte for byte.
  testsupport::Activate(data_, first_);
  Login("111111111", "secret", &answer);
  EXPECT_EQ(answer, before);
  res = Post("/script/get.php", "f=2", newCookie);
  ASSERT_TRUE(res);
  EXPECT_EQ(res->body, "BFHELLO CARD\r\n") << "the newer session still has its own release";
}

// A release keeps the manifest flags it was published with; the patterns
// config.json holds at the time flag the next release.
TEST_F(ServiceToolTest, TheConfiguredPatternsFlagTheNextReleaseNotThePublishedOne) {
  std::string after;
  Login("111111111", "secret", &after);
  EXPECT_EQ(FlagOf(after, "sub\\c.txt"), 0);
  WriteConfig("*.txt");
  Login("111111111", "secret", &after);
  EXPECT_EQ(FlagOf(after, "sub\\c.txt"), 0) << "a published release never changes";
  std::string error;
  const auto patterns = kr7314svc::ConfiguredManifestPatterns(data_, error);
  ASSERT_TRUE(patterns) << error;
  testsupport::PublishAndActivate(data_, tree_, *patterns);
  Login("111111111", "secret", &after);
  EXPECT_EQ(FlagOf(after, "sub\\c.txt"), 1);
  EXPECT_EQ(FlagOf(after, "sub\\deep\\b.cfg"), 0);
  // A broken edit publishes nothing rather than a list without its flags.
  WriteFile(data_ / "config.json", "{ broken");
  EXPECT_FALSE(kr7314svc::ConfiguredManifestPatterns(data_, error));
  EXPECT_NE(error.find("config.json"), std::string::npos) << error;
  Login("111111111", "secret", &after);
  EXPECT_EQ(FlagOf(after, "sub\\c.txt"), 1);
}

// Two writes within one clock tick share their modification time; an
// operator's tool may also restore it. Only the bytes tell such a change.
TEST_F(ServiceToolTest, ConfigurationIsToldByItsBytesNotItsTimestamp) {
  const fs::path config = data_ / "config.json";
  const auto countTold = [](const std::string& err) {
    std::size_t count = 0;
    for (std::size_t at = err.find("configuration not reloaded"); at != std::string::npos;
         at = err.find("configuration not reloaded", at + 1))
      ++count;
    return count;
  };
  using Patterns = std::vector<std::string>;
  WriteConfig("*.txt");
  kr7314svc::ConfigStore store(config);
  std::string error;
  ASSERT_TRUE(store.Load(error)) << error;
  const auto patterns = [&store] { return store.Current()->manifestPatterns; };
  const auto stamp = fs::last_write_time(config);
  const auto size = fs::file_size(config);
  ASSERT_EQ(patterns(), Patterns{"*.txt"});

  WriteConfig("*.bin");
  fs::last_write_time(config, stamp);
  ASSERT_EQ(fs::file_size(config), size);
  EXPECT_EQ(patterns(), Patterns{"*.bin"});

  // A broken file keeps the last good configuration and is reported once,
  // however many requests come; a different broken text is reported again.
  testing::internal::CaptureStderr();
  WriteFile(config, "{ broken");
  for (int i = 0; i < 3; ++i) EXPECT_EQ(patterns(), Patterns{"*.bin"});
  WriteFile(config, "{ broken!");
  EXPECT_EQ(patterns(), Patterns{"*.bin"});
  fs::remove(config);
  patterns();
  EXPECT_EQ(patterns(), Patterns{"*.bin"});
  EXPECT_EQ(countTold(testing::internal::GetCapturedStderr()), 3u);

  WriteConfig("*.txt");
  fs::last_write_time(config, stamp);
  EXPECT_EQ(patterns(), Patterns{"*.txt"});
}

TEST_F(ServiceToolTest, LogsAreStoredUnderTheAccountAndAnnouncedFolder) {
  const std::string cookie = Login("111111111", "secret");
  auto top = Upload(cookie, "a.log", "top level");  // before any announcement
  ASSERT_TRUE(top);
  EXPECT_EQ(top->body, "OK");
  const std::string japanese = "\xE3\x83\xAD\xE3\x82\xB0";  // ログ
  for (const std::string& dir : {std::string("2010"), std::string("2010/05"), japanese}) {
    auto set = Post("/script/logsetdir.php", "dir=" + dir, cookie);
    ASSERT_TRUE(set);
    EXPECT_EQ(set->body, "OK") << dir;
    auto up = Upload(cookie, "x.log", "in " + dir);
    ASSERT_TRUE(up);
    EXPECT_EQ(up->body, "OK") << dir;
  }
  const fs::path logs = data_ / "logs" / "111111111";
  EXPECT_EQ(ReadFile(logs / "a.log"), "top level");
  EXPECT_EQ(ReadFile(logs / "2010" / "x.log"), "in 2010");
  EXPECT_EQ(ReadFile(logs / "2010" / "05" / "x.log"), "in 2010/05");
  EXPECT_EQ(ReadFile(logs / japanese / "x.log"), "in " + japanese);
  EXPECT_EQ(FilesUnder(data_ / "logs").size(), 4u);
  // Each stored log is in the store's index as well.
  std::string error;
  auto store = kr7314svc::Store::Open(data_, kr7314svc::testing::TestDatabaseUrl(), false, error);
  ASSERT_TRUE(store) << error;
  const std::size_t bytes = std::string("top level").size() + std::string("in 2010").size() +
                            std::string("in 2010/05").size() + ("in " + japanese).size();
  EXPECT_EQ(store->LogBytes("111111111", error), static_cast<long long>(bytes)) << error;
}

TEST_F(ServiceToolTest, LogFoldersAndNamesNeverLeaveTheAccountsLogs) {
  const std::string cookie = Login("111111111", "secret");
  const std::string refusedFolders[] = {"../x", "/etc", "a/../../b", "..", ".", "a//b", "a/", "../../../../outside",
                                        std::string(300, 'd')};
  for (const std::string& dir : refusedFolders) {
    SCOPED_TRACE(dir);
    auto set = Post("/script/logsetdir.php", "dir=" + dir, cookie);
    ASSERT_TRUE(set);
    EXPECT_NE(set->body, "OK");
    // Uploads after a refused folder are refused too, not put elsewhere.
    auto up = Upload(cookie, "x.log", "data");
    ASSERT_TRUE(up);
    EXPECT_EQ(up->status, 400);
  }
  ASSERT_EQ(Post("/script/logsetdir.php", "dir=ok", cookie)->body, "OK");
  // No file on the card is named so, and "%" makes a name three times as long.
  for (const std::string& name : {std::string(".."), std::string("."), std::string(), std::string(86, ':')}) {
    SCOPED_TRACE(name);
    auto up = Upload(cookie, name, "data");
    ASSERT_TRUE(up);
    EXPECT_EQ(up->status, 400);
  }
  EXPECT_TRUE(FilesUnder(data_ / "logs").empty());
  EXPECT_TRUE(FilesUnder(root_ / "outside").empty());
  // Nothing was written anywhere else: besides the store and its objects,
  // the data folder holds what it held.
  std::set<std::string> written = FilesUnder(root_);
  std::erase_if(written, [](const std::string& f) {
    return f.starts_with("tree/") || f.starts_with("data/objects/") || f.starts_with("data/service.db");
  });
  EXPECT_EQ(written, (std::set<std::string>{"data/config.json"}));
}

TEST_F(ServiceToolTest, EveryNameAUnitCanSendIsStoredEscaped) {
  struct Case {
    std::string folder;  // as announced; empty: the account's log root
    std::string name;    // as sent
    std::string stored;  // below logs/<serial>/
  };
  const std::string replacement = "\xEF\xBF\xBD";  // what the client sends for a name that is not text
  // Characters such as ':' and '\' become '%' and two hexadecimal digits, and '%' itself becomes
  // %25, so that the stored name can be turned back without doubt. A '/' splits a folder into
  // levels but is escaped in a file name, which makes "../evil" one harmless name. 85 colons grow
  // to 255 bytes and are accepted; the test above has 86, which would make 258 and are refused.
  const Case cases[] = {
      {"", "a:b.log", "a%3Ab.log"},
      {"", "back\\slash.log", "back%5Cslash.log"},
      {"", "100%.log", "100%25.log"},
      {"", std::string("tab\tnul\0del\x7F", 12), "tab%09nul%00del%7F"},
      {"", "../evil", "..%2Fevil"},
      {"", "bad" + replacement + ".log", "bad" + replacement + ".log"},
      {"", std::string(85, ':'), [] {
         std::string s;
         for (int i = 0; i < 85; ++i) s += "%3A";
         return s;
       }()},
      {"C:", "x.log", "C%3A/x.log"},
      {"a\\..\\..\\b/%2E%2E", "y.log", "a%5C..%5C..%5Cb/%252E%252E/y.log"},
  };
  const std::string cookie = Login("111111111", "secret");
  std::set<std::string> expected;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    ASSERT_EQ(Post("/script/logsetdir.php", "dir=" + c.folder, cookie)->body, "OK");
    auto up = Upload(cookie, c.name, "log " + c.stored);
    ASSERT_TRUE(up);
    EXPECT_EQ(up->status, 200);
    EXPECT_EQ(ReadFile(data_ / "logs" / "111111111" / c.stored), "log " + c.stored);
    // Takes the last component only. Without a slash, rfind gives npos, and adding 1 wraps to 0,
    // so the whole name is used.
    const std::string storedName = c.stored.substr(c.stored.rfind('/') + 1);
    // The escaping has to be reversible: the stored name must lead back to exactly what the unit
    // sent, zero byte included.
    EXPECT_EQ(kr7314svc::UnescapeLogName(storedName), c.name);
    expected.insert(c.stored);
  }
  // Comparing the whole set also shows that no two names fell together and that no other files
  // were made.
  EXPECT_EQ(FilesUnder(data_ / "logs" / "111111111"), expected);
  // Text that the escaping cannot have written is not a stored name.
  for (const char* stored : {"a:b", "%3", "%zz", "%41", "%3a", "a/b"}) EXPECT_FALSE(kr7314svc::UnescapeLogName(stored)) << stored;
}

TEST_F(ServiceToolTest, ALargeLogIsReceivedWhole) {
  const std::string cookie = Login("111111111", "secret");
  ASSERT_EQ(Post("/script/logsetdir.php", "dir=big", cookie)->body, "OK");
  const std::string bytes = RandomBytes((6u << 20) + 3, 9);
  auto up = Upload(cookie, "big.log", bytes);
  ASSERT_TRUE(up);
  EXPECT_EQ(up->status, 200);
  // Comparing digests keeps six megabytes of random bytes out of a failure message.
  EXPECT_EQ(Md5(ReadFile(data_ / "logs" / "111111111" / "big" / "big.log")), Md5(bytes));
  // Nothing of the transfer is left beside it.
  EXPECT_EQ(FilesUnder(data_ / "logs"), (std::set<std::string>{"111111111/big/big.log"}));
}

TEST_F(ServiceToolTest, ALinkInTheLogFoldersLeadsNothingOutside) {
  const fs::path account = data_ / "logs" / "111111111";
  const fs::path outside = root_ / "outside";
  struct Case {
    fs::path link;  // below logs/, pointing at `outside`
    std::string folder;
  };
  for (const Case& c : {Case{"111111111", "sub"}, Case{"111111111/2010", "2010"}, Case{"111111111/2010", "2010/05"}}) {
    SCOPED_TRACE(c.folder);
    fs::remove_all(data_ / "logs");
    fs::create_directories(account);
    fs::remove(data_ / "logs" / c.link);
    fs::create_directory_symlink(outside, data_ / "logs" / c.link);
    const std::string cookie = Login("111111111", "secret");
    ASSERT_EQ(Post("/script/logsetdir.php", "dir=" + c.folder, cookie)->body, "OK");
    auto up = Upload(cookie, "x.log", "data");
    ASSERT_TRUE(up);
    EXPECT_EQ(up->status, 400);
    EXPECT_TRUE(fs::is_empty(outside));
  }
  // A link where the log goes is neither written through nor replaced: the
  // log takes a new name beside it.
  fs::remove_all(data_ / "logs");
  fs::create_directories(account);
  WriteFile(outside / "target.txt", "keep");
  fs::create_symlink(outside / "target.txt", account / "x.log");
  const std::string cookie = Login("111111111", "secret");
  auto up = Upload(cookie, "x.log", "the log");
  ASSERT_TRUE(up);
  EXPECT_EQ(up->status, 200);
  EXPECT_TRUE(fs::is_symlink(account / "x.log"));
  EXPECT_EQ(ReadFile(account / "x~2.log"), "the log");
  EXPECT_EQ(ReadFile(outside / "target.txt"), "keep");
}

struct PkeyFree {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;

// A throwaway Ed25519 key written as kr7314-sign writes one (PKCS#8 PEM)
// with the permissions `perms`; gives the key.
Pkey WriteServiceKey(const fs::path& file, fs::perms perms) {
  Pkey key(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519"));
  EXPECT_TRUE(key);
  if (!key) return key;
  FILE* out = std::fopen(file.c_str(), "wb");
  EXPECT_TRUE(out);
  if (!out) return key;
  EXPECT_EQ(PEM_write_PrivateKey(out, key.get(), nullptr, nullptr, 0, nullptr, nullptr), 1);
  std::fclose(out);
  fs::permissions(file, perms);
  return key;
}

bool SignatureHolds(EVP_PKEY* key, const std::string& nonceHex, const std::string& body, const std::string& hex) {
  const auto bytesOf = [](const std::string& h) {
    std::string bytes;
    for (std::size_t i = 0; i + 1 < h.size(); i += 2) bytes.push_back(static_cast<char>(std::stoi(h.substr(i, 2), nullptr, 16)));
    return bytes;
  };
  const std::string message = bytesOf(nonceHex) + body;
  const std::string signature = bytesOf(hex);
  if (hex.size() != 128) return false;
  std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  return EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, key) == 1 &&
         EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(signature.data()), signature.size(),
                          reinterpret_cast<const unsigned char*>(message.data()), message.size()) == 1;
}

constexpr const char* kNonce = "X-Kr7314-Nonce";
constexpr const char* kSignature = "X-Kr7314-Signature";

TEST_F(ServiceToolTest, WithAServiceKeyEveryUpdateAnswerIsSignedOverTheRequestsNonce) {
  Stop();
  serviceKey_ = root_ / "service.pem";
  const Pkey key = WriteServiceKey(serviceKey_, fs::perms::owner_read | fs::perms::owner_write);
  ASSERT_TRUE(key);
  Start();
  const std::string nonce = "00ff" + std::string(56, '7') + "A0b1";
  const std::string bodies[] = {
      "serial=111111111&pwd=secret&clientversion=306",  // the list
      "serial=111111111&pwd=wrong&clientversion=306",   // 'I'
      "serial=222222222&pwd=secret&clientversion=306",  // 'U'
      "garbage",                                        // refused as a bad request
  };
  for (const std::string& body : bodies) {
    auto res = Post("/script/update.php", body, {}, {{kNonce, nonce}});
    ASSERT_TRUE(res) << body;
    EXPECT_TRUE(SignatureHolds(key.get(), nonce, res->body, res->get_header_value(kSignature))) << body;
    // Over this nonce only: an answer kept from another request proves nothing.
    EXPECT_FALSE(SignatureHolds(key.get(), std::string(64, '0'), res->body, res->get_header_value(kSignature)));
  }
  const auto list = Post("/script/update.php", bodies[0], {}, {{kNonce, nonce}});
  ASSERT_TRUE(list);
  EXPECT_EQ(ParseList(list->body).size(), files_.size());  // the answer itself as without a key

  // No nonce, or one that is not 32 bytes of hex: nothing to sign over.
  for (const auto& headers : {httplib::Headers{}, httplib::Headers{{kNonce, nonce.substr(2)}},
                              httplib::Headers{{kNonce, "zz" + nonce.substr(2)}}}) {
    auto res = Post("/script/update.php", bodies[0], {}, headers);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->body[0], 'L');
    EXPECT_FALSE(res->has_header(kSignature));
  }
  // The other answers are not signed: only the verdict and the list are.
  auto get = Post("/script/get.php", "f=-1", {}, {{kNonce, nonce}});
  ASSERT_TRUE(get);
  EXPECT_FALSE(get->has_header(kSignature));
}

TEST_F(ServiceToolTest, WithoutAServiceKeyNothingIsSigned) {
  auto res = Post("/script/update.php", "serial=111111111&pwd=secret&clientversion=306", {},
                  {{kNonce, std::string(64, 'a')}});
  ASSERT_TRUE(res);
  EXPECT_EQ(res->body[0], 'L');
  EXPECT_FALSE(res->has_header(kSignature));
}

TEST_F(ServiceToolTest, AKeyFileOthersCanReadOrThatHoldsNoKeyIsRefused) {
  Stop();
  const fs::path open = root_ / "open.pem";
  ASSERT_TRUE(WriteServiceKey(open, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read));
  const fs::path notKey = root_ / "not.pem";
  WriteFile(notKey, "-----BEGIN PRIVATE KEY-----\nAAAA\n-----END PRIVATE KEY-----\n");
  fs::permissions(notKey, fs::perms::owner_read | fs::perms::owner_write);
  for (const fs::path& file : {open, notKey, root_ / "missing.pem"}) {
    std::string error;
    EXPECT_FALSE(UpdateService::Open(data_, error, file, kr7314svc::testing::TestDatabaseUrl())) << file;
    EXPECT_NE(error.find(file.string()), std::string::npos) << error;
  }
}

TEST(DemoData, GivesALoginWithAFileListAndRefusesToOverwrite) {
  const fs::path dir = fs::temp_directory_path() / ("kr7314svc-demo-" + std::to_string(std::random_device()()));
  std::string error;
  const std::string url = kr7314svc::testing::TestDatabaseUrl();
  ASSERT_TRUE(kr7314svc::testing::EmptyTestDatabase(url, error)) << error;
  ASSERT_TRUE(kr7314svc::CreateDemoData(dir, "demo&pw", error, url)) << error;
  EXPECT_FALSE(kr7314svc::CreateDemoData(dir, "other", error, url));

  auto service = UpdateService::Open(dir, error, {}, url);
  ASSERT_TRUE(service) << error;
  const int port = service->Bind("127.0.0.1", 0);
  ASSERT_GT(port, 0);
  std::thread thread([&] { service->Run(); });
  httplib::Client client("127.0.0.1", port);
  client.set_read_timeout(10);
  auto res = client.Post("/script/update.php",
                         std::string("serial=") + kr7314svc::kDemoSerial + "&pwd=demo&pw&clientversion=306", kForm);
  service->Stop();
  thread.join();

  ASSERT_TRUE(res);
  const auto entries = ParseList(res->body);
  EXPECT_GE(entries.size(), 4u);
  bool flagged = false, nested = false;
  for (const auto& e : entries) {
    flagged |= e.flag != 0;
    nested |= std::count(e.path.begin(), e.path.end(), '\\') >= 2;
    EXPECT_GE(e.size, 1024u) << e.path;
  }
  EXPECT_TRUE(flagged);
  EXPECT_TRUE(nested);
  fs::remove_all(dir);
}

}  // namespace

}  // namespace kr7314
