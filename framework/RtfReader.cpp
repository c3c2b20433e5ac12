#include "framework/RtfReader.h"

#include <algorithm>
#include <cctype>
#include <cstdint>

namespace kr7314 {

namespace {

// Windows-1252 bytes 0x80..0x9F; the rest of the code page is Latin-1.
constexpr wchar_t kCp1252High[32] = {0x20AC, 0xFFFD, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                     0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0xFFFD, 0x017D, 0xFFFD,
                                     0xFFFD, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                     0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0xFFFD, 0x017E, 0x0178};

// Byte 0x93 reads entry 19 and gives 0x201C, a left double quote; 0xE9 lies outside the table and
// stays 0xE9.
wchar_t FromCp1252(unsigned byte) {
  return byte >= 0x80 && byte < 0xA0 ? kCp1252High[byte - 0x80] : static_cast<wchar_t>(byte);
}

// Destinations whose content is not body text.
bool IsSkippedDestination(std::string_view word) {
  static constexpr std::string_view kSkipped[] = {"fonttbl",
                                                  "colortbl",
                                                  "stylesheet",
                                                  "info",
                                                  "pict",
                                                  "header",
                                                  "footer",
                                                  "headerl",
                                                  "headerr",
                                                  "footerl",
                                                  "footerr",
                                                  "listtable",
                                                  "listoverridetable",
                                                  "rsidtbl",
                                                  "generator",
                                                  "xmlnstbl",
                                                  "themedata",
                                                  "latentstyles",
                                                  "datastore",
                                                  "fldinst",
                                                  "object",
                                                  "filetbl",
                                                  "revtbl",
                                                  "footnote"};
  return std::find(std::begin(kSkipped), std::end(kSkipped), word) != std::end(kSkipped);
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

struct GroupState {
  RtfRun format;        // text unused: the character format in force
  bool skip = false;    // inside a destination that is not body text
  int unicodeSkip = 1;  // \ucN: fallback characters after each \uN
};

class Reader {
 public:
  explicit Reader(std::string_view rtf) : m_rtf(rtf) {}

  // Moves the document out, so a Reader serves for one call.
  RtfDocument Read() {
    while (m_pos < m_rtf.size()) Step();
    EndParagraph(/*atEnd=*/true);
    return std::move(m_doc);
  }

 private:
  void Step() {
    const char c = m_rtf[m_pos];
    if (c == '{') {
      m_groups.push_back(m_groups.back());
      m_pendingSkip = 0;
      ++m_pos;
    } else if (c == '}') {
      // The bottom state is kept, so surplus closing braces never empty the stack that
      // m_groups.back() relies on.
      if (m_groups.size() > 1) m_groups.pop_back();
      m_pendingSkip = 0;
      ++m_pos;
    } else if (c == '\\') {
      ControlSequence();
    } else {
      ++m_pos;
      if (c == '\r' || c == '\n') return;  // line breaks of the file carry no meaning
      if (c == '\t') return Emit(L'\t');
      if (static_cast<unsigned char>(c) < 0x20) return;
      // Bytes above 0x7F are not valid RTF text; read them as the document's code page.
      Emit(FromCp1252(static_cast<unsigned char>(c)));
    }
  }

  void ControlSequence() {
    if (m_pos + 1 >= m_rtf.size()) {
      // A lone backslash at the end has nothing to escape; moving to the end stops Read's loop.
      m_pos = m_rtf.size();
      return;
    }
    const char next = m_rtf[m_pos + 1];
    if (std::isalpha(static_cast<unsigned char>(next))) return ControlWord();
    m_pos += 2;
    switch (next) {
      case '\\':
      case '{':
      case '}':
        return Emit(static_cast<wchar_t>(next));
      case '~':
        return Emit(L'\u00A0');
      case '_':
        return Emit(L'\u2011');
      case '*':
        // Holds until the group closes, whichever word follows, because nested groups copy the
        // flag.
        m_groups.back().skip = true;
        return;
      case '\r':
      case '\n':
        return EndParagraph(false);  // "\" at a line end is \par
      case '\'': {
        // m_pos is already past the quote. For \'e9 the digits are 14 and 9, giving 14 * 16 + 9 =
        // 233. With a bad digit nothing more is consumed, and the following characters are read as
        // ordinary input.
        const int hi = m_pos < m_rtf.size() ? HexValue(m_rtf[m_pos]) : -1;
        const int lo = m_pos + 1 < m_rtf.size() ? HexValue(m_rtf[m_pos + 1]) : -1;
        if (hi < 0 || lo < 0) return;  // malformed: dropped
        m_pos += 2;
        return Emit(FromCp1252(static_cast<unsigned>(hi * 16 + lo)));
      }
      default:
        return;  // \- and other symbols carry no text here
    }
  }

  void ControlWord() {
    std::size_t j = m_pos + 1;
    std::string word;
    while (j < m_rtf.size() && std::isalpha(static_cast<unsigned char>(m_rtf[j])) && word.size() < 32)
      word.push_back(m_rtf[j++]);
    bool negative = false;
    bool hasParam = false;
    long param = 0;
    if (j < m_rtf.size() && m_rtf[j] == '-') {
      negative = true;
      ++j;
    }
    while (j < m_rtf.size() && std::isdigit(static_cast<unsigned char>(m_rtf[j]))) {
      // Stops growing at eight digits, at most 99999999, which fits a 32-bit long; further digits
      // are still consumed so that they don't turn into text.
      if (param < 10000000) param = param * 10 + (m_rtf[j] - '0');
      hasParam = true;
      ++j;
    }
    if (negative) param = -param;
    // Only one space is taken; a second one is text.
    if (j < m_rtf.size() && m_rtf[j] == ' ') ++j;  // the delimiter belongs to the word
    m_pos = j;
    Apply(word, hasParam, param);
  }

  void Apply(const std::string& word, bool hasParam, long param) {
    GroupState& g = m_groups.back();
    // \b and \b1 switch on, \b0 switches off.
    const bool on = !hasParam || param != 0;
    if (word == "par") {
      EndParagraph(false);
    } else if (word == "line") {
      Emit(L'\n');
    } else if (word == "tab") {
      Emit(L'\t');
    } else if (word == "b") {
      g.format.bold = on;
    } else if (word == "i") {
      g.format.italic = on;
    } else if (word == "ul") {
      g.format.underline = on;
    } else if (word == "ulnone") {
      g.format.underline = false;
    } else if (word == "fs") {
      if (hasParam && param > 0 && param < 32768) g.format.halfPoints = static_cast<int>(param);
    } else if (word == "plain") {
      g.format = RtfRun{};
    } else if (word == "uc") {
      if (hasParam) g.unicodeSkip = static_cast<int>(std::clamp(param, 0L, 16L));
    } else if (word == "u") {
      if (hasParam) Unicode(param);
    } else if (IsSkippedDestination(word)) {
      g.skip = true;
    }
  }

  void Unicode(long param) {
    // The parameter is a signed 16-bit number, so larger codes are written as negatives: -3913 +
    // 65536 = 61623, or 0xF0B7.
    const auto code = static_cast<std::uint32_t>(param < 0 ? param + 65536 : param) & 0xFFFFu;
    m_pendingSkip = 0;
    if (code >= 0xD800 && code < 0xDC00) {
      m_highSurrogate = code;
    } else if (code >= 0xDC00 && code < 0xE000) {
      if (m_highSurrogate) EmitSurrogatePair(m_highSurrogate, code);
      m_highSurrogate = 0;
    } else {
      Emit(static_cast<wchar_t>(code));
    }
    m_pendingSkip = m_groups.back().unicodeSkip;
  }

  // One character outside the BMP: a single wide character where wchar_t has
  // 32 bits, the two halves where it has 16 (Windows).
  void EmitSurrogatePair(std::uint32_t high, std::uint32_t low) {
    if constexpr (sizeof(wchar_t) >= 4) {
      // 0xD83D and 0xDE00 give 0x10000 + 0xF400 + 0x200 = 0x1F600.
      Emit(static_cast<wchar_t>(0x10000 + ((high - 0xD800) << 10) + (low - 0xDC00)));
    } else {
      Emit(static_cast<wchar_t>(high));
      Emit(static_cast<wchar_t>(low));
    }
  }

  void Emit(wchar_t c) {
    if (m_pendingSkip > 0) {  // the ANSI fallback of the last \uN
      --m_pendingSkip;
      return;
    }
    const GroupState& g = m_groups.back();
    if (g.skip) return;
    auto& runs = m_current.runs;
    // Runs are split here, on the first character in a new format, so format words with no text
    // after them leave no empty run.
    if (runs.empty() || !runs.back().SameFormat(g.format)) {
      runs.push_back(g.format);
      runs.back().text.clear();
    }
    runs.back().text.push_back(c);
  }

  void EndParagraph(bool atEnd) {
    m_pendingSkip = 0;
    // A \par inside a skipped destination makes no paragraph, but at the end of input collected
    // text is kept even if such a group is still open.
    if (m_groups.back().skip && !atEnd) return;
    // A document's last \par is followed by nothing: no empty paragraph after it.
    if (atEnd && m_current.runs.empty()) return;
    // Between paragraphs an empty one is kept: two \par in a row give a blank line.
    m_doc.paragraphs.push_back(std::move(m_current));
    m_current = RtfParagraph{};
  }

  std::string_view m_rtf;
  std::size_t m_pos = 0;
  std::vector<GroupState> m_groups{GroupState{}};
  int m_pendingSkip = 0;
  std::uint32_t m_highSurrogate = 0;
  RtfParagraph m_current;
  RtfDocument m_doc;
};

}  // namespace

std::wstring RtfParagraph::Text() const {
  std::wstring text;
  for (const auto& run : runs) text += run.text;
  return text;
}

// The last paragraph gets a line end too, and a \line break looks the same as a paragraph end
// here.
std::wstring RtfDocument::PlainText() const {
  std::wstring text;
  for (const auto& p : paragraphs) {
    text += p.Text();
    text.push_back(L'\n');
  }
  return text;
}

// The bytes need to live only for this call; the result holds its own text.
RtfDocument ReadRtf(std::string_view rtf) { return Reader(rtf).Read(); }

}  // namespace kr7314
