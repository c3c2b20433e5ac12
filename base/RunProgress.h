#pragma once
// The progress of a run as a window or a terminal shows it: the status text,
// the counter and its total, built from the run's steps.
#include <cstdint>
#include <string>
#include <string_view>

#include "base/MessageCatalogue.h"
#include "base/RunEvents.h"
#include "base/RunFigures.h"

namespace kr7314 {

// What changed since the last take.
struct ProgressSnapshot {
  std::int32_t count = 0;
  std::int32_t total = 0;
  bool replaced = false;  // `text` replaces the whole status text; otherwise it is appended
  std::wstring text;
  RunFigures figures;  // where the run stands, as of the take
};

// The counter's text and the bar's share (0 to 1) of a take: the check of the
// card, the bytes of all downloads (`fileReceived` of the file coming in,
// `bytesPerSecond` the downloads' rate), KiB of a transfer, or the list's
// entries done.
struct CounterView {
  std::wstring text;
  double fraction = 0;
};
CounterView CounterOf(const ProgressSnapshot& taken, std::int64_t fileReceived, double bytesPerSecond,
                      const Catalogue& texts);

// The status line for log files the service took, which are gone from the
// card, in the language of `texts`; empty for none.
std::wstring LogsUploadedLine(std::int32_t count, const Catalogue& texts);

// The status line for log files the service did not take (they stay on the
// card), with the cause, in the language of `texts`; no line end.
std::wstring LogsKeptLine(std::int32_t count, std::wstring_view cause, const Catalogue& texts);

// The status line for a transfer about to be tried again (a Retrying step),
// in the language of `texts`; no line end.
std::wstring RetryingLine(const RunEvent& event, const Catalogue& texts);

class RunProgress {
 public:
  explicit RunProgress(const Catalogue& texts) : m_texts(texts) {}

  void Apply(const RunEvent& event);
  // A line of its own at the end of the status text (a line end first when
  // the text so far ends inside a line).
  void AddLine(std::wstring_view line);
  // The latest counter and total with the text since the last take; steps
  // applied between two takes are merged, nothing is lost.
  ProgressSnapshot Take();
  // Where the run stands now.
  const RunFigures& Figures() const { return m_figures; }

 private:
  void Replace(std::wstring text);
  void Append(std::wstring_view text);

  Catalogue m_texts;
  std::int32_t m_count = 0;
  std::int32_t m_total = 0;
  RunFigures m_figures;
  bool m_replaced = false;
  std::wstring m_pending;
  std::wstring m_fileUnderWay;  // the file of the last FileStarted until it is written
  bool m_atLineStart = true;    // the whole status text so far ends with a line end (or is empty)
};

}  // namespace kr7314
