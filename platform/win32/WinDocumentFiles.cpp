#include <windows.h>

#include <algorithm>

#include "base/DeviceNames.h"
#include "base/WinApiNames.h"
#include "platform/DocumentFiles.h"
#include "platform/win32/UniqueHandle.h"

namespace kr7314 {

namespace {

std::error_code SystemError(DWORD code) { return {static_cast<int>(code), std::system_category()}; }
std::error_code LastError() { return SystemError(::GetLastError()); }

}  // namespace

std::error_code WriteDocumentFile(const std::filesystem::path& path, std::string_view bytes,
                                  ExistingDocument existing) {
  // A device's name is not even opened: opening a port can already reach
  // what hangs on it.
  if (IsWindowsDeviceName(path.filename().native())) return SystemError(ERROR_INVALID_NAME);
  // Not truncated on opening: what is there is looked at first.
  const DWORD disposition = existing == ExistingDocument::Keep ? CREATE_NEW : OPEN_ALWAYS;
  UniqueHandle file(::CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, disposition,
                                  FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.valid()) return LastError();
  // A device or a pipe reached another way ("\\.\COM1", a named pipe).
  if (::GetFileType(file.get()) != FILE_TYPE_DISK) return SystemError(ERROR_INVALID_NAME);
  if (!::SetEndOfFile(file.get())) return LastError();  // the pointer is at 0 after opening
  while (!bytes.empty()) {
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
    DWORD written = 0;
    if (!::WriteFile(file.get(), bytes.data(), chunk, &written, nullptr)) return LastError();
    if (written == 0) return SystemError(ERROR_DISK_FULL);
    bytes.remove_prefix(written);
  }
  return file.Close() ? std::error_code() : LastError();
}

}  // namespace kr7314
