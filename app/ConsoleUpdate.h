#pragma once
// One update in the terminal, as the update button would run it.
class ConsoleHost;

// Runs the update on a worker and shows its progress; gives the process's
// exit status: 0 when the update completed or nothing needed updating.
int RunConsoleUpdate(ConsoleHost& host, bool batch);
