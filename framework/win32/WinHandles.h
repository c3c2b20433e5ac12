/*
 * Pairs each handle kind with the Windows call that releases it, so the unique_ptr aliases free
 * their handle on reset or destruction.
 */
#pragma once
// Small owners of Windows handles. Include after <windows.h>.
#include <memory>
#include <type_traits>

namespace kr7314 {

// DestroyWindow works only on the thread that created the window, so the owner must be released
// there.
struct WindowCloser {
  void operator()(HWND window) const {
    if (window) DestroyWindow(window);
  }
};
struct ModuleCloser {
  void operator()(HMODULE module) const {
    if (module) FreeLibrary(module);
  }
};
// Deletion fails while the object is selected into a device context; select the previous one back
// first.
struct GdiObjectCloser {
  void operator()(HGDIOBJ object) const {
    if (object) DeleteObject(object);
  }
};
// Not for shared icons, such as those from LoadIcon.
struct IconCloser {
  void operator()(HICON icon) const {
    if (icon) DestroyIcon(icon);
  }
};
// For created contexts only; one from GetDC needs ReleaseDC.
struct DcCloser {
  void operator()(HDC dc) const {
    if (dc) DeleteDC(dc);
  }
};

using UniqueWindow = std::unique_ptr<std::remove_pointer_t<HWND>, WindowCloser>;
using UniqueModule = std::unique_ptr<std::remove_pointer_t<HMODULE>, ModuleCloser>;
using UniqueBitmap = std::unique_ptr<std::remove_pointer_t<HBITMAP>, GdiObjectCloser>;
using UniqueFont = std::unique_ptr<std::remove_pointer_t<HFONT>, GdiObjectCloser>;
using UniqueIcon = std::unique_ptr<std::remove_pointer_t<HICON>, IconCloser>;
using UniqueMemoryDc = std::unique_ptr<std::remove_pointer_t<HDC>, DcCloser>;

}  // namespace kr7314
