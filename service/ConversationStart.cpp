#include "service/ConversationStart.h"

#include "app/MessageCatalogue.h"
#include "net/HttpSession.h"
#include "net/ProxyDiscovery.h"
#include "service/WorkerUi.h"

bool StartConversation(const WorkerJob& job, CHttpSession& first, CHttpSession& second) {
  if (job.serialNumber.empty() || job.password.empty()) {
    WorkerMessage(job, 39);
    return false;
  }
  g_progress.count = 0;
  g_progress.ReplaceStatusText(GetMsg(40));
  if (!g_progress.HandOver(job.window)) return false;

  std::wstring proxy;
  if (DiscoverProxy(proxy)) {
    first.SetProxy(proxy);
    second.SetProxy(proxy);
  }
  return true;
}
