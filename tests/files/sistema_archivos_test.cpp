// QorSistemaArchivos against real temporary folders, with scripted prompt answers.
#include "qor/files/QorSistemaArchivos.h"

#include <gmock/gmock.h>
#include <sys/stat.h>

#include <cerrno>
#include <thread>

#include "FsFixture.h"
#include "TestUtil.h"
#include "qor/core/automation/Registry.h"
#include "qor/files/AppFolder.h"
#include "qor/platform/fs/FileOps.h"
#include "qor/platform/fs/SharedLibrary.h"
#include "qor/platform/settings/SettingsStore.h"

namespace qor {
namespace {

// Runs QorSistemaArchivos against a temporary folder, with a scripted prompt in place of a user.
// Paths are given relative to that folder: P() turns them into the Text the calls take, N() into
// the path the system functions take. Prompts are checked through prompt_, and a test queues its
// answers there before the call that asks.
class SistemaArchivosTest : public test::FsFixture {
 protected:
  // The count check makes a prompt left from an earlier step fail the test, so tests with several
  // steps call prompt_->Clear() between them. The reference points into the records, so use it
  // before the next Clear().
  const PromptRequest& OnlyPrompt() const {
    EXPECT_EQ(prompt_->Records().size(), 1u);
    return prompt_->Records().back().request;
  }
  // Constructed with the fixture, before SetUp() and the test body, so a setting saved in the body
  // comes too late for its constructor. The RutaApp tests create objects of their own for that
  // reason.
  QorSistemaArchivos fs_;
};

// The outputs are written only when a file is found: five bytes give 5.0f, and an ordinary
// writable file has attributes 0.
TEST_F(SistemaArchivosTest, ExisteArchivoTellsFilesFromFolders) {
  Write("datos/nota.txt", "12345");
  float size = -1;
  int32_t attributes = -1;
  EXPECT_TRUE(fs_.ExisteArchivo(P("datos/nota.txt"), &size, &attributes));
  EXPECT_EQ(size, 5.0f);
  EXPECT_EQ(attributes, 0);
  ::chmod(N("datos/nota.txt").c_str(), 0444);
  // Mode 0444 turns the attributes from 0 to 1. The kind "file" gives the same answer as leaving
  // the kind out.
  EXPECT_TRUE(fs_.ExisteArchivo(P("datos/nota.txt"), &size, &attributes, u"file"));
  EXPECT_EQ(attributes, 1);

  // The calls above left 5 and 1 here. Going back to -1 lets the checks below tell an untouched
  // output from one written again.
  size = -1;
  attributes = -1;
  EXPECT_FALSE(fs_.ExisteArchivo(P("datos/otra.txt"), &size, &attributes));
  EXPECT_FALSE(fs_.ExisteArchivo(P("datos"), &size, &attributes));  // a folder is not a file
  EXPECT_EQ(size, -1);
  EXPECT_EQ(attributes, -1);

  // The kind is matched without regard to case, and asking for a folder reverses both answers: the
  // folder is found, the file is not. Null outputs are accepted.
  EXPECT_TRUE(fs_.ExisteArchivo(P("datos"), &size, &attributes, u"Folder"));
  EXPECT_FALSE(fs_.ExisteArchivo(P("datos/nota.txt"), nullptr, nullptr, u"FOLDER"));
  EXPECT_EQ(size, -1);  // untouched for folders
  EXPECT_TRUE(prompt_->Records().empty());
}

// Nothing exists at this path, so the true comes from the unknown kind and not from the disk. The
// prompt only informs, with a single Ok button.
TEST_F(SistemaArchivosTest, ExisteArchivoWithAnUnknownKindAsksNothingAndSaysTrue) {
  EXPECT_TRUE(fs_.ExisteArchivo(P("nada"), nullptr, nullptr, u"DIR"));
  const PromptRequest& r = OnlyPrompt();
  EXPECT_EQ(r.message, u"Tipo de Archivo desconocido << DIR >>");
  EXPECT_EQ(r.buttons, PromptButtons::Ok);
  EXPECT_EQ(r.icon, PromptIcon::None);
  EXPECT_FALSE(r.title.has_value());
}

// Both failures are told by the false result alone, with no prompt. Making the missing parents as
// well is what CrearRuta does.
TEST_F(SistemaArchivosTest, CrearFolderMakesOneLevel) {
  EXPECT_TRUE(fs_.CrearFolder(P("uno")));
  EXPECT_TRUE(Exists("uno"));
  EXPECT_FALSE(fs_.CrearFolder(P("uno")));       // exists
  EXPECT_FALSE(fs_.CrearFolder(P("dos/tres")));  // parent missing
  EXPECT_TRUE(prompt_->Records().empty());
}

// The action output tells what happened: 0 when the user refused, 1 when the destination was new,
// 2 when an existing file was replaced.
TEST_F(SistemaArchivosTest, CopiarArchivoAsksBeforeReplacing) {
  Write("origen.txt", "nuevo");
  Write("destino.txt", "viejo");
  const Text question = u"El archivo " + P("destino.txt") + u" ya existe\r¿Desea sobreescribirlo?";

  // 99 is none of the three results, so any of them must have been written by the call.
  uint8_t action = 99;
  // The question is asked inside the call, so its answer has to be waiting beforehand.
  prompt_->Push(answer::kNo);
  fs_.CopiarArchivo(P("origen.txt"), P("destino.txt"), action);
  EXPECT_EQ(action, 0);
  EXPECT_EQ(Read("destino.txt"), "viejo");
  const PromptRequest& r = OnlyPrompt();
  EXPECT_EQ(r.message, question);
  EXPECT_EQ(r.title, Text(u"¿Reemplazar archivo existente?"));
  EXPECT_EQ(r.buttons, PromptButtons::YesNo);
  EXPECT_EQ(r.icon, PromptIcon::None);

  prompt_->Clear();
  prompt_->Push(answer::kYes);
  fs_.CopiarArchivo(P("origen.txt"), P("destino.txt"), action);
  EXPECT_EQ(action, 2);
  EXPECT_EQ(Read("destino.txt"), "nuevo");

  // No answer is queued, because a destination that does not exist raises no question. Clearing
  // the records first lets the last check see this copy alone.
  prompt_->Clear();
  fs_.CopiarArchivo(P("origen.txt"), P("tercero.txt"), action);
  EXPECT_EQ(action, 1);
  EXPECT_EQ(Read("tercero.txt"), "nuevo");
  EXPECT_TRUE(prompt_->Records().empty());
}

// Both failures reach the user through a prompt instead of an exception, and both leave action as
// the caller set it.
TEST_F(SistemaArchivosTest, CopiarArchivoReportsMissingSourceAndDiskErrors) {
  uint8_t action = 99;
  fs_.CopiarArchivo(P("nada.txt"), P("destino.txt"), action);
  EXPECT_EQ(action, 99);
  EXPECT_EQ(OnlyPrompt().message, u"El archivo: " + P("nada.txt") + u" no existe");
  EXPECT_EQ(OnlyPrompt().icon, PromptIcon::None);
  EXPECT_FALSE(OnlyPrompt().title.has_value());

  prompt_->Clear();
  Write("origen.txt", "x");
  // The source exists this time and the destination's folder does not, so the failure is a disk
  // error: number 76 and its description are put into the message.
  fs_.CopiarArchivo(P("origen.txt"), P("falta/destino.txt"), action);
  EXPECT_EQ(action, 99);
  const PromptRequest& r = OnlyPrompt();
  EXPECT_EQ(r.message, u"Ocurrio el error 76: No se ha encontrado la ruta de acceso");
  EXPECT_EQ(r.title, Text(u"Error en disco"));
  EXPECT_EQ(r.icon, PromptIcon::Information);
  EXPECT_EQ(r.buttons, PromptButtons::Ok);
}

// The write is made to fail with ENOSPC after the user has agreed to replace the file. The old
// text must still be there, and the system error is shown as number 61.
TEST_F(SistemaArchivosTest, CopiarArchivoNeverLeavesATruncatedDestination) {
  Write("origen.txt", std::string(200000, 'n'));
  Write("destino.txt", "viejo");
  uint8_t action = 99;
  // Yes is needed to reach the write. After a No the old text would survive too, and the test
  // would prove nothing.
  prompt_->Push(answer::kYes);
  platform::testing::FailNextWrite(ENOSPC);
  fs_.CopiarArchivo(P("origen.txt"), P("destino.txt"), action);
  EXPECT_EQ(action, 99);
  EXPECT_EQ(Read("destino.txt"), "viejo");
  // Two prompts are on record by now, the question and then the error, so the last one is read
  // directly instead of through OnlyPrompt().
  EXPECT_EQ(prompt_->Records().back().request.message, u"Ocurrio el error 61: Disco lleno");
}

// The folder is the text before the last separator of either kind. What follows is cut at its
// first dot, not its last, so informe.final.pdf gives the name informe and the extension
// final.pdf.
TEST_F(SistemaArchivosTest, UbicacionArchivoSplitsAPath) {
  struct Case {
    const char16_t* path;
    const char16_t* folder;
    const char16_t* name;
    const char16_t* extension;
  };
  // The edge cases are a path ending in a separator, which gives an empty name, a file directly
  // under the root, which gives an empty folder, and mixed separators, where the last one counts
  // whichever kind it is.
  const Case cases[] = {
      {u"C:\\datos\\informe.final.pdf", u"C:\\datos", u"informe", u"final.pdf"},
      {u"C:\\leeme", u"C:", u"leeme", u""},
      {u"C:\\datos\\", u"C:\\datos", u"", u""},
      {u"/home/ana/copia.tar.gz", u"/home/ana", u"copia", u"tar.gz"},
      {u"/srv\\mixto/a.b", u"/srv\\mixto", u"a", u"b"},
      {u"/raiz", u"", u"raiz", u""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(ToUtf8(c.path));
    // Starting from "?" shows that both outputs are written even when the result is empty, as the
    // extension of leeme is.
    Text name = u"?", extension = u"?";
    EXPECT_EQ(fs_.UbicacionArchivo(c.path, &name, &extension), c.folder);
    EXPECT_EQ(name, c.name);
    EXPECT_EQ(extension, c.extension);
  }
  // A path with no separator has no folder to return. It raises error 5, and the name output keeps
  // its earlier text.
  Text name = u"sin tocar";
  try {
    fs_.UbicacionArchivo(u"leeme.txt", &name);
    FAIL() << "no error";
  } catch (const ErrorInfo& e) {
    EXPECT_EQ(e.Number(), 5);
  }
  EXPECT_EQ(name, u"sin tocar");
}

// Names come back sorted and joined by commas without spaces, whatever order they were created in.
// The dot file and the folder carpeta.txt are left out although both end in .txt.
TEST_F(SistemaArchivosTest, ListarJoinsNormalFileNames) {
  Write("l/uno.txt", "");
  Write("l/dos.txt", "");
  Write("l/tres.txt", "");
  Write("l/.oculto.txt", "");
  MakeDir("l/carpeta.txt");
  EXPECT_EQ(fs_.Listar(P("l/*.txt")), u"dos.txt,tres.txt,uno.txt");
  // No match gives an empty text, not an error. A path ending in a separator, as in the next call,
  // lists the folder's normal files.
  EXPECT_EQ(fs_.Listar(P("l/*.doc")), u"");
  EXPECT_EQ(fs_.Listar(P("l/")), u"dos.txt,tres.txt,uno.txt");
}

// Failures come back as false plus a number and a description. After a success the description
// keeps the caller's text, so callers must look at the result first.
TEST_F(SistemaArchivosTest, BorrarArchivoGrupoReportsThroughTheOutputs) {
  Write("g/a.tmp", "");
  Write("g/b.tmp", "");
  Write("g/c.txt", "");
  int32_t number = 0;
  Text description = u"antes";
  EXPECT_TRUE(fs_.BorrarArchivoGrupo(P("g/*.tmp"), &number, &description));
  EXPECT_EQ(number, 0);
  EXPECT_EQ(description, u"antes");
  EXPECT_FALSE(Exists("g/a.tmp"));
  EXPECT_TRUE(Exists("g/c.txt"));

  // The first call removed both .tmp files, so the same pattern now matches nothing. That counts
  // as a failure, with number 53.
  EXPECT_FALSE(fs_.BorrarArchivoGrupo(P("g/*.tmp"), &number, &description));
  EXPECT_EQ(number, 53);
  EXPECT_EQ(description, u"No se encontró el archivo");

  // New values replace the 53 and its text, so that the checks can see whether a blank pattern
  // writes to them. It returns false and leaves both alone, so false does not always come with an
  // error number.
  number = 7;
  description = u"igual";
  EXPECT_FALSE(fs_.BorrarArchivoGrupo(u"   ", &number, &description));
  EXPECT_EQ(number, 7);
  EXPECT_EQ(description, u"igual");
  EXPECT_TRUE(Exists("g/c.txt"));
  EXPECT_TRUE(prompt_->Records().empty());
}

TEST_F(SistemaArchivosTest, LeerTextoCompletoReadsWholeFiles) {
  // The byte ED stands alone before an "n", which is not valid UTF-8. It must be read as the
  // single character í, and the CR LF pair must be kept as it is.
  Write("t.txt", "l\xEDnea 1\r\nl\xEDnea 2");
  Write("vacio.txt", "");
  EXPECT_EQ(fs_.LeerTextoCompleto(P("t.txt")), u"línea 1\r\nlínea 2");
  EXPECT_EQ(fs_.LeerTextoCompleto(P("vacio.txt")), u"");
  // An empty file gives an empty text, as checked above, so a missing one has to raise error 53 to
  // be told apart.
  try {
    fs_.LeerTextoCompleto(P("nada.txt"));
    FAIL() << "no error";
  } catch (const ErrorInfo& e) {
    EXPECT_EQ(e.Number(), 53);
  }
  // Only regular files are read: a pipe without a writer would wait for ever, a device never ends.
  ASSERT_EQ(::mkfifo(ToUtf8(P("tubo")).c_str(), 0600), 0);
  EXPECT_EQ(test::ErrorNumberOf([&] { fs_.LeerTextoCompleto(P("tubo")); }), 75);
  EXPECT_EQ(test::ErrorNumberOf([&] { fs_.LeerTextoCompleto(u"/dev/zero"); }), 75);
}

// With 16 the call looks for a folder and also adds a closing separator to the caller's own text.
// Without it, a plain folder path is not found and stays unchanged.
TEST_F(SistemaArchivosTest, ExisteRutaAnswersForFoldersAndPatterns) {
  Write("datos/a.txt", "");
  Write("datos/.b.log", "");
  Text folder = P("datos");
  EXPECT_TRUE(fs_.ExisteRuta(folder, 16));
  EXPECT_EQ(folder, P("datos/"));
  Text same = P("datos");
  EXPECT_FALSE(fs_.ExisteRuta(same));  // the default 32: normal files only
  EXPECT_EQ(same, P("datos"));
  Text pattern = P("datos/*.txt");
  EXPECT_TRUE(fs_.ExisteRuta(pattern));
  // The leading dot makes .b.log a hidden file. The pattern finds it only when 2 is passed.
  Text hidden = P("datos/*.log");
  EXPECT_FALSE(fs_.ExisteRuta(hidden));
  EXPECT_TRUE(fs_.ExisteRuta(hidden, 2));
  // The separator is added even when the folder is missing, so a changed argument does not mean
  // that the folder was found.
  Text missing = P("nada");
  EXPECT_FALSE(fs_.ExisteRuta(missing, 16));
  EXPECT_EQ(missing, P("nada/"));
}

TEST_F(SistemaArchivosTest, CrearRutaCreatesEveryMissingLevel) {
  MakeDir("a");
  int32_t number = 0;
  // Only a exists beforehand. Both kinds of separator divide levels, so b and c are made as two
  // nested folders.
  EXPECT_TRUE(fs_.CrearRuta(P("a/b\\c"), &number));
  EXPECT_TRUE(Exists("a/b/c"));
  EXPECT_TRUE(fs_.CrearRuta(P("a//b/c/"), &number));  // all there; doubled separators are ignored
  EXPECT_EQ(number, 0);

  // An empty path is refused with false, and so is the bare server name below, whose outputs stay
  // as they were. Neither raises an error.
  EXPECT_FALSE(fs_.CrearRuta(u""));
  Text description = u"sin tocar";
  number = 0;
  EXPECT_FALSE(fs_.CrearRuta(u"\\\\servidor", &number, &description));
  EXPECT_EQ(number, 0);
  EXPECT_EQ(description, u"sin tocar");
}

TEST_F(SistemaArchivosTest, CrearRutaTreatsALeadingSeparatorAsAbsolute) {
  std::filesystem::current_path(dir_.Path());
  MakeDir("rel");
  // The current folder matters here. If the leading separator were lost, a temporary folder /tmp/t
  // would lead to rel/tmp/t/x/y, and the check below looks for exactly such a folder under rel.
  std::filesystem::current_path(N("rel"));
  EXPECT_TRUE(fs_.CrearRuta(P("x/y")));  // P() begins with "/"
  EXPECT_TRUE(Exists("x/y"));
  EXPECT_FALSE(Exists("rel" + dir_.Path().string()));  // nothing under the current folder

  // Without a leading separator the levels start from the current folder, so these land under rel.
  EXPECT_TRUE(fs_.CrearRuta(u"relativa/z"));
  EXPECT_TRUE(Exists("rel/relativa/z"));
}

TEST_F(SistemaArchivosTest, CrearRutaKeepsWhatItMadeAndReportsTheFailure) {
  Write("a/archivo", "soy un archivo");
  int32_t number = 0;
  Text description;
  // Levels are handled from left to right: nueva is made, ".." steps back to a, and archivo is a
  // file, so sub cannot be made beneath it.
  EXPECT_FALSE(fs_.CrearRuta(P("a/nueva/../archivo/sub"), &number, &description));
  EXPECT_TRUE(Exists("a/nueva"));  // made before the failure, and kept
  EXPECT_EQ(number, 75);           // a file stands where a folder must go
  EXPECT_EQ(description, u"Error de acceso a la ruta o el archivo");
  EXPECT_EQ(Read("a/archivo"), "soy un archivo");
}

TEST_F(SistemaArchivosTest, BytesToFileDefaultsToTheTempFolderOfRutaApp) {
  // RutaApp is one value for the thread and each new object sets it again, so every test that
  // relies on it sets its own after the fixture has been built.
  fs_.SetRutaApp(P("app"));
  MakeDir("app");
  std::vector<uint8_t> bytes{'h', 'o', 'l', 'a'};
  Text folder;
  // An empty folder argument means the TEMP folder under RutaApp, which is made here since only
  // app exists. The folder used is handed back with its closing separator.
  Text path = fs_.BytesToFile(bytes, u"Prueba", u".txt", &folder);
  EXPECT_EQ(path, P("app") + u"/TEMP/Prueba.txt");
  EXPECT_EQ(folder, P("app") + u"/TEMP/");
  EXPECT_EQ(Read("app/TEMP/Prueba.txt"), "hola");

  // The ten bytes are more than the three written next, so leftovers of the old content would
  // show. That call also relies on the default name and extension, Prueba and .txt.
  Write("app/TEMP/Prueba.txt", std::string(10, 'x'));
  EXPECT_EQ(fs_.BytesToFile(std::vector<uint8_t>{1, 2, 3}), path);
  EXPECT_EQ(Read("app/TEMP/Prueba.txt"), std::string("\1\2\3", 3));
}

TEST_F(SistemaArchivosTest, BytesToFileCreatesTheFolderOrFallsBackToRutaApp) {
  fs_.SetRutaApp(P("app"));
  Write("app/Prueba.bak", "viejo");
  Write("app/Otro.txt", "otro");
  // Neither level exists yet. Both are made, and the argument comes back with a closing separator.
  Text folder = P("nueva/sub");
  EXPECT_EQ(fs_.BytesToFile(std::vector<uint8_t>{9}, u"dato", u".bin", &folder), P("nueva/sub/dato.bin"));
  EXPECT_EQ(folder, P("nueva/sub/"));
  EXPECT_EQ(Read("nueva/sub/dato.bin"), "\x09");

  // A file stands where the folder's parent should be, so bloqueo/sub cannot be made. The bytes
  // then go to RutaApp itself, not to its TEMP folder, and the returned path is how the caller
  // learns of it.
  Write("bloqueo", "un archivo donde iria la carpeta");
  Text blocked = P("bloqueo/sub");
  EXPECT_EQ(fs_.BytesToFile(std::vector<uint8_t>{7}, u"Prueba", u".txt", &blocked), P("app") + u"/Prueba.txt");
  EXPECT_EQ(Read("app/Prueba.bak"), "viejo");  // only the file written is replaced
  EXPECT_TRUE(Exists("app/Otro.txt"));
  EXPECT_EQ(Read("app/Prueba.txt"), "\x07");
}

// A failed write returns an empty path and fills both outputs. ENOSPC gives 61 and EACCES gives
// 70, and in both cases the earlier file keeps its content.
TEST_F(SistemaArchivosTest, BytesToFileFailuresLeaveTheEarlierFile) {
  MakeDir("d");
  Write("d/f.txt", "anterior");
  Text folder = P("d");
  int32_t number = 0;
  Text description;
  platform::testing::FailNextWrite(ENOSPC);
  EXPECT_EQ(fs_.BytesToFile(std::vector<uint8_t>(50, 1), u"f", u".txt", &folder, true, &number, &description), u"");
  EXPECT_EQ(number, 61);
  EXPECT_EQ(description, u"Disco lleno");
  EXPECT_EQ(Read("d/f.txt"), "anterior");

  platform::testing::FailNextWrite(EACCES);
  fs_.BytesToFile(std::vector<uint8_t>(50, 1), u"f", u".txt", &folder, true, &number, &description);
  EXPECT_EQ(number, 70);
  EXPECT_EQ(Read("d/f.txt"), "anterior");
}

// A name that reaches other files is refused before anything is touched, and no call deletes
// anything but the one file it replaces: not the other versions of its name (datos.mdb beside
// datos.tmp), in the folder asked for, a new one, or the fallback.
TEST_F(SistemaArchivosTest, BytesToFileTouchesNothingButTheFileItWrites) {
  // RutaApp is where writing falls back to, so the neighbouring files that must survive are placed
  // there.
  fs_.SetRutaApp(P("app"));
  Write("app/importante.doc", "no borrar");
  Write("app/datos.mdb", "base");
  Write("app/datos.ini", "ajustes");
  Write("other/cuentas.xls", "cuentas");
  Write("bloqueo", "");
  struct Case {
    const char16_t* name;
    const char16_t* ext;
  };
  // The names and extensions cover wildcards, separators of both kinds, a bare ".." and an
  // extension that climbs out through "/../".
  for (const Case& c : {Case{u"*", u".txt"}, Case{u"datos", u".*"}, Case{u"..\\other\\cuentas", u".tmp"},
                        Case{u"../other/cuentas", u".tmp"}, Case{u"..", u".tmp"}, Case{u"sub/datos", u".tmp"},
                        Case{u"datos", u".tmp/../x"}}) {
    SCOPED_TRACE(ToUtf8(c.name) + ToUtf8(c.ext));
    // The argument is passed by reference and may be changed, so each round starts with a new one.
    Text blocked = P("bloqueo/sub");  // falls back to RutaApp
    int32_t number = 0;
    // The folder cannot be made either, yet the number is 52, for the name, and nothing falls back
    // to RutaApp.
    EXPECT_EQ(fs_.BytesToFile(std::vector<uint8_t>{1}, c.name, c.ext, &blocked, true, &number), u"");
    EXPECT_EQ(number, 52);
  }
  // The first two rounds both end at app/datos.tmp, one through the fallback and one directly, so
  // the second replaces what the first wrote.
  for (const char* folder : {"bloqueo/sub", "app", "nueva"}) {
    SCOPED_TRACE(folder);
    Text target = P(folder);
    if (std::string(folder) == "nueva") Write("nueva/datos.ini", "otra");  // CrearRuta finds it made
    EXPECT_NE(fs_.BytesToFile(std::vector<uint8_t>{1}, u"datos", u".tmp", &target), u"");
  }
  EXPECT_EQ(Read("app/datos.tmp"), "\x01");
  EXPECT_EQ(Read("nueva/datos.tmp"), "\x01");
  EXPECT_EQ(Read("nueva/datos.ini"), "otra");
  EXPECT_EQ(Read("app/importante.doc"), "no borrar");
  EXPECT_EQ(Read("app/datos.mdb"), "base");
  EXPECT_EQ(Read("app/datos.ini"), "ajustes");
  EXPECT_EQ(Read("other/cuentas.xls"), "cuentas");
}

TEST_F(SistemaArchivosTest, BorrarDirectorioDeletesOrSaysItIsMissing) {
  Write("arbol/rama/hoja.txt", "x");
  ::chmod(N("arbol/rama/hoja.txt").c_str(), 0444);
  // The folder is not empty and its file is read-only, and neither stops the deletion.
  fs_.BorrarDirectorio(P("arbol"));
  EXPECT_FALSE(Exists("arbol"));
  EXPECT_TRUE(prompt_->Records().empty());

  // The same path is now missing. That is shown to the user in a prompt and raises no error.
  fs_.BorrarDirectorio(P("arbol"));
  const PromptRequest& r = OnlyPrompt();
  EXPECT_EQ(r.message, u"El directorio no existe.");
  EXPECT_EQ(r.icon, PromptIcon::None);
  EXPECT_FALSE(r.title.has_value());
}

// sandbox/link_dir is a link to ../outside; a file beside outside stands for the rest of
// the disk. Names that end in "." or ".." reach a folder by another route than their text.
class BorrarDirectorioSandbox : public SistemaArchivosTest {
 protected:
  // The base SetUp() runs first, before any file is placed. The link's target is relative to the
  // folder holding the link, so "../outside" from sandbox means the outside folder beside it.
  void SetUp() override {
    SistemaArchivosTest::SetUp();
    Write("parent.txt", "parent");
    Write("outside/sentinel.txt", "sentinel");
    Write("sandbox/sub/a.txt", "a");
    Write("sandbox/otra/b.txt", "b");
    std::filesystem::create_directory_symlink("../outside", N("sandbox/link_dir"));
  }
  // is_symlink looks at the link itself, so it notices a removed link, while the sentinel's text
  // shows whether anything behind the link was touched.
  void ExpectAllThere() {
    EXPECT_EQ(Read("parent.txt"), "parent");
    EXPECT_EQ(Read("outside/sentinel.txt"), "sentinel");
    EXPECT_EQ(Read("sandbox/sub/a.txt"), "a");
    EXPECT_EQ(Read("sandbox/otra/b.txt"), "b");
    EXPECT_TRUE(std::filesystem::is_symlink(N("sandbox/link_dir")));
  }
};

// The last level is judged after closing separators are dropped, so "sub/./" and "sub/..//" are
// refused like "sub/." and "sub/..". Backslashes divide levels too. The refusal is error 75,
// without a prompt.
TEST_F(BorrarDirectorioSandbox, RefusesALastLevelOfDotOrDotDotBeforeDeletingAnything) {
  for (const char* name : {"sandbox/link_dir/.", "sandbox/link_dir/..", "sandbox/sub/..", "sandbox/sub/.",
                           "sandbox/sub/./", "sandbox/sub/..//", "sandbox\\sub\\.."}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(test::ErrorNumberOf([&] { fs_.BorrarDirectorio(P(name)); }), 75);
    ExpectAllThere();
  }
  EXPECT_TRUE(prompt_->Records().empty());
}

TEST_F(BorrarDirectorioSandbox, ResolvesDotDotByTheTextAndRemovesLinksWithoutFollowing) {
  // Followed on disk, link_dir/.. would be the folder that holds outside, where there is no otra.
  // Taken as text, link_dir and ".." cancel out and sandbox/otra is deleted.
  fs_.BorrarDirectorio(P("sandbox/link_dir/../otra"));  // sandbox/otra, not outside/../otra
  EXPECT_FALSE(Exists("sandbox/otra"));
  EXPECT_EQ(Read("outside/sentinel.txt"), "sentinel");
  // The link is still inside sandbox at this point. It has to go with the folder while the files
  // it leads to stay.
  fs_.BorrarDirectorio(P("sandbox"));
  EXPECT_FALSE(Exists("sandbox"));
  EXPECT_EQ(Read("outside/sentinel.txt"), "sentinel");
  EXPECT_EQ(Read("parent.txt"), "parent");
}

// A NUL ends the path for the system, so "sandbox/link_dir\0/*.txt" would act on link_dir.
TEST_F(BorrarDirectorioSandbox, ANulInAPathIsABadFileNameEverywhere) {
  using namespace std::string_literals;
  // The NUL is added to a std::string, which keeps its length. Inside a plain literal turned into
  // a string, the text would end there.
  const Text withNul = P("sandbox/link_dir"s + '\0' + "/*.txt");
  const Text folderNul = P("sandbox/sub"s + '\0' + "x");
  int32_t number = 0;
  // Cut at its NUL, the second pattern would be a complete "*.txt". Resetting the number in each
  // round shows that every refusal writes its own 52.
  for (const Text& pattern : {withNul, P("sandbox/*.txt"s + '\0' + ".dat")}) {
    number = 0;
    EXPECT_FALSE(fs_.BorrarArchivoGrupo(pattern, &number));
    EXPECT_EQ(number, 52);
  }
  number = 0;
  EXPECT_FALSE(fs_.CrearRuta(folderNul + u"/nueva", &number));
  EXPECT_EQ(number, 52);
  number = 0;
  Text folder = folderNul;
  EXPECT_EQ(fs_.BytesToFile(std::vector<uint8_t>{1}, u"x", u".txt", &folder, true, &number), u"");
  EXPECT_EQ(number, 52);
  // These four have no error outputs, so they raise 52 instead.
  EXPECT_EQ(test::ErrorNumberOf([&] { fs_.Listar(withNul); }), 52);
  EXPECT_EQ(test::ErrorNumberOf([&] { fs_.LeerTextoCompleto(folderNul); }), 52);
  EXPECT_EQ(test::ErrorNumberOf([&] { fs_.BorrarDirectorio(folderNul); }), 52);
  EXPECT_EQ(test::ErrorNumberOf([&] { fs_.DirectorioVacio(folderNul); }), 52);
  // The calls that only answer yes or no say false here, the same as for something missing.
  EXPECT_FALSE(fs_.ExisteArchivo(Variant(folderNul)));
  EXPECT_FALSE(fs_.CrearFolder(folderNul));
  Text route = withNul;
  EXPECT_FALSE(fs_.ExisteRuta(route));
  uint8_t action = 9;
  // Cut at the NUL, the source would name a file that exists and the copy would go through. It is
  // reported in a prompt instead, and action keeps its 9.
  fs_.CopiarArchivo(P("sandbox/sub/a.txt"s + '\0'), P("sandbox/copia.txt"), action);
  EXPECT_EQ(action, 9);
  EXPECT_EQ(OnlyPrompt().message, u"Ocurrio el error 52: Nombre o número de archivo incorrecto");
  ExpectAllThere();
  EXPECT_FALSE(Exists("sandbox/sub/nueva"));
}

// A dot file does not count, but a subfolder does, even an empty one.
TEST_F(SistemaArchivosTest, DirectorioVacioCountsOnlyVisibleEntries) {
  MakeDir("vacio");
  EXPECT_TRUE(fs_.DirectorioVacio(P("vacio")));
  Write("vacio/.oculto", "");
  EXPECT_TRUE(fs_.DirectorioVacio(P("vacio/")));
  MakeDir("vacio/sub");
  EXPECT_FALSE(fs_.DirectorioVacio(P("vacio")));
  MakeDir("otro");
  Write("otro/a", "");
  EXPECT_FALSE(fs_.DirectorioVacio(P("otro")));
  // A missing folder gives false as well, so false alone does not prove that the folder has
  // entries.
  EXPECT_FALSE(fs_.DirectorioVacio(P("nada")));
}

TEST_F(SistemaArchivosTest, RutaAppComesFromTheStoredSettingAtEveryCreation) {
  // The setting is saved before the object is created, because the constructor reads it. The
  // spaces around the path are trimmed for RutaApp only; the stored text keeps them, as checked
  // below.
  platform::SaveSetting(u"Velquin", u"Opciones", u"Ruta", u"  /srv/velquin  ");
  QorSistemaArchivos first;
  EXPECT_EQ(first.RutaApp(), u"/srv/velquin");
  first.SetRutaApp(u"/otra");
  EXPECT_EQ(fs_.RutaApp(), u"/otra");  // one value for the thread
  EXPECT_EQ(platform::GetSetting(u"Velquin", u"Opciones", u"Ruta"), u"  /srv/velquin  ");
  // Creating an object reads the setting again and replaces the value for the whole thread, so
  // first loses the "/otra" it was given.
  QorSistemaArchivos second;
  EXPECT_EQ(first.RutaApp(), u"/srv/velquin");

  Text other;
  // No object is created on the new thread, so its value is still empty. The join has to come
  // before other is read, since the thread writes to it.
  std::thread([&] { other = files::AppFolder(); }).join();
  EXPECT_EQ(other, u"");  // each thread has its own
}

// No setting is stored in this test. The folder is also checked to be a real one, because two
// empty texts would compare equal.
TEST_F(SistemaArchivosTest, RutaAppDefaultsToTheLibrarysFolder) {
  QorSistemaArchivos fresh;
  EXPECT_EQ(fresh.RutaApp(), platform::OwnLibraryFolder());
  EXPECT_FALSE(fresh.RutaApp().empty());
  EXPECT_TRUE(std::filesystem::is_directory(ToUtf8(fresh.RutaApp())));
}

// Calls made by name take their arguments as a vector of Variants, and outputs are written back
// into the same elements.
TEST_F(SistemaArchivosTest, LateBoundCallsWriteByReferenceArguments) {
  ObjectPtr object = Registry::Create("QorBasicLibrary362.QorSistemaArchivos");
  MakeDir("lb");
  std::vector<Variant> args{Variant(P("lb")), Variant(int32_t{16})};
  EXPECT_EQ(Invoke(object, "ExisteRuta", CallType::Method, args), Variant(true));
  EXPECT_EQ(args[0], Variant(P("lb/")));

  // The zero and the empty text hold the places of the two outputs, which come back as the error
  // number and its description.
  std::vector<Variant> del{Variant(P("lb/*.x")), Variant(int32_t{0}), Variant(Text())};
  EXPECT_EQ(Invoke(object, "BorrarArchivoGrupo", CallType::Method, del), Variant(false));
  EXPECT_EQ(del[1], Variant(int32_t{53}));
  EXPECT_EQ(del[2], Variant(u"No se encontró el archivo"));

  // The bytes 65 and 66 are the letters A and B. The arguments after the folder are left out, and
  // the folder element comes back with its closing separator.
  std::vector<Variant> write{Variant::Bytes({65, 66}), Variant(u"n"), Variant(u".txt"), Variant(P("lb"))};
  EXPECT_EQ(Invoke(object, "BytesToFile", CallType::Method, write), Variant(P("lb/n.txt")));
  EXPECT_EQ(write[3], Variant(P("lb/")));
  EXPECT_EQ(Read("lb/n.txt"), "AB");

  std::vector<Variant> split{Variant(u"/a/b.c"), Variant(Text()), Variant(Text())};
  EXPECT_EQ(Invoke(object, "UbicacionArchivo", CallType::Method, split), Variant(u"/a"));
  EXPECT_EQ(split[1], Variant(u"b"));
  EXPECT_EQ(split[2], Variant(u"c"));
}

}  // namespace
}  // namespace qor
