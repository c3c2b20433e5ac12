/*
 * Builds the texts the command line answers with: the help, the version report and the one-line
 * message for a wrong command line. Each is a pair of English and Japanese wordings, from which
 * In() takes the one for the given catalogue and text::Format fills the placeholders. The version
 * report is put together from the build's constants and the service address in effect, with
 * ChannelLine describing the connection from values passed in rather than looked up. The functions
 * return strings and print nothing, so output is left to the caller.
 */
#include "app/Usage.h"

#include <algorithm>

#include "base/Bilingual.h"
#include "base/Text.h"
#include "net/ServiceBaseUrl.h"
#include "net/ServiceTrust.h"
#include "service/ClientIdentity.h"

namespace kr7314 {

namespace {

// The two wordings are runs of adjacent literals that the compiler joins, and only the comma after
// the last English line parts them. Each line therefore needs its own \n, and a comma put in
// earlier would split the text in the wrong place. The text is returned without formatting, so the
// limits and defaults in it (86400, 60, 20) are plain words: when the matching constants change,
// both languages must be edited by hand. Descriptions start after 25 columns.
constexpr Bilingual kUsage{
    L"Usage: kr7314 [SWITCH...] [OPTION...]\n"
    L"Brings the unit's software on its SD card up to date. The card is the current\n"
    L"folder unless --card names it.\n"
    L"\n"
    L"Switches:\n"
    L"  b, /b, -b              unattended (batch) run: start the update at once, show\n"
    L"                         no completion message, close the window at the end\n"
    L"  e, /e, -e              finish a client update (the new client takes the\n"
    L"                         program's name), then start the update at once\n"
    L"\n"
    L"Options:\n"
    L"  --console              work in this terminal instead of the window\n"
    L"  --card DIR             use DIR as the card (counts as confirming it)\n"
    L"  --check                only tell what an update would download: no logs are\n"
    L"                         uploaded and nothing is written on the card (not with\n"
    L"                         b, e, --manual, --save-to or --forget-credentials)\n"
    L"  --manual               download the user manual (in the terminal)\n"
    L"  --save-to PATH         with --manual: save it as PATH (or into folder PATH)\n"
    L"  --forget-credentials   remove the stored password from the card's pass.ini,\n"
    L"                         keeping the serial number\n"
    L"  --message-timeout SECONDS\n"
    L"                         a batch window run's message boxes close by themselves\n"
    L"                         after SECONDS (1 to 86400; default 60)\n"
    L"  --wifi                 edit the unit's WiFi settings on the card (for the\n"
    L"                         maker's service technician; with --console at the\n"
    L"                         terminal's prompts; not with b, e, --check, --manual,\n"
    L"                         --forget-credentials or --history)\n"
    L"  --history [N]          show the last N runs of this user (default 20) and exit\n"
    L"  -h, --help, /?         show this help and exit\n"
    L"  --version              show the version and build settings and exit\n"
    L"\n"
    L"A folder is used as the card when it holds ver.dat or pass.ini, when it was\n"
    L"named with --card, or when you confirm it once; on Windows also the drive\n"
    L"(E:\\) this program is kept on. Your home folder and the root of the file\n"
    L"system (on Windows the system drive and the Windows folder) are never used.\n"
    L"\n"
    L"Exit status:\n"
    L"  0    the card is up to date afterwards, or what was asked was done\n"
    L"  1    failed, or the card was not updated\n"
    L"  2    usage error (a bad option, or a folder that cannot be the card)\n"
    L"  3    --check: something would be downloaded\n"
    L"  130  interrupted (Ctrl-C)\n"
    L"\n"
    L"Environment:\n"
    L"  KR7314_SERVICE_URL     the update service's address (scheme and host),\n"
    L"                         in place of the built-in one\n",
    L"使い方: kr7314 [スイッチ...] [オプション...]\n"
    L"本体の SD カード上のソフトウェアを最新の状態にします。--card で指定しない場合は\n"
    L"現在のフォルダーをカードとして扱います。\n"
    L"\n"
    L"スイッチ:\n"
    L"  b, /b, -b              無人(バッチ)実行: すぐに更新を始め、完了メッセージを\n"
    L"                         表示せず、終了時にウィンドウを閉じます\n"
    L"  e, /e, -e              クライアントの更新を仕上げ(新しいクライアントがプログラム\n"
    L"                         の名前を引き継ぎます)、すぐに更新を始めます\n"
    L"\n"
    L"オプション:\n"
    L"  --console              ウィンドウではなくこの端末で実行します\n"
    L"  --card DIR             DIR をカードとして使います(確認したものとみなします)\n"
    L"  --check                更新でダウンロードされるファイルを表示するだけです。ログの\n"
    L"                         アップロードもカードへの書き込みも行いません(b、e、\n"
    L"                         --manual、--save-to、--forget-credentials とは併用不可)\n"
    L"  --manual               ユーザーマニュアルをダウンロードします(端末で)\n"
    L"  --save-to PATH         --manual と共に: PATH として(またはフォルダー PATH に)保存します\n"
    L"  --forget-credentials   カードの pass.ini から保存されたパスワードを削除します\n"
    L"                         (シリアル番号は残します)\n"
    L"  --message-timeout SECONDS\n"
    L"                         バッチ実行のウィンドウのメッセージは SECONDS 秒後に自動的に\n"
    L"                         閉じます(1 から 86400、既定は 60)\n"
    L"  --wifi                 カード上の本体の WiFi 設定を編集します(メーカーのサービス\n"
    L"                         担当者向け。--console と共に端末で入力します。b、e、--check、\n"
    L"                         --manual、--forget-credentials、--history とは併用不可)\n"
    L"  --history [N]          このユーザーの最近 N 回(既定は 20)の実行を表示して終了します\n"
    L"  -h, --help, /?         このヘルプを表示して終了します\n"
    L"  --version              バージョンとビルド設定を表示して終了します\n"
    L"\n"
    L"ver.dat または pass.ini があるフォルダー、--card で指定したフォルダー、または一度\n"
    L"確認したフォルダーをカードとして使います。Windows ではこのプログラムが置かれた\n"
    L"ドライブ(E:\\)も使います。ホームフォルダーとファイルシステムのルート(Windows\n"
    L"ではシステムドライブと Windows フォルダー)は決して使いません。\n"
    L"\n"
    L"終了ステータス:\n"
    L"  0    終了時にカードが最新の状態である、または指示された処理を行った\n"
    L"  1    失敗した、またはカードが更新されなかった\n"
    L"  2    使い方の誤り(不正なオプション、またはカードにできないフォルダー)\n"
    L"  3    --check: ダウンロードされるファイルがある\n"
    L"  130  中断された(Ctrl-C)\n"
    L"\n"
    L"環境変数:\n"
    L"  KR7314_SERVICE_URL     更新サービスのアドレス(スキームとホスト)。組み込みの\n"
    L"                         アドレスの代わりに使います\n",
};

constexpr Bilingual kServiceLine{L"service URL: %s", L"サービス URL: %s"};
// Follows the service address on the same line, as does kBuiltIn, so both begin with a space and
// neither has a line end; VersionText adds the \n after whichever was chosen.
constexpr Bilingual kOverridden{L" (from KR7314_SERVICE_URL; built in: %s)",
                                L" (KR7314_SERVICE_URL による。組み込み: %s)"};
constexpr Bilingual kBuiltIn{L" (built in)", L" (組み込み)"};
// Whom a TLS channel trusts: the system's roots, a maker's CA built in
// besides them, or that CA alone.
constexpr Bilingual kChannelTlsSystemRoots{L"channel: TLS (system roots)", L"通信路: TLS(システムのルート証明書)"};
constexpr Bilingual kChannelTlsSystemAndMaker{L"channel: TLS (system roots and maker's CA)",
                                              L"通信路: TLS(システムのルート証明書とメーカーの認証局)"};
constexpr Bilingual kChannelTlsMakerOnly{L"channel: TLS (maker's CA)", L"通信路: TLS(メーカーの認証局)"};
constexpr Bilingual kChannelPlainHttp{L"channel: plain HTTP", L"通信路: 平文の HTTP"};
// Brings its own separator because it is appended to a finished channel text.
constexpr Bilingual kSignedList{L", signed list", L"、署名付きのファイル一覧"};
constexpr Bilingual kKeyBuiltIn{L"publisher key: built in (signed client updates are accepted)",
                                L"発行元の鍵: 組み込み済み(署名されたクライアントの更新を受け入れます)"};
constexpr Bilingual kNoKey{L"publisher key: none (client updates are never accepted)",
                           L"発行元の鍵: なし(クライアントの更新は受け入れません)"};
// The frame around every usage error: the specific message goes in at %s. The messages below
// therefore carry neither the program's name nor a closing full stop.
constexpr Bilingual kSeeHelp{L"kr7314: %s (see kr7314 --help)", L"kr7314: %s (kr7314 --help を参照)"};
constexpr Bilingual kMissingValue{L"option %s needs a value", L"オプション %s には値が必要です"};
// The limit comes first and the rejected value second. Arguments are passed by position, so both
// languages must keep the %d before the %s, even where another word order would read better. The
// same holds for kBadHistoryCount.
constexpr Bilingual kBadMessageTimeout{
    L"option --message-timeout takes whole seconds from 1 to %d, not '%s'",
    L"オプション --message-timeout には 1 から %d までの整数の秒数を指定してください('%s' は使えません)"};
constexpr Bilingual kUnknownOption{L"unknown option '%s'", L"不明なオプション '%s'"};
constexpr Bilingual kUnexpectedArgument{L"unexpected argument '%s'", L"余分な引数 '%s'"};
constexpr Bilingual kBadHistoryCount{
    L"option --history takes a number of runs from 1 to %d, not '%s'",
    L"オプション --history には 1 から %d までの実行の数を指定してください('%s' は使えません)"};
// In this message and the two after it, %s is the other option of the clash, which the error
// carries as its argument; the option that rules it out is already in the text.
constexpr Bilingual kWithCheck{L"--check cannot be combined with %s: a check changes nothing",
                               L"--check は %s と一緒に使えません(確認は何も変更しません)"};
constexpr Bilingual kWithHistory{L"--history cannot be combined with %s: it only shows the runs recorded",
                                 L"--history は %s と一緒に使えません(記録された実行を表示するだけです)"};
constexpr Bilingual kWithWiFi{L"--wifi cannot be combined with %s: it edits the WiFi settings only",
                              L"--wifi は %s と一緒に使えません(WiFi 設定の編集だけを行います)"};
constexpr Bilingual kSaveToWithoutManual{L"--save-to needs --manual", L"--save-to は --manual と一緒に使います"};

}  // namespace

std::wstring UsageText(const Catalogue& texts) { return In(texts, kUsage); }

// Gives four lines, each with its line end: the version, the service address and where it comes
// from, the channel, and the publisher key.
std::wstring VersionText(const Catalogue& texts) {
  // One spelling everywhere: the product's version (the package's, the exe's)
  // and the client's number that the service and the title use.
  std::wstring out = L"kr7314 " + text::FromUtf8(KR7314_PRODUCT_VERSION) + L" (client " + std::wstring(kClientVersion) +
                     L")\n";
  // Kept in a named string because Format is given only a view of it; the characters must live
  // until the call returns. The other converted strings here are held the same way.
  const std::wstring inEffect = text::FromUtf8(ServiceBaseUrl());
  out += text::Format(In(texts, kServiceLine), {std::wstring_view(inEffect)});
  // When the address is overridden, the built-in one is shown beside it, so the report tells both.
  if (ServiceBaseUrlOverridden()) {
    const std::wstring builtIn = text::FromUtf8(BuiltInServiceBaseUrl());
    out += text::Format(In(texts, kOverridden), {std::wstring_view(builtIn)});
  } else {
    out += In(texts, kBuiltIn);
  }
  out += L"\n";
  out += ChannelLine(texts, ServiceBaseUrl(), BuiltInServiceTrust().Roots(), kServiceKeyHex[0] != '\0');
  out += L"\n";
  out += In(texts, kPublisherKeyHex[0] != '\0' ? kKeyBuiltIn : kNoKey);
  out += L"\n";
  return out;
}

std::wstring ChannelLine(const Catalogue& texts, std::string_view serviceBase, TrustedRoots roots, bool signedList) {
  // The transfer takes only http and https, so anything but https is plain.
  constexpr std::string_view kTls = "https://";
  // The size test must come first: std::equal takes its length from kTls and would read past the
  // end of a shorter address. "https:/" has 7 characters against 8 and stops there.
  const bool tls = serviceBase.size() >= kTls.size() &&
                   std::equal(kTls.begin(), kTls.end(), serviceBase.begin(), [](char wanted, char given) {
                     return wanted == (given >= 'A' && given <= 'Z' ? static_cast<char>(given - 'A' + 'a') : given);
                   });
  // Plain HTTP is the starting value and stays unless a case below replaces it. A new TrustedRoots
  // value needs its own case, or a TLS channel would be described as plain.
  std::wstring line = In(texts, kChannelPlainHttp);
  if (tls) {
    switch (roots) {
      case TrustedRoots::System:
        line = In(texts, kChannelTlsSystemRoots);
        break;
      case TrustedRoots::SystemAndMaker:
        line = In(texts, kChannelTlsSystemAndMaker);
        break;
      case TrustedRoots::MakerOnly:
        line = In(texts, kChannelTlsMakerOnly);
        break;
    }
  }
  // Independent of the channel: a plain address with a signed list gives "channel: plain HTTP,
  // signed list".
  if (signedList) line += In(texts, kSignedList);
  return line;
}

// Works in two steps: the kind selects a message and fills in the argument, then the frame is put
// around it. An unknown option --foo becomes "unknown option '--foo'" and then "kr7314: unknown
// option '--foo' (see kr7314 --help)". The result has no line end.
std::wstring UsageErrorLine(const Catalogue& texts, const UsageError& error) {
  const std::wstring argument = text::FromUtf8(error.argument);
  std::wstring what;
  // Each kind needs a case here; one without would leave `what` empty and give the frame with
  // nothing in it.
  switch (error.kind) {
    case UsageError::Kind::MissingValue:
      what = text::Format(In(texts, kMissingValue), {std::wstring_view(argument)});
      break;
    case UsageError::Kind::BadMessageTimeout:
      // The limit shown is the constant itself, so this message follows a change of it, unlike the
      // help text.
      what = text::Format(In(texts, kBadMessageTimeout), {kLongestMessageTimeoutSeconds, std::wstring_view(argument)});
      break;
    case UsageError::Kind::UnknownOption:
      what = text::Format(In(texts, kUnknownOption), {std::wstring_view(argument)});
      break;
    case UsageError::Kind::UnexpectedArgument:
      what = text::Format(In(texts, kUnexpectedArgument), {std::wstring_view(argument)});
      break;
    case UsageError::Kind::BadHistoryCount:
      what = text::Format(In(texts, kBadHistoryCount),
                          {static_cast<int>(kMostHistoryRuns), std::wstring_view(argument)});
      break;
    case UsageError::Kind::WithCheck:
      what = text::Format(In(texts, kWithCheck), {std::wstring_view(argument)});
      break;
    case UsageError::Kind::WithHistory:
      what = text::Format(In(texts, kWithHistory), {std::wstring_view(argument)});
      break;
    case UsageError::Kind::WithWiFi:
      what = text::Format(In(texts, kWithWiFi), {std::wstring_view(argument)});
      break;
    case UsageError::Kind::SaveToWithoutManual:
      // The only kind whose message has no placeholder, so the error's argument is not used.
      what = In(texts, kSaveToWithoutManual);
      break;
  }
  // `what` goes in as an argument and not as the format, so a % typed by the user is not taken for
  // a placeholder in this second pass.
  return text::Format(In(texts, kSeeHelp), {std::wstring_view(what)});
}

}  // namespace kr7314
