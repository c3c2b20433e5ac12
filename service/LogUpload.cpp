#include "service/LogUpload.h"

#include <filesystem>
#include <system_error>
#include <vector>

#include "base/Text.h"
#include "net/HttpSession.h"
#include "service/ServiceProtocol.h"

namespace kr7314 {

namespace {

namespace fs = std::filesystem;

// The folder's path below the log folder, '/' between names; empty for the
// log folder itself.
std::string AnnouncedValue(const fs::path& folder) {
  const fs::path relative = folder.lexically_relative(text::PathFromWide(kLogFolder));
  if (relative.empty() || relative == ".") return {};
  const std::u8string value = relative.generic_u8string();
  return std::string(value.begin(), value.end());
}

}  // namespace

void LogUpload::Announce(const std::string& value) {
  m_session.Prepare(protocol::Url(protocol::Endpoint::LogFolder), protocol::LogFolderBody(text::FromUtf8(value)));
  (void)m_session.Perform();  // a failed announcement changes nothing
}

void LogUpload::Walk(const std::string& folderName) {
  const fs::path folder = text::PathFromUtf8(folderName);
  std::error_code ec;
  const auto status = fs::symlink_status(folder, ec);
  if (ec || !fs::is_directory(status)) return;  // no log folder, or not a real folder: skipped

  if (const std::string value = AnnouncedValue(folder); !value.empty()) Announce(value);

  // A folder's own files go up before its subfolders are walked: the service
  // files an upload under the folder announced last, so a file listed after a
  // subfolder would otherwise land in that subfolder.
  std::vector<fs::path> files;
  std::vector<fs::path> subfolders;
  fs::directory_iterator it(folder, ec);
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    const auto entryStatus = it->symlink_status(ec);
    if (ec) break;
    if (fs::is_symlink(entryStatus)) continue;
    if (fs::is_directory(entryStatus)) {
      subfolders.push_back(it->path());
    } else if (fs::is_regular_file(entryStatus)) {  // a pipe or device would block the upload
      files.push_back(it->path());
    }
  }
  for (const auto& file : files) {
    if (UploadLogFile(text::PathToWide(file)) != 0) m_logUploadFailed = 1;
    if (m_logUploadFailed == 0) {
      std::error_code removeError;
      if (!fs::remove(file, removeError)) m_logUploadFailed = 1;
    }
  }
  for (const auto& subfolder : subfolders) Walk(text::PathToUtf8(subfolder));
  if (m_logUploadFailed == 0) {
    std::error_code removeError;
    if (!fs::remove(folder, removeError)) m_logUploadFailed = 1;
  }
}

void LogUpload::UploadLogTree(const std::wstring& folder, const std::wstring& /*pattern: every entry*/) {
  const std::string name = text::ToUtf8(folder);
  if (name == "." || name == "..") return;
  Walk(name);
}

int LogUpload::UploadLogFile(const std::wstring& file) {
  const std::string path = text::ToUtf8(file);
  const std::string name = text::PathToUtf8(text::PathFromWide(file).filename());
  m_session.Prepare(protocol::Url(protocol::Endpoint::LogUpload));
  if (!m_session.AddFormPart(protocol::kLogFileField, FormPart::File, path.c_str()) ||
      !m_session.AddFormPart(protocol::kLogNameField, FormPart::Contents, name.c_str())) {
    return -1;
  }
  return m_session.Perform().Completed() ? 0 : -1;
}

}  // namespace kr7314
