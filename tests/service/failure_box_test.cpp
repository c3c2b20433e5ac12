// The text of a failure box, as both front ends show it: the catalogue's
// text as it always was, then what failed and what to do next, wholly in the
// user's language.
#include <gtest/gtest.h>
#include <openssl/x509_vfy.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "base/FailureLine.h"
#include "base/MessageCatalogue.h"
#include "base/MessageIds.h"
#include "base/Text.h"
#include "net/HttpSession.h"
#include "service/FailureDetails.h"

namespace kr7314 {

namespace {

namespace fs = std::filesystem;

// Both catalogues are built once, during static initialisation, and stay const, so the tests share
// them without affecting each other. Each expectation has to use the catalogue of its own
// language, because that object decides which language FailureBoxText and FailureExplanation
// answer in.
const Catalogue kEnglish(0x0409);
const Catalogue kJapanese(kLangJapanese);

// The ranges are written out, so the answer does not depend on the locale as iswalpha's would.
// Kana, kanji and full-width Latin letters count as no letter.
bool IsAsciiLetter(wchar_t c) { return (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z'); }

// The English words in `text` once what is no word is passed over: addresses
// and paths, numbers, bytes quoted from an answer, and the names of programs,
// formats and units, which Japanese text writes as they are.
std::vector<std::wstring> EnglishWords(const std::wstring& text) {
  // A name passes only when it equals the whole token, case included: "MD5" passes, while "md5" or
  // "PDF." would be reported as a word. A new name that Japanese text keeps in Latin letters has
  // to be added here.
  static const std::wstring kNames[] = {L"libcurl", L"kr7314", L"MiB", L"MD5", L"HTTP", L"PDF", L"UTF-8",
                                        L"Authenticode", L"ver.dat", L"pass.ini", L"TLS"};
  // The first pass drops the quotation marks and all that stands between them. It runs before the
  // splitting, since a quoted answer may contain spaces. A quote that is never closed drops the
  // rest of the text.
  std::wstring unquoted;
  bool quoted = false;
  for (wchar_t c : text) {
    if (c == L'"') quoted = !quoted;
    else if (!quoted) unquoted.push_back(c);
  }
  std::vector<std::wstring> words;
  std::wstring token;
  // Judges the token collected so far and empties it for the next one. An empty token has no
  // letters and adds nothing, so this can be called at every separator, also at several in a row.
  const auto take = [&] {
    const bool place = token.find(L'/') != std::wstring::npos || token.find(L'\\') != std::wstring::npos;
    bool named = false;
    for (const std::wstring& name : kNames) named = named || token == name;
    int letters = 0;
    for (wchar_t c : token) letters += IsAsciiLetter(c) ? 1 : 0;
    // Two letters are the least that counts as a word, so "500" and a lone "B" pass, while "No" is
    // reported.
    if (!place && !named && letters >= 2) words.push_back(token);
    token.clear();
  };
  // Every character outside the set below ends a token, Japanese ones included, so "PDF" directly
  // followed by kana is still compared as "PDF" alone.
  for (wchar_t c : unquoted) {
    // A token is a run of what addresses, paths and names are made of.
    const bool part = c < 0x80 && (IsAsciiLetter(c) || (c >= L'0' && c <= L'9') || c == L'/' || c == L'\\' ||
                                   c == L'.' || c == L':' || c == L'-' || c == L'_' || c == L'@');
    if (part) token.push_back(c);
    else take();
  }
  // Text that ends in a word has no separator after it. Without this call "No space left" would
  // lose "left".
  take();
  return words;
}

// Takes the headline and the explanation from the same catalogue, so a box built here cannot mix
// languages.
std::wstring Box(std::int32_t messageId, const FailureDetail& detail, const Catalogue& texts) {
  return FailureBoxText(texts.GetMsg(messageId), detail, texts);
}

// Gives the form in which the box is expected to show a card path: absolute, with "." and ".."
// resolved by text alone, so the file need not exist. The result depends on the working directory
// at the time of the call.
std::wstring Absolute(const fs::path& path) {
  return text::FromUtf8(text::PathToUtf8(fs::absolute(path).lexically_normal()));
}

// Each case is one failure with its whole expected box in both languages. The texts are compared
// in full, so a change of wording, punctuation or line breaks in either catalogue has to be made
// here too.
TEST(FailureBox, TheCatalogueTextThenWhatFailedAndWhatNext) {
  const std::wstring update = L"http://127.0.0.1:1/script/update.php";
  const std::wstring file = L"http://127.0.0.1:1/script/get.php";
  // CardFailure is given the relative "maps/a.bin" below, yet the box must name the file by its
  // absolute path.
  const std::wstring cardFile = Absolute("maps/a.bin");
  struct Case {
    const char* name;
    std::wstring headlineEn, headlineJa;  // the box's own text, exactly as before
    // Members left out at the end of an initialiser keep their defaults. Only the stalled service
    // names its next step; in the other cases the expected advice has to follow from the rest of
    // the detail.
    FailureDetail detail;
    std::wstring en, ja;                  // what follows the blank line
  };
  // The headlines are passed to FailureBoxText as they stand and not looked up, so these literals
  // test how the box is put together, not the catalogue's entries.
  const std::wstring create2En = L"Cannot create file (2)", create2Ja = L"SDカードに書込みできません。 (2)";
  // A cause with wording of its own replaces libcurl's text: "Failed to connect" appears in
  // neither language. A rare one keeps libcurl's words in English and shows only the code in
  // Japanese, 47 for too many redirects. The system error likewise shows its number, written as
  // ENOTDIR because the value differs between platforms.
  const Case cases[] = {
      {"a card too small", create2En, create2Ja, {FailureKind::CardSpace, L"500", {}, {}},
       L"The card needs 500 MiB more free space\n"
       L"Free space on the card or use a larger card, then run the update again",
       L"カードの空き容量があと 500 MiB 必要です\n"
       L"カードの空き容量を増やすか、より大きなカードを使ってから、もう一度アップデートを実行してください"},
      {"no service", L"Cannot connect to server", L"サーバーからの応答がありません。",
       {FailureKind::Transfer, update, TransferCause(CURLE_COULDNT_CONNECT, "Failed to connect", false), {}},
       L"Service address: " + update + L" (libcurl: no connection could be made)\n"
       L"Check the network connection; the service at " + update + L" did not answer",
       L"サービスのアドレス: " + update + L" (接続できません)\n"
       L"ネットワークの接続を確認してください。" + update + L" のサービスが応答しませんでした"},
      {"a service that went silent after the connection", L"Download cannot be completed (1)", L"ダウンロード失敗 (1)",
       {FailureKind::Transfer, file, TransferCause(CURLE_OPERATION_TIMEDOUT, "Operation too slow", true), {},
        NextStep::ServiceStalled},
       L"Service address: " + file + L" (libcurl: the service took the connection and then sent nothing in time)\n"
       L"The service at " + file + L" took the connection and then stopped answering; run the update again later",
       L"サービスのアドレス: " + file + L" (サービスは接続を受け付けましたが、その後時間内に何も送ってきませんでした)\n" +
           file + L" のサービスは接続を受け付けた後、応答しなくなりました。しばらくしてからもう一度アップデートを実行してください"},
      {"a proxy that wants a password", L"Cannot connect to server", L"サーバーからの応答がありません。",
       {FailureKind::ProxyPassword, update, {}, L"http://proxy.example:3128"},
       L"The proxy http://proxy.example:3128 asks for a user name and password\n"
       L"Put the proxy's user name and password into the proxy setting, then run the update again",
       L"プロキシ http://proxy.example:3128 がユーザー名とパスワードを求めています\n"
       L"プロキシの設定にユーザー名とパスワードを入れてから、もう一度アップデートを実行してください"},
      {"a card that filled up while a file was written", create2En, create2Ja,
       CardFailure({CardWriteResult::CreateFailed, std::make_error_code(std::errc::no_space_on_device), "maps/a.bin",
                    false}),
       L"Card file " + cardFile + L": no space left on the card\n"
       L"Free space on the card or use a larger card, then run the update again",
       L"カードのファイル " + cardFile + L": カードに空きがありません\n"
       L"カードの空き容量を増やすか、より大きなカードを使ってから、もう一度アップデートを実行してください"},
      {"a locked card", L"Cannot create file (1)", L"SDカードに書込みできません。 (1)",
       {FailureKind::CardWriteProtected, L"/media/card/a.bin", {}, {}},
       L"Card file " + ShownPath(L"/media/card/a.bin") + L": the card is write-protected: slide its lock switch to unlock it\n"
       L"Unlock the card, then run the update again",
       L"カードのファイル " + ShownPath(L"/media/card/a.bin") + L": カードは書き込み禁止です。ロックスイッチをずらして解除してください\n"
       L"カードのロックを解除してから、もう一度アップデートを実行してください"},
      {"an answer of no use", L"Invalid Response from server", L"再試行してください。",
       {FailureKind::ServiceAnswer, update, AnswerLengthCause(1), {}},
       L"Service answer from " + update + L": answer of 1 byte\n"
       L"Run the update again later; if the same message comes again, tell your distributor",
       update + L" からのサービスの応答: 応答は 1 バイトです\n"
       L"しばらくしてからもう一度アップデートを実行してください。同じメッセージが出る場合は販売店にお知らせください"},
      {"a rare libcurl failure keeps its words in English, its number in Japanese", L"Cannot connect to server",
       L"サーバーからの応答がありません。",
       {FailureKind::Transfer, update, TransferCause(CURLE_TOO_MANY_REDIRECTS, "Maximum (5) redirects followed", false),
        {}},
       L"Service address: " + update + L" (libcurl: Maximum (5) redirects followed)\n"
       L"Check the network connection; the service at " + update + L" did not answer",
       L"サービスのアドレス: " + update + L" (libcurl のエラー 47)\n"
       L"ネットワークの接続を確認してください。" + update + L" のサービスが応答しませんでした"},
      {"a rare system error likewise", create2En, create2Ja,
       {FailureKind::CardFolder, L"/media/card/maps", SystemErrorCause(std::make_error_code(std::errc::not_a_directory)), {}},
       L"Card folder " + ShownPath(L"/media/card/maps") + L": " + SystemErrorText(std::make_error_code(std::errc::not_a_directory)) + L"\n"
       L"Check that the card is in place and can be written, then run the update again",
       L"カードのフォルダー " + ShownPath(L"/media/card/maps") + L": システムのエラー " + std::to_wstring(ENOTDIR) + L"\n"
       L"カードが正しく挿入され、書き込めることを確認してから、もう一度アップデートを実行してください"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(FailureBoxText(c.headlineEn, c.detail, kEnglish), c.headlineEn + L"\n\n" + c.en);
    EXPECT_EQ(FailureBoxText(c.headlineJa, c.detail, kJapanese), c.headlineJa + L"\n\n" + c.ja);
    // This examines the table's own Japanese text. As the comparison before it requires the box to
    // end in exactly that text, the result covers what the code produced as well.
    EXPECT_EQ(EnglishWords(c.ja), std::vector<std::wstring>{}) << text::ToUtf8(c.ja);
  }
  // Without a detail the box is its text alone, as it always was.
  EXPECT_EQ(Box(msg::kUpdateFailed, {}, kEnglish), L"Update failed");
  EXPECT_EQ(Box(msg::kUpToDate, {}, kJapanese), kJapanese.GetMsg(msg::kUpToDate));
}

// Every cause the engine writes and every next step, in Japanese: no English
// words among them (the check itself is shown to find them).
TEST(FailureBox, JapaneseCausesHoldNoEnglishWords) {
  // Shows that the check can fail: "/a/b.bin:" is passed over for its slashes, and the three words
  // after it are reported. The next line shows the opposite, with a quoted answer, a listed name
  // before a number, and "MD5" all passing.
  EXPECT_EQ(EnglishWords(L"カードのファイル /a/b.bin: No space left"), (std::vector<std::wstring>{L"No", L"space", L"left"}));
  EXPECT_EQ(EnglishWords(L"応答の先頭は \"<html> no\" です (libcurl のエラー 56)、MD5"), std::vector<std::wstring>{});

  // The arguments cover the forms a cause can take: lengths of none, one and many, numbers that
  // differ or agree with the flag set both ways, and a second size that is absent.
  std::vector<LocalText> causes = {AnswerLengthCause(0), AnswerLengthCause(1), AnswerLengthCause(70000),
                                   FileCheckCause(3, 4, true), FileCheckCause(4, 4, false), FileCheckCause(4, 4, true),
                                   WrongSizeCause(10, 20), WrongSizeCause(10, std::nullopt)};
  CHttpSession session;
  causes.push_back(AnswerStartCause(session, "<html>Not Found"));
  causes.push_back(AnswerStartCause(session, ""));
  for (const CardPathRefusal refusal :
       {CardPathRefusal::None, CardPathRefusal::NotRelative, CardPathRefusal::NotText, CardPathRefusal::Colon,
        CardPathRefusal::ControlCharacter, CardPathRefusal::ClientFile, CardPathRefusal::ShortName,
        CardPathRefusal::TemporaryFile})
    causes.push_back(PathRefusalCause(refusal));
  // Each code is tried with and without a connection, since the flag can change the wording, as it
  // does for a timeout; that makes 26 causes. The English message is bait: copied into the
  // Japanese text, "Some", "words" and "of" would be reported.
  for (const CURLcode code :
       {CURLE_COULDNT_RESOLVE_HOST, CURLE_COULDNT_RESOLVE_PROXY, CURLE_COULDNT_CONNECT, CURLE_OPERATION_TIMEDOUT,
        CURLE_GOT_NOTHING, CURLE_RECV_ERROR, CURLE_SEND_ERROR, CURLE_PARTIAL_FILE, CURLE_SSL_CONNECT_ERROR,
        CURLE_PEER_FAILED_VERIFICATION, CURLE_SSL_CACERT_BADFILE, CURLE_ABORTED_BY_CALLBACK, CURLE_WEIRD_SERVER_REPLY})
    for (const bool connected : {false, true}) causes.push_back(TransferCause(code, "Some words of libcurl", connected));
  // The certificate's and the TLS version's own causes.
  for (const long verifyResult : {X509_V_ERR_CERT_HAS_EXPIRED, X509_V_ERR_CERT_NOT_YET_VALID,
                                   X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY, X509_V_ERR_CERT_REVOKED})
    causes.push_back(TransferCause(CURLE_PEER_FAILED_VERIFICATION, "", true, verifyResult));
  // These two repeat codes from the loop above but carry particular libcurl messages, whose
  // English words must not reach the Japanese text either.
  causes.push_back(TransferCause(CURLE_PEER_FAILED_VERIFICATION, "does not match target host name 'a'", true));
  causes.push_back(TransferCause(CURLE_SSL_CONNECT_ERROR, "unsupported protocol", true));
  for (const std::errc error : {std::errc::no_space_on_device, std::errc::read_only_file_system,
                                std::errc::permission_denied, std::errc::operation_not_permitted, std::errc::io_error,
                                std::errc::no_such_file_or_directory, std::errc::filename_too_long,
                                std::errc::not_a_directory, std::errc::too_many_files_open})
    causes.push_back(SystemErrorCause(std::make_error_code(error)));
  for (const LocalText& cause : causes) {
    EXPECT_FALSE(cause.english.empty());
    EXPECT_EQ(EnglishWords(cause.japanese), std::vector<std::wstring>{}) << text::ToUtf8(cause.japanese);
  }

  // Each kind's line and its next step, and every next step on its own.
  for (const FailureKind kind :
       {FailureKind::Transfer, FailureKind::ServiceAnswer, FailureKind::CardFile, FailureKind::CardFolder,
        FailureKind::Internal, FailureKind::CardWriteProtected, FailureKind::CardSpace, FailureKind::KeyStore,
        FailureKind::File, FailureKind::ProxyPassword}) {
    // Every kind meets every next step, 100 pairs in all, whether or not the two belong together,
    // so that no combination brings in English text.
    for (const NextStep next :
         {NextStep::Default, NextStep::CheckNetwork, NextStep::ServiceStalled, NextStep::ProxyPassword,
          NextStep::FreeSpace, NextStep::CheckCard, NextStep::UnlockCard, NextStep::TryLater,
          NextStep::ChooseOtherFile, NextStep::RunAgain}) {
      // One detail serves all kinds. The address and the proxy contain slashes and are passed over
      // wherever they appear, while the English "cause" would be reported if it were chosen over
      // its Japanese counterpart.
      const FailureDetail detail{kind, L"http://s/x.php", LocalText{L"cause", L"原因"}, L"http://p:1", next};
      const std::wstring explanation = FailureExplanation(detail, kJapanese);
      // Equal positions mean at most one line break, and with none both are npos. The next step is
      // therefore also checked by itself below.
      EXPECT_EQ(explanation.find(L'\n'), explanation.rfind(L'\n')) << "a line and a next step";
      EXPECT_FALSE(NextStepLine(detail, kJapanese).empty());
      EXPECT_EQ(EnglishWords(explanation), std::vector<std::wstring>{}) << text::ToUtf8(explanation);
    }
  }
}

}  // namespace

}  // namespace kr7314
