// The raster's handle table: device contexts, bitmaps, icons and windows by 32-bit handle.
//
// Each thread has its own table (objects belong to the thread that made them). Handle
// numbers come from one process-wide counter and are not reused, so a stale handle, or one
// made on another thread, is simply not found here and the call fails cleanly; a handle of
// the wrong kind is refused the same way.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <variant>
#include <vector>

#include "qor/platform/raster/Bitmap.h"

namespace qor::raster {

using Handle = uint32_t;

/// An icon: straight-alpha blue, green, red, alpha pixels, top row first.
struct Icon {
  int32_t width = 0;
  int32_t height = 0;
  std::vector<uint8_t> bgra;
};
using IconPtr = std::shared_ptr<Icon>;

/// A window's client area, drawn on through window contexts.
struct Window {
  BitmapPtr surface;
};

enum class DcKind { kMemory, kDisplay, kWindow };

struct DeviceContext {
  DcKind kind = DcKind::kMemory;
  Handle bitmap = 0;  // memory contexts: the selected bitmap
  Handle window = 0;  // window contexts: the window drawn on
  int stretch_mode = 1;
};

class HandleTable {
 public:
  /// This thread's table; null while the thread is being torn down.
  static HandleTable* Current();

  Handle AddDc(DeviceContext dc);
  Handle AddBitmap(BitmapPtr bitmap);
  Handle AddIcon(IconPtr icon);
  Handle AddWindow(BitmapPtr surface);

  DeviceContext* Dc(Handle h);
  Bitmap* BitmapOf(Handle h);
  BitmapPtr SharedBitmap(Handle h);
  Icon* IconOf(Handle h);
  Window* WindowOf(Handle h);
  /// The surface a context draws on: its selected bitmap, its window, or the screen.
  Bitmap* Surface(Handle dc);

  /// Forgets a handle; false when it is not one of this table's.
  bool Remove(Handle h);

  /// The 1×1 monochrome bitmap every new memory context holds; deleting it does nothing.
  Handle StockBitmap();
  /// The desktop window, the size of the virtual screen.
  Handle ScreenWindow();
  bool IsStock(Handle h) const { return h != 0 && (h == stock_bitmap_ || h == screen_window_); }

  /// Handles alive on this thread, the stock bitmap and the desktop window not counted.
  size_t LiveCount() const;

  HandleTable() = default;
  ~HandleTable();
  HandleTable(const HandleTable&) = delete;
  HandleTable& operator=(const HandleTable&) = delete;

 private:
  using Entry = std::variant<DeviceContext, BitmapPtr, IconPtr, Window>;
  Handle Add(Entry e);
  Entry* Find(Handle h);

  std::unordered_map<Handle, Entry> entries_;
  Handle stock_bitmap_ = 0;
  Handle screen_window_ = 0;
};

}  // namespace qor::raster
