#pragma once
// The record a window hands to its worker thread, the three window messages a
// worker posts back, and the shared progress state with its hand-over.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

#include "framework/Window.h"

inline constexpr unsigned WM_WORKER_DONE = 0x501;
inline constexpr unsigned WM_WORKER_PROGRESS = 0x502;
inline constexpr unsigned WM_WORKER_EXIT = 0x503;

struct WorkerJob {
  WindowHandle window = nullptr;  // stays first: the transfer progress reaches the window through it
  std::wstring serialNumber;
  std::wstring password;
  std::wstring programPath;  // full path of the running program file
  std::int32_t notifyFlag = 0;
  std::int32_t batchFlag = 0;
};

// What the receiver of WM_WORKER_PROGRESS takes. `text` is the whole status
// text when `replaced` is set, otherwise only what was appended since the
// receiver's last take (see StatusCursor).
struct ProgressSnapshot {
  std::int32_t count = 0;
  std::int32_t total = 0;
  bool replaced = true;
  std::wstring text;
};

// Where a receiver stands in the status text, so that a take can give only
// what is new: thousands of appended lines must not be copied on every step.
struct StatusCursor {
  std::uint64_t generation = ~std::uint64_t{0};  // matches nothing: first take is whole
  std::size_t length = 0;
};

class SharedProgress {
 public:
  // Progress count and total; written by the worker and by the transfer
  // progress callback without a hand-over, so each is atomic on its own.
  std::atomic<std::int32_t> count{0};
  std::atomic<std::int32_t> total{0};

  // Worker side; only between hand-overs.
  void ReplaceStatusText(std::wstring_view text);
  void AppendStatusText(std::wstring_view text);

  // Sets the busy flag, posts WM_WORKER_PROGRESS to `window` and waits until
  // the receiver has taken the state. The wait sleeps on the flag and also
  // ends once the window is closing. Returns false when it ended for closing.
  bool HandOver(WindowHandle window);
  // The two halves of a hand-over, for a worker that does other work between them.
  void BeginHandOver(WindowHandle window);
  bool FinishHandOver();

  // Receiver side: takes count, total and text, then clears the busy flag.
  ProgressSnapshot Take(StatusCursor& cursor);
  ProgressSnapshot Take();  // always the whole text

  // The window is closing: every present and later hand-over wait ends at once
  // and transfers abort at their next progress report.
  void AbortForClose();
  bool Closing() const { return m_closing.load(); }
  const std::atomic<bool>& ClosingFlag() const { return m_closing; }
  // A new window takes over (start of a run in tests).
  void Reopen();

  bool Busy() const { return m_busy.load(std::memory_order_acquire) != 0; }

 private:
  std::atomic<std::int32_t> m_busy{0};
  std::atomic<bool> m_closing{false};
  mutable std::mutex m_textMutex;  // the text has no concurrent writer by protocol; this keeps a stray read defined
  std::wstring m_statusText;
  std::uint64_t m_generation = 0;
};

// The one process-wide progress state.
extern SharedProgress g_progress;
