/*
 * Ties one GDI handle, bitmap or icon, to a shared object that can report its size, draw itself
 * and destroy the handle at the end. The factories look the handle up and read its pixel size
 * before constructing; the constructor itself checks nothing. That size is kept from then on,
 * feeding both the HIMETRIC conversions and the source rectangle used for drawing. The type
 * decides which GDI calls are used: whatever is not an icon is handled as a bitmap.
 */
#include "qor/platform/pictures/Picture.h"

#include "qor/core/automation/Identifiers.h"
#include "qor/platform/raster/HandleTable.h"
#include "qor/platform/raster/ScaleMode.h"

namespace qor::platform {

namespace {
constexpr ids::ClassIds kPictureIds{"{9554D5B2-1C1B-47D3-8523-9649AB2DA512}", "{4DC60BEF-7B8C-4B4C-AC17-8C36D30F4296}"};
}

const ClassInfo& Picture::Info() {
  // Built on the first call and shared by every later one, so the returned reference stays valid.
  static const ClassInfo info =
      ClassBuilder<Picture>("Picture", kPictureIds, Instancing::Private)
          .Doc("Un mapa de bits o un icono que se puede mostrar; dueño de su identificador. Tamaños en HIMETRIC.")
          .Get("Handle", [](Picture& p, CallArgs&) { return Variant(static_cast<int32_t>(p.Handle())); })
          .Doc("El identificador del mapa de bits o del icono.")
          .Get("hPal", [](Picture&, CallArgs&) { return Variant(int32_t{0}); })
          .Doc("La paleta: siempre 0 (las imágenes no usan paleta).")
          .Get("Type", [](Picture& p, CallArgs&) { return Variant(p.Type()); })
          .Doc("El tipo de imagen (1 mapa de bits, 3 icono).")
          .Get("Width", [](Picture& p, CallArgs&) { return Variant(p.Width()); })
          .Doc("El ancho en HIMETRIC.")
          .Get("Height", [](Picture& p, CallArgs&) { return Variant(p.Height()); })
          .Doc("El alto en HIMETRIC.")
          .Build();
  return info;
}

PicturePtr Picture::FromBitmap(gdi::HBITMAP bitmap) {
  gdi::BitmapObject o;
  // A zero result means no size could be read. No Picture exists then, so nothing here frees the
  // handle and it stays with the caller.
  if (gdi::GetObjectA(bitmap, sizeof o, &o) == 0) return nullptr;
  return std::make_shared<Picture>(kBitmap, bitmap, o.bmWidth, o.bmHeight);
}

PicturePtr Picture::FromIcon(gdi::HICON icon) {
  raster::HandleTable* t = raster::HandleTable::Current();
  raster::Icon* i = t ? t->IconOf(icon) : nullptr;
  if (!i) return nullptr;
  return std::make_shared<Picture>(kIcon, icon, i->width, i->height);
}

Picture::Picture(PictureType type, gdi::Handle handle, int32_t width_px, int32_t height_px)
    : type_(type), handle_(handle), width_px_(width_px), height_px_(height_px) {}

Picture::~Picture() {
  if (type_ == kIcon) {
    gdi::DestroyIcon(handle_);
  } else {
    gdi::DeleteObject(handle_);
  }
}

int32_t Picture::Width() const { return PixelsToHimetric(width_px_, false); }
int32_t Picture::Height() const { return PixelsToHimetric(height_px_, true); }

bool Picture::Render(gdi::HDC dc, int x, int y, int width, int height) const {
  if (type_ == kIcon) return gdi::DrawIconEx(dc, x, y, handle_, width, height, 0, 0, gdi::kDiNormal);
  const gdi::HDC memory = gdi::CreateCompatibleDC(dc);
  if (memory == 0) return false;
  // A bitmap is drawn by selecting it into a temporary memory context and copying from there. Zero
  // means the selection failed: the copy is skipped, but the context is still deleted below.
  const gdi::HGDIOBJ previous = gdi::SelectObject(memory, handle_);
  bool ok = false;
  if (previous != 0) {
    ok = gdi::StretchBlt(dc, x, y, width, height, memory, 0, 0, width_px_, height_px_, gdi::kSrcCopy);
    // Puts the earlier object back so that the picture's bitmap is no longer selected when the
    // context goes.
    gdi::SelectObject(memory, previous);
  }
  gdi::DeleteDC(memory);
  return ok;
}

}  // namespace qor::platform
