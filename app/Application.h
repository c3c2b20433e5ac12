#pragma once
// The application: runs the main window modally for one start of the program.
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/CommandLine.h"

namespace kr7314 {

class IUiHost;

class CHalvexApp {
 public:
  // `args`: the command line without the program's name.
  CHalvexApp(IUiHost& host, std::vector<std::string> args);

  // The whole start-up: the main window with the flags of "e" and "b", run
  // modally. Gives false: the program ends when the window has closed.
  bool InitInstance();

  // The program's exit status, once InitInstance has returned (see
  // CHalvexDlg::ExitStatus).
  int ExitStatus() const { return m_exitStatus; }

  // An installed program's folder for the clients it keeps apart from the
  // card (service/InstalledClient.h); nothing (the default) for a client on
  // the card.
  void SetKeptClients(std::optional<std::filesystem::path> folder) { m_keptClients = std::move(folder); }

 private:
  IUiHost& m_host;
  std::vector<std::string> m_args;
  std::optional<std::filesystem::path> m_keptClients;
  int m_exitStatus = 0;
};

}  // namespace kr7314
