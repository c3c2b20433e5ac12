// The wx host's toolkit calls on wxGTK (GTK 3 on X11 or Wayland).
#include "framework/wx/WxNative.h"

#include <X11/Xlib.h>
#include <gtk/gtk.h>
#include <wx/defs.h>
#include <wx/dialog.h>
#include <wx/textctrl.h>
#include <wx/toplevel.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <thread>

namespace kr7314 {

namespace {

GtkEntry* EntryOf(const wxTextCtrl& edit) {
  GtkWidget* widget = edit.GetHandle();
  return widget && GTK_IS_ENTRY(widget) ? GTK_ENTRY(widget) : nullptr;
}

}  // namespace

bool NativeDisplayAvailable() {
  const char* display = std::getenv("DISPLAY");
  if (display && *display) {
    // A busy X server refuses a connection now and then, right after other
    // clients came and went: a few tries before the terminal is chosen.
    for (int attempt = 0; attempt < 5; ++attempt) {
      if (attempt > 0) std::this_thread::sleep_for(std::chrono::milliseconds(100));
      if (Display* connection = XOpenDisplay(display)) {
        XCloseDisplay(connection);
        return true;
      }
    }
    return false;
  }
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  return wayland && *wayland;
}

bool NativeOpenDisplay(int& argc, char** argv, int attempts) {
  // GTK keeps the display once it is open: wx then finds it there.
  gtk_disable_setlocale();
  char** gtkArgv = argv;
  for (int attempt = 0; attempt < attempts; ++attempt) {
    if (gtk_init_check(&argc, &gtkArgv)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  return false;
}

void NativeSilenceRepeatedSetupWarning() {
  // wx calls gtk_disable_setlocale() again, which GTK warns about. GLib takes
  // one log writer per process, hence once.
  static const bool writerSet = [] {
    g_log_set_writer_func(
        [](GLogLevelFlags level, const GLogField* fields, gsize count, gpointer data) {
          for (gsize i = 0; i < count; ++i) {
            if (g_strcmp0(fields[i].key, "MESSAGE") == 0 && fields[i].length < 0 &&
                g_str_has_prefix(static_cast<const char*>(fields[i].value), "gtk_disable_setlocale")) {
              return G_LOG_WRITER_HANDLED;
            }
          }
          return g_log_writer_default(level, fields, count, data);
        },
        nullptr, nullptr);
    return true;
  }();
  (void)writerSet;
}

void NativeSetPasswordChar(wxTextCtrl& edit, wchar_t ch) {
  GtkEntry* entry = EntryOf(edit);
  if (!entry) return;
  if (ch == 0) {
    gtk_entry_set_visibility(entry, TRUE);
  } else {
    gtk_entry_set_invisible_char(entry, static_cast<gunichar>(ch));
    gtk_entry_set_visibility(entry, FALSE);
  }
}

wchar_t NativePasswordChar(const wxTextCtrl& edit) {
  GtkEntry* entry = EntryOf(edit);
  if (!entry || gtk_entry_get_visibility(entry)) return 0;
  return static_cast<wchar_t>(gtk_entry_get_invisible_char(entry));
}

wxSize NativeMinimumSize(wxWindow& control) {
  GtkWidget* handle = control.GetHandle();
  if (!handle) return wxSize(0, 0);
  gint width = 0, height = 0, natural = 0;
  gtk_widget_get_preferred_width(handle, &width, &natural);
  gtk_widget_get_preferred_height_for_width(handle, std::max(width, control.GetSize().x), &height, &natural);
  return wxSize(width, height);
}

bool NativeFocusIsWithin(wxTopLevelWindow& frame, wxWindow& control) {
  // GTK remembers the focus of a window that is not active; wx does not.
  GtkWidget* focus = gtk_window_get_focus(GTK_WINDOW(frame.GetHandle()));
  GtkWidget* handle = control.GetHandle();
  return focus && handle && (focus == handle || gtk_widget_is_ancestor(focus, handle));
}

bool NativeEndMessageBox(wxDialog& box, int wxAnswer) {
  // wxGTK's message box is a GtkMessageDialog run by gtk_dialog_run: a
  // response ends that run, and wx maps it back to the answer.
  GtkWidget* widget = box.GetHandle();
  if (!widget || !GTK_IS_DIALOG(widget) || !gtk_widget_get_visible(widget)) return false;
  const int response = wxAnswer == wxID_YES  ? GTK_RESPONSE_YES
                       : wxAnswer == wxID_NO ? GTK_RESPONSE_NO
                                             : GTK_RESPONSE_OK;
  gtk_dialog_response(GTK_DIALOG(widget), response);
  return true;
}

}  // namespace kr7314
