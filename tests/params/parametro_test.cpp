// QorParametro: type words and separators, conversions and recorded failures, the name
// written once, default and backup values, and the pieces it keeps in its set's clause.
#include <gtest/gtest.h>

#include "TestUtil.h"

#include <functional>

#include "qor/core/value/ValueOps.h"
#include "qor/params/QorParametro.h"
#include "qor/params/QorParametros.h"

using namespace qor;

namespace {

using qor::test::ErrorNumberOf;

// Text and date words set the single quote; the numeric and logical words, an unknown word and the
// empty word set no separator.
TEST(ParameterType, WordsAreUpperCasedAndChooseTheSeparator) {
  const struct {
    const char16_t* word;
    const char16_t* stored;
    const char16_t* separator;
  } cases[] = {
      {u"texto", u"TEXTO", u"'"},     {u"TextoSL", u"TEXTOSL", u"'"},
      {u"textoml", u"TEXTOML", u"'"}, {u"fecha", u"FECHA", u"'"},
      {u"numero", u"NUMERO", u""},    {u"Logico", u"LOGICO", u""},
      {u"moneda", u"MONEDA", u""},    {u"", u"", u""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(ToUtf8(c.word));
    QorParametro p;
    p.Separador = u"#";  // every write of the type word sets it again
    p.SetTipo(c.word);
    EXPECT_EQ(p.Tipo(), c.stored);
    EXPECT_EQ(p.Separador, c.separator);
  }
}

// The parameter belongs to no set, so only the conversion is at work. A value that does not fit
// NUMERO or FECHA is replaced, by 0 or by today's date, and the replacement is recorded; LOGICO
// turns its input into a truth value; other words store the value as given.
TEST(ParameterValue, ConvertsByTypeWordAndRecordsReplacements) {
  const Text not_number = u"El tipo de datos ingresado para el parametro << P >> No es un numero";
  const Text not_date = u"El tipo de datos ingresado para el parametro << P >> No es una Fecha";
  const struct {
    const char16_t* type;
    Variant input;
    Variant stored;
    const Text* recorded;  // null: nothing recorded
  } cases[] = {
      {u"NUMERO", Variant(u"12"), Variant(u"12"), nullptr},  // kept as the text it is
      {u"NUMERO", Variant(2.5), Variant(2.5), nullptr},
      {u"NUMERO", Variant(), Variant(), nullptr},  // empty passes the numeric test
      {u"NUMERO", Variant(u"abc"), Variant(int16_t{0}), &not_number},
      {u"NUMERO", Variant(u""), Variant(int16_t{0}), &not_number},
      {u"FECHA", Variant(u"22/12/2026"), Variant(u"22/12/2026"), nullptr},
      {u"FECHA", Variant(u"mañana"), Today(), &not_date},
      {u"FECHA", Variant(int16_t{5}), Today(), &not_date},  // numbers are no dates
      {u"LOGICO", Variant(u"0"), Variant(false), nullptr},
      {u"LOGICO", Variant(u"2"), Variant(true), nullptr},
      {u"LOGICO", Variant(u"Verdadero"), Variant(true), nullptr},
      {u"LOGICO", Variant(), Variant(false), nullptr},
      {u"TEXTO", Variant(int16_t{7}), Variant(int16_t{7}), nullptr},
      {u"OTRO", Variant(u"1) OR (1=1"), Variant(u"1) OR (1=1"), nullptr},
  };
  for (const auto& c : cases) {
    // An Empty value gets a label of its own, so that its trace can be told from that of an empty
    // text.
    SCOPED_TRACE(ToUtf8(c.type) + " " + ToUtf8(c.input.IsEmpty() ? Text(u"<empty>") : TextForm(c.input)));
    QorParametro p;
    // The recorded message quotes the name between << and >>, so the name has to be there before
    // the value is written.
    p.SetNombre(u"P");
    p.SetTipo(c.type);
    p.SetValor(c.input);
    EXPECT_EQ(p.Valor(), c.stored);
    // Ok is true even when the value was replaced: the write itself succeeded. A caller learns of
    // the replacement from LastError 20 and the message.
    EXPECT_TRUE(p.Ok);
    EXPECT_EQ(p.LastError, c.recorded ? 20 : 0);
    EXPECT_EQ(p.ErrorDescrip, c.recorded ? *c.recorded : Text());
  }
}

TEST(ParameterValue, RecordedFailureStaysUntilTheCallerClearsIt) {
  QorParametro p;
  p.SetNombre(u"N");
  p.SetTipo(u"NUMERO");
  p.SetValor(Variant(u"x"));
  // This write succeeds and stores 5, yet it does not reset what the first one recorded. Code that
  // wants to judge a single write has to set LastError to 0 before it.
  p.SetValor(Variant(u"5"));
  EXPECT_EQ(p.Valor(), Variant(u"5"));
  EXPECT_EQ(p.LastError, 20);
  EXPECT_EQ(p.ErrorDescrip, u"El tipo de datos ingresado para el parametro << N >> No es un numero");
}

// LOGICO has no replacement value, unlike NUMERO and FECHA: a text that is no truth value, or
// Null, raises. The error has to come before the value, the clause or the status fields are
// touched.
TEST(ParameterValue, LogicoWithoutTruthValueRaisesAndChangesNothing) {
  auto set = std::make_shared<QorParametros>();
  std::shared_ptr<QorParametro> p = set->Add(u"L", u"LOGICO");
  p->SetValor(Variant(u"1"));
  // Ok and LastError get values that neither a successful write nor a recorded replacement would
  // leave, so the checks in the loop show that the failing write did not reach them.
  p->Ok = false;
  p->LastError = 3;
  for (const Variant& bad : {Variant(u""), Variant(u"quizá"), Variant::Null()}) {
    EXPECT_NE(ErrorNumberOf([&] { p->SetValor(bad); }), 0);
    EXPECT_EQ(p->Valor(), Variant(true));
    EXPECT_EQ(set->CLAUSULA(), u"(L = -1)");
    EXPECT_FALSE(p->Ok);
    EXPECT_EQ(p->LastError, 3);
  }
  EXPECT_EQ(ErrorNumberOf([&] { p->SetValor(Variant(u"")); }), err::kTypeMismatch);
  EXPECT_EQ(ErrorNumberOf([&] { p->SetValorPred(Variant(u"quizá")); }), err::kTypeMismatch);
  EXPECT_EQ(p->ValorPred(), Variant(false));  // as Add left it
}

// A default goes through the same conversions and also becomes the current value, with two
// differences from SetValor: an empty text gives False under LOGICO and does not raise, and a
// replaced value records no error.
TEST(ParameterDefault, ConvertsAndBecomesTheValueWithoutTouchingTheClause) {
  const struct {
    const char16_t* type;
    Variant input;
    Variant stored;
  } cases[] = {
      {u"NUMERO", Variant(u"abc"), Variant(int16_t{0})},
      {u"NUMERO", Variant(u"3"), Variant(u"3")},
      {u"FECHA", Variant(u"x"), Today()},
      {u"LOGICO", Variant(u""), Variant(false)},
      {u"LOGICO", Variant(u"1"), Variant(true)},
      {u"TEXTO", Variant(u""), Variant(u"")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(ToUtf8(c.type));
    auto set = std::make_shared<QorParametros>();
    std::shared_ptr<QorParametro> p = set->Add(u"D", c.type);
    // The clause holds no piece of D, so the new default has nothing to rewrite and must not add
    // one. ParameterBackup below shows the other case, where a default does change a piece that is
    // already there.
    set->SetCLAUSULA(u"(X = 1)");
    p->SetValorPred(c.input);
    EXPECT_EQ(p->ValorPred(), c.stored);
    EXPECT_EQ(p->Valor(), c.stored);
    EXPECT_EQ(set->CLAUSULA(), u"(X = 1)");
    // Ok is false after Add and a default leaves it so; a successful SetValor is what turns it
    // true in the other tests.
    EXPECT_FALSE(p->Ok);
    EXPECT_EQ(p->LastError, 0);
  }
}

TEST(ParameterName, OnlyTheFirstWriteCounts) {
  QorParametro p;
  p.SetNombre(u"");
  p.SetNombre(u"B");
  EXPECT_EQ(p.Nombre(), u"");  // an empty first name counts as written

  auto o = std::make_shared<QorParametro>();
  std::vector<Variant> a{Variant(u"Primero")}, b{Variant(u"Segundo")}, none;
  Invoke(o, "Nombre", CallType::Let, a);
  // Variable is a second name for the same stored name, so this write comes after the first one
  // through Nombre and is ignored.
  Invoke(o, "Variable", CallType::Let, b);
  EXPECT_EQ(Invoke(o, "Variable", CallType::Method, none), Variant(u"Primero"));
}

TEST(ParameterBackup, RestoresTheValueAndItsPiece) {
  auto set = std::make_shared<QorParametros>();
  // The 1 is the default, not a value, so Add puts no piece of A in the clause; the piece appears
  // with the 2 written below.
  std::shared_ptr<QorParametro> a = set->Add(u"A", u"NUMERO", u"", Variant(u"1"));
  std::shared_ptr<QorParametro> b = set->Add(u"B", u"TEXTO");
  a->SetValor(Variant(u"2"));
  // A backup keeps the value and also whether the parameter had a piece in the clause, and
  // Recuperar brings both back.
  a->Respaldar();
  b->Respaldar();  // B has no piece in the clause
  a->SetValor(Variant(u"3"));
  b->SetValor(Variant(u"x"));
  EXPECT_EQ(set->CLAUSULA(), u"(A = 3) AND (B = 'x')");
  a->Recuperar();
  // B had no piece when it was backed up, so restoring it takes (B = 'x') out, whereas A, which
  // had one, gets it back with the value 2.
  b->Recuperar();
  EXPECT_EQ(a->Valor(), Variant(u"2"));
  EXPECT_EQ(set->CLAUSULA(), u"(A = 2)");  // as it stood at the backup
  // Insertar makes the default the current value. A has a piece, so that piece follows from 2 to 1
  // in place; the write of a new default below does the same with 4.
  a->Insertar();
  EXPECT_EQ(a->Valor(), Variant(u"1"));
  EXPECT_EQ(set->CLAUSULA(), u"(A = 1)");
  a->SetValorPred(Variant(u"4"));
  EXPECT_EQ(set->CLAUSULA(), u"(A = 4)");
  b->Insertar();  // without a piece, a new value adds none
  b->SetValorPred(Variant(u"y"));
  EXPECT_EQ(set->CLAUSULA(), u"(A = 4)");

  set->SetCLAUSULA(u"(X = 1)");  // the caller took A's piece out: the backup knows it is gone
  a->Respaldar();
  // This write appends (A = 5) after the caller's condition. Since the backup was taken with no
  // piece of A in the clause, Recuperar removes it again and leaves the caller's text.
  a->SetValor(Variant(u"5"));
  a->Recuperar();
  EXPECT_EQ(set->CLAUSULA(), u"(X = 1)");
}

// A set with parameters A (NUMERO), B (TEXTO), FECHA and FECHA_FIN (FECHA).
class ClauseTest : public ::testing::Test {
 protected:
  // Each test adds the parameters it needs, with name and type word alone, so no piece exists
  // until a value is written.
  std::shared_ptr<QorParametro> Param(const char16_t* name, const char16_t* type) { return set_->Add(name, type); }
  // GoogleTest builds a new fixture for each test, so every test starts with an empty clause and
  // no parameters.
  std::shared_ptr<QorParametros> set_ = std::make_shared<QorParametros>();
};

TEST_F(ClauseTest, PiecesAreJoinedAndReplacedInPlace) {
  auto a = Param(u"A", u"NUMERO");
  auto b = Param(u"B", u"TEXTO");
  a->SetValor(Variant(int32_t{5}));
  EXPECT_EQ(set_->CLAUSULA(), u"(A = 5)");
  b->SetValor(Variant(u"x"));
  EXPECT_EQ(set_->CLAUSULA(), u"(A = 5) AND (B = 'x')");
  a->SetValor(Variant(int32_t{7}));
  EXPECT_EQ(set_->CLAUSULA(), u"(A = 7) AND (B = 'x')");
  EXPECT_EQ(a->ClausePiece(), u"(A = 7)");
}

// An empty text, blanks alone and Null all mean no condition: the piece leaves together with its
// AND, and the write still counts as successful. A later value is appended at the end, as for a
// first write.
TEST_F(ClauseTest, BlankValueTakesThePieceOut) {
  auto a = Param(u"A", u"NUMERO");
  auto b = Param(u"B", u"TEXTO");
  a->SetValor(Variant(u"5"));
  b->SetValor(Variant(u"x"));
  for (const Variant& blank : {Variant(u""), Variant(u"   "), Variant::Null()}) {
    b->SetValor(blank);
    EXPECT_EQ(set_->CLAUSULA(), u"(A = 5)");
    EXPECT_TRUE(b->Ok);
  }
  b->SetValor(Variant(u"y"));
  EXPECT_EQ(set_->CLAUSULA(), u"(A = 5) AND (B = 'y')");
}

// FECHA is also the start of FECHA_FIN. A piece has to be matched as a whole, because a search for
// the bare name would hit the other parameter's condition, which stands first here.
TEST_F(ClauseTest, NameInsideAnotherNameGetsItsOwnPiece) {
  auto fin = Param(u"FECHA_FIN", u"FECHA");
  auto fecha = Param(u"FECHA", u"FECHA");
  fin->SetValor(Variant(u"31/12/2026"));
  fecha->SetValor(Variant(u"01/12/2026"));
  EXPECT_EQ(set_->CLAUSULA(), u"(FECHA_FIN = '31/12/2026') AND (FECHA = '01/12/2026')");
  fecha->SetValor(Variant(u"02/12/2026"));
  EXPECT_EQ(set_->CLAUSULA(), u"(FECHA_FIN = '31/12/2026') AND (FECHA = '02/12/2026')");
}

// The rows share one parameter and run in order. Each written clause that holds a piece of A
// spells it with the value the row before left: after the first row A is 6, so the second writes
// (A = 6). Moving a row changes what the next ones test.
TEST_F(ClauseTest, ClauseWrittenByTheCaller) {
  auto a = Param(u"A", u"NUMERO");
  a->SetValor(Variant(u"5"));
  const struct {
    const char16_t* written;
    const char16_t* value;
    const char16_t* expected;
  } cases[] = {
      {u"(X = 1)", u"6", u"(X = 1) AND (A = 6)"},                          // A's piece is gone: appended
      {u"(A = 6) or (Z = 2)", u"7", u"((A = 6) or (Z = 2)) AND (A = 7)"},  // a disjunction is kept whole
      {u"", u"8", u"(A = 8)"},                                             // blank: alone
      {u"   ", u"9", u"(A = 9)"},
      {u"(A = 9) AND (A = 9)", u"1", u"(A = 1) AND (A = 1)"},  // every occurrence
      {u"(A = 1)  and\n(Y = 'x AND (A = 1)')", u"2", u"(A = 2) AND (Y = 'x AND (A = 1)')"},
      {u"Y BETWEEN 1 AND (A = 2)", u"3", u"Y BETWEEN 1 AND (A = 2) AND (A = 3)"},  // a bound, not a conjunct
      {u"NOT (A = 3) AND ((A = 3))", u"4", u"NOT (A = 3) AND ((A = 3)) AND (A = 4)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(ToUtf8(c.written));
    set_->SetCLAUSULA(c.written);
    // A piece is replaced only where it is a condition of its own at the top level, joined by AND.
    // Inside a disjunction, a text, a BETWEEN bound, a NOT or a second pair of parentheses it is
    // left alone, and the new piece is added at the end; a disjunction is first put in parentheses
    // so that the AND applies to all of it.
    a->SetValor(Variant(c.value));
    EXPECT_EQ(set_->CLAUSULA(), c.expected);
  }
}

TEST_F(ClauseTest, PieceSpelledInsideAnotherValueIsLeftAlone) {
  auto a = Param(u"A", u"NUMERO");
  auto b = Param(u"B", u"TEXTO");
  a->SetValor(Variant(u"5"));
  // B's literal now contains the exact spelling of A's piece. The next write of A has to change
  // the real piece and skip the copy inside the quotes, where the doubled quote must not be read
  // as the end of the text.
  b->SetValor(Variant(u"it's (A = 5)"));
  a->SetValor(Variant(u"6"));
  EXPECT_EQ(set_->CLAUSULA(), u"(A = 6) AND (B = 'it''s (A = 5)')");
}

TEST_F(ClauseTest, QuotesOfOtherDelimitersDoNotHideThePiece) {
  auto a = Param(u"A", u"NUMERO");
  auto d = Param(u"D", u"OTRO");
  // With # as separator the value it's needs no doubling, so the clause holds an odd number of
  // single quotes. Reading the clause has to follow the delimiter that opened each literal, or A's
  // piece would seem to lie inside a text.
  d->Separador = u"#";
  d->SetValor(Variant(u"it's"));  // a lone quote inside a #…# literal
  a->SetValor(Variant(u"5"));
  a->SetValor(Variant(u"6"));
  EXPECT_EQ(set_->CLAUSULA(), u"(D = #it's#) AND (A = 6)");
  set_->SetCLAUSULA(u"(X = \"don't\") AND (A = 6) AND (Y = 1)");  // the caller's double-quoted text
  a->SetValor(Variant(u"7"));
  EXPECT_EQ(set_->CLAUSULA(), u"(X = \"don't\") AND (A = 7) AND (Y = 1)");
}

// Where the clause has an open literal, unbalanced parentheses, an AND without a condition on one
// side or an SQL comment, the place of a piece cannot be told. The value is stored all the same,
// the clause stays as it was and the failure is recorded.
TEST_F(ClauseTest, ClauseThatCannotBeReadIsLeftAsWritten) {
  auto a = Param(u"A", u"NUMERO");
  for (const char16_t* written : {u"(X = 'open", u"((X = 1)", u"X = 1)", u"(X = 1) AND", u"AND (X = 1)",
                                  u"(X = 1) -- note", u"/* note */ (X = 1)", u"(X = #1)"}) {
    SCOPED_TRACE(ToUtf8(written));
    set_->SetCLAUSULA(written);
    // A recorded failure stays until it is cleared, so without this reset the check of LastError
    // could pass on what the round before left.
    a->LastError = 0;
    a->SetValor(Variant(u"5"));
    EXPECT_EQ(set_->CLAUSULA(), written);
    EXPECT_EQ(a->Valor(), Variant(u"5"));
    EXPECT_TRUE(a->Ok);
    EXPECT_EQ(a->LastError, 20);
    EXPECT_EQ(a->ErrorDescrip,
              u"El valor ingresado para el parametro << A >> no se pudo poner en la cláusula, que no se puede leer");
  }
}

// Each value has to end up as one literal inside P's parentheses. Texts get their separator
// doubled; bare numbers are rewritten, with the comma read as decimal mark and the point as
// thousands mark: 1,5 gives 1.5 and 1.000 gives 1000. Currency counts ten-thousandths, so 123450
// gives 12.345.
TEST_F(ClauseTest, ValuesCannotChangeTheSql) {
  const Text today = TextForm(Today());
  const struct {
    const char16_t* type;
    const char16_t* separator;  // null: as the type word sets it
    Variant value;
    Text expected;
  } cases[] = {
      {u"TEXTO", nullptr, Variant(u"O'Brien"), u"(P = 'O''Brien')"},
      {u"TEXTOML", nullptr, Variant(u"x') OR ('1'='1"), u"(P = 'x'') OR (''1''=''1')"},
      {u"FECHA", nullptr, Variant(u"no es fecha"), u"(P = '" + today + u"')"},
      {u"NUMERO", nullptr, Variant(u"1) OR (1=1"), u"(P = 0)"},
      // Bare numbers in SQL notation, as the value reads under the regional settings.
      {u"NUMERO", nullptr, Variant(u"1,5"), u"(P = 1.5)"},
      {u"NUMERO", nullptr, Variant(u"1,000"), u"(P = 1)"},
      {u"NUMERO", nullptr, Variant(u"1.000"), u"(P = 1000)"},
      {u"NUMERO", nullptr, Variant(u"&H1F"), u"(P = 31)"},
      {u"NUMERO", nullptr, Variant(u"1d3"), u"(P = 1000)"},
      {u"NUMERO", nullptr, Variant(u"-0"), u"(P = 0)"},
      {u"LOGICO", nullptr, Variant(u"1"), u"(P = -1)"},
      {u"OTRO", nullptr, Variant(u"42"), u"(P = 42)"},
      {u"OTRO", nullptr, Variant(u"-1,5"), u"(P = -1.5)"},
      {u"OTRO", nullptr, Variant(2.25), u"(P = 2.25)"},
      {u"OTRO", nullptr, Variant(1e300), u"(P = 1e+300)"},
      {u"OTRO", nullptr, Variant::Currency(123450), u"(P = 12.345)"},
      {u"OTRO", nullptr, Variant(false), u"(P = 0)"},
      // One literal of the separator, the separator doubled inside it; any other separator is '.
      {u"NUMERO", u"'", Variant(u"5"), u"(P = '5')"},
      {u"OTRO", u"\"", Variant(u"it\"s"), u"(P = \"it\"\"s\")"},
      {u"OTRO", u"#", Variant(u"1# OR 1=1 OR #"), u"(P = #1## OR 1=1 OR ###)"},
      {u"OTRO", u"''", Variant(u" OR 1=1 OR "), u"(P = ' OR 1=1 OR ')"},
      {u"OTRO", u" ", Variant(u"1)OR(1=1"), u"(P = '1)OR(1=1')"},
      {u"OTRO", u"[", Variant(u"a'b]"), u"(P = 'a''b]')"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(ToUtf8(c.type) + " " + ToUtf8(TextForm(c.value)));
    // A set of its own for each row, not the fixture's, keeps the clause down to the one piece of
    // P.
    auto set = std::make_shared<QorParametros>();
    std::shared_ptr<QorParametro> p = set->Add(u"P", c.type);
    if (c.separator) p->Separador = c.separator;
    p->SetValor(c.value);
    EXPECT_EQ(set->CLAUSULA(), c.expected);
  }
}

TEST_F(ClauseTest, BarePieceOfAValueThatIsNoNumberIsOneTextLiteral) {
  // A quote inside another separator's literal, a piece spelled inside a text value, then
  // break-out attempts in an untyped value: each stands quoted, in its own piece's place,
  // and nothing is recorded (a left-out piece would widen the query to every row).
  auto d = Param(u"D", u"TEXTO");
  auto c = Param(u"C", u"");
  auto b = Param(u"B", u"TEXTO");
  d->Separador = u"\"";
  d->SetValor(Variant(u"it's"));
  c->SetValor(Variant(u"5"));
  // The value spells out C's current piece, so a careless replacement of (C = 5) would also change
  // B's text.
  b->SetValor(Variant(u"zz(C = 5)zz"));
  EXPECT_EQ(set_->CLAUSULA(), u"(D = \"it's\") AND (C = 5) AND (B = 'zz(C = 5)zz')");
  const struct {
    Variant value;
    Text piece;
  } cases[] = {
      {Variant(u"') OR 1=1 OR ('"), u"(C = ''') OR 1=1 OR (''')"},
      {Variant(u"Norte"), u"(C = 'Norte')"},
      {Variant(u"1,5x"), u"(C = '1,5x')"},
      {Variant::Date(46000), u"(C = '" + TextForm(Variant::Date(46000)) + u"')"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(ToUtf8(TextForm(k.value)));
    c->SetValor(k.value);
    // In the first row each of the two quotes is doubled and the literal's own quote stands beside
    // it, which gives the runs of three. The piece stays between D's and B's, whatever it turns
    // into.
    EXPECT_EQ(set_->CLAUSULA(), u"(D = \"it's\") AND " + k.piece + u" AND (B = 'zz(C = 5)zz')");
    EXPECT_EQ(c->Valor(), k.value);
    EXPECT_TRUE(c->Ok);
    EXPECT_EQ(c->LastError, 0);
    EXPECT_EQ(c->ErrorDescrip, u"");
  }
  // Going back to a number drops the quotes again, so the quoted piece of the last row was
  // recognised and replaced too.
  c->SetValor(Variant(u"7"));
  EXPECT_EQ(set_->CLAUSULA(), u"(D = \"it's\") AND (C = 7) AND (B = 'zz(C = 5)zz')");
}

// A piece needs the value as text and an object has none, so the write raises a type mismatch
// before the value, Ok or the clause changes.
TEST_F(ClauseTest, ValueWithoutTextFormRaisesAndChangesNothing) {
  auto p = Param(u"P", u"OTRO");
  p->SetValor(Variant(u"1"));
  p->Ok = false;
  EXPECT_EQ(ErrorNumberOf([&] { p->SetValor(Variant(std::make_shared<QorParametros>())); }), err::kTypeMismatch);
  EXPECT_EQ(p->Valor(), Variant(u"1"));
  EXPECT_FALSE(p->Ok);
  EXPECT_EQ(set_->CLAUSULA(), u"(P = 1)");
}

TEST(ParameterWithoutSet, StoresAndLeavesClauseWorkOut) {
  QorParametro p;
  p.SetNombre(u"A");
  p.SetTipo(u"TEXTO");
  p.SetValor(Variant(u"x"));
  EXPECT_EQ(p.Valor(), Variant(u"x"));
  EXPECT_TRUE(p.Ok);
  // With no set there is no clause to hold a condition, so the piece is the empty text even though
  // a value is stored.
  EXPECT_EQ(p.ClausePiece(), u"");
  p.SetValor(Variant(std::make_shared<QorParametros>()));  // no clause work, so no text form needed
  EXPECT_TRUE(p.Valor().IsObject());
}

}  // namespace
