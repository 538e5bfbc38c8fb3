// QorParametros: Add's steps for new and known names, NewParam, Item and Remove with their
// recorded failures, the edit cycle, the clause while the set is empty, ownership of the
// parameters, and the class reached by name and through the automation host.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <fstream>
#include <nlohmann/json.hpp>

#include "TempDir.h"
#include "TestUtil.h"
#include "qor/core/automation/Registry.h"
#include "qor/core/value/ValueOps.h"
#include "qor/params/QorParametro.h"
#include "qor/params/QorParametros.h"

using namespace qor;
using nlohmann::json;

namespace {

// The second Add finds the parameter under another case of its name and reuses it. Type, format,
// origin, key field and lock are overwritten, also by arguments left out, which reset them; the
// name, the default and the stored TAG stay.
TEST(ParameterSetAdd, KnownNameKeepsItsDefaultAndTakesTheOtherArguments) {
  auto set = std::make_shared<QorParametros>();
  auto tag = std::make_shared<Collection>();
  std::shared_ptr<QorParametro> first =
      set->Add(u"Fecha", u"fecha", u"dd/mm", Variant(u"01/01/2026"), u"tabla", Variant(u""), true, Variant(tag), u"id");
  EXPECT_EQ(first->Nombre(), u"Fecha");
  EXPECT_EQ(first->Valor(), Variant(u"01/01/2026"));
  EXPECT_EQ(first->TAG, Variant(tag));  // an object TAG is stored
  EXPECT_TRUE(first->Locked);
  EXPECT_EQ(first->CampoLlave, u"id");

  // The new default, otro, is ignored for a known name, and the old one is not converted although
  // the type word changes to TEXTO.
  std::shared_ptr<QorParametro> second = set->Add(u"FECHA", u"texto", u"", Variant(u"otro"));
  EXPECT_EQ(second, first);
  EXPECT_EQ(set->Count(), 1);
  EXPECT_EQ(second->Nombre(), u"Fecha");
  EXPECT_EQ(second->Tipo(), u"TEXTO");
  EXPECT_EQ(second->Formato, u"");
  EXPECT_EQ(second->Origen, u"");
  EXPECT_EQ(second->CampoLlave, u"");
  EXPECT_FALSE(second->Locked);
  EXPECT_EQ(second->ValorPred(), Variant(u"01/01/2026"));
  EXPECT_EQ(second->TAG, Variant(tag));  // an empty TAG leaves it
  EXPECT_EQ(set->CLAUSULA(), u"");       // no value given, no piece
}

// With no default given, Add converts an empty one by the type word: 0 for NUMERO, today for
// FECHA, False for LOGICO. That replacement is not recorded as an error.
TEST(ParameterSetAdd, NewParameterStartsFromItsConvertedDefault) {
  const struct {
    const char16_t* type;
    Variant value;
  } cases[] = {
      {u"NUMERO", Variant(int16_t{0})}, {u"FECHA", Today()}, {u"LOGICO", Variant(false)}, {u"TEXTO", Variant(u"")}};
  for (const auto& c : cases) {
    SCOPED_TRACE(ToUtf8(c.type));
    auto set = std::make_shared<QorParametros>();
    std::shared_ptr<QorParametro> p = set->Add(u"P", c.type);
    EXPECT_EQ(p->Valor(), c.value);
    EXPECT_EQ(p->PrmtsParent(), set);
    EXPECT_EQ(p->LastError, 0);
  }
}

TEST(ParameterSetAdd, GivenValueUpdatesTheClauseAndRaisesItsFailure) {
  auto set = std::make_shared<QorParametros>();
  set->Add(u"A", u"NUMERO", u"", Variant(u""), u"", Variant(u"5"));
  set->Add(u"B", u"TEXTO", u"", Variant(u""), u"", Variant(u"x"));
  EXPECT_EQ(set->CLAUSULA(), u"(A = 5) AND (B = 'x')");
  // A known name added without a value keeps its current value and its piece; only the other
  // arguments are applied.
  set->Add(u"A", u"NUMERO");  // no value: the clause stays
  EXPECT_EQ(set->CLAUSULA(), u"(A = 5) AND (B = 'x')");

  bool raised = false;
  try {
    // The value is applied after the parameter is in the set and before the lock is. When it
    // raises, the work already done is not undone, so the set is left holding an unlocked L.
    set->Add(u"L", u"LOGICO", u"", Variant(u""), u"", Variant(u"quizá"), true);
  } catch (const ErrorInfo& e) {
    raised = e.Number() == err::kTypeMismatch;
  }
  EXPECT_TRUE(raised);
  ASSERT_NE(set->Item(Variant(u"L")), nullptr);    // added before the failing step
  EXPECT_FALSE(set->Item(Variant(u"L"))->Locked);  // the steps after it did not run
}

// For a known name NewParam returns the set's own parameter and sets the flag to false. For an
// unknown one it makes a new object at each call, with its parent set but no name, and does not
// count it in the set.
TEST(ParameterSetNewParam, UnknownNameGivesAnUnaddedParameterOfTheSet) {
  auto set = std::make_shared<QorParametros>();
  std::shared_ptr<QorParametro> known = set->Add(u"A");
  bool is_new = true;
  EXPECT_EQ(set->NewParam(u"a", is_new), known);
  EXPECT_FALSE(is_new);
  std::shared_ptr<QorParametro> one = set->NewParam(u"Z", is_new);
  EXPECT_TRUE(is_new);
  std::shared_ptr<QorParametro> two = set->NewParam(u"Z", is_new);
  EXPECT_NE(one, two);
  EXPECT_EQ(set->Count(), 1);
  EXPECT_EQ(one->Nombre(), u"");
  EXPECT_EQ(one->PrmtsParent(), set);
}

TEST(ParameterSetLookup, ItemAndRemoveRecordWhatIsMissing) {
  auto set = std::make_shared<QorParametros>();
  set->Add(u"A");
  set->Add(u"B");
  set->Add(u"C");
  // Positions start at 1, and names are found without regard to case, as the next line shows.
  EXPECT_EQ(set->Item(Variant(int16_t{2}))->Nombre(), u"B");
  EXPECT_EQ(set->Item(Variant(u"c"))->Nombre(), u"C");
  EXPECT_EQ(set->LastError, 0);

  // The wording depends on the index. Item says Index for numbers, numeric text and Empty, and Key
  // for other texts and objects; an object shows nothing between the marks. Remove says Index for
  // 7 and 9 but Key for 12 and -1.
  const struct {
    const char* name;
    bool remove;
    Variant index;
    const char16_t* description;
  } cases[] = {
      {"item name", false, Variant(u"Z"), u"El Key << Z >> No existe"},
      {"item position 0", false, Variant(int16_t{0}), u"El Index << 0 >> No existe"},
      {"item numeric text is a name", false, Variant(u"2"), u"El Index << 2 >> No existe"},
      {"item empty", false, Variant(), u"El Index <<  >> No existe"},
      {"item object", false, Variant(std::make_shared<Collection>()), u"El Key <<  >> No existe"},
      {"remove position 12", true, Variant(int16_t{12}), u"El Key << 12 >> No existe"},
      {"remove position 9", true, Variant(int16_t{9}), u"El Index << 9 >> No existe"},
      {"remove numeric text", true, Variant(u"7"), u"El Index << 7 >> No existe"},
      {"remove negative", true, Variant(int16_t{-1}), u"El Key << -1 >> No existe"},
      {"remove name", true, Variant(u"Z"), u"El Key << Z >> No existe"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Both fields are cleared for each row, because a recorded failure would otherwise stay and
    // could satisfy the checks of the next one.
    set->LastError = 0;
    set->ErrorDescrip.clear();
    if (c.remove) {
      set->Remove(c.index);
    } else {
      EXPECT_EQ(set->Item(c.index), nullptr);
    }
    EXPECT_EQ(set->LastError, 1);
    EXPECT_EQ(set->ErrorDescrip, c.description);
    EXPECT_EQ(set->Count(), 3);
  }
}

TEST(ParameterSetLookup, RemoveKeepsThePieceAndEnumerationFollowsPositions) {
  auto set = std::make_shared<QorParametros>();
  set->Add(u"A", u"NUMERO", u"", Variant(u""), u"", Variant(u"1"));
  set->Add(u"B");
  set->Add(u"C");
  set->Remove(Variant(u"a"));
  // Positions close up after a removal: with A gone, B is 1 and C is 2, so this takes C out.
  set->Remove(Variant(int16_t{2}));
  EXPECT_EQ(set->LastError, 0);
  std::vector<Text> names;
  for (const auto& p : set->NewEnum()) names.push_back(p->Nombre());
  EXPECT_EQ(names, std::vector<Text>{u"B"});
  // A's condition outlives its parameter: Remove does not edit the clause.
  EXPECT_EQ(set->CLAUSULA(), u"(A = 1)");
}

// ModoEdit is 0 at rest, 1 after Nuevo and 2 after Editar. Nuevo and Editar work only from 0,
// Guardar and Cancelar only from 1 or 2; called at the wrong time they return false and do nothing
// else.
TEST(ParameterSetEditCycle, ModesAndWhatEachStepApplies) {
  auto set = std::make_shared<QorParametros>();
  std::shared_ptr<QorParametro> a = set->Add(u"A", u"TEXTO", u"", Variant(u"pred"));
  std::shared_ptr<QorParametro> b = set->Add(u"B", u"TEXTO");

  // Nuevo then Cancelar before any backup: every value becomes empty.
  ASSERT_TRUE(set->Nuevo());
  EXPECT_EQ(set->ModoEdit(), 1);
  EXPECT_FALSE(set->Nuevo());
  EXPECT_FALSE(set->Editar());
  a->SetValor(Variant(u"nuevo"));
  EXPECT_EQ(set->CLAUSULA(), u"(A = 'nuevo')");
  ASSERT_TRUE(set->Cancelar());
  EXPECT_TRUE(a->Valor().IsEmpty());
  EXPECT_EQ(set->CLAUSULA(), u"");  // the cancelled value's piece goes with it
  EXPECT_EQ(set->ModoEdit(), 0);
  EXPECT_FALSE(set->Guardar());
  EXPECT_FALSE(set->Cancelar());

  a->SetValor(Variant(u"uno"));
  b->SetValor(Variant(u"dos"));
  // Editar takes the backup that Cancelar restores, so the values written next are undone in both
  // the parameters and the clause.
  ASSERT_TRUE(set->Editar());
  EXPECT_EQ(set->ModoEdit(), 2);
  a->SetValor(Variant(u"tres"));
  b->SetValor(Variant(u"cuatro"));
  ASSERT_TRUE(set->Cancelar());
  EXPECT_EQ(a->Valor(), Variant(u"uno"));
  EXPECT_EQ(b->Valor(), Variant(u"dos"));
  EXPECT_EQ(set->CLAUSULA(), u"(A = 'uno') AND (B = 'dos')");  // the clause follows the restored values

  // Nuevo loads the defaults. A's is pred, so its piece is rewritten; B's is empty text, so its
  // piece leaves the clause.
  ASSERT_TRUE(set->Nuevo());
  EXPECT_EQ(a->Valor(), Variant(u"pred"));
  EXPECT_EQ(b->Valor(), Variant(u""));
  EXPECT_EQ(set->CLAUSULA(), u"(A = 'pred')");  // the new record's values, B blank and out
  b->SetValor(Variant(u"cinco"));
  ASSERT_TRUE(set->Guardar());
  ASSERT_TRUE(set->Nuevo());
  // The second Nuevo put the defaults in place of cinco. Cancelar goes back to the values saved by
  // Guardar, not to those of the earlier Editar, and B's piece returns with its value.
  ASSERT_TRUE(set->Cancelar());
  EXPECT_EQ(b->Valor(), Variant(u"cinco"));  // the backup Guardar took
  EXPECT_EQ(set->CLAUSULA(), u"(A = 'pred') AND (B = 'cinco')");
  EXPECT_EQ(set->ModoEdit(), 0);
}

// The written text is kept but reads as empty while the set has no parameters; it shows again once
// one is added and is hidden when the last one goes.
TEST(ParameterSetClause, EmptyWhileTheSetHoldsNoParameters) {
  auto set = std::make_shared<QorParametros>();
  set->SetCLAUSULA(u"(X = 1)");
  EXPECT_EQ(set->CLAUSULA(), u"");
  set->Add(u"A");
  EXPECT_EQ(set->CLAUSULA(), u"(X = 1)");
  set->Remove(Variant(u"A"));
  EXPECT_EQ(set->CLAUSULA(), u"");
}

TEST(ParameterSetLifetime, SetOwnsItsParametersWhichOnlyReferBack) {
  auto set = std::make_shared<QorParametros>();
  // This parameter is watched through a weak pointer, so the set is its sole owner and it has to
  // go when the set goes. B is held here as well and outlives the set.
  std::weak_ptr<QorParametro> dropped = set->Add(u"A");
  std::shared_ptr<QorParametro> kept = set->Add(u"B", u"TEXTO");
  std::weak_ptr<QorParametros> watch = set;
  set.reset();
  EXPECT_TRUE(watch.expired());  // the parameters do not keep their set alive
  EXPECT_TRUE(dropped.expired());
  EXPECT_EQ(kept->PrmtsParent(), nullptr);
  kept->SetValor(Variant(u"x"));  // a parameter whose set is gone only stores
  EXPECT_EQ(kept->Valor(), Variant(u"x"));
}

// The class is created by its registered name and used through Invoke alone, where the arguments
// travel in a vector that a member can write back to.
TEST(ParameterSetClass, ReachedByNameWithItsByReferenceArguments) {
  ObjectPtr set = Registry::Create("QorBasicLibrary362.QorParametros");
  std::vector<Variant> add{Variant(u"A"), Variant(u"NUMERO")};
  ObjectPtr a = Invoke(set, "Add", CallType::Method, add).ObjectValue();
  std::vector<Variant> value{Variant(u"12")};
  Invoke(a, "Valor", CallType::Let, value);
  std::vector<Variant> none;
  EXPECT_EQ(Invoke(set, "CLAUSULA", CallType::Method, none), Variant(u"(A = 12)"));

  // The flag starts as True, the opposite of the expected answer, so the False read afterwards
  // must come from the call.
  std::vector<Variant> lookup{Variant(u"A"), Variant(true)};
  EXPECT_EQ(Invoke(set, "NewParam", CallType::Method, lookup).ObjectValue(), a);
  EXPECT_EQ(lookup[1], Variant(false));  // EsNuevo written back
  std::vector<Variant> missing{Variant(u"Z")};
  // A missing name gives Nothing and no error is raised; the failure shows in LastError on the
  // next line.
  EXPECT_EQ(Invoke(set, "Item", CallType::Method, missing), Nothing());
  EXPECT_EQ(Invoke(set, "LastError", CallType::Method, none), Variant(int32_t{1}));

  auto items = Invoke(set, "NewEnum", CallType::Method, none).ObjectAs<Collection>();
  ASSERT_NE(items, nullptr);
  ASSERT_EQ(items->Count(), 1);
  EXPECT_EQ(items->Item(Variant(int16_t{1})).ObjectValue(), a);

  std::vector<Variant> parent{Variant(set)};
  // A parameter created by name belongs to no set until PrmtsParent is given one, which takes an
  // object assignment through CallType::Set.
  ObjectPtr lone = Registry::Create("QorBasicLibrary362.QorParametro");
  Invoke(lone, "PrmtsParent", CallType::Set, parent);
  EXPECT_EQ(Invoke(lone, "PrmtsParent", CallType::Method, none).ObjectValue(), set);
}

// The host answers each request line in turn, so r[n] is the reply to id n + 1. Object 1 is the
// set and objects 2 and 3 are the parameters returned by the two Add calls.
TEST(ParameterSetAutomation, ScriptBuildsAClause) {
  std::vector<json> r = qor::test::RunHost({
      R"({"id":1,"op":"create","progid":"QorBasicLibrary362.QorParametros"})",
      R"({"id":2,"op":"call","object":1,"member":"Add","args":["FECHA","FECHA"]})",
      R"({"id":3,"op":"call","object":1,"member":"Add","args":["NOMBRE","TEXTO"]})",
      R"({"id":4,"op":"let","object":2,"member":"Valor","value":"2026-12-01"})",
      R"({"id":5,"op":"let","object":3,"member":"Valor","value":"D'Angelo"})",
      R"({"id":6,"op":"call","object":1,"member":"CLAUSULA"})",
      R"({"id":7,"op":"let","object":2,"member":"Valor","value":"2026-12-02"})",
      R"({"id":8,"op":"call","object":1,"member":"CLAUSULA"})",
  });
  ASSERT_EQ(r.size(), 8u);
  EXPECT_EQ(r[1]["result"]["class"], "QorParametro");
  // The date keeps the spelling it was written with, and the quote in D'Angelo is doubled. After
  // the second write of object 2 only the date differs and the order of the pieces stays.
  EXPECT_EQ(r[5]["result"], (json{{"t", "text"}, {"v", "(FECHA = '2026-12-01') AND (NOMBRE = 'D''Angelo')"}}));
  EXPECT_EQ(r[7]["result"], (json{{"t", "text"}, {"v", "(FECHA = '2026-12-02') AND (NOMBRE = 'D''Angelo')"}}));
}

}  // namespace
