// qorbasic-gtk.so: the open-file dialog on a desktop, with the toolkit's file chooser, and the
// library's prompts as the toolkit's message dialogs.
//
// The chooser lists the folders and files itself; its filters call back into the library,
// so a name passes exactly when the library's own matcher says so. Every signal the chooser
// sends is passed on through the host's callbacks, and after each one the preview widget is
// given the pixels of the library's preview box, at the box's size. The dialog runs in a
// loop of its own until the session says it has ended: an accepted file the host refuses
// leaves the chooser open.
#include <gtk/gtk.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "qor/platform/dialog/gtk_plugin_abi.h"

namespace {

constexpr int kWidth = 900;
constexpr int kHeight = 560;

struct FilterData {
  const QorGtkDialogHost* host;
  size_t index;
};

struct Chooser {
  const QorGtkDialogHost* host = nullptr;
  GtkWidget* dialog = nullptr;
  GtkWidget* preview = nullptr;
  std::vector<GtkFileFilter*> filters;
  std::vector<FilterData> filter_data;
};

// The chooser's selected paths, owned, and a view of them the host can take.
class Paths {
 public:
  explicit Paths(GtkFileChooser* chooser) {
    GSList* list = gtk_file_chooser_get_filenames(chooser);
    for (GSList* it = list; it; it = it->next) {
      owned_.emplace_back(static_cast<const char*>(it->data));
      g_free(it->data);
    }
    g_slist_free(list);
    for (const std::string& p : owned_) view_.push_back(p.c_str());
  }
  const char* const* Data() const { return view_.empty() ? nullptr : view_.data(); }
  size_t Count() const { return view_.size(); }

 private:
  std::vector<std::string> owned_;
  std::vector<const char*> view_;
};

gboolean PassesFilter(const GtkFileFilterInfo* info, gpointer data) {
  const auto* f = static_cast<const FilterData*>(data);
  const char* name = info->display_name;
  if (info->filename) {
    const char* slash = std::strrchr(info->filename, '/');
    name = slash ? slash + 1 : info->filename;
  }
  return name && f->host->matches(f->host->session, f->index, name) ? TRUE : FALSE;
}

// The preview box's pixels into the chooser's preview widget, at the box's size.
void ShowPreview(Chooser& c) {
  QorGtkPreview p{};
  if (!c.host->preview(c.host->session, &p) || p.width <= 0 || p.height <= 0 || !p.rgb) {
    gtk_image_clear(GTK_IMAGE(c.preview));
    return;
  }
  GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, p.width, p.height);
  if (!pixbuf) return;
  guchar* dst = gdk_pixbuf_get_pixels(pixbuf);
  const size_t stride = static_cast<size_t>(gdk_pixbuf_get_rowstride(pixbuf));
  const size_t row = static_cast<size_t>(p.width) * 3;
  for (int32_t y = 0; y < p.height; ++y) std::memcpy(dst + y * stride, p.rgb + y * row, row);
  gtk_image_set_from_pixbuf(GTK_IMAGE(c.preview), pixbuf);
  g_object_unref(pixbuf);
  gtk_widget_set_size_request(c.preview, p.width, p.height);
  gtk_file_chooser_set_preview_widget_active(GTK_FILE_CHOOSER(c.dialog), TRUE);
}

void OnSelectionChanged(GtkFileChooser* chooser, gpointer data) {
  auto& c = *static_cast<Chooser*>(data);
  if (c.host->finished(c.host->session)) return;
  const Paths paths(chooser);
  c.host->selection_changed(c.host->session, paths.Data(), paths.Count());
  ShowPreview(c);
}

void OnFolderChanged(GtkFileChooser* chooser, gpointer data) {
  auto& c = *static_cast<Chooser*>(data);
  if (c.host->finished(c.host->session)) return;
  gchar* folder = gtk_file_chooser_get_current_folder(chooser);
  if (!folder) return;  // a place that is not a folder (recent files, a search)
  c.host->folder_changed(c.host->session, folder);
  g_free(folder);
  ShowPreview(c);
}

void OnFilterChanged(GObject* object, GParamSpec*, gpointer data) {
  auto& c = *static_cast<Chooser*>(data);
  if (c.host->finished(c.host->session)) return;
  GtkFileFilter* current = gtk_file_chooser_get_filter(GTK_FILE_CHOOSER(object));
  for (size_t i = 0; i < c.filters.size(); ++i) {
    if (c.filters[i] == current) {
      c.host->type_changed(c.host->session, i);
      // The session lists the folder anew with nothing selected; the chooser may keep a
      // selection through the change, which the session is then told of.
      const Paths paths(GTK_FILE_CHOOSER(object));
      if (paths.Count() > 0 && !c.host->finished(c.host->session)) {
        c.host->selection_changed(c.host->session, paths.Data(), paths.Count());
      }
      ShowPreview(c);
      return;
    }
  }
}

void OnResponse(GtkDialog* dialog, gint response, gpointer data) {
  auto& c = *static_cast<Chooser*>(data);
  if (c.host->finished(c.host->session)) return;
  if (response == GTK_RESPONSE_ACCEPT) {
    const Paths paths(GTK_FILE_CHOOSER(dialog));
    if (paths.Count() > 0) c.host->accept(c.host->session, paths.Data(), paths.Count());
    if (!c.host->finished(c.host->session)) ShowPreview(c);  // refused: the chooser stays open
  } else {
    c.host->cancel(c.host->session);
  }
}

void AddFilters(Chooser& c) {
  const QorGtkDialogHost& h = *c.host;
  c.filter_data.reserve(h.filter_count);
  for (size_t i = 0; i < h.filter_count; ++i) {
    c.filter_data.push_back({c.host, i});
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, h.filter_labels[i]);
    gtk_file_filter_add_custom(filter,
                               static_cast<GtkFileFilterFlags>(GTK_FILE_FILTER_FILENAME | GTK_FILE_FILTER_DISPLAY_NAME),
                               PassesFilter, &c.filter_data.back(), nullptr);
    gtk_file_chooser_add_filter(GTK_FILE_CHOOSER(c.dialog), filter);
    c.filters.push_back(filter);
  }
  if (h.filter_index < c.filters.size())
    gtk_file_chooser_set_filter(GTK_FILE_CHOOSER(c.dialog), c.filters[h.filter_index]);
}

void Build(Chooser& c) {
  const QorGtkDialogHost& h = *c.host;
  c.dialog = gtk_file_chooser_dialog_new(h.title, nullptr, GTK_FILE_CHOOSER_ACTION_OPEN, "_Cancelar",
                                         GTK_RESPONSE_CANCEL, "_Abrir", GTK_RESPONSE_ACCEPT, nullptr);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(c.dialog);
  gtk_dialog_set_default_response(GTK_DIALOG(c.dialog), GTK_RESPONSE_ACCEPT);
  gtk_window_set_position(GTK_WINDOW(c.dialog), GTK_WIN_POS_CENTER);
  gtk_window_set_default_size(GTK_WINDOW(c.dialog), kWidth, kHeight);
  gtk_file_chooser_set_local_only(chooser, TRUE);
  gtk_file_chooser_set_select_multiple(chooser, h.multi_select ? TRUE : FALSE);
  AddFilters(c);
  if (h.folder) gtk_file_chooser_set_current_folder(chooser, h.folder);
  if (h.selected) gtk_file_chooser_select_filename(chooser, h.selected);

  c.preview = gtk_image_new();
  gtk_widget_show(c.preview);
  gtk_file_chooser_set_use_preview_label(chooser, FALSE);
  gtk_file_chooser_set_preview_widget(chooser, c.preview);
  ShowPreview(c);

  g_signal_connect(c.dialog, "selection-changed", G_CALLBACK(OnSelectionChanged), &c);
  g_signal_connect(c.dialog, "current-folder-changed", G_CALLBACK(OnFolderChanged), &c);
  g_signal_connect(c.dialog, "notify::filter", G_CALLBACK(OnFilterChanged), &c);
  g_signal_connect(c.dialog, "response", G_CALLBACK(OnResponse), &c);
}

// The toolkit is started once, on the first thread that shows a dialog; it may serve no other.
int StartToolkit() {
  static std::thread::id owner;
  static bool started = false;
  if (started) return owner == std::this_thread::get_id() ? QOR_GTK_DONE : QOR_GTK_OTHER_THREAD;
  if (!gtk_init_check(nullptr, nullptr)) return QOR_GTK_NO_DISPLAY;
  started = true;
  owner = std::this_thread::get_id();
  return QOR_GTK_DONE;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int QorGtkRunOpenDialog(const QorGtkDialogHost* host) {
  if (!host || host->abi_version != QOR_GTK_ABI_VERSION) return QOR_GTK_BAD_VERSION;
  if (const int rc = StartToolkit(); rc != QOR_GTK_DONE) return rc;
  Chooser c;
  c.host = host;
  Build(c);
  g_object_ref(c.dialog);  // held: closing the window destroys it before the loop ends
  gtk_window_present(GTK_WINDOW(c.dialog));
  // The chooser sizes itself to its screen when shown; it opens at a size of its own here.
  gtk_window_resize(GTK_WINDOW(c.dialog), kWidth, kHeight);
  while (!host->finished(host->session)) gtk_main_iteration();
  gtk_widget_destroy(c.dialog);
  g_object_unref(c.dialog);
  while (gtk_events_pending()) gtk_main_iteration();
  return QOR_GTK_DONE;
}

namespace {

struct Button {
  const char* label;
  int answer;
};

std::vector<Button> ButtonsOf(int buttons) {
  switch (buttons) {
    case QOR_GTK_BUTTONS_YES_NO:
      return {{"_Sí", 6}, {"_No", 7}};
    case QOR_GTK_BUTTONS_ABORT_RETRY_IGNORE:
      return {{"_Anular", 3}, {"_Reintentar", 4}, {"_Omitir", 5}};
    default:
      return {{"_Aceptar", 1}};
  }
}

const char* IconNameOf(int icon) {
  switch (icon) {
    case QOR_GTK_ICON_ERROR:
      return "dialog-error";
    case QOR_GTK_ICON_WARNING:
      return "dialog-warning";
    case QOR_GTK_ICON_INFORMATION:
      return "dialog-information";
    default:
      return nullptr;
  }
}

GtkMessageType MessageTypeOf(int icon) {
  switch (icon) {
    case QOR_GTK_ICON_ERROR:
      return GTK_MESSAGE_ERROR;
    case QOR_GTK_ICON_WARNING:
      return GTK_MESSAGE_WARNING;
    case QOR_GTK_ICON_INFORMATION:
      return GTK_MESSAGE_INFO;
    default:
      return GTK_MESSAGE_OTHER;
  }
}

}  // namespace

// The prompt as the toolkit's message dialog; the answers are the dialog's response codes.
extern "C" __attribute__((visibility("default"))) int QorGtkShowMessage(const QorGtkMessage* message, int* answer) {
  if (!message || !answer || message->abi_version != QOR_GTK_ABI_VERSION) return QOR_GTK_BAD_VERSION;
  if (const int rc = StartToolkit(); rc != QOR_GTK_DONE) return rc;
  GtkWidget* dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, MessageTypeOf(message->icon), GTK_BUTTONS_NONE,
                                             "%s", message->text ? message->text : "");
  gtk_window_set_title(GTK_WINDOW(dialog), message->title ? message->title : "");
  if (const char* icon = IconNameOf(message->icon)) {
    // The toolkit's message dialogs show no icon of their own any more; the prompt's icon
    // tells an error from a question at a glance.
    GtkWidget* image = gtk_image_new_from_icon_name(icon, GTK_ICON_SIZE_DIALOG);
    gtk_widget_show(image);
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    gtk_message_dialog_set_image(GTK_MESSAGE_DIALOG(dialog), image);
    G_GNUC_END_IGNORE_DEPRECATIONS
  }
  gtk_window_set_position(GTK_WINDOW(dialog), GTK_WIN_POS_CENTER);
  for (const Button& b : ButtonsOf(message->buttons)) gtk_dialog_add_button(GTK_DIALOG(dialog), b.label, b.answer);
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), message->default_answer);
  const gint response = gtk_dialog_run(GTK_DIALOG(dialog));
  *answer = response > 0 ? response : message->cancel_answer;
  gtk_widget_destroy(dialog);
  while (gtk_events_pending()) gtk_main_iteration();
  return QOR_GTK_DONE;
}
