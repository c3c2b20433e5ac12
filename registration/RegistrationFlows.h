#pragma once
// Registration of the user's account when the service asks for it.
#include "app/WorkerProtocol.h"

class CHttpSession;

// Verdicts 'U' and 'P': privacy policy, then the registration form, sent over
// the update's own session. Runs on the update worker.
void RegisterFromVerdict(CHttpSession& session, const WorkerJob& job);
