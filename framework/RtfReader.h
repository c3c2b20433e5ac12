#pragma once
// A small RTF reader for the documents this program ships (the privacy
// policies): enough of RTF for paragraphs of formatted text. Groups, \par,
// \line, \tab, \b \i \ul (and their 0 forms, \ulnone), \plain, \pard, \fs,
// \uN with \ucN fallback skipping, \'hh (Windows-1252), the escaped symbols,
// and destinations that carry no body text ({\*...}, \fonttbl, \colortbl,
// \stylesheet, \info, ...) skipped. Unknown control words are ignored.
#include <string>
#include <string_view>
#include <vector>

namespace kr7314 {

struct RtfRun {
  std::wstring text;  // may hold L'\n' for a \line break inside the paragraph
  bool bold = false;
  bool italic = false;
  bool underline = false;
  int halfPoints = 24;  // \fs: font size in half points (RTF's default 12 pt)

  bool SameFormat(const RtfRun& other) const {
    return bold == other.bold && italic == other.italic && underline == other.underline &&
           halfPoints == other.halfPoints;
  }
};

struct RtfParagraph {
  std::vector<RtfRun> runs;
  std::wstring Text() const;
};

struct RtfDocument {
  std::vector<RtfParagraph> paragraphs;
  // The text with each paragraph on a line of its own.
  std::wstring PlainText() const;
};

// Never fails: a malformed document gives what could be read (unbalanced
// groups are closed at the end, a truncated escape is dropped).
RtfDocument ReadRtf(std::string_view rtf);

}  // namespace kr7314
