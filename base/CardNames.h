#pragma once
// Which paths a file of the update may have on the card. The client refuses a
// listed path that breaks these rules and the service leaves such files off
// its list, so both decide by this one rule.
//
// Cards are FAT or exFAT: names are compared without regard to case, and the
// file systems drop trailing dots (Windows trailing blanks too), so
// "PASS.INI." is the same file as "pass.ini".
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kr7314 {

enum class CardPathRefusal {
  None,
  NotRelative,       // empty, absolute, or an empty, "." or ".." name on the way
  NotText,           // not well-formed UTF-8: no name a card file could be given on every system
  Colon,             // a drive ("C:x") or, on Windows, a stream of another file
  ControlCharacter,  // U+0000-U+001F, U+007F-U+009F: no card file name, and text that drives terminals
  ClientFile,        // in the card root: the client's program, ver.dat, pass.ini or its lock
  ShortName,         // in the card root: a FAT short name ("NEW_KR~1.EXE"), which may stand for a client file
  TemporaryFile,     // a name the card writers give their temporary files
};

// The file in the card root whose lock a run holds (platform/CardLock.h).
inline constexpr std::string_view kCardLockName = "kr7314.lock";

// Checks `path`, relative to the card root, its names separated by '\' or '/'.
CardPathRefusal CheckCardPath(std::string_view path);

// The refusal in a few words, for a log line.
std::string_view CardPathRefusalText(CardPathRefusal refusal);

// The names of `path` between its '\' and '/' separators, root first.
std::vector<std::string_view> SplitCardPath(std::string_view path);

// `path` as the card's file system compares paths: each name folded as the
// rules above fold it, '/' between names. Two paths with the same key name
// one file on a card ("Sub\A.BIN." and "sub/a.bin").
std::string CardPathKey(std::string_view path);

// The names of a path, each checked as CheckCardPath does; `inRoot` is set
// for a name in the card root.
CardPathRefusal CheckCardName(std::string_view name, bool inRoot);

// A control character: U+0000-U+001F, U+007F or U+0080-U+009F (in UTF-8).
bool HasControlCharacter(std::string_view utf8);

// The process that wrote a temporary file, from its exact name: the card
// writers name theirs "." + the file's name + ".kr7314-" + their process id +
// "-" + a tag of lower-case hex digits and dashes + ".tmp". Nothing for any
// other name.
std::optional<unsigned long> WriterOfTemporaryFile(std::string_view name);

// Whether `temporary` is a temporary file the card writers give `name`, with
// `name` whole in it (a writer cuts a name of more than kTemporaryNameKeeps
// bytes, and a cut one could belong to another file) and `identity` (what
// it was written for: lower-case hex digits) first in its tag.
bool IsTemporaryFileOf(std::string_view temporary, std::string_view name, std::string_view identity);
// Whether `identity` may go into a temporary file's tag: kTemporaryIdentityDigits
// lower-case hex digits, more than a writer's count ever has.
bool IsTemporaryIdentity(std::string_view identity);
inline constexpr std::size_t kTemporaryIdentityDigits = 16;
inline constexpr std::size_t kTemporaryNameKeeps = 64;

}  // namespace kr7314
