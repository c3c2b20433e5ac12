#pragma once
// The update worker: logs in to the update service and acts on its verdict.
#include <memory>
#include <string>

#include "app/WorkerProtocol.h"
#include "service/ClientIdentity.h"

class CHttpSession;

inline constexpr const wchar_t* kModelName = L"KR7314";

// How an update ended, for callers that report it (the terminal's exit status).
enum class UpdateOutcome {
  Failed,        // a message told the user what went wrong
  UpToDate,      // nothing needed downloading
  Completed,     // files were downloaded and the manifest written
  NotUpdated,    // registration or client update instead of a file update
};

// Thread function of the update button: runs the update, then posts
// WM_WORKER_DONE and, in a batch run, WM_WORKER_EXIT with 0. `outcome`, when
// given, is written before WM_WORKER_DONE is posted.
int UpdateThreadProc(std::unique_ptr<WorkerJob> job, UpdateOutcome* outcome = nullptr);

// The whole update; gives 0, or 1 after "Internal Error #1".
int RunUpdate(const WorkerJob& job, UpdateOutcome* outcome = nullptr);

// The body of the update request.
std::wstring UpdateRequestBody(const std::wstring& serial, const std::wstring& password, bool notify, bool batch);
