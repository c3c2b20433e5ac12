/*
 * Keeps the interface texts in two parallel tables and looks them up by number in whichever is
 * active. g_language pairs the language value with its table; it is filled during static
 * initialisation and replaced as a whole by SelectLanguage. GetMsg scans the active table up to
 * its zero id, and ApplyCaptions fetches each caption through GetMsg. SelectLanguage touches no
 * window: captions already set need another ApplyCaptions to follow it.
 */
#include "app/MessageCatalogue.h"

#include "framework/Dialog.h"
#include "platform/UiLanguage.h"

namespace {

// Ids may have gaps (38 and 48 are absent), but a message's id must not be 0, because that entry
// ends the scan. Placeholders must match between the languages: 58 has one %d here and in
// kJapanese, so code that formats it can pass the same argument for either.
const MessageTable kEnglish[] = {
    {1, L"%s software update (v%s)"},
    {2, L"Exit"},
    {3, L"Start update"},
    {4, L"Status"},
    {5, L"Serial number"},
    {6, L"Password"},
    {7, L"Receive update news"},
    {8, L"Change user info"},
    {9, L"Download user manual"},
    {10, L"WiFi settings"},
    {11, L"User registration"},
    {12, L"OK"},
    {13, L"Cancel"},
    {14, L"Name"},
    {15, L"Company"},
    {16, L"P.C."},
    {17, L"Address"},
    {18, L"Phone"},
    {19, L"Fax"},
    {20, L"Email"},
    {21, L"Distributor"},
    {22, L"Operation mode"},
    {23, L"Client"},
    {24, L"Standalone"},
    {25, L"Security"},
    {26, L"Open"},
    {27, L"WPA"},
    {28, L"WPA2"},
    {29, L"SSID"},
    {30, L"IP Address"},
    {31, L"Automatic (DHCP)"},
    {32, L"Manual"},
    {33, L"Reset to defaults"},
    {34, L"Show password"},
    {35, L"MAC Address"},
    {36, L"Save"},
    {37, L"Cancel"},
    {39, L"Need User ID and Password"},
    {40, L"Connecting to server.. \r\n"},
    {41, L"Cannot connect to server"},
    {42, L"Invalid Response from server"},
    {43, L"A confirmation email was sent to your address, but you have not confirmed yet. Do you want to try registration again?"},
    {44, L"User registration cannot be completed, please check your internet connection and try again"},
    {45, L"Could not complete user registration"},
    {46, L"Please check your email for confirmation message and try again"},
    {47, L"User registration is required before software update"},
    {49, L"Incorrect serial number or password"},
    {50, L"Your software is up to date. No update is required at this time"},
    {52, L"Downloading client udate... \r\n"},
    {53, L"Error downloading data"},
    {54, L"Memory Error"},
    {55, L"Download cannot be completed (1)"},
    {56, L"Download cannot be completed (2)"},
    {57, L"Download cannot be completed (3)"},
    {58, L"Cannot create file (%d)"},
    {59, L" - %d bytes OK\r\n"},
    {60, L"Update failed"},
    {62, L"Update complete"},
    {63, L"Downloading file: "},
    {65, L"Downloading user manual..."},
    {66, L"File cannot be saved"},
    {67, L"Please fill all the fields"},
    {68, L"An application update is needed. Please click on \"Update\" button first"},
    {69, L"Privacy policy"},
    {70, L"Accept"},
    {71, L"Deny"},
    {0, L""},
};

// Holds the same ids as kEnglish. GetMsg does not fall back from one table to the other, so an
// entry such as 53, whose text is the same in both, still has to be listed here.
const MessageTable kJapanese[] = {
    {1, L"%s  ｱｯﾌﾟﾃﾞｰﾄ (v%s)"},
    {2, L"終了"},
    {3, L"アップデートチェック"},
    {4, L"診断ソフトダウンロード:"},
    {5, L"本体シリアルNO"},
    {6, L"パスワード"},
    {7, L"アップデート案内"},
    {8, L"登録内容変更"},
    {9, L"取扱説明書"},
    {10, L"WiFiの設定"},
    {11, L"ユーザー登録"},
    {12, L"送信"},
    {13, L"中止"},
    {14, L"お名前"},
    {15, L"会社名"},
    {16, L"  〒"},
    {17, L"住所"},
    {18, L"電話"},
    {19, L"ファックス"},
    {20, L"メールアドレス"},
    {21, L"購入店名"},
    {22, L"モード"},
    {23, L"クライアント"},
    {24, L"スタンドアロン"},
    {25, L"セキュリティ"},
    {26, L"なし"},
    {27, L"WPA"},
    {28, L"WPA2"},
    {29, L"SSID"},
    {30, L"IP アドレス"},
    {31, L"自動"},
    {32, L"手動"},
    {33, L"設定リセット"},
    {34, L"パスワードを表示"},
    {35, L"MAC アドレス"},
    {36, L"保存"},
    {37, L"キャンセル"},
    {39, L"IDとパスワードを確認してください。"},
    {40, L"サーバーに接続しています... \r\n"},
    {41, L"サーバーからの応答がありません。"},
    {42, L"再試行してください。"},
    {43, L"認証確認がとれていません。もう一度登録しますか？"},
    {44, L"送信できませんでした！メールアドレスを確認して下さい。"},
    {45, L"登録できませんでした"},
    {46, L"メールを確認して認証を行ってください。"},
    {47, L"アップデートするためには認証作業が必要です。"},
    {49, L"本体とカードが一致しません。"},
    {50, L"現在のソフトは最新です。"},
    {52, L"Downloading client udate... \r\n"},
    {53, L"Error downloading data"},
    {54, L"Memory Error"},
    {55, L"ダウンロード失敗 (1)"},
    {56, L"ダウンロード失敗 (2)"},
    {57, L"ダウンロード失敗 (3)"},
    {58, L"SDカードに書込みできません。 (%d)"},
    {59, L" - %d bytes OK\r\n"},
    {60, L"Update failed"},
    {62, L"アップデート完了"},
    {63, L"ダウンロードソフト: "},
    {65, L"取扱説明書ダウンロード..."},
    {66, L"File cannot be saved"},
    {67, L"未入力欄があります。"},
    {68, L"新しいアプリケーションに変わっています\n\"アップデートチェック\"を行ってから\n\"登録内容変更\"へお進みください"},
    {69, L"ユーザー登録につきまして"},
    {70, L"同意する"},
    {71, L"同意しない"},
    {0, L""},
};
struct ActiveLanguage {
  std::uint16_t languageId;
  const MessageTable* table;
};

// A value other than 0x0411 gets the English table but is kept as given: 0x0407 yields {0x0407,
// kEnglish}, and UiLanguage then returns 0x0407.
ActiveLanguage Select(std::uint16_t languageId) {
  return {languageId, languageId == kLangJapanese ? kJapanese : kEnglish};
}

// Chosen once, before any thread of the program exists.
ActiveLanguage g_language = Select(QueryUserUiLanguage());

}  // namespace

const wchar_t* GetMsg(std::int32_t id) {
  for (const MessageTable* e = g_language.table;; ++e) {
    // Tested before the match, so id 0 gives the empty string and the scan stays inside the table.
    // GetMsg(38) passes 37 and 39, reaches the 0 entry and gives the same.
    if (e->id == 0) return L"";
    if (e->id == id) return e->text;
  }
}

void ApplyCaptions(const CaptionPair* captions, CDialog& window) {
  for (const CaptionPair* p = captions; p->messageId != 0; ++p) {
    // A message id without a table entry still reaches SetWindowText, with an empty string, so
    // such a pair blanks the caption instead of leaving it alone.
    if (IControl* control = window.GetDlgItem(p->controlId)) control->SetWindowText(GetMsg(p->messageId));
  }
}

std::uint16_t UiLanguage() { return g_language.languageId; }

// The value and its table are replaced without a lock, so no other thread may be in GetMsg or
// UiLanguage meanwhile.
void SelectLanguage(std::uint16_t languageId) { g_language = Select(languageId); }

// No count comes with the table, so a caller has to stop at the entry with id 0.
const MessageTable* EnglishTable() { return kEnglish; }
const MessageTable* JapaneseTable() { return kJapanese; }
