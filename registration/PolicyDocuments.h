#pragma once
// The privacy policies shown before registration, as RTF documents held as
// null-terminated lists of chunks. Every chunk is 7-bit ASCII without line
// breaks and at most kMaxPolicyChunk bytes; the document is the chunks joined.
// Generated at build time from registration/policy/*.rtf.
#include <cstddef>

namespace kr7314 {

inline constexpr std::size_t kMaxPolicyChunk = 341;

// For a Japanese user interface (0x0411).
extern const char* const kPolicyJapanese[];
// For every other user interface language.
extern const char* const kPolicyOtherLanguages[];

}  // namespace kr7314
