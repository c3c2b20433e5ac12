#pragma once
// A window's own copy of the worker's progress. The window takes the shared
// state the moment the worker posts it, so the worker never waits for the
// window to draw; takes that arrive before the window has shown the last one
// are merged, and the window shows them together at its own pace.
#include <mutex>
#include <optional>

#include "app/WorkerProtocol.h"

class ProgressMailbox {
 public:
  // The posting thread: takes `progress` (ending its hand-over). Gives true
  // when the window must be told, false when a take is already waiting to be
  // shown (the window will show this one with it).
  bool TakeFrom(SharedProgress& progress);

  // The window: everything taken since the last collect, merged (`text` is
  // what was appended since then, or the whole text when it was replaced);
  // nothing when no take is waiting.
  std::optional<ProgressSnapshot> Collect();
  bool Waiting() const;

 private:
  mutable std::mutex m_mutex;
  StatusCursor m_cursor;
  ProgressSnapshot m_merged;
  bool m_waiting = false;
};
