// The path field of a file-list entry and the card-name rule behind it:
// whatever the service sends, a path the client accepts names a file inside
// the card root, keeps every name the field gave, holds no control character
// and names none of the client's own files in any spelling the card's file
// system takes for them.
#include <algorithm>
#include <array>
#include <filesystem>
#include <string>
#include <vector>

#include "FuzzCheck.h"
#include "base/CardNames.h"
#include "service/CardPath.h"
#include "service/Manifest.h"

namespace {

using kr7314::CardPathRefusal;

bool IsPlainName(std::string_view name) {
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of(std::string_view("\\/:\0", 4)) == std::string_view::npos;
}

std::string AsciiLower(std::string_view name) {
  std::string out(name);
  for (char& c : out) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  return out;
}

std::string AsciiUpper(std::string_view name) {
  std::string out(name);
  for (char& c : out) c = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
  return out;
}

// What FAT keeps of a name, in one case: trailing dots and blanks dropped.
bool IsClientFileSpelling(std::string_view name) {
  while (!name.empty() && (name.back() == '.' || name.back() == ' ')) name.remove_suffix(1);
  static constexpr std::array<std::string_view, 8> kClientFiles = {
      "kr7314", "kr7314.exe", "new_kr7314", "new_kr7314.exe", "old_kr7314", "old_kr7314.exe", "ver.dat", "pass.ini"};
  const std::string lower = AsciiLower(name);
  return std::find(kClientFiles.begin(), kClientFiles.end(), lower) != kClientFiles.end();
}

void CheckTemporaryNames(std::string_view name, const std::uint8_t* data, std::size_t size) {
  // A writer's temporary name for this name is never taken for a listed file.
  std::uint32_t pid = 0;
  for (std::size_t i = 0; i < std::min<std::size_t>(size, 4); ++i) pid = pid << 8 | data[i];
  const std::string temporary = "." + std::string(name) + ".kr7314-" + std::to_string(pid) + "-3f-0a.tmp";
  FUZZ_CHECK(kr7314::WriterOfTemporaryFile(temporary) == pid);
  FUZZ_CHECK(kr7314::CheckCardName(temporary, false) != CardPathRefusal::None);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kr7314;
  // The field as a list entry carries it: at most its 248 bytes.
  const std::string_view field = fuzz::Bytes(data, std::min(size, kPathFieldSize));
  const std::string_view text = PathFieldText(field);
  FUZZ_CHECK(field.substr(0, text.size()) == text);
  FUZZ_CHECK(text.size() == field.size() || field[text.size()] == '\0');

  // The path's decision is its names' decisions, the first one in the card root.
  const std::vector<std::string_view> names = SplitCardPath(text);
  CardPathRefusal first = CardPathRefusal::None;
  std::string rejoined;
  for (std::size_t i = 0; i < names.size(); ++i) {
    const CardPathRefusal refusal = CheckCardName(names[i], i == 0);
    if (first == CardPathRefusal::None) first = refusal;
    rejoined += (i == 0 ? "" : "\\") + std::string(names[i]);
  }
  std::string backslashed(text);
  std::replace(backslashed.begin(), backslashed.end(), '/', '\\');
  FUZZ_CHECK(rejoined == backslashed);
  const CardPathRefusal refusal = CheckCardPath(text);
  FUZZ_CHECK(refusal == first);
  if (!names.empty()) {
    // FAT does not tell case or trailing dots apart, so neither does the rule.
    const CardPathRefusal root = CheckCardName(names[0], true);
    FUZZ_CHECK(CheckCardName(AsciiUpper(names[0]), true) == root);
    FUZZ_CHECK(CheckCardName(AsciiLower(names[0]), true) == root);
    if (root != CardPathRefusal::NotRelative) FUZZ_CHECK(CheckCardName(std::string(names[0]) + ". ", true) == root);
    if (IsPlainName(names[0])) CheckTemporaryNames(names[0], data, size);
  }

  const auto path = ParseCardPath(field);
  FUZZ_CHECK(path.has_value() == (text.size() < field.size() && refusal == CardPathRefusal::None));
  if (!path) return 0;

  FUZZ_CHECK(!HasControlCharacter(text));
  FUZZ_CHECK(!IsClientFileSpelling(names[0]));
  std::vector<std::string> parts = path->folders;
  parts.push_back(path->fileName);
  std::string slashed;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    FUZZ_CHECK(IsPlainName(parts[i]) && parts[i] == names[i]);
    FUZZ_CHECK(!WriterOfTemporaryFile(parts[i]) && !WriterOfTemporaryFile(AsciiLower(parts[i])));
    slashed += (i == 0 ? "" : "/") + parts[i];
  }
  FUZZ_CHECK(parts.size() == names.size());
  FUZZ_CHECK(path->Joined() == slashed);

  // No write outside the card: the joined path stays below any root.
  const std::filesystem::path joined(path->Joined());
  FUZZ_CHECK(joined.is_relative() && !joined.has_root_name() && !joined.has_root_directory());
  const std::filesystem::path card("card");
  const std::filesystem::path relative = (card / joined).lexically_normal().lexically_relative(card);
  FUZZ_CHECK(!relative.empty() && *relative.begin() != ".." && relative != ".");
  FUZZ_CHECK(std::distance(relative.begin(), relative.end()) == static_cast<std::ptrdiff_t>(parts.size()));
  return 0;
}
