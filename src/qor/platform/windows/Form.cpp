/*
 * Implements a window with a fixed client size, a scale mode and a controls collection. The client
 * size is kept in pixels and converted at each read, so a new scale mode changes what ScaleWidth
 * and ScaleHeight report but not the window. The constructor registers the window in the current
 * handle table and the destructor removes it. The collection refers back to its form through a
 * weak pointer, so it can be made only once a shared pointer owns the form: Create does it at
 * once, ControlsObject at the first use.
 */
#include "qor/platform/windows/Form.h"

#include "qor/core/automation/Identifiers.h"
#include "qor/core/runtime/ErrorInfo.h"
#include "qor/platform/raster/HandleTable.h"
#include "qor/platform/raster/ScaleMode.h"
#include "qor/platform/raster/Screen.h"
#include "qor/platform/raster/blit.h"

namespace qor::platform {

namespace {
constexpr ids::ClassIds kFormIds{"{66D9F5BC-F3AF-47AC-831E-7B21463AF259}", "{EE887288-5396-43D4-AE18-1ABD2C1D3498}"};
// The frame around the client area: borders and the caption, in pixels.
constexpr int kFrameX = 16;
constexpr int kFrameY = 39;

// An omitted scale mode takes the fallback: ScaleX and ScaleY pass 8 (HIMETRIC) for the source and
// 0 (the form's own mode) for the target.
int ModeArg(const CallArgs& a, size_t i, int fallback) { return a.IsMissing(i) ? fallback : a.Int16Arg(i); }
}  // namespace

const ClassInfo& Form::Info() {
  static const ClassInfo info =
      ClassBuilder<Form>("Form", kFormIds, Instancing::Private)
          .Doc("Un formulario: contenedor de controles con su modo de escala.")
          .Get("Name", [](Form& f, CallArgs&) { return Variant(f.Name()); })
          .Doc("El nombre del formulario.")
          .Get("hWnd", [](Form& f, CallArgs&) { return Variant(static_cast<int32_t>(f.hWnd())); })
          .Doc("El identificador de la ventana.")
          .Get("ScaleMode", [](Form& f, CallArgs&) { return Variant(f.ScaleMode()); })
          .Let("ScaleMode",
               [](Form& f, CallArgs& a) {
                 f.SetScaleMode(a.Int16Arg(a.Count() - 1));
                 return Variant();
               })
          .Doc("El modo de escala de las medidas del área cliente (1 twips, 3 píxeles...).")
          .Get("Width", [](Form& f, CallArgs&) { return Variant(static_cast<float>(f.Width())); })
          .Doc("El ancho exterior en twips (área cliente y marco).")
          .Get("Height", [](Form& f, CallArgs&) { return Variant(static_cast<float>(f.Height())); })
          .Doc("El alto exterior en twips (área cliente y marco).")
          .Get("ScaleWidth", [](Form& f, CallArgs&) { return Variant(static_cast<float>(f.ScaleWidth())); })
          .Doc("El ancho del área cliente en el modo de escala del formulario.")
          .Get("ScaleHeight", [](Form& f, CallArgs&) { return Variant(static_cast<float>(f.ScaleHeight())); })
          .Doc("El alto del área cliente en el modo de escala del formulario.")
          .Get("Controls", [](Form& f, CallArgs&) { return Variant(ObjectPtr(f.ControlsObject())); })
          .Doc("La colección de controles del formulario.")
          .Method("ScaleX", {Arg("Width"), Opt("FromScale"), Opt("ToScale")},
                  [](Form& f, CallArgs& a) {
                    // With both modes omitted and the form still in twips, 2540 HIMETRIC (one
                    // inch) gives 1440.
                    return Variant(static_cast<float>(f.ScaleX(a.SingleArg(0), ModeArg(a, 1, 8), ModeArg(a, 2, 0))));
                  })
          .Doc("Convierte un ancho entre modos de escala (por omisión de HIMETRIC al modo del formulario).")
          .Method("ScaleY", {Arg("Height"), Opt("FromScale"), Opt("ToScale")},
                  [](Form& f, CallArgs& a) {
                    return Variant(static_cast<float>(f.ScaleY(a.SingleArg(0), ModeArg(a, 1, 8), ModeArg(a, 2, 0))));
                  })
          .Doc("Convierte un alto entre modos de escala (por omisión de HIMETRIC al modo del formulario).")
          .Build();
  return info;
}

std::shared_ptr<Form> Form::Create(Text name, int client_width_px, int client_height_px) {
  auto form = std::make_shared<Form>(std::move(name), client_width_px, client_height_px);
  form->controls_ = std::make_shared<ControlsCollection>(form);
  return form;
}

const std::shared_ptr<ControlsCollection>& Form::ControlsObject() {
  if (!controls_) {
    // The lock yields null for a form that no shared pointer owns, such as one on the stack.
    std::shared_ptr<Form> self = std::static_pointer_cast<Form>(weak_from_this().lock());
    if (!self) Raise(err::kObjectNotSet);
    controls_ = std::make_shared<ControlsCollection>(self);
  }
  return controls_;
}

Form::Form(Text name, int client_width_px, int client_height_px)
    : name_(std::move(name)),
      client_w_(client_width_px > 0 ? client_width_px : 1),
      client_h_(client_height_px > 0 ? client_height_px : 1) {
  // Without a current handle table the form still keeps its sizes and scale mode, and window_
  // stays 0. The surface uses the members, not the parameters, because they are already raised to
  // at least 1.
  if (raster::HandleTable* t = raster::HandleTable::Current()) {
    raster::BitmapPtr surface = raster::MakeBitmap(client_w_, client_h_, 24, true, raster::BitmapKind::kDevice);
    if (surface) raster::Fill(*surface, 0, 0, client_w_, client_h_, raster::ResolveColor(gdi::kButtonFace));
    window_ = t->AddWindow(std::move(surface));
  }
}

Form::~Form() {
  // The controls are let go while the form's window is still registered. A control held elsewhere
  // outlives the form and finds its weak reference expired.
  controls_.reset();
  if (raster::HandleTable* t = raster::HandleTable::Current()) t->Remove(window_);
}

void Form::SetScaleMode(int16_t mode) {
  // Checked before storing, so scale_mode_ holds a valid code at all times and the conversions
  // below can pass it on as it is.
  if (!ValidScaleMode(mode)) Raise(err::kInvalidPropertyValue);
  scale_mode_ = mode;
}

// A 640-pixel client area is 656 pixels outside; at 15 twips per pixel (96 dots per inch) that is
// 9840 twips.
double Form::Width() const { return ConvertScale(client_w_ + kFrameX, kScalePixels, kScaleTwips, false); }
double Form::Height() const { return ConvertScale(client_h_ + kFrameY, kScalePixels, kScaleTwips, true); }
double Form::ScaleWidth() const { return ConvertScale(client_w_, kScalePixels, scale_mode_, false); }
double Form::ScaleHeight() const { return ConvertScale(client_h_, kScalePixels, scale_mode_, true); }

// ScaleX(v, 0, 3) turns a length in the form's own units into pixels, whatever its mode is at that
// moment.
double Form::ScaleX(double value, int from, int to) const {
  return ConvertScale(value, from == 0 ? scale_mode_ : from, to == 0 ? scale_mode_ : to, false);
}
double Form::ScaleY(double value, int from, int to) const {
  return ConvertScale(value, from == 0 ? scale_mode_ : from, to == 0 ? scale_mode_ : to, true);
}

}  // namespace qor::platform
