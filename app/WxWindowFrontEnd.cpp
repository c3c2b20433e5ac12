#include "app/WindowFrontEnd.h"

#include "app/Application.h"
#include "framework/wx/WxApplication.h"
#include "framework/wx/WxHost.h"

namespace kr7314 {

std::optional<int> RunInWindow(const std::vector<std::string>& args, const Catalogue& texts) {
  if (!WxCanOpenDisplay()) return std::nullopt;
  return RunWxApplication("kr7314", L"kr7314", [&](WxHost& wxHost) {
    wxHost.UseTexts(texts);
    CHalvexApp app(wxHost, args);
    app.InitInstance();
    return app.ExitStatus();
  });
}

bool ShowStartMessage(const std::wstring& text, bool warning, const Catalogue& texts) {
  if (!WxCanOpenDisplay()) return false;
  const auto shown = RunWxApplication("kr7314", L"kr7314", [&](WxHost& wxHost) {
    wxHost.UseTexts(texts);
    ShowMessage(wxHost, text, warning ? MbIcon::Warning : MbIcon::Information);
    return 0;
  });
  return shown.has_value();
}

}  // namespace kr7314
