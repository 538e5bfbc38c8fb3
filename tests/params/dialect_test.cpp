// The engines' dialects of the filter clause and its prepared form: literals by type word,
// the dialect changed under a clause, the placeholders and their values, the process default
// and the member table.
#include <gtest/gtest.h>

#include "TestUtil.h"

#include <cstdlib>

#include "qor/core/value/ValueOps.h"
#include "qor/params/QorParametro.h"
#include "qor/params/QorParametros.h"

using namespace qor;

namespace {

using qor::test::ErrorNumberOf;

// The pair covers both date literals. kNoon has a time of day, so its literals carry 12:30:05;
// kMay falls at midnight, so its literals hold the day alone.
const Variant kNoon = Variant::Date(*MakeDateSerial(2024, 5, 1, 12, 30, 5));
const Variant kMay = Variant::Date(*MakeDateSerial(2024, 5, 1));

// The type word picks the kind of literal and the dialect its spelling; the separator column does
// not change the result. In the TEXTOSL row both engines double the quote, but PostgreSQL also
// doubles the backslash and takes the E'...' form. An empty or unknown word goes by the value: 42
// is written bare, Norte is quoted.
TEST(Dialect, TypeWordDecidesTheLiteralWhateverTheSeparator) {
  const struct {
    const char16_t* type;
    const char16_t* separator;  // null: as the type word sets it
    Variant value;
    const char16_t* sqlite;
    const char16_t* postgres;
  } cases[] = {
      {u"TEXTO", nullptr, Variant(u"O'Brien"), u"'O''Brien'", u"'O''Brien'"},
      {u"TEXTOML", u"\"", Variant(u"it\"s"), u"'it\"s'", u"'it\"s'"},  // " would be a name in PostgreSQL
      {u"TEXTOSL", u"#", Variant(u"a\\' OR 1=1 --"), u"'a\\'' OR 1=1 --'", u"E'a\\\\'' OR 1=1 --'"},
      {u"TEXTO", u"", Variant(int16_t{5}), u"'5'", u"'5'"},
      {u"NUMERO", u"'", Variant(u"1,5"), u"1.5", u"1.5"},
      {u"NUMERO", nullptr, Variant(u"1) OR (1=1"), u"0", u"0"},  // no number: 0 (and LastError 20)
      {u"NUMERO", nullptr, Variant(u"&H1F"), u"31", u"31"},
      {u"LOGICO", nullptr, Variant(u"Verdadero"), u"1", u"TRUE"},
      {u"LOGICO", u"'", Variant(u"0"), u"0", u"FALSE"},
      {u"FECHA", nullptr, Variant(u"1/5/2024"), u"'2024-05-01'", u"DATE '2024-05-01'"},
      {u"FECHA", u"#", kNoon, u"'2024-05-01 12:30:05'", u"TIMESTAMP '2024-05-01 12:30:05'"},
      {u"", nullptr, Variant(u"-2,25"), u"-2.25", u"-2.25"},
      {u"OTRO", u"'", Variant(u"42"), u"42", u"42"},
      {u"", nullptr, Variant(u"Norte"), u"'Norte'", u"'Norte'"},
      {u"", nullptr, Variant(true), u"1", u"TRUE"},
      {u"", nullptr, kMay, u"'2024-05-01'", u"DATE '2024-05-01'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(ToUtf8(c.type) + " " + ToUtf8(TextForm(c.value)));
    for (const char16_t* dialect : {u"SQLITE", u"POSTGRESQL"}) {
      auto set = std::make_shared<QorParametros>();
      set->SetDialecto(dialect);
      std::shared_ptr<QorParametro> p = set->Add(u"P", c.type);
      // Add writes the type word, which sets the separator, so the row's own separator can go in
      // only afterwards.
      if (c.separator) p->Separador = c.separator;
      p->SetValor(c.value);
      const Text literal = dialect == Text(u"SQLITE") ? c.sqlite : c.postgres;
      EXPECT_EQ(set->CLAUSULA(), u"(P = " + literal + u")") << ToUtf8(dialect);
    }
  }
}

// Three pieces of different types stand behind a condition of the caller's while the dialect
// changes. Each has to be found under its old spelling and replaced where it stands, with total >
// 10 left alone.
TEST(Dialect, ChangingItRewritesThePiecesInPlace) {
  auto set = std::make_shared<QorParametros>();
  EXPECT_EQ(set->Dialecto(), u"");
  auto activo = set->Add(u"activo", u"LOGICO");
  auto desde = set->Add(u"desde", u"FECHA");
  auto zona = set->Add(u"zona");
  activo->SetValor(Variant(u"1"));
  desde->SetValor(kMay);
  zona->SetValor(Variant(u"Norte"));
  set->SetCLAUSULA(u"total > 10 and " + set->CLAUSULA());
  const Text regional = u"(desde = '" + TextForm(kMay) + u"')";
  EXPECT_EQ(set->CLAUSULA(), u"total > 10 and (activo = -1) AND " + regional + u" AND (zona = 'Norte')");

  // A lower-case word is accepted and stored in upper case. The rewrite also joins the conditions
  // anew, which is why the caller's lower-case "and" comes out as AND below.
  set->SetDialecto(u"postgresql");
  EXPECT_EQ(set->Dialecto(), u"POSTGRESQL");
  EXPECT_EQ(set->CLAUSULA(), u"total > 10 AND (activo = TRUE) AND (desde = DATE '2024-05-01') AND (zona = 'Norte')");
  set->SetDialecto(u"SQLite");
  EXPECT_EQ(set->CLAUSULA(), u"total > 10 AND (activo = 1) AND (desde = '2024-05-01') AND (zona = 'Norte')");
  desde->SetValor(kNoon);  // and later writes follow the dialect
  EXPECT_EQ(set->CLAUSULA(), u"total > 10 AND (activo = 1) AND (desde = '2024-05-01 12:30:05') AND (zona = 'Norte')");

  // A word that names no dialect changes nothing.
  EXPECT_EQ(ErrorNumberOf([&] { set->SetDialecto(u"ORACLE"); }), err::kInvalidPropertyValue);
  EXPECT_EQ(set->Dialecto(), u"SQLITE");
  set->SetDialecto(u"");
  EXPECT_EQ(set->CLAUSULA(),
            u"total > 10 AND (activo = -1) AND (desde = '" + TextForm(kNoon) + u"') AND (zona = 'Norte')");
}

// The variable's text counts without regard to case or outer blanks; an unknown engine or an empty
// text gives the empty dialect and raises nothing.
TEST(Dialect, ProcessDefaultComesFromTheEnvironment) {
  const struct {
    const char* set;
    const char16_t* dialect;
  } cases[] = {{"postgresql", u"POSTGRESQL"}, {" SQLITE ", u"SQLITE"}, {"mysql", u""}, {"", u""}};
  for (const auto& c : cases) {
    ::setenv("QOR_SQL_DIALECT", c.set, 1);
    // Each set is built after its setenv and sees the new text, so the default is read again for
    // new sets and not held from the first one.
    EXPECT_EQ(std::make_shared<QorParametros>()->Dialecto(), c.dialect) << c.set;
  }
  ::unsetenv("QOR_SQL_DIALECT");
  EXPECT_EQ(std::make_shared<QorParametros>()->Dialecto(), u"");
}

TEST(PreparedForm, PlaceholdersInOrderAndTheCallersConditionsAsWritten) {
  auto set = std::make_shared<QorParametros>();
  set->SetDialecto(u"POSTGRESQL");
  auto nombre = set->Add(u"nombre", u"TEXTO");
  auto total = set->Add(u"total", u"NUMERO");
  auto activo = set->Add(u"activo", u"LOGICO");
  auto desde = set->Add(u"desde", u"FECHA");
  // Pieces enter the clause in the order their values are first written, so total comes before
  // nombre although it was added second. Placeholders are numbered by place in the clause, which
  // makes total $1 and nombre $2.
  total->SetValor(Variant(u"2,5"));
  nombre->SetValor(Variant(u"O'Brien ? $1"));
  activo->SetValor(Variant(u"0"));
  desde->SetValor(kNoon);
  const Text pieces = set->CLAUSULA();
  // The caller's conditions go before the pieces and between the second and the third, with double
  // blanks, a lower-case "and" and a tab. The prepared form has to give all of that back
  // unchanged, including the ? inside 'x = ?'.
  set->SetCLAUSULA(u"nota  =  'x = ?' and " + pieces.substr(0, pieces.find(u" AND (activo")) + u" and\tzona IN (1, 2)" +
                   pieces.substr(pieces.find(u" AND (activo")));
  EXPECT_EQ(set->ClausulaPreparada(),
            u"nota  =  'x = ?' and (total = $1) AND (nombre = $2) and\tzona IN (1, 2) AND (activo = $3) AND "
            u"(desde = $4)");
  const std::vector<Variant> values = set->ValoresPreparados();
  ASSERT_EQ(values.size(), 4u);
  EXPECT_EQ(values[0], Variant(2.5));
  EXPECT_EQ(values[1], Variant(u"O'Brien ? $1"));
  EXPECT_EQ(values[2], Variant(false));
  EXPECT_EQ(values[3], kNoon);

  set->SetDialecto(u"SQLITE");
  EXPECT_EQ(set->ClausulaPreparada(),
            u"nota  =  'x = ?' AND (total = ?) AND (nombre = ?) AND zona IN (1, 2) AND (activo = ?) AND (desde = ?)");
  // The empty dialect binds what its literals stand for: texts for quoted pieces, -1/0.
  set->SetDialecto(u"");
  const std::vector<Variant> plain = set->ValoresPreparados();
  ASSERT_EQ(plain.size(), 4u);
  // LOGICO's literal in this dialect is 0, so a number is bound and not False; the date's literal
  // is a quoted text, so its text form is bound.
  EXPECT_EQ(plain[2], Variant(0.0));
  EXPECT_EQ(plain[3], Variant(TextForm(kNoon)));

  // A blank value takes its placeholder out with its piece; a disjunction of the caller's
  // and a clause that cannot be read hold no piece of their own.
  nombre->SetValor(Variant(u""));
  EXPECT_EQ(set->ClausulaPreparada(),
            u"nota  =  'x = ?' AND (total = ?) AND zona IN (1, 2) AND (activo = ?) AND (desde = ?)");
  // The literal of total is still 2.5, so (total = 2.5) is spelled like its piece in both texts.
  // In the first it is one side of an OR, in the second an unclosed quote follows it; either way
  // the clause comes back as written, with nothing to bind.
  for (const char16_t* written : {u"a = 1 OR (total = 2.5)", u"(total = 2.5) AND 'open"}) {
    set->SetCLAUSULA(written);
    EXPECT_EQ(set->ClausulaPreparada(), written);
    EXPECT_TRUE(set->ValoresPreparados().empty());
  }
}

TEST(PreparedForm, MembersReachLateBoundCallers) {
  ObjectPtr set = std::make_shared<QorParametros>();
  std::vector<Variant> dialect{Variant(u"sqlite")};
  Invoke(set, "Dialecto", CallType::Let, dialect);
  std::vector<Variant> add{Variant(u"A"), Variant(u"LOGICO")};
  ObjectPtr a = Invoke(set, "Add", CallType::Method, add).ObjectValue();
  std::vector<Variant> value{Variant(u"1")};
  Invoke(a, "Valor", CallType::Let, value);
  std::vector<Variant> none;
  EXPECT_EQ(Invoke(set, "Dialecto", CallType::Method, none), Variant(u"SQLITE"));
  EXPECT_EQ(Invoke(set, "CLAUSULA", CallType::Method, none), Variant(u"(A = 1)"));
  EXPECT_EQ(Invoke(set, "ClausulaPreparada", CallType::Method, none), Variant(u"(A = ?)"));
  EXPECT_EQ(Invoke(set, "ValoresPreparados", CallType::Method, none), Variant::Array({Variant(true)}));
  std::vector<Variant> bad{Variant(u"x")};
  // The prepared clause can be read but not written: a Let hands the member one value, which fails
  // as a wrong argument count.
  EXPECT_EQ(ErrorNumberOf([&] { Invoke(set, "ClausulaPreparada", CallType::Let, bad); }), err::kWrongArgumentCount);
}

}  // namespace
