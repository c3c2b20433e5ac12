#pragma once
// Hands the unit's log tree to the service over the logged-in session and
// clears it from the card.
#include <cstdint>
#include <filesystem>
#include <string>

#include "net/TransferRetry.h"

namespace kr7314 {

// The unit's log folder in the card root.
inline constexpr const wchar_t* kLogFolder = L"logs";

class LogUpload {
 public:
  // Uploads over `session`, which carries the login's cookies. A request
  // the link let down is tried again after `pause` (none: one try).
  explicit LogUpload(CHttpSession& session, RetryPauser pause = {}) : m_session(session), m_pause(std::move(pause)) {}

  // Walks `folder` (relative to the card root): announces every folder below
  // the log folder, uploads and deletes each file, removes each emptied
  // folder. `pattern` is "*.*": every entry. Symbolic links are neither
  // followed, uploaded nor deleted. The working directory is never changed.
  void UploadLogTree(const std::wstring& folder, const std::wstring& pattern);

  // Uploads one file (a path relative to the card root); 0 when the service
  // took it (the transfer completed and was answered with a 2xx status), -1
  // otherwise.
  int UploadLogFile(const std::wstring& file);

  // Set at the first failed upload, deletion or folder removal; from then on
  // nothing more is deleted or removed.
  bool Failed() const { return m_logUploadFailed != 0; }
  // Log files the service took that are gone from the card.
  std::int32_t Removed() const { return m_removed; }
  // Log files the walk found that are still on the card, and why the first
  // of them stayed (the service's answer, libcurl's words, the system's).
  std::int32_t Kept() const { return m_found - m_removed; }
  const std::wstring& KeptCause() const { return m_keptCause; }

 private:
  void Announce(const std::string& value);
  void Walk(const std::filesystem::path& folder);
  // The file is read by its own path, whatever its name's bytes; the name
  // announced with it is that name as text.
  int UploadFile(const std::filesystem::path& file);
  void NoteFailure(std::wstring cause);

  CHttpSession& m_session;
  RetryPauser m_pause;
  std::int32_t m_logUploadFailed = 0;
  std::int32_t m_removed = 0;
  std::int32_t m_found = 0;
  std::wstring m_keptCause;
};

}  // namespace kr7314
