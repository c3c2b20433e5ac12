#pragma once
// Owning wrappers for the Windows handles and blocks platform/win32 holds.
#include <windows.h>

#include "base/WinApiNames.h"

namespace kr7314 {

// A kernel handle (file, process, thread); INVALID_HANDLE_VALUE and null both
// mean none, as CreateFileW and CreateProcessW give them.
class UniqueHandle {
 public:
  UniqueHandle() = default;
  explicit UniqueHandle(HANDLE handle) : m_handle(handle) {}
  ~UniqueHandle() { Close(); }
  UniqueHandle(UniqueHandle&& other) noexcept : m_handle(other.m_handle) { other.m_handle = nullptr; }
  UniqueHandle& operator=(UniqueHandle&& other) noexcept {
    if (this != &other) {
      Close();
      m_handle = other.m_handle;
      other.m_handle = nullptr;
    }
    return *this;
  }
  UniqueHandle(const UniqueHandle&) = delete;
  UniqueHandle& operator=(const UniqueHandle&) = delete;

  HANDLE get() const { return m_handle; }
  bool valid() const { return m_handle != nullptr && m_handle != INVALID_HANDLE_VALUE; }
  // Closes now so that a failing close is seen.
  bool Close() {
    const HANDLE handle = m_handle;
    m_handle = nullptr;
    return handle == nullptr || handle == INVALID_HANDLE_VALUE || ::CloseHandle(handle) != 0;
  }

 private:
  HANDLE m_handle = nullptr;
};

// Memory the system allocated with LocalAlloc (DPAPI output, CommandLineToArgvW).
template <typename T>
class LocalMemory {
 public:
  explicit LocalMemory(T* memory = nullptr) : m_memory(memory) {}
  ~LocalMemory() {
    if (m_memory) ::LocalFree(m_memory);
  }
  LocalMemory(const LocalMemory&) = delete;
  LocalMemory& operator=(const LocalMemory&) = delete;
  T* get() const { return m_memory; }

 private:
  T* m_memory;
};

// A text WinHTTP allocated with GlobalAlloc.
class GlobalText {
 public:
  explicit GlobalText(LPWSTR text = nullptr) : m_text(text) {}
  ~GlobalText() {
    if (m_text) ::GlobalFree(m_text);
  }
  GlobalText(const GlobalText&) = delete;
  GlobalText& operator=(const GlobalText&) = delete;
  const wchar_t* get() const { return m_text; }

 private:
  LPWSTR m_text;
};

}  // namespace kr7314
