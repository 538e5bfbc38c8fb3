// The open-file dialog: the record the caller fills, the hook protocol it speaks, and the
// call that runs it modally on the calling thread.
//
// The dialog lists a folder through the record's filter, keeps the record's flags (the file
// and its path must exist, multiple selection), sends the hook its initialisation, folder,
// selection, type and acceptance notifications, answers the current-path request, and on
// acceptance writes the selection into the record's file buffer. Who picks the files is a
// driver: a scripted one for tests, a terminal one for people (see DialogDriver.h).
#pragma once

#include <cstdint>
#include <functional>

#include "qor/core/runtime/Export.h"
#include "qor/core/value/Text.h"
#include "qor/platform/gdi/Gdi.h"

namespace qor::platform {

/// The hook: (hook window, message, wparam, lparam) -> 0 to let the dialog go on.
using DialogHook = std::function<intptr_t(gdi::HWND, uint32_t, uintptr_t, intptr_t)>;

/// Flags of the open-file record.
namespace ofn {
inline constexpr uint32_t kReadOnly = 0x1;            ///< the read-only box is ticked (kept in the record)
inline constexpr uint32_t kHideReadOnly = 0x4;        ///< no read-only box (kept in the record)
inline constexpr uint32_t kEnableHook = 0x20;         ///< call the record's lpfnHook
inline constexpr uint32_t kAllowMultiSelect = 0x200;  ///< several files may be chosen
inline constexpr uint32_t kPathMustExist = 0x800;     ///< refuse, with a prompt, a folder that does not exist
inline constexpr uint32_t kFileMustExist = 0x1000;    ///< refuse, with a prompt, a file that does not exist
inline constexpr uint32_t kExplorer = 0x80000;        ///< the explorer-style dialog (kept in the record)
inline constexpr uint32_t kLongNames = 0x200000;      ///< long file names (kept in the record)
}  // namespace ofn

/// Messages the hook receives, and the request it may send back to the dialog.
namespace msg {
inline constexpr uint32_t kDestroy = 2;         ///< the dialog is closing; the last message
inline constexpr uint32_t kNotify = 78;         ///< a notification; lparam points at an OpenFileNotify
inline constexpr uint32_t kInitDialog = 0x110;  ///< the first message; lparam points at the record
/// Current path request: wparam the buffer's size in characters, lparam a char16_t buffer.
/// Returns the characters written with the NUL, or the size needed when it does not fit
/// (nothing written); negative for a window that is not a dialog.
inline constexpr uint32_t kGetFilePath = 0x465;
}  // namespace msg

/// Notification codes of the dialog (the code field of NotifyHeader).
namespace cdn {
inline constexpr int32_t kInitDone = -601;        ///< the dialog is set up
inline constexpr int32_t kSelChange = -602;       ///< the selection changed
inline constexpr int32_t kFolderChange = -603;    ///< another folder is listed
inline constexpr int32_t kShareViolation = -604;  ///< a file is in use; pszFile names it
inline constexpr int32_t kHelp = -605;            ///< the user asked for help
inline constexpr int32_t kFileOk = -606;          ///< the user accepts; the hook answers non-zero to refuse
inline constexpr int32_t kTypeChange = -607;      ///< another filter entry is chosen
}  // namespace cdn

/// Extended error codes, read with DialogExtendedError after a false result.
namespace fnerr {
inline constexpr uint32_t kNone = 0;                 ///< no failure: the user cancelled
inline constexpr uint32_t kInvalidFilter = 0x3002;   ///< neither a buffer nor a filter pair (never returned here)
inline constexpr uint32_t kBufferTooSmall = 0x3003;  ///< nMaxFile is 0, or the selection does not fit the file buffer
}  // namespace fnerr

/// The control identifier of the dialog's file list.
inline constexpr int kFileListId = 1120;

struct OpenFileName;

/// Every notification starts with this header; lparam of a kNotify message points at one.
struct NotifyHeader {
  gdi::HWND hwndFrom = 0;  ///< the window that sends it
  uintptr_t idFrom = 0;    ///< the sender's control identifier
  int32_t code = 0;        ///< what happened: a cdn code
};

/// The notification the dialog sends: the header, the record, and for a sharing violation
/// the file concerned.
struct OpenFileNotify {
  NotifyHeader hdr;                   ///< the header
  OpenFileName* lpOFN = nullptr;      ///< the caller's record
  const char16_t* pszFile = nullptr;  ///< the file concerned (sharing violation, acceptance), else null
};

/// The open-file record. The filter is "label NUL patterns NUL ..." ending in an empty
/// label; several patterns in one entry are separated by ";". The file buffer is the
/// caller's text of nMaxFile characters: its text before the first NUL seeds the file name
/// box, and on acceptance it receives the full path (single selection) or the folder, NUL,
/// each name, NUL, and one more NUL (several files).
struct OpenFileName {
  uint32_t lStructSize = 76;    ///< the record's size in bytes, as callers set it (not read)
  gdi::HWND hwndOwner = 0;      ///< the owner window (kept in the record)
  Text lpstrFilter;             ///< the filter, "label NUL patterns NUL ..." as above
  uint32_t nFilterIndex = 0;    ///< the filter entry shown, from 1; 0 or past the end: the first
  Text lpstrFile;               ///< the file buffer, as above
  uint32_t nMaxFile = 0;        ///< the file buffer's size in characters, NULs included; 0 fails
  Text lpstrInitialDir;         ///< the folder shown first; empty: the file buffer's folder, else the current one
  Text lpstrTitle;              ///< the dialog's title
  uint32_t Flags = 0;           ///< ofn flags
  uint16_t nFileOffset = 0;     ///< on acceptance, where the first name starts in the file buffer
  uint16_t nFileExtension = 0;  ///< on acceptance, where the extension starts (single selection; 0: none)
  DialogHook lpfnHook;          ///< called when Flags has ofn::kEnableHook
};

/// Runs the dialog modally through the thread's driver. True when the user accepted a
/// selection (written into lpstrFile); false on cancel or failure (DialogExtendedError).
QOR_API bool GetOpenFileNameA(OpenFileName& record);
/// The reason the last dialog of this thread returned false (fnerr::kNone for a cancel).
QOR_API uint32_t DialogExtendedError();

// Window calls the hook uses on the dialog's windows ------------------------------------

/// A rectangle in pixels; right and bottom lie just outside it.
struct Rect {
  int32_t left = 0;    ///< the left edge
  int32_t top = 0;     ///< the top edge
  int32_t right = 0;   ///< the right edge
  int32_t bottom = 0;  ///< the bottom edge
  /// right - left.
  int32_t Width() const { return right - left; }
  /// bottom - top.
  int32_t Height() const { return bottom - top; }
};

/// A point in pixels.
struct Point {
  int32_t x = 0;  ///< across, to the right
  int32_t y = 0;  ///< down
};

/// The window's parent; 0 for a top-level window or one the dialog does not know.
QOR_API gdi::HWND GetParent(gdi::HWND window);
/// The window's outer rectangle in screen pixels; false for a window the dialog does not place.
QOR_API bool GetWindowRect(gdi::HWND window, Rect* rect);
/// A child control of a dialog by identifier; 0 when absent.
QOR_API gdi::HWND GetDlgItem(gdi::HWND dialog, int id);
/// Screen pixels to the window's client coordinates.
QOR_API bool ScreenToClient(gdi::HWND window, Point* point);
/// Makes `child` (any window of this thread) a child of `parent`; returns the previous parent.
QOR_API gdi::HWND SetParent(gdi::HWND child, gdi::HWND parent);
/// Moves and resizes a top-level dialog window (flag 0x40 shows it as well).
QOR_API bool SetWindowPos(gdi::HWND window, gdi::HWND after, int x, int y, int cx, int cy, uint32_t flags);
/// Sends a message to a dialog window (only msg::kGetFilePath is understood).
QOR_API intptr_t SendMessageA(gdi::HWND window, uint32_t message, uintptr_t wparam, intptr_t lparam);
/// True (non-zero) when the path names an existing folder.
QOR_API bool PathIsDirectoryA(TextView path);

}  // namespace qor::platform
