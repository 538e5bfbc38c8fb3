// The window table behind the dialog's window calls: the dialog's own windows (its frame,
// the hook's child, the file list) with their rectangles, and the parent of any window of
// the thread that a caller reparents onto a dialog. Per thread, like every window.
#pragma once

#include <cstdint>
#include <vector>

#include "qor/platform/dialog/OpenFileDialog.h"
#include "qor/platform/gdi/Gdi.h"

namespace qor::platform {

namespace dialog_windows {

/// What stands behind a dialog window: it answers the window's current-path request.
class PathAnswerer {
 public:
  virtual intptr_t AnswerPathRequest(uintptr_t size, char16_t* buffer) const = 0;

 protected:
  ~PathAnswerer() = default;
};

/// A top-level dialog window at `screen` (outer rectangle), answered by `session`.
gdi::HWND AddDialog(const Rect& screen, const PathAnswerer* session);
/// A child of `parent` at `client` (in the parent's client coordinates).
gdi::HWND AddChild(gdi::HWND parent, const Rect& client, int id);
/// Forgets a dialog and its children; reparented windows lose their parent.
void RemoveDialog(gdi::HWND dialog);
/// Windows reparented onto `dialog` that the table did not create.
std::vector<gdi::HWND> ForeignChildren(gdi::HWND dialog);

/// The offset of a dialog's client area inside its outer rectangle.
inline constexpr int kFrameLeft = 3;
inline constexpr int kFrameTop = 26;

}  // namespace dialog_windows
}  // namespace qor::platform
