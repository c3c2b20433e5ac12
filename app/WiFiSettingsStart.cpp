/*
 * Turns the outcome of the WiFi settings dialog into an exit status, with the window variant first
 * settling which folder is the card.
 */
#include "app/WiFiSettingsStart.h"

#include "app/ConsoleUpdate.h"
#include "app/WindowCardChoice.h"
#include "devicewifi/WiFiSettingsDlg.h"
#include "service/Credentials.h"

namespace kr7314 {

int EditCardWiFiSettings(IUiHost& host) {
  const Credentials stored = LoadCredentials();
  return OpenWiFiSettings(host, stored.serialNumber.value_or(L"")) == IDOK ? kExitOk : kExitFailed;
}

int EditCardWiFiSettingsInWindow(IUiHost& host, bool cardNamedByUser) {
  WindowCardChoice choice(host);
  choice.StartFolderNamedByUser(cardNamedByUser);
  // A successful Choose has already changed the working folder, so the dialog must come after this
  // line.
  if (!choice.Accepted(WorkingFolder()) && !choice.Choose(WorkingFolder())) return kExitFailed;
  return EditCardWiFiSettings(host);
}

}  // namespace kr7314
