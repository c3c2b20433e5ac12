/*
 * Checks where the Windows proxy text comes from, with a scripted IWinHttp in place of the real
 * one. The first tests fill a FakeWinHttp, build the sources over it and compare the text found
 * and the calls recorded, since a source that answers must keep the later ones from being asked.
 * The last test goes below that interface: it builds stored WinHTTP settings byte by byte and
 * feeds them to the parser, directly and through its source.
 */
#include <windows.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "base/WinApiNames.h"
#include "platform/win32/WinProxySources.h"

namespace kr7314 {

namespace {

// WinHTTP as a test script says, recording what the sources asked.
class FakeWinHttp final : public IWinHttp {
 public:
  // The scripted answers. nullopt is a call that yields nothing, which differs from L"": an empty
  // proxy in the user's settings still counts as set and keeps automatic configuration from being
  // asked.
  std::optional<UserProxySettings> user;
  std::optional<std::wstring> forUrl;
  std::optional<std::wstring> machineDefault;

  std::vector<std::wstring> urlsAsked;
  std::vector<AutoProxyRequest> requests;
  int defaultAsked = 0;

  std::optional<UserProxySettings> UserSettings() override { return user; }
  std::optional<std::wstring> ProxyForUrl(const std::wstring& url, const AutoProxyRequest& request) override {
    urlsAsked.push_back(url);
    requests.push_back(request);
    return forUrl;
  }
  std::optional<std::wstring> DefaultProxy() override {
    ++defaultAsked;
    return machineDefault;
  }
};

// What discovery does with the sources: the first text that is not empty.
std::wstring FirstFound(const std::vector<std::unique_ptr<IProxySource>>& sources, std::string_view url) {
  // Stops at the first answer, so sources further down are not asked; the defaultAsked column
  // below relies on it.
  for (const auto& source : sources)
    if (auto found = source->Lookup(url); !found.empty()) return found;
  return {};
}

constexpr std::string_view kRoot = "http://127.0.0.1:8314/";

TEST(WinProxySourcesTest, OrderAndWhatEachSourceTakes) {
  // The three values are detection, script URL and fixed proxy list.
  const UserProxySettings fixed{true, L"http://pac/", L"http=a:1;https=b:2"};
  const UserProxySettings detectAndScript{true, L"http://pac/", std::nullopt};
  const UserProxySettings scriptOnly{false, L"http://pac/", std::nullopt};
  const UserProxySettings nothing{false, std::nullopt, std::nullopt};
  const UserProxySettings emptyProxy{true, std::nullopt, L""};
  const struct {
    const char* name;
    std::optional<UserProxySettings> user;
    std::optional<std::wstring> forUrl;
    std::optional<std::wstring> machineDefault;
    std::wstring expected;
    std::optional<AutoProxyRequest> asked;  // what automatic configuration was asked, if anything
    bool defaultAsked;
  } cases[] = {
      {"a fixed list per scheme wins unchanged", fixed, L"auto:1", L"default:1", L"http=a:1;https=b:2", std::nullopt,
       false},
      {"detection only when a script is also set", detectAndScript, L"detected:8080", L"default:1",
       L"detected:8080", AutoProxyRequest{true, L""}, false},
      {"detection finding nothing goes on to the default", detectAndScript, std::nullopt, L"default:1",
       L"default:1", AutoProxyRequest{true, L""}, true},
      {"the script when detection is off", scriptOnly, L"script:3128", std::nullopt, L"script:3128",
       AutoProxyRequest{false, L"http://pac/"}, false},
      {"an empty answer for the URL counts as nothing", scriptOnly, L"", L"default:1", L"default:1",
       AutoProxyRequest{false, L"http://pac/"}, true},
      {"no user setting: straight to the default", nothing, L"auto:1", L"default:1", L"default:1", std::nullopt,
       true},
      {"an explicit empty proxy asks no automatic configuration", emptyProxy, L"auto:1", L"default:1",
       L"default:1", std::nullopt, true},
      {"the user's settings cannot be read", std::nullopt, L"auto:1", L"default:1", L"default:1", std::nullopt, true},
      {"nothing anywhere", nothing, std::nullopt, std::nullopt, L"", std::nullopt, true},
  };
  for (const auto& c : cases) {
    // A new fake for each case, so that its counts start at zero.
    const auto fake = std::make_shared<FakeWinHttp>();
    fake->user = c.user;
    fake->forUrl = c.forUrl;
    fake->machineDefault = c.machineDefault;
    std::vector<std::unique_ptr<IProxySource>> sources;
    sources.push_back(CreateUserProxySource(fake));
    sources.push_back(CreateAutoProxySource(fake));
    sources.push_back(CreateDefaultProxySource(fake));
    EXPECT_EQ(FirstFound(sources, kRoot), c.expected) << c.name;
    if (c.asked) {
      // Exactly one request: a failed detection is not followed by a second one for the script.
      // ASSERT, as element 0 is read next.
      ASSERT_EQ(fake->requests.size(), 1u) << c.name;
      EXPECT_EQ(fake->urlsAsked[0], L"http://127.0.0.1:8314/") << c.name;
      EXPECT_EQ(fake->requests[0].autoDetect, c.asked->autoDetect) << c.name;
      EXPECT_EQ(fake->requests[0].autoConfigUrl, c.asked->autoConfigUrl) << c.name;
    } else {
      EXPECT_TRUE(fake->requests.empty()) << c.name;
    }
    EXPECT_EQ(fake->defaultAsked > 0, c.defaultAsked) << c.name;
  }
}

TEST(WinProxySourcesTest, PlatformListEndsWithTheStoredWinHttpSetting) {
  const auto fake = std::make_shared<FakeWinHttp>();
  fake->user = UserProxySettings{};
  const auto sources = CreateWinProxySources(fake);
  ASSERT_EQ(sources.size(), 4u);
  // Set after the sources were built: Lookup has to read the setting when called, not at
  // construction.
  fake->machineDefault = L"default:1";
  EXPECT_EQ(sources[2]->Lookup(kRoot), L"default:1");
  EXPECT_EQ(fake->defaultAsked, 1);
}

std::string U32(std::uint32_t v) {
  // Lowest byte first, whatever the host's order: 1023 (0x3FF) becomes FF 03 00 00.
  return {static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF), static_cast<char>((v >> 16) & 0xFF),
          static_cast<char>(v >> 24)};
}

std::string Settings(std::uint32_t header, std::uint32_t second, std::uint32_t flags, std::uint32_t length,
                     const std::string& rest) {
  // Four 4-byte fields make 16 bytes before the text. The length is written as given and not taken
  // from rest, so a case can make the two disagree.
  return U32(header) + U32(second) + U32(flags) + U32(length) + rest;
}

TEST(WinHttpSettingsTest, StoredValueGivesItsProxyTextOnlyWhenWellFormed) {
  const std::string proxy = "proxy:8080";
  const std::string bypass = U32(0) + "<local>";
  const std::string long1023(1023, 'p');
  // Of the flags, the bit of value 2 decides: 3 and 0xF2 hold it, 1 does not. As for sizes, a
  // length of 11 needs 16 + 11 = 27 bytes and the value has 26; the 18-byte value would satisfy 16
  // + 2 but falls under the 20-byte minimum. The longest text accepted is 1023.
  const struct {
    const char* name;
    std::string value;
    std::uint32_t expectedHeader;
    std::wstring expected;
  } cases[] = {
      {"well formed", Settings(24, 0, 3, 10, proxy + bypass), 24, L"proxy:8080"},
      {"other flag bits ignored", Settings(24, 0, 0xF2, 10, proxy + bypass), 24, L"proxy:8080"},
      {"the 64-bit view's header", Settings(40, 0, 2, 10, proxy + bypass), 40, L"proxy:8080"},
      {"flags bit 1 clear", Settings(24, 0, 1, 10, proxy + bypass), 24, L""},
      {"another header", Settings(40, 0, 2, 10, proxy + bypass), 24, L""},
      {"second header value not zero", Settings(24, 1, 2, 10, proxy + bypass), 24, L""},
      {"L = 1023 with 1039 bytes", Settings(24, 0, 2, 1023, long1023), 24, std::wstring(1023, L'p')},
      {"L = 1024", Settings(24, 0, 2, 1024, std::string(1024, 'p')), 24, L""},
      {"shorter than 16 + L", Settings(24, 0, 2, 11, proxy + "\0\0"), 24, L""},
      {"shorter than 20 bytes", Settings(24, 0, 2, 2, "ab").substr(0, 18), 24, L""},
      {"bytes widened without a code page", Settings(24, 0, 2, 4, "\xE9\xFF:1" + bypass), 24, L"\u00E9\u00FF:1"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ProxyFromWinHttpSettings(c.value, c.expectedHeader), c.expected) << c.name;
    const auto source = CreateWinHttpSettingsSource([&] { return std::optional<std::string>(c.value); },
                                                    c.expectedHeader);
    EXPECT_EQ(source->Lookup(kRoot), c.expected) << c.name;
  }
  // No stored value at all ends like a malformed one: an empty text, which FirstFound would pass
  // over.
  EXPECT_EQ(CreateWinHttpSettingsSource([] { return std::optional<std::string>(); }, 24)->Lookup(kRoot), L"");
}

}  // namespace

}  // namespace kr7314
