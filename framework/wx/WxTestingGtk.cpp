// The window-test helpers' toolkit calls on wxGTK: the native message box,
// save dialog and folder chooser are GTK dialogs, found among GTK's top-level windows.
#include <gtk/gtk.h>
#include <wx/string.h>
#include <wx/window.h>

#include <algorithm>
#include <filesystem>

#include "framework/DialogTemplate.h"
#include "framework/wx/WxTesting.h"
#include "framework/wx/WxTestingNative.h"

namespace kr7314 {

namespace {

std::wstring FromUtf8(const char* text) { return text ? wxString::FromUTF8(text).ToStdWstring() : std::wstring(); }

// The last visible top-level GTK window of a kind.
GtkWidget* ShownToplevel(gboolean (*isKind)(GtkWidget*)) {
  GtkWidget* found = nullptr;
  GList* windows = gtk_window_list_toplevels();
  for (GList* node = windows; node; node = node->next) {
    auto* widget = static_cast<GtkWidget*>(node->data);
    if (isKind(widget) && gtk_widget_get_visible(widget)) found = widget;
  }
  g_list_free(windows);
  return found;
}

GtkWidget* ShownMessageDialog() {
  return ShownToplevel([](GtkWidget* w) -> gboolean { return GTK_IS_MESSAGE_DIALOG(w); });
}

bool ChoosesFolders(GtkWidget* w) {
  return gtk_file_chooser_get_action(GTK_FILE_CHOOSER(w)) == GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER;
}

GtkWidget* ShownFileChooser() {
  return ShownToplevel([](GtkWidget* w) -> gboolean { return GTK_IS_FILE_CHOOSER_DIALOG(w) && !ChoosesFolders(w); });
}

GtkWidget* ShownFolderChooser() {
  return ShownToplevel([](GtkWidget* w) -> gboolean { return GTK_IS_FILE_CHOOSER_DIALOG(w) && ChoosesFolders(w); });
}

// The folder a chooser shows; empty while it has none.
std::filesystem::path CurrentFolder(GtkWidget* chooser) {
  gchar* current = gtk_file_chooser_get_current_folder(GTK_FILE_CHOOSER(chooser));
  std::filesystem::path folder = current ? std::filesystem::path(current) : std::filesystem::path();
  g_free(current);
  return folder;
}

}  // namespace

void NativeProcessEvents() {
  while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
}

namespace {

// Draws the widget tree itself rather than copy the screen: a screen copy
// can still hold what an earlier window left there.
bool DrawWidgetToPng(GtkWidget* widget, const std::string& pngPath) {
  if (!widget) return false;
  const int width = gtk_widget_get_allocated_width(widget);
  const int height = gtk_widget_get_allocated_height(widget);
  if (width <= 0 || height <= 0) return false;
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
  cairo_t* cr = cairo_create(surface);
  gtk_widget_draw(widget, cr);
  cairo_destroy(cr);
  const bool written = cairo_surface_write_to_png(surface, pngPath.c_str()) == CAIRO_STATUS_SUCCESS;
  cairo_surface_destroy(surface);
  return written;
}

}  // namespace

bool NativeDrawWindowToPng(wxWindow& window, const std::string& pngPath) {
  return DrawWidgetToPng(static_cast<GtkWidget*>(window.GetHandle()), pngPath);
}

namespace {

// The widget of the client area of the window that holds `control`.
GtkWidget* ClientWidgetOf(wxWindow& control) {
  wxWindow* parent = control.GetParent();
  return parent && parent->m_wxwindow ? parent->m_wxwindow : nullptr;
}

wxPoint OriginInClient(wxWindow& control) {
  GtkWidget* widget = static_cast<GtkWidget*>(control.GetHandle());
  GtkWidget* client = ClientWidgetOf(control);
  gint x = 0, y = 0;
  if (!widget || !client || !gtk_widget_translate_coordinates(widget, client, 0, 0, &x, &y)) return wxPoint(-1, -1);
  return wxPoint(x, y);
}

}  // namespace

wxRect ShownRectInClient(wxWindow& control) {
  GtkWidget* widget = static_cast<GtkWidget*>(control.GetHandle());
  if (!widget) return wxRect();
  return wxRect(OriginInClient(control),
                wxSize(gtk_widget_get_allocated_width(widget), gtk_widget_get_allocated_height(widget)));
}

wxSize ShownClientSize(wxWindow& frame) {
  GtkWidget* client = frame.m_wxwindow;
  if (!client) return wxSize();
  return wxSize(gtk_widget_get_allocated_width(client), gtk_widget_get_allocated_height(client));
}

namespace {

// The width of the line a GtkFrame draws around its child: the border of its
// CSS node "border" (frame > border), which the theme sets.
GtkBorder FrameLine(GtkWidget* frame) {
  GtkStyleContext* frameStyle = gtk_widget_get_style_context(frame);
  GtkWidgetPath* path = gtk_widget_path_copy(gtk_style_context_get_path(frameStyle));
  gtk_widget_path_append_type(path, G_TYPE_NONE);
  gtk_widget_path_iter_set_object_name(path, -1, "border");
  GtkStyleContext* style = gtk_style_context_new();
  gtk_style_context_set_path(style, path);
  gtk_style_context_set_parent(style, frameStyle);
  GtkBorder line{};
  gtk_style_context_get_border(style, gtk_style_context_get_state(frameStyle), &line);
  g_object_unref(style);
  gtk_widget_path_unref(path);
  return line;
}

}  // namespace

wxRect GroupBoxInnerRect(wxWindow& box) {
  // wxStaticBox is a GtkFrame: the frame itself says where its child would
  // go, below the caption; that place still holds the frame's line.
  GtkWidget* widget = static_cast<GtkWidget*>(box.GetHandle());
  if (!widget || !GTK_IS_FRAME(widget)) return wxRect();
  GtkAllocation frame{}, inner{};
  gtk_widget_get_allocation(widget, &frame);
  GTK_FRAME_GET_CLASS(widget)->compute_child_allocation(GTK_FRAME(widget), &inner);
  const GtkBorder line = FrameLine(widget);
  const int left = std::max<int>(inner.x, frame.x + line.left);
  const int top = inner.y;
  const int right = std::min<int>(inner.x + inner.width, frame.x + frame.width - line.right);
  const int bottom = std::min<int>(inner.y + inner.height, frame.y + frame.height - line.bottom);
  const wxPoint origin = OriginInClient(box);
  return wxRect(origin.x + left - frame.x, origin.y + top - frame.y, right - left, bottom - top);
}

// GTK's own dialogs are reachable at any time: nothing to watch.
void WatchModalDialogs() {}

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

bool NativeDrawMessageBoxToPng(const std::string& pngPath) { return DrawWidgetToPng(ShownMessageDialog(), pngPath); }

bool AnswerOpenMessageBox(int answer) {
  GtkWidget* box = ShownMessageDialog();
  if (!box) return false;
  const int response = answer == IDYES ? GTK_RESPONSE_YES : answer == IDNO ? GTK_RESPONSE_NO : GTK_RESPONSE_OK;
  gtk_dialog_response(GTK_DIALOG(box), response);
  return true;
}

std::optional<OpenFileChooserInfo> FindOpenFileChooser() {
  GtkWidget* chooser = ShownFileChooser();
  if (!chooser) return std::nullopt;
  OpenFileChooserInfo info;
  info.title = FromUtf8(gtk_window_get_title(GTK_WINDOW(chooser)));
  gchar* name = gtk_file_chooser_get_current_name(GTK_FILE_CHOOSER(chooser));
  info.currentName = FromUtf8(name);
  g_free(name);
  if (GtkFileFilter* filter = gtk_file_chooser_get_filter(GTK_FILE_CHOOSER(chooser)))
    info.filterName = FromUtf8(gtk_file_filter_get_name(filter));
  info.overwriteConfirmation = gtk_file_chooser_get_do_overwrite_confirmation(GTK_FILE_CHOOSER(chooser));
  return info;
}

bool ChooseInOpenFileChooser(const std::string& path) {
  GtkWidget* chooser = ShownFileChooser();
  if (!chooser) return false;
  const std::filesystem::path target(path);
  gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(chooser), target.parent_path().c_str());
  gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(chooser), target.filename().c_str());
  return true;
}

bool PressSaveInOpenFileChooser(const std::string& folder) {
  GtkWidget* chooser = ShownFileChooser();
  if (!chooser) return false;
  // The folder is set asynchronously: press only once the dialog shows it.
  gchar* current = gtk_file_chooser_get_current_folder(GTK_FILE_CHOOSER(chooser));
  const bool there = current && std::filesystem::path(current) == std::filesystem::path(folder);
  g_free(current);
  if (!there) return false;
  GtkWidget* save = gtk_dialog_get_widget_for_response(GTK_DIALOG(chooser), GTK_RESPONSE_ACCEPT);
  if (!save) return false;
  gtk_button_clicked(GTK_BUTTON(save));  // the way a user confirms, replace question included
  return true;
}

bool CancelOpenFileChooser() {
  GtkWidget* chooser = ShownFileChooser();
  if (!chooser) return false;
  gtk_dialog_response(GTK_DIALOG(chooser), GTK_RESPONSE_CANCEL);
  return true;
}

bool ConfirmReplaceInOpenMessageBox() {
  GtkWidget* box = ShownMessageDialog();
  if (!box) return false;
  gtk_dialog_response(GTK_DIALOG(box), GTK_RESPONSE_ACCEPT);
  return true;
}

std::optional<OpenFolderChooserInfo> FindOpenFolderChooser() {
  GtkWidget* chooser = ShownFolderChooser();
  if (!chooser) return std::nullopt;
  OpenFolderChooserInfo info;
  info.title = FromUtf8(gtk_window_get_title(GTK_WINDOW(chooser)));
  info.folder = FromUtf8(CurrentFolder(chooser).c_str());
  return info;
}

bool ShowFolderInOpenFolderChooser(const std::string& folder) {
  GtkWidget* chooser = ShownFolderChooser();
  if (!chooser) return false;
  gtk_file_chooser_unselect_all(GTK_FILE_CHOOSER(chooser));
  return gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(chooser), folder.c_str());
}

bool PressChooseInOpenFolderChooser(const std::string& folder) {
  GtkWidget* chooser = ShownFolderChooser();
  // The folder is set asynchronously: press only once the chooser shows it.
  if (!chooser || CurrentFolder(chooser) != std::filesystem::path(folder)) return false;
  // With nothing selected in it, a folder chooser chooses the folder it shows.
  GtkWidget* choose = gtk_dialog_get_widget_for_response(GTK_DIALOG(chooser), GTK_RESPONSE_ACCEPT);
  if (!choose) return false;
  gtk_button_clicked(GTK_BUTTON(choose));
  return true;
}

bool CancelOpenFolderChooser() {
  GtkWidget* chooser = ShownFolderChooser();
  if (!chooser) return false;
  gtk_dialog_response(GTK_DIALOG(chooser), GTK_RESPONSE_CANCEL);
  return true;
}

}  // namespace kr7314
