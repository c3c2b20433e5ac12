/*
 * Checks the line that DetailLine makes from a FailureDetail: which words surround the address,
 * path or cause for each kind of failure, in English and Japanese. One table holds both languages,
 * so each case is formatted twice from the same detail.
 */
#include <gtest/gtest.h>

#include <string>

#include "base/FailureLine.h"
#include "base/MessageCatalogue.h"
#include "base/UserMessage.h"

namespace kr7314 {

namespace {

TEST(RunLinesDetail, EachKindInEachLanguage) {
  const Catalogue english(0x0409), japanese(kLangJapanese);
  struct Case {
    const char* name;
    FailureDetail detail;
    const wchar_t* en;
    const wchar_t* ja;
  };
#ifdef _WIN32
// A macro, not a constant, because the expected texts join it to their neighbours as adjacent
// literals. Card paths are shown with the platform's own separator, whereas the path of a file the
// user chose stays as given.
#define SEP L"\\"
#else
#define SEP L"/"
#endif
  // Empty parts take their punctuation with them: without a cause there is no colon, and without a
  // proxy no mention of one. Carriage return and line feed each become a blank, hence the two
  // blanks in "Read-only  file system", and the break at the end leaves nothing. The kind None
  // gives an empty line even when the other fields are filled.
  const Case cases[] = {
      {"transfer",
       {FailureKind::Transfer, L"http://127.0.0.1:9/script/update.php", L"Couldn't connect to server", L""},
       L"Service address: http://127.0.0.1:9/script/update.php (libcurl: Couldn't connect to server)",
       L"サービスのアドレス: http://127.0.0.1:9/script/update.php (Couldn't connect to server)"},
      {"transfer through a proxy",
       {FailureKind::Transfer, L"http://s/script/get.php", L"Timeout was reached", L"http://proxy:3128"},
       L"Service address: http://s/script/get.php (libcurl: Timeout was reached) through proxy http://proxy:3128",
       L"サービスのアドレス: http://s/script/get.php (Timeout was reached)、プロキシ http://proxy:3128 経由"},
      {"service answer",
       {FailureKind::ServiceAnswer, L"http://s/script/get.php", L"no \"BF\" mark", L""},
       L"Service answer from http://s/script/get.php: no \"BF\" mark",
       L"http://s/script/get.php からのサービスの応答: no \"BF\" mark"},
      {"card file with the card's separators",
       {FailureKind::CardFile, L"maps\\eu\\a.bin", L"Permission denied", L""},
       L"Card file maps" SEP L"eu" SEP L"a.bin: Permission denied",
       L"カードのファイル maps" SEP L"eu" SEP L"a.bin: Permission denied"},
      {"a file the user chose, not one of the card's",
       {FailureKind::File, L"/home/u/m.pdf", L"No such file or directory", L""},
       L"File /home/u/m.pdf: No such file or directory", L"ファイル /home/u/m.pdf: No such file or directory"},
      {"card folder, cause without a text",
       {FailureKind::CardFolder, L"maps", L"", L""}, L"Card folder maps", L"カードのフォルダー maps"},
      {"a fault of the program", {FailureKind::Internal, L"", L"vector::reserve", L""}, L"Fault in kr7314: vector::reserve",
       L"kr7314 の内部の不具合: vector::reserve"},
      {"line breaks in a cause stay on one line",
       {FailureKind::CardFile, L"a.bin", L"Read-only\r\nfile system\n", L""},
       L"Card file a.bin: Read-only  file system", L"カードのファイル a.bin: Read-only  file system"},
      {"nothing to say", {FailureKind::None, L"x", L"y", L""}, L"", L""},
  };
#undef SEP
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(DetailLine(c.detail, english), c.en);
    EXPECT_EQ(DetailLine(c.detail, japanese), c.ja);
  }
}

}  // namespace

}  // namespace kr7314
