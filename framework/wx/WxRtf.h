#pragma once
// Loading an RTF document into a wx rich-text control. Kept behind this one
// function so that the reader can be replaced without touching the host.
#include <string>
#include <string_view>

class wxRichTextCtrl;

// Replaces the control's content with the document. For now the text is
// shown plain: control words are dropped, \par and \line break lines,
// \'hh (Windows-1252) and \uN give their characters, and the font, colour and
// other destination groups are skipped.
void LoadRtfIntoRichText(wxRichTextCtrl& control, std::string_view rtf);

// The plain text LoadRtfIntoRichText shows.
std::wstring RtfToPlainText(std::string_view rtf);
