// Both ways to the registration form: from the update's verdict on the
// worker, and the main window's change of user information.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "app/Application.h"
#include "app/MainWindow.h"
#include "base/MessageCatalogue.h"
#include "registration/AgreeDialog.h"
#include "registration/RegDialog.h"
#include "registration/RegistrationFlows.h"
#include "service/UpdateCheck.h"
#include "tests/support/CardFixture.h"
#include "tests/support/Environment.h"

namespace kr7314 {

namespace {

using namespace testing_support;
using namespace RegDialogIds;
using namespace std::chrono_literals;

// The texts are written out here instead of being taken from the catalogue, so a changed message
// or a wrong message number makes a test fail.
constexpr const wchar_t* k41 = L"Cannot connect to server";
constexpr const wchar_t* k42 = L"Invalid Response from server";
constexpr const wchar_t* k43 =
    L"A confirmation email was sent to your address, but you have not confirmed yet. Do you want to try "
    L"registration again?";
constexpr const wchar_t* k44 =
    L"User registration cannot be completed, please check your internet connection and try again";
constexpr const wchar_t* k45 = L"Could not complete user registration";
constexpr const wchar_t* k46 = L"Please check your email for confirmation message and try again";
constexpr const wchar_t* k47 = L"User registration is required before software update";
constexpr const wchar_t* k49 = L"Incorrect serial number or password";
constexpr const wchar_t* k68 = L"An application update is needed. Please click on \"Update\" button first";

enum class Policy { Accept, Deny };
// NotShown means that no script is prepared for the form, as the flow is expected to end before
// reaching it.
enum class FormAction { Ok, Cancel, NotShown };

// One expected message box. The recorded text is a string object, so the comparison is by
// characters and not by address. The caption is the same for every box and is checked in
// ExpectBoxes.
struct Box {
  const wchar_t* text;
  MbIcon icon;
  bool operator==(const MessageBoxRecord& r) const { return r.text == text && r.icon == icon; }
};

// Prepares both ends of a flow before it starts: Serve sets the service's answers and Script
// queues what the user does in the dialogs. Afterwards ExpectBoxes compares what was shown. The
// host's records grow through a test, so a test with several cases notes their size first and
// looks only at what came later.
class RegistrationFlowTest : public CardTest {
 public:
  // The service: update.php answers `verdict` and sets a session cookie;
  // register.php answers `registerAnswer`.
  void Serve(const std::string& verdict, const std::string& registerAnswer = " Done") {
    // The verdict is captured by value because the handler runs after Serve has returned. The
    // cookie marks the session: a registration sent over a new session would arrive without it.
    server.Post("/script/update.php", [verdict](const LocalHttpServer::Request&, httplib::Response& res) {
      res.set_header("Set-Cookie", "sid=abc123; Path=/");
      res.set_content(verdict, "text/plain");
    });
    server.Post("/script/register.php", LocalHttpServer::Reply(registerAnswer));
  }

  void Script(Policy policy, FormAction form) {
    // The scripts run after Script has returned, so they capture their choices by value.
    host.ScriptDialog(kAgreeDialogId, [policy](TestDialogWindow& w) {
      w.Click(policy == Policy::Accept ? IDOK : IDCANCEL);
    });
    if (form == FormAction::NotShown) return;
    host.ScriptDialog(kRegDialogId, [form](TestDialogWindow& w) {
      // The zip is left out on purpose, as it is the one box that may stay empty; OK is accepted
      // without it.
      const std::pair<int, const wchar_t*> boxes[] = {
          {kName, L"Hanako"}, {kCompany, L"Garage"}, {kDistributor, L"Shop"}, {kAddress1, L"1-2-3"},
          {kAddress2, L"Yokohama"}, {kPhone, L"045"}, {kFax, L"046"}, {kEmail, L"h@example.com"}};
      for (const auto& [id, text] : boxes) w.Ctl(id).Type(text);
      w.Click(form == FormAction::Ok ? IDOK : IDCANCEL);
    });
  }

  // The boxes shown since the first `from`.
  void ExpectBoxes(const std::vector<Box>& expected, const std::string& trace, std::size_t from = 0) {
    // Works on a copy of the host's list and cuts off the first `from` entries, so `from` must not
    // be more than the number of boxes shown so far.
    auto boxes = host.MessageBoxes();
    boxes.erase(boxes.begin(), boxes.begin() + static_cast<long>(from));
    // The sizes must match before the loop indexes both lists. A failure here leaves only this
    // helper, and the calling test goes on.
    ASSERT_EQ(boxes.size(), expected.size()) << trace;
    for (std::size_t i = 0; i < boxes.size(); ++i) {
      EXPECT_TRUE(expected[i] == boxes[i]) << trace << ": box " << i << " is \"" << std::string(boxes[i].text.begin(), boxes[i].text.end()) << "\"";
      EXPECT_EQ(boxes[i].caption, L"kr7314");
    }
  }
};

// One run of the update: what the service says, what the user does, and the boxes and dialogs that
// must follow, in order. An empty `dialogs` means the flow must end before the policy, and then
// nothing is scripted.
struct VerdictCase {
  std::string verdict;
  int yesNo;  // answer to message 43, or 0
  Policy policy;
  FormAction form;
  std::string registerAnswer;
  std::vector<Box> boxes;
  std::vector<int> dialogs;
};

TEST_F(RegistrationFlowTest, FromTheUpdateVerdict) {
  const VerdictCase cases[] = {
      {"U registration required", 0, Policy::Accept, FormAction::Ok, " Done",
       {{k46, MbIcon::Information}}, {kAgreeDialogId, kRegDialogId}},
      {"U registration required", 0, Policy::Accept, FormAction::Ok, "Done ",
       {{k44, MbIcon::Warning}}, {kAgreeDialogId, kRegDialogId}},
      {"U registration required", 0, Policy::Accept, FormAction::Cancel, " Done",
       {{k47, MbIcon::Error}}, {kAgreeDialogId, kRegDialogId}},
      {"U registration required", 0, Policy::Deny, FormAction::NotShown, " Done",
       {{k45, MbIcon::Warning}}, {kAgreeDialogId}},
      {"P pending", IDYES, Policy::Accept, FormAction::Ok, " Done",
       {{k43, MbIcon::Question}, {k46, MbIcon::Information}}, {kAgreeDialogId, kRegDialogId}},
      {"P pending", IDNO, Policy::Accept, FormAction::NotShown, " Done", {{k43, MbIcon::Question}}, {}},
  };
  for (const auto& c : cases) {
    const std::string trace = c.verdict + " / " + c.registerAnswer;
    server.ClearRequests();
    const std::size_t boxesBefore = host.MessageBoxes().size();
    const std::size_t dialogsBefore = host.OpenedDialogs().size();
    Serve(c.verdict, c.registerAnswer);
    if (c.yesNo) host.AnswerYesNo(c.yesNo);
    if (!c.dialogs.empty()) Script(c.policy, c.form);
    const UpdateResult result = RunUpdateNow();
    EXPECT_EQ(result.outcome, RunOutcome::NotUpdated) << trace;
    EXPECT_EQ(result.next, NextAction::Register) << trace;
    ExpectBoxes(c.boxes, trace, boxesBefore);
    const auto opened = host.OpenedDialogs();
    EXPECT_EQ(std::vector<int>(opened.begin() + static_cast<long>(dialogsBefore), opened.end()), c.dialogs) << trace;
    const auto registrations = server.Requests();
    const bool sent = c.form == FormAction::Ok;
    ASSERT_EQ(registrations.size(), sent ? 2u : 1u) << trace;
    if (sent) {
      // Over the update's own session: the service knows the account by its cookie.
      EXPECT_EQ(registrations[1].path, "/script/register.php");
      EXPECT_EQ(registrations[1].Header("Cookie"), "sid=abc123");
      EXPECT_TRUE(registrations[1].body.starts_with("name=48616E616B6F00&")) << registrations[1].body;
    }
  }
}

// A cancelled run (the window closing) puts up no dialog and no box, and
// sends nothing, whether it was cancelled before the verdict's registration
// or while the policy was open.
TEST_F(RegistrationFlowTest, CancelledRunShowsAndSendsNothingMore) {
  // The service would accept a registration, so the zero request count at the end is due to the
  // cancelling and not to a failed transfer.
  Serve("U registration required");
  const auto run = NewRun(Job());
  VerdictRegistration registration;
  run->Cancel();
  registration.RegisterFromVerdict(*run, run->MainSession());
  EXPECT_TRUE(host.OpenedDialogs().empty());
  EXPECT_TRUE(host.MessageBoxes().empty());

  // The first run stays cancelled, so the second half needs a new one.
  const auto closing = NewRun(Job());
  host.ScriptDialog(kAgreeDialogId, [&closing](TestDialogWindow& w) {
    // Cancels the run and then accepts the policy, so the dialog itself reports OK. The flow must
    // look at the run again after the dialog returns; going by the dialog's result alone would
    // open the form.
    closing->Cancel();
    w.Click(IDOK);
  });
  registration.RegisterFromVerdict(*closing, closing->MainSession());
  EXPECT_TRUE(host.OpenedDialogs() == std::vector<int>{kAgreeDialogId}) << "no form after the policy";
  EXPECT_TRUE(host.MessageBoxes().empty());
  EXPECT_EQ(server.RequestCount(), 0u);
}

// One click on the change button: the service's answer, the user's choices, the boxes expected,
// and whether a registration must reach the service. `what` names the case in failure messages.
struct ChangeCase {
  const char* what;
  std::string answer;  // empty: nothing listens
  int yesNo;
  Policy policy;
  FormAction form;
  std::vector<Box> boxes;
  bool registers;
};

class ChangeUserInfoTest : public RegistrationFlowTest {
 public:
  // Runs the main window: types the credentials, clicks the button, lets
  // the window handle its messages until the flow has ended, exits. Gives
  // whether the request went out with the window's work controls disabled
  // (they are enabled again at the end in every case).
  bool ClickChangeUserInfo(const std::wstring& serial, const std::wstring& password, bool notify,
                           std::function<void(TestDialogWindow&)> after = {}) {
    using namespace MainWindowIds;
    bool disabledWhileRunning = false;
    host.ScriptDialog(102, [&](TestDialogWindow& w) {
      w.Ctl(kSerial).Type(serial);
      w.Ctl(kPassword).Type(password);
      // The notify box starts ticked, so a click is needed only to turn it off.
      if (!notify) w.Click(kNotify);
      w.Click(kChangeUserInfo);
      // Looks at the controls directly after the click, before any message is handled. It starts
      // as true and a single enabled control makes it false, which is also the result when the
      // flow ended without starting a worker.
      disabledWhileRunning = true;
      for (int id : {kUpdate, kSerial, kPassword, kNotify, kChangeUserInfo, kExit, kManual})
        disabledWhileRunning = disabledWhileRunning && !w.Ctl(id).enabled;
      // The change button being enabled again is the sign that the flow has ended. Where no worker
      // was started it is enabled already and the wait is over at once. The 20 s limit keeps a
      // stuck flow from hanging the test.
      EXPECT_TRUE(w.PumpUntil([&] { return w.Ctl(kChangeUserInfo).enabled; }, 20s));
      for (int id : {kUpdate, kSerial, kPassword, kNotify, kChangeUserInfo, kExit, kManual})
        EXPECT_TRUE(w.Ctl(id).enabled) << id;
      // Runs while the window is still open, so a caller can read its controls before Exit closes
      // it.
      if (after) after(w);
      w.Click(kExit);
    });
    CHalvexApp app(host, {});
    // The window opens and ends within this call, so the script has set the returned flag by the
    // time it comes back.
    app.InitInstance();
    return disabledWhileRunning;
  }
};

TEST_F(ChangeUserInfoTest, EveryVerdictWithItsMessage) {
  // An answer starting with "Client Update: " counts as one only with an http address: that gives
  // message 68, while the ftp address and the bare "C" give 42. Unlike in the update, a file list
  // also leads to the form, since a user who is already registered may change their details.
  const ChangeCase cases[] = {
      {"one byte C", "C", 0, Policy::Accept, FormAction::NotShown, {{k42, MbIcon::Warning}}, false},
      {"client update", "Client Update: http://host/kr7314", 0, Policy::Accept, FormAction::NotShown,
       {{k68, MbIcon::Warning}}, false},
      {"C without prefix", "Client Update: ftp://host/x", 0, Policy::Accept, FormAction::NotShown,
       {{k42, MbIcon::Warning}}, false},
      {"incorrect", "I no", 0, Policy::Accept, FormAction::NotShown, {{k49, MbIcon::Warning}}, false},
      {"unknown", "Xyz", 0, Policy::Accept, FormAction::NotShown, {{k42, MbIcon::Warning}}, false},
      {"empty", "", 0, Policy::Accept, FormAction::NotShown, {{k42, MbIcon::Warning}}, false},
      {"file list", "L\x01\x00\x00", 0, Policy::Accept, FormAction::Ok, {{k46, MbIcon::Information}}, true},
      {"needs registration", "U x", 0, Policy::Accept, FormAction::Cancel, {{k47, MbIcon::Error}}, false},
      {"pending, yes", "P x", IDYES, Policy::Accept, FormAction::Ok,
       {{k43, MbIcon::Question}, {k46, MbIcon::Information}}, true},
      {"pending, no", "P x", IDNO, Policy::Accept, FormAction::NotShown, {{k43, MbIcon::Question}}, false},
      {"policy denied", "U x", 0, Policy::Deny, FormAction::NotShown, {{k45, MbIcon::Warning}}, false},
  };
  bool notify = false;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    notify = !notify;  // both settings get their turn
    server.ClearRequests();
    const std::size_t boxesBefore = host.MessageBoxes().size();
    Serve(c.answer);
    if (c.yesNo) host.AnswerYesNo(c.yesNo);
    // Here the policy comes before the request, the reverse of the update flow. So the policy is
    // scripted in every case, even where the verdict then ends the flow without a form.
    Script(c.policy, c.form);
    // The status line is written when the request starts, so a denied policy leaves it empty.
    const std::wstring status = c.policy == Policy::Accept ? L"Connecting to server.. \r\n" : L"";
    const bool disabled = ClickChangeUserInfo(L"123456789", L"pw&x", notify, [&status](TestDialogWindow& w) {
      EXPECT_EQ(w.Ctl(MainWindowIds::kStatus).text, status);
    });
    // The request goes out on a worker, as an update does; a denied policy starts none.
    EXPECT_EQ(disabled, c.policy == Policy::Accept);
    ExpectBoxes(c.boxes, c.what, boxesBefore);
    const auto updates = BodiesTo("/script/update.php");
    if (c.policy == Policy::Deny) {
      EXPECT_EQ(server.RequestCount(), 0u);
      // With the policy denied no request went out, so there are no bodies to compare.
      continue;
    }
    ASSERT_EQ(updates.size(), 1u);
    // With the box off the notify parameter is missing altogether; it is not sent as 0. The
    // alternating setting puts both forms of the body through this check.
    EXPECT_EQ(updates[0], std::string("serial=123456789&pwd=pw&x") + (notify ? "&notify=1" : "") + "&clientversion=306");
    const auto registrations = server.Requests();
    ASSERT_EQ(registrations.size(), c.registers ? 2u : 1u);
    if (c.registers) {
      EXPECT_EQ(registrations[1].Header("Cookie"), "sid=abc123");
    }
  }
}

TEST_F(ChangeUserInfoTest, MissingCredentialsAndTransferFailure) {
  // An empty password is refused on the click itself: no control gets disabled and the policy does
  // not open.
  EXPECT_FALSE(ClickChangeUserInfo(L"123456789", L"", true));
  ExpectBoxes({{L"Need User ID and Password", MbIcon::Warning}}, "empty password");
  EXPECT_TRUE(host.OpenedDialogs() == std::vector<int>{102}) << "no policy, no form";
  EXPECT_EQ(server.RequestCount(), 0u);

  SetEnvironment("KR7314_SERVICE_URL", "http://127.0.0.1:1");  // nothing listens there
  Script(Policy::Accept, FormAction::NotShown);
  // Gives true although nothing answers: the policy is accepted and the worker starts, and the
  // failure is found only there.
  EXPECT_TRUE(ClickChangeUserInfo(L"123456789", L"pw", true));
  const auto boxes = host.MessageBoxes();
  ASSERT_EQ(boxes.size(), 2u);
  // Box 0 is the one for the empty password above, so the failed transfer's box is entry 1.
  EXPECT_EQ(boxes[1].text, k41);
  EXPECT_EQ(boxes[1].icon, MbIcon::Warning);
}

// Closing the window while the service has not answered ends the request at
// once: the window does not wait for the answer, and shows nothing more.
TEST_F(ChangeUserInfoTest, ClosingWhileTheServiceIsSilentEndsTheRequest) {
  using namespace MainWindowIds;
  // The 60 s delay is far longer than the 5 s allowed for closing below, so the test passes only
  // if closing breaks off the request instead of waiting for the answer.
  server.Post("/script/update.php", server.After(60s, LocalHttpServer::Reply("U x")));
  Script(Policy::Accept, FormAction::NotShown);
  std::chrono::steady_clock::duration closing{};
  host.ScriptDialog(102, [&](TestDialogWindow& w) {
    w.Ctl(kSerial).Type(L"123456789");
    w.Ctl(kPassword).Type(L"pw");
    w.Click(kChangeUserInfo);
    // The request must have reached the server before the window is closed; otherwise the test
    // could pass without a request to end.
    ASSERT_TRUE(server.WaitForRequests(1, 10s));
    std::this_thread::sleep_for(300ms);
    const auto start = std::chrono::steady_clock::now();
    // Calls the dialog's own handler because the Exit button is disabled while a request is
    // running.
    w.Dialog().OnCancel();  // the window is closed while the service keeps silent
    closing = std::chrono::steady_clock::now() - start;
    EXPECT_TRUE(w.Ended());
  });
  CHalvexApp app(host, {});
  app.InitInstance();
  EXPECT_LT(closing, 5s);
  EXPECT_TRUE(host.MessageBoxes().empty());
  // The policy opened because it comes before the request. The form must not follow, as the
  // verdict "U x" never arrived.
  EXPECT_TRUE(host.OpenedDialogs() == (std::vector<int>{102, kAgreeDialogId})) << "no form";
}

}  // namespace

}  // namespace kr7314
