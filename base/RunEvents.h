#pragma once
// What a run of the engine (an update, a manual download) tells the one
// watching it: typed steps in order, and message boxes that wait for an answer.
#include <cstdint>
#include <string>

#include "base/UserMessage.h"

namespace kr7314 {

enum class RunStep {
  Connecting,             // the conversation with the service starts; the counter goes back to 0
  FileListReceived,       // `total` files are to be checked
  FileCurrent,            // the card's copy of a file is current
  FileStarted,            // the download of `path` starts
  FileWritten,            // the file of the last FileStarted reached the card: `bytes` of it
  TransferProgress,       // `count` of `total` KiB of the running transfer
  ClientDownloadStarted,  // a newer client is being downloaded
  ManualDownloadStarted,  // the user manual is being downloaded
  ManualFinished,         // the manual is saved or given up; counter and total go back to 0
  LogsUploaded,           // `count` log files were uploaded and removed from the card (a line of the status)
  LogsKept,               // `count` log files stay on the card, the service did not take them: `path` says why
  CheckingCard,           // `count` of `total` files of the list checked, `bytes` of `totalBytes` of their sizes
  DownloadsPlanned,       // `count` files of `totalBytes` bytes in all are to be downloaded (before the first)
  Retrying,  // a failed transfer is tried again: try `count` of `total` after `bytes` seconds; `path` is the cause
};

struct RunEvent {
  RunEvent(RunStep step = RunStep::Connecting, std::int32_t count = 0, std::int32_t total = 0, std::wstring path = {},
           std::int64_t bytes = 0, std::int64_t totalBytes = 0)
      : step(step), count(count), total(total), path(std::move(path)), bytes(bytes), totalBytes(totalBytes) {}

  RunStep step = RunStep::Connecting;
  std::int32_t count = 0;
  std::int32_t total = 0;
  std::wstring path;
  std::int64_t bytes = 0;
  std::int64_t totalBytes = 0;
};

// The file download under way, as often as its transfer reports: the bytes
// of the file received so far of its listed size, and which file of the list
// it is (1-based). Also reported while no byte arrives, so a stall shows.
struct FileTransferStatus {
  std::wstring path;
  std::int32_t fileNumber = 0;  // in the list
  std::int32_t fileCount = 0;
  std::int64_t received = 0;
  std::int64_t size = 0;
  std::int32_t downloadNumber = 0;  // among the files this run downloads (1-based; 0: not known)
  std::int32_t downloadCount = 0;
};

// The one watching a run: the main window, the console, a test. Both calls
// come on the run's own thread, in order.
class IRunObserver {
 public:
  virtual ~IRunObserver() = default;
  // The hand-over of one step: returns once the observer has taken it.
  virtual void OnProgress(const RunEvent& event) = 0;
  // Shows `message` and waits for the answer (IDOK, IDYES or IDNO).
  virtual int OnMessage(const RunMessage& message) = 0;
  // A file download's bytes, no hand-over: the observer must return at once.
  // The terminal redraws its live line; the window counts them into its bar,
  // its counter and the rate.
  virtual void OnFileTransfer(const FileTransferStatus& /*status*/) {}
};

}  // namespace kr7314
