/*
 * Each entry point gives an empty result, or false, when no display can be opened, and the caller
 * then falls back to the terminal. Otherwise the work runs in a lambda inside RunWxApplication,
 * which sets the host's texts before anything is shown.
 */
#include "app/WindowFrontEnd.h"

#include <filesystem>
#include <system_error>

#include "app/Application.h"
#include "app/WiFiSettingsStart.h"
#include "framework/wx/WxApplication.h"
#include "framework/wx/WxHost.h"
#include "service/InstalledClient.h"

namespace kr7314 {

std::optional<int> RunInWindow(const std::vector<std::string>& args, const Catalogue& texts) {
  if (!WxCanOpenDisplay()) return std::nullopt;
  return RunWxApplication("kr7314", L"kr7314", [&](WxHost& wxHost) {
    wxHost.UseTexts(texts);
    CHalvexApp app(wxHost, args);
    std::error_code ec;
    const std::filesystem::path here = std::filesystem::current_path(ec);
    // Without a readable working folder there is no place to look for kept clients, so the
    // application starts without them.
    if (!ec) app.SetKeptClients(KeptClientsFor(here));
    app.InitInstance();
    return app.ExitStatus();
  });
}

std::optional<int> EditWiFiSettingsInWindow(bool cardNamedByUser, const Catalogue& texts) {
  if (!WxCanOpenDisplay()) return std::nullopt;
  return RunWxApplication("kr7314", L"kr7314", [&](WxHost& host) {
    host.UseTexts(texts);
    return EditCardWiFiSettingsInWindow(host, cardNamedByUser);
  });
}

bool ShowStartMessage(const std::wstring& text, bool warning, const Catalogue& texts) {
  if (!WxCanOpenDisplay()) return false;
  const auto shown = RunWxApplication("kr7314", L"kr7314", [&](WxHost& wxHost) {
    wxHost.UseTexts(texts);
    ShowMessage(wxHost, text, warning ? MbIcon::Warning : MbIcon::Information);
    return 0;
  });
  // The lambda's 0 carries no meaning; what counts is whether a value came back.
  return shown.has_value();
}

}  // namespace kr7314
