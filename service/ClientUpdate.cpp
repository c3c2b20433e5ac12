#include "service/ClientUpdate.h"

// Accepting a new client needs signature verification, which this build does
// not have yet: no downloaded client is ever stored or started.
int DownloadNewClient(const char*, std::int32_t, const WorkerJob&, CHttpSession&) { return 0; }
