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

// The change of user information, in two parts. First on the window's own
// thread: the credentials, the privacy policy, the status line. True when the
// user accepted and the request is to be sent.
bool BeginUserInfoChange(CDialog& window, const UserInfoFields& fields);

// Then on a run of its own, off the window's thread so that the window keeps
// answering: the update request on the run's main session, then the form when
// the verdict allows it. Every outcome is one message box; once the run is
// cancelled (the window closing) nothing more is shown or sent.
void ChangeUserInfo(RunContext& run);

}  // namespace kr7314
