// One running open-file dialog, as its driver sees it: the folder and its entries through
// the current filter, the focused and marked entries, the typed name, and the actions a
// user takes. Every action sends the hook the notification a real dialog would send.
#pragma once

#include <string>
#include <vector>

#include "qor/core/value/Text.h"
#include "qor/platform/dialog/OpenFileDialog.h"
#include "qor/platform/dialog/dialog_windows.h"
#include "qor/platform/dialog/filter_list.h"
#include "qor/platform/gdi/Gdi.h"
#include "qor/platform/raster/Bitmap.h"

namespace qor::platform {

class DialogSession final : public dialog_windows::PathAnswerer {
 public:
  struct Entry {
    Text name;
    bool folder = false;
  };

  /// Opens the dialog's windows and reads the starting folder; sends nothing yet.
  explicit DialogSession(OpenFileName& record);
  ~DialogSession();
  DialogSession(const DialogSession&) = delete;
  DialogSession& operator=(const DialogSession&) = delete;

  /// Sends the initialisation (init dialog, init done, folder change).
  void Start();

  const Text& Title() const { return title_; }
  bool MultiSelect() const { return (record_.Flags & ofn::kAllowMultiSelect) != 0; }
  /// The folder shown, as text (native, absolute).
  Text FolderText() const;
  const std::vector<Entry>& Entries() const { return entries_; }
  const std::vector<FilterEntry>& Filters() const { return filters_; }
  size_t FilterIndex() const { return filter_index_; }
  /// The entry that has the focus, -1 when none.
  long Focused() const { return focused_; }
  bool IsMarked(size_t index) const;
  size_t MarkedCount() const { return marked_.size(); }
  const Text& TypedName() const { return typed_; }

  /// The path the current-path request answers: the typed name, else the focused entry,
  /// else the folder itself.
  Text CurrentPath() const;

  // User actions -------------------------------------------------------------------------

  /// Moves the focus to an entry; in single selection it becomes the selection.
  void Focus(size_t index);
  /// Multiple selection: marks or unmarks an entry and focuses it.
  void Toggle(size_t index);
  /// Selects an entry by name (exact, else ignoring case): focus, and a mark in multiple
  /// selection. False when the folder has no such entry.
  bool Select(TextView name);
  /// Makes the named entries the selection, as a chooser that keeps its own selection
  /// reports it: in multiple selection all are marked, the last one focused; in single
  /// selection the first is. Names the folder does not list are left out; none empties the
  /// selection. One selection change is sent. Returns how many names were found.
  size_t SelectNames(const std::vector<Text>& names);
  /// Opens a subfolder by name, ".." for the parent, or an absolute path. False when it is
  /// not a folder.
  bool OpenFolder(TextView name);
  /// Types into the file name box (the list's selection goes).
  void TypeName(TextView name);
  /// Picks a filter entry (0-based) and lists the folder through it.
  void SetType(size_t index);
  /// The dialog found the chosen file in use by another program.
  void ShareViolation();
  void Help();
  /// The OK button: opens a folder when one is chosen; otherwise checks the flags, asks the
  /// hook, writes the file buffer and ends the dialog. True when the dialog has ended.
  bool Accept();
  void Cancel();

  bool Finished() const { return finished_; }
  bool Accepted() const { return accepted_; }
  uint32_t ExtendedError() const { return extended_error_; }

  gdi::HWND DialogWindow() const { return dialog_; }
  /// Windows of the caller made children of the dialog (a preview box, say).
  std::vector<gdi::HWND> ForeignChildren() const;
  /// What the first of them with a surface shows (the preview box), or null.
  const raster::Bitmap* PreviewSurface() const;

  /// Answers the current-path request for the window table.
  intptr_t AnswerPathRequest(uintptr_t size, char16_t* buffer) const override;

 private:
  void List();
  intptr_t Notify(int32_t code, const char16_t* file = nullptr);
  intptr_t SendHook(uint32_t message, uintptr_t wparam, intptr_t lparam);
  std::string EntryPath(size_t index) const;
  std::string ResolveTyped() const;
  bool AcceptFiles(const std::string& folder, const std::vector<std::string>& names);
  bool WriteSelection(const std::string& folder, const std::vector<std::string>& names);
  void Finish(bool accepted, uint32_t error);

  OpenFileName& record_;
  Text title_;
  std::vector<FilterEntry> filters_;
  size_t filter_index_ = 0;
  std::string folder_;  // native, absolute
  std::vector<Entry> entries_;
  long focused_ = -1;
  std::vector<size_t> marked_;
  Text typed_;
  bool started_ = false;
  bool finished_ = false;
  bool accepted_ = false;
  uint32_t extended_error_ = fnerr::kNone;
  gdi::HWND dialog_ = 0;
  gdi::HWND hook_window_ = 0;
  gdi::HWND file_list_ = 0;
};

}  // namespace qor::platform
