// The layout rules the real-window tests of both hosts apply: each rule
// finds its fault on a small dialog, and a clean dialog has none.
#include <gtest/gtest.h>

#include <stdexcept>

#include "tests/support/DialogLayout.h"

namespace kr7314 {

namespace {

using testing_support::LayoutFaults;
using testing_support::PixelBox;
using testing_support::ShownControl;
using testing_support::ShownDialog;

// A group box 10 at (10,10)-(110,80) whose members belong below y 30 and
// within x 14..106, radio button 20 in it, edit 30 beside it, and a row of two buttons.
ShownDialog Clean() {
  ShownDialog d;
  d.name = "sample";
  d.clientWidth = 200;
  d.clientHeight = 120;
  d.controls = {
      {10, ControlKind::GroupBox, {10, 10, 110, 80}, {14, 30, 106, 76}, 60},
      {20, ControlKind::Radio, {16, 32, 100, 48}, {}, 70},
      {30, ControlKind::Edit, {120, 10, 190, 30}, {}, 0},
      {IDOK, ControlKind::DefaultPushButton, {10, 90, 80, 110}, {}, 40},
      {IDCANCEL, ControlKind::PushButton, {90, 90, 160, 110}, {}, 50},
  };
  return d;
}

ShownControl& Control(ShownDialog& d, int id) {
  for (auto& c : d.controls)
    if (c.id == id) return c;
  throw std::out_of_range("no control");
}

TEST(DialogLayoutRules, ACleanDialogHasNoFault) { EXPECT_EQ(LayoutFaults(Clean()), std::vector<std::string>{}); }

TEST(DialogLayoutRules, EachRuleFindsItsFault) {
  struct Case {
    const char* what;
    void (*spoil)(ShownDialog&);
    const char* expected;  // a part of the one fault found
  };
  const Case cases[] = {
      {"radio button on the group's left frame", [](ShownDialog& d) { Control(d, 20).box.left = 10; },
       "control 20 (10,32)-(100,48) crosses the frame or caption of group box control 10 (10,10)-(110,80)"},
      {"radio button against the frame's line", [](ShownDialog& d) { Control(d, 20).box.right = 106; },
       "control 20 (16,32)-(106,48) crosses the frame or caption"},
      {"radio button in the group's caption", [](ShownDialog& d) { Control(d, 20).box.top = 20; },
       "crosses the frame or caption"},
      {"button touching the group's bottom from outside", [](ShownDialog& d) {
         Control(d, IDOK).box.top = 80;
       },
       "control 1 (10,80)-(80,110) crosses the frame or caption of group box control 10"},
      {"two controls overlapping", [](ShownDialog& d) { Control(d, 30).box.bottom = 95; },
       "control 30 (120,10)-(190,95) and control 2 (90,90)-(160,110) overlap or touch"},
      {"two controls edge to edge", [](ShownDialog& d) { Control(d, IDCANCEL).box = {80, 90, 150, 110}; },
       "overlap or touch"},
      {"two group boxes touching", [](ShownDialog& d) {
         d.controls[2] = {30, ControlKind::GroupBox, {110, 10, 190, 80}, {114, 30, 186, 76}, 0};
       },
       "and group box control 30 (110,10)-(190,80) overlap or touch"},
      {"a control past the client area", [](ShownDialog& d) { Control(d, 30).box.right = 201; },
       "leaves the client area (0,0)-(200,120)"},
      {"buttons of one row differing in width", [](ShownDialog& d) { Control(d, IDCANCEL).box.right = 159; },
       "of one row differ in width"},
      {"a text cut by its control", [](ShownDialog& d) { Control(d, 20).neededWidth = 85; },
       "control 20 (16,32)-(100,48) cuts its text: needs 85 pixels across"},
  };
  for (const auto& c : cases) {
    ShownDialog d = Clean();
    c.spoil(d);
    const auto faults = LayoutFaults(d);
    ASSERT_EQ(faults.size(), 1u) << c.what << "\n" << testing_support::Describe(faults);
    EXPECT_NE(faults[0].find(c.expected), std::string::npos) << c.what << ": " << faults[0];
    EXPECT_EQ(faults[0].rfind("sample: ", 0), 0u) << faults[0];
  }
}

// Buttons of different rows (a column of buttons) may differ in width.
TEST(DialogLayoutRules, ButtonsInAColumnMayDifferInWidth) {
  ShownDialog d = Clean();
  Control(d, IDCANCEL).box = {120, 40, 170, 60};
  EXPECT_EQ(LayoutFaults(d), std::vector<std::string>{});
}

}  // namespace

}  // namespace kr7314
