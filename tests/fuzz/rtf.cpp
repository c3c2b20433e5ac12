// The RTF reader on any bytes: it never reads more text than the document
// holds, and a document written back as RTF (each run in a group of its own
// format) reads as the same paragraphs and runs.
#include <string>

#include "FuzzCheck.h"
#include "framework/RtfReader.h"

namespace {

void AppendChar(std::string& out, char32_t c) {
  switch (c) {
    case U'\\': out += "\\\\"; return;
    case U'{': out += "\\{"; return;
    case U'}': out += "\\}"; return;
    case U'\n': out += "\\line "; return;
    case U'\t': out += "\\tab "; return;
    default: break;
  }
  if (c >= 0x20 && c < 0x7F) {
    out += static_cast<char>(c);
    return;
  }
  // \uN takes a signed 16-bit number and is followed by one fallback character.
  const auto unit = [&out](std::uint32_t u) {
    out += "\\u" + std::to_string(u >= 0x8000 ? static_cast<long>(u) - 65536 : static_cast<long>(u)) + "?";
  };
  if (c > 0xFFFF) {
    unit(0xD800 + ((c - 0x10000) >> 10));
    unit(0xDC00 + ((c - 0x10000) & 0x3FF));
  } else {
    unit(c);
  }
}

std::string WriteRtf(const kr7314::RtfDocument& document) {
  std::string out = "{\\rtf1\\ansi ";
  for (const auto& paragraph : document.paragraphs) {
    for (const auto& run : paragraph.runs) {
      out += "{\\plain";
      if (run.bold) out += "\\b";
      if (run.italic) out += "\\i";
      if (run.underline) out += "\\ul";
      out += "\\fs" + std::to_string(run.halfPoints) + " ";
      if constexpr (sizeof(wchar_t) == 2) {
        for (std::size_t i = 0; i < run.text.size(); ++i) AppendChar(out, static_cast<char16_t>(run.text[i]));
      } else {
        for (const wchar_t c : run.text) AppendChar(out, static_cast<char32_t>(c));
      }
      out += "}";
    }
    out += "\\par\n";
  }
  return out + "}";
}

bool SameDocument(const kr7314::RtfDocument& a, const kr7314::RtfDocument& b) {
  if (a.paragraphs.size() != b.paragraphs.size()) return false;
  for (std::size_t p = 0; p < a.paragraphs.size(); ++p) {
    const auto& x = a.paragraphs[p].runs;
    const auto& y = b.paragraphs[p].runs;
    if (x.size() != y.size()) return false;
    for (std::size_t r = 0; r < x.size(); ++r)
      if (!x[r].SameFormat(y[r]) || x[r].text != y[r].text) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kr7314;
  const RtfDocument document = ReadRtf(fuzz::Bytes(data, size));

  std::size_t characters = 0;
  for (const auto& paragraph : document.paragraphs) {
    for (std::size_t r = 0; r < paragraph.runs.size(); ++r) {
      const RtfRun& run = paragraph.runs[r];
      FUZZ_CHECK(!run.text.empty());
      FUZZ_CHECK(run.halfPoints > 0 && run.halfPoints < 32768);
      // Text of one format is one run.
      if (r > 0) FUZZ_CHECK(!run.SameFormat(paragraph.runs[r - 1]));
      characters += run.text.size();
    }
  }
  // Every character comes from at least one byte of its own.
  FUZZ_CHECK(characters <= size);
  FUZZ_CHECK(document.PlainText().size() == characters + document.paragraphs.size());

  FUZZ_CHECK(SameDocument(ReadRtf(WriteRtf(document)), document));
  return 0;
}
