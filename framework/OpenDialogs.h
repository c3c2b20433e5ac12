#pragma once
// The dialog windows a host has open, innermost last: a new dialog and its
// boxes go on top of the innermost. GUI thread only. `Window` gives its
// dialog with Dialog().
#include <algorithm>
#include <vector>

#include "framework/Dialog.h"

namespace kr7314 {

template <class Window>
class OpenDialogs {
 public:
  // Lists `window` while it lives. Leaving, it detaches the dialog first,
  // whatever happens: posts from workers must not reach a destroyed window.
  class Entry {
   public:
    Entry(std::vector<Window*>& open, Window& window, CDialog& dialog)
        : m_open(open), m_window(window), m_dialog(dialog) {
      m_open.push_back(&m_window);
    }
    ~Entry() {
      m_dialog.AttachWindow(nullptr);
      m_open.erase(std::remove(m_open.begin(), m_open.end(), &m_window), m_open.end());
    }
    Entry(const Entry&) = delete;
    Entry& operator=(const Entry&) = delete;

   private:
    std::vector<Window*>& m_open;
    Window& m_window;
    CDialog& m_dialog;
  };

  [[nodiscard]] Entry Open(Window& window, CDialog& dialog) { return Entry(m_open, window, dialog); }

  // The live window of an open dialog, null when it is not open.
  Window* Of(const CDialog& dialog) const {
    for (Window* window : m_open)
      if (&window->Dialog() == &dialog) return window;
    return nullptr;
  }
  // Null when none is open.
  Window* Innermost() const { return m_open.empty() ? nullptr : m_open.back(); }

 private:
  std::vector<Window*> m_open;
};

}  // namespace kr7314
