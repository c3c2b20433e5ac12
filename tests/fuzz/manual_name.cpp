// The manual's name from the service's answer: whatever the answer, the name
// offered and saved is one plain file name that ends in ".pdf", holds no
// separator, control or bidirectional/format character, does not start with
// '-' or '.', is no Windows device's name, and cleaning it again changes
// nothing.
#include <string>

#include "FuzzCheck.h"
#include "base/DeviceNames.h"
#include "base/Text.h"
#include "platform/OpenDocument.h"
#include "service/ManualName.h"

namespace {

bool IsForbidden(wchar_t c) {
  const auto u = static_cast<std::uint32_t>(c);
  return u < 0x20 || (u >= 0x7F && u <= 0x9F) || c == L'/' || c == L'\\' || c == L':' || u == 0x200E ||
         u == 0x200F || (u >= 0x202A && u <= 0x202E) || (u >= 0x2066 && u <= 0x2069) || u == 0xFEFF || u == 0x00AD;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kr7314;
  const std::string_view answer = fuzz::Bytes(data, size);
  for (const std::wstring& name : {ManualFileName(DefaultManualName(answer)), ManualFileName(text::FromUtf8(answer))}) {
    FUZZ_CHECK(HasPdfExtension(name));
    FUZZ_CHECK(name.size() > 4 && name.front() != L'-' && name.front() != L'.');
    for (const wchar_t c : name) FUZZ_CHECK(!IsForbidden(c));
    FUZZ_CHECK(ManualFileName(name) == name);
    FUZZ_CHECK(!IsWindowsDeviceName(name));
  }
  return 0;
}
