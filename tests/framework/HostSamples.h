#pragma once
// What the window suites of both hosts build: a sample dialog with every
// kind of control, and a long rich-text document streamed into it.
#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include "framework/Control.h"
#include "framework/DialogTemplate.h"

namespace kr7314 {

inline constexpr ControlTemplate kSampleControls[] = {
    {IDOK, ControlKind::DefaultPushButton, L"OK", 137, 170, 50, 14, ControlStyle::TabStop},
    {IDCANCEL, ControlKind::PushButton, L"Cancel", 193, 170, 50, 14, ControlStyle::TabStop},
    {1030, ControlKind::Static, L"Status", 7, 7, 140, 8, 0},
    {1001, ControlKind::MultiLineEdit, L"", 7, 18, 140, 60,
     ControlStyle::VScroll | ControlStyle::Border | ControlStyle::TabStop},
    {-1, ControlKind::Static, L"Serial number", 155, 7, 88, 8, 0},
    {1002, ControlKind::Edit, L"", 155, 18, 88, 14,
     ControlStyle::AutoHScroll | ControlStyle::Border | ControlStyle::TabStop},
    {1032, ControlKind::Static, L"Password", 155, 36, 88, 8, 0},
    {1003, ControlKind::PasswordEdit, L"", 155, 46, 88, 14,
     ControlStyle::AutoHScroll | ControlStyle::Border | ControlStyle::TabStop},
    {1006, ControlKind::CheckBox, L"Receive update news", 155, 64, 88, 10, ControlStyle::TabStop},
    {1008, ControlKind::ProgressBar, L"", 7, 82, 140, 10, ControlStyle::Border},
    {1040, ControlKind::GroupBox, L"Operation mode", 7, 96, 113, 36, 0},
    {1010, ControlKind::Radio, L"Standalone", 13, 107, 100, 10, ControlStyle::Group | ControlStyle::TabStop},
    {1011, ControlKind::Radio, L"Client", 13, 119, 100, 10, 0},
    {1012, ControlKind::PushButton, L"WiFi settings", 155, 82, 88, 14, ControlStyle::Hidden | ControlStyle::TabStop},
    {1013, ControlKind::PushButton, L"Change user info", 155, 100, 88, 14,
     ControlStyle::Disabled | ControlStyle::TabStop},
    {1029, ControlKind::RichText, L"", 7, 136, 236, 30,
     ControlStyle::Border | ControlStyle::VScroll | ControlStyle::ReadOnly | ControlStyle::TabStop},
    // A second control without an id: told apart from the first by its place.
    {-1, ControlKind::Static, L"Version", 155, 120, 88, 8, 0},
};
inline constexpr DialogTemplate kSample{777, L"Sample dialog", 250, 190, L"MS Shell Dlg", 8,
                                        DialogStyle::SysMenu | DialogStyle::ModalFrame, kSampleControls};

// A privacy policy of 400 clauses, Latin-1 and Japanese letters in each,
// with a font table and a generator group that are not text.
inline std::string LongRtfDocument() {
  std::string document = "{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}}{\\colortbl;\\red0\\green0\\blue0;}"
                         "{\\*\\generator Writer;}\\pard\\b Privacy policy\\b0\\par ";
  for (int i = 0; i < 400; ++i) document += "Clause " + std::to_string(i) + " caf\\'e9 \\u12354?\\par ";
  return document + "}";
}

// Streams `document` into the rich-text control, filling a third of each
// buffer it offers; gives the capacities offered.
inline std::vector<long> StreamInThirds(IControl& richText, const std::string& document) {
  std::vector<long> capacities;
  std::size_t offset = 0;
  richText.StreamInRtf([&](unsigned char* buffer, long capacity, long* written) {
    capacities.push_back(capacity);
    const std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(capacity) / 3, document.size() - offset);
    std::memcpy(buffer, document.data() + offset, n);
    offset += n;
    *written = static_cast<long>(n);
    return 0;
  });
  return capacities;
}

}  // namespace kr7314
