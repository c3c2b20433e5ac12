#pragma once
// `kr7314-service registrations list|confirm`: the registrations units sent,
// and the confirmation their e-mail's link stands for.
namespace kr7314svc {

// registrations list|confirm SERIAL --data DIR [--database URL]
int RegistrationsCommand(int argc, char** argv);
// confirm SERIAL --data DIR: the older spelling of registrations confirm.
int ConfirmCommand(int argc, char** argv);

}  // namespace kr7314svc
