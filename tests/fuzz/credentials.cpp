// pass.ini as the card may hold it: reading never gives more than the serial
// number's 9 bytes or the password's 19 characters, and what was read saves
// and reads back unchanged (the password then protected under the key).
#include <fstream>
#include <optional>
#include <string>

#include "FuzzCheck.h"
#include "base/Text.h"
#include "service/Credentials.h"

namespace {

constexpr std::size_t kSerialMaxBytes = 9;
constexpr std::size_t kPasswordMaxChars = 19;

struct Setup {
  kr7314::fuzz::ScratchCard card;
  std::filesystem::path keyFolder = card.Root() / "key";  // never the user's own key
};

void WriteFile(const char* name, std::string_view bytes) {
  std::ofstream out(name, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.close();
  FUZZ_CHECK(out.good());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kr7314;
  static Setup setup;
  WriteFile("pass.ini", fuzz::Bytes(data, size));

  const Credentials read = LoadCredentials(setup.keyFolder);
  if (read.serialNumber) FUZZ_CHECK(read.serialNumber->size() <= kSerialMaxBytes);
  if (read.password) FUZZ_CHECK(read.password->size() <= kPasswordMaxChars);
  if (read.passwordUnreadable) FUZZ_CHECK(!read.password);  // never junk as the password
  if (read.serialNumber) FUZZ_CHECK(read.serialNumber->find_first_of(L"\r\n") == std::wstring::npos);

  // What was read is saved as the client saves it and read back unchanged.
  const std::wstring serial = read.serialNumber.value_or(L"");
  const std::wstring password = read.password.value_or(L"");
  if (text::ToUtf8(serial).size() > kSerialMaxBytes) return 0;  // read from bytes that were not UTF-8
  FUZZ_CHECK(SaveCredentials(serial, password, setup.keyFolder));
  const Credentials again = LoadCredentials(setup.keyFolder);
  FUZZ_CHECK(again.serialNumber == serial);
  FUZZ_CHECK(again.password == password);
  return 0;
}
