#include "service/LogUpload.h"

#include <system_error>
#include <type_traits>
#include <vector>

#include "base/Text.h"
#include "net/HttpSession.h"
#include "platform/CardPaths.h"
#include "platform/SystemErrors.h"
#include "service/FailureDetails.h"
#include "service/ServiceProtocol.h"

namespace kr7314 {

namespace {

namespace fs = std::filesystem;

// A path's own characters as UTF-8 text. A name that is not valid text (stray
// bytes where names are bytes, lone surrogates where they are UTF-16) gets
// U+FFFD in their place instead of failing the conversion.
template <typename Native>
std::string TextOf(const Native& native) {
  if constexpr (std::is_same_v<typename Native::value_type, wchar_t>) {
    return text::ToUtf8(native);
  } else {
    return text::ToUtf8(text::FromUtf8(native));
  }
}

// The folder's path below the log folder, '/' between names; empty for the
// log folder itself.
std::string AnnouncedValue(const fs::path& folder) {
  const fs::path relative = folder.lexically_relative(text::PathFromWide(kLogFolder));
  std::string value;
  for (const auto& part : relative) {
    if (part.empty() || part == ".") continue;
    if (!value.empty()) value += '/';
    value += TextOf(part.native());
  }
  return value;
}

bool TakenByService(const TransferResult& result) {
  return result.Completed() && result.httpStatus >= 200 && result.httpStatus < 300;
}

}  // namespace

void LogUpload::Announce(const std::string& value) {
  // A failed announcement changes nothing, whatever the answer.
  (void)PerformWithRetries(m_session, RetryWhen::TransportFailure, m_pause, [&](int) {
    m_session.Prepare(protocol::Url(protocol::Endpoint::LogFolder), protocol::LogFolderBody(text::FromUtf8(value)));
  });
}

void LogUpload::Walk(const fs::path& folder) {
  if (CardEntryOf(folder).type != CardEntryType::Folder) return;  // no log folder, or a link: skipped

  if (const std::string value = AnnouncedValue(folder); !value.empty()) Announce(value);

  // A folder's own files go up before its subfolders are walked: the service
  // files an upload under the folder announced last, so a file listed after a
  // subfolder would otherwise land in that subfolder.
  std::vector<fs::path> files;
  std::vector<fs::path> subfolders;
  // A folder that cannot be read is not removed (below): it is not empty.
  std::error_code listError;
  for (const CardEntry& entry : ListCardFolder(folder, listError)) {
    if (entry.type == CardEntryType::Folder) {
      subfolders.push_back(entry.path);
    } else if (entry.type == CardEntryType::File) {  // not a link; a pipe or device would block the upload
      files.push_back(entry.path);
    }
  }
  for (const auto& file : files) {
    ++m_found;
    if (UploadFile(file) != 0) m_logUploadFailed = 1;
    if (m_logUploadFailed == 0) {
      std::error_code removeError;
      if (RemoveCardEntry(file, removeError)) {
        ++m_removed;
      } else {
        m_logUploadFailed = 1;
        const std::wstring path = text::FromUtf8(TextOf(file.native()));
        NoteFailure(LocalText{path + L" could not be removed: ", path + L" を削除できませんでした: "} +
                    SystemErrorCause(removeError));
      }
    }
  }
  for (const auto& subfolder : subfolders) Walk(subfolder);
  if (m_logUploadFailed == 0) {
    std::error_code removeError;
    if (!RemoveCardEntry(folder, removeError)) m_logUploadFailed = 1;
  }
}

void LogUpload::UploadLogTree(const std::wstring& folder, const std::wstring& /*pattern: every entry*/) {
  if (folder == L"." || folder == L"..") return;
  Walk(text::PathFromWide(folder));
}

int LogUpload::UploadLogFile(const std::wstring& file) { return UploadFile(text::PathFromWide(file)); }

void LogUpload::NoteFailure(const LocalText& cause) {
  if (m_keptCause.empty()) m_keptCause = cause.In(m_texts);
}

int LogUpload::UploadFile(const fs::path& file) {
  const std::string name = TextOf(file.filename().native());
  // The form goes with each Perform: every try builds it again. The session
  // opens the file by its own name, whatever bytes it holds.
  const auto form = [&] {
    m_session.Prepare(protocol::Url(protocol::Endpoint::LogUpload));
    return m_session.AddFormFile(protocol::kLogFileField, CardSystemPath(file)) &&
           m_session.AddFormPart(protocol::kLogNameField, FormPart::Contents, name.c_str());
  };
  if (!form()) {
    const std::wstring path = text::FromUtf8(TextOf(file.native()));
    NoteFailure({path + L" could not be read", path + L" を読み取れませんでした"});
    return -1;
  }
  const TransferResult result = PerformWithRetries(m_session, RetryWhen::TransportFailure, m_pause, [&](int tryNumber) {
    if (tryNumber > 1) (void)form();  // memory that ran out sends a form short of a part: the service refuses it
  });
  if (TakenByService(result)) return 0;
  const std::wstring address = text::FromUtf8(m_session.ShownUrl());
  if (result.Completed()) {
    const std::wstring status = std::to_wstring(result.httpStatus);
    NoteFailure({address + L" answered with HTTP status " + status,
                 address + L" の応答は HTTP ステータス " + status + L" でした"});
  } else {
    NoteFailure(LocalText(address + L": ") +
                TransferCause(static_cast<std::int32_t>(result.code), result.errorText, false));
  }
  return -1;
}

}  // namespace kr7314
