// The tool's own messages follow the user's language (Spanish for es_*, English otherwise)
// through the catalogues built from po/; the library's failures stay Spanish in both.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>

#include "TempDir.h"
#include "TestUtil.h"
#include "tool_fixtures.h"

namespace qor::tool::test {
namespace {

// Quotes a path for the shell; the path must not hold a single quote itself.
std::string Q(const std::string& path) { return "'" + path + "'"; }

TEST(ToolLanguage, OwnMessagesInTheUsersLanguageLibraryMessagesInSpanish) {
  qor::test::TempDir dir;
  const std::string in = dir.File("in.bmp"), taken = dir.File("taken.bmp");
  WriteBytes(in, Bmp24(3, 3, [](int, int) { return Rgb{1, 2, 3}; }));
  WriteBytes(taken, {'x'});
  std::filesystem::create_directory(dir.File("out"));
  const std::string ini = dir.File("long.ini"), long_section = "[A]\nx=1\n" + std::string(2000, ' ') + "\n";
  WriteBytes(ini, std::vector<uint8_t>(long_section.begin(), long_section.end()));
  const struct {
    std::string args;
    int code;
    std::string english, spanish;  // in the output of that language only
    std::string both;              // the same in both
  } cases[] = {
      {"convert " + Q(in), 2, "Usage: qorbasic convert", "Uso: qorbasic convert", "paths"},
      {"bogus", 2, "unknown subcommand 'bogus'", "suborden desconocida 'bogus'", "convert, pick"},
      {"convert " + Q(in) + " x.bmp --rotate 45", 2, "--rotate takes 90, 180 or 270", "--rotate recibe 90, 180 o 270",
       "'45'"},
      {"convert " + Q(in) + " " + Q(taken), 1, "--force replaces it", "--force lo reemplaza",
       "error 58: El archivo ya existe"},
      {"convert " + Q(in) + " " + Q(dir.File("missing.bmp")) + " " + Q(dir.File("out")) + " --format bmp", 1,
       "1 converted, 1 failed", "1 convertido, 1 fallido", "error 53: No se encontr"},
      {"section --help", 0, "Print the value of this key", "Imprime el valor de esta clave", "DEFCMP"},
      {"thumb " + Q(in) + " - --box 2x2", 2, "needs --format", "necesita --format", ""},
      {"zip --help", 0, "Folder whose files are packed", "Carpeta cuyos archivos se comprimen", "--recursive"},
      {"automation --help", 0, "lists the classes", "lista las clases", "QorBasicHost.Form"},
      // Failures name the file, and a limit names the option that moves it.
      {"convert " + Q(in) + " x.jpg --max-pixels 4", 1, "--max-pixels N raises the limit",
       "--max-pixels N sube el límite", "3 × 3 píxeles, más que el límite de 4 píxeles"},
      {"thumb " + Q(in) + " x.bmp --box 2x2 --max-pixels 4", 1, "more than the limit of 4 pixels",
       "más que el límite de 4 píxeles", "Imagen no válida: " + in + " (3 × 3"},
      {"call QorCadenas Nada", 1, "", "", "error 438: El objeto no admite esta propiedad o método: QorCadenas.Nada"},
      {"section " + Q(dir.File("out")) + " A", 1, "(a folder, not a file)", "(es una carpeta, no un archivo)",
       "error 75"},
      {"section " + Q(ini) + " A --max-bytes 1000", 1, "section [A] of", "la sección [A] de", "1000 bytes"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    const ToolRun english = Tool(c.args, Lang::kEnglish);
    std::filesystem::remove(dir.File("out/in.bmp"));  // the batch's output, so both runs do the same
    const ToolRun spanish = Tool(c.args, Lang::kSpanish);
    const std::string en = english.out + english.err, es = spanish.out + spanish.err;
    EXPECT_EQ(english.code, c.code) << en;
    EXPECT_EQ(spanish.code, c.code) << es;
    EXPECT_NE(en.find(c.english), std::string::npos) << en;
    if (!c.english.empty()) {
      EXPECT_EQ(es.find(c.english), std::string::npos) << es;
    }
    EXPECT_NE(es.find(c.spanish), std::string::npos) << es;
    EXPECT_NE(en.find(c.both), std::string::npos) << en;
    EXPECT_NE(es.find(c.both), std::string::npos) << es;
  }
}

TEST(ToolLanguage, EveryMessageOfTheSourcesHasItsSpanishTranslation) {
  qor::test::TempDir dir;
  const std::string source = QOR_SOURCE_DIR;
  const std::string pot = dir.File("sources.pot");
  const qor::test::ToolRun r = qor::test::RunCommand(
      "cd '" + source +
      "/tools/qorbasic' && xgettext --keyword=Tr --keyword=N_ --keyword=NTr:1,2 --from-code=UTF-8 --language=C++ -o " +
      Q(pot) + " *.cpp 2>&1 && msgcmp '" + source + "/po/es.po' " + Q(pot) + " 2>&1");
  EXPECT_EQ(r.code, 0) << r.out;
}

}  // namespace
}  // namespace qor::tool::test

namespace qor::tool::test {
namespace {

// Every failure text of the tool goes through the catalogue: no error built from a literal of
// its own (the library's standard description followed by a translated message instead), and
// no usage error that is not translated. The host's protocol answers are Spanish by design.
TEST(ToolLanguage, NoFailureTextBypassesTheCatalogue) {
  const std::regex literal(R"((Raise|ErrorInfo)\([^;]*,\s*u"[^"]*[A-Za-z]|UsageError\(\s*")");
  for (const auto& entry : std::filesystem::directory_iterator(std::string(QOR_SOURCE_DIR) + "/tools/qorbasic")) {
    const std::string name = entry.path().filename().string();
    if (entry.path().extension() != ".cpp" || name.rfind("AutomationHost", 0) == 0) continue;
    std::ifstream in(entry.path());
    int number = 0;
    for (std::string line; std::getline(in, line);) {
      ++number;
      EXPECT_FALSE(std::regex_search(line, literal)) << name << ":" << number << ": " << line;
    }
  }
}

}  // namespace
}  // namespace qor::tool::test
