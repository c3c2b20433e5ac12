/*
 * Shows a worker's message box through its window's host, or answers IDCANCEL when the window is
 * closing or the job has none.
 */
#include "service/WorkerUi.h"

#include "app/MessageCatalogue.h"
#include "framework/DialogTemplate.h"

int WorkerMessage(const WorkerJob& job, std::wstring_view text, MbIcon icon, MbButtons buttons) {
  if (g_progress.Closing() || !job.window) return IDCANCEL;
  return ShowMessage(job.window->Host(), text, icon, buttons);
}

int WorkerMessage(const WorkerJob& job, int messageId, MbIcon icon, MbButtons buttons) {
  return WorkerMessage(job, GetMsg(messageId), icon, buttons);
}
