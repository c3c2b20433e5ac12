#pragma once
// The two ways to the registration form: after the update's verdict, and the
// main window's change of user information.
#include <string>

#include "service/UpdateCheck.h"

namespace kr7314 {

class CDialog;
class CHttpSession;

// Verdicts 'U' and 'P': privacy policy, then the registration form, sent over
// the update's own session (its cookies name the account). Runs on the update
// run's thread; shows nothing once the run is cancelled.
class VerdictRegistration : public IAccountRegistration {
 public:
  void RegisterFromVerdict(RunContext& run, CHttpSession& session) override;
};

// The members of the window that the change of user information reads and
// writes; the window's data exchange moves them to and from its controls.
struct UserInfoFields {
  const std::wstring& serialNumber;
  const std::wstring& password;
  const int& notifyFlag;
  std::wstring& statusText;
  int statusBoxId;
};

// The change of user information, on the window's own thread: policy, the
// update request on a session of its own, then the form when the verdict
// allows it. Every outcome is one message box.
void ChangeUserInfo(CDialog& window, const UserInfoFields& fields);

}  // namespace kr7314
