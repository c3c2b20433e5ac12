#include "tests/support/CardFixture.h"

#include "registration/RegistrationFlows.h"
#include "service/UpdateCheck.h"

#include <openssl/evp.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>

#include "base/MessageCatalogue.h"
#include "base/Text.h"
#include "tests/support/Environment.h"

namespace kr7314 {

namespace testing_support {

std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  // A file that cannot be opened gives an empty string, just as an empty file does.
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void WriteFile(const std::filesystem::path& path, const std::string& bytes) {
  // A bare file name has an empty parent path, which names no folder to create.
  if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string MakeSymlink(const std::filesystem::path& target, const std::filesystem::path& link) {
  std::error_code ec;
  // Windows marks a link to a folder as such; POSIX links have no kind.
  if (std::filesystem::is_directory(target))
    std::filesystem::create_directory_symlink(target, link, ec);
  else
    std::filesystem::create_symlink(target, link, ec);
  if (!ec && !std::filesystem::is_symlink(link)) return "no link was made";
  return ec ? ec.message() : std::string();
}

std::array<unsigned char, 16> Md5Of(const std::string& bytes) {
  std::array<unsigned char, 16> digest{};
  unsigned int length = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest.data(), &length, EVP_md5(), nullptr);
  return digest;
}

std::string Record(const ListEntry& e, bool bigEndian) {
  std::string r(284, '\0');
  // A terminated path is cut to 247 bytes, so at least one zero from the initial fill remains in
  // the 248-byte field. Unterminated, a path of 5 bytes is padded with 'x' from 5 to 247, and the
  // size follows directly.
  const std::size_t n = std::min<std::size_t>(e.path.size(), e.terminate ? 247 : 248);
  std::copy_n(e.path.begin(), n, r.begin());
  if (!e.terminate) std::fill(r.begin() + static_cast<long>(n), r.begin() + 248, 'x');
  const auto size = static_cast<std::uint32_t>(e.contents.size());
  // For 258 bytes of contents this writes 00 00 01 02 big-endian and 02 01 00 00 little-endian.
  for (int k = 0; k < 4; ++k) r[248 + static_cast<std::size_t>(k)] = static_cast<char>(size >> (bigEndian ? 24 - 8 * k : 8 * k));
  // Copies 15 characters whatever the tag's length, so a test that sets its own tag must give at
  // least 15.
  std::copy_n(e.tag.begin(), 15, r.begin() + 252);
  r[267] = static_cast<char>(e.manifestFlag);
  const auto md5 = Md5Of(e.contents);
  // The 16 digest bytes fill 268 to 283, the end of the record.
  std::copy(md5.begin(), md5.end(), r.begin() + 268);
  return r;
}

std::string ListAnswer(const std::vector<ListEntry>& entries) {
  std::string answer = "L?";
  // The count is 16 bits, high byte first: 300 entries give 01 2C.
  answer.push_back(static_cast<char>(entries.size() >> 8));
  answer.push_back(static_cast<char>(entries.size() & 0xFF));
  for (const auto& e : entries) answer += Record(e, true);
  return answer;
}

std::string ManifestBytes(const std::vector<ListEntry>& entries) {
  std::string bytes;
  for (const auto& e : entries) bytes += Record(e, false);
  return bytes;
}

void CardTest::SetUp() {
  std::random_device rd;
  // The random number keeps the folders of tests running at the same time apart.
  const auto base = std::filesystem::temp_directory_path() / ("kr7314-card-" + std::to_string(rd()));
  card = base / "card";
  outside = base / "outside";
  std::filesystem::create_directories(card);
  std::filesystem::create_directories(outside);
  // Saved before the switch, because TearDown has to return there.
  savedCwd = std::filesystem::current_path();
  std::filesystem::current_path(card);
  SetEnvironment("KR7314_SERVICE_URL", server.BaseUrl());
  // Keys for pass.ini and the run history stay inside the test's folder.
  SetEnvironment("XDG_DATA_HOME", text::PathToUtf8(base / "xdg"));
  SetEnvironment("XDG_STATE_HOME", text::PathToUtf8(base / "state"));
}

void CardTest::TearDown() {
  // Leave the card first: Windows does not remove a folder that is a process's current directory.
  std::filesystem::current_path(savedCwd);
  std::error_code ec;
  // The parent holds the card, the outside folder and the data folders, so one call removes them
  // all. With the error code, a failed removal does not throw.
  std::filesystem::remove_all(card.parent_path(), ec);
}

void CardTest::ServeList(const std::vector<ListEntry>& entries) {
  const std::string list = ListAnswer(entries);
  server.Post("/script/update.php", LocalHttpServer::Reply(list, "application/octet-stream"));
  server.Post("/script/get.php", FileAnswers(entries));
}

LocalHttpServer::Handler FileAnswers(const std::vector<ListEntry>& entries) {
  // The entries are captured by copy, because the handler answers requests after this function has
  // returned.
  return [entries](const LocalHttpServer::Request& req, httplib::Response& res) {
    const std::string prefix = "f=";
    if (req.body.rfind(prefix, 0) != 0) {
      res.set_content("E", "text/plain");
      return;
    }
    const int index = std::atoi(req.body.c_str() + 2);
    if (index == -1) {
      res.set_content("OK", "text/plain");
    } else if (index >= 0 && static_cast<std::size_t>(index) < entries.size()) {
      // The contents are appended as a string with its length, so zero bytes in a file survive.
      res.set_content("BF" + entries[static_cast<std::size_t>(index)].contents, "application/octet-stream");
    } else {
      res.set_content("E", "text/plain");
    }
  };
}

WorkerJob CardTest::Job(bool batch, std::wstring serial, std::wstring password) {
  WorkerJob job;
  job.serialNumber = std::move(serial);
  job.password = std::move(password);
  job.programPath = L"/opt/kr7314/kr7314";
  job.notifyFlag = 1;
  job.batchFlag = batch ? 1 : 0;
  return job;
}

std::unique_ptr<RunContext> CardTest::NewRun(WorkerJob job) {
  auto run = std::make_unique<RunContext>(std::move(job), observer, host);
  // The pauses before retries as they are, only shorter.
  run->ScaleRetryPauses(std::chrono::milliseconds(5));
  return run;
}

// Each call makes a fresh run, but the card, server, observer and host stay the fixture's, so a
// test can update twice in a row.
UpdateResult CardTest::RunUpdateNow(bool batch) {
  const auto run = NewRun(Job(batch));
  VerdictRegistration registration;
  return RunUpdate(*run, registration);
}

std::vector<std::wstring> CardTest::Messages() const {
  std::vector<std::wstring> texts;
  for (const auto& box : host.MessageBoxes()) texts.push_back(box.text);
  return texts;
}

std::vector<std::string> CardTest::BodiesTo(const std::string& path) const {
  std::vector<std::string> bodies;
  for (const auto& r : server.Requests())
    if (r.path == path) bodies.push_back(r.body);
  return bodies;
}

}  // namespace testing_support

}  // namespace kr7314
