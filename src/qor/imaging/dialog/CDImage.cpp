// clsCDImage: members and late-bound table.
#include "qor/imaging/dialog/CDImage.h"

#include "qor/core/automation/Identifiers.h"
#include "qor/core/runtime/UserPrompt.h"
#include "qor/imaging/dialog/messages.h"
#include "qor/imaging/loaders/png_loader.h"

namespace qor {

// The loader is made on the first call and kept in png_, so later calls reuse it. BackColor passes
// through unchecked; the cast only turns the signed value late-bound callers send into the
// loader's colour type.
platform::PicturePtr clsCDImage::LoadPng(const Text& filenamePng, platform::Form& OwnerForm, int32_t BackColor) {
  if (!png_) png_ = std::make_unique<png::PngLoader>();
  return png_->LoadPng(filenamePng, OwnerForm, static_cast<gdi::ColorRef>(BackColor));
}

namespace {

// The box argument of the drawing members: without one they tell the failure as for any other.
platform::PictureBoxPtr BoxArg(CallArgs& a, size_t i) { return a.ObjectArgAs<platform::PictureBox>(i); }

// Shows the error's standard text instead of raising it. CreateThumbNail and CreateImgMini take
// the box by reference, so they cannot report a missing one themselves.
void TellNoBox() { ShowPrompt(StandardDescription(err::kObjectNotSet), PromptButtons::Ok, PromptIcon::None); }

// A null picture reaches the late-bound caller as Nothing, not as a Variant around a null pointer.
Variant PictureOrNothing(const platform::PicturePtr& p) { return p ? Variant(p) : Nothing(); }

}  // namespace

const ClassInfo& clsCDImage::Info() {
  using C = clsCDImage;
  static const ClassInfo info =
      ClassBuilder<C>("clsCDImage", ids::kClsCDImage, Instancing::Creatable)
          .Doc("El diálogo de abrir imágenes con vista previa, y miniaturas, iconos y carga de PNG.")
          .Get("SelectedTypeImage",
               [](C& c, CallArgs&) { return Variant(static_cast<int32_t>(c.SelectedTypeImage())); })
          .Doc(
              "El tipo del archivo que devolvió el último diálogo (ARCHIVO_PNG antes de ninguno, NINGUNO tras una "
              "selección múltiple).")
          .Method("ShowOpenFileDialog",
                  {Arg("OwnerForm").ByVal(), Arg("Filter"), Opt("IDir", Variant(u"")),
                   Opt("Title", Variant(dialog::kDefaultTitle)), Opt("Index", Variant(int32_t{0})), Opt("sFileName"),
                   Opt("bMultiSelected", Variant(false))},
                  [](C& c, CallArgs& a) {
                    std::optional<Text> file;
                    if (!a.IsMissing(5)) file = a.TextArg(5);
                    return Variant(c.ShowOpenFileDialog(a.ObjectArg(0), a.Int32Arg(1), a.TextArg(2), a.TextArg(3),
                                                        a.Int32Arg(4), file, a.BoolArg(6)));
                  })
          .Doc(
              "Muestra el diálogo de abrir archivo sobre OwnerForm, con vista previa; devuelve la ruta elegida "
              "(sFileName si se cancela).")
          .Method("getArrayFilesMultiSelect", {Arg("arrFiles")},
                  [](C&, CallArgs& a) {
                    Text files = a.TextArg(0);
                    std::vector<Text> paths = getArrayFilesMultiSelect(files);
                    a.Write(0, Variant(files));
                    return Variant::TextArray(paths);
                  })
          .Doc("Las rutas de una selección múltiple: el elemento 0 es la carpeta, luego una ruta completa por archivo.")
          .Method("getExtension", {Arg("Path")},
                  [](C&, CallArgs& a) { return Variant(static_cast<int32_t>(getExtension(a.TextArg(0)))); })
          .Doc("El tipo de un archivo según su extensión (sin distinguir mayúsculas).")
          .Method("CreateThumbNail", {Arg("img"), Arg("pPicBox"), Opt("Tamaño", Variant(int16_t{0}))},
                  [](C& c, CallArgs& a) {
                    platform::PictureBoxPtr box = BoxArg(a, 1);
                    if (!box) {
                      TellNoBox();
                      return Variant();
                    }
                    return c.CreateThumbNail(a.ObjectArgAs<platform::Picture>(0), *box, a.Int16Arg(2));
                  })
          .Doc(
              "Dibuja img centrada en el cuadro sin ampliarla; con Tamaño > 0, en un cuadrado de ese lado arriba a la "
              "izquierda.")
          .Method("CreateImgMini", {Arg("img"), Arg("pPicBox"), Arg("HW")},
                  [](C& c, CallArgs& a) {
                    platform::PictureBoxPtr box = BoxArg(a, 1);
                    if (!box) {
                      TellNoBox();
                      return Variant();
                    }
                    return c.CreateImgMini(a.ObjectArgAs<platform::Picture>(0), *box, a.SingleArg(2));
                  })
          .Doc(
              "Hace del cuadro un cuadrado cuyo lado es el lado mayor de la imagen escalado a HW píxeles y la dibuja "
              "centrada.")
          .Method("LoadIcon",
                  {Arg("sPathIco"), Arg("OwnerForm"), Opt("ANCHO_ICON", Variant(int16_t{32})),
                   Opt("ALTO_ICON", Variant(int16_t{32})), Opt("BackColorIcon", Variant(int32_t{-1}))},
                  [](C& c, CallArgs& a) {
                    return PictureOrNothing(
                        c.LoadIcon(a.TextArg(0), a.ObjectArg(1), a.Int16Arg(2), a.Int16Arg(3), a.Int32Arg(4)));
                  })
          .Doc(
              "Un archivo de icono dibujado sobre BackColorIcon como imagen de mapa de bits; Nothing si el archivo no "
              "existe.")
          .Method(
              "LoadPng",
              {Arg("filenamePng"), Arg("OwnerForm"), Opt("BackColor", Variant(static_cast<int32_t>(gdi::kButtonFace)))},
              [](C& c, CallArgs& a) {
                auto form = a.ObjectArgAs<platform::Form>(1);
                if (!form) Raise(err::kObjectNotSet);
                platform::PicturePtr picture = c.LoadPng(a.TextArg(0), *form, a.Int32Arg(2));
                return picture ? Variant(picture) : Nothing();
              })
          .Doc("La imagen de un archivo PNG, con la transparencia compuesta sobre BackColor; Nothing si falla.")
          .Build();
  return info;
}

}  // namespace qor
