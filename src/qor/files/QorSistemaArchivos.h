// QorSistemaArchivos: file and folder operations with Spanish prompts, and the application
// folder RutaApp. Failures follow the operation's own pattern: false without a message
// (ExisteArchivo, CrearFolder, ExisteRuta), a prompt (CopiarArchivo), the ErrorNum/ErrorDes
// outputs (BorrarArchivoGrupo, CrearRuta, BytesToFile), or an ErrorInfo raised to the caller
// (UbicacionArchivo, Listar, LeerTextoCompleto, BorrarDirectorio, DirectorioVacio).
#pragma once

#include <optional>
#include <span>

#include "qor/core/automation/Dispatch.h"
#include "qor/core/runtime/Export.h"
#include "qor/platform/fs/FileSystemObject.h"

namespace qor {

/// Paths accept "/" and "\" as separators; the paths the class builds use "/".
/// File and folder operations with Spanish prompts, and the application folder RutaApp.
class QOR_API QorSistemaArchivos : public Object {
 public:
  /// The class's member table: its name, identifiers and members, as late binding sees them.
  static const ClassInfo& Info();
  const ClassInfo& Class() const override { return Info(); }

  /// Reloads the calling thread's RutaApp from the stored setting.
  QorSistemaArchivos();

  /// The calling thread's application folder; writing it is not stored.
  const Text& RutaApp() const;
  /// Makes `value` the calling thread's application folder (not stored).
  void SetRutaApp(Text value);

  /// Whether a file ("FILE", the default) or a folder ("FOLDER") exists; letter case of the
  /// kind is ignored. For a file, writes its size and attribute bits. Another kind shows a
  /// message and answers true. Failures answer false; the outputs keep their values.
  bool ExisteArchivo(const Variant& NombreArchivo, float* Size = nullptr, int32_t* Atributos = nullptr,
                     const Variant& Tipo = Variant(u"FILE"));
  /// Creates one folder; false on any failure.
  bool CrearFolder(TextView RutaFolder);
  /// Copies a file, asking before it replaces one. AccionR: 1 copied, 2 replaced, 0 refused;
  /// unchanged when the source is missing or the copy failed (a message says which).
  void CopiarArchivo(TextView ArchivoOrigen, TextView ArchivoDestino, uint8_t& AccionR);
  /// The folder part of a path (before the last separator); the name and the extension
  /// (split at the first "." of the last level) go to the outputs. Error 5 without a separator.
  Text UbicacionArchivo(TextView Ruta, Text* NombreArchivo = nullptr, Text* Extension = nullptr);
  /// The names of the normal files that match a pattern, joined by ",".
  Text Listar(TextView Path);
  /// Deletes the normal files that match a pattern; false for a blank pattern (outputs
  /// untouched) and on failure (53 when nothing matches, in the outputs).
  bool BorrarArchivoGrupo(TextView Patron, int32_t* ErrorNum = nullptr, Text* ErrorDes = nullptr);
  /// A whole file as text of the system code page; failures are raised (53 when missing).
  Text LeerTextoCompleto(TextView strFileName);
  /// Writes bytes to Folder + StrFile + strExt (Folder empty: RutaApp + "/TEMP/", created when
  /// missing; the caller's Folder is changed) and returns the path. The earlier file is
  /// replaced whole or not at all. Failures give empty text and fill the outputs; a name
  /// or extension with wildcards fails with 52 before anything is deleted.
  Text BytesToFile(std::span<const uint8_t> bDatos, TextView StrFile = u"Prueba", TextView strExt = u".txt",
                   Text* Folder = nullptr, const Variant& DropFiles = Variant(true), int32_t* ErrorNum = nullptr,
                   Text* ErrorDes = nullptr);
  /// Whether a listing of Ruta with the mask Tipo yields a name. With Tipo 16 a separator is
  /// first appended to Ruta (the caller's variable), so the answer is whether the folder exists.
  bool ExisteRuta(Text& Ruta, int32_t Tipo = 32);
  /// Creates every missing level of a folder path; false on failure (outputs filled), the
  /// levels already made stay. A leading separator makes the path absolute.
  bool CrearRuta(TextView Ruta, int32_t* ErrorNum = nullptr, Text* ErrorDes = nullptr);
  /// Deletes a folder with everything in it; a missing folder shows a message.
  void BorrarDirectorio(Text directoryPath);
  /// True when a folder holds no entry but "."-names; false when it is missing.
  bool DirectorioVacio(Text RutaDirectorio);

 private:
  platform::FileSystemObject fso_;
  std::optional<platform::FileObject> lastFile_;
  std::optional<platform::FolderObject> lastFolder_;
};

}  // namespace qor
