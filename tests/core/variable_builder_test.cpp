#include <gtest/gtest.h>

#include "qor/core/automation/Registry.h"
#include "qor/core/value/StringBuilder.h"
#include "qor/core/value/ValueOps.h"
#include "qor/core/value/Variable.h"

using namespace qor;

namespace {

Variant Store(const char16_t* tipo, const Variant& v) {
  Variable var;
  var.SetTipo(tipo);
  var.SetValor(v);
  return var.Valor();
}

TEST(Variable, StartsAsTexto) {
  Variable v;
  EXPECT_EQ(v.Tipo(), u"TEXTO");
  EXPECT_TRUE(v.Valor().IsEmpty());
}

TEST(Variable, LogicoConvertsThroughTheRoundedLeadingNumber) {
  struct Case {
    Variant in;
    bool out;
  };
  // A text is read as a leading number and rounded half to even; 1 and -1 are true and other
  // results false. So 0.6 becomes 1 and is true, 1.5 becomes 2 and is false, and sí holds no
  // number, which gives 0.
  const Case cases[] = {{Variant(u"1"), true},   {Variant(u"-1"), true},      {Variant(u"2"), false},
                        {Variant(u"0"), false},  {Variant(u"sí"), false},     {Variant(u""), false},
                        {Variant(u"0.6"), true}, {Variant(u"1.5"), false},    {Variant(true), true},
                        {Variant(false), false}, {Variant(int32_t{-1}), true}};
  for (const Case& c : cases) {
    Variant out = Store(u"LOGICO", c.in);
    ASSERT_EQ(out.Kind(), VarKind::Boolean);
    EXPECT_EQ(out.BoolValue(), c.out) << ToUtf8(TextForm(c.in));
  }
}

TEST(Variable, NumeroFechaAndOtherWords) {
  EXPECT_EQ(Store(u"NUMERO", Variant(u"12")), Variant(u"12"));  // stays a text
  // Text that is no number is replaced by an int16_t 0, but an empty Variant passes through
  // unchanged.
  EXPECT_EQ(Store(u"NUMERO", Variant(u"doce")), Variant(int16_t{0}));
  EXPECT_EQ(Store(u"NUMERO", Variant(u"")), Variant(int16_t{0}));
  EXPECT_TRUE(Store(u"NUMERO", Variant()).IsEmpty());
  EXPECT_EQ(Store(u"FECHA", Variant(u"22/12/2026")), Variant(u"22/12/2026"));
  EXPECT_EQ(Store(u"FECHA", Variant(u"mañana")), Today());
  EXPECT_EQ(Store(u"logico", Variant(u"1")), Variant(u"1"));  // case counts
  EXPECT_EQ(Store(u"Fecha", Variant(u"no")), Variant(u"no"));
  EXPECT_EQ(Store(u"TEXTOSL", Variant(7)), Variant(7));
}

TEST(Variable, ChangingTipoLeavesTheStoredValue) {
  Variable v;
  v.SetValor(Variant(u"abc"));
  v.SetTipo(u"NUMERO");
  EXPECT_EQ(v.Valor(), Variant(u"abc"));
}

TEST(StringBuilder, LinesAreSeparatedNeverTerminated) {
  StringBuilder a;
  a.AddLine(u"a");
  a.AddLine(u"b");
  EXPECT_EQ(a.Cadena(), u"a\r\nb");
  StringBuilder b;
  b.Add(u"x");
  b.AddLine(u"y");
  EXPECT_EQ(b.Cadena(), u"x\r\ny");
  StringBuilder c;
  c.AddLine(u"");
  // An empty first line leaves the builder empty, so the z that follows gets no break before it;
  // an empty line after z does add one.
  EXPECT_EQ(c.Cadena(), u"");
  c.AddLine(u"z");
  EXPECT_EQ(c.Cadena(), u"z");
  c.AddLine(u"");
  EXPECT_EQ(c.Cadena(), u"z\r\n");
  c.Add(u"");
  EXPECT_EQ(c.Texto(), Variant(u"z\r\n"));
  EXPECT_EQ(StringBuilder().Texto().Kind(), VarKind::Text);
}

// A million lines grow the text in geometric steps: few moves of its buffer, and fewer
// characters copied by them than twice the final length (growing by what each line needs, or
// rebuilding the text per line, copies about n² / 2).
TEST(StringBuilder, AMillionLinesGrowLinearly) {
  StringBuilder s;
  size_t moves = 0, copied = 0;
  const char16_t* buffer = s.Cadena().data();
  size_t capacity = s.Cadena().capacity();
  for (int i = 0; i < 1000000; ++i) {
    const size_t before = s.Cadena().size();
    s.AddLine(u"linea");
    if (s.Cadena().data() != buffer || s.Cadena().capacity() != capacity) {
      ++moves;
      copied += before;
      buffer = s.Cadena().data();
      capacity = s.Cadena().capacity();
      if (moves > 64) break;  // quadratic: fail now rather than copy for hours
    }
  }
  const size_t length = 1000000u * 5 + 999999u * 2;
  EXPECT_EQ(s.Cadena().size(), length);
  EXPECT_LE(moves, 64u);
  EXPECT_LE(copied, 2 * length);
}

}  // namespace
