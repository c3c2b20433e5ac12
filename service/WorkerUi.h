#pragma once
// Message boxes shown by a worker. Once its window is closing, a worker shows
// nothing: the window is waiting for it to end and will answer no question.
#include <string_view>

#include "app/WorkerProtocol.h"
#include "framework/UiHost.h"

// Shows `text` with the program's caption; gives the answer, or IDCANCEL
// without showing anything when the window is closing.
int WorkerMessage(const WorkerJob& job, std::wstring_view text, MbIcon icon = MbIcon::Warning,
                  MbButtons buttons = MbButtons::Ok);
// The same for a catalogue message.
int WorkerMessage(const WorkerJob& job, int messageId, MbIcon icon = MbIcon::Warning,
                  MbButtons buttons = MbButtons::Ok);
