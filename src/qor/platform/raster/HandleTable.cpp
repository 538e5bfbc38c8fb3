/*
 * Keeps a thread's drawing objects in one map from handle to variant. The adding methods go
 * through Add, which takes a number from the shared counter; the typed lookups go through Find and
 * then ask the variant for their kind, so an unknown handle and one of another kind both give
 * null. Surface chains these lookups from a context to its pixels. The stock bitmap and desktop
 * window are made on first request.
 */
#include "qor/platform/raster/HandleTable.h"

#include <atomic>

#include "qor/platform/raster/Screen.h"

namespace qor::raster {

namespace {
std::atomic<uint32_t> g_next_handle{0x1000};

// Set once this thread's table is gone, so late releases (objects destroyed after it at
// thread exit) find no table instead of a destroyed one.
thread_local bool t_table_gone = false;

Handle NextHandle() {
  uint32_t h = g_next_handle.fetch_add(1, std::memory_order_relaxed);
  // 0 means no handle, so the counter skips it when it wraps.
  if (h == 0) h = g_next_handle.fetch_add(1, std::memory_order_relaxed);
  return h;
}
}  // namespace

HandleTable* HandleTable::Current() {
  if (t_table_gone) return nullptr;
  thread_local HandleTable table;
  return &table;
}

// The body runs before entries_ is destroyed, so releases during that already get null from
// Current.
HandleTable::~HandleTable() { t_table_gone = true; }

Handle HandleTable::Add(Entry e) {
  // After a wrap a number may still be in use here; emplace would then drop the new entry and h
  // would name the old one.
  Handle h = NextHandle();
  while (entries_.count(h) != 0) h = NextHandle();
  entries_.emplace(h, std::move(e));
  return h;
}

Handle HandleTable::AddDc(DeviceContext dc) { return Add(dc); }
Handle HandleTable::AddBitmap(BitmapPtr bitmap) { return Add(std::move(bitmap)); }
Handle HandleTable::AddIcon(IconPtr icon) { return Add(std::move(icon)); }
Handle HandleTable::AddWindow(BitmapPtr surface) { return Add(Window{std::move(surface)}); }

HandleTable::Entry* HandleTable::Find(Handle h) {
  if (h == 0) return nullptr;
  auto it = entries_.find(h);
  return it == entries_.end() ? nullptr : &it->second;
}

DeviceContext* HandleTable::Dc(Handle h) {
  Entry* e = Find(h);
  return e ? std::get_if<DeviceContext>(e) : nullptr;
}

BitmapPtr HandleTable::SharedBitmap(Handle h) {
  Entry* e = Find(h);
  BitmapPtr* b = e ? std::get_if<BitmapPtr>(e) : nullptr;
  return b ? *b : nullptr;
}

Bitmap* HandleTable::BitmapOf(Handle h) {
  Entry* e = Find(h);
  BitmapPtr* b = e ? std::get_if<BitmapPtr>(e) : nullptr;
  return b ? b->get() : nullptr;
}

Icon* HandleTable::IconOf(Handle h) {
  Entry* e = Find(h);
  IconPtr* i = e ? std::get_if<IconPtr>(e) : nullptr;
  return i ? i->get() : nullptr;
}

Window* HandleTable::WindowOf(Handle h) {
  // screen_window_ is 0 until ScreenWindow has run, hence the zero test. Find cannot give null
  // here, since Remove refuses this handle.
  if (h == screen_window_ && h != 0) {
    // The desktop follows the screen settings.
    Window* w = std::get_if<Window>(Find(h));
    const ScreenSettings& s = Screen();
    // A size change replaces the bitmap, so the old desktop pixels are not carried over.
    if (!w->surface || w->surface->width != s.width || w->surface->height != s.height) {
      w->surface = MakeBitmap(s.width, s.height, 24, true, BitmapKind::kDevice);
    }
    return w;
  }
  Entry* e = Find(h);
  return e ? std::get_if<Window>(e) : nullptr;
}

Bitmap* HandleTable::Surface(Handle dc_handle) {
  DeviceContext* dc = Dc(dc_handle);
  if (!dc) return nullptr;
  switch (dc->kind) {
    case DcKind::kMemory:
      return BitmapOf(dc->bitmap);
    case DcKind::kDisplay: {
      Window* w = WindowOf(ScreenWindow());
      return w ? w->surface.get() : nullptr;
    }
    case DcKind::kWindow: {
      Window* w = WindowOf(dc->window);
      return w ? w->surface.get() : nullptr;
    }
  }
  return nullptr;
}

bool HandleTable::Remove(Handle h) {
  if (h == 0 || IsStock(h)) return false;
  return entries_.erase(h) != 0;
}

Handle HandleTable::StockBitmap() {
  if (stock_bitmap_ == 0) {
    BitmapPtr b = MakeBitmap(1, 1, 1, false, BitmapKind::kStock);
    b->colours[1] = Rgb{255, 255, 255, 0};
    stock_bitmap_ = Add(std::move(b));
  }
  return stock_bitmap_;
}

Handle HandleTable::ScreenWindow() {
  if (screen_window_ == 0) screen_window_ = Add(Window{nullptr});
  return screen_window_;
}

// Remove refuses both built-in handles, so each non-zero one stands for one entry: 5 entries with
// both made give 3.
size_t HandleTable::LiveCount() const {
  size_t n = entries_.size();
  if (stock_bitmap_) --n;
  if (screen_window_) --n;
  return n;
}

}  // namespace qor::raster
