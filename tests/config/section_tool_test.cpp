// `qorbasic section`: a section body, a value, a column, the code-page fallback and the
// exit codes for a missing section or key and for bad arguments.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "TempDir.h"
#include "TestUtil.h"

namespace {

TEST(SectionCommand, PrintsBodiesValuesAndColumns) {
  qor::test::TempDir dir;
  const std::string file = dir.File("app.cfg");
  // Binary mode keeps each CRLF and each byte as written. The literal is cut after \xAC because a
  // hex escape takes in every hex digit that follows, so the C of Ciudad would otherwise become
  // part of it.
  std::ofstream(file, std::ios::binary) << "[General]\r\nIdioma = es\r\n[Clientes]\r\n"
                                           "DEFCMP = Nombre\xC2\xAC"
                                           "Ciudad\r\nC1 = Ana \xC2\xAC Le\xC3\xB3n\r\n"
                                           "Vacio =\r\n[FINSECCION]\r\n";
  const std::string f = "section '" + file + "' ";
  // The section, key and column names are given in other letter cases than the file's, and still
  // match. DEFCMP names the columns in order, so for C1 = Ana ¬ León the column ciudad is the
  // second part, León, printed without the blanks around the separator.
  const struct {
    std::string args;
    std::string out;
    int code;
  } cases[] = {
      {f + "general --next Clientes", "Idioma = es\n", 0},
      {f + "Clientes --key c1", "Ana \xC2\xAC Le\xC3\xB3n\n", 0},
      {f + "Clientes --key C1 --col ciudad", "Le\xC3\xB3n\n", 0},
      {f + "Clientes --key C1 --col Pais", "", 1},
      {f + "Clientes --key Vacio", "\n", 0},  // an empty value is an empty line
      {f + "Clientes --key Falta", "", 1},
      {f + "Ventas", "", 1},
      {f + "Clientes --col Ciudad", "", 2},  // a column needs a key
      {"section '" + dir.File("missing.cfg") + "' General", "", 1},
      {"section", "", 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    qor::test::ToolRun o = qor::test::RunTool(c.args, qor::test::Stderr::Separate);
    EXPECT_EQ(o.code, c.code);
    // Only rows that exit with 0 have their output compared; in the other rows the empty text just
    // fills the field.
    if (c.code == 0) {
      EXPECT_EQ(o.out, c.out);
    }
  }
}

TEST(SectionCommand, ReadsSingleByteFilesInTheCodePage) {
  qor::test::TempDir dir;
  const std::string file = dir.File("old.cfg");
  // A lone \xAC or \xF1 is not valid UTF-8, which is what makes the reader turn to the code page.
  // The literals are cut before B and a because both are hex digits and would lengthen the escape.
  std::ofstream(file, std::ios::binary) << "[Datos]\r\nDEFCMP = A\xAC"
                                           "B\r\nK = 1\xAC"
                                           "Espa\xF1"
                                           "a\r\n";
  // Column b is the second part of K, and its \xF1 must come out as the UTF-8 pair C3 B1.
  qor::test::ToolRun o =
      qor::test::RunTool("section '" + file + "' Datos --key K --col b", qor::test::Stderr::Separate);
  EXPECT_EQ(o.code, 0);
  EXPECT_EQ(o.out,
            "Espa\xC3\xB1"
            "a\n");
}

}  // namespace
