#pragma once
// The client's self-update: fetching a newer signed client (verdict 'C').
#include <cstdint>

#include "app/WorkerProtocol.h"

class CHttpSession;

// `answer` is the whole 'C' answer; gives 0.
int DownloadNewClient(const char* answer, std::int32_t length, const WorkerJob& job, CHttpSession& session);
