#include <windows.h>
#include <shellapi.h>

#include <string>

#include "base/WinApiNames.h"
#include "platform/OpenDocument.h"
#include "platform/win32/WinProcess.h"

namespace kr7314 {

namespace {

std::wstring EnvironmentVariable(const wchar_t* name) {
  std::wstring value(256, L'\0');
  for (;;) {
    const DWORD length = ::GetEnvironmentVariableW(name, value.data(), static_cast<DWORD>(value.size()));
    if (length == 0) return {};
    if (length < value.size()) {
      value.resize(length);
      return value;
    }
    value.resize(length);  // the size asked for, with room for the end
  }
}

// `path` made absolute against the working folder; nothing when it cannot be.
std::wstring FullPath(const std::wstring& path) {
  if (path.empty()) return {};
  std::wstring full(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = ::GetFullPathNameW(path.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
    if (length == 0) return {};
    if (length < full.size()) {
      full.resize(length);
      return full;
    }
    full.resize(length);  // the size asked for, with room for the end
  }
}

}  // namespace

bool OpenPdfDocument(const std::wstring& path) {
  // The viewer gets a full path: its own working folder is not ours, and a
  // name beginning with '-' or '/' is never taken for a switch. The full
  // path is the one checked: the system drops trailing dots and blanks.
  const std::wstring full = FullPath(path);
  if (full.empty() || !HasPdfExtension(full)) return false;
  if (const std::wstring viewer = EnvironmentVariable(L"KR7314_OPEN_COMMAND"); !viewer.empty())
    return StartProcess(viewer, {full}, ProgramLookup::SearchPath).valid();
  SHELLEXECUTEINFOW info{};
  info.cbSize = sizeof info;
  // No process handle is asked for: we do not wait for the viewer. The
  // program is the one the PDF type names, whatever else the name may be.
  info.fMask = SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI | SEE_MASK_CLASSNAME;
  info.lpClass = L".pdf";
  info.lpVerb = L"open";
  info.lpFile = full.c_str();
  info.nShow = SW_SHOWNORMAL;
  return ::ShellExecuteExW(&info) != 0;
}

}  // namespace kr7314
