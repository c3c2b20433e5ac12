// The file list of an update, run end to end against a service on 127.0.0.1
// that serves each listed file: whatever the list holds, the run asks only
// for indexes the list has (each at most once, in order), always ends the
// conversation, writes nothing outside the card (a link in the card leads
// outside), never replaces the client's own files from the list, leaves no
// temporary file, and every file it wrote is the one served for its entry.
#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "FuzzCheck.h"
#include "base/CardNames.h"
#include "base/Md5.h"
#include "base/RunEvents.h"
#include "base/UserMessage.h"
#include "framework/UiHost.h"
#include "service/CardPath.h"
#include "service/FileList.h"
#include "service/Manifest.h"
#include "service/RunContext.h"

namespace {

namespace fs = std::filesystem;
using namespace kr7314;

constexpr std::size_t kMaxEntries = 8;
constexpr std::size_t kHeaderSize = 4;

// The service: "f=N" gets "BF" and the N-th file; every body is recorded.
class FileService {
 public:
  FileService() {
    server_.Post("/script/get.php", [this](const httplib::Request& request, httplib::Response& response) {
      std::lock_guard lock(mutex_);
      requests_.push_back(request.body);
      const std::string_view body = request.body;
      long index = -2;
      if (body.starts_with("f=")) index = std::strtol(std::string(body.substr(2)).c_str(), nullptr, 10);
      if (index >= 0 && static_cast<std::size_t>(index) < files_.size()) {
        response.set_content("BF" + files_[static_cast<std::size_t>(index)], "application/octet-stream");
      } else {
        response.set_content("OK", "text/plain");
      }
    });
    // Headers and body leave in separate writes: without this, each waits
    // for the client's delayed acknowledgement.
    server_.set_tcp_nodelay(true);
    port_ = server_.bind_to_any_port("127.0.0.1");
    FUZZ_CHECK(port_ > 0);
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    for (int i = 0; i < 500 && !server_.is_running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    FUZZ_CHECK(server_.is_running());
  }
  ~FileService() {
    server_.stop();
    thread_.join();
  }
  FileService(const FileService&) = delete;
  FileService& operator=(const FileService&) = delete;

  std::string BaseUrl() const { return "http://127.0.0.1:" + std::to_string(port_); }
  void Serve(std::vector<std::string> files) {
    std::lock_guard lock(mutex_);
    files_ = std::move(files);
    requests_.clear();
  }
  std::vector<std::string> Requests() {
    std::lock_guard lock(mutex_);
    return requests_;
  }

 private:
  httplib::Server server_;
  std::thread thread_;
  int port_ = -1;
  std::mutex mutex_;
  std::vector<std::string> files_;
  std::vector<std::string> requests_;
};

class QuietObserver : public IRunObserver {
 public:
  void OnProgress(const RunEvent&) override {}
  int OnMessage(const RunMessage&) override { return IDOK; }
};

class NoDialogs : public IUiHost {
 public:
  int RunModal(CDialog&) override { return IDCANCEL; }
  int MessageBox(std::wstring_view, std::wstring_view, MbIcon, MbButtons) override { return IDOK; }
  std::optional<std::wstring> FileSaveDialog(const FileSaveRequest&) override { return std::nullopt; }
  std::wstring ProgramCaption() const override { return L"kr7314"; }
};

struct Setup {
  fuzz::ScratchCard scratch;
  fs::path card = scratch.Root() / "card";
  fs::path outside = scratch.Root() / "outside";
  FileService service;
  Setup() {
    fs::create_directory(outside);
    WriteFile(outside / "victim", "outside the card");
    FUZZ_CHECK(::setenv("KR7314_SERVICE_URL", service.BaseUrl().c_str(), 1) == 0);
  }
  static void WriteFile(const fs::path& file, std::string_view bytes) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.close();
    FUZZ_CHECK(out.good());
  }
  // A fresh card: the client's program, and a link that leads outside.
  void ResetCard() {
    fs::current_path(scratch.Root());
    fs::remove_all(card);
    fs::create_directory(card);
    WriteFile(card / "kr7314", "the client");
    fs::create_directory_symlink("../outside", card / "link");
    fs::current_path(card);
  }
};

std::string ReadFile(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The bytes served for entry `index` of `size` bytes.
std::string Contents(std::size_t index, std::uint32_t size) {
  return std::string(size, static_cast<char>('a' + index));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Setup setup;
  setup.ResetCard();

  // The list: the input's records, their sizes made small and their digests
  // those of the served files, unless the record's tag asks for a wrong one.
  const std::size_t count = std::min(size / kFileEntrySize, kMaxEntries);
  if (count == 0) return 0;
  std::string answer(kHeaderSize + count * kFileEntrySize, '\0');
  answer[0] = 'L';
  answer[3] = static_cast<char>(count);
  std::vector<FileEntry> entries;
  std::vector<std::string> files;
  for (std::size_t i = 0; i < count; ++i) {
    FileEntry entry = ParseFileEntry(data + i * kFileEntrySize, SizeOrder::BigEndian);
    entry.size %= 97;
    files.push_back(Contents(i, entry.size));
    const auto digest = ComputeBytesMd5(files.back());
    FUZZ_CHECK(digest.has_value());
    std::copy(digest->begin(), digest->end(), entry.digest.begin());
    if (entry.tag[0] & 1) entry.digest[0] ^= 0xFF;
    SerializeFileEntry(entry, SizeOrder::BigEndian, reinterpret_cast<unsigned char*>(answer.data()) + kHeaderSize +
                                                        i * kFileEntrySize);
    entries.push_back(entry);
  }
  setup.service.Serve(files);

  QuietObserver observer;
  NoDialogs host;
  RunContext run(WorkerJob{L"123456789", L"secret", L"", 0, 1, false}, observer, host);
  UpdateResult result;
  ProcessFileList(answer, run, result);
  const RunOutcome outcome = result.outcome;

  // Only the list's indexes, each once and in order, then the closing request.
  const std::vector<std::string> requests = setup.service.Requests();
  FUZZ_CHECK(!requests.empty() && requests.back() == "f=-1");
  std::map<std::string, std::vector<std::size_t>> asked;  // card path -> the indexes asked for it
  long previous = -1;
  for (std::size_t r = 0; r + 1 < requests.size(); ++r) {
    FUZZ_CHECK(requests[r].starts_with("f="));
    const long index = std::strtol(requests[r].c_str() + 2, nullptr, 10);
    FUZZ_CHECK(requests[r] == "f=" + std::to_string(index));
    FUZZ_CHECK(index > previous && static_cast<std::size_t>(index) < count);
    previous = index;
    const auto path = ParseCardPath(entries[static_cast<std::size_t>(index)].PathField());
    FUZZ_CHECK(path.has_value());  // nothing is asked for a refused path
    asked[path->Joined()].push_back(static_cast<std::size_t>(index));
  }

  // Nothing outside the card changed, nothing was made beside it.
  fs::current_path(setup.scratch.Root());
  FUZZ_CHECK(std::distance(fs::directory_iterator(setup.scratch.Root()), fs::directory_iterator()) == 2);
  FUZZ_CHECK(std::distance(fs::directory_iterator(setup.outside), fs::directory_iterator()) == 1);
  FUZZ_CHECK(ReadFile(setup.outside / "victim") == "outside the card");

  // In the card: the client's program as it was, and only files of the list.
  FUZZ_CHECK(ReadFile(setup.card / "kr7314") == "the client");
  for (auto it = fs::recursive_directory_iterator(setup.card); it != fs::recursive_directory_iterator(); ++it) {
    const fs::path relative = it->path().lexically_relative(setup.card);
    const std::string name = it->path().filename().string();
    FUZZ_CHECK(!WriterOfTemporaryFile(name));
    if (it->is_symlink()) {
      FUZZ_CHECK(relative == "link");
      continue;
    }
    if (it->is_directory()) continue;
    FUZZ_CHECK(it->is_regular_file());
    if (relative == "kr7314" || relative == "ver.dat" || relative == "pass.ini") continue;
    const auto indexes = asked.find(relative.string());
    FUZZ_CHECK(indexes != asked.end());
    const std::string contents = ReadFile(it->path());
    FUZZ_CHECK(std::any_of(indexes->second.begin(), indexes->second.end(),
                           [&](std::size_t index) { return files[index] == contents; }));
  }
  if (outcome == RunOutcome::Updated) {
    FUZZ_CHECK(fs::file_size(setup.card / "ver.dat") == count * kFileEntrySize);
    FUZZ_CHECK(fs::is_regular_file(setup.card / "pass.ini"));
  } else {
    FUZZ_CHECK(!fs::exists(setup.card / "ver.dat") && !fs::exists(setup.card / "pass.ini"));
  }
  return 0;
}
