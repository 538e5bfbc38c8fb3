/*
 * Keeps one bitmap selected in a memory device context and builds copies of it through GDI blits.
 * Make is the centre: Create, CopyStdPicture and CopyHDC reach it for this object, while
 * Greyscale, Resample and TransformedCopy call it or Create on a new object and then blit into
 * that. The handles dc_, bitmap_ and previous_ are set and cleared together, whereas info_
 * outlives them and holds the sizes and colours that the getters and later blits read. Colour
 * tables travel through palette_, and an indexed copy needs its table set before its pixels are
 * blitted, because GDI matches colours against the table in place at that moment.
 */
#include "qor/imaging/dib/cImage.h"

#include <cmath>
#include <limits>

#include "qor/core/automation/Identifiers.h"
#include "qor/core/runtime/ErrorInfo.h"
#include "qor/core/runtime/PixelLimit.h"

namespace qor {

namespace {

// Row bytes for a width and depth, with divisions that truncate toward zero (a zero width
// still gives 4 bytes at 1 and 4 bits); error 6 when the result leaves the 32-bit range.
int32_t ScanLineBytes(int32_t width, int bpp) {
  // Rows are padded to a multiple of 4 bytes, and the 64-bit arithmetic lets the range check below
  // see the true value. At 1 bit, width 32 gives 31/8+4 = 7, masked to 4, and width 33 gives
  // 32/8+4 = 8. At 24 bits, width 5 gives 15+3 = 18, masked to 16.
  int64_t bytes;
  switch (bpp) {
    case 1:
      bytes = ((int64_t{width} - 1) / 8 + 4) & ~int64_t{3};
      break;
    case 4:
      bytes = ((int64_t{width} - 1) / 2 + 4) & ~int64_t{3};
      break;
    case 8:
      bytes = (int64_t{width} + 3) & ~int64_t{3};
      break;
    // Depth 0, that of an image never filled, also lands here; with width 0 it gives 3 masked to 0
    // bytes.
    default:
      bytes = (3 * int64_t{width} + 3) & ~int64_t{3};
      break;
  }
  if (bytes > std::numeric_limits<int32_t>::max() || bytes < std::numeric_limits<int32_t>::min()) {
    Raise(err::kOverflow);
  }
  return static_cast<int32_t>(bytes);
}

// The row size already fits 32 bits, so its 64-bit product with the height cannot wrap before it
// is checked.
int32_t ImageBytes(int32_t width, int32_t height, int bpp) {
  const int64_t size = int64_t{ScanLineBytes(width, bpp)} * height;
  if (size > std::numeric_limits<int32_t>::max() || size < std::numeric_limits<int32_t>::min()) {
    Raise(err::kOverflow);
  }
  return static_cast<int32_t>(size);
}

}  // namespace

// The table is built on the first call and shared by all instances afterwards. Each entry unpacks
// its arguments by position, so the indexes in a lambda must follow the order of its Arg and Opt
// list.
const ClassInfo& cImage::Info() {
  static const ClassInfo info =
      ClassBuilder<cImage>("cImage", ids::kCImage, Instancing::Creatable)
          .Doc(
              "Un mapa de bits independiente del dispositivo en su propio contexto de memoria, con copias "
              "transformadas.")
          .Get("Width", [](cImage& c, CallArgs&) { return Variant(c.Width()); })
          .Doc("El ancho en píxeles; 0 si está vacío.")
          .Get("Height", [](cImage& c, CallArgs&) { return Variant(c.Height()); })
          .Doc("El alto en píxeles; 0 si está vacío.")
          .Get("BitCount", [](cImage& c, CallArgs&) { return Variant(c.BitCount()); })
          .Doc("Los bits por píxel (1, 4, 8 o 24); 0 si está vacío.")
          .Get("hdc", [](cImage& c, CallArgs&) { return Variant(static_cast<int32_t>(c.hdc())); })
          // Addresses do not fit the 32-bit result on this platform; a double holds them exactly.
          .Doc("El contexto de dispositivo de memoria que contiene el mapa de bits; 0 si está vacío.")
          .Get("DIBitsPtr",
               [](cImage& c, CallArgs&) {
                 return Variant(static_cast<double>(reinterpret_cast<uintptr_t>(c.DIBitsPtr())));
               })
          .Doc("La dirección de la memoria de píxeles (la fila de abajo primero); 0 si está vacío.")
          .Get("BytesPerScanLine", [](cImage& c, CallArgs&) { return Variant(c.BytesPerScanLine()); })
          .Doc("Los bytes de cada fila para el ancho y los bits por píxel actuales.")
          .Method("Create", {Arg("lWidth"), Arg("lHeight"), Arg("iBitCount")},
                  [](cImage& c, CallArgs& a) { return Variant(c.Create(a.Int32Arg(0), a.Int32Arg(1), a.Int16Arg(2))); })
          .Doc(
              "Crea un mapa de bits vacío de ese tamaño y profundidad (1, 4 y 8 bits con una rampa de grises); falso "
              "si no puede.")
          .Method("CopyStdPicture", {Arg("TheStdPicture"), Opt("iBitCount", Variant(int16_t{0}))},
                  [](cImage& c, CallArgs& a) {
                    auto picture = a[0].ObjectAs<platform::Picture>();
                    int16_t bits = a.Int16Arg(1);
                    const bool ok = c.CopyStdPicture(picture.get(), bits);
                    // Writes the depth back even when the copy failed, since CopyStdPicture may
                    // already have replaced a 0 by the picture's depth.
                    a.Write(1, Variant(bits));
                    return Variant(ok);
                  })
          .Doc(
              "Copia una imagen de mapa de bits; con iBitCount 0 toma su profundidad (16 pasa a 24) y la devuelve en "
              "iBitCount.")
          .Method("CopyHDC",
                  {Arg("lHDC").ByVal(), Arg("lWidth"), Arg("lHeight"), Opt("iBitCount", Variant(int16_t{0})).ByVal(),
                   Opt("lSrcLeft", Variant(int32_t{0})), Opt("lSrcTop", Variant(int32_t{0}))},
                  [](cImage& c, CallArgs& a) {
                    return Variant(c.CopyHDC(static_cast<gdi::HDC>(a.Int32Arg(0)), a.Int32Arg(1), a.Int32Arg(2),
                                             a.Int16Arg(3), a.Int32Arg(4), a.Int32Arg(5)));
                  })
          .Doc(
              "Copia un rectángulo de un contexto de dispositivo; con profundidad 0, según su tabla de colores (24 sin "
              "ella).")
          .Method("CopyPalletHDC", {Arg("lHDC").ByVal()},
                  [](cImage& c, CallArgs& a) { return Variant(c.CopyPalletHDC(static_cast<gdi::HDC>(a.Int32Arg(0)))); })
          .Doc(
              "Toma la tabla de colores del mapa de bits seleccionado en lHDC; verdadero si se fijaron todas las "
              "entradas.")
          .Method("PaintHDC",
                  {Arg("lHDC"), Opt("lDestLeft", Variant(int32_t{0})), Opt("lDestTop", Variant(int32_t{0})),
                   Opt("eRop", Variant(int32_t{13369376}))},
                  [](cImage& c, CallArgs& a) {
                    c.PaintHDC(static_cast<gdi::HDC>(a.Int32Arg(0)), a.Int32Arg(1), a.Int32Arg(2),
                               static_cast<uint32_t>(a.Int32Arg(3)));
                    return Variant();
                  })
          .Doc("Copia la imagen entera al contexto lHDC en (lDestLeft, lDestTop).")
          .Method("Greyscale", [](cImage& c, CallArgs&) { return Variant(c.Greyscale()); })
          .Doc("Una copia en grises de 8 bits (cada píxel, la entrada más cercana de la rampa).")
          .Method("Resample", {Arg("lWidth"), Arg("lHeight")},
                  [](cImage& c, CallArgs& a) { return Variant(c.Resample(a.Int32Arg(0), a.Int32Arg(1))); })
          .Doc("Una copia escalada a lWidth x lHeight promediando áreas.")
          .Method("Mirror", {Arg("Vertical")}, [](cImage& c, CallArgs& a) { return Variant(c.Mirror(a.BoolArg(0))); })
          .Doc("Una copia volteada de arriba abajo (Vertical) o de izquierda a derecha.")
          .Method("Rotate", {Arg("Degrees").ByVal()},
                  [](cImage& c, CallArgs& a) {
                    std::shared_ptr<cImage> r = c.Rotate(a.Int32Arg(0));
                    // Rotate answers a null pointer for an angle it does not handle; late-bound
                    // callers get Nothing instead.
                    return r ? Variant(r) : Nothing();
                  })
          .Doc("Una copia girada 90 (sentido antihorario), 180 o 270 grados; Nothing con otro ángulo.")
          .Build();
  return info;
}

cImage::~cImage() { ReleaseBitmap(); }

int32_t cImage::BytesPerScanLine() const { return ScanLineBytes(Width(), BitCount()); }

// Can be called repeatedly, because the handles are zeroed at the end. info_ is left alone, so
// Width, Height and BitCount still answer the old values until Describe replaces them.
void cImage::ReleaseBitmap() {
  if (dc_ != 0) {
    if (bitmap_ != 0) {
      // GDI does not delete a bitmap while it is selected in a context, so the context gets its
      // first object back before the bitmap goes.
      gdi::SelectObject(dc_, previous_);
      gdi::DeleteObject(bitmap_);
    }
    gdi::DeleteDC(dc_);
  }
  dc_ = 0;
  bitmap_ = 0;
  previous_ = 0;
}

// Asks GDI for the address on each call instead of keeping a pointer, so there is no stored
// address to go stale when the bitmap is replaced.
uint8_t* cImage::DIBitsPtr() const {
  gdi::BitmapObject o;
  if (bitmap_ == 0 || gdi::GetObjectA(bitmap_, sizeof o, &o) == 0) return nullptr;
  return static_cast<uint8_t*>(o.bmBits);
}

// Resets the whole header, so nothing of an earlier bitmap remains in it. The colours in info_ are
// not touched; Make fills them for indexed depths.
void cImage::Describe(int32_t width, int32_t height, int16_t bit_count, int32_t image_size) {
  gdi::BitmapInfoHeader& h = info_.bmiHeader;
  h = gdi::BitmapInfoHeader{};
  h.biWidth = width;
  h.biHeight = height;
  h.biBitCount = static_cast<uint16_t>(bit_count);
  h.biSizeImage = static_cast<uint32_t>(image_size);
}

// Everything that can fail or raise comes before ReleaseBitmap, so on false or error 6 the image
// still holds what it had, and CopyStdPicture can go on to an ordinary copy. On success the shared
// handle belongs to this object and ReleaseBitmap deletes it.
bool cImage::AdoptPicture(gdi::HBITMAP source, int32_t width, int32_t height) {
  const int32_t image_size = ImageBytes(width, height, 24);
  const gdi::HBITMAP shared = gdi::ShareAsDIBSection(source);
  if (shared == 0) return false;
  const gdi::HDC dc = gdi::CreateCompatibleDC(0);
  if (dc == 0) {
    // The handle is not yet in bitmap_, so ReleaseBitmap would never reach it.
    gdi::DeleteObject(shared);
    return false;
  }
  ReleaseBitmap();
  Describe(width, height, 24, image_size);
  dc_ = dc;
  bitmap_ = shared;
  previous_ = gdi::SelectObject(dc_, bitmap_);
  return true;
}

// Passes false because callers of Create need not write every pixel.
bool cImage::Create(int32_t lWidth, int32_t lHeight, int16_t iBitCount) {
  return Make(lWidth, lHeight, iBitCount, false);
}

// The old bitmap is released first, so a refusal loses its pixels although info_ still reports its
// sizes. hdc() being 0, not Width() being 0, is therefore the sign of an image without a bitmap.
bool cImage::Make(int32_t lWidth, int32_t lHeight, int16_t iBitCount, bool to_overwrite) {
  ReleaseBitmap();
  const bool indexed = iBitCount == 1 || iBitCount == 4 || iBitCount == 8;
  if (!indexed && iBitCount != 24) return false;
  // Sizes first, so an overflow leaves no context behind.
  const int32_t image_size = ImageBytes(lWidth, lHeight, iBitCount);
  // A size past the pixel limit is refused like memory that cannot be had.
  if (lWidth > 0 && lHeight > 0 && !WithinPixelLimit(lWidth, lHeight)) return false;

  gdi::HDC dc = 0;
  if (indexed) {
    const gdi::HDC display = gdi::CreateDCA("DISPLAY");
    dc = gdi::CreateCompatibleDC(display);
    // The display context only serves as the model for the memory context and is not needed once
    // that exists.
    gdi::DeleteDC(display);
  } else {
    dc = gdi::CreateCompatibleDC(0);
  }
  if (dc == 0) return false;

  // Describe and the ramp overwrite info_, which the section is created from, so the earlier
  // contents are saved for the failure path.
  const gdi::BitmapInfo before = info_;
  Describe(lWidth, lHeight, iBitCount, image_size);
  if (indexed) {
    // The highest index maps to 255: 1 bit gives levels 0 and 255, 4 bits gives multiples of 17
    // (index 3 is 3*255/15 = 51), and 8 bits gives the index itself.
    const int n = (1 << iBitCount) - 1;
    for (int i = 0; i <= n; ++i) {
      // Halves round to even, as the library rounds every computed pixel value.
      const auto level = static_cast<uint8_t>(std::nearbyint(i * 255.0 / n));
      info_.bmiColors[i] = gdi::RgbQuad{level, level, level, 0};
    }
  }

  void* bits = nullptr;
  const gdi::HBITMAP bitmap = to_overwrite ? gdi::CreateDIBSectionToOverwrite(&info_, &bits)
                                           : gdi::CreateDIBSection(dc, &info_, gdi::kDibRgbColors, &bits);
  if (bitmap == 0) {
    gdi::DeleteDC(dc);
    info_ = before;  // a failed Create keeps the sizes it found
    return false;
  }
  dc_ = dc;
  bitmap_ = bitmap;
  // The object displaced here must be kept, as ReleaseBitmap selects it again before deleting the
  // bitmap.
  previous_ = gdi::SelectObject(dc_, bitmap_);
  return true;
}

// Expects the bitmap to be selected in dc_ and the first n entries of palette_ to be filled. GDI
// may accept fewer than n, and only the accepted entries are copied to info_.
uint32_t cImage::SetColorTable(uint32_t n) {
  const uint32_t set = gdi::SetDIBColorTable(dc_, 0, n, palette_);
  // The description keeps the same table, so reading rows into it matches these colours.
  for (uint32_t i = 0; i < set; ++i) info_.bmiColors[i] = palette_[i];
  return set;
}

// Tries three routes: sharing the memory of a 24-bit picture, a blit for other copies to 24 bits,
// and GetDIBits for indexed depths. iBitCount is input and output; a 0 is replaced as soon as the
// picture's depth is known, even if a later step fails.
bool cImage::CopyStdPicture(const platform::Picture* TheStdPicture, int16_t& iBitCount) {
  if (!TheStdPicture) return false;
  const gdi::HBITMAP source = TheStdPicture->Handle();
  gdi::BitmapObject desc;
  if (gdi::GetObjectA(source, sizeof desc, &desc) == 0) return false;
  const bool chosen = iBitCount == 0;
  if (chosen) iBitCount = desc.bmBitsPixel == 16 ? int16_t{24} : static_cast<int16_t>(desc.bmBitsPixel);
  // A 24-bit picture stored as this image stores its rows is held, not copied.
  if (iBitCount == 24 && desc.bmBitsPixel == 24 && AdoptPicture(source, desc.bmWidth, desc.bmHeight)) return true;
  // The previous image is gone from here on. A false returned further down leaves the new bitmap
  // in place without the picture's pixels.
  if (!Create(desc.bmWidth, desc.bmHeight, iBitCount)) return false;

  const bool direct = iBitCount == 24;
  const gdi::HWND desktop = gdi::GetDesktopWindow();
  const gdi::HDC screen = direct ? gdi::GetDC(desktop) : gdi::CreateDCA("DISPLAY");
  if (screen == 0) return false;
  const gdi::HDC temp = gdi::CreateCompatibleDC(screen);
  // The two kinds of context are given back differently: one from GetDC with ReleaseDC, one from
  // CreateDCA with DeleteDC.
  if (direct) {
    gdi::ReleaseDC(desktop, screen);
  } else {
    gdi::DeleteDC(screen);
  }
  if (temp == 0) return false;
  const gdi::HGDIOBJ previous = gdi::SelectObject(temp, source);
  if (previous == 0) {  // the picture's bitmap is held by another context
    gdi::DeleteDC(temp);
    return false;
  }

  if (direct) {
    gdi::BitBlt(dc_, 0, 0, Width(), Height(), temp, 0, 0, gdi::kSrcCopy);
  } else {
    // The picture's colours are taken over only when its depth was too. With a depth set by the
    // caller, the bitmap keeps the grey ramp from Create.
    if (chosen) {
      const uint32_t n = gdi::GetDIBColorTable(temp, 0, 1u << BitCount(), palette_);
      if (n > 0) SetColorTable(n);
    }
    gdi::GetDIBits(temp, source, 0, static_cast<uint32_t>(desc.bmHeight), DIBitsPtr(), &info_, gdi::kDibRgbColors);
  }
  // Frees the picture's bitmap, which can be selected in only one context at a time, before the
  // temporary context is deleted.
  gdi::SelectObject(temp, previous);
  gdi::DeleteDC(temp);
  return true;
}

bool cImage::CopyHDC(gdi::HDC lHDC, int32_t lWidth, int32_t lHeight, int16_t iBitCount, int32_t lSrcLeft,
                     int32_t lSrcTop) {
  uint32_t count = 0;
  if (iBitCount == 0) {
    // The number of entries stands in for the depth: 2 gives 1 bit, 16 gives 4, 17 gives 8, and 0,
    // meaning no table, gives 24. The entries wait in palette_ while Create runs, which does not
    // touch that buffer.
    count = gdi::GetDIBColorTable(lHDC, 0, 256, palette_);
    if (count >= 1 && count <= 2) {
      iBitCount = 1;
    } else if (count >= 3 && count <= 16) {
      iBitCount = 4;
    } else if (count >= 17 && count <= 256) {
      iBitCount = 8;
    } else {
      iBitCount = 24;
    }
  }
  if (!Create(lWidth, lHeight, iBitCount)) return false;
  // count stays 0 when the caller named a depth, so such a copy is matched to the grey ramp.
  if (count > 0) SetColorTable(count);
  gdi::BitBlt(dc_, 0, 0, lWidth, lHeight, lHDC, lSrcLeft, lSrcTop, gdi::kSrcCopy);
  return true;
}

// Reads as many entries as this image's depth can hold, 16 for 4 bits. True means that each entry
// read was accepted, even if the source had fewer than wanted. palette_ is overwritten also when
// the answer is false.
bool cImage::CopyPalletHDC(gdi::HDC lHDC) {
  // The buffer holds 256 entries, the most any colour table has.
  const int bits = BitCount();
  const uint32_t wanted = bits >= 8 ? 256u : (1u << bits);
  const uint32_t n = gdi::GetDIBColorTable(lHDC, 0, wanted, palette_);
  if (n == 0) return false;
  return SetColorTable(n) == n;
}

void cImage::PaintHDC(gdi::HDC lHDC, int32_t lDestLeft, int32_t lDestTop, uint32_t eRop) {
  gdi::BitBlt(lHDC, lDestLeft, lDestTop, Width(), Height(), dc_, 0, 0, eRop);
}

// The blit does the conversion, since the target's only colours are the ramp that Make gives 8-bit
// bitmaps. The result of Make is not checked, so the caller gets an object, never null, and hdc()
// tells whether it holds a bitmap.
std::shared_ptr<cImage> cImage::Greyscale() const {
  auto out = std::make_shared<cImage>();
  out->Make(Width(), Height(), 8, dc_ != 0);  // the blit writes every pixel of a source there is
  gdi::BitBlt(out->dc_, 0, 0, Width(), Height(), dc_, 0, 0, gdi::kSrcCopy);
  return out;
}

std::shared_ptr<cImage> cImage::Resample(int32_t lWidth, int32_t lHeight) const {
  auto out = std::make_shared<cImage>();
  out->Create(lWidth, lHeight, BitCount());
  if (BitCount() < 24) out->CopyPalletHDC(dc_);
  // An unchanged size skips the stretch, so halftoning cannot alter the pixels.
  if (lWidth == Width() && lHeight == Height()) {
    gdi::BitBlt(out->dc_, 0, 0, lWidth, lHeight, dc_, 0, 0, gdi::kSrcCopy);
  } else {
    // A return of 0 means the halftone mode was refused; the fallback drops surplus rows and
    // columns instead of averaging them.
    if (gdi::SetStretchBltMode(out->dc_, gdi::kHalftone) == 0) gdi::SetStretchBltMode(out->dc_, gdi::kColorOnColor);
    gdi::StretchBlt(out->dc_, 0, 0, lWidth, lHeight, dc_, 0, 0, Width(), Height(), gdi::kSrcCopy);
  }
  return out;
}

// The points say where the source's top-left, top-right and bottom-left corners land, in that
// order; PlgBlt derives the fourth. width and height are those of the result, so a quarter turn
// passes them swapped.
std::shared_ptr<cImage> cImage::TransformedCopy(int32_t width, int32_t height, const gdi::PointL points[3]) const {
  auto out = std::make_shared<cImage>();
  out->Make(width, height, BitCount(), dc_ != 0);  // mirrors and turns write every pixel
  if (BitCount() < 24) out->CopyPalletHDC(dc_);
  gdi::PlgBlt(out->dc_, points, dc_, 0, 0, Width(), Height(), 0, 0, 0);
  return out;
}

std::shared_ptr<cImage> cImage::Mirror(bool Vertical) const {
  const int32_t w = Width(), h = Height();
  if (Vertical) {
    // The corners are pixel edges, hence h and not h - 1. For a 4 x 2 image the top-left corner
    // goes to (0, 2) and the bottom-left to (0, 0), which puts the top row at the bottom.
    const gdi::PointL p[3] = {{0, h}, {w, h}, {0, 0}};
    return TransformedCopy(w, h, p);
  }
  const gdi::PointL p[3] = {{w, 0}, {0, 0}, {w, h}};
  return TransformedCopy(w, h, p);
}

std::shared_ptr<cImage> cImage::Rotate(int32_t Degrees) const {
  // The remainder keeps the sign of Degrees, so negatives are shifted into 0..359: -90 becomes 270
  // and 450 becomes 90. Multiples of 360 become 0 and end in the null return.
  int32_t d = Degrees % 360;
  if (d < 0) d += 360;
  const int32_t w = Width(), h = Height();
  if (d == 90) {
    // A 4 x 2 image becomes 2 x 4: its top-left corner lands at (0, 4) and its top-right at (0,
    // 0), so the old top edge runs up the left side.
    const gdi::PointL p[3] = {{0, w}, {0, 0}, {h, w}};
    return TransformedCopy(h, w, p);
  }
  if (d == 180) {
    const gdi::PointL p[3] = {{w, h}, {0, h}, {w, 0}};
    return TransformedCopy(w, h, p);
  }
  if (d == 270) {
    // Here the old top edge runs down the right side, from (h, 0) to (h, w).
    const gdi::PointL p[3] = {{h, 0}, {h, w}, {0, 0}};
    return TransformedCopy(h, w, p);
  }
  return nullptr;
}

}  // namespace qor
