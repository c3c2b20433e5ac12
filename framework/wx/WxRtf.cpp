/*
 * Both functions parse the RTF with ReadRtf: one returns its plain text, the other replays its
 * paragraphs and runs into a rich-text control, with one style per run.
 */
#include "framework/wx/WxRtf.h"

#include <wx/richtext/richtextctrl.h>

#include <algorithm>

#include "framework/RtfReader.h"

namespace kr7314 {

std::wstring RtfToPlainText(std::string_view rtf) {
  std::wstring text = ReadRtf(rtf).PlainText();
  if (!text.empty()) text.pop_back();  // no line end after the last paragraph
  return text;
}

void LoadRtfIntoRichText(wxRichTextCtrl& control, std::string_view rtf) {
  const RtfDocument document = ReadRtf(rtf);
  control.Freeze();
  control.BeginSuppressUndo();
  control.Clear();
  for (std::size_t p = 0; p < document.paragraphs.size(); ++p) {
    // The break goes before each paragraph but the first, so none follows the last, matching
    // RtfToPlainText.
    if (p > 0) control.Newline();
    for (const RtfRun& run : document.paragraphs[p].runs) {
      wxRichTextAttr style;
      style.SetFontWeight(run.bold ? wxFONTWEIGHT_BOLD : wxFONTWEIGHT_NORMAL);
      style.SetFontStyle(run.italic ? wxFONTSTYLE_ITALIC : wxFONTSTYLE_NORMAL);
      style.SetFontUnderlined(run.underline);
      // Half-points are halved, rounding down, with 6 as the floor: 25 gives 12, 8 gives 6.
      style.SetFontSize(std::max(6, run.halfPoints / 2));
      control.BeginStyle(style);
      // A \line breaks the line without ending the paragraph.
      std::size_t start = 0;
      // For a run of "a", a line end and "b", the loop writes "a" and the break; the call after it
      // writes "b".
      for (std::size_t end; (end = run.text.find(L'\n', start)) != std::wstring::npos; start = end + 1) {
        control.WriteText(wxString(run.text.data() + start, end - start));
        control.LineBreak();
      }
      control.WriteText(wxString(run.text.data() + start, run.text.size() - start));
      control.EndStyle();
    }
  }
  control.EndSuppressUndo();
  control.Thaw();
  control.SetInsertionPoint(0);
  control.ShowPosition(0);
}

}  // namespace kr7314
