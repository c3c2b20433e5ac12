#pragma once
// Answers the first message box that shows, remembering its text. A box runs
// its own modal loop, so only a timer reaches it. GUI thread.
#include <wx/timer.h>

#include "framework/DialogTemplate.h"
#include "framework/wx/WxTesting.h"

namespace kr7314 {

struct BoxAnswerer {
  BoxAnswerer() {
    timer.Bind(wxEVT_TIMER, [this](wxTimerEvent&) {
      if (answered) return;
      if (auto box = FindOpenMessageBox()) {
        shown = *box;
        answered = AnswerOpenMessageBox(IDOK);
      }
    });
    timer.Start(30);
  }
  wxTimer timer;
  OpenMessageBoxInfo shown;
  bool answered = false;
};

}  // namespace kr7314
