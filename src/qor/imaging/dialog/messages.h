// The texts the image dialog and its drawing show, character for character as the
// applications know them (the missing accent of "imagenes" and the lone "!" are the
// library's own).
#pragma once

namespace qor::dialog {

/// The preview box's control name on the owner window.
inline constexpr char16_t kPreviewBoxName[] = u"picImagecd";
/// The temporary box LoadIcon draws through.
inline constexpr char16_t kIconBoxName[] = u"Pic1";
/// The dialog's title when the caller gives none.
inline constexpr char16_t kDefaultTitle[] = u"Seleccionar archivo de imagen";
/// A sharing violation reported by the dialog.
inline constexpr char16_t kGeneralError[] = u"Error general!";
/// LoadIcon: the file is not there (followed by the path).
inline constexpr char16_t kIconNotFound[] = u"No se encontró el archivo: ";
/// LoadIcon: the file is there but holds no icon it can read.
inline constexpr char16_t kIconUnreadable[] = u"Error al leer la imagen";

}  // namespace qor::dialog
