#include "framework/wx/WxTesting.h"

#include <gtk/gtk.h>
#include <wx/bitmap.h>
#include <wx/dcmemory.h>
#include <wx/dcscreen.h>
#include <wx/image.h>
#include <wx/window.h>

#include "framework/DialogTemplate.h"

namespace {

std::wstring FromUtf8(const char* text) { return text ? wxString::FromUTF8(text).ToStdWstring() : std::wstring(); }

GtkWidget* ShownMessageDialog() {
  GtkWidget* found = nullptr;
  GList* windows = gtk_window_list_toplevels();
  for (GList* node = windows; node; node = node->next) {
    auto* widget = static_cast<GtkWidget*>(node->data);
    if (GTK_IS_MESSAGE_DIALOG(widget) && gtk_widget_get_visible(widget)) found = widget;
  }
  g_list_free(windows);
  return found;
}

}  // namespace

bool SaveWindowScreenshot(wxWindow& window, const std::string& pngPath) {
  // Let GTK paint the window (and its children) onto the screen first.
  window.Refresh();
  for (int i = 0; i < 30; ++i) {
    while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
    g_usleep(10000);
  }
  const wxRect rect = window.GetScreenRect();
  if (rect.IsEmpty()) return false;
  wxBitmap bitmap(rect.GetWidth(), rect.GetHeight(), 24);
  {
    wxScreenDC screen;
    wxMemoryDC memory(bitmap);
    if (!memory.Blit(0, 0, rect.GetWidth(), rect.GetHeight(), &screen, rect.GetX(), rect.GetY())) return false;
  }
  return bitmap.ConvertToImage().SaveFile(wxString::FromUTF8(pngPath.c_str()), wxBITMAP_TYPE_PNG);
}

std::optional<OpenMessageBoxInfo> FindOpenMessageBox() {
  GtkWidget* box = ShownMessageDialog();
  if (!box) return std::nullopt;
  OpenMessageBoxInfo info;
  info.caption = FromUtf8(gtk_window_get_title(GTK_WINDOW(box)));
  gchar* text = nullptr;
  g_object_get(G_OBJECT(box), "text", &text, nullptr);
  info.text = FromUtf8(text);
  g_free(text);
  return info;
}

bool AnswerOpenMessageBox(int answer) {
  GtkWidget* box = ShownMessageDialog();
  if (!box) return false;
  const int response = answer == IDYES ? GTK_RESPONSE_YES : answer == IDNO ? GTK_RESPONSE_NO : GTK_RESPONSE_OK;
  gtk_dialog_response(GTK_DIALOG(box), response);
  return true;
}
