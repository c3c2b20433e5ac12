/*
 * Runs the WiFi settings dialog against a scripted host and checks the boxes, the messages and the
 * settings file on the card. The table in Cases supplies a stored file, a script that plays the
 * user and a check; the Runs test prepares the card, opens the dialog, collects an Outcome and
 * only then calls the check. The opening tests that follow go through the other ways in: another
 * language, the main window's button, a long serial number and the console. A script has to be
 * registered before its dialog opens, since DoModal returns only when the dialog has ended.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/Application.h"
#include "app/MainWindow.h"
#include "app/WiFiSettingsStart.h"
#include "base/MessageCatalogue.h"
#include "devicewifi/WiFiSettingsDlg.h"
#include "framework/console/ConsoleHost.h"
#include "base/Text.h"
#include "service/Credentials.h"
#include "tests/devicewifi/WiFiBytes.h"
#include "tests/devicewifi/WiFiCaptions.h"
#include "tests/support/CardFixture.h"
#include "tests/support/TempStreams.h"

namespace kr7314 {

namespace {

using namespace testing_support;
using namespace wifi_bytes;
using namespace WiFiDlgIds;
namespace fs = std::filesystem;

constexpr const wchar_t* kMacLine = L"00:1A:2B:3C:4D:5E";

// What a run of the dialog left behind.
struct Outcome {
  int result = 0;
  std::vector<std::wstring> messages;
  // No value means that there was no file, which is different from an empty one. Comparing before
  // with after therefore also notices a file that was created or removed.
  std::optional<std::string> before;  // the settings file before the run
  std::optional<std::string> after;
};

struct DialogCase {
  // Becomes part of the test's name, so it must be unique in the table and consist of letters,
  // digits and underscores.
  const char* name;
  std::optional<RecordSpec> stored;  // the settings file on the card; none: no file
  // Runs while the dialog is open and has to end it, by Save, Cancel or Escape.
  std::function<void(TestDialogWindow&)> script;
  std::function<void(const Outcome&)> check;
  // False leaves the card without the folder and without mac.txt. A case with a stored file needs
  // true, because the file is written into that folder.
  bool wifiFolder = true;
};

// Names the case in test output instead of dumping its bytes.
void PrintTo(const DialogCase& c, std::ostream* os) { *os << c.name; }

std::vector<std::wstring> Msgs(std::initializer_list<const wchar_t*> texts) {
  return std::vector<std::wstring>(texts.begin(), texts.end());
}

// Sets the standalone half only. The client half keeps the RecordSpec defaults, so the file still
// holds a full client setup that the dialog does not show at first.
RecordSpec Standalone(std::string apName, std::string apPassword, std::uint32_t apSecurity) {
  RecordSpec r;
  r.mode = 0;
  r.apName = std::move(apName);
  r.apPassword = std::move(apPassword);
  r.apSecurity = apSecurity;
  return r;
}

void ExpectChecked(TestDialogWindow& w, std::initializer_list<int> ids) {
  for (int id : ids) EXPECT_EQ(w.Ctl(id).check, 1) << id;
}

// The table is built on the first call, so it is ready whenever the test registration asks for it,
// regardless of the order in which globals are initialised.
const std::vector<DialogCase>& Cases() {
  static const std::vector<DialogCase> cases = {
      {"NoFileOpensWithDefaults", std::nullopt,
       [](TestDialogWindow& w) {
         EXPECT_EQ(w.Title(), L"WiFi settings");
         for (const auto& [id, caption] : kEnglishWiFiCaptions) EXPECT_EQ(w.Ctl(id).text, caption) << id;
         ExpectChecked(w, {kStandalone, kOpen, kAutomatic});
         EXPECT_EQ(w.Ctl(kClient).check, 0);
         EXPECT_EQ(w.Ctl(kName).text, L"ORV-X-12345");
         EXPECT_EQ(w.Ctl(kPassword).text, L"");
         EXPECT_EQ(w.Ctl(kMac).text, kMacLine);
         // Two reasons meet here: the password boxes are off because security is open, and the
         // address boxes because the mode is standalone.
         for (int id : {kPassword, kShowPassword, kAutomatic, kManual, kAddress}) EXPECT_FALSE(w.Ctl(id).enabled) << id;
         w.Click(kCancel);
       },
       [](const Outcome& o) {
         EXPECT_EQ(o.result, IDCANCEL);
         EXPECT_TRUE(o.messages.empty());
         // The folder exists in this case, so the absent file shows that Cancel did not write, not
         // that writing was impossible.
         EXPECT_FALSE(o.after);
       }},

      {"ModeSwitchesKeepWhatWasTypedPerMode", std::nullopt,
       [](TestDialogWindow& w) {
         w.Ctl(kName).Type(L"Shop");
         w.Click(kWpa);
         EXPECT_TRUE(w.Ctl(kPassword).enabled);
         w.Ctl(kPassword).Type(L"ap-pass");
         // Switching the mode takes over the name, security and password of the mode being left,
         // then fills the boxes from the other mode's own values. That is why the name is empty
         // here although "Shop" has just been typed.
         w.Click(kClient);
         EXPECT_EQ(w.Ctl(kName).text, L"");
         EXPECT_FALSE(w.Ctl(kPassword).enabled);  // the client's own security: open
         ExpectChecked(w, {kOpen, kAutomatic});
         EXPECT_TRUE(w.Ctl(kAutomatic).enabled);
         w.Ctl(kName).Type(L"Office");
         w.Click(kWpa2);
         w.Ctl(kPassword).Type(L"client-pass");
         w.Click(kStandalone);
         EXPECT_EQ(w.Ctl(kName).text, L"Shop");
         EXPECT_EQ(w.Ctl(kPassword).text, L"ap-pass");
         ExpectChecked(w, {kWpa});
         w.Click(kClient);
         EXPECT_EQ(w.Ctl(kName).text, L"Office");
         EXPECT_EQ(w.Ctl(kPassword).text, L"client-pass");
         ExpectChecked(w, {kWpa2});
         // An empty name is not taken over: the stored one comes back.
         w.Ctl(kName).Type(L"");
         w.Click(kStandalone);
         w.Click(kClient);
         EXPECT_EQ(w.Ctl(kName).text, L"Office");
         // Saved while the client is on screen, yet the check expects the standalone values in the
         // file too: both halves are written, whichever mode is selected.
         w.Click(kSave);
       },
       [](const Outcome& o) {
         EXPECT_EQ(o.result, IDOK);
         ASSERT_TRUE(o.after);
         const std::string& f = *o.after;
         EXPECT_EQ(U32At(f, kModeAt), 1u);
         EXPECT_EQ(TextAt(f, kApNameAt), "Shop");
         EXPECT_EQ(TextAt(f, kApPasswordAt), "ap-pass");
         EXPECT_EQ(U32At(f, kApSecurityAt), 1u);
         EXPECT_EQ(TextAt(f, kClientNameAt), "Office");
         EXPECT_EQ(TextAt(f, kClientPasswordAt), "client-pass");
         EXPECT_EQ(U32At(f, kClientSecurityAt), 2u);
         EXPECT_EQ(U32At(f, kAddressModeAt), 0u);
       }},

      {"OpenSecurityPasswordIsNeitherKeptNorSaved", Standalone("Home", "old", 0),
       [](TestDialogWindow& w) {
         // The stored password is shown even though security is open; it is this value that must
         // survive the steps below.
         EXPECT_EQ(w.Ctl(kPassword).text, L"old");
         w.Click(kWpa);
         w.Ctl(kPassword).Type(L"typed");
         w.Click(kOpen);
         // Leaving the mode with open security does not take over the password box, so "typed" is
         // dropped and "old" comes back on return. The second half of the script shows the same
         // for Save.
         w.Click(kClient);
         w.Click(kStandalone);
         EXPECT_EQ(w.Ctl(kPassword).text, L"old");
         w.Click(kWpa);
         w.Ctl(kPassword).Type(L"typed");
         w.Click(kOpen);
         w.Click(kSave);
       },
       [](const Outcome& o) {
         EXPECT_EQ(o.result, IDOK);
         ASSERT_TRUE(o.after);
         EXPECT_EQ(TextAt(*o.after, kApPasswordAt), "old");
         EXPECT_EQ(U32At(*o.after, kApSecurityAt), 0u);
       }},

      {"ClickingTheSelectedModeReloadsIt", std::nullopt,
       [](TestDialogWindow& w) {
         w.Ctl(kName).Type(L"Typed");
         // A click on the mode already selected takes nothing over, unlike a real switch: the
         // boxes are filled again from the values held, and the typed name is gone.
         w.Click(kStandalone);
         EXPECT_EQ(w.Ctl(kName).text, L"ORV-X-12345");
         w.Click(kClient);
         w.Ctl(kName).Type(L"Typed");
         w.Click(kClient);
         // The client has had no name so far, so the reload leaves the box empty.
         EXPECT_EQ(w.Ctl(kName).text, L"");
         w.Click(kCancel);
       },
       [](const Outcome& o) { EXPECT_FALSE(o.after); }},

      {"SecurityOrAddressClickRewritesTheAddressBox", RecordSpec{},
       [](TestDialogWindow& w) {
         ExpectChecked(w, {kClient, kWpa, kManual});
         EXPECT_TRUE(w.Ctl(kAddress).enabled);
         EXPECT_EQ(w.Ctl(kAddress).text, L"192.168.1.10");
         w.Ctl(kAddress).Type(L"10.1.1.1");
         // A click on a security button refills the address box as well, so an address typed but
         // not yet saved goes back to the stored one. Clicking the selected Manual button does the
         // same.
         w.Click(kWpa2);
         EXPECT_EQ(w.Ctl(kAddress).text, L"192.168.1.10");
         w.Ctl(kAddress).Type(L"10.1.1.1");
         w.Click(kManual);
         EXPECT_EQ(w.Ctl(kAddress).text, L"192.168.1.10");
         w.Click(kAutomatic);
         EXPECT_FALSE(w.Ctl(kAddress).enabled);
         w.Click(kCancel);
       },
       [](const Outcome& o) {
         EXPECT_EQ(o.result, IDCANCEL);
         // Compares whole files, so a rewrite with any different byte would be noticed too.
         EXPECT_EQ(o.after, o.before);
       }},

      {"ClientWithAutomaticStoresAddressZero", RecordSpec{},
       [](TestDialogWindow& w) {
         // The file came with the manual address 192.168.1.10. Saving with Automatic must clear
         // the address itself and not just the mode, while the password and the reserved number
         // pass through unchanged.
         w.Click(kAutomatic);
         w.Click(kSave);
       },
       [](const Outcome& o) {
         EXPECT_EQ(o.result, IDOK);
         ASSERT_TRUE(o.after);
         EXPECT_EQ(U32At(*o.after, kAddressModeAt), 0u);
         EXPECT_EQ(U32At(*o.after, kAddressAt), 0u);
         EXPECT_EQ(TextAt(*o.after, kClientPasswordAt), "client-secret");
         EXPECT_EQ(U32At(*o.after, kReservedAt), 0xEFBEADDEu);
       }},

      {"Wpa2WithEmptyPasswordWritesNothing", std::nullopt,
       [](TestDialogWindow& w) {
         w.Click(kWpa2);
         // Save is refused before anything is written, and the dialog stays open for a correction.
         // The folder is there, so a file could have been created.
         w.Click(kSave);
         EXPECT_FALSE(w.Ended());
         w.Click(kCancel);
       },
       [](const Outcome& o) {
         EXPECT_EQ(o.messages, Msgs({L"Error: password is empty"}));
         EXPECT_FALSE(o.after);
       }},

      {"ManualAddressIsParsedAndRangeChecked", RecordSpec{},
       [](TestDialogWindow& w) {
         // Too few parts, a part above 255, and nothing at all. Each try must give one message and
         // leave the dialog open, hence the three messages in the check.
         for (const wchar_t* bad : {L"192.168.1", L"10.0.0.256", L""}) {
           w.Ctl(kAddress).Type(bad);
           w.Click(kSave);
           EXPECT_FALSE(w.Ended());
         }
         w.Ctl(kAddress).Type(L"10.0.0.5");
         w.Click(kSave);
       },
       [](const Outcome& o) {
         EXPECT_EQ(o.messages, Msgs({L"Invalid IP address", L"Invalid IP address", L"Invalid IP address"}));
         EXPECT_EQ(o.result, IDOK);
         ASSERT_TRUE(o.after);
         EXPECT_EQ(o.after->substr(kAddressAt, 4), std::string("\x05\x00\x00\x0A", 4));
       }},

      {"StoredSecurity3ShowsWpa2AndSaves2", Standalone("Home", "pw", 3),
       [](TestDialogWindow& w) {
         // There is no button for a stored 3, so it is shown as WPA2. Saving writes the value of
         // the button, 2, and so changes the file although the user changed nothing.
         ExpectChecked(w, {kWpa2});
         EXPECT_TRUE(w.Ctl(kPassword).enabled);
         w.Click(kSave);
       },
       [](const Outcome& o) {
         EXPECT_EQ(o.result, IDOK);
         ASSERT_TRUE(o.after);
         EXPECT_EQ(U32At(*o.after, kApSecurityAt), 2u);
         EXPECT_EQ(TextAt(*o.after, kApPasswordAt), "pw");
       }},

      {"ResetChangesTheDialogNotTheFile", RecordSpec{},
       [](TestDialogWindow& w) {
         w.Click(kReset);
         ExpectChecked(w, {kStandalone, kOpen});
         EXPECT_EQ(w.Ctl(kName).text, L"ORV-X-12345");
         EXPECT_EQ(w.Ctl(kPassword).text, L"");
         EXPECT_FALSE(w.Ctl(kAddress).enabled);
         // The stored client was "Workshop" with WPA and a manual address. Switching over shows
         // that Reset cleared the hidden mode as well as the visible one.
         w.Click(kClient);
         EXPECT_EQ(w.Ctl(kName).text, L"");
         ExpectChecked(w, {kOpen, kAutomatic});
         w.Click(kCancel);
       },
       [](const Outcome& o) {
         EXPECT_EQ(o.result, IDCANCEL);
         EXPECT_EQ(o.after, o.before);
       }},

      {"EmptyNameStaysOpen", std::nullopt,
       [](TestDialogWindow& w) {
         w.Ctl(kName).Type(L"");
         w.Click(kSave);
         EXPECT_FALSE(w.Ended());
         // Escape has to end the dialog like Cancel even though the name box still holds a value
         // that Save refuses.
         w.PressEscape();
       },
       [](const Outcome& o) {
         EXPECT_EQ(o.messages, Msgs({L"Error: Network name is empty"}));
         EXPECT_EQ(o.result, IDCANCEL);
         EXPECT_FALSE(o.after);
       }},

      {"ShowPasswordRevealsAndMasksAgain", RecordSpec{},
       [](TestDialogWindow& w) {
         // The masking character is read from the box and not assumed, so the test holds for
         // whichever one the host uses.
         const wchar_t own = w.Ctl(kPassword).passwordChar;
         ASSERT_NE(own, 0);
         w.Click(kShowPassword);
         EXPECT_EQ(w.Ctl(kPassword).passwordChar, 0);
         w.Click(kShowPassword);
         EXPECT_EQ(w.Ctl(kPassword).passwordChar, own);
         w.Click(kCancel);
       },
       [](const Outcome& o) { EXPECT_EQ(o.result, IDCANCEL); }},

      {"SaveFailureStaysOpenAndCreatesNoFolder", std::nullopt,
       [](TestDialogWindow& w) {
         w.Click(kSave);
         EXPECT_FALSE(w.Ended());
         w.Click(kCancel);
       },
       [](const Outcome& o) {
         EXPECT_EQ(o.messages, Msgs({L"Error saving settings"}));
         // The path is relative and so is looked up in the working directory. Saving must report
         // the failure and not create the folder to get round it.
         EXPECT_FALSE(fs::exists("wifi"));
       },
       false},

      {"CharactersBeyondLatin1AreRefused", std::nullopt,
       [](TestDialogWindow& w) {
         w.Ctl(kName).Type(L"\u6771\u4eac");
         w.Click(kSave);
         EXPECT_FALSE(w.Ended());
         w.Click(kClient);  // would lose the typed name: the mode stays
         ExpectChecked(w, {kStandalone});
         EXPECT_EQ(w.Ctl(kClient).check, 0);
         EXPECT_EQ(w.Ctl(kName).text, L"\u6771\u4eac");
         // The last letter is U+00E9, which fits in one Latin-1 byte, so this name is accepted and
         // stored as the single byte E9.
         w.Ctl(kName).Type(L"Caf\u00e9");
         w.Click(kSave);
       },
       [](const Outcome& o) {
         const wchar_t* refused = L"Error: only Latin-1 characters can be stored";
         // One message comes from Save and the other from the refused switch to Client.
         EXPECT_EQ(o.messages, Msgs({refused, refused}));
         EXPECT_EQ(o.result, IDOK);
         ASSERT_TRUE(o.after);
         EXPECT_EQ(TextAt(*o.after, kApNameAt), "Caf\xe9");
       }},

      {"UnknownStoredModeSavesTheSelectedMode",
       [] {
         RecordSpec r;
         r.mode = 7;
         return r;
       }(),
       [](TestDialogWindow& w) {
         ExpectChecked(w, {kStandalone});
         // Neither "Unit AP" nor "Workshop" from the record is shown for mode 7. A name has to be
         // typed, since Save refuses an empty one.
         EXPECT_EQ(w.Ctl(kName).text, L"");
         w.Ctl(kName).Type(L"Net");
         w.Click(kSave);
       },
       [](const Outcome& o) {
         ASSERT_TRUE(o.after);
         // The unknown 7 is replaced by the mode whose button is selected, standalone.
         EXPECT_EQ(U32At(*o.after, kModeAt), 0u);
         EXPECT_EQ(TextAt(*o.after, kApNameAt), "Net");
       }},
  };
  return cases;
}

// WithParamInterface adds the parameter without a second Test base class, which TestWithParam
// would bring in beside the one from CardTest.
class WiFiSettingsDialogTest : public CardTest, public ::testing::WithParamInterface<DialogCase> {};

TEST_P(WiFiSettingsDialogTest, Runs) {
  const DialogCase& c = GetParam();
  if (c.wifiFolder) {
    fs::create_directory(card / "wifi");
    // The line end belongs to the file only: the dialog must show the address without it.
    WriteFile(card / "wifi" / "mac.txt", text::ToUtf8(kMacLine) + "\r\n");
  }
  const fs::path file = card / "wifi" / "wifisettings.dat";
  if (c.stored) WriteFile(file, FileBytes(*c.stored));

  Outcome o;
  // Read before the dialog opens, so that the check can tell an untouched file from a rewritten
  // one.
  if (fs::exists(file)) o.before = ReadFile(file);
  host.ScriptDialog(130, c.script);
  CWiFiSettingsDlg dialog(host);
  dialog.SetSerialNumber("12345");
  o.result = dialog.DoModal();
  o.messages = Messages();
  if (fs::exists(file)) o.after = ReadFile(file);
  // Applies to every case: a message of this dialog is a warning with nothing but an OK button.
  for (const auto& box : host.MessageBoxes()) {
    EXPECT_EQ(box.icon, MbIcon::Warning);
    EXPECT_EQ(box.buttons, MbButtons::Ok);
  }
  c.check(o);
}

INSTANTIATE_TEST_SUITE_P(Table, WiFiSettingsDialogTest, ::testing::ValuesIn(Cases()),
                         [](const auto& info) { return std::string(info.param.name); });

class WiFiSettingsOpeningTest : public CardTest {};

TEST_F(WiFiSettingsOpeningTest, JapaneseCaptionsEnglishMessages) {
  host.UseTexts(Catalogue(kLangJapanese));
  fs::create_directory(card / "wifi");
  // The captions follow the catalogue given to the host, while the message for an empty name is
  // expected in English all the same.
  host.ScriptDialog(130, [](TestDialogWindow& w) {
    EXPECT_EQ(w.Title(), L"WiFiの設定");
    EXPECT_EQ(w.Ctl(kSave).text, L"保存");
    w.Ctl(kName).Type(L"");
    w.Click(kSave);
    w.Click(kCancel);
  });
  CWiFiSettingsDlg dialog(host);
  EXPECT_EQ(dialog.DoModal(), IDCANCEL);
  EXPECT_EQ(Messages(), std::vector<std::wstring>{L"Error: Network name is empty"});
}

TEST_F(WiFiSettingsOpeningTest, MainWindowButtonUsesTheSerialNumberTheWindowHolds) {
  ASSERT_TRUE(SaveCredentials(L"12345", L"pw"));
  std::wstring shownName;
  host.ScriptDialog(130, [&](TestDialogWindow& w) {
    shownName = w.Ctl(kName).text;
    w.Click(kCancel);
  });
  // Registered second but opened first: scripts are found by dialog number, not by order. The
  // settings dialog opens inside this one, from the click on its button.
  host.ScriptDialog(102, [](TestDialogWindow& w) {
    // The button is hidden at this point, and the click below still has to open the settings.
    EXPECT_FALSE(w.Ctl(MainWindowIds::kWiFi).visible);
    w.Ctl(MainWindowIds::kSerial).Type(L"99999");  // typed, not yet taken by the window
    w.Click(MainWindowIds::kWiFi);
    EXPECT_FALSE(w.Ended());
    w.Click(MainWindowIds::kExit);
  });
  CHalvexApp app(host, std::vector<std::string>{});
  // The whole session runs inside this call, so both scripts have finished when it returns.
  EXPECT_FALSE(app.InitInstance());
  EXPECT_EQ(host.OpenedDialogs(), (std::vector<int>{102, 130}));
  // The name comes from the saved serial number 12345, not from the 99999 that is merely typed
  // into the box.
  EXPECT_EQ(shownName, L"ORV-X-12345");
}

TEST_F(WiFiSettingsOpeningTest, SerialIsCutTo20SingleBytes) {
  std::wstring shownName;
  host.ScriptDialog(130, [&](TestDialogWindow& w) {
    shownName = w.Ctl(kName).text;
    w.Click(kCancel);
  });
  OpenWiFiSettings(host, L"\u6771\u00e91234567890123456789999");
  // Twenty characters follow the prefix: the question mark that replaces the character outside
  // Latin-1, the accented letter, and 18 digits. Each counts as one byte, so the cut never depends
  // on a multi-byte encoding.
  EXPECT_EQ(shownName, L"ORV-X-?\u00e9123456789012345678");
}

// `kr7314 --wifi --console`: every radio group is a numbered question, so the
// dialog enables and fills its boxes as a click would; the card's serial
// number makes the defaults; Save writes the file, Cancel writes nothing.
TEST_F(WiFiSettingsOpeningTest, CardSettingsAtTheTerminal) {
  ASSERT_TRUE(SaveCredentials(L"12345", L"pw"));
  fs::create_directory(card / "wifi");
  WriteFile(card / "wifi" / "mac.txt", text::ToUtf8(kMacLine) + "\r\n");
  const fs::path file = card / "wifi" / "wifisettings.dat";
  struct Case {
    // The answers, one per line. An empty line keeps the value shown in square brackets.
    const char* typed;
    // 0 after Save, 1 after Cancel.
    int status;
    std::string shown;  // in the transcript
  };
  const Case cases[] = {
      // Client, then a security that is not offered, then WPA2, a manual address.
      {"2\n4\n3\nHomeNet\nsecret1\n2\n10.0.0.5\ny\n", 0,
       "MAC Address: 00:1A:2B:3C:4D:5E\n"
       "Operation mode (1 Standalone, 2 Client) [1]: \n"
       "Security (1 Open, 2 WPA, 3 WPA2) [1]: \nAnswer with a number from 1 to 3.\n"
       "Security (1 Open, 2 WPA, 3 WPA2) [1]: \n"
       "SSID: \nPassword: \n"
       "IP Address (1 Automatic (DHCP), 2 Manual) [1]: \n"
       "IP Address [0.0.0.0]: \n"
       "Save (y) / Cancel (n)? "},
      // Standalone keeps its defaults; the address is not asked; Cancel.
      {"\n\n\nn\n", 1, "Operation mode (1 Standalone, 2 Client) [1]: \nSecurity (1 Open, 2 WPA, 3 WPA2) [1]: \n"
                         "SSID [ORV-X-12345]: \nSave (y) / Cancel (n)? "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    // The first case leaves a file behind. Without this the second would start from the saved
    // client settings instead of the defaults and would find a file after Cancel.
    fs::remove(file);
    const File in(TempStream()), out(TempStream()), err(TempStream());
    ASSERT_TRUE(in && out && err);
    std::fputs(c.typed, in.get());
    // Back to the start, or the console would begin reading behind the answers just written.
    std::rewind(in.get());
    ConsoleHost console(L"kr7314", in.get(), out.get(), err.get());
    EXPECT_EQ(EditCardWiFiSettings(console), c.status);
    // The questions are expected on the error stream, not on the output stream.
    const std::string transcript = Contents(err.get());
    EXPECT_NE(transcript.find(c.shown), std::string::npos) << transcript;
    if (c.status != 0) {
      EXPECT_FALSE(fs::exists(file));
      continue;
    }
    ASSERT_TRUE(fs::exists(file));
    const std::string saved = ReadFile(file);
    EXPECT_EQ(U32At(saved, kModeAt), 1u);
    // Only client questions were answered, yet the standalone name is saved with its default.
    // Twelve bytes cover its 11 characters and the zero after them.
    EXPECT_EQ(saved.substr(kApNameAt, 12), std::string("ORV-X-12345\0", 12));
    EXPECT_EQ(saved.substr(kClientNameAt, 8), std::string("HomeNet\0", 8));
    EXPECT_EQ(saved.substr(kClientPasswordAt, 8), std::string("secret1\0", 8));
    EXPECT_EQ(U32At(saved, kClientSecurityAt), 2u);
    EXPECT_EQ(U32At(saved, kAddressModeAt), 1u);
    EXPECT_EQ(U32At(saved, kAddressAt), 0x0A000005u);
  }
}

}  // namespace

}  // namespace kr7314
