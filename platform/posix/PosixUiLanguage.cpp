#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/UiLanguage.h"
#include "platform/posix/PosixUiLanguage.h"

namespace kr7314 {

namespace {

// The language part of a locale name: "ja_JP.UTF-8" -> "ja".
std::string_view LanguageCode(std::string_view locale) {
  // Without a separator `end` is npos, and substr keeps the whole name.
  const auto end = locale.find_first_of("_.@");
  return locale.substr(0, end);
}

std::uint16_t IdForLanguageCode(std::string_view code) {
  struct Known {
    std::string_view code;
    std::uint16_t id;
  };
  static constexpr Known kKnown[] = {
      {"ja", 0x0411}, {"en", 0x0409}, {"de", 0x0407}, {"fr", 0x040C}, {"es", 0x0C0A},
      {"it", 0x0410}, {"zh", 0x0804}, {"ko", 0x0412}, {"pt", 0x0816}, {"ru", 0x0419},
  };
  for (const auto& k : kKnown)
    if (k.code == code) return k.id;
  return 0x0409;  // every other language gets the English texts
}

bool IsPlainCLocale(std::string_view locale) { return locale == "C" || locale == "POSIX" || locale.starts_with("C."); }

}  // namespace

std::uint16_t UiLanguageFromEnvironment(const std::function<const char*(const char*)>& getenv) {
  // Unset and empty read alike, so an empty LC_ALL falls through to LC_MESSAGES.
  auto value = [&](const char* name) -> std::string_view {
    const char* v = getenv(name);
    return v ? std::string_view(v) : std::string_view();
  };
  std::string_view locale;
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    locale = value(name);
    if (!locale.empty()) break;
  }
  if (locale.empty() || IsPlainCLocale(locale)) return 0x0409;
  // gettext lets LANGUAGE override the locale, except for the C locale.
  std::string_view language = value("LANGUAGE");
  // A colon-separated list: empty entries are skipped and the first other one decides, even if the
  // table lacks it, so ":nl:de" gives 0x0409 and "de" is never tried.
  while (!language.empty()) {
    const auto colon = language.find(':');
    const std::string_view first = language.substr(0, colon);
    if (!first.empty()) return IdForLanguageCode(LanguageCode(first));
    if (colon == std::string_view::npos) break;
    language.remove_prefix(colon + 1);
  }
  return IdForLanguageCode(LanguageCode(locale));
}

std::uint16_t QueryUserUiLanguage() {
  return UiLanguageFromEnvironment([](const char* name) { return std::getenv(name); });
}

}  // namespace kr7314
