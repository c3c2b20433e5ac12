#pragma once
// Loading an RTF document into a wx rich-text control. Kept behind this one
// function so that the reader can be replaced without touching the host.
#include <string>
#include <string_view>
class wxRichTextCtrl;

namespace kr7314 {

// Replaces the control's content with the document, formatted: paragraphs,
// bold, italic and underlined runs and font sizes as framework/RtfReader.h
// reads them.
void LoadRtfIntoRichText(wxRichTextCtrl& control, std::string_view rtf);

// The plain text LoadRtfIntoRichText shows.
std::wstring RtfToPlainText(std::string_view rtf);

}  // namespace kr7314
