#include "framework/wx/WxApplication.h"

#include <X11/Xlib.h>
#include <gtk/gtk.h>
#include <wx/app.h>
#include <wx/image.h>
#include <wx/init.h>

#include <chrono>
#include <cstdlib>
#include <thread>
#include <string>
#include <vector>

#include "framework/wx/WxHost.h"

namespace {

class WxApplication : public wxApp {
 public:
  // The program's command line is its own business: no wx option parsing.
  bool OnInit() override { return true; }
};

}  // namespace

wxIMPLEMENT_APP_NO_MAIN(WxApplication);

bool WxCanOpenDisplay() {
  const char* display = std::getenv("DISPLAY");
  if (display && *display) {
    Display* connection = XOpenDisplay(display);
    if (!connection) return false;
    XCloseDisplay(connection);
    return true;
  }
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  return wayland && *wayland;
}

std::optional<int> RunWxApplication(const char* programName, const std::wstring& programCaption,
                                    const std::function<int(WxHost&)>& body) {
  if (!WxCanOpenDisplay()) return std::nullopt;
  // Only the program name goes to wx and GTK; they must not eat its switches.
  std::vector<char> name(programName, programName + std::char_traits<char>::length(programName) + 1);
  char* argv[] = {name.data(), nullptr};
  int argc = 1;
  // Opening the display right after another client came and went can fail
  // once in a while on a busy X server: give GTK a few tries before wx takes
  // it (GTK keeps the display once it is open). Like wx, keep GTK off the
  // process locale.
  gtk_disable_setlocale();
  char** gtkArgv = argv;
  for (int attempt = 0; attempt < 10 && !gtk_init_check(&argc, &gtkArgv); ++attempt) {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  // wx repeats gtk_disable_setlocale(), which GTK now warns about: that one
  // warning says nothing here. (GLib takes one log writer per process.)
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
  const bool started = wxEntryStart(argc, argv);
  if (!started) return std::nullopt;
  struct Cleanup {
    ~Cleanup() { wxEntryCleanup(); }
  } cleanup;
  if (!wxTheApp || !wxTheApp->CallOnInit()) return std::nullopt;
  wxInitAllImageHandlers();
  int result = 0;
  {
    WxHost host(programCaption);
    result = body(host);
    host.Shutdown();  // workers still waiting for the GUI get their "cancelled" answer
  }
  wxTheApp->ProcessPendingEvents();
  return result;
}
