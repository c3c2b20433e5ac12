/*
 * Runs the program's window entry points on Win32. Each hands RunWin32Application a callable that
 * gives the host its texts first and then does the work, and the callable's int comes back in an
 * optional.
 */
#include "app/WindowFrontEnd.h"

#include "app/Application.h"
#include "app/WiFiSettingsStart.h"
#include "framework/win32/Win32Application.h"
#include "framework/win32/Win32Host.h"

namespace kr7314 {

std::optional<int> RunInWindow(const std::vector<std::string>& args, const Catalogue& texts) {
  return RunWin32Application(L"kr7314", [&](Win32Host& host) {
    host.UseTexts(texts);
    CHalvexApp app(host, args);
    app.InitInstance();
    return app.ExitStatus();
  });
}

// A dialog closed without saving still gives a value, kExitFailed; main turns to the terminal only
// on an empty result.
std::optional<int> EditWiFiSettingsInWindow(bool cardNamedByUser, const Catalogue& texts) {
  return RunWin32Application(L"kr7314", [&](Win32Host& host) {
    host.UseTexts(texts);
    return EditCardWiFiSettingsInWindow(host, cardNamedByUser);
  });
}

bool ShowStartMessage(const std::wstring& text, bool warning, const Catalogue& texts) {
  const auto shown = RunWin32Application(L"kr7314", [&](Win32Host& host) {
    host.UseTexts(texts);
    ShowMessage(host, text, warning ? MbIcon::Warning : MbIcon::Information);
    return 0;
  });
  return shown.has_value();
}

}  // namespace kr7314
