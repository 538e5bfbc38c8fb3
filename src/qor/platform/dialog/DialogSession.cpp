// The dialog's behaviour between its driver and the caller's hook.
//
// Listing: subfolders first, then the files that match the current filter entry, each group
// in case-insensitive order; hidden entries (a leading ".") are left out, as the dialog of a
// desktop hides them. Notifications follow a desktop dialog's order: init dialog, init done
// and a folder change when it opens; a selection change per focus move; a folder change per
// folder opened; the file-accepted notification before the buffer is written; destroy last.
#include "qor/platform/dialog/DialogSession.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "qor/core/runtime/UserPrompt.h"
#include "qor/platform/dialog/dialog_windows.h"
#include "qor/platform/fs/Paths.h"
#include "qor/platform/raster/HandleTable.h"

namespace qor::platform {

namespace {

namespace fs = std::filesystem;

// The dialog's own geometry in screen pixels: the frame, and the file list in its client area.
constexpr Rect kDialogRect{100, 100, 540, 460};
// These match the frame: 540 - 100 = 440 less 3 pixels at each side gives 434, and 460 - 100 = 360
// less 26 above and 3 below gives 331.
constexpr Rect kHookClient{0, 0, 434, 331};
constexpr Rect kFileListClient{8, 40, 308, 260};

// stat follows links, so a link to a folder counts as a folder; a path that cannot be examined is
// neither folder nor file.
bool IsFolder(const std::string& native) {
  struct stat st {};
  return ::stat(native.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool IsFile(const std::string& native) {
  struct stat st {};
  return ::stat(native.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

std::string CurrentFolder() {
  std::error_code ec;
  fs::path p = fs::current_path(ec);
  return ec ? std::string("/") : p.string();
}

// Adds no second slash at the root: "/" and "a" give "/a", "/home" and "a" give "/home/a".
std::string Join(const std::string& folder, const std::string& name) {
  if (folder.empty()) return name;
  return folder.back() == '/' ? folder + name : folder + "/" + name;
}

// Names that differ only in case fall back to exact order ("A.txt" before "a.txt"), so the listing
// does not depend on the order the folder is read in.
bool LessNoCase(const Text& a, const Text& b) {
  const Text ua = UpperCase(a), ub = UpperCase(b);
  return ua != ub ? ua < ub : a < b;
}

}  // namespace

// Keeps a reference to the record, not a copy, so the record must outlive the session; filter
// changes and the accepted selection are written straight into it.
DialogSession::DialogSession(OpenFileName& record)
    : record_(record), title_(record.lpstrTitle.empty() ? Text(u"Abrir") : record.lpstrTitle) {
  filters_ = ParseFilterText(record.lpstrFilter);
  // From 1-based to 0-based: with 3 filters, 3 becomes 2, while 0 and 4 leave the first entry
  // chosen.
  if (record.nFilterIndex >= 1 && record.nFilterIndex <= filters_.size()) filter_index_ = record.nFilterIndex - 1;

  // The starting folder: the record's, else the one the file buffer names, else the current one.
  const size_t nul = record.lpstrFile.find(u'\0');
  const Text seed = record.lpstrFile.substr(0, nul);
  const std::string initial = NativePath(record.lpstrInitialDir);
  if (!record.lpstrInitialDir.empty() && IsFolder(initial)) {
    folder_ = AbsoluteFolderPath(initial);
    // The whole seed is kept, path included; ResolveTyped later takes it as it stands if its
    // native form is absolute, else relative to this folder.
    typed_ = seed;
  } else if (LastSeparator(seed) != TextView::npos && IsFolder(NativeParent(NativePath(seed)))) {
    folder_ = AbsoluteFolderPath(NativeParent(NativePath(seed)));
    typed_ = FromUtf8(NativeLeaf(NativePath(seed)));
  } else {
    folder_ = AbsoluteFolderPath(CurrentFolder());
    typed_ = seed;
  }

  // The frame comes first because both children need its handle. The table is given this object as
  // answerer, so the session must stay at one address until RemoveDialog.
  dialog_ = dialog_windows::AddDialog(kDialogRect, this);
  hook_window_ = dialog_windows::AddChild(dialog_, kHookClient, 0);
  file_list_ = dialog_windows::AddChild(dialog_, kFileListClient, kFileListId);
  List();
}

// Finishing comes before RemoveDialog so that the hook gets its destroy message while the dialog's
// windows are still in the table.
DialogSession::~DialogSession() {
  if (!finished_) Finish(false, fnerr::kNone);
  dialog_windows::RemoveDialog(dialog_);
}

void DialogSession::Start() {
  if (started_) return;
  started_ = true;
  // Here lparam is the record itself, not an OpenFileNotify, so a hook must look at the message
  // before it casts lparam.
  SendHook(msg::kInitDialog, 0, reinterpret_cast<intptr_t>(&record_));
  Notify(cdn::kInitDone);
  Notify(cdn::kFolderChange);
}

Text DialogSession::FolderText() const { return PathText(folder_); }

bool DialogSession::IsMarked(size_t index) const {
  return std::find(marked_.begin(), marked_.end(), index) != marked_.end();
}

std::vector<gdi::HWND> DialogSession::ForeignChildren() const { return dialog_windows::ForeignChildren(dialog_); }

// The pointer is borrowed from the window that owns the surface; callers must not free it or keep
// it beyond that window's surface.
const raster::Bitmap* DialogSession::PreviewSurface() const {
  raster::HandleTable* table = raster::HandleTable::Current();
  if (!table) return nullptr;
  for (gdi::HWND h : ForeignChildren()) {
    raster::Window* w = table->WindowOf(h);
    if (w && w->surface) return w->surface.get();
  }
  return nullptr;
}

// focused_ and marked_ hold indexes into entries_, so they are dropped whenever the entries are
// rebuilt. typed_ is left alone: a typed name survives a filter change, and OpenFolder clears it
// itself.
void DialogSession::List() {
  entries_.clear();
  focused_ = -1;
  marked_.clear();
  std::vector<Entry> folders, files;
  std::error_code ec;
  // Errors go to ec instead of being thrown: a folder that cannot be read gives an empty list, and
  // a failure midway keeps the entries read so far.
  for (fs::directory_iterator it(folder_, fs::directory_options::skip_permission_denied, ec), end; !ec && it != end;
       it.increment(ec)) {
    const std::string leaf = it->path().filename().string();
    if (leaf.empty() || leaf[0] == '.') continue;
    std::error_code type_ec;
    // A dangling link is not a directory and raises nothing here, so it is treated as a file.
    const bool folder = it->is_directory(type_ec);
    Text name = FromUtf8(leaf);
    if (folder) {
      // Folders skip the filter; otherwise a filter such as "*.txt" would leave no way down into
      // them.
      folders.push_back({std::move(name), true});
    } else if (filter_index_ < filters_.size() && MatchesFilter(filters_[filter_index_], name)) {
      files.push_back({std::move(name), false});
    } else if (filters_.empty()) {
      files.push_back({std::move(name), false});  // no filter: every file
    }
  }
  auto by_name = [](const Entry& a, const Entry& b) { return LessNoCase(a.name, b.name); };
  std::sort(folders.begin(), folders.end(), by_name);
  std::sort(files.begin(), files.end(), by_name);
  entries_ = std::move(folders);
  entries_.insert(entries_.end(), files.begin(), files.end());
}

// Without the flag or the function the answer is 0, which means "go on", so a dialog with no hook
// accepts files unopposed. The hook runs inside this call and may ask for the current path, so
// callers update their state before they notify.
intptr_t DialogSession::SendHook(uint32_t message, uintptr_t wparam, intptr_t lparam) {
  if (!(record_.Flags & ofn::kEnableHook) || !record_.lpfnHook) return 0;
  return record_.lpfnHook(hook_window_, message, wparam, lparam);
}

// The notification lives on the stack and file is only borrowed: a hook that needs either after it
// returns must copy it.
intptr_t DialogSession::Notify(int32_t code, const char16_t* file) {
  OpenFileNotify note;
  note.hdr = {dialog_, 0, code};
  note.lpOFN = &record_;
  note.pszFile = file;
  return SendHook(msg::kNotify, 0, reinterpret_cast<intptr_t>(&note));
}

std::string DialogSession::EntryPath(size_t index) const { return Join(folder_, ToUtf8(entries_[index].name)); }

// Callers check that typed_ is not empty first; an empty name would resolve to the folder with a
// slash added.
std::string DialogSession::ResolveTyped() const {
  const std::string native = NativePath(typed_);
  return !native.empty() && native[0] == '/' ? native : Join(folder_, native);
}

Text DialogSession::CurrentPath() const {
  if (!typed_.empty()) return PathText(ResolveTyped());
  if (focused_ >= 0) return PathText(EntryPath(static_cast<size_t>(focused_)));
  return PathText(folder_);
}

// The size is counted in characters with the NUL: a 12-character path needs 13, so a size of 12
// writes nothing and returns 13. A null buffer just measures.
intptr_t DialogSession::AnswerPathRequest(uintptr_t size, char16_t* buffer) const {
  const Text path = CurrentPath();
  const uintptr_t needed = path.size() + 1;
  if (!buffer || size < needed) return static_cast<intptr_t>(needed);
  std::copy(path.begin(), path.end(), buffer);
  buffer[path.size()] = u'\0';
  return static_cast<intptr_t>(needed);
}

void DialogSession::Focus(size_t index) {
  if (finished_ || index >= entries_.size()) return;
  focused_ = static_cast<long>(index);
  // A typed name takes precedence in CurrentPath and Accept, so it must go or it would hide the
  // newly focused entry.
  typed_.clear();
  if (!MultiSelect()) marked_ = {index};
  Notify(cdn::kSelChange);
}

// Unmarking an entry still focuses it, and Accept falls back on the focus once no mark is left. In
// single selection this acts like Focus.
void DialogSession::Toggle(size_t index) {
  if (finished_ || index >= entries_.size()) return;
  auto it = std::find(marked_.begin(), marked_.end(), index);
  if (!MultiSelect()) {
    marked_ = {index};
  } else if (it == marked_.end()) {
    marked_.push_back(index);
  } else {
    marked_.erase(it);
  }
  focused_ = static_cast<long>(index);
  typed_.clear();
  Notify(cdn::kSelChange);
}

bool DialogSession::Select(TextView name) {
  auto find = [&](bool exact) -> long {
    for (size_t i = 0; i < entries_.size(); ++i) {
      if (exact ? entries_[i].name == name : EqualsNoCase(entries_[i].name, name)) return static_cast<long>(i);
    }
    return -1;
  };
  // The exact pass comes first: with "README" and "Readme" both listed, asking for "Readme" in one
  // pass that ignores case would stop at "README".
  long index = find(true);
  if (index < 0) index = find(false);
  if (index < 0 || finished_) return false;
  // The check keeps marked_ free of duplicates, which would put the same name into the file buffer
  // twice.
  if (MultiSelect() && !IsMarked(static_cast<size_t>(index))) marked_.push_back(static_cast<size_t>(index));
  focused_ = index;
  typed_.clear();
  if (!MultiSelect()) marked_ = {static_cast<size_t>(index)};
  Notify(cdn::kSelChange);
  return true;
}

size_t DialogSession::SelectNames(const std::vector<Text>& names) {
  if (finished_) return 0;
  std::vector<size_t> found;
  for (const Text& name : names) {
    auto it = std::find_if(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.name == name; });
    const size_t index = static_cast<size_t>(it - entries_.begin());
    // Repeats and unknown names are skipped and the caller's order is kept: b, x, b, a with no x
    // listed gives b, a. Multiple selection then focuses a; single selection keeps only b.
    if (it != entries_.end() && std::find(found.begin(), found.end(), index) == found.end()) found.push_back(index);
  }
  if (!MultiSelect() && found.size() > 1) found.resize(1);
  marked_ = found;
  focused_ = found.empty() ? -1 : static_cast<long>(found.back());
  typed_.clear();
  Notify(cdn::kSelChange);
  return found.size();
}

bool DialogSession::OpenFolder(TextView name) {
  if (finished_) return false;
  std::string target;
  const std::string native = NativePath(name);
  if (name == u"..") {
    target = NativeParent(folder_);
  } else if (!native.empty() && native[0] == '/') {
    target = native;
  } else {
    target = Join(folder_, native);
  }
  // Nothing has been changed up to here, so a failed call leaves the folder, the typed name and
  // the selection as they were.
  if (!IsFolder(target)) return false;
  folder_ = AbsoluteFolderPath(target);
  typed_.clear();
  List();
  Notify(cdn::kFolderChange);
  return true;
}

// Sends no notification. With an empty name nothing is chosen any more, and CurrentPath answers
// the folder.
void DialogSession::TypeName(TextView name) {
  if (finished_) return;
  typed_ = Text(name);
  focused_ = -1;
  marked_.clear();
}

void DialogSession::SetType(size_t index) {
  if (finished_ || index >= filters_.size()) return;
  filter_index_ = index;
  record_.nFilterIndex = static_cast<uint32_t>(index + 1);
  List();
  Notify(cdn::kTypeChange);
}

void DialogSession::ShareViolation() {
  if (finished_) return;
  // The local text keeps the pointer given to the hook valid for the whole call.
  const Text path = CurrentPath();
  Notify(cdn::kShareViolation, path.c_str());
}

void DialogSession::Help() {
  if (!finished_) Notify(cdn::kHelp);
}

// The result says whether the dialog has ended, not whether a file was accepted: it is also true
// when the buffer was too small. Accepted and ExtendedError tell these apart.
bool DialogSession::Accept() {
  if (finished_) return true;
  if (!typed_.empty()) {
    const std::string path = ResolveTyped();
    if (IsFolder(path)) {
      OpenFolder(PathText(path));
      return false;
    }
    // A typed name may carry its own path, so it is split and checked against its own parent
    // folder, not the one shown.
    return AcceptFiles(NativeParent(path), {NativeLeaf(path)});
  }
  std::vector<size_t> chosen = marked_;
  if (chosen.empty() && focused_ >= 0) chosen = {static_cast<size_t>(focused_)};
  if (chosen.empty()) return false;
  // A folder chosen alone is opened, as the OK button of a desktop dialog does.
  if (chosen.size() == 1 && entries_[chosen[0]].folder) {
    OpenFolder(entries_[chosen[0]].name);
    return false;
  }
  std::vector<std::string> names;
  for (size_t i : chosen) {
    // Folders marked along with files are passed over: one folder and two files accept the two
    // files, while two folders alone leave the dialog open.
    if (!entries_[i].folder) names.push_back(ToUtf8(entries_[i].name));
  }
  if (names.empty()) return false;
  return AcceptFiles(folder_, names);
}

// names must not be empty, as its first element is read. The checks run before the hook is asked,
// so the hook never sees a file that the flags rule out.
bool DialogSession::AcceptFiles(const std::string& folder, const std::vector<std::string>& names) {
  if ((record_.Flags & (ofn::kPathMustExist | ofn::kFileMustExist)) && !IsFolder(folder)) {
    ShowPrompt(PathText(folder) + u"\nLa ruta no existe.\nCompruebe que la ruta es correcta.", PromptButtons::Ok,
               PromptIcon::Warning, title_);
    return false;
  }
  if (record_.Flags & ofn::kFileMustExist) {
    for (const std::string& name : names) {
      if (!IsFile(Join(folder, name))) {
        ShowPrompt(FromUtf8(name) + u"\nNo se encuentra el archivo.\nCompruebe que el nombre del archivo es correcto.",
                   PromptButtons::Ok, PromptIcon::Warning, title_);
        return false;
      }
    }
  }
  // The hook is shown the first path only, even when several files were chosen.
  const Text first = PathText(Join(folder, names.front()));
  if (Notify(cdn::kFileOk, first.c_str()) != 0) {
    return false;  // the hook refused the file: the dialog stays open
  }
  if (!WriteSelection(folder, names)) {
    // A selection that does not fit ends the dialog as a failure; the user gets no second try.
    Finish(false, fnerr::kBufferTooSmall);
    return true;
  }
  Finish(true, fnerr::kNone);
  return true;
}

bool DialogSession::WriteSelection(const std::string& folder, const std::vector<std::string>& names) {
  Text out;
  uint16_t offset = 0;
  if (names.size() == 1 || !MultiSelect()) {
    out = PathText(Join(folder, names.front()));
    const size_t sep = LastSeparator(out);
    offset = static_cast<uint16_t>(sep == TextView::npos ? 0 : sep + 1);
    const size_t dot = out.rfind(u'.');
    // If out is "/data/a.txt", the name starts at 6 and the extension at 8. The test against
    // offset ignores dots in folder names: "/v1.2/readme" has its dot at 3, before 6, and gives 0.
    record_.nFileExtension = static_cast<uint16_t>(dot != Text::npos && dot >= offset ? dot + 1 : 0);
  } else {
    // For folder "/d" with files a and b this builds "/d", NUL, "a", NUL, "b", NUL: 7 characters,
    // so nMaxFile must be at least 8, and the first name starts at 3.
    out = PathText(folder);
    out += u'\0';
    offset = static_cast<uint16_t>(std::min<size_t>(out.size(), 0xFFFF));
    for (const std::string& name : names) {
      out += FromUtf8(name);
      out += u'\0';
    }
    record_.nFileExtension = 0;
  }
  // The text, its terminating NUL (or the list's extra one) must fit in the buffer.
  if (out.size() + 1 > record_.nMaxFile) return false;
  // Filling the buffer with NULs supplies the terminator. lpstrFile is replaced only after the
  // size check, so a selection that is too long leaves its old text.
  Text buffer(record_.nMaxFile, u'\0');
  std::copy(out.begin(), out.end(), buffer.begin());
  record_.lpstrFile = std::move(buffer);
  record_.nFileOffset = offset;
  return true;
}

void DialogSession::Cancel() {
  if (!finished_) Finish(false, fnerr::kNone);
}

// The state is set before the hook hears of the end, so an action called from within the destroy
// message finds the dialog finished and does nothing.
void DialogSession::Finish(bool accepted, uint32_t error) {
  finished_ = true;
  accepted_ = accepted;
  extended_error_ = error;
  SendHook(msg::kDestroy, 0, 0);
}

}  // namespace qor::platform
