#include "framework/wx/WxRtf.h"

#include <wx/richtext/richtextctrl.h>

#include <cctype>
#include <vector>

namespace {

// Windows-1252 bytes 0x80..0x9F; the rest of the code page is Latin-1.
constexpr wchar_t kCp1252High[32] = {
    0x20AC, 0xFFFD, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0xFFFD, 0x017D, 0xFFFD, 0xFFFD, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0xFFFD, 0x017E, 0x0178};

wchar_t FromCp1252(unsigned byte) {
  return byte >= 0x80 && byte < 0xA0 ? kCp1252High[byte - 0x80] : static_cast<wchar_t>(byte);
}

bool IsSkippedDestination(const std::string& word) {
  static const char* const kSkipped[] = {"fonttbl", "colortbl", "stylesheet", "info", "pict",
                                         "header", "footer", "listtable", "listoverridetable",
                                         "rsidtbl", "generator", "xmlnstbl", "themedata"};
  for (const char* skipped : kSkipped)
    if (word == skipped) return true;
  return false;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

struct Group {
  bool skip = false;
  int unicodeSkip = 1;  // characters after \uN that stand in for it
};

}  // namespace

std::wstring RtfToPlainText(std::string_view rtf) {
  std::wstring out;
  std::vector<Group> groups{Group{}};
  int pendingSkip = 0;  // fallback characters still to drop after \uN
  wchar_t highSurrogate = 0;
  const auto emit = [&](wchar_t c) {
    if (pendingSkip > 0) {
      --pendingSkip;
      return;
    }
    if (!groups.back().skip) out.push_back(c);
  };
  std::size_t i = 0;
  while (i < rtf.size()) {
    const char c = rtf[i];
    if (c == '{') {
      groups.push_back(groups.back());
      pendingSkip = 0;
      ++i;
    } else if (c == '}') {
      if (groups.size() > 1) groups.pop_back();
      pendingSkip = 0;
      ++i;
    } else if (c == '\r' || c == '\n') {
      ++i;
    } else if (c != '\\') {
      emit(static_cast<wchar_t>(static_cast<unsigned char>(c)));
      ++i;
    } else if (i + 1 >= rtf.size()) {
      ++i;
    } else {
      const char next = rtf[i + 1];
      if (next == '\\' || next == '{' || next == '}') {
        emit(static_cast<wchar_t>(next));
        i += 2;
      } else if (next == '\'') {
        const int hi = i + 2 < rtf.size() ? HexValue(rtf[i + 2]) : -1;
        const int lo = i + 3 < rtf.size() ? HexValue(rtf[i + 3]) : -1;
        if (hi >= 0 && lo >= 0) {
          emit(FromCp1252(static_cast<unsigned>(hi * 16 + lo)));
          i += 4;
        } else {
          i += 2;
        }
      } else if (next == '*') {
        groups.back().skip = true;
        i += 2;
      } else if (next == '~') {
        emit(L'\u00A0');
        i += 2;
      } else if (next == '_') {
        emit(L'\u2011');
        i += 2;
      } else if (std::isalpha(static_cast<unsigned char>(next))) {
        std::size_t j = i + 1;
        std::string word;
        while (j < rtf.size() && std::isalpha(static_cast<unsigned char>(rtf[j]))) word.push_back(rtf[j++]);
        bool hasParam = false;
        long param = 0;
        bool negative = false;
        if (j < rtf.size() && rtf[j] == '-') {
          negative = true;
          ++j;
        }
        while (j < rtf.size() && std::isdigit(static_cast<unsigned char>(rtf[j])) && param < 1000000) {
          param = param * 10 + (rtf[j++] - '0');
          hasParam = true;
        }
        if (negative) param = -param;
        if (j < rtf.size() && rtf[j] == ' ') ++j;  // the delimiter belongs to the word
        i = j;
        if (word == "par" || word == "line") {
          pendingSkip = 0;
          emit(L'\n');
        } else if (word == "tab") {
          emit(L'\t');
        } else if (word == "uc" && hasParam) {
          groups.back().unicodeSkip = static_cast<int>(std::max(0L, param));
        } else if (word == "u" && hasParam) {
          const unsigned code = static_cast<unsigned>(param < 0 ? param + 65536 : param) & 0xFFFFu;
          pendingSkip = 0;
          if (code >= 0xD800 && code < 0xDC00) {
            highSurrogate = static_cast<wchar_t>(code);
          } else if (code >= 0xDC00 && code < 0xE000 && highSurrogate) {
            emit(static_cast<wchar_t>(0x10000 + ((highSurrogate - 0xD800) << 10) + (code - 0xDC00)));
            highSurrogate = 0;
          } else {
            emit(static_cast<wchar_t>(code));
          }
          pendingSkip = groups.back().unicodeSkip;
        } else if (IsSkippedDestination(word)) {
          groups.back().skip = true;
        }
      } else {
        i += 2;  // other control symbols carry no text
      }
    }
  }
  return out;
}

void LoadRtfIntoRichText(wxRichTextCtrl& control, std::string_view rtf) {
  const std::wstring text = RtfToPlainText(rtf);
  control.Clear();
  control.ChangeValue(wxString(text.c_str(), text.size()));
  control.SetInsertionPoint(0);
  control.ShowPosition(0);
}
