/*
 * Checks which UI language id the locale variables of a POSIX environment lead to, without
 * touching the real environment. Each test describes an environment as a map, LanguageFor answers
 * the lookups of UiLanguageFromEnvironment from it, and the id that comes back is compared with
 * 0x0411, Japanese. No state outlives a call, so the cases do not depend on their order.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "platform/posix/PosixUiLanguage.h"

namespace kr7314 {

namespace {

using Env = std::map<std::string, std::string>;

std::uint16_t LanguageFor(const Env& env) {
  return UiLanguageFromEnvironment([&](const char* name) -> const char* {
    auto it = env.find(name);
    // A missing name gives nullptr, as getenv does, while a name mapped to "" gives an empty
    // string, so a case can tell unset from empty.
    return it == env.end() ? nullptr : it->second.c_str();
  });
}

TEST(UiLanguage, JapaneseLocaleOnlyGives0x0411) {
  EXPECT_EQ(LanguageFor({{"LANG", "ja_JP.UTF-8"}}), 0x0411);
  EXPECT_EQ(LanguageFor({{"LANG", "ja_JP.eucJP"}}), 0x0411);
  EXPECT_EQ(LanguageFor({{"LANG", "ja"}}), 0x0411);
  for (const char* locale : {"C", "POSIX", "C.UTF-8", "en_US.UTF-8", "de_DE.UTF-8", "zh_CN.UTF-8",
                             "jv_ID.UTF-8", "", "garbage"}) {
    const auto id = LanguageFor({{"LANG", locale}});
    EXPECT_NE(id, 0x0411) << locale;
    EXPECT_NE(id, 0) << locale;
  }
  EXPECT_NE(LanguageFor({}), 0x0411);
}

TEST(UiLanguage, GettextPrecedence) {
  struct Case {
    Env env;
    bool japanese;
  };
  // LC_ALL goes before LC_MESSAGES and LANG, and the first non-empty entry of LANGUAGE decides:
  // "en:ja" is not Japanese, ":ja_JP" is.
  const Case cases[] = {
      {{{"LC_ALL", "ja_JP.UTF-8"}, {"LANG", "en_US.UTF-8"}}, true},
      {{{"LC_ALL", "en_US.UTF-8"}, {"LC_MESSAGES", "ja_JP.UTF-8"}, {"LANG", "ja_JP.UTF-8"}}, false},
      {{{"LC_MESSAGES", "ja_JP.UTF-8"}, {"LANG", "en_US.UTF-8"}}, true},
      {{{"LC_ALL", ""}, {"LANG", "ja_JP.UTF-8"}}, true},  // empty means unset
      // LANGUAGE overrides the locale...
      {{{"LANGUAGE", "ja"}, {"LANG", "en_US.UTF-8"}}, true},
      {{{"LANGUAGE", "en:ja"}, {"LC_ALL", "ja_JP.UTF-8"}}, false},
      {{{"LANGUAGE", ":ja_JP"}, {"LANG", "de_DE.UTF-8"}}, true},
      // ...but not the C locale, and not when no locale is set at all.
      {{{"LANGUAGE", "ja"}, {"LANG", "C"}}, false},
      {{{"LANGUAGE", "ja"}, {"LC_ALL", "POSIX"}, {"LANG", "ja_JP.UTF-8"}}, false},
      {{{"LANGUAGE", "ja"}}, false},
  };
  for (const auto& c : cases) {
    std::string description;
    for (const auto& [k, v] : c.env) description += k + "=" + v + " ";
    EXPECT_EQ(LanguageFor(c.env) == 0x0411, c.japanese) << description;
  }
}

}  // namespace

}  // namespace kr7314
