#include "service/FileAnswer.h"

#include <openssl/evp.h>

#include <algorithm>

#include "service/ServiceProtocol.h"

namespace kr7314 {

struct FileAnswerReceiver::Md5State {
  struct Free {
    void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
  };
  std::unique_ptr<EVP_MD_CTX, Free> ctx{EVP_MD_CTX_new()};
  bool ok = ctx && EVP_DigestInit_ex(ctx.get(), EVP_md5(), nullptr) == 1;
};

FileAnswerReceiver::FileAnswerReceiver(const CardPath& path)
    : m_path(path), m_md5(std::make_unique<Md5State>()) {}

FileAnswerReceiver::~FileAnswerReceiver() = default;

bool FileAnswerReceiver::StartsWithMark() const { return m_mark == protocol::kFileAnswerMark; }

bool FileAnswerReceiver::Take(std::string_view piece) {
  m_answerBytes += piece.size();
  const std::size_t markSize = protocol::kFileAnswerMark.size();
  const std::size_t head = std::min(markSize - m_mark.size(), piece.size());
  m_mark.append(piece.substr(0, head));
  piece.remove_prefix(head);
  // An answer too short to be a file says so by its length, not its start:
  // only once more than the mark has come is a wrong start plain.
  if (m_answerBytes > markSize && !StartsWithMark()) {
    m_stop = Stop::NotAFile;
    return false;
  }
  return piece.empty() || TakeFileBytes(piece);
}

bool FileAnswerReceiver::TakeFileBytes(std::string_view bytes) {
  if (!m_writer.IsOpen()) {
    // The file's folders and its temporary file come with its first byte.
    const CardWriteResult folders = EnsureCardFolders(m_path.folders);
    const CardWriteResult opened =
        folders == CardWriteResult::Ok ? m_writer.Open(m_path.folders, m_path.fileName) : folders;
    if (opened != CardWriteResult::Ok) {
      m_stop = folders == CardWriteResult::FolderFailed ? Stop::FolderFailed : Stop::FileFailed;
      return false;
    }
  }
  if (!m_writer.Append(bytes)) {
    m_stop = Stop::FileFailed;
    return false;
  }
  m_fileBytes += bytes.size();
  if (m_md5->ok) m_md5->ok = EVP_DigestUpdate(m_md5->ctx.get(), bytes.data(), bytes.size()) == 1;
  return true;
}

std::optional<Md5Digest> FileAnswerReceiver::FileDigest() {
  Md5Digest digest{};
  unsigned int length = 0;
  if (!m_md5->ok || EVP_DigestFinal_ex(m_md5->ctx.get(), digest.data(), &length) != 1 || length != digest.size())
    return std::nullopt;
  m_md5->ok = false;  // finished: a second call has nothing to give
  return digest;
}

}  // namespace kr7314
