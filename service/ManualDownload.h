#pragma once
// The user manual: asks the service where the unit's manual is, downloads the
// PDF with progress, lets the user choose where to save it, and opens it.
#include <memory>
#include <string>
#include <string_view>

#include "app/WorkerProtocol.h"

// Thread function of the manual button: runs the download, then posts
// WM_WORKER_DONE. `saved`, when given, tells whether the manual was saved.
int ManualThreadProc(std::unique_ptr<WorkerJob> job, bool* saved = nullptr);

// The whole download; gives 0.
int RunManualDownload(const WorkerJob& job, bool* saved = nullptr);

// The name offered in the save dialog for the manual answer `answer`: what
// follows the last '/' at or before its fourth-last byte.
std::wstring DefaultManualName(std::string_view answer);
