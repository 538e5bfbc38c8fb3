/*
 * Calls objects by member name, as a late-bound script does, and looks classes up by programmatic
 * identifier and class id. Probe describes its members through a ClassBuilder; Invoke finds one by
 * name without regard to case, fills in omitted arguments, runs the lambda and copies by-reference
 * arguments back into the caller's vector. The registry tests then check which classes can be
 * created, in what order they are listed, and that implicit objects are shared within a thread but
 * not between threads. Failures are compared as error numbers through ErrorNumberOf.
 */
#include <gtest/gtest.h>

#include "TestUtil.h"

#include <thread>

#include "qor/core/automation/Identifiers.h"
#include "qor/core/automation/Registry.h"
#include "qor/core/value/StringBuilder.h"
#include "qor/core/value/ValueOps.h"
#include "qor/core/value/Variable.h"

using namespace qor;

namespace {

using qor::test::ErrorNumberOf;

// A class whose members exercise every kind of argument.
class Probe : public Object {
 public:
  // The description is built once, on the first call, and Class() hands out the same object, so a
  // class can be recognised by the address of its ClassInfo.
  static const ClassInfo& Info() {
    static const ClassInfo info =
        ClassBuilder<Probe>("Probe", ids::ClassIds{}, Instancing::Creatable)
            .Method("Echo", {Opt("Valor")}, [](Probe&, CallArgs& a) { return a[0]; })
            .Method("Scale", {Arg("x"), Opt("factor", Variant(int16_t{2}))},
                    [](Probe&, CallArgs& a) { return Variant(a.DoubleArg(0) * a.DoubleArg(1)); })
            .Method("TrimInPlace", {Arg("s"), Arg("copy").ByVal()},
                    [](Probe&, CallArgs& a) {
                      // The lambda writes to both arguments alike. Whether a write reaches the
                      // caller is decided by the ByVal mark in the argument list, not here.
                      a.Write(0, Variant(Trim(a.TextArg(0))));
                      a.Write(1, Variant(u"changed"));
                      return Variant();
                    })
            .Get("Nombre", [](Probe& p, CallArgs&) { return Variant(p.nombre); })
            .Let("Nombre",
                 [](Probe& p, CallArgs& a) {
                   // TextArg converts, so a number assigned to Nombre is stored as its text.
                   p.nombre = a.TextArg(0);
                   return Variant();
                 })
            .Get("SoloLectura", [](Probe&, CallArgs&) { return Variant(1); })
            .Build();
    return info;
  }
  const ClassInfo& Class() const override { return Info(); }
  Text nombre;
};

// Scale declares a default factor of 2, so 3 gives 6.0 both when the factor is left out and when
// the missing marker stands in its place. The text 1,5 is read with the regional decimal comma,
// and 3 times 1.5 gives 4.5.
TEST(Dispatch, OptionalArgumentsDefaultsAndTheMissingMarker) {
  auto p = std::make_shared<Probe>();
  std::vector<Variant> none;
  Variant echoed = Invoke(p, "echo", CallType::Method, none);
  EXPECT_TRUE(echoed.IsMissing());  // an omitted optional without default comes back as missing, not empty
  std::vector<Variant> one{Variant(3)};
  EXPECT_EQ(Invoke(p, "SCALE", CallType::Method, one), Variant(6.0));
  std::vector<Variant> skipped{Variant(3), Variant::Missing()};
  EXPECT_EQ(Invoke(p, "Scale", CallType::Method, skipped), Variant(6.0));
  std::vector<Variant> both{Variant(3), Variant(u"1,5")};
  EXPECT_EQ(Invoke(p, "Scale", CallType::Method, both), Variant(4.5));
}

// The vector passed to Invoke is both input and output: after the call args[0] holds the trimmed
// text, while args[1] keeps its value although the lambda wrote to it.
TEST(Dispatch, ByReferenceArgumentsAreWrittenBackByValueOnesAreNot) {
  auto p = std::make_shared<Probe>();
  std::vector<Variant> args{Variant(u"  x  "), Variant(u"keep")};
  Invoke(p, "TrimInPlace", CallType::Method, args);
  EXPECT_EQ(args[0], Variant(u"x"));
  EXPECT_EQ(args[1], Variant(u"keep"));
}

TEST(Dispatch, LateBindingErrors) {
  auto p = std::make_shared<Probe>();
  std::vector<Variant> none;
  EXPECT_EQ(ErrorNumberOf([&] { Invoke(p, "Nada", CallType::Method, none); }), err::kNoSuchMember);
  EXPECT_EQ(ErrorNumberOf([&] { Invoke(p, "Scale", CallType::Method, none); }), err::kArgumentNotOptional);
  std::vector<Variant> many{Variant(1), Variant(2), Variant(3)};
  EXPECT_EQ(ErrorNumberOf([&] { Invoke(p, "Scale", CallType::Method, many); }), err::kWrongArgumentCount);
  std::vector<Variant> value{Variant(5)};
  // SoloLectura exists but has only a Get, so assigning to it reports a wrong argument count and
  // not an unknown member.
  EXPECT_EQ(ErrorNumberOf([&] { Invoke(p, "SoloLectura", CallType::Let, value); }), err::kWrongArgumentCount);
  // The number 5 goes in through Let and comes back as the text 5. The read uses CallType::Method,
  // which also reaches a property's Get.
  Invoke(p, "nombre", CallType::Let, value);
  EXPECT_EQ(Invoke(p, "Nombre", CallType::Method, none), Variant(u"5"));
  EXPECT_EQ(ErrorNumberOf([&] { Invoke(ObjectPtr(), "Nombre", CallType::Method, none); }), err::kObjectNotSet);
}

TEST(Dispatch, AnObjectIsCalledOnlyOnItsOwnThread) {
  auto p = std::make_shared<Probe>();
  int number = 0;
  std::thread([&] {
    std::vector<Variant> none;
    // The error is caught inside the thread, because an exception leaving a thread function ends
    // the process. The join comes before number is read, so the two threads never touch it at the
    // same time.
    number = ErrorNumberOf([&] { Invoke(p, "Nombre", CallType::Method, none); });
  }).join();
  // The code has its top bit set and is negative as an int, hence the cast before comparing.
  EXPECT_EQ(static_cast<uint32_t>(number), 0x8001010Eu);
}

TEST(Registry, ProgrammaticIdentifiersAndFixedClassIds) {
  ObjectPtr v = Registry::Create("QorBasicLibrary362.Variable");
  ASSERT_TRUE(v);
  EXPECT_EQ(v->Class().name, "Variable");
  EXPECT_TRUE(Registry::Create("qorbasiclibrary362.stringbuilder"));
  // The lookup by class id must return the very ClassInfo that Variable::Info() builds, not an
  // equal copy.
  EXPECT_EQ(Registry::FindByClsid(ids::kVariable.clsid), &Variable::Info());
  EXPECT_EQ(Registry::Find("QorBasicLibrary362.Variable")->ProgId(), "QorBasicLibrary362.Variable");
  EXPECT_EQ(ErrorNumberOf([] { Registry::Create("QorBasicLibrary362.NoExiste"); }), err::kCannotCreateObject);
  EXPECT_EQ(ErrorNumberOf([] { Registry::Implicit("Variable"); }), err::kCannotCreateObject);  // not global
}

TEST(Registry, TheElevenClassesInTypeLibraryOrder) {
  const char* expected[] = {"QorSistemaArchivos", "QorCadenas", "QorZip",     "QorParametro", "QorParametros",
                            "QorDividirSeccion",  "Variable",   "clsCDImage", "cImage",       "cJpeg",
                            "StringBuilder"};
  const auto& classes = Registry::Classes();
  // The loops below index classes with positions of expected, so a shorter list has to stop the
  // test here. A longer one is allowed.
  ASSERT_GE(classes.size(), std::size(expected));
  for (size_t i = std::size(expected); i < classes.size(); ++i) {  // the platform's objects, after them
    EXPECT_EQ(classes[i]->instancing, Instancing::Private) << classes[i]->name;
    EXPECT_EQ(ErrorNumberOf([&] { Registry::Create(classes[i]->ProgId()); }), err::kCannotCreateObject);
  }
  for (size_t i = 0; i < std::size(expected); ++i) {
    EXPECT_EQ(classes[i]->name, expected[i]);
    EXPECT_FALSE(classes[i]->clsid.empty());
    ObjectPtr o = Registry::Create(classes[i]->ProgId());  // every class can be created explicitly
    ASSERT_TRUE(o) << expected[i];
    // The object must report the same ClassInfo that the registry lists, compared by address.
    EXPECT_EQ(&o->Class(), classes[i]);
  }
  for (const char* global : {"QorSistemaArchivos", "QorCadenas", "QorZip", "StringBuilder"}) {
    EXPECT_EQ(Registry::Find(global)->instancing, Instancing::Global) << global;
  }
}

TEST(Registry, ImplicitObjectsArePerThreadAndSeparateFromExplicitOnes) {
  auto first = std::static_pointer_cast<StringBuilder>(Registry::Implicit("StringBuilder"));
  // The line is added through first and read through again, which shows that both names lead to
  // one object whose contents last between calls to Implicit.
  first->AddLine(u"hola");
  auto again = std::static_pointer_cast<StringBuilder>(Registry::Implicit("StringBuilder"));
  EXPECT_EQ(first, again);
  EXPECT_EQ(again->Cadena(), u"hola");
  auto mine = std::static_pointer_cast<StringBuilder>(Registry::Create("StringBuilder"));
  EXPECT_NE(mine, first);
  EXPECT_EQ(mine->Cadena(), u"");
  // The pointer is declared outside the thread so that the second object is still alive when
  // compared. Two live objects cannot share an address, so the inequality is meaningful.
  ObjectPtr other;
  std::thread([&] { other = Registry::Implicit("StringBuilder"); }).join();
  EXPECT_NE(other, first);
}

}  // namespace
