/*
 * Looks up the user's profile folder and the program's folder under the local application data.
 * Both go through KnownFolder, which turns a failed lookup into an empty optional. Neither creates
 * the folder it names.
 */
#include <windows.h>
#include <shlobj.h>

#include <memory>

#include "base/WinApiNames.h"
#include "platform/UserFolders.h"

namespace kr7314 {

namespace {

struct TaskMemFree {
  void operator()(wchar_t* p) const { ::CoTaskMemFree(p); }
};

std::optional<std::filesystem::path> KnownFolder(REFKNOWNFOLDERID id) {
  wchar_t* raw = nullptr;
  const HRESULT hr = ::SHGetKnownFolderPath(id, KF_FLAG_DEFAULT, nullptr, &raw);
  // The buffer is the caller's to free even when the call failed.
  const std::unique_ptr<wchar_t, TaskMemFree> owned(raw);
  // An empty string counts as a failure too; otherwise UserStateFolder would build a relative path
  // from it.
  if (FAILED(hr) || !owned || !*owned) return std::nullopt;
  return std::filesystem::path(std::wstring(owned.get()));
}

}  // namespace

std::optional<std::filesystem::path> UserHomeFolder() { return KnownFolder(FOLDERID_Profile); }

std::optional<std::filesystem::path> UserStateFolder() {
  const auto local = KnownFolder(FOLDERID_LocalAppData);
  if (!local) return std::nullopt;
  return *local / L"kr7314";
}

}  // namespace kr7314
