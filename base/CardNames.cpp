/*
 * Judges from the name alone whether a path may be used on the card, and recognises the client's
 * temporary files. CheckCardPath splits a path and gives each part to CheckCardName, stopping at
 * the first refusal. Names are folded before they are compared with the client's own, so that case
 * or trailing dots do not hide a match, and CardPathKey uses the same folding to make equal
 * spellings equal. Nothing here keeps state or touches the file system.
 */
#include "base/CardNames.h"

#include <algorithm>
#include <array>
#include <string>

#include "base/Text.h"

namespace kr7314 {

namespace {

// `name` as the card's file system compares it: trailing dots and blanks
// dropped, letters in lower case. Besides ASCII, the few letters whose case
// partner is an ASCII letter (dotless i, dotted capital I, long s, Kelvin
// sign) fold to it, so that no spelling of a client file slips through.
std::string FoldName(std::string_view name) {
  while (!name.empty() && (name.back() == '.' || name.back() == ' ')) name.remove_suffix(1);
  // "Pass.INI. " has lost its blank and dot by now and ends as "pass.ini".
  std::string folded;
  folded.reserve(name.size());
  for (std::size_t i = 0; i < name.size(); ++i) {
    // The loop's own step passes a letter's first byte, so a two-byte letter skips one more and
    // the three-byte Kelvin sign two. Other non-ASCII bytes are copied unchanged, so accented
    // letters keep their case.
    const std::string_view rest = name.substr(i);
    if (rest.starts_with("\xC4\xB1") || rest.starts_with("\xC4\xB0")) {  // U+0131, U+0130
      folded.push_back('i');
      ++i;
    } else if (rest.starts_with("\xC5\xBF")) {  // U+017F
      folded.push_back('s');
      ++i;
    } else if (rest.starts_with("\xE2\x84\xAA")) {  // U+212A
      folded.push_back('k');
      i += 2;
    } else {
      const char c = name[i];
      folded.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
    }
  }
  return folded;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// `folded` must come from FoldName: the comparison is exact, and the names spelled out here are in
// lower case.
bool IsClientFile(std::string_view folded) {
  // Both platforms' names: a card may be used from either.
  static constexpr std::array<std::string_view, 9> kNames = {
      "kr7314",         "kr7314.exe", "new_kr7314", "new_kr7314.exe", "old_kr7314",
      "old_kr7314.exe", "ver.dat",    "pass.ini",   kCardLockName,
  };
  return std::find(kNames.begin(), kNames.end(), folded) != kNames.end();
}

// "NEW_KR~1.EXE": at most 8 characters, a '~' and digits ending them, and
// an extension of at most 3. FAT finds a file by this name as by its long one.
bool IsShortNameAlias(std::string_view folded) {
  // For "new_kr~1.exe" the stem is "new_kr~1", exactly 8 characters, and the extension "exe". A
  // second dot rules an alias out.
  const std::size_t dot = folded.find('.');
  const std::string_view stem = folded.substr(0, dot);
  const std::string_view extension = dot == std::string_view::npos ? std::string_view{} : folded.substr(dot + 1);
  if (stem.empty() || stem.size() > 8 || extension.size() > 3 || extension.find('.') != std::string_view::npos)
    return false;
  const std::size_t tilde = stem.rfind('~');
  if (tilde == std::string_view::npos || tilde + 1 == stem.size()) return false;
  // Digits must fill the stem after its last '~': "kr~1" counts, "kr~1a" does not. Which long name
  // an alias stands for cannot be told from it, so an unrelated "photo~1.jpg" counts as well.
  return std::all_of(stem.begin() + static_cast<std::ptrdiff_t>(tilde) + 1, stem.end(), IsDigit);
}

}  // namespace

bool HasControlCharacter(std::string_view utf8) {
  for (std::size_t i = 0; i < utf8.size(); ++i) {
    const auto c = static_cast<unsigned char>(utf8[i]);
    if (c < 0x20 || c == 0x7F) return true;
    // U+0080 to U+009F are control characters too, written in UTF-8 as C2 80 to C2 9F; C2 A0, the
    // no-break space, passes.
    if (c == 0xC2 && i + 1 < utf8.size()) {
      const auto next = static_cast<unsigned char>(utf8[i + 1]);
      if (next >= 0x80 && next <= 0x9F) return true;
    }
  }
  return false;
}

// Reads the process id out of a name such as ".song.mp3.kr7314-1234-ab12.tmp", here 1234. The last
// marker counts, so a file name that itself contains the marker does not mislead the search.
std::optional<unsigned long> WriterOfTemporaryFile(std::string_view name) {
  constexpr std::string_view kMarker = ".kr7314-";
  constexpr std::string_view kEnd = ".tmp";
  const std::size_t marker = name.rfind(kMarker);
  if (name.empty() || name.front() != '.' || marker == std::string_view::npos || marker == 0 || !name.ends_with(kEnd) ||
      marker + kMarker.size() + kEnd.size() > name.size())
    return std::nullopt;
  const std::string_view rest = name.substr(marker + kMarker.size(),
                                            name.size() - marker - kMarker.size() - kEnd.size());
  // The first dash ends the id; later ones belong to the tag, so "12-ab-cd" gives id 12 and tag
  // "ab-cd".
  const std::size_t dash = rest.find('-');
  if (dash == 0 || dash == std::string_view::npos || dash > 10 || dash + 1 == rest.size()) return std::nullopt;
  const std::string_view digits = rest.substr(0, dash);
  const std::string_view tag = rest.substr(dash + 1);
  const auto isTagChar = [](char c) { return IsDigit(c) || (c >= 'a' && c <= 'f') || c == '-'; };
  if (!std::all_of(digits.begin(), digits.end(), IsDigit) || !std::all_of(tag.begin(), tag.end(), isTagChar))
    return std::nullopt;
  // Ten digits can reach 9999999999, more than 32 bits hold, so the sum needs the wider type.
  // Anything above 4294967295 is refused before the cast, because unsigned long has 32 bits on
  // Windows.
  unsigned long long id = 0;
  for (const char c : digits) id = id * 10 + static_cast<unsigned long long>(c - '0');  // at most 10 digits
  if (id > 0xFFFFFFFFull) return std::nullopt;
  return static_cast<unsigned long>(id);
}

// The length must match exactly and the digits be lower-case hexadecimal; "A" to "F" are refused.
bool IsTemporaryIdentity(std::string_view identity) {
  return identity.size() == kTemporaryIdentityDigits &&
         std::all_of(identity.begin(), identity.end(), [](char c) { return IsDigit(c) || (c >= 'a' && c <= 'f'); });
}

bool IsTemporaryFileOf(std::string_view temporary, std::string_view name, std::string_view identity) {
  // WriterOfTemporaryFile has to accept the name first: it guarantees the leading dot, a marker
  // after it and a dash behind the id, so the searches below cannot fail.
  if (name.empty() || name.size() > kTemporaryNameKeeps || !IsTemporaryIdentity(identity) ||
      !WriterOfTemporaryFile(temporary))
    return false;
  constexpr std::string_view kMarker = ".kr7314-";
  const std::size_t marker = temporary.rfind(kMarker);
  // In ".a.txt.kr7314-7-..." the marker is at 6, so the 5 characters from 1 give "a.txt". The
  // comparison is exact, without folding.
  if (temporary.substr(1, marker - 1) != name) return false;
  // After the marker: the process id, a dash, then the tag.
  const std::string_view rest = temporary.substr(marker + kMarker.size());
  const std::size_t dash = rest.find('-');
  const std::string_view tag = rest.substr(dash + 1);
  // The dash must follow directly, or an identity would also match a tag whose first part merely
  // begins with it. The size test comes first to keep the index in range.
  return tag.size() > identity.size() && tag.starts_with(identity) && tag[identity.size()] == '-';
}

// Keeps empty parts: "a//b" gives "a", "" and "b", and "/a" starts with "", which lets
// CheckCardName refuse both. The views point into `path`, which must outlive them.
std::vector<std::string_view> SplitCardPath(std::string_view path) {
  std::vector<std::string_view> names;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = path.find_first_of("\\/", start);
    names.push_back(path.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    if (end == std::string_view::npos) return names;
    start = end + 1;
  }
}

CardPathRefusal CheckCardName(std::string_view name, bool inRoot) {
  if (name.empty() || name == "." || name == ".." || name.find_first_of("\\/") != std::string_view::npos)
    return CardPathRefusal::NotRelative;
  if (!text::FromUtf8Strict(name)) return CardPathRefusal::NotText;
  if (HasControlCharacter(name)) return CardPathRefusal::ControlCharacter;
  // On Windows a colon can mark a drive ("C:") or a stream of a file ("pass.ini:x"), which the
  // comparison with the client's names would miss.
  if (name.find(':') != std::string_view::npos) return CardPathRefusal::Colon;
  const std::string folded = FoldName(name);
  if (inRoot && IsClientFile(folded)) return CardPathRefusal::ClientFile;
  if (inRoot && IsShortNameAlias(folded)) return CardPathRefusal::ShortName;
  // Another writer's file while it runs, and removed as left over once it has ended.
  if (WriterOfTemporaryFile(folded)) return CardPathRefusal::TemporaryFile;
  return CardPathRefusal::None;
}

CardPathRefusal CheckCardPath(std::string_view path) {
  const std::vector<std::string_view> names = SplitCardPath(path);
  for (std::size_t i = 0; i < names.size(); ++i) {
    // The first part is judged as a name in the root even when it is a folder: "ver.dat/x" is
    // refused, "sub/ver.dat" is not.
    if (const CardPathRefusal refusal = CheckCardName(names[i], i == 0); refusal != CardPathRefusal::None)
      return refusal;
  }
  return CardPathRefusal::None;
}

// "A\B.TXT" and "a/b.txt." both give "a/b.txt", so two paths can be compared for naming the same
// file. It refuses nothing; that is CheckCardPath's part.
std::string CardPathKey(std::string_view path) {
  const std::vector<std::string_view> names = SplitCardPath(path);
  std::string key;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) key.push_back('/');
    key += FoldName(names[i]);
  }
  return key;
}

std::string_view CardPathRefusalText(CardPathRefusal refusal) {
  switch (refusal) {
    case CardPathRefusal::None:
      return "allowed";
    case CardPathRefusal::NotRelative:
      return "not a path inside the card";
    case CardPathRefusal::NotText:
      return "a name that is not UTF-8 text";
    case CardPathRefusal::Colon:
      return "':' in a name";
    case CardPathRefusal::ControlCharacter:
      return "control character in a name";
    case CardPathRefusal::ClientFile:
      return "a file the client manages (its program, ver.dat, pass.ini or its lock)";
    case CardPathRefusal::ShortName:
      return "a short (8.3) name in the card root, which may stand for a file the client manages";
    case CardPathRefusal::TemporaryFile:
      return "named like the client's temporary files";
  }
  // Reached only by a value outside the cases above.
  return "refused";
}

}  // namespace kr7314
