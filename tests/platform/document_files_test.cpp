/*
 * Exercises WriteDocumentFile on ordinary files, then on devices, pipes and folders. Its result
 * converts to true on error, so EXPECT_FALSE means the write succeeded and EXPECT_TRUE means it
 * was refused. For devices and pipes the tests also look at the far side where they can, an empty
 * folder or a pipe without bytes, because an error alone would not prove that nothing was written.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>
#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "platform/DocumentFiles.h"
#include "PlatformTestSupport.h"

namespace kr7314 {

namespace {

namespace fs = std::filesystem;
using testing::ReadAll;

using DocumentFilesTest = testing::InTemporaryFolder;

TEST_F(DocumentFilesTest, WritesTheWholeFileAndKeepsAnExistingOneWhenAsked) {
  EXPECT_FALSE(WriteDocumentFile("doc.pdf", "a longer first version", ExistingDocument::Replace));
  // The explicit length 6 keeps the zero byte; built from the literal alone, the string would end
  // at "sec".
  EXPECT_FALSE(WriteDocumentFile("doc.pdf", std::string("sec\0nd", 6), ExistingDocument::Replace));
  EXPECT_EQ(ReadAll("doc.pdf"), std::string("sec\0nd", 6)) << "the longer old contents are gone";

  // Keep refuses a taken name with exactly file_exists and leaves the contents as they were, but
  // still creates a file under a free name.
  EXPECT_EQ(WriteDocumentFile("doc.pdf", "third", ExistingDocument::Keep), std::errc::file_exists);
  EXPECT_EQ(ReadAll("doc.pdf"), std::string("sec\0nd", 6));
  EXPECT_FALSE(WriteDocumentFile("new.pdf", "fresh", ExistingDocument::Keep));
  EXPECT_EQ(ReadAll("new.pdf"), "fresh");
}

#ifdef _WIN32
TEST_F(DocumentFilesTest, DevicesGetNothing) {
  const fs::path here = fs::current_path();
  const std::vector<fs::path> devices = {here / L"NUL.pdf", here / L"nul", here / L"COM1.pdf", here / L"aux .pdf",
                                         here / L"CON.", L"\\\\.\\NUL", here / L"lpt\u00B9.pdf"};
  for (const auto& device : devices) {
    EXPECT_TRUE(WriteDocumentFile(device, "%PDF-", ExistingDocument::Replace)) << device.string();
    EXPECT_TRUE(WriteDocumentFile(device, "%PDF-", ExistingDocument::Keep)) << device.string();
  }
  EXPECT_TRUE(fs::is_empty(here)) << "no file was made in the device's place";

  // A pipe under a name that is no device's: what was opened tells.
  const wchar_t* pipeName = L"\\\\.\\pipe\\kr7314-document-files-test";
  const std::unique_ptr<void, decltype(&::CloseHandle)> pipe(
      ::CreateNamedPipeW(pipeName, PIPE_ACCESS_INBOUND, PIPE_TYPE_BYTE, 1, 0, 4096, 0, nullptr), &::CloseHandle);
  // CreateNamedPipeW reports failure as INVALID_HANDLE_VALUE, not as null.
  ASSERT_NE(pipe.get(), INVALID_HANDLE_VALUE);
  EXPECT_TRUE(WriteDocumentFile(pipeName, "%PDF-", ExistingDocument::Replace));
  DWORD waiting = 0;
  // Peeking neither blocks nor removes bytes. If the call itself fails there is no count to check.
  if (::PeekNamedPipe(pipe.get(), nullptr, 0, nullptr, &waiting, nullptr)) {
    EXPECT_EQ(waiting, 0u) << "bytes reached the pipe";
  }
}
#else
TEST_F(DocumentFilesTest, DevicesAndPipesGetNothingAndNeverBlock) {
  EXPECT_TRUE(WriteDocumentFile("/dev/null", "%PDF-", ExistingDocument::Replace));

  ASSERT_EQ(::mkfifo("pipe.pdf", 0600), 0);
  // No reader: refused at once rather than waiting for one.
  EXPECT_TRUE(WriteDocumentFile("pipe.pdf", "%PDF-", ExistingDocument::Replace));
  // A reader waiting: it gets nothing.
  const int reader = ::open("pipe.pdf", O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  EXPECT_TRUE(WriteDocumentFile("pipe.pdf", "%PDF-", ExistingDocument::Replace));
  char byte = 0;
  // With no writer left, read returns 0; with a writer but no data it returns -1, as the
  // descriptor does not block. Only 1 would mean a byte got through.
  EXPECT_LE(::read(reader, &byte, 1), 0) << "a byte reached the pipe";
  ::close(reader);

  fs::create_directory("folder.pdf");
  EXPECT_TRUE(WriteDocumentFile("folder.pdf", "%PDF-", ExistingDocument::Replace));
}
#endif

}  // namespace

}  // namespace kr7314
