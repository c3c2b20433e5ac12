#pragma once
// The program in its main window, on the platform's window host.
#include <optional>
#include <string>
#include <vector>

#include "base/MessageCatalogue.h"

namespace kr7314 {

// Runs the application's main window with `texts`; `args` is the command line
// without the program's name. Nothing when no window can be shown (no
// display): the caller then works in the terminal.
std::optional<int> RunInWindow(const std::vector<std::string>& args, const Catalogue& texts);

// `kr7314 --wifi` in a window: the WiFi settings dialog alone
// (EditCardWiFiSettingsInWindow) with `texts`; the program's exit status.
// Nothing when no window can be shown: the caller then asks in the terminal.
std::optional<int> EditWiFiSettingsInWindow(bool cardNamedByUser, const Catalogue& texts);

// Shows `text` in a message box of the window host, for a program that has
// nowhere to print it (PrepareConsole: started from Explorer or a shortcut):
// the warning icon for a usage error, the information icon otherwise.
// False when no window can be shown either.
bool ShowStartMessage(const std::wstring& text, bool warning, const Catalogue& texts);

}  // namespace kr7314
