#pragma once
// The geometric rules every dialog of the program keeps, checked on what a
// host really shows: the tests of each host read the live window (pixels,
// the dialog's client coordinates) into a ShownDialog and ask for its faults.
#include <string>
#include <vector>

#include "framework/DialogTemplate.h"

namespace kr7314::testing_support {

// Pixels; right and bottom are the first column and row outside.
struct PixelBox {
  int left = 0, top = 0, right = 0, bottom = 0;
  int Width() const { return right - left; }
  int Height() const { return bottom - top; }
};

struct ShownControl {
  int id = 0;
  ControlKind kind = ControlKind::Static;
  PixelBox box;
  // Group boxes: the area inside the frame's line and below the caption, as
  // the host draws them.
  PixelBox inner;
  // The width the control needs to show its text uncut (indicator and
  // margins included); 0 when the host could not measure it.
  int neededWidth = 0;
};

struct ShownDialog {
  std::string name;  // for the messages, e.g. "WiFi settings (ja)"
  int clientWidth = 0, clientHeight = 0;
  std::vector<ShownControl> controls;
};

// Every fault, one line each; empty when the dialog keeps the rules:
// - each control lies inside the client area;
// - no two controls overlap or touch (at least one pixel between them);
//   group boxes excepted, which hold others: a control that reaches a group
//   box lies wholly inside its inner area, at least one pixel off its edges,
//   and group boxes keep apart;
// - push buttons side by side (one row) have one width;
// - a control is at least as wide as its text needs (where measured).
std::vector<std::string> LayoutFaults(const ShownDialog& dialog);

// The same as one text for a test's message.
std::string Describe(const std::vector<std::string>& faults);

}  // namespace kr7314::testing_support
