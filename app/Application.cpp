#include "app/Application.h"

#include "app/MainWindow.h"

namespace kr7314 {

CHalvexApp::CHalvexApp(IUiHost& host, std::vector<std::string> args) : m_host(host), m_args(std::move(args)) {}

bool CHalvexApp::InitInstance() {
  CHalvexDlg dialog(m_host);
  const CCustomCommandLineInfo commandLine = ParseProgramOptions(m_args).switches;
  if (commandLine.m_eSwitch) {
    dialog.m_autoStart = true;
    dialog.m_finishUpdate = true;
  }
  if (commandLine.m_bSwitch) {
    dialog.m_autoStart = true;
    dialog.m_batch = true;
  }
  dialog.DoModal();
  return false;
}

}  // namespace kr7314
