/*
 * Checks what the command line parser accepts and refuses, and how refusals and the channel are
 * worded in English and Japanese. ParseProgramOptions turns arguments into options plus a list of
 * errors, and UsageErrorLine words one error with a given catalogue. Some tests compare the full
 * wording, others only which arguments were refused. ChannelLine is tested apart from the parser,
 * from an address, a choice of trusted roots and a signed-list flag.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/CommandLine.h"
#include "app/Usage.h"
#include "base/MessageCatalogue.h"

namespace kr7314 {

namespace {

TEST(UsageErrorLines, EachRefusalIsOneLineInTheUsersLanguage) {
  const struct {
    // The program's own name is not among the arguments; the first entry is already an option or a
    // stray word.
    std::vector<std::string> args;
    std::wstring english;
    std::wstring japanese;
  } cases[] = {
      {{"--bogus"}, L"kr7314: unknown option '--bogus' (see kr7314 --help)",
       L"kr7314: 不明なオプション '--bogus' (kr7314 --help を参照)"},
      {{"stray"}, L"kr7314: unexpected argument 'stray' (see kr7314 --help)",
       L"kr7314: 余分な引数 'stray' (kr7314 --help を参照)"},
      {{"--card"}, L"kr7314: option --card needs a value (see kr7314 --help)",
       L"kr7314: オプション --card には値が必要です (kr7314 --help を参照)"},
      {{"--message-timeout", "1.5"},
       L"kr7314: option --message-timeout takes whole seconds from 1 to 86400, not '1.5' (see kr7314 --help)",
       L"kr7314: オプション --message-timeout には 1 から 86400 までの整数の秒数を指定してください('1.5' は使えません)"
       L" (kr7314 --help を参照)"},
      {{"--manual", "--save-to", "日本.pdf", "ファイル"}, L"kr7314: unexpected argument 'ファイル' (see kr7314 --help)",
       L"kr7314: 余分な引数 'ファイル' (kr7314 --help を参照)"},
      {{"--save-to", "m.pdf"}, L"kr7314: --save-to needs --manual (see kr7314 --help)",
       L"kr7314: --save-to は --manual と一緒に使います (kr7314 --help を参照)"},
      {{"--check", "--manual"}, L"kr7314: --check cannot be combined with --manual: a check changes nothing (see kr7314 --help)",
       L"kr7314: --check は --manual と一緒に使えません(確認は何も変更しません) (kr7314 --help を参照)"},
      {{"--wifi", "b"}, L"kr7314: --wifi cannot be combined with b: it edits the WiFi settings only (see kr7314 --help)",
       L"kr7314: --wifi は b と一緒に使えません(WiFi 設定の編集だけを行います) (kr7314 --help を参照)"},
  };
  // An error carries no language: each row is parsed once, and the same error is worded by both
  // catalogues. A catalogue made without a language is the English one.
  const Catalogue english;
  const Catalogue japanese(kLangJapanese);
  for (const auto& c : cases) {
    const ProgramOptions options = ParseProgramOptions(c.args);
    // Guards the errors[0] below and shows that one mistake gives one error. In the row with the
    // Japanese file name, --save-to consumes that name as its value, so only the word after it is
    // stray.
    ASSERT_EQ(options.errors.size(), 1u) << ::testing::PrintToString(c.args);
    EXPECT_EQ(UsageErrorLine(english, options.errors[0]), c.english);
    EXPECT_EQ(UsageErrorLine(japanese, options.errors[0]), c.japanese);
  }
}

// A check changes nothing: whatever would is refused beside it, in any order.
TEST(UsageErrorLines, OptionsThatContradictACheckAreRefused) {
  // The refused arguments are compared as a list, so number and order count: --check with --manual
  // and --save-to must report both, in that order. Short switches are reported without their
  // prefix, "/e" as "e" and "-b" as "b". The last two rows have no --check: they show that
  // --save-to is accepted with --manual and refused without it.
  const struct {
    std::vector<std::string> args;
    std::vector<std::string> refused;
  } cases[] = {
      {{"--check", "--forget-credentials"}, {"--forget-credentials"}},
      {{"--manual", "--check"}, {"--manual"}},
      {{"--check", "--manual", "--save-to", "x.pdf"}, {"--manual", "--save-to"}},
      {{"b", "--check"}, {"b"}},
      {{"--check", "/e"}, {"e"}},
      {{"--check", "-b", "--console"}, {"b"}},
      {{"--check", "--console", "--card", "x"}, {}},
      {{"--manual", "--save-to", "x.pdf"}, {}},
      {{"--console", "--save-to", "x.pdf"}, {"--save-to"}},
  };
  for (const auto& c : cases) {
    const ProgramOptions options = ParseProgramOptions(c.args);
    std::vector<std::string> refused;
    // Only the argument is kept, so these rows say which options are refused but not for what
    // reason.
    for (const auto& error : options.errors) refused.push_back(error.argument);
    EXPECT_EQ(refused, c.refused) << ::testing::PrintToString(c.args);
  }
}

// --wifi edits the settings and does nothing else: an option that asks for a
// run is refused beside it; the terminal and the card go with it.
TEST(UsageErrorLines, OptionsBesideWiFiAreRefused) {
  // The option beside --wifi is the one reported, whichever comes first: "--manual --wifi" refuses
  // --manual. An empty list means that the combination is accepted.
  const struct {
    std::vector<std::string> args;
    std::vector<std::string> refused;
  } cases[] = {
      {{"--wifi", "--check"}, {"--check"}},
      {{"--manual", "--wifi"}, {"--manual"}},
      {{"--wifi", "--history"}, {"--history"}},
      {{"--wifi", "--forget-credentials"}, {"--forget-credentials"}},
      {{"/b", "--wifi"}, {"b"}},
      {{"--wifi", "e"}, {"e"}},
      {{"--wifi", "--console", "--card", "x"}, {}},
  };
  for (const auto& c : cases) {
    const ProgramOptions options = ParseProgramOptions(c.args);
    // The flag is set even in rows with a refusal, so a caller has to look at the errors as well
    // before acting on it.
    EXPECT_TRUE(options.wifi);
    std::vector<std::string> refused;
    for (const auto& error : options.errors) refused.push_back(error.argument);
    EXPECT_EQ(refused, c.refused) << ::testing::PrintToString(c.args);
  }
}

// The channel line judges the address in effect: https is TLS (trusting the
// system's roots, a maker's CA besides them, or that CA alone), plain http
// (whatever the host, whatever the trust) is not, and a built-in service key
// adds the signed list.
TEST(VersionChannel, SaysTlsOrPlainHttpWhomItTrustsAndWhetherTheListIsSigned) {
  using enum TrustedRoots;
  const struct {
    const char* base;
    TrustedRoots roots;
    bool signedList;
    std::wstring english;
    std::wstring japanese;
  } cases[] = {
      {"https://updates.example.com", System, false, L"channel: TLS (system roots)", L"通信路: TLS(システムのルート証明書)"},
      {"HTTPS://updates.example.com:8443", System, true, L"channel: TLS (system roots), signed list",
       L"通信路: TLS(システムのルート証明書)、署名付きのファイル一覧"},
      {"https://updates.example.com", SystemAndMaker, false, L"channel: TLS (system roots and maker's CA)",
       L"通信路: TLS(システムのルート証明書とメーカーの認証局)"},
      {"https://updates.example.com", MakerOnly, true, L"channel: TLS (maker's CA), signed list",
       L"通信路: TLS(メーカーの認証局)、署名付きのファイル一覧"},
      {"http://updates.example.com", System, false, L"channel: plain HTTP", L"通信路: 平文の HTTP"},
      {"http://updates.example.com", MakerOnly, false, L"channel: plain HTTP", L"通信路: 平文の HTTP"},
      {"http://127.0.0.1:8314", SystemAndMaker, true, L"channel: plain HTTP, signed list",
       L"通信路: 平文の HTTP、署名付きのファイル一覧"},
      {"http://https.example.com", System, false, L"channel: plain HTTP", L"通信路: 平文の HTTP"},
      {"https:/updates.example.com", System, false, L"channel: plain HTTP", L"通信路: 平文の HTTP"},
  };
  const Catalogue english;
  const Catalogue japanese(kLangJapanese);
  for (const auto& c : cases) {
    EXPECT_EQ(ChannelLine(english, c.base, c.roots, c.signedList), c.english) << c.base;
    EXPECT_EQ(ChannelLine(japanese, c.base, c.roots, c.signedList), c.japanese) << c.base;
  }
}

// "/?" and "-?" are how Windows programs are asked for help.
TEST(UsageErrorLines, HelpIsAskedForInEveryUsualSpelling) {
  // Each spelling is parsed alone and must set the flag without leaving an error.
  for (const char* asked : {"--help", "-h", "/?", "-?"}) {
    const ProgramOptions options = ParseProgramOptions({asked});
    EXPECT_TRUE(options.help) << asked;
    EXPECT_TRUE(options.errors.empty()) << asked;
  }
  // Near misses are ordinary mistakes with one error each. The prefixes are not interchangeable:
  // "-h" asks for help but "/h" does not, and "?" needs a single "/" or "-" before it.
  for (const char* other : {"?", "/h", "--?"}) {
    const ProgramOptions options = ParseProgramOptions({other});
    EXPECT_FALSE(options.help) << other;
    EXPECT_EQ(options.errors.size(), 1u) << other;
  }
}

}  // namespace

}  // namespace kr7314
