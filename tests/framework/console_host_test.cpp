#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <system_error>

#include "base/Text.h"
#include "base/UserMessage.h"
#include "framework/console/ConsoleHost.h"

namespace kr7314 {

namespace {

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

std::string Contents(std::FILE* f) {
  std::fflush(f);
  std::rewind(f);
  std::string bytes;
  for (int c; (c = std::fgetc(f)) != EOF;) bytes.push_back(static_cast<char>(c));
  return bytes;
}

TEST(TerminalSafe, ShowsControlCharactersAndKeepsLayout) {
  struct Case {
    std::wstring text;
    std::wstring shown;
  };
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
  const File in(std::tmpfile()), out(std::tmpfile()), err(std::tmpfile());
  ASSERT_TRUE(in && out && err);
  std::fputs("yes\n\n", in.get());
  std::rewind(in.get());
  ConsoleHost host(L"kr7314", in.get(), out.get(), err.get());

  host.PrintStatus(L"Downloading file: evil\x1b[2J\x1b[H.txt - \r\n");
  host.PrintProgress(1, 2);  // not a terminal: nothing
  EXPECT_EQ(host.MessageBox(L"Replace \x1b[1A\x9b" L"K?", L"kr7314", MbIcon::Warning, MbButtons::YesNo), IDYES);
  FileSaveRequest request;
  request.initialName = L"manual\x1b[31m.pdf";
  request.overwritePrompt = false;
  const auto chosen = host.FileSaveDialog(request);
  ASSERT_TRUE(chosen);
  EXPECT_EQ(*chosen, request.initialName) << "the escaping is for the terminal only";

  EXPECT_EQ(Contents(out.get()), "Downloading file: evil\\x1b[2J\\x1b[H.txt - \n");
  EXPECT_EQ(Contents(err.get()), "Replace \\x1b[1A\\x9bK? [y/N] Save as [manual\\x1b[31m.pdf]: ");
}

// Where to save may be a folder, given beforehand or typed: the offered name
// goes in it.
TEST(ConsoleHostSave, AFolderMeansTheOfferedNameInIt) {
  namespace fs = std::filesystem;
  const fs::path folder = fs::temp_directory_path() / ("kr7314-console-save-" + std::to_string(std::random_device{}()));
  fs::create_directories(folder);
  FileSaveRequest request;
  request.initialName = L"x.pdf";
  const std::wstring expected = (folder / L"x.pdf").wstring();

  const File in(std::tmpfile()), out(std::tmpfile()), err(std::tmpfile());
  ASSERT_TRUE(in && out && err);
  const std::string typed = text::PathToUtf8(folder) + "\n" + text::PathToUtf8(folder / "given.pdf") + "\n";
  std::fputs(typed.c_str(), in.get());
  std::rewind(in.get());
  ConsoleHost host(L"kr7314", in.get(), out.get(), err.get());
  EXPECT_EQ(host.FileSaveDialog(request), expected);
  EXPECT_EQ(host.FileSaveDialog(request), (folder / L"given.pdf").wstring()) << "a file name is taken as it is";

  host.SetPresetSavePath(folder.wstring());
  EXPECT_EQ(host.FileSaveDialog(request), expected);
  std::error_code ec;
  fs::remove_all(folder, ec);
}

}  // namespace

}  // namespace kr7314
