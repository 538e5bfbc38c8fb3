// `section`, `call`, `syllables` and the subcommand itself, through the built tool.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>

#include "TempDir.h"
#include "TestUtil.h"
#include "tool_fixtures.h"

namespace qor::tool::test {
namespace {

std::string Q(const std::string& path) { return "'" + path + "'"; }

TEST(SectionTool, SectionsEndAtTheNextHeaderWhateverTheLineEndings) {
  qor::test::TempDir dir;
  const std::string body =
      "[A]@x = 1@E =@DEFCMP = Nombre\xC2\xAC"
      "Ciudad\xC2\xAC"
      "Pais@C = Ana\xC2\xAC\xC2\xAC"
      "Espa\xC3\xB1"
      "a@"
      "[sin cierre@z = 3@[Vacia]@[B]@y = 2@";  // a "[" without its "]" on the line is no header
  for (const std::string eol : {"\r\n", "\n", "\r"}) {
    SCOPED_TRACE(eol == "\n" ? "LF" : eol == "\r" ? "CR" : "CR LF");
    std::string text = body;
    for (size_t at = text.find('@'); at != std::string::npos; at = text.find('@', at)) text.replace(at, 1, eol);
    const std::string file = dir.File("t.ini");
    WriteBytes(file, std::vector<uint8_t>(text.begin(), text.end()));
    const struct {
      std::string args;
      int code;
      std::string out;
    } cases[] = {
        {"A --key x", 0, "1\n"},
        {"A --key y", 1, ""},  // the y of section B is not A's
        {"B --key y", 0, "2\n"},
        {"a --key E", 0, "\n"},  // an empty value
        {"A --key C --col pais", 0,
         "Espa\xC3\xB1"
         "a\n"},
        {"A --key C --col Ciudad", 0, "\n"},  // an empty column
        {"A --key C --col Calle", 1, ""},     // no such column
        {"A --key Nada", 1, ""},
        {"A --key z", 0, "3\n"},
        {"Vacia", 1, ""},  // an empty section does not run into the next one
        {"A --next Vacia --key x", 0, "1\n"},
        {"Vacia --next FIN --key y", 0, "2\n"},  // --next still names another end
        {"Ninguna", 1, ""},
    };
    for (const auto& c : cases) {
      SCOPED_TRACE(c.args);
      const ToolRun r = Tool("section " + Q(file) + " " + c.args);
      EXPECT_EQ(r.code, c.code) << r.err;
      EXPECT_EQ(r.out, c.out);
    }
  }
}

// The reader's counts are 16-bit: a section past them is a failure naming the limit, never a
// wrong value with exit 0. Sections within them, and names only the whole text can match
// (outside ASCII, in another case), give their values wherever they lie in the file.
TEST(SectionTool, ValuesAreRightOrTheLimitIsNamed) {
  qor::test::TempDir dir;
  std::string text = "[Primera]\nclave=uno\n";
  std::string lines;
  for (int i = 0; i < 40000; ++i) lines += "l" + std::to_string(i) + "=v\n";
  text += "[Larga]\n" + lines + "target=1\n";
  text += "[Ancha]\nlinea=" + std::string(40000, '=') + "\ntarget=1\n";
  text += "[Justa]\n" + lines.substr(0, lines.find("l32000=")) + "target=1\n";
  text += "[A\xC3\x91O]\nclave=ene\n[\xC3\xBAltima]\nclave=fin\n";
  const std::string file = dir.File("grande.ini");
  WriteBytes(file, std::vector<uint8_t>(text.begin(), text.end()));
  const struct {
    std::string args;
    int code;
    std::string out;
    std::string says;
  } cases[] = {
      {"Larga --key target", 1, "", "has 40001 lines; the section reader reads at most 32767"},
      {"Ancha --key target", 1, "", "line 1 of section [Ancha] of " + file + " has more than 32767 parts"},
      {"Justa --key target", 0, "1\n", ""},
      {"primera --key clave", 0, "uno\n", ""},
      {"a\xC3\xB1o --key clave", 0, "ene\n", ""},
      {"\xC3\x9ALTIMA --key clave", 0, "fin\n", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    const ToolRun r = Tool("section " + Q(file) + " " + c.args);
    EXPECT_EQ(r.code, c.code) << r.err;
    EXPECT_EQ(r.out, c.out);
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("continuar"), std::string::npos) << r.err;  // no question put to no one
  }
}

TEST(SectionTool, FileFailuresGiveTheErrorNumberAndItsSpanishDescription) {
  qor::test::TempDir dir;
  std::filesystem::create_directory(dir.File("folder"));
  const struct {
    std::string file;
    std::string says;
  } cases[] = {
      {dir.File("folder"), "error 75: Error de acceso a la ruta o el archivo"},
      {dir.File("missing.ini"), "error 53: No se encontró el archivo"},
      {dir.File("nowhere/missing.ini"), "error 76: No se ha encontrado la ruta de acceso"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const ToolRun r = Tool("section " + Q(c.file) + " A");
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
  }
  EXPECT_NE(Tool("section --help").out.find("DEFCMP"), std::string::npos);
}

// A pipe (process substitution) is read as a file is, up to --max-bytes (64 MiB by default);
// a longer one, or an endless device, fails with 75 naming the limit, and nothing is printed.
TEST(SectionTool, PipesAreReadUpToTheByteLimit) {
  const std::string tool = std::string(QOR_BINARY_DIR) + "/qorbasic section ";
  const std::string section = "printf '[A]\\nx=1\\n'; head -c 3000 /dev/zero | tr '\\\\0' ' '";
  qor::test::TempDir dir;
  const std::string file = dir.File("long.ini");
  const std::string text = "[A]\nx=1\n" + std::string(3000, ' ') + "\n[B]\ny=2\n";
  WriteBytes(file, std::vector<uint8_t>(text.begin(), text.end()));
  const struct {
    std::string args;
    int code;
    std::string out;
    std::string says;
  } cases[] = {
      {"<(" + section + ") A --key x", 0, "1\n", ""},
      {"<(" + section + ") A --key x --max-bytes 4000", 0, "1\n", ""},
      {"<(" + section + ") A --key x --max-bytes 3000", 1, "", "error 75: Error de acceso a la ruta o el archivo"},
      {"/dev/zero A", 1, "", "/dev/zero holds more than 67108864 bytes, the limit of --max-bytes"},
      // In a regular file only the section found is bounded, and the message says so.
      {Q(file) + " A --key x --max-bytes 1000 --next B", 1, "",
       "section [A] of " + file + " holds more than 1000 bytes, the limit of --max-bytes"},
      {Q(file) + " B --key y --max-bytes 1000", 0, "2\n", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    const std::string cmd = "env -u LANGUAGE LC_ALL=C bash -c \"" + tool + c.args + "\" 2>&1";
    const ToolRun r = qor::test::RunCommand(cmd);
    EXPECT_EQ(r.code, c.code) << r.out;
    if (c.says.empty()) {
      EXPECT_EQ(r.out, c.out);
    } else {
      EXPECT_EQ(r.out.rfind("qorbasic: error 75: ", 0), 0u) << r.out;  // the error is all there is
      EXPECT_NE(r.out.find(c.says), std::string::npos) << r.out;
    }
  }
}

// Running out of memory is the library's error 7 with its Spanish description, not the
// runtime's wording (an endless device read under a small address-space limit; the sanitizers'
// shadow memory needs more than such a limit allows).
TEST(SectionTool, RunningOutOfMemoryIsError7) {
  if (qor::test::kUnderAddressSanitizer) GTEST_SKIP() << "the sanitizer's shadow memory needs more than the limit";
  // A read limit above what the address space allows, so memory runs out first.
  const std::string cmd = "ulimit -v 400000; env -u LANGUAGE LC_ALL=C " + std::string(QOR_BINARY_DIR) +
                          "/qorbasic section /dev/zero A --max-bytes 1099511627776 2>&1";
  const ToolRun r = qor::test::RunCommand(cmd);
  EXPECT_EQ(r.code, 1) << r.out;
  EXPECT_NE(r.out.find("error 7: Memoria insuficiente"), std::string::npos) << r.out;
}

TEST(CallTool, PrintsTheItemsOfCollectionsAndArraysOnePerLine) {
  const struct {
    std::string args;
    std::string out;
  } cases[] = {
      {"QorCadenas SepararEnSilabas cami\xC3\xB3n", "ca\nmi\xC3\xB3n\n"},
      {"QorCadenas SplitDelimiters '\"a,b,c\"'", "a\nb\nc\n"},
      {"QorCadenas SplitDelimiters '\"uno\"'", "uno\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    const ToolRun r = Tool("call " + c.args);
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, c.out);
  }
}

TEST(SyllablesTool, LinesThatAreNotUtf8AreReadInWindows1252) {
  qor::test::TempDir dir;
  const std::string words = dir.File("words.txt");
  const std::string list =
      "cami\xF3n\r\nni\xC3\xB1o\npe\xF1"
      "a\n";  // Windows-1252, UTF-8, Windows-1252
  WriteBytes(words, std::vector<uint8_t>(list.begin(), list.end()));
  const ToolRun r = Tool("syllables -", Lang::kEnglish, words);
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out,
            "ca-mi\xC3\xB3n\nni-\xC3\xB1o\npe-\xC3\xB1"
            "a\n");
  EXPECT_EQ(Tool("syllables \"$(printf 'cami\\363n')\"").out, "ca-mi\xC3\xB3n\n");
}

// Upper and lower case are the simple Unicode mapping whatever the user's locale: a Turkish
// locale must not turn i into a dotted capital (nor I into a dotless small one), which would
// change syllables, vowel tests and the stored type words.
TEST(CaseMapping, TheUserLocaleChangesNoResult) {
  qor::test::TempDir dir;
  const std::string requests = dir.File("requests.jsonl");
  WriteBytes(requests, [] {
    const std::string lines = R"({"id":1,"op":"create","progid":"QorBasicLibrary362.QorParametro"})"
                              "\n"
                              R"({"id":2,"op":"let","object":1,"member":"Tipo","value":"logico"})"
                              "\n"
                              R"({"id":3,"op":"call","object":1,"member":"Tipo"})"
                              "\n";
    return std::vector<uint8_t>(lines.begin(), lines.end());
  }());
  const struct {
    std::string args;
    std::string input;
    std::string out;
  } cases[] = {
      {"syllables IRIS INDIO IGLESIA iris", "/dev/null", "I-RIS\nIN-DIO\nIG-LE-SIA\ni-ris\n"},
      {"call --json QorCadenas EsVocal I", "/dev/null",
       R"({"byref":[{"t":"text","v":"i"}],"result":{"t":"bool","v":true}})"
       "\n"},
      {"call --json QorCadenas EsVocal i", "/dev/null",
       R"({"byref":[{"t":"text","v":"i"}],"result":{"t":"bool","v":true}})"
       "\n"},
      {"automation", requests,
       R"({"id":1,"result":{"class":"QorParametro","t":"object","v":1}})"
       "\n"
       R"({"id":2,"result":{"t":"empty"}})"
       "\n"
       R"({"id":3,"result":{"t":"text","v":"LOGICO"}})"
       "\n"},
  };
  for (const std::string locale : {"C", "de_DE.UTF-8", "tr_TR.UTF-8"}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(locale + ": " + c.args);
      const ToolRun r = ToolInLocale(locale, c.args, c.input);
      EXPECT_EQ(r.code, 0) << r.err;
      EXPECT_EQ(r.out, c.out);
    }
  }
}

TEST(ToolCommands, AnUnknownSubcommandIsNamedWithTheListOfSubcommands) {
  for (const std::string args : {"bogus", "--version-nope", "bogus --help"}) {
    SCOPED_TRACE(args);
    const ToolRun r = Tool(args);
    EXPECT_EQ(r.code, 2);
    for (const char* name : {"convert", "thumb", "section", "syllables", "zip", "call", "automation", "pick"}) {
      EXPECT_NE(r.err.find(name), std::string::npos) << r.err;
    }
  }
  EXPECT_NE(Tool("bogus").err.find("unknown subcommand 'bogus'"), std::string::npos);
}

}  // namespace
}  // namespace qor::tool::test
