#pragma once
// A temporary card as the working directory of a test, a scripted update
// service on 127.0.0.1, and helpers to build the service's answers.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "base/RunResults.h"
#include "service/RunContext.h"
#include "tests/support/LocalHttpServer.h"
#include "tests/support/RecordingObserver.h"
#include "tests/support/TestHost.h"

namespace kr7314 {

namespace testing_support {

std::string ReadFile(const std::filesystem::path& path);
void WriteFile(const std::filesystem::path& path, const std::string& bytes);
std::array<unsigned char, 16> Md5Of(const std::string& bytes);
// Makes `link` a symbolic link to `target` (a file or a folder). Gives the
// refusal, empty on success: the C++ library of mingw-w64 makes no links on
// Windows, and wine's CreateSymbolicLinkW reports success but makes none.
std::string MakeSymlink(const std::filesystem::path& target, const std::filesystem::path& link);

struct ListEntry {
  std::string path;  // backslash separated, as the service sends it
  std::string contents;
  std::uint8_t manifestFlag = 0;
  std::string tag = std::string(15, 'T');
  bool terminate = true;  // false: the path field has no zero byte
};

// A 284-byte record; big-endian size for the list, little-endian for ver.dat.
std::string Record(const ListEntry& e, bool bigEndian);
// The 'L' answer for `entries`.
std::string ListAnswer(const std::vector<ListEntry>& entries);
// get.php as the service answers it for `entries`: "BF" and the file by
// index, "OK" to the closing "f=-1", "E" otherwise.
LocalHttpServer::Handler FileAnswers(const std::vector<ListEntry>& entries);
// ver.dat bytes for `entries`.
std::string ManifestBytes(const std::vector<ListEntry>& entries);

class CardTest : public ::testing::Test {
 public:
  void SetUp() override;
  void TearDown() override;

  // A service whose update request answers `answer` and whose get.php serves
  // the entries by index ("BF" + contents) and accepts "f=-1".
  void ServeList(const std::vector<ListEntry>& entries);
  // A job with the given credentials, as the window hands it over.
  WorkerJob Job(bool batch = false, std::wstring serial = L"123456789", std::wstring password = L"secret");
  // A run of `job` watched by `observer`, its boxes shown on `host`.
  std::unique_ptr<RunContext> NewRun(WorkerJob job);
  // A whole update of Job(batch) with the registration flow behind it.
  UpdateResult RunUpdateNow(bool batch = false);
  // The message boxes shown so far, as texts.
  std::vector<std::wstring> Messages() const;
  // Requests to `path` that the server received, bodies in order.
  std::vector<std::string> BodiesTo(const std::string& path) const;

  std::filesystem::path card;
  std::filesystem::path outside;  // a folder next to the card, never to be written
  std::filesystem::path savedCwd;
  LocalHttpServer server;
  TestHost host;
  RecordingObserver observer{host};
};

}  // namespace testing_support

}  // namespace kr7314
