#include "service/LogUpload.h"

#include <filesystem>
#include <system_error>
#include <vector>

#include "framework/Text.h"
#include "net/HttpSession.h"
#include "net/ServiceBaseUrl.h"

std::int32_t g_logUploadFailed = 0;

namespace {

namespace fs = std::filesystem;

// The folder's path below the log folder, '/' between names; empty for the
// log folder itself.
std::string AnnouncedValue(const fs::path& folder) {
  const fs::path relative = folder.lexically_relative(fs::path(text::ToUtf8(kLogFolder)));
  if (relative.empty() || relative == ".") return {};
  return relative.generic_string();
}

void Announce(const std::string& value) {
  CHttpSession* session = g_uploadSession;
  if (!session) return;
  session->m_params = L"";
  session->AddParam(L"dir=" + text::FromUtf8(value));
  session->SetUrl((ServiceBaseUrl() + "/script/logsetdir.php").c_str());
  (void)session->Perform();  // a failed announcement changes nothing
}

void Walk(const fs::path& folder) {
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
    if (UploadLogFile(text::FromUtf8(file.string())) != 0) g_logUploadFailed = 1;
    if (g_logUploadFailed == 0) {
      std::error_code removeError;
      if (!fs::remove(file, removeError)) g_logUploadFailed = 1;
    }
  }
  for (const auto& subfolder : subfolders) Walk(subfolder);
  if (g_logUploadFailed == 0) {
    std::error_code removeError;
    if (!fs::remove(folder, removeError)) g_logUploadFailed = 1;
  }
}

}  // namespace

void UploadLogTree(const std::wstring& folder, const std::wstring& /*pattern: every entry*/) {
  const std::string name = text::ToUtf8(folder);
  if (name == "." || name == "..") return;
  Walk(fs::path(name));
}

int UploadLogFile(const std::wstring& file) {
  CHttpSession* session = g_uploadSession;
  if (!session) return -1;
  const std::string path = text::ToUtf8(file);
  const std::string name = std::filesystem::path(path).filename().string();
  session->m_params = L"";
  AddFormPart("file", FormPart::File, path.c_str());
  AddFormPart("name", FormPart::Contents, name.c_str());
  session->SetUrl((ServiceBaseUrl() + "/script/logupload.php").c_str());
  return session->Perform() == 0 ? 0 : -1;
}
