// The dialog's text helpers: the filter list from the flags, how the dialog reads it back,
// file kinds by extension, and the multiple-selection result split into paths.
#include <gtest/gtest.h>

#include "qor/imaging/dialog/CDImage.h"
#include "qor/imaging/dialog/filter_text.h"
#include "qor/platform/dialog/filter_list.h"

namespace qor {
namespace {

using dialog::BuildFilterText;

// Joins the parts with one NUL between neighbours and none at the end, so an empty part in the
// middle shows up as two NULs in a row. The text is built piece by piece because a literal with
// NULs inside would be cut at the first one when converted to a string.
Text Nul(std::initializer_list<TextView> parts) {
  Text out;
  bool first = true;
  for (TextView p : parts) {
    if (!first) out += u'\0';
    out += p;
    first = false;
  }
  return out;
}

TEST(BuildFilterTextTest, FollowsTheTableOrderAndLetsAllFilesStandAlone) {
  struct Case {
    int32_t flags;
    Text expected;
  };
  const Case cases[] = {
      {enumFILTER::PNG | enumFILTER::WMF,
       Nul({u"Windows Metafile (*.wmf)", u"*.wmf", u"Archivos PNG (*.PNG)", u"*.PNG"})},
      {enumFILTER::TODOS | enumFILTER::PNG, Nul({u"Todos los Archivos (*.*)", u"*.*"})},
      {static_cast<int32_t>(enumFILTER::TODOS), Nul({u"Todos los Archivos (*.*)", u"*.*"})},
      {enumFILTER::TODOSIMG | enumFILTER::BMP,
       Nul({u"Imagen de Mapa de Bits (*.bmp)", u"*.bmp", u"Todos los archivos de imagenes",
            u"*.PNG;*.JPG;*.JPEG;*.GIF;*.BMP;*.WMF;*.ICO"})},
      {enumFILTER::JPG | enumFILTER::GIF | enumFILTER::ICO | enumFILTER::EMF,
       Nul({u"Enhanced Metafile (*.emf)", u"*.emf", u"archivos GIF (*.gif)", u"*.gif", u"Archivo de Iconos (*.ico)",
            u"*.ico", u"Archivo JPG (*.jpg)", u"*.jpg"})},
      {0, Text()},
      {4 | 16, Text()},  // bits that name no entry
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.flags);
    EXPECT_EQ(BuildFilterText(c.flags), c.expected);
  }
}

TEST(FilterListTest, ReadsTheListTheLibraryBuildsAndMatchesIgnoringCase) {
  // BuildFilterText puts no NUL after the last pattern; the one added here closes it.
  const Text filter = BuildFilterText(enumFILTER::PNG | enumFILTER::TODOSIMG) + u'\0';
  const std::vector<platform::FilterEntry> entries = platform::ParseFilterText(filter);
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].label, u"Archivos PNG (*.PNG)");
  // The single pattern text is split at its semicolons, one pattern for each of PNG, JPG, JPEG,
  // GIF, BMP, WMF and ICO.
  EXPECT_EQ(entries[1].patterns.size(), 7u);

  EXPECT_TRUE(platform::MatchesFilter(entries[0], u"casa.png"));
  // The pattern has to cover the name up to its end, so .png in the middle is not enough.
  EXPECT_FALSE(platform::MatchesFilter(entries[0], u"casa.png.txt"));
  EXPECT_TRUE(platform::MatchesFilter(entries[1], u"Foto.Jpeg"));
  EXPECT_TRUE(platform::MatchesFilter(entries[1], u"logo.ICO"));
  EXPECT_FALSE(platform::MatchesFilter(entries[1], u"notas.txt"));
}

TEST(FilterListTest, StopsAtTheEmptyLabelOrAnUnpairedOne) {
  EXPECT_TRUE(platform::ParseFilterText(Text()).empty());
  // The empty label ends the list, so B is dropped although it has a pattern.
  EXPECT_EQ(platform::ParseFilterText(Nul({u"A", u"*.a", u"", u"B", u"*.b"})).size(), 1u);
  // B has no pattern to go with it and is left out; the complete pair before it is kept.
  EXPECT_EQ(platform::ParseFilterText(Nul({u"A", u"*.a", u"B"})).size(), 1u);
  // Blanks around a pattern are trimmed, and the nothing after the last semicolon makes no third
  // pattern.
  const auto spaced = platform::ParseFilterText(Nul({u"A", u" *.a ; *.b ;"}));
  ASSERT_EQ(spaced.size(), 1u);
  EXPECT_EQ(spaced[0].patterns, (std::vector<Text>{u"*.a", u"*.b"}));
}

TEST(GetExtensionTest, ClassifiesByTheLastExtensionIgnoringCase) {
  struct Case {
    const char16_t* path;
    eSelectTypeImage kind;
  };
  // JPG, JPEG, GIF and BMP share OTROS, and the metafiles count as NINGUNO though the filter can
  // offer them. In the last path the dots belong to a folder name: what follows the final one is
  // punto/png, which is no known extension.
  const Case cases[] = {
      {u"C:\\fotos\\casa.PNG", ARCHIVO_PNG},
      {u"logo.ico", ARCHIVO_ICO},
      {u"foto.JPEG", OTROS},
      {u"a.jpg", OTROS},
      {u"b.Gif", OTROS},
      {u"c.bmp", OTROS},
      {u"dibujo.wmf", NINGUNO},
      {u"x.emf", NINGUNO},
      {u"sin_extension", NINGUNO},
      {u"", NINGUNO},
      {u"archivo.png.txt", NINGUNO},
      {u"/ruta.con.punto/png", NINGUNO},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(ToUtf8(c.path));
    EXPECT_EQ(clsCDImage::getExtension(c.path), c.kind);
  }
}

// The first path is the folder with its separator and the rest are full paths. A buffer holding a
// single path is split at its last separator, so the folder comes first and the same path again
// after it. The separator follows the style of the folder, and the root / does not get a second
// one. An empty buffer still gives one element, an empty text.
TEST(GetArrayFilesMultiSelectTest, SplitsTheBufferIntoFolderAndPaths) {
  struct Case {
    Text buffer;
    std::vector<Text> paths;
    Text rewritten;
  };
  // Forty NULs are an even run, which goes without a remainder; 41 and 32767 are odd.
  const Text pad(40, u'\0');
  const Case cases[] = {
      {Nul({u"C:\\fotos", u"a.png", u"b.jpg"}) + pad,
       {u"C:\\fotos\\", u"C:\\fotos\\a.png", u"C:\\fotos\\b.jpg"},
       Nul({u"C:\\fotos", u"a.png", u"b.jpg"})},
      // An odd run of NULs leaves one, which goes as the last character.
      {Nul({u"C:\\fotos", u"a.png", u"b.jpg"}) + Text(41, u'\0'),
       {u"C:\\fotos\\", u"C:\\fotos\\a.png", u"C:\\fotos\\b.jpg"},
       Nul({u"C:\\fotos", u"a.png", u"b.jpg"})},
      {u"C:\\fotos\\a.png" + pad, {u"C:\\fotos\\", u"C:\\fotos\\a.png"}, u"C:\\fotos\\a.png"},
      {Text(), {Text()}, Text()},
      {Text(32767, u'\0'), {Text()}, Text()},
      // The dialog of this platform gives native folders: they keep their own separator.
      {Nul({u"/home/ana/fotos", u"a.png", u"b.png"}) + pad,
       {u"/home/ana/fotos/", u"/home/ana/fotos/a.png", u"/home/ana/fotos/b.png"},
       Nul({u"/home/ana/fotos", u"a.png", u"b.png"})},
      {Nul({u"/", u"a.png", u"b.png"}) + pad, {u"/", u"/a.png", u"/b.png"}, Nul({u"/", u"a.png", u"b.png"})},
      {u"/home/ana/a.png" + pad, {u"/home/ana/", u"/home/ana/a.png"}, u"/home/ana/a.png"},
      // A cancelled dialog's seed name without a folder.
      {u"logo.ico" + pad, {Text(), u"logo.ico"}, u"logo.ico"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(ToUtf8(c.rewritten));
    // The call rewrites its argument, so it gets a copy and the const case stays as it is.
    Text buffer = c.buffer;
    EXPECT_EQ(clsCDImage::getArrayFilesMultiSelect(buffer), c.paths);
    EXPECT_EQ(buffer, c.rewritten);  // the caller's variable is changed in place
  }
}

}  // namespace
}  // namespace qor
