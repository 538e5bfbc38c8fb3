/*
 * Turns a set of enumFILTER bits into the filter text of the open dialog by testing each row of
 * one fixed table, and cuts NUL-padded buffers back to their text.
 */
#include "qor/imaging/dialog/filter_text.h"

#include <array>

#include "qor/imaging/dialog/CDImage.h"

namespace qor::dialog {

namespace {

struct FilterRow {
  enumFILTER flag;
  const char16_t* label;
  const char16_t* pattern;
};

// The order the entries take in the dialog: PNG after WMF, the combined entry last.
constexpr std::array<FilterRow, 8> kRows{{
    {enumFILTER::BMP, u"Imagen de Mapa de Bits (*.bmp)", u"*.bmp"},
    {enumFILTER::EMF, u"Enhanced Metafile (*.emf)", u"*.emf"},
    {enumFILTER::GIF, u"archivos GIF (*.gif)", u"*.gif"},
    {enumFILTER::ICO, u"Archivo de Iconos (*.ico)", u"*.ico"},
    {enumFILTER::JPG, u"Archivo JPG (*.jpg)", u"*.jpg"},
    {enumFILTER::WMF, u"Windows Metafile (*.wmf)", u"*.wmf"},
    {enumFILTER::PNG, u"Archivos PNG (*.PNG)", u"*.PNG"},
    {enumFILTER::TODOSIMG, u"Todos los archivos de imagenes", u"*.PNG;*.JPG;*.JPEG;*.GIF;*.BMP;*.WMF;*.ICO"},
}};

}  // namespace

Text BuildFilterText(int32_t filter) {
  if (filter & static_cast<int32_t>(enumFILTER::TODOS)) return Text(u"Todos los Archivos (*.*)") + u'\0' + u"*.*";
  Text out;
  for (const FilterRow& row : kRows) {
    if (!(filter & static_cast<int32_t>(row.flag))) continue;
    // Each part gets a NUL in front: 258 (BMP 2 + PNG 256) adds the BMP pair, then the PNG pair.
    // Bits without a row add nothing.
    out += u'\0';
    out += row.label;
    out += u'\0';
    out += row.pattern;
  }
  // Drops the first row's leading NUL; empty text has no position 1 to cut from.
  return out.empty() ? out : out.substr(1);
}

Text TrimAtNull(TextView text) { return Text(text.substr(0, text.find(u'\0'))); }

}  // namespace qor::dialog
