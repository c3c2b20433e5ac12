/*
 * Turns the program's arguments into flags on the main window, runs that window modally and keeps
 * its exit status for later. The dialog's flags have to be in place before DoModal, and its status
 * is read once DoModal has returned. The host's message timeout is set for a batch run only.
 */
#include "app/Application.h"

#include <chrono>

#include "app/MainWindow.h"
#include "framework/UiHost.h"

namespace kr7314 {

CHalvexApp::CHalvexApp(IUiHost& host, std::vector<std::string> args) : m_host(host), m_args(std::move(args)) {}

bool CHalvexApp::InitInstance() {
  CHalvexDlg dialog(m_host);
  const ProgramOptions options = ParseProgramOptions(m_args);
  const CCustomCommandLineInfo& commandLine = options.switches;
  dialog.SetCardNamedByUser(options.cardFolder.has_value());
  dialog.m_keptClients = m_keptClients;
  dialog.m_programArgs = m_args;
  if (commandLine.m_eSwitch) {
    dialog.m_autoStart = true;
    dialog.m_finishUpdate = true;
  }
  if (commandLine.m_bSwitch) {
    dialog.m_autoStart = true;
    dialog.m_batch = true;
    // Nobody may be there to answer: a box left alone ends with its default answer.
    m_host.SetMessageTimeout(std::chrono::seconds(options.messageTimeoutSeconds));
  }
  dialog.DoModal();
  m_exitStatus = dialog.ExitStatus();
  return false;
}

}  // namespace kr7314
