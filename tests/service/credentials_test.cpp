#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "base/Text.h"
#include "platform/DataProtection.h"
#include "service/Credentials.h"

namespace kr7314 {

namespace fs = std::filesystem;

namespace {

std::string Base64(std::string_view bytes) {
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
  out.resize(static_cast<std::size_t>(n));
  return out;
}

std::optional<std::string> FromBase64(const std::string& text) {
  std::string out(text.size() / 4 * 3, '\0');
  const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
  if (n < 0) return std::nullopt;
  out.resize(static_cast<std::size_t>(n) - (text.ends_with("==") ? 2 : text.ends_with('=') ? 1 : 0));
  return out;
}

// A fresh folder for the test's keys (never the real home).
class TemporaryFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    m_dir = fs::temp_directory_path() / ("kr7314-credentials-" + std::to_string(std::random_device{}()));
    fs::create_directories(m_dir);
  }
  void TearDown() override { fs::remove_all(m_dir); }

  fs::path m_dir;
};

// pass.ini is named relative to the working directory, so each test works in
// a fresh card folder; ctest runs every test in its own process.
class PassIni : public TemporaryFolder {
 protected:
  void SetUp() override {
    TemporaryFolder::SetUp();
    m_previous = fs::current_path();
    fs::create_directory(m_dir / "card");
    fs::current_path(m_dir / "card");
    m_keys = m_dir / "keys";
  }
  void TearDown() override {
    fs::current_path(m_previous);
    TemporaryFolder::TearDown();
  }

  static std::string Read() {
    std::ifstream in("pass.ini", std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
  }
  static void Write(std::string_view bytes) {
    std::ofstream("pass.ini", std::ios::binary | std::ios::trunc) << bytes;
  }
  // The value of the "pass=" line as written.
  static std::string PassValue() {
    const std::string bytes = Read();
    const auto start = bytes.find("\r\r\npass=") + 8;
    return bytes.substr(start, bytes.size() - 3 - start);
  }

  fs::path m_previous;
  fs::path m_keys;
};

TEST_F(PassIni, WritesTwoLinesEndingInCrCrLfWithoutTheClearPassword) {
  Write(std::string(500, 'x'));  // an older, longer file is replaced entirely
  const std::wstring password = L"hunter2&secret";
  ASSERT_TRUE(SaveCredentials(L"123456789", password, m_keys));

  const std::string bytes = Read();
  // Two lines ending 0D 0D 0A, the second Base64 (gtest's own regex knows no
  // character classes on Windows, and std::regex trips -Werror under the sanitizers).
  const std::string head = "serial=123456789\r\r\npass=";
  ASSERT_TRUE(bytes.starts_with(head) && bytes.ends_with("\r\r\n")) << ::testing::PrintToString(bytes);
  const std::string value = bytes.substr(head.size(), bytes.size() - head.size() - 3);
  const std::size_t padding = value.size() - value.find_last_not_of('=') - 1;
  EXPECT_FALSE(value.empty());
  EXPECT_LE(padding, 2u);
  EXPECT_TRUE(std::all_of(value.begin(), value.end() - static_cast<std::ptrdiff_t>(padding), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '/';
  })) << value;
  EXPECT_EQ(bytes.find("hunter2"), std::string::npos);
  const std::string clearBase64 = Base64("hunter2&secret");
  EXPECT_EQ(bytes.find(clearBase64.substr(0, clearBase64.find('='))), std::string::npos);
  const auto blob = FromBase64(PassValue());
  ASSERT_TRUE(blob);
  EXPECT_EQ(UnprotectData(*blob, m_keys), "hunter2&secret");

  const auto loaded = LoadCredentials(m_keys);
  EXPECT_EQ(loaded.serialNumber, L"123456789");
  EXPECT_EQ(loaded.password, password);
}

TEST_F(PassIni, JapaneseRoundTripAndCharacterLimit) {
  const std::wstring japanese = L"パスワード日本語テスト";
  ASSERT_TRUE(SaveCredentials(L"日本", japanese, m_keys));
  EXPECT_TRUE(Read().starts_with("serial=\xE6\x97\xA5\xE6\x9C\xAC\r\r\npass="));
  auto loaded = LoadCredentials(m_keys);
  EXPECT_EQ(loaded.serialNumber, L"日本");
  EXPECT_EQ(loaded.password, japanese);

  // Protected passwords beyond 19 characters keep their first 19 (characters, not bytes).
  ASSERT_TRUE(SaveCredentials(L"1", std::wstring(25, L'あ'), m_keys));
  EXPECT_EQ(LoadCredentials(m_keys).password, std::wstring(19, L'あ'));
  ASSERT_TRUE(SaveCredentials(L"1", L"abcdefghijklmnopqrstuvwxyz", m_keys));
  EXPECT_EQ(LoadCredentials(m_keys).password, L"abcdefghijklmnopqrs");
}

TEST_F(PassIni, ReadsHandWrittenFiles) {
  struct Case {
    std::string file;
    std::optional<std::wstring> serial;
    std::optional<std::wstring> password;
  };
  const Case cases[] = {
      {"serial=123456789012\r\r\npass=legacy\r\r\n", L"123456789", L"legacy"},
      {"serial=12345\r\npass=legacy\n", L"12345", L"legacy"},
      {"serial=1234\r567\r\r\n", L"1234", std::nullopt},
      {"serial=42", L"42", std::nullopt},
      // A cut through a multi-byte character drops the incomplete character.
      {"serial=12\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\r\r\n", L"12日本", std::nullopt},
      {"serial=\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\r\r\n", L"日本語", std::nullopt},
      {"user=abc\r\r\npass=legacy\r\r\n", std::nullopt, L"legacy"},
      {"\r\r\npass=legacy\r\r\n", std::nullopt, L"legacy"},
      {"\xEF\xBB\xBFserial=1\r\r\npass=x\r\r\n", std::nullopt, L"x"},
      {"pass=legacy\r\r\nserial=123\r\r\n", std::nullopt, std::nullopt},
      {"Serial=1\r\r\nPass=x\r\r\n", std::nullopt, std::nullopt},
      {"serial=1\r\r\npass=first\r\r\npass=third\r\r\n", L"1", L"first"},
      // Clear passwords from earlier clients, also ones that happen to be Base64.
      {"serial=1\r\r\npass=abcd\r\r\n", L"1", L"abcd"},
      {"serial=1\r\r\npass=p@ss word\r\r\n", L"1", L"p@ss word"},
      {"serial=1\r\r\npass=\xE3\x81\x82\xE3\x81\x84\r\r\n", L"1", L"あい"},
      {"serial=1\r\r\npass=abcdefghijklmnopqrstuvwxyz\r\r\n", L"1", L"abcdefghijklmnopqrs"},
      {"serial=1\r\r\npass=\r\r\n", L"1", L""},
      {"", std::nullopt, std::nullopt},
  };
  ASSERT_TRUE(ProtectData("make a key", m_keys));
  for (const auto& c : cases) {
    Write(c.file);
    const auto loaded = LoadCredentials(m_keys);
    EXPECT_EQ(loaded.serialNumber, c.serial) << ::testing::PrintToString(c.file);
    EXPECT_EQ(loaded.password, c.password) << ::testing::PrintToString(c.file);
    EXPECT_FALSE(loaded.passwordUnreadable) << ::testing::PrintToString(c.file);
  }
  fs::remove("pass.ini");
  const auto missing = LoadCredentials(m_keys);
  EXPECT_FALSE(missing.serialNumber || missing.password);
}

// A protected password this account cannot turn back is no password: its
// bytes are never handed on as one.
TEST_F(PassIni, ProtectedPasswordThatCannotBeReadGivesNone) {
  ASSERT_TRUE(SaveCredentials(L"1", L"secret", m_keys));
  const std::string value = PassValue();
  auto expectUnreadable = [](const Credentials& loaded) {
    EXPECT_EQ(loaded.serialNumber, L"1");
    EXPECT_EQ(loaded.password, std::nullopt);
    EXPECT_TRUE(loaded.passwordUnreadable);
  };

#ifndef _WIN32
  // Another user's key (the card moved to another account); the system's own
  // protection has no second user to try it with.
  expectUnreadable(LoadCredentials(m_dir / "other"));
  EXPECT_FALSE(fs::exists(m_dir / "other"));
#endif

  // A changed character inside the blob (near its end: some systems' blobs
  // start with fields that are not checked).
  std::string tampered = value;
  const std::size_t at = value.find('=') == std::string::npos ? value.size() - 4 : value.find('=') - 4;
  tampered[at] = tampered[at] == 'A' ? 'B' : 'A';
  Write("serial=1\r\r\npass=" + tampered + "\r\r\n");
  expectUnreadable(LoadCredentials(m_keys));

  // The password typed instead is saved and read back.
  ASSERT_TRUE(SaveCredentials(L"1", L"typed again", m_keys));
  const auto again = LoadCredentials(m_keys);
  EXPECT_EQ(again.password, L"typed again");
  EXPECT_FALSE(again.passwordUnreadable);
}

#ifndef _WIN32
// The user's key lost or spoilt: the password is unreadable, and the next
// save makes a key that works, so pass.ini can be saved and read again.
TEST_F(PassIni, LostOrDamagedKeyAsksAgainAndSavesAgain) {
  struct Case {
    const char* name;
    void (*spoil)(const fs::path& keyFile);
  };
  const Case cases[] = {
      {"deleted", [](const fs::path& key) { fs::remove(key); }},
      {"truncated", [](const fs::path& key) { fs::resize_file(key, 31); }},
      {"readable by everyone",
       [](const fs::path& key) { fs::permissions(key, fs::perms::others_read, fs::perm_options::add); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path keys = m_dir / c.name;
    ASSERT_TRUE(SaveCredentials(L"123456789", L"secret", keys));
    c.spoil(keys / "protection.key");

    const auto lost = LoadCredentials(keys);
    EXPECT_EQ(lost.serialNumber, L"123456789");
    EXPECT_EQ(lost.password, std::nullopt);
    EXPECT_TRUE(lost.passwordUnreadable);

    ASSERT_TRUE(SaveCredentials(L"123456789", L"secret", keys));
    const auto saved = LoadCredentials(keys);
    EXPECT_EQ(saved.password, L"secret");
    EXPECT_FALSE(saved.passwordUnreadable);
  }
}
#endif

TEST_F(PassIni, NoPasswordIsWrittenWhenItCannotBeProtected) {
  Write("serial=1\r\r\npass=old\r\r\n");
  EXPECT_FALSE(SaveCredentials(L"2\r\n", L"new", m_keys));
  EXPECT_EQ(Read(), "serial=1\r\r\npass=old\r\r\n") << "a serial number that would split its line";
#ifndef _WIN32  // the system's own protection has no key folder to spoil
  // The key store, not pass.ini, is named, with its own error.
  std::ofstream(m_dir / "not-a-folder") << "x";
  CardWriteError error;
  EXPECT_FALSE(SaveCredentials(L"2", L"new", m_dir / "not-a-folder", error));
  EXPECT_TRUE(error.keyStore);
  EXPECT_EQ(error.path, m_dir / "not-a-folder" / "protection.key");
  EXPECT_EQ(error.error, std::errc::not_a_directory);
  EXPECT_EQ(Read(), "serial=2\r\r\npass=\r\r\n") << "the serial number kept, the old password gone, no new one";
#endif
}

}  // namespace

}  // namespace kr7314
