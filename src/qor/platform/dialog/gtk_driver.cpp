// The desktop driver: the library's side of qorbasic-gtk.so.
//
// The plug-in reports the chooser's events; each becomes the session action a person's
// click would be (open a folder, select, change the type, accept, cancel), so the hook gets
// the notifications it gets from every driver. Folders and selections are compared with
// the session's first: the chooser repeats itself (the starting folder, an unchanged
// selection at acceptance), and the hook should hear each change once. Nothing may cross the
// plug-in's C boundary as an exception: one raised by a callback ends the dialog and is
// raised again once the plug-in has returned.
#include <cstdio>
#include <cstdlib>
#include <exception>

#include "qor/core/runtime/ErrorInfo.h"
#include "qor/platform/dialog/DialogDriver.h"
#include "qor/platform/dialog/gtk_plugin.h"
#include "qor/platform/dialog/gtk_plugin_abi.h"
#include "qor/platform/fs/Paths.h"

namespace qor::platform {

namespace {

bool Named(const char* variable) {
  const char* value = std::getenv(variable);
  return value && *value;
}

// One dialog as the plug-in sees it: the session, the preview's pixels, a pending failure.
struct Bridge {
  DialogSession& session;
  const GtkDriver::Observer& observer;
  std::vector<uint8_t> rgb;
  std::exception_ptr failure;
};

Bridge& Of(void* p) { return *static_cast<Bridge*>(p); }

// Runs one session action for the plug-in; a failure cancels the dialog and is kept.
template <typename Fn>
void Guarded(void* p, Fn fn) {
  Bridge& b = Of(p);
  if (b.failure || b.session.Finished()) return;
  try {
    fn(b.session);
    if (b.observer) b.observer(b.session);
  } catch (...) {
    b.failure = std::current_exception();
    b.session.Cancel();
  }
}

// Opens the folder in the session unless it is the one already shown.
void FollowFolder(DialogSession& s, const std::string& folder) {
  const std::string absolute = AbsoluteFolderPath(folder);
  if (absolute != NativePath(s.FolderText())) s.OpenFolder(PathText(absolute));
}

// The leaf names of `paths` after following their folder (the first path's).
std::vector<Text> FollowSelection(DialogSession& s, const char* const* paths, size_t count) {
  std::vector<Text> names;
  if (count == 0) return names;
  const std::string folder = NativeParent(paths[0]);
  FollowFolder(s, folder);
  for (size_t i = 0; i < count; ++i) {
    if (NativeParent(paths[i]) == folder) names.push_back(FromUtf8(NativeLeaf(paths[i])));
  }
  return names;
}

bool IsSelection(const DialogSession& s, const std::vector<Text>& names) {
  if (s.MarkedCount() != names.size() || !s.TypedName().empty()) return false;
  for (const Text& name : names) {
    bool marked = false;
    for (size_t i = 0; i < s.Entries().size() && !marked; ++i) marked = s.Entries()[i].name == name && s.IsMarked(i);
    if (!marked) return false;
  }
  return true;
}

int Matches(void* p, size_t filter, const char* name) {
  const DialogSession& s = Of(p).session;
  return filter < s.Filters().size() && MatchesFilter(s.Filters()[filter], FromUtf8(name)) ? 1 : 0;
}

void FolderChanged(void* p, const char* folder) {
  Guarded(p, [&](DialogSession& s) { FollowFolder(s, folder); });
}

void SelectionChanged(void* p, const char* const* paths, size_t count) {
  Guarded(p, [&](DialogSession& s) { s.SelectNames(FollowSelection(s, paths, count)); });
}

void TypeChanged(void* p, size_t filter) {
  Guarded(p, [&](DialogSession& s) {
    if (filter != s.FilterIndex()) s.SetType(filter);
  });
}

int Accept(void* p, const char* const* paths, size_t count) {
  Guarded(p, [&](DialogSession& s) {
    const std::vector<Text> names = FollowSelection(s, paths, count);
    // A file the session does not list (a hidden one, say) is taken by its name, as typed.
    if (!IsSelection(s, names) && s.SelectNames(names) == 0 && count > 0) s.TypeName(PathText(paths[0]));
    s.Accept();
  });
  return Of(p).session.Finished() ? 1 : 0;
}

void Cancel(void* p) {
  Guarded(p, [](DialogSession& s) { s.Cancel(); });
}

int Finished(void* p) { return Of(p).session.Finished() ? 1 : 0; }

// The preview box as packed RGB rows; 24- and 32-bit surfaces are what boxes have.
int Preview(void* p, QorGtkPreview* out) {
  Bridge& b = Of(p);
  const raster::Bitmap* surface = b.session.PreviewSurface();
  if (!surface || surface->width <= 0 || surface->height <= 0 || (surface->bpp != 24 && surface->bpp != 32)) return 0;
  const int w = surface->width, h = surface->height, bytes = surface->bpp / 8;
  b.rgb.resize(static_cast<size_t>(w) * h * 3);
  uint8_t* dst = b.rgb.data();
  for (int y = 0; y < h; ++y) {
    const uint8_t* src = surface->RowPtr(y);
    for (int x = 0; x < w; ++x, src += bytes, dst += 3) {
      dst[0] = src[2];
      dst[1] = src[1];
      dst[2] = src[0];
    }
  }
  *out = {w, h, b.rgb.data()};
  return 1;
}

Text Reason(int code) {
  switch (code) {
    case QOR_GTK_NO_DISPLAY:
      return u"no se puede abrir la pantalla";
    case QOR_GTK_OTHER_THREAD:
      return u"el diálogo de escritorio ya lo usa otro hilo del programa";
    default:
      return u"el complemento es de otra versión";
  }
}

}  // namespace

bool GtkDriver::DisplayPresent() { return Named("DISPLAY") || Named("WAYLAND_DISPLAY"); }

void GtkDriver::Run(DialogSession& session) {
  Text why = u"no hay pantalla ($DISPLAY y $WAYLAND_DISPLAY están vacías)";
  if (DisplayPresent()) {
    if (auto run = reinterpret_cast<QorGtkRunOpenDialogFunction>(GtkPluginSymbol(QOR_GTK_ENTRY_POINT, &why))) {
      const int code = RunPlugin(run, session);
      if (code == QOR_GTK_DONE) return;
      why = Reason(code);
    }
  }
  const bool terminal = dynamic_cast<TerminalDriver*>(fallback_.get()) != nullptr;
  std::fprintf(stderr, "qorbasic: diálogo de escritorio no disponible (%s): %s\n", ToUtf8(why).c_str(),
               terminal ? "se usa el del terminal" : "el diálogo se cancela");
  if (fallback_) fallback_->Run(session);
}

int GtkDriver::RunPlugin(QorGtkRunOpenDialogFunction run, DialogSession& session) {
  Bridge bridge{session, observer_, {}, nullptr};
  const std::string title = ToUtf8(session.Title());
  const std::string folder = NativePath(session.FolderText());
  const std::string selected = session.TypedName().empty() ? std::string() : ToUtf8(session.CurrentPath());
  std::vector<std::string> labels;
  for (const FilterEntry& f : session.Filters()) labels.push_back(ToUtf8(f.label));
  std::vector<const char*> label_view;
  for (const std::string& l : labels) label_view.push_back(l.c_str());

  QorGtkDialogHost host{};
  host.abi_version = QOR_GTK_ABI_VERSION;
  host.session = &bridge;
  host.title = title.c_str();
  host.folder = folder.c_str();
  host.selected = selected.empty() ? nullptr : selected.c_str();
  host.multi_select = session.MultiSelect() ? 1 : 0;
  host.filter_count = label_view.size();
  host.filter_labels = label_view.data();
  host.filter_index = session.FilterIndex();
  host.matches = Matches;
  host.folder_changed = FolderChanged;
  host.selection_changed = SelectionChanged;
  host.type_changed = TypeChanged;
  host.accept = Accept;
  host.cancel = Cancel;
  host.finished = Finished;
  host.preview = Preview;
  const int code = run(&host);
  if (bridge.failure) std::rethrow_exception(bridge.failure);
  return code;
}

}  // namespace qor::platform
