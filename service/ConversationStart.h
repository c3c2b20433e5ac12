#pragma once
// The common start of a worker's conversation with the update service.
#include "app/WorkerProtocol.h"

class CHttpSession;

// Checks that the job carries a serial number and a password (message 39
// otherwise), shows "Connecting to server.." with the count at 0, and gives
// the machine's proxy to both sessions. False: the worker ends here.
bool StartConversation(const WorkerJob& job, CHttpSession& first, CHttpSession& second);
