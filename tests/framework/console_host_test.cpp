#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <system_error>
#include <vector>

#include "base/MessageCatalogue.h"
#include "base/Text.h"
#include "base/UserMessage.h"
#include "framework/DataExchange.h"
#include "framework/Dialog.h"
#include "framework/console/ConsoleHost.h"
#include "framework/console/LiveLine.h"
#include "tests/support/TempStreams.h"

namespace kr7314 {

namespace {

TEST(TerminalSafe, ShowsControlCharactersAndKeepsLayout) {
  struct Case {
    std::wstring text;
    std::wstring shown;
  };
  // Control characters turn into a visible \x and two lowercase hex digits: those below U+0020,
  // U+007F, and U+0080 to U+009F. Line feed and tab stay because they are layout. A CR directly
  // before a LF is dropped, while a lone CR is escaped, as it would let later text overwrite the
  // line. The neighbour U+00A0 and the backslashes of a path pass through unchanged.
  const Case cases[] = {
      {L"a\x1b[2Jb", L"a\\x1b[2Jb"},                  // clear screen
      {L"\x1b]0;title\x07", L"\\x1b]0;title\\x07"},    // window title with BEL
      {std::wstring(L"x\0y", 3), L"x\\x00y"},
      {L"del\x7f", L"del\\x7f"},
      {L"csi\x9b" L"2J", L"csi\\x9b2J"},              // the one-character CSI of C1
      {L"\x85\x9f\xa0", L"\\x85\\x9f\xa0"},           // C1 ends at U+009F
      {L"lone\rcr", L"lone\\x0dcr"},
      {L"crlf\r\nnext", L"crlf\nnext"},
      {L"line\nnext\tcolumn", L"line\nnext\tcolumn"},
      {L"C:\\card\\日本.pdf", L"C:\\card\\日本.pdf"},
  };
  for (const auto& c : cases) EXPECT_EQ(TerminalSafe(c.text), c.shown);
}

// Every way text reaches the terminal: status, message boxes, prompts and the
// save dialog's offered name.
TEST(ConsoleHostOutput, TextFromTheServiceCannotDriveTheTerminal) {
  const File in(TempStream()), out(TempStream()), err(TempStream());
  ASSERT_TRUE(in && out && err);
  // "yes" answers the message box, and the empty line accepts the offered file name.
  std::fputs("yes\n\n", in.get());
  std::rewind(in.get());
  ConsoleHost host(L"kr7314", in.get(), out.get(), err.get());

  host.PrintStatus(L"Downloading file: evil\x1b[2J\x1b[H.txt - \r\n");
  host.ShowLiveLine({L"a.bin", 1, 2, 10, 20, 0});  // not a terminal: nothing
  EXPECT_EQ(host.MessageBox(L"Replace \x1b[1A\x9b" L"K?", L"kr7314", MbIcon::Warning, MbButtons::YesNo), IDYES);
  FileSaveRequest request;
  request.initialName = L"manual\x1b[31m.pdf";
  // With this off, no question about replacing a file can follow and ask for a third line of
  // input.
  request.overwritePrompt = false;
  const auto chosen = host.FileSaveDialog(request);
  ASSERT_TRUE(chosen);
  EXPECT_EQ(*chosen, request.initialName) << "the escaping is for the terminal only";

  // The CR LF that ended the status text comes out as a plain LF, while the escape sequences
  // inside it are spelled out.
  EXPECT_EQ(Contents(out.get()), "Downloading file: evil\\x1b[2J\\x1b[H.txt - \n");
  EXPECT_EQ(Contents(err.get()), "Replace \\x1b[1A\\x9bK? [y/N] Save as [manual\\x1b[31m.pdf]: ");
}

// Where to save may be a folder, given beforehand or typed: the offered name
// goes in it.
TEST(ConsoleHostSave, AFolderMeansTheOfferedNameInIt) {
  namespace fs = std::filesystem;
  // The random suffix keeps runs side by side out of each other's folder.
  const fs::path folder = fs::temp_directory_path() / ("kr7314-console-save-" + std::to_string(std::random_device{}()));
  fs::create_directories(folder);
  FileSaveRequest request;
  request.initialName = L"x.pdf";
  const std::wstring expected = (folder / L"x.pdf").wstring();

  const File in(TempStream()), out(TempStream()), err(TempStream());
  ASSERT_TRUE(in && out && err);
  // The first line names the folder itself, so x.pdf is added to it. The second names a file that
  // does not exist yet, so it is returned without a question about replacing.
  const std::string typed = text::PathToUtf8(folder) + "\n" + text::PathToUtf8(folder / "given.pdf") + "\n";
  std::fputs(typed.c_str(), in.get());
  std::rewind(in.get());
  ConsoleHost host(L"kr7314", in.get(), out.get(), err.get());
  EXPECT_EQ(host.FileSaveDialog(request), expected);
  EXPECT_EQ(host.FileSaveDialog(request), (folder / L"given.pdf").wstring()) << "a file name is taken as it is";

  // Both typed lines are used up by now, so the next answer can only come from the preset path.
  host.SetPresetSavePath(folder.wstring());
  EXPECT_EQ(host.FileSaveDialog(request), expected);
  std::error_code ec;
  fs::remove_all(folder, ec);
}

// The lines a terminal shows after `bytes`: a CR goes back to the line's
// start, a LF to the next line, every other character takes one cell.
std::vector<std::wstring> Screen(const std::string& bytes) {
  // Starting with one row means output that ends in a LF yields a last empty row, which is where
  // the cursor stands. A CR erases nothing: "ab", CR, "c" shows as "cb".
  std::vector<std::wstring> lines(1);
  std::size_t column = 0;
  for (wchar_t c : text::FromUtf8(bytes)) {
    if (c == L'\r') {
      column = 0;
    } else if (c == L'\n') {
      lines.emplace_back();
      column = 0;
    } else {
      std::wstring& line = lines.back();
      if (line.size() <= column) line.resize(column + 1, L' ');
      line[column++] = c;
    }
  }
  // The host erases by writing spaces over the old text. Trimming them makes an erased row compare
  // equal to an empty one.
  for (auto& line : lines)
    while (!line.empty() && line.back() == L' ') line.pop_back();
  return lines;
}

// Each drawing of a live line: the text after a CR up to the next CR or LF.
std::vector<std::wstring> LiveDraws(const std::string& bytes) {
  // Unlike Screen, this also finds drawings that were erased later. For CR "abc" CR, three spaces
  // and CR it returns just "abc": the run of spaces trims to nothing and is skipped, as is the
  // empty rest after the last CR. Text before the first CR is not looked at.
  std::vector<std::wstring> draws;
  const std::wstring all = text::FromUtf8(bytes);
  for (std::size_t cr = all.find(L'\r'); cr != std::wstring::npos; cr = all.find(L'\r', cr + 1)) {
    const std::size_t end = all.find_first_of(L"\r\n", cr + 1);
    std::wstring drawn = all.substr(cr + 1, end == std::wstring::npos ? std::wstring::npos : end - cr - 1);
    while (!drawn.empty() && drawn.back() == L' ') drawn.pop_back();
    if (!drawn.empty()) draws.push_back(drawn);
  }
  return draws;
}

struct Streams {
  Streams() : in(TempStream()), out(TempStream()) {}
  File in, out;  // status and messages share `out`, as on one terminal
};

// On a terminal the live line is erased before every other output and drawn
// again after it; what ends in the scrollback are the status lines whole.
TEST(ConsoleHostLiveLine, OtherOutputGoesAboveItAndFinishedFilesStay) {
  Streams s;
  ASSERT_TRUE(s.in && s.out);
  ConsoleHost host(L"kr7314", s.in.get(), s.out.get(), s.out.get());
  host.SimulateTerminal(50);
  const LiveTransfer a{L"maps/a.bin", 1, 2, 10, 20, 0};
  const std::wstring aLine = L"[1/2] maps/a.bin  10 B / 20 B  0 B/s  --:-- left";

  host.PrintStatus(L"Connecting to server.. \r\n");
  host.PrintStatus(L"Downloading file: maps/a.bin");
  EXPECT_EQ(Screen(Contents(s.out.get())).back(), L"") << "an unfinished line waits for its end";
  host.ShowLiveLine(a);
  EXPECT_EQ(Screen(Contents(s.out.get())).back(), aLine);
  host.PrintStatusLine(L"2 log files uploaded and removed from the card");
  EXPECT_EQ(Screen(Contents(s.out.get())),
            (std::vector<std::wstring>{L"Connecting to server..", L"2 log files uploaded and removed from the card", aLine}))
      << "the line went above the live line, which came back";
  host.ShowLiveLine({L"maps/a.bin", 1, 2, 20, 20, 0});
  host.PrintStatus(L" - 20 bytes OK\r\n");
  host.EndLiveLine();
  host.PrintStatus(L"Downloading file: b.bin");
  host.ShowLiveLine({L"b.bin", 2, 2, 5, 20, 0});
  EXPECT_EQ(host.MessageBoxWithDetail(L"Download cannot be completed (1)", MbButtons::Ok,
                                      L"Service address: http://127.0.0.1:9/script/get.php (libcurl: Timeout)"),
            IDOK);
  host.EndLiveLine();

  const std::string bytes = Contents(s.out.get());
  EXPECT_EQ(Screen(bytes), (std::vector<std::wstring>{
                               L"Connecting to server..",
                               L"2 log files uploaded and removed from the card",
                               L"Downloading file: maps/a.bin - 20 bytes OK",
                               L"Downloading file: b.bin",  // the failed file's line ends before the message
                               L"Download cannot be completed (1)",
                               L"",  // as in the box, a blank line before what failed
                               L"Service address: http://127.0.0.1:9/script/get.php (libcurl: Timeout)",
                               L"",
                           }));
  EXPECT_NE(bytes.find("[2/2] b.bin  5 B / 20 B"), std::string::npos) << "the second file was shown live";
  for (const std::wstring& drawn : LiveDraws(bytes)) EXPECT_LT(DisplayWidth(drawn), 50);
}

// A run that ends (or is ended) mid-download leaves its last line, not the live one.
TEST(ConsoleHostLiveLine, TheHostsEndLosesNoLine) {
  Streams s;
  ASSERT_TRUE(s.in && s.out);
  {
    // The inner scope destroys the host before the output is read. Its destructor has to erase the
    // live line and write out the held status text.
    ConsoleHost host(L"kr7314", s.in.get(), s.out.get(), s.out.get());
    host.SimulateTerminal(80);
    host.PrintStatus(L"Downloading file: a.bin");
    host.ShowLiveLine({L"a.bin", 1, 1, 0, 20, 0});
  }
  // The empty last row shows that the rescued line was also given its line end.
  EXPECT_EQ(Screen(Contents(s.out.get())), (std::vector<std::wstring>{L"Downloading file: a.bin", L""}));
}

TEST(ConsoleHostLiveLine, PromptsTakeTheLineAndGiveItBackAfterTheAnswer) {
  Streams s;
  ASSERT_TRUE(s.in && s.out);
  std::fputs("y\n", s.in.get());
  std::rewind(s.in.get());
  ConsoleHost host(L"kr7314", s.in.get(), s.out.get(), s.out.get());
  host.SimulateTerminal(80);
  host.ShowLiveLine({L"a.bin", 1, 1, 0, 20, 0});
  EXPECT_EQ(host.MessageBox(L"Replace?", L"kr7314", MbIcon::Question, MbButtons::YesNo), IDYES);
  const std::string bytes = Contents(s.out.get());
  const std::string live = "[1/1] a.bin  0 B / 20 B  0 B/s  --:-- left";
  const std::size_t question = bytes.find("Replace? [y/N] ");
  ASSERT_NE(question, std::string::npos) << bytes;
  // Erasing is a CR, as many spaces as the line had characters, and another CR, so the question
  // starts in the first column with nothing left behind it.
  EXPECT_EQ(bytes.substr(0, question), "\r" + live + "\r" + std::string(live.size(), ' ') + "\r")
      << "drawn, then erased before the question";
  // "Replace? [y/N] " is 15 characters long. The typed answer comes from another stream and leaves
  // no trace in this file, so the redrawn line follows the question directly.
  EXPECT_EQ(bytes.substr(question + 15), "\r" + live) << "and drawn again after it";
}

TEST(ConsoleHostLiveLine, NarrowTerminalLinesStayInside) {
  Streams s;
  ASSERT_TRUE(s.in && s.out);
  ConsoleHost host(L"kr7314", s.in.get(), s.out.get(), s.out.get());
  // Of these 30 columns a drawing may fill 29, since a character in the last one can make a
  // terminal wrap, and a CR would then no longer reach the start of the drawing.
  host.SimulateTerminal(30);
  // That is 3 MiB of 9 MiB at 1 MiB per second, with a name much too long for the width.
  host.ShowLiveLine({L"software/maps/region/europe-west.bin", 7, 12, 3 << 20, 9 << 20, 1 << 20});
  host.ShowLiveLine({L"b", 8, 12, 1, 2, 0});  // shorter: the rest of the longer one is blanked
  const std::vector<std::wstring> screen = Screen(Contents(s.out.get()));
  ASSERT_EQ(screen.size(), 1u);
  // Exactly 29 columns: of the dashes for the time left just the first fits.
  EXPECT_EQ(screen[0], L"[8/12] b  1 B / 2 B  0 B/s  -") << "one column spare";
  host.ShowLiveLine({L"x\n\x1b[2J", 9, 12, 1, 2, 0});  // a name from the service stays on its line, harmless
  // The name is escaped before it is shortened to an ellipsis and its last three characters. A
  // single row proves that the line feed in the name did not reach the terminal.
  EXPECT_EQ(Screen(Contents(s.out.get())), (std::vector<std::wstring>{L"[9/12] \u2026[2J  1 B / 2 B  0 B/s"}))
      << "shown as x\\x0a\\x1b[2J, then cut";
  const std::vector<std::wstring> draws = LiveDraws(Contents(s.out.get()));
  ASSERT_EQ(draws.size(), 3u);
  // The name gives way first, down to "bin" behind an ellipsis. What is still too long is then cut
  // at column 29, in the middle of "MiB".
  EXPECT_EQ(draws[0], L"[7/12] \u2026bin  3.0 MiB / 9.0 Mi");
  for (const std::wstring& drawn : draws) EXPECT_LE(DisplayWidth(drawn), 29);
}

// The host's own questions follow the language of the catalogue it was given.
TEST(ConsoleHostTexts, OwnPromptsInEachLanguage) {
  namespace fs = std::filesystem;
  const fs::path folder = fs::temp_directory_path() / ("kr7314-console-texts-" + std::to_string(std::random_device{}()));
  fs::create_directories(folder);
  // The file must exist, or the question about replacing it would not be asked.
  const fs::path existing = folder / "manual.pdf";
  { std::ofstream touch(existing, std::ios::binary); }
  struct Case {
    std::uint16_t language;
    const char* yes;
    std::string yesNo, saveAs, replace;
  };
  const Case cases[] = {
      {0x0409, "y", "Go? [y/N] ", "Save as [manual.pdf]: ",
       text::PathToUtf8(existing) + " already exists. Do you want to replace it? [y/N] "},
      {kLangJapanese, "はい", "Go? [y=はい/N=いいえ] ", "保存先 [manual.pdf]: ",
       text::PathToUtf8(existing) + " は既にあります。置き換えますか? [y=はい/N=いいえ] "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.language);
    const File in(TempStream()), out(TempStream()), err(TempStream());
    ASSERT_TRUE(in && out && err);
    // One line for each question: yes in the language of the case, the path of the existing file,
    // then a refusal. The plain letter n refuses in Japanese too.
    const std::string typed = std::string(c.yes) + "\n" + text::PathToUtf8(existing) + "\nn\n";
    std::fputs(typed.c_str(), in.get());
    std::rewind(in.get());
    ConsoleHost host(L"kr7314", in.get(), out.get(), err.get());
    host.UseTexts(Catalogue(c.language));
    EXPECT_EQ(host.MessageBox(L"Go?", L"kr7314", MbIcon::Question, MbButtons::YesNo), IDYES);
    FileSaveRequest request;
    request.initialName = L"manual.pdf";
    EXPECT_EQ(host.FileSaveDialog(request), std::nullopt) << "replacing was refused";
    // Typed answers are not echoed into this stream, so the three questions stand directly one
    // after another.
    EXPECT_EQ(Contents(err.get()), c.yesNo + c.saveAs + c.replace);
  }
  std::error_code ec;
  fs::remove_all(folder, ec);
}

// A form whose postal code box holds 7 characters, as the registration's does.
constexpr ControlTemplate kPostalForm[] = {
    {1001, ControlKind::Static, L"  P.C.", 7, 6, 40, 8, 0},
    {1002, ControlKind::Edit, L"", 7, 18, 40, 14, ControlStyle::TabStop},
    {1003, ControlKind::Static, L"Name", 7, 36, 40, 8, 0},
    {1004, ControlKind::Edit, L"", 7, 48, 40, 14, ControlStyle::TabStop},
    {IDOK, ControlKind::DefaultPushButton, L"OK", 7, 70, 40, 14, ControlStyle::TabStop},
    {IDCANCEL, ControlKind::PushButton, L"Cancel", 50, 70, 40, 14, ControlStyle::TabStop},
};
// The console has no boxes to show, so the static text before an edit box becomes its prompt: "
// P.C." is asked as "  P.C.: ". The order of the controls in the table therefore matters.
constexpr DialogTemplate kPostalFormTemplate{501, L"Form", 100, 90, L"MS Shell Dlg", 8, DialogStyle::ModalFrame, kPostalForm};

class PostalForm : public CDialog {
 public:
  explicit PostalForm(IUiHost& host) : CDialog(host, kPostalFormTemplate) {}
  // The length check stands right after the exchange of the same value, so that it tests the text
  // just read from the box.
  void DoDataExchange(DataExchange& dx) override {
    DDX_Text(dx, 1002, zip);
    DDV_MaxChars(dx, zip, 7);
    DDX_Text(dx, 1004, name);
  }
  std::wstring zip, name;
};

// A value longer than its box is refused with the box's name and limit and
// asked again; one of exactly the limit is taken whole. Cutting it would send
// a wrong postal code that looks right.
TEST(ConsoleHostDialog, TooLongAValueIsAskedAgainNeverCut) {
  struct Case {
    std::uint16_t language;
    std::string refusal;
  };
  const Case cases[] = {
      {0x0409, "P.C. takes at most 7 characters; enter it again.\n"},
      {kLangJapanese, "P.C. は 7 文字までです。もう一度入力してください。\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.language);
    const File in(TempStream()), out(TempStream()), err(TempStream());
    ASSERT_TRUE(in && out && err);
    // "221-0001" has 8 characters and is refused; "221-000" has exactly 7 and is accepted. Were
    // the first one cut instead, the second line would end up as the name.
    std::fputs("221-0001\n221-000\nYamada\ny\n", in.get());
    std::rewind(in.get());
    ConsoleHost host(L"kr7314", in.get(), out.get(), err.get());
    host.UseTexts(Catalogue(c.language));
    PostalForm form(host);
    EXPECT_EQ(form.DoModal(), IDOK);
    EXPECT_EQ(form.zip, L"221-000");
    EXPECT_EQ(form.name, L"Yamada");
    const std::string shown = Contents(err.get());
    // The prompt keeps the leading spaces of the caption, while the refusal names the box without
    // them. Searching for this part leaves the rest of the dialog's output open.
    EXPECT_NE(shown.find("  P.C.: \n" + c.refusal + "  P.C.: \nName: "), std::string::npos) << shown;
  }
}

}  // namespace

}  // namespace kr7314
