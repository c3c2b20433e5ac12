#include <windows.h>

#include "base/CardNames.h"
#include "base/Text.h"
#include "base/WinApiNames.h"
#include "platform/CardLock.h"
#include "platform/CardPaths.h"
#include "platform/win32/UniqueHandle.h"

namespace kr7314 {

namespace {

// How often a take starts again while a leaving holder's file is still being
// removed (it cannot be opened then), a few milliseconds apart.
constexpr int kTakeTries = 20;

std::error_code SystemError(DWORD code) { return {static_cast<int>(code), std::system_category()}; }

}  // namespace

struct CardLock::Holder {
  UniqueHandle file;
  // Marked for removal while the lock is still held; a starter that opened
  // the file meanwhile finds it being removed once it has the lock, and
  // starts again.
  ~Holder() {
    FILE_DISPOSITION_INFO remove{};
    remove.DeleteFile = TRUE;
    (void)::SetFileInformationByHandle(file.get(), FileDispositionInfo, &remove, sizeof remove);
  }
};

CardLock::CardLock(CardLockState state, std::error_code error, std::unique_ptr<Holder> holder)
    : m_state(state), m_error(error), m_holder(std::move(holder)) {}
CardLock::CardLock(CardLock&& other) noexcept = default;
CardLock& CardLock::operator=(CardLock&& other) noexcept = default;
CardLock::~CardLock() = default;

CardLock CardLock::Take() {
  const std::wstring path = CardSystemPath(text::PathFromUtf8(kCardLockName)).native();
  for (int attempt = 0; attempt < kTakeTries; ++attempt) {
    if (attempt > 0) ::Sleep(5);
    // Not inherited by a program this one starts (CreateFileW's default).
    UniqueHandle file(::CreateFileW(path.c_str(), GENERIC_READ | DELETE,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!file.valid()) {
      const DWORD error = ::GetLastError();
      if (error == ERROR_ACCESS_DENIED && attempt + 1 < kTakeTries) continue;  // being removed
      return {CardLockState::Unavailable, SystemError(error), nullptr};
    }
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(file.get(), &info))
      return {CardLockState::Unavailable, SystemError(::GetLastError()), nullptr};
    if ((info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0)
      return {CardLockState::Unavailable, SystemError(ERROR_CANT_ACCESS_FILE), nullptr};
    OVERLAPPED from{};
    if (!::LockFileEx(file.get(), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD, MAXDWORD, &from)) {
      const DWORD error = ::GetLastError();
      if (error == ERROR_LOCK_VIOLATION || error == ERROR_IO_PENDING) return {CardLockState::Busy, {}, nullptr};
      return {CardLockState::Unavailable, SystemError(error), nullptr};
    }
    FILE_STANDARD_INFO standard{};
    if (::GetFileInformationByHandleEx(file.get(), FileStandardInfo, &standard, sizeof standard) &&
        standard.DeletePending)
      continue;
    auto holder = std::make_unique<Holder>();
    holder->file = std::move(file);
    return {CardLockState::Held, {}, std::move(holder)};
  }
  return {CardLockState::Unavailable, SystemError(ERROR_SHARING_VIOLATION), nullptr};
}

}  // namespace kr7314
