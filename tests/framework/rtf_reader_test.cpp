/*
 * Feeds small RTF texts to ReadRtf and checks the paragraphs, their runs and the plain text that
 * come back. The tests go from ordinary formatting through character escapes to broken input,
 * where the reader is expected to return the text it could make out.
 */
#include <gtest/gtest.h>

#include "framework/RtfReader.h"

namespace kr7314 {

namespace {

TEST(RtfReaderTest, ParagraphsRunsAndFormatting) {
  const RtfDocument doc = ReadRtf(
      "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0\\fswiss Arial;}{\\f1 MS Gothic;}}"
      "{\\colortbl;\\red0\\green0\\blue0;}{\\*\\generator Writer 1.0;}{\\info{\\title Hidden}}"
      "\\pard\\fs32\\b Heading\\b0\\par\n"
      "\\fs20 Plain {\\i italic} and \\ul under\\ulnone  done\\par\r\n"
      "\\par\n"
      "A\\line B\\tab C\\par}");
  ASSERT_EQ(doc.paragraphs.size(), 4u);
  EXPECT_EQ(doc.PlainText(), L"Heading\nPlain italic and under done\n\nA\nB\tC\n");

  const auto& heading = doc.paragraphs[0].runs;
  ASSERT_EQ(heading.size(), 1u);
  EXPECT_TRUE(heading[0].bold);
  EXPECT_EQ(heading[0].halfPoints, 32);

  const auto& body = doc.paragraphs[1].runs;
  ASSERT_EQ(body.size(), 5u);
  EXPECT_EQ(body[0].text, L"Plain ");
  EXPECT_FALSE(body[0].bold);
  EXPECT_EQ(body[0].halfPoints, 20);
  EXPECT_EQ(body[1].text, L"italic");
  EXPECT_TRUE(body[1].italic);
  EXPECT_FALSE(body[2].italic);  // the group's end restores the format
  EXPECT_EQ(body[3].text, L"under");
  EXPECT_TRUE(body[3].underline);
  EXPECT_EQ(body[4].text, L" done");
  EXPECT_FALSE(body[4].underline);
  EXPECT_TRUE(doc.paragraphs[2].runs.empty());  // an empty line is kept
}

TEST(RtfReaderTest, UnicodeEscapesAndFallbacks) {
  struct Case {
    const char* rtf;
    const wchar_t* text;
  };
  const Case cases[] = {
      {"{\\rtf1 \\u12354?\\u12356?}", L"\u3042\u3044"},
      {"{\\rtf1 \\u-26875?x}", L"\u9705x"},                       // negative: above 0x7FFF
      {"{\\rtf1\\uc2 \\u12354\\'82\\'a0z}", L"\u3042z"},          // two fallback bytes
      {"{\\rtf1\\uc0 \\u12354 z}", L"\u3042z"},                   // no fallback
      {"{\\rtf1 {\\uc2 \\u12354??}\\u12354?y}", L"\u3042\u3042y"},  // \uc is scoped to its group
      {"{\\rtf1 \\u55357?\\u56832?}", L"\U0001F600"},             // surrogate pair
      {"{\\rtf1 caf\\'e9 \\'93q\\'94}", L"caf\u00E9 \u201Cq\u201D"},
      {"{\\rtf1 a\\\\b\\{c\\}d\\~e}", L"a\\b{c}d\u00A0e"},
      {"{\\rtf1 {\\*\\unknowndest skipped}kept}", L"kept"},
      {"{\\rtf1 \\unknownword12 kept}", L"kept"},
  };
  for (const auto& c : cases) {
    const RtfDocument doc = ReadRtf(c.rtf);
    ASSERT_EQ(doc.paragraphs.size(), 1u) << c.rtf;
    EXPECT_EQ(doc.paragraphs[0].Text(), c.text) << c.rtf;
  }
}

TEST(RtfReaderTest, MalformedInputGivesWhatCanBeRead) {
  // An unclosed group keeps its text, surplus closing braces do not end the reading, and a bad hex
  // escape loses only its backslash and apostrophe. Text without a closing \par still ends in a
  // line break, but empty input has no paragraph and so none.
  EXPECT_EQ(ReadRtf("{\\rtf1 {\\b open").PlainText(), L"open\n");
  EXPECT_EQ(ReadRtf("{\\rtf1 x}}}} y").PlainText(), L"x y\n");
  EXPECT_EQ(ReadRtf("{\\rtf1 bad\\'zq end\\").PlainText(), L"badzq end\n");
  EXPECT_EQ(ReadRtf("").PlainText(), L"");
}

}  // namespace

}  // namespace kr7314
