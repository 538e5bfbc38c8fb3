/*
 * Implements a drawing surface placed on a form. Position and outer size are stored in twips and
 * converted to the container's scale mode at each read or write, while inner lengths use the box's
 * own mode. The pixels live in a 24-bit bitmap attached to a window in the current handle table,
 * and the box draws on it through one device context taken in the constructor and kept for life.
 * Changes of size or border go through Resize, which swaps that bitmap when the inner pixel size
 * differs. Only the assigned picture is remembered, so Cls can redraw it but nothing else that was
 * drawn.
 */
#include "qor/platform/windows/PictureBox.h"

#include <cmath>

#include "qor/core/automation/Identifiers.h"
#include "qor/platform/raster/HandleTable.h"
#include "qor/platform/raster/ScaleMode.h"
#include "qor/platform/raster/Screen.h"
#include "qor/platform/raster/blit.h"
#include "qor/platform/windows/Form.h"
#include "qor/platform/windows/box_drawing.h"

namespace qor::platform {

namespace {
constexpr ids::ClassIds kPictureBoxIds{"{2F421CE8-67D7-41A3-AC9C-0D982682E8F5}",
                                       "{D6F2AAD2-72DB-489B-A182-FB48487B184F}"};

int ModeArg(const CallArgs& a, size_t i, int fallback) { return a.IsMissing(i) ? fallback : a.Int16Arg(i); }
// A property assignment carries the new value as its last argument.
double LastDouble(const CallArgs& a) { return a.DoubleArg(a.Count() - 1); }
Variant Single(double v) { return Variant(static_cast<float>(v)); }

// An empty area has no bitmap, so a box shrunk to nothing, or one whose border fills it, has a
// window with a null surface. Code that reads the surface must allow for that.
raster::BitmapPtr MakeSurface(int w, int h, gdi::ColorRef back) {
  if (w <= 0 || h <= 0) return nullptr;
  raster::BitmapPtr b = raster::MakeBitmap(w, h, 24, true, raster::BitmapKind::kDevice);
  if (b) raster::Fill(*b, 0, 0, w, h, raster::ResolveColor(back));
  return b;
}
}  // namespace

const ClassInfo& PictureBox::Info() {
  using B = ClassBuilder<PictureBox>;
  static const ClassInfo info =
      B("PictureBox", kPictureBoxIds, Instancing::Private)
          .Doc("Un cuadro de imagen de un formulario: una superficie de dibujo con su imagen y su modo de escala.")
          .Get("Name", [](PictureBox& p, CallArgs&) { return Variant(p.Name()); })
          .Doc("El nombre del control.")
          .Get("hWnd", [](PictureBox& p, CallArgs&) { return Variant(static_cast<int32_t>(p.hWnd())); })
          .Doc("El identificador de la ventana del cuadro.")
          .Get("hDC", [](PictureBox& p, CallArgs&) { return Variant(static_cast<int32_t>(p.hDC())); })
          .Doc("El contexto de dispositivo que dibuja en la superficie del cuadro.")
          .Get("AutoRedraw", [](PictureBox& p, CallArgs&) { return Variant(p.AutoRedraw()); })
          .Let("AutoRedraw",
               [](PictureBox& p, CallArgs& a) {
                 p.SetAutoRedraw(a.BoolArg(a.Count() - 1));
                 return Variant();
               })
          .Doc(
              "Si el dibujo se conserva al repintar; se guarda sin más efecto, pues la superficie siempre lo conserva.")
          .Get("BackColor", [](PictureBox& p, CallArgs&) { return Variant(static_cast<int32_t>(p.BackColor())); })
          .Let("BackColor",
               [](PictureBox& p, CallArgs& a) {
                 p.SetBackColor(static_cast<gdi::ColorRef>(a.Int32Arg(a.Count() - 1)));
                 return Variant();
               })
          .Doc("El color de fondo; al cambiarlo se borra el cuadro con él.")
          .Get("BorderStyle", [](PictureBox& p, CallArgs&) { return Variant(p.BorderStyle()); })
          .Let("BorderStyle",
               [](PictureBox& p, CallArgs& a) {
                 p.SetBorderStyle(a.Int16Arg(a.Count() - 1));
                 return Variant();
               })
          .Doc("El borde: 0 ninguno, 1 sencillo (2 píxeles por lado); otro valor da el error 380.")
          .Get("Visible", [](PictureBox& p, CallArgs&) { return Variant(p.Visible()); })
          .Let("Visible",
               [](PictureBox& p, CallArgs& a) {
                 p.SetVisible(a.BoolArg(a.Count() - 1));
                 return Variant();
               })
          .Doc("Si el cuadro se muestra.")
          .Get("Left", [](PictureBox& p, CallArgs&) { return Single(p.Left()); })
          .Let("Left",
               [](PictureBox& p, CallArgs& a) {
                 p.SetLeft(LastDouble(a));
                 return Variant();
               })
          .Doc("La posición horizontal en el modo de escala del contenedor.")
          .Get("Top", [](PictureBox& p, CallArgs&) { return Single(p.Top()); })
          .Let("Top",
               [](PictureBox& p, CallArgs& a) {
                 p.SetTop(LastDouble(a));
                 return Variant();
               })
          .Doc("La posición vertical en el modo de escala del contenedor.")
          .Get("Width", [](PictureBox& p, CallArgs&) { return Single(p.Width()); })
          .Let("Width",
               [](PictureBox& p, CallArgs& a) {
                 p.SetWidth(LastDouble(a));
                 return Variant();
               })
          .Doc("El ancho exterior en el modo de escala del contenedor; al cambiarlo se rehace la superficie.")
          .Get("Height", [](PictureBox& p, CallArgs&) { return Single(p.Height()); })
          .Let("Height",
               [](PictureBox& p, CallArgs& a) {
                 p.SetHeight(LastDouble(a));
                 return Variant();
               })
          .Doc("El alto exterior en el modo de escala del contenedor; al cambiarlo se rehace la superficie.")
          .Get("ScaleMode", [](PictureBox& p, CallArgs&) { return Variant(p.ScaleMode()); })
          .Let("ScaleMode",
               [](PictureBox& p, CallArgs& a) {
                 p.SetScaleMode(a.Int16Arg(a.Count() - 1));
                 return Variant();
               })
          .Doc("El modo de escala de las medidas interiores (1 twips, 3 píxeles...); otro valor da el error 380.")
          .Get("ScaleWidth", [](PictureBox& p, CallArgs&) { return Single(p.ScaleWidth()); })
          .Doc("El ancho interior en el modo de escala del cuadro.")
          .Get("ScaleHeight", [](PictureBox& p, CallArgs&) { return Single(p.ScaleHeight()); })
          .Doc("El alto interior en el modo de escala del cuadro.")
          .Get("Picture", [](PictureBox& p, CallArgs&) { return p.Picture() ? Variant(p.Picture()) : Nothing(); })
          .Set("Picture",
               [](PictureBox& p, CallArgs& a) {
                 // A null picture is not refused here, unlike in PaintPicture: SetPicture takes it
                 // as removing the current one.
                 p.SetPicture(a.ObjectArgAs<platform::Picture>(a.Count() - 1));
                 return Variant();
               })
          .Doc(
              "La imagen del cuadro: al asignarla se dibuja arriba a la izquierda; Nothing la quita (el dibujo queda).")
          .Get("Image",
               [](PictureBox& p, CallArgs&) {
                 // Called once and held, because each call to Image makes a new picture.
                 PicturePtr image = p.Image();
                 return image ? Variant(image) : Nothing();
               })
          .Doc("El dibujo del cuadro como una imagen de mapa de bits nueva, independiente del cuadro.")
          .Method("PaintPicture", {Arg("Picture"), Arg("X1"), Arg("Y1"), Opt("Width1"), Opt("Height1")},
                  [](PictureBox& p, CallArgs& a) {
                    auto picture = a.ObjectArgAs<platform::Picture>(0);
                    if (!picture) Raise(err::kObjectNotSet);
                    // Optionals keep an omitted size, which means the picture's own, apart from an
                    // explicit 0.
                    std::optional<double> w, h;
                    if (!a.IsMissing(3)) w = a.DoubleArg(3);
                    if (!a.IsMissing(4)) h = a.DoubleArg(4);
                    p.PaintPicture(*picture, a.DoubleArg(1), a.DoubleArg(2), w, h);
                    return Variant();
                  })
          .Doc(
              "Dibuja una imagen en (X1, Y1) con el tamaño Width1 x Height1 (el suyo si se omite), en el modo de "
              "escala del cuadro.")
          .Method("Cls",
                  [](PictureBox& p, CallArgs&) {
                    p.Cls();
                    return Variant();
                  })
          .Doc("Llena la superficie con el color de fondo y vuelve a dibujar la imagen si la hay.")
          .Method("ScaleX", {Arg("Width"), Opt("FromScale"), Opt("ToScale")},
                  [](PictureBox& p, CallArgs& a) {
                    // The defaults, 8 to 0, go from HIMETRIC to the box's own mode, not to the
                    // container's.
                    return Single(p.ScaleX(a.SingleArg(0), ModeArg(a, 1, 8), ModeArg(a, 2, 0)));
                  })
          .Doc("Convierte un ancho entre modos de escala (por omisión de HIMETRIC al modo del cuadro).")
          .Method("ScaleY", {Arg("Height"), Opt("FromScale"), Opt("ToScale")},
                  [](PictureBox& p, CallArgs& a) {
                    return Single(p.ScaleY(a.SingleArg(0), ModeArg(a, 1, 8), ModeArg(a, 2, 0)));
                  })
          .Doc("Convierte un alto entre modos de escala (por omisión de HIMETRIC al modo del cuadro).")
          .Build();
  return info;
}

// The window is registered before the context because GetDC needs its handle. The surface size
// comes from the members' initial width, height and border. Without a current handle table neither
// is made, and Resize then does nothing.
PictureBox::PictureBox(std::weak_ptr<Form> container, Text name)
    : container_(std::move(container)), name_(std::move(name)) {
  if (raster::HandleTable* t = raster::HandleTable::Current()) {
    window_ = t->AddWindow(MakeSurface(InnerWidthPixels(), InnerHeightPixels(), back_colour_));
    dc_ = gdi::GetDC(window_);
  }
}

PictureBox::~PictureBox() {
  picture_.reset();
  // The context belongs to the window, so it is given back before the window leaves the table.
  gdi::ReleaseDC(window_, dc_);
  if (raster::HandleTable* t = raster::HandleTable::Current()) t->Remove(window_);
}

// Asked afresh at each conversion, so a new mode on the form shows at once in Left, Top, Width and
// Height. A box whose form is gone measures in twips.
int PictureBox::ContainerMode() const {
  std::shared_ptr<Form> form = container_.lock();
  return form ? form->ScaleMode() : static_cast<int>(kScaleTwips);
}

void PictureBox::SetBackColor(gdi::ColorRef colour) {
  back_colour_ = colour;
  // Repaints at once: earlier drawing is erased and the assigned picture, if there is one, is
  // drawn again over the new colour.
  Cls();
}

void PictureBox::SetBorderStyle(int16_t style) {
  if (style != 0 && style != 1) Raise(err::kInvalidPropertyValue);
  border_style_ = style;
  // The outer size stays as it was and the border takes its room from the inside, so the surface
  // may need another size.
  Resize();
}

// The same stored value reads differently by container mode: 1440 twips is 1440 in mode 1 and 1 in
// mode 5 (inches).
double PictureBox::Left() const { return ConvertScale(left_twips_, kScaleTwips, ContainerMode(), false); }
double PictureBox::Top() const { return ConvertScale(top_twips_, kScaleTwips, ContainerMode(), true); }
double PictureBox::Width() const { return ConvertScale(width_twips_, kScaleTwips, ContainerMode(), false); }
double PictureBox::Height() const { return ConvertScale(height_twips_, kScaleTwips, ContainerMode(), true); }

void PictureBox::SetLeft(double v) { left_twips_ = ConvertScale(v, ContainerMode(), kScaleTwips, false); }
void PictureBox::SetTop(double v) { top_twips_ = ConvertScale(v, ContainerMode(), kScaleTwips, true); }

void PictureBox::SetWidth(double v) {
  const double twips = ConvertScale(v, ContainerMode(), kScaleTwips, false);
  // Written as a negated comparison so that NaN is refused along with negative sizes. The upper
  // limit keeps the later rounding to whole pixels within range. The check comes before the store,
  // so a refused value leaves the box unchanged.
  if (!(twips >= 0) || twips > 1e9) Raise(err::kInvalidPropertyValue);
  width_twips_ = twips;
  Resize();
}

void PictureBox::SetHeight(double v) {
  const double twips = ConvertScale(v, ContainerMode(), kScaleTwips, true);
  if (!(twips >= 0) || twips > 1e9) Raise(err::kInvalidPropertyValue);
  height_twips_ = twips;
  Resize();
}

void PictureBox::SetScaleMode(int16_t mode) {
  if (!ValidScaleMode(mode)) Raise(err::kInvalidPropertyValue);
  scale_mode_ = mode;
}

// Rounds the outer width to whole pixels, then takes the border off both sides. At 15 twips per
// pixel, 1500 twips is 100 pixels, or 96 inside a border of 2. The floor of 0 covers a box
// narrower than its borders: 3 pixels would otherwise give -1.
int PictureBox::InnerWidthPixels() const {
  const long outer = std::lround(width_twips_ / TwipsPerUnit(kScalePixels, false));
  return static_cast<int>(std::max<long>(0, outer - 2 * BorderPixels()));
}

int PictureBox::InnerHeightPixels() const {
  const long outer = std::lround(height_twips_ / TwipsPerUnit(kScalePixels, true));
  return static_cast<int>(std::max<long>(0, outer - 2 * BorderPixels()));
}

// Starts from the whole-pixel inner size, so the result matches the real surface and can differ
// slightly from the stored twips less the border.
double PictureBox::ScaleWidth() const { return ConvertScale(InnerWidthPixels(), kScalePixels, scale_mode_, false); }
double PictureBox::ScaleHeight() const { return ConvertScale(InnerHeightPixels(), kScalePixels, scale_mode_, true); }

double PictureBox::ScaleX(double value, int from, int to) const {
  return ConvertScale(value, from == 0 ? scale_mode_ : from, to == 0 ? scale_mode_ : to, false);
}
double PictureBox::ScaleY(double value, int from, int to) const {
  return ConvertScale(value, from == 0 ? scale_mode_ : from, to == 0 ? scale_mode_ : to, true);
}
// Like ScaleX, but 0 stands for the container's mode, the one that Left and Width are expressed
// in.
double PictureBox::ContainerScaleX(double value, int from, int to) const {
  const int mode = ContainerMode();
  return ConvertScale(value, from == 0 ? mode : from, to == 0 ? mode : to, false);
}
double PictureBox::ContainerScaleY(double value, int from, int to) const {
  const int mode = ContainerMode();
  return ConvertScale(value, from == 0 ? mode : from, to == 0 ? mode : to, true);
}

// Brings the surface in line with the current size and border. The window and dc_ keep their
// handles; only the bitmap behind them is exchanged.
void PictureBox::Resize() {
  raster::HandleTable* t = raster::HandleTable::Current();
  raster::Window* w = t ? t->WindowOf(window_) : nullptr;
  if (!w) return;
  const int nw = InnerWidthPixels(), nh = InnerHeightPixels();
  // A change too small to alter the pixel size keeps the bitmap. At 15 twips per pixel, going from
  // 1500 to 1504 twips still rounds to 100 pixels.
  if (w->surface && w->surface->width == nw && w->surface->height == nh) return;
  raster::BitmapPtr surface = MakeSurface(nw, nh, back_colour_);
  // What was drawn stays at the top-left corner; new area shows the background.
  if (surface && w->surface) raster::Blit(*surface, 0, 0, nw, nh, w->surface.get(), 0, 0, raster::rop::kSrcCopy);
  // Comes after the copy, since this assignment drops the box's hold on the old bitmap. With an
  // empty inner area it stores null, so the old drawing does not come back when the box grows
  // again.
  w->surface = std::move(surface);
}

void PictureBox::SetPicture(PicturePtr picture) {
  // Stored before drawing so that a later Cls can draw it again. The surface is not cleared first:
  // around a smaller picture, whatever was there before remains.
  picture_ = std::move(picture);
  if (picture_) picture_->Render(dc_, 0, 0, picture_->PixelWidth(), picture_->PixelHeight());
}

PicturePtr PictureBox::Image() const {
  const int w = InnerWidthPixels(), h = InnerHeightPixels();
  if (w <= 0 || h <= 0) return nullptr;
  raster::HandleTable* t = raster::HandleTable::Current();
  raster::Window* window = t ? t->WindowOf(window_) : nullptr;
  // Taken only when the surface's depth equals what the context reports; otherwise the drawing is
  // copied below into a bitmap compatible with the context.
  if (window && window->surface && window->surface->bpp == gdi::GetDeviceCaps(dc_, gdi::kBitsPixel)) {
    // The surface is already in the screen's format: the picture shares its memory.
    return Picture::FromBitmap(t->AddBitmap(raster::ShareBitmap(*window->surface, raster::BitmapKind::kDevice)));
  }
  const gdi::HBITMAP copy = gdi::CreateCompatibleBitmap(dc_, w, h);
  const gdi::HDC memory = gdi::CreateCompatibleDC(dc_);
  // Either creation may have failed alone, so both handles are passed for release before giving
  // up.
  if (copy == 0 || memory == 0) {
    gdi::DeleteObject(copy);
    gdi::DeleteDC(memory);
    return nullptr;
  }
  const gdi::HGDIOBJ previous = gdi::SelectObject(memory, copy);
  gdi::BitBlt(memory, 0, 0, w, h, dc_, 0, 0, gdi::kSrcCopy);
  // The copy must leave the memory context before that context is deleted and before the picture
  // receives it, because a bitmap can be selected into only one context at a time. It is not
  // deleted here on success, since the picture is built on it.
  gdi::SelectObject(memory, previous);
  gdi::DeleteDC(memory);
  return Picture::FromBitmap(copy);
}

// Makes a finished bitmap the box's surface without copying pixels, and resizes the box around it.
// A caller that keeps its own pointer goes on sharing those pixels with the box. The assigned
// picture is left alone, so a later Cls paints over the drawing.
bool ShowBitmap(PictureBox& box, std::shared_ptr<raster::Bitmap> drawing) {
  raster::HandleTable* t = raster::HandleTable::Current();
  raster::Window* window = t ? t->WindowOf(box.window_) : nullptr;
  // Only 24-bit bitmaps fit, the depth MakeSurface uses. On false neither the box nor the drawing
  // has been changed.
  if (!window || !drawing || drawing->bpp != 24) return false;
  // The reverse of InnerWidthPixels: a 200-pixel drawing with a border of 2 gives 204 pixels, or
  // 3060 twips at 15 per pixel, which reads back as 200 inside. Because the sizes agree, a later
  // Resize keeps this bitmap.
  box.width_twips_ = (drawing->width + 2 * box.BorderPixels()) * TwipsPerUnit(kScalePixels, false);
  box.height_twips_ = (drawing->height + 2 * box.BorderPixels()) * TwipsPerUnit(kScalePixels, true);
  drawing->kind = raster::BitmapKind::kDevice;
  drawing->selected_in = 0;
  window->surface = std::move(drawing);
  return true;
}

void PictureBox::PaintPicture(const platform::Picture& picture, double x, double y, std::optional<double> width,
                              std::optional<double> height) {
  // Converts from the box's scale mode to the nearest whole pixel, halves away from zero: at 15
  // twips per pixel, 22 twips gives 1 and 22.5 gives 2.
  const auto px = [&](double v, bool vertical) {
    return static_cast<int>(std::lround(ConvertScale(v, scale_mode_, kScalePixels, vertical)));
  };
  // An omitted size is already in pixels and skips the conversion. Each side is decided
  // separately, so giving only a width keeps the picture's own height and can change its
  // proportions.
  const int w = width ? px(*width, false) : picture.PixelWidth();
  const int h = height ? px(*height, true) : picture.PixelHeight();
  // A failed rendering is raised to the caller here, while SetPicture and Cls ignore the result.
  if (!picture.Render(dc_, px(x, false), px(y, true), w, h)) Raise(err::kInvalidPicture);
}

// The fill must come first or it would cover the picture. What PaintPicture drew is not recorded,
// so it is lost here.
void PictureBox::Cls() {
  gdi::FillSolid(dc_, 0, 0, InnerWidthPixels(), InnerHeightPixels(), back_colour_);
  if (picture_) picture_->Render(dc_, 0, 0, picture_->PixelWidth(), picture_->PixelHeight());
}

}  // namespace qor::platform
