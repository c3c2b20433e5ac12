#pragma once
// The update run: logs in to the update service and acts on its verdict.
#include "base/RunResults.h"
#include "service/RunContext.h"

namespace kr7314 {

inline constexpr const wchar_t* kModelName = L"KR7314";

// What the update does when the service asks for the account's registration.
// The registration flow implements it; the update only knows this port.
class IAccountRegistration {
 public:
  virtual ~IAccountRegistration() = default;
  // Verdicts 'U' and 'P' (after the user agreed): the registration over
  // `session`, whose cookies name the logged-in account.
  virtual void RegisterFromVerdict(RunContext& run, CHttpSession& session) = 0;
};

// The whole update.
UpdateResult RunUpdate(RunContext& run, IAccountRegistration& registration);

}  // namespace kr7314
