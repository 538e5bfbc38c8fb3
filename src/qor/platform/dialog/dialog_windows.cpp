/*
 * Keeps a per-thread map from window handles to parent, rectangle and identifier, and answers the
 * hook's window calls from it. The handles come from the thread's raster handle table, while
 * position and parentage live only here. Dialog code adds a frame first and then its children, and
 * removing the frame drops both. A caller's window enters the map when it is first reparented,
 * without a rectangle. Path requests go through the frame's entry to the session behind it, so
 * that session must outlive the entry.
 */
#include "qor/platform/dialog/dialog_windows.h"

#include <sys/stat.h>

#include <algorithm>
#include <unordered_map>

#include "qor/platform/fs/Paths.h"
#include "qor/platform/raster/HandleTable.h"

namespace qor::platform {

namespace {

struct WindowEntry {
  gdi::HWND parent = 0;
  Rect rect;            // top level: screen; child: the parent's client coordinates
  bool placed = false;  // false for a foreign window: its rectangle is not ours to tell
  bool own = false;     // made by the table (freed with its dialog)
  int id = 0;
  const dialog_windows::PathAnswerer* session = nullptr;  // dialogs only
};

// Each thread has its own map, so a handle recorded on one thread is not found from another.
std::unordered_map<gdi::HWND, WindowEntry>& Table() {
  thread_local std::unordered_map<gdi::HWND, WindowEntry> table;
  return table;
}

// The pointer survives later insertions, since unordered_map keeps its elements in place, but not
// the erasure of that entry.
WindowEntry* Find(gdi::HWND window) {
  auto it = Table().find(window);
  return it == Table().end() ? nullptr : &it->second;
}

bool IsThreadWindow(gdi::HWND window) {
  raster::HandleTable* t = raster::HandleTable::Current();
  return t && t->WindowOf(window) != nullptr;
}

gdi::HWND NewWindow() {
  raster::HandleTable* t = raster::HandleTable::Current();
  return t ? t->AddWindow(nullptr) : 0;
}

// The screen position of a window's client origin.
bool ClientOrigin(gdi::HWND window, Point* origin) {
  const WindowEntry* e = Find(window);
  if (!e || !e->placed) return false;
  // A frame at (100, 50) has its client origin at (103, 76), because the border and title offsets
  // are added.
  if (e->parent == 0) {
    *origin = {e->rect.left + dialog_windows::kFrameLeft, e->rect.top + dialog_windows::kFrameTop};
    return true;
  }
  Point parent;
  // Child rectangles are relative to the parent's client area, so origins add up along the chain;
  // one unplaced ancestor makes the whole lookup fail.
  if (!ClientOrigin(e->parent, &parent)) return false;
  *origin = {parent.x + e->rect.left, parent.y + e->rect.top};
  return true;
}

}  // namespace

namespace dialog_windows {

gdi::HWND AddDialog(const Rect& screen, const PathAnswerer* session) {
  const gdi::HWND h = NewWindow();
  if (h) Table()[h] = WindowEntry{0, screen, true, true, 0, session};
  return h;
}

gdi::HWND AddChild(gdi::HWND parent, const Rect& client, int id) {
  const gdi::HWND h = NewWindow();
  if (h) Table()[h] = WindowEntry{parent, client, true, true, id, nullptr};
  return h;
}

void RemoveDialog(gdi::HWND dialog) {
  // Handles are gathered first because erasing inside the range loop would invalidate its
  // iterator.
  std::vector<gdi::HWND> gone{dialog};
  for (auto& [h, e] : Table()) {
    if (e.parent == dialog) gone.push_back(h);
  }
  raster::HandleTable* t = raster::HandleTable::Current();
  for (gdi::HWND h : gone) {
    WindowEntry* e = Find(h);
    if (!e) continue;
    // Only windows made by this table are destroyed; a caller's window merely loses its entry,
    // after which GetParent gives 0 for it.
    if (e->own && t) t->Remove(h);
    Table().erase(h);
  }
}

std::vector<gdi::HWND> ForeignChildren(gdi::HWND dialog) {
  std::vector<gdi::HWND> out;
  for (const auto& [h, e] : Table()) {
    // The caller may have destroyed its window since reparenting it, so the handle is checked
    // again.
    if (e.parent == dialog && !e.own && IsThreadWindow(h)) out.push_back(h);
  }
  // Map order is unspecified; sorting by handle gives a repeatable result.
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace dialog_windows

gdi::HWND GetParent(gdi::HWND window) {
  const WindowEntry* e = Find(window);
  return e ? e->parent : 0;
}

bool GetWindowRect(gdi::HWND window, Rect* rect) {
  const WindowEntry* e = Find(window);
  if (!e || !e->placed || !rect) return false;
  if (e->parent == 0) {
    *rect = e->rect;
    return true;
  }
  Point origin;
  if (!ClientOrigin(e->parent, &origin)) return false;
  *rect = {origin.x + e->rect.left, origin.y + e->rect.top, origin.x + e->rect.right, origin.y + e->rect.bottom};
  return true;
}

gdi::HWND GetDlgItem(gdi::HWND dialog, int id) {
  for (const auto& [h, e] : Table()) {
    // Foreign entries carry id 0, so without the own test a search for 0 could return one of them.
    if (e.parent == dialog && e.own && e.id == id) return h;
  }
  return 0;
}

bool ScreenToClient(gdi::HWND window, Point* point) {
  Point origin;
  if (!point || !ClientOrigin(window, &origin)) return false;
  point->x -= origin.x;
  point->y -= origin.y;
  return true;
}

gdi::HWND SetParent(gdi::HWND child, gdi::HWND parent) {
  if (!IsThreadWindow(child) || (parent != 0 && !Find(parent))) return 0;
  WindowEntry* e = Find(child);
  if (!e) {
    // Marked unplaced, so GetWindowRect and ScreenToClient return false for this window.
    Table()[child] = WindowEntry{parent, {}, false, false, 0, nullptr};
    return 0;
  }
  const gdi::HWND previous = e->parent;
  e->parent = parent;
  return previous;
}

bool SetWindowPos(gdi::HWND window, gdi::HWND, int x, int y, int cx, int cy, uint32_t) {
  WindowEntry* e = Find(window);
  // Only frames created here can move; children, foreign windows and negative sizes are refused.
  if (!e || !e->own || e->parent != 0 || cx < 0 || cy < 0) return false;
  e->rect = {x, y, x + cx, y + cy};
  return true;
}

intptr_t SendMessageA(gdi::HWND window, uint32_t message, uintptr_t wparam, intptr_t lparam) {
  const WindowEntry* e = Find(window);
  // Child controls have no session, so the hook must address the frame, which it can get through
  // GetParent.
  if (!e || !e->session || message != msg::kGetFilePath) return -1;
  return e->session->AnswerPathRequest(wparam, reinterpret_cast<char16_t*>(lparam));
}

bool PathIsDirectoryA(TextView path) {
  if (path.empty()) return false;
  struct stat st {};
  // stat follows symbolic links, so a link to a folder counts as a folder.
  return ::stat(NativePath(path).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace qor::platform
