#include "framework/wx/WxApplication.h"

#include <wx/app.h>
#include <wx/image.h>
#include <wx/init.h>

#include <string>
#include <vector>

#include "framework/wx/WxHost.h"
#include "framework/wx/WxNative.h"

namespace kr7314 {

namespace {

class WxApplication : public wxApp {
 public:
  // The program's command line is its own business: no wx option parsing.
  bool OnInit() override { return true; }
};

}  // namespace

wxIMPLEMENT_APP_NO_MAIN(WxApplication);

bool WxCanOpenDisplay() { return NativeDisplayAvailable(); }

std::optional<int> RunWxApplication(const char* programName, const std::wstring& programCaption,
                                    const std::function<int(WxHost&)>& body) {
  if (!WxCanOpenDisplay()) return std::nullopt;
  // Only the program name goes to wx and GTK; they must not eat its switches.
  std::vector<char> name(programName, programName + std::char_traits<char>::length(programName) + 1);
  char* argv[] = {name.data(), nullptr};
  int argc = 1;
  // Opening the display right after another client came and went can fail
  // once in a while on a busy display server: a few tries before wx takes it.
  if (!NativeOpenDisplay(argc, argv, 10)) return std::nullopt;
  NativeSilenceRepeatedSetupWarning();
  if (!wxEntryStart(argc, argv)) return std::nullopt;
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

}  // namespace kr7314
