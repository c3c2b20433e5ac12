// The registration form: limits, captions, required fields and the exact
// submission against a scripted server.
#include <gtest/gtest.h>

#include <cstdlib>

#include "base/MessageCatalogue.h"
#include "net/HttpSession.h"
#include "registration/RegDialog.h"
#include "tests/support/CardFixture.h"
#include "tests/support/Environment.h"

namespace kr7314 {

namespace {

using namespace testing_support;
using namespace RegDialogIds;

// The defaults make a form that passes every check, so a test changes only the member it is about.
// Each value fits its box: the zip, for one, has exactly the 7 characters that box takes.
struct Form {
  std::wstring name = L"Taro", company = L"Acme", distributor = L"Shop", zip = L"1234567", address1 = L"1 Road",
               address2 = L"Town", phone = L"0123", fax = L"0456", email = L"t@example.com";
};

void Fill(TestDialogWindow& w, const Form& f) {
  // The table holds pointers into `f`, not copies, so it may be used only while `f` is alive; the
  // loop below uses it up at once.
  const std::pair<int, const std::wstring*> boxes[] = {
      {kName, &f.name},         {kCompany, &f.company}, {kDistributor, &f.distributor},
      {kZip, &f.zip},           {kAddress1, &f.address1}, {kAddress2, &f.address2},
      {kPhone, &f.phone},       {kFax, &f.fax},         {kEmail, &f.email}};
  for (const auto& [id, value] : boxes) w.Ctl(id).Type(*value);
}

// Holds the one session that the submissions within a test share. The dialog gets plain pointers
// to the session and the caller's slot, so both must outlive DoModal.
class RegDialogTest : public CardTest {
 public:
  // Shows the form filled with `form`, presses OK; gives the dialog's result.
  int Submit(const Form& form, std::int32_t& slot) {
    // The script has to be in place before DoModal, which runs it. It captures `form` by
    // reference, which holds because DoModal returns before Submit does.
    host.ScriptDialog(kRegDialogId, [&](TestDialogWindow& w) {
      Fill(w, form);
      w.Click(IDOK);
    });
    CRegDialog dialog(host);
    dialog.m_session = &session;
    dialog.m_result = &slot;
    return dialog.DoModal();
  }
  CHttpSession session;
};

TEST_F(RegDialogTest, CaptionsAndLimits) {
  host.ScriptDialog(kRegDialogId, [](TestDialogWindow& w) {
    EXPECT_EQ(w.Title(), L"User registration");
    const std::pair<int, const wchar_t*> captions[] = {
        {IDOK, L"OK"},          {IDCANCEL, L"Cancel"}, {kNameLabel, L"Name"}, {kCompanyLabel, L"Company"},
        {kZipLabel, L"P.C."},   {kAddressLabel, L"Address"}, {kPhoneLabel, L"Phone"}, {kFaxLabel, L"Fax"},
        {kEmailLabel, L"Email"}, {kDistributorLabel, L"Distributor"}};
    for (const auto& [id, caption] : captions) EXPECT_EQ(w.Ctl(id).text, caption) << id;
    // These limits count characters, not the bytes sent: the body test shows one Japanese
    // character going out as three bytes.
    const std::pair<int, int> limits[] = {{kName, 32},     {kCompany, 32}, {kAddress1, 32}, {kAddress2, 32},
                                          {kPhone, 20},    {kFax, 20},     {kEmail, 255},   {kZip, 7},
                                          {kDistributor, 32}};
    for (const auto& [id, limit] : limits) {
      EXPECT_EQ(w.Ctl(id).GetLimitText(), limit) << id;
      // Typing one character too many proves that the limit is enforced and not just reported: 8
      // characters typed into the zip box leave 7.
      w.Ctl(id).Type(std::wstring(static_cast<std::size_t>(limit) + 1, L'x'));
      EXPECT_EQ(w.Ctl(id).text.size(), static_cast<std::size_t>(limit)) << id;
    }
    w.Click(IDCANCEL);
  });
  CRegDialog dialog(host);
  EXPECT_EQ(dialog.DoModal(), IDCANCEL);

  // The texts are switched before the second dialog is built, so its title and captions come from
  // the Japanese catalogue.
  host.UseTexts(Catalogue(0x0411));
  host.ScriptDialog(kRegDialogId, [](TestDialogWindow& w) {
    EXPECT_EQ(w.Title(), L"ユーザー登録");
    EXPECT_EQ(w.Ctl(IDOK).text, L"送信");
    EXPECT_EQ(w.Ctl(kZipLabel).text, L"  〒");
    EXPECT_EQ(w.Ctl(kDistributorLabel).text, L"購入店名");
    w.PressEscape();
  });
  CRegDialog japanese(host);
  EXPECT_EQ(japanese.DoModal(), IDCANCEL);
}

TEST_F(RegDialogTest, EmptyRequiredFieldShows67AndKeepsWhatWasTyped) {
  server.Post("/script/register.php", LocalHttpServer::Reply(" Done"));
  // Each round blanks one member through its pointer and leaves the rest valid, so a refusal can
  // come only from that field. The zip is not in the list because it may be empty: the next test
  // sends it as "00".
  for (auto Form::*field : {&Form::name, &Form::company, &Form::distributor, &Form::address1, &Form::address2,
                            &Form::phone, &Form::fax, &Form::email}) {
    Form form;
    form.*field = L"";
    // 5 is none of the codes the answer test expects (0, -1, -2, -3), so a result written by
    // mistake would show.
    std::int32_t slot = 5;
    host.ScriptDialog(kRegDialogId, [&](TestDialogWindow& w) {
      Fill(w, form);
      w.Click(IDOK);
      EXPECT_FALSE(w.Ended());
      EXPECT_EQ(w.Ctl(kName).text, form.name);
      EXPECT_EQ(w.Ctl(kEmail).text, form.email);
      w.Click(IDCANCEL);  // gives up after the refusal
    });
    CRegDialog dialog(host);
    dialog.m_session = &session;
    dialog.m_result = &slot;
    EXPECT_EQ(dialog.DoModal(), IDCANCEL);
    EXPECT_EQ(slot, 5) << "a cancelled form leaves the slot alone";
  }
  // The host keeps the boxes of all rounds, so eight blank fields must give eight boxes, one each.
  const auto boxes = host.MessageBoxes();
  ASSERT_EQ(boxes.size(), 8u);
  for (const auto& box : boxes) {
    EXPECT_EQ(box.text, L"Please fill all the fields");
    EXPECT_EQ(box.icon, MbIcon::Warning);
  }
  // The server was ready to accept, so a count of zero shows that the check comes before any
  // sending.
  EXPECT_EQ(server.RequestCount(), 0u);
}

TEST_F(RegDialogTest, BodyIsHexUtf8WithZeroInFixedOrderAndLangByLanguage) {
  server.Post("/script/register.php", LocalHttpServer::Reply(" Done"));
  // The expected bodies start with "name=", so the form has to drop these parameters before adding
  // its own. The session is also reused by the later cases, which would fail if the fields of an
  // earlier form were still in it.
  session.AddParam(L"serial=1&pwd=2&clientversion=306");  // what the update request left behind
  struct Case {
    std::uint16_t language;
    Form form;
    const char* body;
  };
  Form japanese;
  japanese.name = L"山田";
  japanese.zip = L"";
  japanese.address1 = L"東京";
  Form full;  // every box at its limit
  full.name = full.company = full.distributor = full.address1 = full.address2 = std::wstring(32, L'a');
  full.phone = full.fax = std::wstring(20, L'1');
  full.email = std::wstring(255, L'e');
  full.zip = L"7654321";
  // Each value is its UTF-8 bytes in upper-case hex plus a closing zero byte: "Taro" gives 54 61
  // 72 6F 00, and an empty zip gives just 00. Only language 0x0411 goes without "&lang=en". The
  // third case sends the first one's Japanese text under 0x0407 and still gets it, so the
  // catalogue's language decides, not the text.
  const Case cases[] = {
      {0x0411, japanese,
       "name=E5B1B1E794B000&company=41636D6500&distributor=53686F7000&zip=00&address1=E69DB1E4BAAC00"
       "&address2=546F776E00&phone=3031323300&fax=3034353600&email=74406578616D706C652E636F6D00"},
      {0x0409, Form{},
       "name=5461726F00&company=41636D6500&distributor=53686F7000&zip=3132333435363700&address1=3120526F616400"
       "&address2=546F776E00&phone=3031323300&fax=3034353600&email=74406578616D706C652E636F6D00&lang=en"},
      {0x0407, japanese,
       "name=E5B1B1E794B000&company=41636D6500&distributor=53686F7000&zip=00&address1=E69DB1E4BAAC00"
       "&address2=546F776E00&phone=3031323300&fax=3034353600&email=74406578616D706C652E636F6D00&lang=en"},
  };
  for (const auto& c : cases) {
    host.UseTexts(Catalogue(c.language));
    server.ClearRequests();
    std::int32_t slot = 0;
    EXPECT_EQ(Submit(c.form, slot), IDOK);
    EXPECT_EQ(slot, 0);
    const auto bodies = BodiesTo("/script/register.php");
    ASSERT_EQ(bodies.size(), 1u);
    EXPECT_EQ(bodies[0], c.body);
    EXPECT_EQ(server.Requests()[0].method, "POST");
  }
  // Every box at its maximum length goes out whole.
  std::int32_t slot = 0;
  EXPECT_EQ(Submit(full, slot), IDOK);
  const std::string body = BodiesTo("/script/register.php").back();
  // 255 times "e" must come out as 255 times "65" and then the zero byte. The "&" after it is
  // there because the loop left the host on 0x0407, so a lang parameter follows the email; under
  // 0x0411 the body would end here.
  EXPECT_NE(body.find("&email=" + [] { std::string e; for (int i = 0; i < 255; ++i) e += "65"; return e; }() + "00&"),
            std::string::npos);
  EXPECT_NE(body.find("&zip=3736353433323100&"), std::string::npos);
}

TEST_F(RegDialogTest, AnswersBecomeResultCodes) {
  // The codes tell two kinds of wrong answer apart. Those whose length is not the five characters
  // of " Done" give -2, such as "Done" with 4 or " Done\n" with 6. Those of five characters that
  // differ give -3, so case and the place of the space both matter.
  const std::pair<std::string, std::int32_t> cases[] = {
      {" Done", 0}, {" Done\n", -2}, {"Done", -2}, {"", -2}, {" done", -3}, {"Done ", -3}, {" DONE", -3}};
  for (const auto& [answer, code] : cases) {
    server.Post("/script/register.php", LocalHttpServer::Reply(answer));
    std::int32_t slot = 0;
    EXPECT_EQ(Submit(Form{}, slot), IDOK) << answer;
    EXPECT_EQ(slot, code) << '"' << answer << '"';
  }
  SetEnvironment("KR7314_SERVICE_URL", "http://127.0.0.1:1");  // nothing listens there
  std::int32_t slot = 0;
  // Even a failed transfer ends the dialog with IDOK. The slot alone carries the outcome, so a
  // caller has to read it before treating the registration as done.
  EXPECT_EQ(Submit(Form{}, slot), IDOK);
  EXPECT_EQ(slot, -1);
  EXPECT_TRUE(host.MessageBoxes().empty()) << "the form never reports the outcome itself";
}

TEST_F(RegDialogTest, WithoutSessionOrSlotNothingIsSent) {
  server.Post("/script/register.php", LocalHttpServer::Reply(" Done"));
  host.ScriptDialog(kRegDialogId, [](TestDialogWindow& w) {
    Fill(w, Form{});
    w.Click(IDOK);
  });
  CRegDialog dialog(host);
  // The slot stays null while the session is set. The form must still end with IDOK and have the
  // typed text in its members, so the boxes are read whether or not anything is sent.
  dialog.m_session = &session;  // no slot
  EXPECT_EQ(dialog.DoModal(), IDOK);
  EXPECT_EQ(dialog.m_name, L"Taro");
  EXPECT_EQ(server.RequestCount(), 0u);
}

}  // namespace

}  // namespace kr7314
