#include "app/ExitStatus.h"

namespace kr7314 {

namespace {

int CheckStatus(NextAction next) {
  switch (next) {
    case NextAction::Update:
    case NextAction::UpdateClient:
      return kExitCheckFoundWork;
    case NextAction::Register:
      return kExitFailed;  // an update would not update
    default:
      return kExitOk;
  }
}

}  // namespace

int ExitStatus(const UpdateResult& result, FrontEnd frontEnd) {
  if (result.outcome == RunOutcome::Cancelled) return frontEnd == FrontEnd::Terminal ? kExitInterrupted : kExitFailed;
  if (frontEnd == FrontEnd::Window) return kExitOk;
  switch (result.outcome) {
    case RunOutcome::Updated:
    case RunOutcome::UpToDate:
      return kExitOk;
    case RunOutcome::Checked:
      return CheckStatus(result.next);
    case RunOutcome::NotUpdated:
      return result.next == NextAction::StartNewClient ? kExitOk : kExitFailed;
    case RunOutcome::Failed:
    case RunOutcome::Cancelled:
      break;
  }
  return kExitFailed;
}

}  // namespace kr7314
