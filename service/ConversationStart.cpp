/*
 * Stops a run lacking credentials or whose progress report returns false, and only then looks up
 * one proxy for both sessions.
 */
#include "service/ConversationStart.h"

#include "base/MessageIds.h"
#include "net/ProxyDiscovery.h"

namespace kr7314 {

bool StartConversation(RunContext& run) {
  if (run.Job().serialNumber.empty() || run.Job().password.empty()) {
    run.Say(msg::kNeedCredentials);
    return false;
  }
  if (!run.Report({RunStep::Connecting})) return false;

  std::wstring proxy;
  // When no proxy is found, both sessions keep their settings and the run still goes on.
  if (DiscoverProxy(proxy)) {
    run.MainSession().SetProxy(proxy);
    run.DownloadSession().SetProxy(proxy);
  }
  return true;
}

}  // namespace kr7314
