#include "registration/RegistrationFlows.h"

// The registration dialogs are not part of this build yet: the flow ends
// without a message.
void RegisterFromVerdict(CHttpSession&, const WorkerJob&) {}
