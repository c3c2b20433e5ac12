#include "framework/wx/WxAppIcon.h"

#include <wx/bitmap.h>
#include <wx/dcmemory.h>
#include <wx/graphics.h>
#include <wx/icon.h>
#include <wx/iconbndl.h>
#include <wx/image.h>

#include <memory>

namespace kr7314 {

namespace {

// A blue rounded square with a white arrow pointing down into a tray: the
// program brings new software onto the card.
wxIcon DrawIcon(int size) {
  wxImage image(size, size);
  image.InitAlpha();
  for (int y = 0; y < size; ++y)
    for (int x = 0; x < size; ++x) image.SetAlpha(x, y, 0);
  wxBitmap bitmap(image, 32);
  {
    wxMemoryDC dc(bitmap);
    std::unique_ptr<wxGraphicsContext> gc(wxGraphicsContext::Create(dc));
    if (gc) {
      const double s = size;
      gc->SetPen(wxPen(wxColour(20, 60, 130), std::max(1, size / 16)));
      gc->SetBrush(wxBrush(wxColour(40, 110, 200)));
      gc->DrawRoundedRectangle(s * 0.04, s * 0.04, s * 0.92, s * 0.92, s * 0.18);
      gc->SetPen(*wxTRANSPARENT_PEN);
      gc->SetBrush(*wxWHITE_BRUSH);
      // Arrow shaft and head.
      gc->DrawRectangle(s * 0.42, s * 0.16, s * 0.16, s * 0.34);
      wxGraphicsPath head = gc->CreatePath();
      head.MoveToPoint(s * 0.24, s * 0.46);
      head.AddLineToPoint(s * 0.76, s * 0.46);
      head.AddLineToPoint(s * 0.50, s * 0.70);
      head.CloseSubpath();
      gc->FillPath(head);
      // The tray.
      gc->DrawRectangle(s * 0.20, s * 0.76, s * 0.60, s * 0.09);
    }
  }
  wxIcon icon;
  icon.CopyFromBitmap(bitmap);
  return icon;
}

}  // namespace

wxIconBundle AppIconBundle() {
  wxIconBundle bundle;
  for (int size : {16, 32, 48}) bundle.AddIcon(DrawIcon(size));
  return bundle;
}

}  // namespace kr7314
