/*
 * Reads, captures and answers real windows through plain Win32 calls, apart from the host's own
 * classes. Screenshots are copied from the screen into a bitmap and written by GDI+, which runs
 * only while one file is saved. Dialogs are found by enumerating a thread's windows, and the wait
 * polls that search until a deadline. Reading the text of another thread's window in this process
 * sends it messages, so that thread must be handling messages meanwhile.
 */
#include <windows.h>

#include <algorithm>
// GDI+'s headers use min and max unqualified; the build defines NOMINMAX.
using std::max;
using std::min;
#include <objidl.h>  // GDI+ needs the OLE types the lean Windows header leaves out
#include <gdiplus.h>

#include "base/WinApiNames.h"
#include "tests/win32/Win32Testing.h"

#include <filesystem>
#include <thread>

#include "framework/win32/WinHandles.h"

namespace kr7314 {

namespace {

// GDI+ for the time of one save.
class GdiplusSession {
 public:
  GdiplusSession() {
    Gdiplus::GdiplusStartupInput input;
    m_ok = Gdiplus::GdiplusStartup(&m_token, &input, nullptr) == Gdiplus::Ok;
  }
  ~GdiplusSession() {
    // Shutdown is paired with a successful start only.
    if (m_ok) Gdiplus::GdiplusShutdown(m_token);
  }
  GdiplusSession(const GdiplusSession&) = delete;
  GdiplusSession& operator=(const GdiplusSession&) = delete;
  bool Ok() const { return m_ok; }

 private:
  ULONG_PTR m_token = 0;
  bool m_ok = false;
};

bool PngEncoder(CLSID& clsid) {
  UINT count = 0, bytes = 0;
  if (Gdiplus::GetImageEncodersSize(&count, &bytes) != Gdiplus::Ok || bytes == 0) return false;
  // The encoders' names and types are stored behind the array in the same block, so the size is
  // `bytes`, not count times the structure, and the block must outlive the loop.
  std::vector<unsigned char> storage(bytes);
  auto* encoders = reinterpret_cast<Gdiplus::ImageCodecInfo*>(storage.data());
  if (Gdiplus::GetImageEncoders(count, bytes, encoders) != Gdiplus::Ok) return false;
  for (UINT i = 0; i < count; ++i) {
    if (std::wstring(encoders[i].MimeType) == L"image/png") {
      clsid = encoders[i].Clsid;
      return true;
    }
  }
  return false;
}

}  // namespace

bool SaveWindowPng(HWND window, const std::wstring& path) {
  RECT frame{};
  if (!::GetWindowRect(window, &frame)) return false;
  const int width = frame.right - frame.left, height = frame.bottom - frame.top;
  if (width <= 0 || height <= 0) return false;
  HDC screen = ::GetDC(nullptr);
  UniqueMemoryDc memory(::CreateCompatibleDC(screen));
  UniqueBitmap bitmap(::CreateCompatibleBitmap(screen, width, height));
  ::ReleaseDC(nullptr, screen);
  if (!memory || !bitmap) return false;
  // The old object is selected back before GDI+ reads the bitmap, because GDI+ must not be given a
  // bitmap that is still selected into a device context.
  HGDIOBJ previous = ::SelectObject(memory.get(), bitmap.get());
  // What the screen shows: the window's children paint themselves there (a
  // printed window under wine holds its background only).
  ::RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN | RDW_FRAME);
  HDC screenDc = ::GetDC(nullptr);
  const bool drawn = ::BitBlt(memory.get(), 0, 0, width, height, screenDc, frame.left, frame.top, SRCCOPY) != FALSE;
  ::ReleaseDC(nullptr, screenDc);
  ::SelectObject(memory.get(), previous);
  if (!drawn) return false;
  // Declared before `image`, so that the image is destroyed first and GDI+ shuts down after it.
  GdiplusSession gdiplus;
  CLSID png;
  if (!gdiplus.Ok() || !PngEncoder(png)) return false;
  Gdiplus::Bitmap image(bitmap.get(), nullptr);
  return image.Save(path.c_str(), &png, nullptr) == Gdiplus::Ok;
}

std::wstring ScreenshotPath(const std::wstring& name) {
  const std::filesystem::path folder(std::u8string(reinterpret_cast<const char8_t*>(KR7314_SCREENSHOT_DIR)));
  // A failure here is not reported; it shows when the file cannot be saved.
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  return (folder / name).wstring();
}

std::wstring WindowText(HWND window) {
  const int length = ::GetWindowTextLengthW(window);
  // One more than the length for the terminating null: a title of 5 characters needs a buffer of
  // 6. The resize below cuts the text to what was really copied.
  std::wstring text(static_cast<std::size_t>(length > 0 ? length : 0) + 1, L'\0');
  const int copied = ::GetWindowTextW(window, text.data(), length + 1);
  text.resize(static_cast<std::size_t>(copied > 0 ? copied : 0));
  return text;
}

std::wstring ClassName(HWND window) {
  wchar_t name[256] = {};
  const int length = ::GetClassNameW(window, name, 256);
  return std::wstring(name, static_cast<std::size_t>(length > 0 ? length : 0));
}

void TypeIntoNameBox(HWND dialog, const std::wstring& typed) {
  // An edit, or the edit inside a combo box (explorer style).
  HWND name = ::GetDlgItem(dialog, 0x47C);
  // A combo box without an inner edit leaves `name` null, and the second id is tried. The text is
  // set by a call that waits for the dialog, the button press is posted, so the press comes after
  // the text and the caller does not wait for the dialog to close.
  if (name && ClassName(name) == L"ComboBox") name = ::FindWindowExW(name, nullptr, L"Edit", nullptr);
  if (!name) name = ::GetDlgItem(dialog, 0x480);
  ::SetWindowTextW(name, typed.c_str());
  ::PostMessageW(dialog, WM_COMMAND, IDOK, 0);
}

HWND FindThreadDialog(DWORD thread, const std::wstring& title) {
  struct Search {
    const std::wstring& title;
    HWND found = nullptr;
  } search{title};
  ::EnumThreadWindows(thread, [](HWND window, LPARAM data) -> BOOL {
    // The callback captures nothing, so the search travels through the LPARAM.
    auto& s = *reinterpret_cast<Search*>(data);
    if (ClassName(window) != L"#32770" || !::IsWindowVisible(window)) return TRUE;
    if (!s.title.empty() && WindowText(window) != s.title) return TRUE;
    s.found = window;
    // FALSE ends the enumeration at the first match.
    return FALSE;
  }, reinterpret_cast<LPARAM>(&search));
  return search.found;
}

HWND WaitForThreadDialog(DWORD thread, const std::wstring& title, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    // Looks before it checks the time, so a timeout of zero still makes one search.
    if (HWND found = FindThreadDialog(thread, title)) return found;
    if (std::chrono::steady_clock::now() >= deadline) return nullptr;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

std::vector<std::wstring> ControlsOutsideClient(HWND dialog) {
  std::vector<std::wstring> outside;
  RECT client{};
  ::GetClientRect(dialog, &client);
  for (HWND child = ::GetWindow(dialog, GW_CHILD); child; child = ::GetWindow(child, GW_HWNDNEXT)) {
    RECT r{};
    ::GetWindowRect(child, &r);
    ::MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&r), 2);
    // Right and bottom are exclusive, so a control that ends exactly at the client edge is inside.
    // The cast to short below turns an id held as 65535 back into -1.
    if (r.left < client.left || r.top < client.top || r.right > client.right || r.bottom > client.bottom)
      outside.push_back(std::to_wstring(static_cast<short>(::GetDlgCtrlID(child))) + L" " + ClassName(child));
  }
  return outside;
}

std::vector<std::wstring> ChildTexts(HWND dialog) {
  std::vector<std::wstring> texts;
  // Walks the direct children in z-order; one without text adds an empty string.
  for (HWND child = ::GetWindow(dialog, GW_CHILD); child; child = ::GetWindow(child, GW_HWNDNEXT))
    texts.push_back(WindowText(child));
  return texts;
}

}  // namespace kr7314
