/*
 * Checks a dialog's layout from the pixel boxes a host reported and collects the faults as text.
 * LayoutFaults looks at each control alone, then at pairs that meet, then at pairs of push
 * buttons. No check stops at a fault, so one call gives the findings of all three passes.
 */
#include "tests/support/DialogLayout.h"

#include <sstream>

namespace kr7314::testing_support {

namespace {

bool IsPushButton(ControlKind kind) {
  return kind == ControlKind::PushButton || kind == ControlKind::DefaultPushButton;
}

// True when the two boxes share a pixel or lie edge to edge.
bool Meet(const PixelBox& a, const PixelBox& b) {
  // Since right and bottom lie outside the box, equality means touching: a box with right 10 meets
  // one with left 10, while left 11 leaves column 10 free.
  return a.left <= b.right && b.left <= a.right && a.top <= b.bottom && b.top <= a.bottom;
}

bool Inside(const PixelBox& inner, const PixelBox& outer) {
  return inner.left >= outer.left && inner.top >= outer.top && inner.right <= outer.right &&
         inner.bottom <= outer.bottom;
}

std::string Text(const PixelBox& b) {
  std::ostringstream out;
  out << "(" << b.left << "," << b.top << ")-(" << b.right << "," << b.bottom << ")";
  return out.str();
}

std::string Name(const ShownControl& c) { return "control " + std::to_string(c.id) + " " + Text(c.box); }

}  // namespace

std::vector<std::string> LayoutFaults(const ShownDialog& dialog) {
  std::vector<std::string> faults;
  const auto fault = [&](const std::string& what) { faults.push_back(dialog.name + ": " + what); };
  const PixelBox client{0, 0, dialog.clientWidth, dialog.clientHeight};
  const auto& controls = dialog.controls;

  for (const auto& c : controls) {
    if (c.box.Width() <= 0 || c.box.Height() <= 0) fault(Name(c) + " has no area");
    if (!Inside(c.box, client)) fault(Name(c) + " leaves the client area " + Text(client));
    // An unmeasured control needs 0 pixels, so this stays quiet for any box that has an area.
    if (c.neededWidth > c.box.Width())
      fault(Name(c) + " cuts its text: needs " + std::to_string(c.neededWidth) + " pixels across");
  }

  for (std::size_t i = 0; i < controls.size(); ++i) {
    // Starting after i takes each pair once and never compares a control with itself.
    for (std::size_t j = i + 1; j < controls.size(); ++j) {
      const ShownControl& a = controls[i];
      const ShownControl& b = controls[j];
      // This also passes a control that lies wholly clear of a group box, so only those reaching
      // the group must fit inside it.
      if (!Meet(a.box, b.box)) continue;
      const bool aGroup = a.kind == ControlKind::GroupBox, bGroup = b.kind == ControlKind::GroupBox;
      if (aGroup && bGroup) {
        fault(Name(a) + " and group box " + Name(b) + " overlap or touch");
      } else if (aGroup || bGroup) {
        const ShownControl& group = aGroup ? a : b;
        const ShownControl& member = aGroup ? b : a;
        // Inside, and off the frame's line and the caption by a pixel at least.
        const PixelBox room{group.inner.left + 1, group.inner.top + 1, group.inner.right - 1, group.inner.bottom - 1};
        // With an inner area from 10 to 100 the room runs from 11 to 99, so a member that fills it
        // leaves columns 10 and 99 free.
        if (!Inside(member.box, room))
          fault(Name(member) + " crosses the frame or caption of group box " + Name(group) + ", inner area " +
                Text(group.inner));
      } else {
        fault(Name(a) + " and " + Name(b) + " overlap or touch");
      }
    }
  }

  // Buttons need their own pass, because the one above skips pairs that keep their distance, as
  // well-placed buttons do.
  for (std::size_t i = 0; i < controls.size(); ++i) {
    for (std::size_t j = i + 1; j < controls.size(); ++j) {
      const ShownControl& a = controls[i];
      const ShownControl& b = controls[j];
      if (!IsPushButton(a.kind) || !IsPushButton(b.kind)) continue;
      // Sharing one pixel row is enough, the tops need not match. A button with bottom 20 and one
      // with top 20 are in different rows.
      const bool oneRow = a.box.top < b.box.bottom && b.box.top < a.box.bottom;
      if (oneRow && a.box.Width() != b.box.Width())
        fault("buttons " + Name(a) + " and " + Name(b) + " of one row differ in width");
    }
  }
  return faults;
}

std::string Describe(const std::vector<std::string>& faults) {
  std::string text;
  for (const auto& f : faults) text += f + "\n";
  return text;
}

}  // namespace kr7314::testing_support
