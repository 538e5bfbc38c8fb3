/*
 * Offers file and folder operations to scripts, with failures reported in one of four ways: a
 * neutral false, a prompt, output arguments, or an error that reaches the caller. The methods do
 * the work through the platform layer, and the lambdas in Info() turn call arguments into native
 * ones and write the outputs back. The application folder is per thread, not per object, so
 * objects on one thread see each other's changes. ExisteArchivo and ExisteRuta also have side
 * effects that other methods here have to allow for: the first replaces the remembered file or
 * folder, the second may extend the path it is given.
 */
#include "qor/files/QorSistemaArchivos.h"

#include "qor/core/automation/Identifiers.h"
#include "qor/core/runtime/UserPrompt.h"
#include "qor/core/value/ValueOps.h"
#include "qor/files/AppFolder.h"
#include "qor/files/messages.h"
#include "qor/platform/fs/FileOps.h"
#include "qor/platform/fs/Listing.h"
#include "qor/platform/fs/Paths.h"
#include "qor/platform/fs/Wildcard.h"

namespace qor {
namespace {

using platform::IsSeparator;

// Output-argument pattern: the failure goes to ErrorNum/ErrorDes, which are written only then.
void WriteFailure(const ErrorInfo& e, int32_t* ErrorNum, Text* ErrorDes) {
  // Either pointer may be null when the caller does not want that part. On success neither is
  // touched, so an old error number stays in place.
  if (ErrorNum) *ErrorNum = e.Number();
  if (ErrorDes) *ErrorDes = e.Description();
}

// The pieces of a path between separators, empty ones included.
std::vector<Text> SplitLevels(TextView path) {
  std::vector<Text> pieces;
  size_t start = 0;
  // The loop runs one step past the end so that the last piece is closed like the others: "/a//b"
  // gives "", "a", "" and "b", and an empty path gives one empty piece.
  for (size_t i = 0; i <= path.size(); ++i) {
    if (i == path.size() || IsSeparator(path[i])) {
      pieces.emplace_back(path.substr(start, i - start));
      start = i + 1;
    }
  }
  return pieces;
}

}  // namespace

// Creating an object reloads the stored setting for the whole thread, which discards a folder set
// earlier through RutaApp by another object there.
QorSistemaArchivos::QorSistemaArchivos() { files::ReloadAppFolder(); }

const Text& QorSistemaArchivos::RutaApp() const { return files::AppFolder(); }

void QorSistemaArchivos::SetRutaApp(Text value) { files::SetAppFolder(std::move(value)); }

// Neutral result: false on any failure; an unknown kind prompts and answers true.
bool QorSistemaArchivos::ExisteArchivo(const Variant& NombreArchivo, float* Size, int32_t* Atributos,
                                       const Variant& Tipo) {
  try {
    // The conversion is inside the try, so a null Tipo (error 94) also answers false.
    Text kind = UpperCase(TextForm(Tipo));
    if (kind == u"FILE") {
      platform::FileObject file = fso_.GetFile(TextForm(NombreArchivo));
      if (Atributos) *Atributos = file.Attributes();
      // A float holds whole numbers exactly only up to 16777216, so the size of a larger file may
      // be rounded.
      if (Size) *Size = static_cast<float>(file.Size());
      // Moved last, after the outputs have been read from it. A file that cannot be obtained
      // leaves the previously remembered one in place.
      lastFile_ = std::move(file);
      return true;
    }
    if (kind == u"FOLDER") {
      lastFolder_ = fso_.GetFolder(TextForm(NombreArchivo));
      return true;
    }
    ShowPrompt(files::messages::UnknownType(TextForm(Tipo)), PromptButtons::Ok, PromptIcon::None);
    return true;
  } catch (const ErrorInfo&) {
    return false;
  }
}

// Neutral result.
bool QorSistemaArchivos::CrearFolder(TextView RutaFolder) {
  try {
    fso_.CreateFolder(RutaFolder);
    return true;
  } catch (const ErrorInfo&) {
    return false;
  }
}

// Prompt and stop: a failure shows "Ocurrio el error …" and leaves AccionR as it was.
void QorSistemaArchivos::CopiarArchivo(TextView ArchivoOrigen, TextView ArchivoDestino, uint8_t& AccionR) {
  try {
    // ExisteArchivo turns errors into false, so a NUL has to be caught before it is called;
    // otherwise the user would be told that the source is missing.
    platform::CheckNoNul(ArchivoOrigen);  // 52, not "no existe"
    platform::CheckNoNul(ArchivoDestino);
    // Starts as yes so that a copy with no existing destination goes ahead without a question.
    int pending = answer::kYes;
    if (!ExisteArchivo(Text(ArchivoOrigen))) {
      ShowPrompt(files::messages::SourceMissing(ArchivoOrigen), PromptButtons::Ok, PromptIcon::None);
      return;
    }
    uint8_t action = 1;
    if (ExisteArchivo(Text(ArchivoDestino))) {
      // Only an answer of yes leads to the copy; 2 then tells the caller that a file was replaced.
      pending = ShowPrompt(files::messages::ReplaceQuestion(ArchivoDestino), PromptButtons::YesNo, PromptIcon::None,
                           Text(files::messages::kReplaceTitle));
      action = 2;
    }
    if (pending == answer::kYes) {
      // The source is fetched again because the check on the destination may have left lastFile_
      // pointing at the destination file.
      lastFile_ = fso_.GetFile(ArchivoOrigen);
      lastFile_->Copy(ArchivoDestino, true);
      // Set only once the copy has succeeded, so an error on the way leaves the caller's value
      // alone.
      AccionR = action;
    } else {
      AccionR = 0;
    }
  } catch (const ErrorInfo& e) {
    ShowPrompt(files::messages::DiskError(e.Number(), e.Description()), PromptButtons::Ok, PromptIcon::Information,
               Text(files::messages::kDiskErrorTitle));
  }
}

// Raised: error 5 when the path has no separator.
Text QorSistemaArchivos::UbicacionArchivo(TextView Ruta, Text* NombreArchivo, Text* Extension) {
  size_t sep = platform::LastSeparator(Ruta);
  // A bare file name such as "a.txt" is refused here, before either output is written.
  if (sep == TextView::npos) Raise(err::kInvalidArgument);
  TextView file = Ruta.substr(sep + 1);
  // The first dot splits the name, not the last: "C:/x/b.tar.gz" gives folder "C:/x", name "b" and
  // extension "tar.gz". With no dot the whole file part is the name and the extension is empty.
  size_t dot = file.find(u'.');
  if (NombreArchivo) *NombreArchivo = Text(file.substr(0, dot));
  if (Extension) *Extension = dot == TextView::npos ? Text() : Text(file.substr(dot + 1));
  // The separator is left out, so "/a.txt" gives an empty folder. Ruta is read again here after
  // the outputs were written, so it must not be a view of either output text.
  return Text(Ruta.substr(0, sep));
}

// Raised.
Text QorSistemaArchivos::Listar(TextView Path) {
  platform::PatternListing listing(Path, platform::attr::kNormal);
  Text joined;
  for (const Text& name : listing.Names()) {
    // The comma goes before every name but the first, so there is none at the end; no match gives
    // an empty text.
    if (!joined.empty()) joined += u',';
    joined += name;
  }
  return joined;
}

// Output arguments.
bool QorSistemaArchivos::BorrarArchivoGrupo(TextView Patron, int32_t* ErrorNum, Text* ErrorDes) {
  // A blank pattern is turned away before any deletion. ErrorNum and ErrorDes stay as they were,
  // so false does not always come with an error number.
  if (Trim(Patron).empty()) return false;
  try {
    platform::DeleteByPattern(Patron);
    return true;
  } catch (const ErrorInfo& e) {
    WriteFailure(e, ErrorNum, ErrorDes);
    return false;
  }
}

// Raised.
Text QorSistemaArchivos::LeerTextoCompleto(TextView strFileName) {
  platform::TextStream stream = fso_.OpenTextFile(strFileName);
  // A stream already at its end skips the loop, so an empty file gives an empty text without a
  // read.
  Text text;
  while (!stream.AtEndOfStream()) text += stream.ReadAll();
  stream.Close();
  return text;
}

// Output arguments.
Text QorSistemaArchivos::BytesToFile(std::span<const uint8_t> bDatos, TextView StrFile, TextView strExt, Text* Folder,
                                     const Variant& /*DropFiles*/, int32_t* ErrorNum, Text* ErrorDes) {
  Text localFolder;
  // A reference, so the default folder and the separator added below reach the caller's Folder
  // when one was passed.
  Text& folder = Folder ? *Folder : localFolder;
  try {
    // The name is one file's: a wildcard, a separator or a ".." would reach other files.
    if (platform::HasWildcards(StrFile) || platform::HasWildcards(strExt)) Raise(err::kBadFileName);
    // Runs before the folder is tested or created, so a refused name leaves nothing behind on
    // disk.
    if (StrFile.find_first_of(u"/\\") != TextView::npos || strExt.find_first_of(u"/\\") != TextView::npos ||
        StrFile.find(u"..") != TextView::npos) {
      Raise(err::kBadFileName);
    }
    // Nor may a NUL make the folder look missing and send the file to the fallback folder.
    for (TextView part : {TextView(folder), StrFile, strExt}) platform::CheckNoNul(part);
    if (folder.empty()) folder = RutaApp() + u"/TEMP/";
    // Only the file written is replaced (atomically): no other version of it is deleted.
    Text path;
    // ExisteRuta adds the missing "/" to `folder` even when it answers false, and the joins depend
    // on it: "C:/out" becomes "C:/out/", then "C:/out/Prueba.txt".
    if (ExisteRuta(folder, platform::attr::kFolder) || CrearRuta(folder)) {
      path = folder + Text(StrFile) + Text(strExt);
    } else {
      // When the folder can be neither found nor created, the file goes straight into the
      // application folder. This is not reported as an error, and Folder still names the folder
      // asked for, so only the returned path tells where the bytes went.
      path = RutaApp() + u"/" + Text(StrFile) + Text(strExt);
    }
    platform::WriteFileAtomically(platform::NativePath(path), bDatos);
    return path;
  } catch (const ErrorInfo& e) {
    WriteFailure(e, ErrorNum, ErrorDes);
    return Text();
  }
}

// Neutral result.
bool QorSistemaArchivos::ExisteRuta(Text& Ruta, int32_t Tipo) {
  // The separator is added to the caller's own text and stays there whatever the answer. Other
  // masks leave the path unchanged.
  if (Tipo == platform::attr::kFolder && !platform::EndsWithSeparator(Ruta)) Ruta += u'/';
  try {
    return !Trim(platform::PatternListing::First(Ruta, Tipo)).empty();
  } catch (const ErrorInfo&) {
    return false;
  }
}

// Output arguments.
bool QorSistemaArchivos::CrearRuta(TextView Ruta, int32_t* ErrorNum, Text* ErrorDes) {
  // An empty path, like a network path with only a server below, gives false without filling in
  // the error outputs.
  if (Ruta.empty()) return false;
  try {
    Text trimmed = Trim(Ruta);
    Text prefix;
    TextView rest = Ruta;
    bool relative = true;
    // For "//srv/share/a" the prefix is "//srv/" and the rest "/share/a", so the server is never
    // probed or created as a folder. This branch works on the trimmed text because the slashes
    // must be at its very start.
    if (trimmed.size() >= 2 && IsSeparator(trimmed[0]) && IsSeparator(trimmed[1])) {
      // A network path: the server part is the prefix, the share is the first level.
      size_t sep = TextView(trimmed).find_first_of(u"/\\", 2);
      if (sep == TextView::npos) return false;
      prefix = trimmed.substr(0, sep + 1);
      rest = TextView(trimmed).substr(sep);
      relative = false;
    } else if (IsSeparator(Ruta[0])) {
      prefix = u"/";  // absolute, not relative to the current folder
      relative = false;
    }
    Text built;
    bool first = true;
    for (const Text& level : SplitLevels(rest)) {
      // Doubled, leading and trailing separators yield empty levels, which name no folder.
      if (level.empty()) continue;
      // The prefix counts only once: it is cleared right after the first level, and from then on
      // `built` carries it. "/a/b" is built as "/a/" and then "/a/b/".
      built = prefix + built + level + u"/";
      prefix.clear();
      // A first level such as "C:" is a drive, not a folder to create; it stays in `built` as the
      // start of the levels after it.
      bool drive = first && relative && level.back() == u':';
      first = false;
      if (drive) continue;
      // Probed through a copy because ExisteRuta takes a text it may change. Levels are made from
      // the outside in, as each needs its parent, and those already made remain if a later one
      // fails.
      Text probe = built;
      if (!ExisteRuta(probe, platform::attr::kFolder)) platform::MakeFolder(built);
    }
    return true;
  } catch (const ErrorInfo& e) {
    WriteFailure(e, ErrorNum, ErrorDes);
    return false;
  }
}

// Raised: a failing deletion reaches the caller.
void QorSistemaArchivos::BorrarDirectorio(Text directoryPath) {
  platform::FileSystemObject fso;
  // The folder the text names, ".." resolved without going through links; a last level of
  // "." or ".." is refused here, before anything is looked at.
  const Text folder = platform::PathText(platform::FolderPathForDeletion(directoryPath));
  if (fso.FolderExists(folder)) {
    // The test and the deletion use the same resolved text, not the caller's, so both concern the
    // same folder. The true asks for read-only content to be deleted as well.
    fso.DeleteFolder(folder, true);
  } else {
    ShowPrompt(Text(files::messages::kFolderMissing), PromptButtons::Ok, PromptIcon::None);
  }
}

// Raised.
bool QorSistemaArchivos::DirectorioVacio(Text RutaDirectorio) {
  platform::FileSystemObject fso;
  // A missing folder also answers false, so false alone does not prove that the folder has
  // content.
  if (!fso.FolderExists(RutaDirectorio)) return false;
  Text full = fso.GetFolder(RutaDirectorio).Path();
  // The folder mask adds subfolders to the ordinary files in the listing, so a folder holding only
  // another folder is not empty.
  platform::PatternListing listing(full + u"/*.*", platform::attr::kFolder);
  for (Text name = listing.Next(); !name.empty(); name = listing.Next()) {
    // Names beginning with a dot do not count, which covers the "." and ".." entries; the first
    // other name settles the answer.
    if (name[0] != u'.') return false;
  }
  return true;
}

// ---- Member table, in type-library order --------------------------------------------------

namespace {

// An optional output argument: a slot to write, or none when the caller left it out.
template <class T>
struct Out {
  std::optional<T> value;
  // The pointer leads into this object's own storage, so the Out must stay alive, and must not be
  // copied in its place, until the call has finished.
  T* Ptr() { return value ? &*value : nullptr; }
};

Out<int32_t> OutInt32(CallArgs& a, size_t i) {
  // The caller's present value is loaded first, so a method that does not write the slot hands the
  // same value back.
  return {a.IsMissing(i) ? std::nullopt : std::optional<int32_t>(a.Int32Arg(i))};
}
Out<Text> OutText(CallArgs& a, size_t i) { return {a.IsMissing(i) ? std::nullopt : std::optional<Text>(a.TextArg(i))}; }

template <class T>
void WriteBack(CallArgs& a, size_t i, const Out<T>& out) {
  if (out.value) a.Write(i, Variant(*out.value));
}

// The ErrorNum/ErrorDes pair at positions `at` and `at + 1`: `call` gets their slots (null for
// one the caller left out), and what it wrote goes back to the caller's arguments.
template <class Call>
auto WithErrorOuts(CallArgs& a, size_t at, Call call) {
  Out<int32_t> number = OutInt32(a, at);
  Out<Text> description = OutText(a, at + 1);
  // If `call` raises, the two writes below are skipped and the caller's arguments keep their
  // values.
  auto result = call(number.Ptr(), description.Ptr());
  WriteBack(a, at, number);
  WriteBack(a, at + 1, description);
  return result;
}

}  // namespace

const ClassInfo& QorSistemaArchivos::Info() {
  using S = QorSistemaArchivos;
  // Built once, on the first call, and shared by all objects of the class. The argument positions
  // used in the lambdas must match the order in which each member's arguments are declared.
  static const ClassInfo info =
      ClassBuilder<S>("QorSistemaArchivos", ids::kQorSistemaArchivos, Instancing::Global)
          .Doc("Operaciones con archivos y carpetas con avisos en español, y la carpeta de la aplicación RutaApp.")
          .Get("RutaApp", [](S& s, CallArgs&) { return Variant(s.RutaApp()); })
          .Let("RutaApp",
               [](S& s, CallArgs& a) {
                 // The assigned value is taken from the last position, whatever number of
                 // arguments comes with it.
                 s.SetRutaApp(a.TextArg(a.Count() - 1));
                 return Variant();
               })
          .Doc("La carpeta de la aplicación del hilo; al escribirla no se guarda.")
          .Method("ExisteArchivo", {Arg("NombreArchivo"), Opt("Size"), Opt("Atributos"), Opt("Tipo", Variant(u"FILE"))},
                  [](S& s, CallArgs& a) {
                    Out<float> size{a.IsMissing(1) ? std::nullopt : std::optional<float>(a.SingleArg(1))};
                    Out<int32_t> attributes = OutInt32(a, 2);
                    bool found = s.ExisteArchivo(a[0], size.Ptr(), attributes.Ptr(), a[3]);
                    WriteBack(a, 1, size);
                    WriteBack(a, 2, attributes);
                    return Variant(found);
                  })
          .Doc(
              "Si existe un archivo (Tipo \"FILE\") o una carpeta (\"FOLDER\"); de un archivo escribe su tamaño y "
              "atributos.")
          .Method("CrearFolder", {Arg("RutaFolder")},
                  [](S& s, CallArgs& a) { return Variant(s.CrearFolder(a.TextArg(0))); })
          .Doc("Crea una carpeta; falso ante cualquier fallo.")
          .Method("CopiarArchivo", {Arg("ArchivoOrigen"), Arg("ArchivoDestino"), Arg("AccionR")},
                  [](S& s, CallArgs& a) {
                    // Read before the copy because a failed copy leaves `action` alone, and this
                    // value is then what goes back to the caller.
                    uint8_t action = a.ByteArg(2);
                    s.CopiarArchivo(a.TextArg(0), a.TextArg(1), action);
                    a.Write(2, Variant(action));
                    return Variant();
                  })
          .Doc(
              "Copia un archivo, preguntando antes de reemplazar otro; AccionR: 1 copiado, 2 reemplazado, 0 rechazado.")
          .Method("UbicacionArchivo",
                  {Arg("Ruta"), Opt("NombreArchivo", Variant(Text())), Opt("Extension", Variant(Text()))},
                  [](S& s, CallArgs& a) {
                    Text name = a.TextArg(1), extension = a.TextArg(2);
                    Text folder = s.UbicacionArchivo(a.TextArg(0), &name, &extension);
                    a.Write(1, Variant(name));
                    a.Write(2, Variant(extension));
                    return Variant(folder);
                  })
          .Doc(
              "La carpeta de una ruta (antes del último separador); el nombre y la extensión van a los argumentos de "
              "salida.")
          .Method("Listar", {Arg("Path")}, [](S& s, CallArgs& a) { return Variant(s.Listar(a.TextArg(0))); })
          .Doc("Los nombres de los archivos normales que cumplen un patrón, separados por \",\".")
          .Method("BorrarArchivoGrupo",
                  {Arg("Patron"), Opt("ErrorNum", Variant(int32_t{0})), Opt("ErrorDes", Variant(Text()))},
                  [](S& s, CallArgs& a) {
                    return Variant(WithErrorOuts(a, 1, [&](int32_t* number, Text* description) {
                      return s.BorrarArchivoGrupo(a.TextArg(0), number, description);
                    }));
                  })
          .Doc("Borra los archivos normales que cumplen un patrón; falso con un patrón en blanco o ante un fallo.")
          .Method("LeerTextoCompleto", {Arg("strFileName")},
                  [](S& s, CallArgs& a) { return Variant(s.LeerTextoCompleto(a.TextArg(0))); })
          .Doc("Un archivo entero como texto de la página de códigos del sistema; error 53 si no existe.")
          .Method("BytesToFile",
                  {Arg("bDatos"), Opt("StrFile", Variant(u"Prueba")), Opt("strExt", Variant(u".txt")),
                   Opt("Folder", Variant(Text())), Opt("DropFiles", Variant(true)),
                   Opt("ErrorNum", Variant(int32_t{0})), Opt("ErrorDes", Variant(Text()))},
                  [](S& s, CallArgs& a) {
                    const Variant& data = a[0];
                    // Checked outside the error pair, so anything but a byte array raises error 13
                    // to the caller instead of filling ErrorNum.
                    if (!data.IsArray() || data.ArrayRef().element != VarKind::Byte) Raise(err::kTypeMismatch);
                    Text folder = a.TextArg(3);
                    Text path = WithErrorOuts(a, 5, [&](int32_t* number, Text* description) {
                      return s.BytesToFile(data.ArrayRef().bytes, a.TextArg(1), a.TextArg(2), &folder, a[4], number,
                                           description);
                    });
                    // Returns the folder actually tried, including the default and the added
                    // separator.
                    a.Write(3, Variant(folder));
                    return Variant(path);
                  })
          .Doc(
              "Escribe bytes en Folder + StrFile + strExt (Folder vacío: RutaApp/TEMP/) y devuelve la ruta; vacía si "
              "falla.")
          .Method("ExisteRuta", {Arg("Ruta"), Opt("Tipo", Variant(int32_t{32}))},
                  [](S& s, CallArgs& a) {
                    Text path = a.TextArg(0);
                    bool found = s.ExisteRuta(path, a.Int32Arg(1));
                    // Passes back the separator ExisteRuta may have added, also when nothing was
                    // found.
                    a.Write(0, Variant(path));
                    return Variant(found);
                  })
          .Doc("Si un listado de Ruta con la máscara Tipo da algún nombre; con Tipo 16, si existe la carpeta.")
          .Method("CrearRuta", {Arg("Ruta"), Opt("ErrorNum", Variant(int32_t{0})), Opt("ErrorDes", Variant(Text()))},
                  [](S& s, CallArgs& a) {
                    return Variant(WithErrorOuts(a, 1, [&](int32_t* number, Text* description) {
                      return s.CrearRuta(a.TextArg(0), number, description);
                    }));
                  })
          .Doc("Crea cada nivel que falte de una ruta de carpetas; falso si falla (ErrorNum y ErrorDes dicen por qué).")
          .Method("BorrarDirectorio", {Arg("directoryPath").ByVal()},
                  [](S& s, CallArgs& a) {
                    s.BorrarDirectorio(a.TextArg(0));
                    return Variant();
                  })
          .Doc("Borra una carpeta con todo su contenido; si no existe, muestra un aviso.")
          .Method("DirectorioVacio", {Arg("RutaDirectorio").ByVal()},
                  [](S& s, CallArgs& a) { return Variant(s.DirectorioVacio(a.TextArg(0))); })
          .Doc("Verdadero si una carpeta no tiene más entradas que las de \".\"; falso si no existe.")
          .Build();
  return info;
}

}  // namespace qor
