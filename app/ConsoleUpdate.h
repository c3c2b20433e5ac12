#pragma once

namespace kr7314 {
// One update in the terminal, as the update button would run it.
class ConsoleHost;

// Runs the update and shows its progress; gives the process's
// exit status: 0 when the update completed or nothing needed updating. With
// `finishUpdate` (the switch "e") a newly started client first takes the
// client's file name. When the update downloaded a newer client, that client
// runs on in this terminal and its exit status is given.
int RunConsoleUpdate(ConsoleHost& host, bool batch, bool finishUpdate = false);

// Downloads the user manual as the manual button would; gives 0 when it was saved.
int RunConsoleManual(ConsoleHost& host);

}  // namespace kr7314
