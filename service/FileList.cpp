#include "service/FileList.h"

#include <openssl/evp.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <new>
#include <vector>

#include "app/MessageCatalogue.h"
#include "framework/Text.h"
#include "net/HttpSession.h"
#include "net/ServiceBaseUrl.h"
#include "platform/CardFiles.h"
#include "service/CardPath.h"
#include "service/Credentials.h"
#include "service/LogUpload.h"
#include "service/Manifest.h"
#include "service/UpdateCheck.h"
#include "service/WorkerUi.h"

namespace {

constexpr std::size_t kListHeaderSize = 4;
constexpr std::size_t kMinimumListAnswer = 30;

struct EvpMdCtxDeleter {
  void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};

// Is the card's copy of `entry` current? May replace the entry's digest by the
// card's own (manifest-checked entries).
bool IsCurrent(FileEntry& entry, const CardPath& path, const Manifest* manifest) {
  const std::string file = path.Joined();
  const FileEntry* record = nullptr;
  if (entry.manifestFlag != 0) {
    if (!manifest) return false;
    record = manifest->Find(entry);
    if (!record) return false;
  }
  std::ifstream probe(file, std::ios::binary);
  if (!probe) return false;
  probe.close();
  if (record && record->tag != entry.tag) return false;
  std::error_code ec;
  const auto size = std::filesystem::file_size(file, ec);
  if (ec || size != entry.size) return false;  // 4 GiB or more never equals a 32-bit size
  const auto digest = ComputeFileMd5(file);
  if (!digest) return false;
  if (record) {
    if (*digest != record->digest) return false;
    entry.digest = *digest;  // ver.dat then records the card's own copy
    return true;
  }
  return *digest == entry.digest;
}

enum class DownloadOutcome { Done, Failed };

DownloadOutcome DownloadEntry(FileEntry& entry, const CardPath& path, int index, const WorkerJob& job,
                              CHttpSession& session) {
  session.ClearResponse();
  session.m_params = L"";
  session.SetUrl(ServiceUrl(L"/script/get.php"));
  session.AddParam(L"f=" + std::to_wstring(index));
  g_progress.AppendStatusText(std::wstring(GetMsg(63)) + text::FromUtf8(entry.PathText()));

  if (session.Perform() != 0) {
    WorkerMessage(job, 55);
    return DownloadOutcome::Failed;
  }
  if (session.m_responseLength < 3) {
    WorkerMessage(job, 56);
    return DownloadOutcome::Failed;
  }
  if (!g_progress.HandOver(job.window)) return DownloadOutcome::Failed;
  if (session.m_response[0] != 'B' || session.m_response[1] != 'F') {
    WorkerMessage(job, 57);
    return DownloadOutcome::Failed;
  }
  switch (EnsureCardFolders(path.folders)) {
    case CardWriteResult::Ok:
      break;
    case CardWriteResult::Refused:
      WorkerMessage(job, text::Format(GetMsg(58), {index + 1}));
      return DownloadOutcome::Failed;
    default:
      WorkerMessage(job, text::Format(GetMsg(58), {index + 1001}));
      return DownloadOutcome::Failed;
  }
  const std::string_view contents(session.m_response + 2, static_cast<std::size_t>(session.m_responseLength) - 2);
  if (WriteCardFile(path.folders, path.fileName, contents) != CardWriteResult::Ok) {
    WorkerMessage(job, text::Format(GetMsg(58), {index + 1}));
    return DownloadOutcome::Failed;
  }
  // The bytes just written whole are what the card holds: hashing them here
  // spares reading the file back.
  if (const auto digest = ComputeBytesMd5(contents)) entry.digest = *digest;
  g_progress.AppendStatusText(text::Format(GetMsg(59), {static_cast<int>(contents.size())}));
  g_progress.count.fetch_add(1);
  return g_progress.HandOver(job.window) ? DownloadOutcome::Done : DownloadOutcome::Failed;
}

void SendClosingRequest(CHttpSession& session) {
  session.ClearResponse();
  session.m_params = L"";
  session.SetUrl(ServiceUrl(L"/script/get.php"));
  session.AddParam(L"f=-1");
  (void)session.Perform();
}

}  // namespace

std::optional<Md5Digest> ComputeBytesMd5(std::string_view bytes) {
  Md5Digest digest{};
  unsigned int length = 0;
  if (EVP_Digest(bytes.data(), bytes.size(), digest.data(), &length, EVP_md5(), nullptr) != 1 ||
      length != digest.size()) {
    return std::nullopt;
  }
  return digest;
}

std::optional<Md5Digest> ComputeFileMd5(const std::string& utf8Path) {
  std::ifstream in(utf8Path, std::ios::binary);
  if (!in) return std::nullopt;
  std::unique_ptr<EVP_MD_CTX, EvpMdCtxDeleter> ctx(EVP_MD_CTX_new());
  if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_md5(), nullptr) != 1) return std::nullopt;
  std::vector<char> block(256 * 1024);
  while (in) {
    in.read(block.data(), static_cast<std::streamsize>(block.size()));
    const auto n = in.gcount();
    if (n > 0 && EVP_DigestUpdate(ctx.get(), block.data(), static_cast<std::size_t>(n)) != 1) return std::nullopt;
  }
  if (in.bad()) return std::nullopt;
  Md5Digest digest{};
  unsigned int length = 0;
  if (EVP_DigestFinal_ex(ctx.get(), digest.data(), &length) != 1 || length != digest.size()) return std::nullopt;
  return digest;
}

bool CreateParentFolders(const std::wstring& path) {
  std::string field = text::ToUtf8(path);
  field.push_back('\0');
  const auto parsed = ParseCardPath(field);
  return parsed && EnsureCardFolders(parsed->folders) == CardWriteResult::Ok;
}

int ProcessFileList(const char* answer, std::int32_t length, const WorkerJob& job, CHttpSession& session,
                    UpdateOutcome* outcome) {
  UpdateOutcome ignored;
  UpdateOutcome& result = outcome ? *outcome : ignored;
  result = UpdateOutcome::Failed;
  if (!answer || length < static_cast<std::int32_t>(kMinimumListAnswer)) {
    WorkerMessage(job, 42);
    return 0;
  }
  const auto* bytes = reinterpret_cast<const unsigned char*>(answer);
  const std::size_t count = (std::size_t{bytes[2]} << 8) | bytes[3];
  if (static_cast<std::size_t>(length) != kListHeaderSize + kFileEntrySize * count) {
    WorkerMessage(job, text::Format(L"%s (#2)", {GetMsg(42)}));
    return 0;
  }
  g_progress.total = static_cast<std::int32_t>(count);

  std::vector<FileEntry> entries;
  try {
    entries.reserve(count);
  } catch (const std::bad_alloc&) {
    WorkerMessage(job, L"Internal Error #1");
    return 1;
  }
  for (std::size_t i = 0; i < count; ++i)
    entries.push_back(ParseFileEntry(bytes + kListHeaderSize + i * kFileEntrySize, SizeOrder::BigEndian));
  // The answer lives in the session's buffer, which the next request reuses.
  answer = nullptr;

  g_uploadSession = &session;
  g_logUploadFailed = 0;
  UploadLogTree(kLogFolder, L"*.*");

  const std::optional<Manifest> manifest = Manifest::Load();
  bool completed = true;
  int downloaded = 0;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    FileEntry& entry = entries[i];
    const int index = static_cast<int>(i);
    const auto path = ParseCardPath(entry.PathField());
    if (!path) {
      WorkerMessage(job, text::Format(GetMsg(58), {index + 1}));
      completed = false;
      break;
    }
    if (IsCurrent(entry, *path, manifest ? &*manifest : nullptr)) {
      g_progress.count.fetch_add(1);
      if (!g_progress.HandOver(job.window)) {
        completed = false;
        break;
      }
      continue;
    }
    ++downloaded;
    if (DownloadEntry(entry, *path, index, job, session) != DownloadOutcome::Done) {
      completed = false;
      break;
    }
  }

  SendClosingRequest(session);

  if (!completed) {
    WorkerMessage(job, 60);
  } else if (downloaded == 0) {
    result = UpdateOutcome::UpToDate;
    if (!job.batchFlag) WorkerMessage(job, 50, MbIcon::Information);
  } else {
    // The manifest must never claim files that have not reached the card.
    SyncCard();
    SaveCredentials(job.serialNumber, job.password);
    (void)WriteCardFile({}, kManifestFileName, SerializeManifest(entries));
    SyncCard();
    result = UpdateOutcome::Completed;
    if (!job.batchFlag) WorkerMessage(job, 62, MbIcon::Information);
  }
  return 0;
}
