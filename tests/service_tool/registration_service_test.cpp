// Registration in the reference service: the form on the logged-in session,
// the account's way from 'U' to 'P' to registered.
#include <gtest/gtest.h>
#include <httplib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "Registrations.h"
#include "Store.h"
#include "TestStore.h"
#include "UpdateService.h"

namespace kr7314 {

namespace {
namespace fs = std::filesystem;

// name..email of a complete form; the Japanese name is 山田.
constexpr const char* kForm =
    "name=E5B1B1E794B000&company=41636D6500&distributor=53686F7000&zip=00&address1=3120526F616400"
    "&address2=546F776E00&phone=3031323300&fax=3034353600&email=74406578616D706C652E636F6D00";

// Fixture with a running service and a second handle on the same store. Tests send requests
// through Post and Login, and use outside_ to confirm registrations or look at the records without
// going through the service.
class RegistrationServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    data_ = fs::temp_directory_path() / ("kr7314reg-" + std::to_string(std::random_device()()));
    fs::create_directories(data_);
    // One registered account and five in state U. The concurrency test needs the five; the keys
    // besides accounts show that the import leaves the rest of the file alone.
    std::ofstream(data_ / "config.json") << R"({"accounts": [
        {"serial": "111111111", "password": "pw", "state": "registered"},
        {"serial": "222222222", "password": "pw", "state": "U"},
        {"serial": "300000000", "password": "pw", "state": "U"},
        {"serial": "300000001", "password": "pw", "state": "U"},
        {"serial": "300000002", "password": "pw", "state": "U"},
        {"serial": "300000003", "password": "pw", "state": "U"}],
      "manifest_patterns": [], "extra": {"kept": true}})";
    std::string error;
    ASSERT_TRUE(kr7314svc::testing::ImportTestConfig(data_, error)) << error;
    service_ = kr7314svc::UpdateService::Open(data_, error, {}, kr7314svc::testing::TestDatabaseUrl());
    ASSERT_TRUE(service_) << error;
    // The store as the command line and other nodes reach it, beside the service.
    outside_ = kr7314svc::Store::Open(data_, kr7314svc::testing::TestDatabaseUrl(), false, error);
    ASSERT_TRUE(outside_) << error;
    port_ = service_->Bind("127.0.0.1", 0);
    // The service answers on this thread until TearDown calls Stop; the test body runs on the main
    // thread.
    thread_ = std::thread([this] { service_->Run(); });
  }
  // Stop has to come before the join, which would otherwise wait for a Run that does not return.
  void TearDown() override {
    service_->Stop();
    thread_.join();
    fs::remove_all(data_);
  }

  // Each call makes its own client, so no cookie carries over between requests and a session
  // exists only where the caller passes one. It also lets several threads post at once without
  // sharing a connection.
  httplib::Result Post(const std::string& path, const std::string& body, const std::string& cookie = {}) {
    httplib::Client client("127.0.0.1", port_);
    client.set_read_timeout(10);
    httplib::Headers headers;
    if (!cookie.empty()) headers.emplace("Cookie", cookie);
    return client.Post(path, headers, body, "application/x-www-form-urlencoded");
  }
  // The verdict letter and the session cookie of an update request.
  std::pair<char, std::string> Login(const std::string& serial) {
    auto res = Post("/script/update.php", "serial=" + serial + "&pwd=pw&clientversion=306");
    // '?' is not among the verdicts the tests expect, so a missing answer fails the comparison
    // that follows instead of reading an empty body.
    if (!res || res->body.empty()) return {'?', ""};
    const std::string cookie = res->get_header_value("Set-Cookie");
    // A Set-Cookie header carries attributes after the first semicolon, while a Cookie header
    // takes the name=value part alone. Without a semicolon find gives npos and substr keeps the
    // whole text.
    return {res->body[0], cookie.substr(0, cookie.find(';'))};
  }
  // Reads the file anew at each call, so it shows what is on disk now. Text that is not JSON makes
  // parse throw, which fails the test.
  nlohmann::json Config() const {
    std::ifstream in(data_ / "config.json");
    return nlohmann::json::parse(in);
  }
  std::vector<kr7314svc::StoredRegistration> Registrations() {
    std::string error;
    auto list = outside_->Registrations(error);
    EXPECT_TRUE(list) << error;
    // A failed read has already been recorded by the expectation above; the empty list lets the
    // test go on without touching a missing value.
    return list.value_or(std::vector<kr7314svc::StoredRegistration>{});
  }
  // Asks the store directly, so it shows the stored state and not the letter a login answers. A
  // registered account reads "registered" here while its login gives 'L'.
  std::string StateOf(const std::string& serial) {
    std::string error;
    const auto account = outside_->FindAccount(serial, error);
    EXPECT_TRUE(account) << serial << error;
    return account ? kr7314svc::AccountStateText(account->state) : "";
  }

  fs::path data_;
  std::unique_ptr<kr7314svc::UpdateService> service_;
  // A separate handle on the same data. Changes made through it reach the service through the
  // store alone, as those of another process would.
  std::unique_ptr<kr7314svc::Store> outside_;
  int port_ = 0;
  std::thread thread_;
};

// Follows one account through its states: login answers U, a registration makes it P, a second
// registration leaves it P, and a confirmation makes the next login answer L.
TEST_F(RegistrationServiceTest, UnregisteredAccountGoesToPendingThenRegistered) {
  auto [verdict, cookie] = Login("222222222");
  ASSERT_EQ(verdict, 'U');
  auto res = Post("/script/register.php", std::string(kForm) + "&lang=en", cookie);
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  EXPECT_EQ(res->body, " Done");

  EXPECT_EQ(StateOf("222222222"), "P");
  EXPECT_EQ(Config()["extra"]["kept"], true) << "the rest of config.json is left as it was";
  // The import moved the accounts into the store and took them out of the file.
  EXPECT_FALSE(Config().contains("accounts"));
  auto list = Registrations();
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].serial, "222222222");
  EXPECT_EQ(list[0].lang, "en");
  const auto fields = nlohmann::json::parse(list[0].fields);
  // These are the UTF-8 bytes of the name; the form's hex digits have been decoded and the closing
  // 00 removed. In the same way zip=00 becomes the empty text checked next.
  EXPECT_EQ(fields["name"], "\xE5\xB1\xB1\xE7\x94\xB0");
  EXPECT_EQ(fields["zip"], "");
  EXPECT_EQ(fields["email"], "t@example.com");
  // The nine are name to email. The language is kept beside them in lang and is not counted among
  // the fields.
  EXPECT_EQ(fields.size(), 9u);

  EXPECT_EQ(Login("222222222").first, 'P');
  // Registering again replaces the entry and stays pending.
  ASSERT_EQ(Post("/script/register.php", kForm, Login("222222222").second)->body, " Done");
  list = Registrations();
  ASSERT_EQ(list.size(), 1u);
  // This second form had no lang, and the entry now says ja: that is the default, and it replaced
  // the en of the first form.
  EXPECT_EQ(list[0].lang, "ja");
  EXPECT_EQ(Login("222222222").first, 'P');

  // The confirmation comes from outside the service; the next login sees it.
  std::string error;
  ASSERT_EQ(outside_->Confirm("222222222", error), kr7314svc::StoreOutcome::Done) << error;
  EXPECT_EQ(Login("222222222").first, 'L');
  EXPECT_EQ(outside_->Confirm("111111111", error), kr7314svc::StoreOutcome::NotApplicable)
      << "nothing to confirm without a registration";
  // The two refusals are told apart: NotApplicable for an account that exists but has no
  // registration waiting, NoAccount for a serial the store does not know.
  EXPECT_EQ(outside_->Confirm("999999999", error), kr7314svc::StoreOutcome::NoAccount);
}

// A registration from an account that is already registered is accepted without sending it back to
// P, so its next login still gets L.
TEST_F(RegistrationServiceTest, RegisteredAccountChangingDetailsStaysRegistered) {
  auto [verdict, cookie] = Login("111111111");
  ASSERT_EQ(verdict, 'L');
  EXPECT_EQ(Post("/script/register.php", kForm, cookie)->body, " Done");
  EXPECT_EQ(StateOf("111111111"), "registered");
  EXPECT_EQ(Login("111111111").first, 'L');
}

// Registrations race their confirmations, which come from outside the
// service as the command line's do: none of either is lost.
TEST_F(RegistrationServiceTest, ConcurrentRegistrationsAndConfirmationsAreAllKept) {
  const std::vector<std::string> serials = {"222222222", "300000000", "300000001", "300000002", "300000003"};
  std::vector<std::string> cookies;
  // The logins are done one after another before the threads start, so cookies[i] belongs to
  // serials[i] and each account has its session ready.
  for (const auto& serial : serials) cookies.push_back(Login(serial).second);
  // Sized in advance so that each thread writes to its own element. The vector never grows while
  // they run, and no lock is needed.
  std::vector<std::string> answers(serials.size());
  // Room for 20 rounds over the 5 accounts, 100 logins in all.
  std::vector<char> verdicts(serials.size() * 20, '?');
  {
    // A jthread joins when it is destroyed, so the end of this block waits for all of them and the
    // checks below read finished results.
    std::vector<std::jthread> threads;
    for (std::size_t i = 0; i < serials.size(); ++i) {
      // The index is captured by value because the loop changes it while the threads start; the
      // vectors are taken by reference and outlive the threads.
      threads.emplace_back([&, i] {
        if (auto res = Post("/script/register.php", kForm, cookies[i])) answers[i] = res->body;
      });
    }
    // Each confirmation waits (bounded) until its registration is there.
    threads.emplace_back([&] {
      // One deadline covers the whole loop over the accounts, so a registration that never arrives
      // cannot hang the test.
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
      for (const auto& serial : serials) {
        std::string error;
        kr7314svc::StoreOutcome outcome;
        // NotApplicable means that the registration is not there yet, so it is worth another try.
        // Any other outcome ends the wait and is judged below.
        while ((outcome = outside_->Confirm(serial, error)) == kr7314svc::StoreOutcome::NotApplicable &&
               std::chrono::steady_clock::now() < deadline) {
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        EXPECT_EQ(outcome, kr7314svc::StoreOutcome::Done) << serial << error;
      }
    });
    // Readers meanwhile see each account before, between or after its changes.
    threads.emplace_back([&] {
      // The remainder walks through the accounts in turn: entries 0, 5, 10 and so on belong to the
      // first serial, 1, 6, 11 to the second.
      for (std::size_t i = 0; i < verdicts.size(); ++i) verdicts[i] = Login(serials[i % serials.size()]).first;
    });
  }
  for (std::size_t i = 0; i < serials.size(); ++i) {
    EXPECT_EQ(answers[i], " Done") << serials[i];
    EXPECT_EQ(Login(serials[i]).first, 'L') << serials[i] << ": a confirmation told done was lost";
  }
  for (char verdict : verdicts) EXPECT_TRUE(verdict == 'U' || verdict == 'P' || verdict == 'L') << verdict;
  // A confirmed registration stays in the list, so all five are still counted after their
  // confirmations.
  EXPECT_EQ(Registrations().size(), serials.size()) << "no registration lost to another";
  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(data_)) {
    const std::string name = entry.path().filename().string();
    // Compared by prefix, because SQLite puts files of its own beside the database, named after it
    // with a suffix.
    if (!name.starts_with(kr7314svc::kStoreFileName)) left.push_back(name);
  }
  EXPECT_EQ(left, (std::vector<std::string>{"config.json"})) << "no temporary file left";
}

// Breaks the store under a running service and checks three things: the client is told of the
// failure, the account is unchanged, and later requests are still answered.
TEST_F(RegistrationServiceTest, AStoreThatCannotKeepItRefusesTheRegistrationAndKeepsServing) {
  const auto cookie = Login("222222222").second;
  std::string error;
  ASSERT_TRUE(outside_->Db().Transact(
      [](kr7314svc::SqlConnection& connection, kr7314svc::SqlError& failure) {
        const auto dropped = connection.Run("DROP TABLE registrations");
        // From is called only when the statement failed, and its result then becomes the lambda's
        // answer to Transact.
        return dropped.ok || failure.From(dropped);
      },
      error)) << error;
  // The service runs on a thread of this process, so what it prints to stderr lands in the
  // capture.
  testing::internal::CaptureStderr();
  const auto res = Post("/script/register.php", kForm, cookie);
  const std::string told = testing::internal::GetCapturedStderr();
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 500);
  EXPECT_EQ(res->body, "E Registration not stored");
  EXPECT_NE(told.find("registration not stored"), std::string::npos) << told;
  // A stored registration would have moved the account from U to P. Still reading U shows that the
  // two changes succeed or fail together.
  EXPECT_EQ(StateOf("222222222"), "U") << "the account's change went with the registration";
  EXPECT_EQ(Login("222222222").first, 'U');
}

TEST_F(RegistrationServiceTest, RefusesBadFormsAndRequestsWithoutSession) {
  const std::string good = kForm;
  // Builds a form that differs from the good one in a single place. The text in from must occur in
  // it: otherwise find gives npos, and replace throws out_of_range.
  const auto replace = [&](const std::string& from, const std::string& to) {
    std::string body = good;
    body.replace(body.find(from), from.size(), to);
    return body;
  };
  const std::string bad[] = {
      replace("zip=00", "zip="),                       // no terminating zero
      replace("&fax=3034353600", "&fax=30343536"),     // value without its 00
      replace("&fax=3034353600", "&fax=3000343500"),   // zero inside the value
      replace("&fax=3034353600", "&fax=303435360"),    // odd number of digits
      replace("&fax=3034353600", "&fax=30343G3600"),   // not hex
      replace("&fax=3034353600", "&fax=00"),           // required field empty
      replace("&fax=3034353600", "&fax=C300"),         // not UTF-8: a lead byte alone
      replace("&fax=3034353600", ""),                  // missing field
      good + "&fax=3000",                              // repeated field
      good + "&serial=3100",                           // unknown field
      good + "&lang=de",
  };
  // The session is valid, so the forms below are refused for their content and not for a missing
  // login.
  auto cookie = Login("222222222").second;
  for (const auto& body : bad) {
    auto res = Post("/script/register.php", body, cookie);
    ASSERT_TRUE(res);
    EXPECT_NE(res->body, " Done") << body;
  }
  // A complete form without a cookie, or with one the service did not give out, is answered 403.
  EXPECT_EQ(Post("/script/register.php", good)->status, 403);
  EXPECT_EQ(Post("/script/register.php", good, "kr7314_session=forged")->status, 403);
  // Checked after the whole series, so a refused form that still changed the account or left an
  // entry would show up here.
  EXPECT_EQ(StateOf("222222222"), "U");
  EXPECT_TRUE(Registrations().empty());
}

}  // namespace

}  // namespace kr7314
