#pragma once
// `kr7314 --wifi`: the unit's WiFi settings edited on their own. The main
// window keeps its WiFi button hidden; this is the way in that a maker's
// service technician is told of.

namespace kr7314 {

class IUiHost;

// Shows the WiFi settings dialog for the card in the working folder, its
// defaults made with the serial number of the card's pass.ini (empty without
// one). Gives the program's exit status: 0 when the settings were saved, 1
// when they were not.
int EditCardWiFiSettings(IUiHost& host);

// The same in a window, once the working folder is taken as the card as the
// update button takes it: a folder the user does not confirm may be replaced
// in the folder chooser; none chosen gives 1.
int EditCardWiFiSettingsInWindow(IUiHost& host, bool cardNamedByUser);

}  // namespace kr7314
