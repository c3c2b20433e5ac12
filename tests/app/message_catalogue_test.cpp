/*
 * Checks the message catalogue against a second, hand-kept list of ids and texts. The tests reach
 * the texts in two ways: through a Catalogue built for a language id, which covers language choice
 * and lookup by id, and through the raw English and Japanese tables, which covers entries that a
 * lookup cannot reveal, such as a duplicate or a surplus id. The expected list is constant and
 * each test builds its own catalogues, so the tests can run in any order.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "base/MessageCatalogue.h"
#include "base/MessageIds.h"
#include "base/Text.h"

namespace kr7314 {

namespace {

// Expected texts, written as UTF-8 so that the wide tables are checked through an independent path.
struct ExpectedMessage { int id; const char8_t* english; const char8_t* japanese; };
// Ids run from 1 to 72 with gaps at 38, 48, 51, 61 and 64, which makes 67 entries. A message added
// to the tables needs a row here as well, or the table test fails. If it fills a gap or takes 73,
// that id must also leave the list in the unknown-id test.
const ExpectedMessage kExpected[] = {
    {1, u8"%s software update (v%s)", u8"%s  ｱｯﾌﾟﾃﾞｰﾄ (v%s)"},
    {2, u8"Exit", u8"終了"},
    {3, u8"Start update", u8"アップデートチェック"},
    {4, u8"Status", u8"診断ソフトダウンロード:"},
    {5, u8"Serial number", u8"本体シリアルNO"},
    {6, u8"Password", u8"パスワード"},
    {7, u8"Receive update news", u8"アップデート案内"},
    {8, u8"Change user info", u8"登録内容変更"},
    {9, u8"Download user manual", u8"取扱説明書"},
    {10, u8"WiFi settings", u8"WiFiの設定"},
    {11, u8"User registration", u8"ユーザー登録"},
    {12, u8"OK", u8"送信"},
    {13, u8"Cancel", u8"中止"},
    {14, u8"Name", u8"お名前"},
    {15, u8"Company", u8"会社名"},
    {16, u8"P.C.", u8"  〒"},
    {17, u8"Address", u8"住所"},
    {18, u8"Phone", u8"電話"},
    {19, u8"Fax", u8"ファックス"},
    {20, u8"Email", u8"メールアドレス"},
    {21, u8"Distributor", u8"購入店名"},
    {22, u8"Operation mode", u8"モード"},
    {23, u8"Client", u8"クライアント"},
    {24, u8"Standalone", u8"スタンドアロン"},
    {25, u8"Security", u8"セキュリティ"},
    {26, u8"Open", u8"なし"},
    {27, u8"WPA", u8"WPA"},
    {28, u8"WPA2", u8"WPA2"},
    {29, u8"SSID", u8"SSID"},
    {30, u8"IP Address", u8"IP アドレス"},
    {31, u8"Automatic (DHCP)", u8"自動"},
    {32, u8"Manual", u8"手動"},
    {33, u8"Reset to defaults", u8"設定リセット"},
    {34, u8"Show password", u8"パスワードを表示"},
    {35, u8"MAC Address", u8"MAC アドレス"},
    {36, u8"Save", u8"保存"},
    {37, u8"Cancel", u8"キャンセル"},
    {39, u8"Need User ID and Password", u8"IDとパスワードを確認してください。"},
    {40, u8"Connecting to server.. \r\n", u8"サーバーに接続しています... \r\n"},
    {41, u8"Cannot connect to server", u8"サーバーからの応答がありません。"},
    {42, u8"Invalid Response from server", u8"再試行してください。"},
    {43, u8"A confirmation email was sent to your address, but you have not confirmed yet. Do you want to try registration again?", u8"認証確認がとれていません。もう一度登録しますか？"},
    {44, u8"User registration cannot be completed, please check your internet connection and try again", u8"送信できませんでした！メールアドレスを確認して下さい。"},
    {45, u8"Could not complete user registration", u8"登録できませんでした"},
    {46, u8"Please check your email for confirmation message and try again", u8"メールを確認して認証を行ってください。"},
    {47, u8"User registration is required before software update", u8"アップデートするためには認証作業が必要です。"},
    {49, u8"Incorrect serial number or password", u8"本体とカードが一致しません。"},
    {50, u8"Your software is up to date. No update is required at this time", u8"現在のソフトは最新です。"},
    {52, u8"Downloading client udate... \r\n", u8"Downloading client udate... \r\n"},
    {53, u8"Error downloading data", u8"Error downloading data"},
    {54, u8"Memory Error", u8"Memory Error"},
    {55, u8"Download cannot be completed (1)", u8"ダウンロード失敗 (1)"},
    {56, u8"Download cannot be completed (2)", u8"ダウンロード失敗 (2)"},
    {57, u8"Download cannot be completed (3)", u8"ダウンロード失敗 (3)"},
    {58, u8"Cannot create file (%d)", u8"SDカードに書込みできません。 (%d)"},
    {59, u8" - %d bytes OK\r\n", u8" - %d bytes OK\r\n"},
    {60, u8"Update failed", u8"Update failed"},
    {62, u8"Update complete", u8"アップデート完了"},
    {63, u8"Downloading file: ", u8"ダウンロードソフト: "},
    {65, u8"Downloading user manual...", u8"取扱説明書ダウンロード..."},
    {66, u8"File cannot be saved", u8"File cannot be saved"},
    {67, u8"Please fill all the fields", u8"未入力欄があります。"},
    {68, u8"An application update is needed. Please click on \"Update\" button first", u8"新しいアプリケーションに変わっています\n\"アップデートチェック\"を行ってから\n\"登録内容変更\"へお進みください"},
    {69, u8"Privacy policy", u8"ユーザー登録につきまして"},
    {70, u8"Accept", u8"同意する"},
    {71, u8"Deny", u8"同意しない"},
    {72, u8"The saved password cannot be read on this account. Please enter the password again",
     u8"保存されたパスワードをこのアカウントでは読み込めません。パスワードを入力してください。"},
};

// In C++20 char8_t is a type of its own, so the pointer needs a cast before the bytes can be read
// as plain char. The bytes themselves stay the same.
std::wstring Wide(const char8_t* s) { return text::FromUtf8(reinterpret_cast<const char*>(s)); }

TEST(MessageCatalogueTest, ExitInJapaneseOnlyFor0x0411) {
  struct Case {
    std::uint16_t language;
    const wchar_t* expected;
  };
  // The whole 16-bit id has to match. 0x0011 and 0x0811 share their low ten bits, the primary
  // language 0x11, with 0x0411 and still give English, so a test on the primary language alone
  // would fail here.
  for (const Case c : {Case{0x0411, L"終了"}, Case{0x0409, L"Exit"}, Case{0x0407, L"Exit"},
                       Case{0x0804, L"Exit"}, Case{0x0000, L"Exit"}, Case{0x0011, L"Exit"},
                       Case{0x0811, L"Exit"}}) {
    const Catalogue texts(c.language);
    // The id is reported as it was passed in, even where the texts fall back: 0x0407 shows English
    // but stays 0x0407 and does not become 0x0409.
    EXPECT_EQ(texts.LanguageId(), c.language);
    EXPECT_STREQ(texts.GetMsg(2), c.expected) << std::hex << c.language;
  }
  EXPECT_EQ(Catalogue().LanguageId(), 0x0409);  // English unless chosen otherwise
}

TEST(MessageCatalogueTest, UnknownIdsGiveTheEmptyString) {
  for (std::uint16_t language : {std::uint16_t{0x0411}, std::uint16_t{0x0409}}) {
    const Catalogue texts(language);
    // Covers 0, which marks the end of a table, a negative id, the five gaps, 73 as the first id
    // past the last message, and one far beyond. EXPECT_STREQ tells a null pointer from an empty
    // string, so a lookup returning null would fail.
    for (int id : {0, -1, 38, 48, 51, 61, 64, 73, 1000}) EXPECT_STREQ(texts.GetMsg(id), L"") << id;
  }
}

TEST(MessageCatalogueTest, EveryTextMatchesInBothLanguages) {
  const Catalogue english(0x0409);
  const Catalogue japanese(0x0411);
  // The right side is a std::wstring, so this compares characters and not pointers.
  for (const auto& e : kExpected) EXPECT_EQ(english.GetMsg(e.id), Wide(e.english)) << "message " << e.id;
  for (const auto& e : kExpected) EXPECT_EQ(japanese.GetMsg(e.id), Wide(e.japanese)) << "message " << e.id;
}

TEST(MessageCatalogueTest, EveryNamedIdHasATextInBothLanguages) {
  // A misnumbered name would land in a gap of the table and show nothing.
  for (std::int32_t id : {msg::kWindowTitle, msg::kSerialNumberLabel, msg::kPasswordLabel, msg::kNeedCredentials, msg::kConnecting, msg::kCannotConnect, msg::kInvalidResponse, msg::kConfirmationPending, msg::kRegistrationNotSent, msg::kRegistrationIncomplete, msg::kCheckConfirmationEmail, msg::kRegistrationRequired, msg::kWrongCredentials, msg::kUpToDate, msg::kDownloadingClient, msg::kDownloadError, msg::kTransferFailed, msg::kAnswerTooShort, msg::kNotAFile, msg::kCannotCreateFile, msg::kFileBytesOk, msg::kUpdateFailed, msg::kUpdateComplete, msg::kDownloadingFile, msg::kDownloadingManual, msg::kCannotSaveFile, msg::kFillAllFields, msg::kClientUpdateFirst, msg::kStoredPasswordUnreadable}) {
    EXPECT_STRNE(Catalogue(0x0409).GetMsg(id), L"") << id;
    EXPECT_STRNE(Catalogue(0x0411).GetMsg(id), L"") << id;
  }
  // The loop above only proves that a text exists, so two names with swapped numbers would pass
  // it. These two checks tie their names to the exact texts of ids 39 and 40.
  EXPECT_STREQ(Catalogue().GetMsg(msg::kNeedCredentials), L"Need User ID and Password");
  EXPECT_STREQ(Catalogue().GetMsg(msg::kConnecting), L"Connecting to server.. \r\n");
}

TEST(MessageCatalogueTest, TablesHoldExactlyTheKnownIdsAndEndWithZero) {
  std::vector<int> expected;
  for (const auto& e : kExpected) expected.push_back(e.id);
  std::sort(expected.begin(), expected.end());
  for (const MessageTable* table : {EnglishTable(), JapaneseTable()}) {
    std::vector<int> ids;
    std::size_t n = 0;
    // The bound ends the walk in a table that is longer than expected. With 67 expected ids it
    // collects at most 68, and that one extra is enough to make the comparison below fail.
    for (; table[n].id != 0 && n <= expected.size(); ++n) ids.push_back(table[n].id);
    // Sorting leaves the tables free to list their entries in any order. Duplicates are kept, so
    // an id entered twice still shows up as a difference.
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(ids, expected);
    // ASSERT leaves the test at once, so the text below is read only from a real end entry. A
    // failure for the English table also means the Japanese one is not examined.
    ASSERT_EQ(table[n].id, 0);
    EXPECT_STREQ(table[n].text, L"");
  }
}

TEST(MessageCatalogueTest, FormatTextsTakeTheirArguments) {
  const Catalogue english(0x0409);
  // Arguments fill the placeholders from left to right, first the name and then the version. The
  // Japanese text gets the same pair below, so a translation has to keep the placeholders in this
  // order.
  EXPECT_EQ(text::Format(english.GetMsg(1), {L"KR7314", L"306"}), L"KR7314 software update (v306)");
  EXPECT_EQ(text::Format(english.GetMsg(58), {1005}), L"Cannot create file (1005)");
  // The first dash belongs to the text and the second is the sign of the number.
  EXPECT_EQ(text::Format(english.GetMsg(59), {-12}), L" - -12 bytes OK\r\n");
  // Half-width katakana survive as they are.
  EXPECT_EQ(text::Format(Catalogue(0x0411).GetMsg(1), {L"KR7314", L"306"}), L"KR7314  ｱｯﾌﾟﾃﾞｰﾄ (v306)");
}

}  // namespace

}  // namespace kr7314
