// QorCadenas as a class: the accumulated text, the implicit global object, late-bound
// calls with their by-reference arguments, and the tool's syllables command.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include "TestUtil.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

#include "TempDir.h"
#include "qor/core/automation/Registry.h"
#include "qor/core/runtime/UserPrompt.h"
#include "qor/text/QorCadenas.h"

using namespace qor;

namespace {

using qor::test::ErrorNumberOf;

// Each call returns the whole text gathered so far, so every expectation builds on the one before.
// The second argument defaults to adding; false starts the text afresh, which is why "1,5" shows
// nothing of the earlier lines.
TEST(CadenaLarga, AccumulatesLinesAndReplacesOnRequest) {
  QorCadenas c;
  EXPECT_EQ(c.CadenaLarga(Variant(u"uno"), false), u"uno");
  EXPECT_EQ(c.CadenaLarga(Variant(u"dos")), u"uno\r\ndos");
  EXPECT_EQ(c.CadenaLarga(Variant::Null()), u"uno\r\ndos\r\n");  // a null adds the line break only
  EXPECT_EQ(c.CadenaLarga(Variant(1.5), false), u"1,5");         // the regional text form
  EXPECT_EQ(c.CadenaLarga(Variant(true)), u"1,5\r\nVerdadero");

  QorCadenas fresh;
  EXPECT_EQ(fresh.CadenaLarga(Variant(u"uno")), u"\r\nuno");  // the break comes first, even on an empty text
}

// Every case starts from the text "base". A null fails only when it replaces, since adding one
// just appends a line break; objects and arrays fail as a type mismatch.
TEST(CadenaLarga, FailuresLeaveTheTextAsItWas) {
  QorCadenas c;
  (void)c.CadenaLarga(Variant(u"base"), false);
  struct Case {
    const char* name;
    Variant value;
    bool add;
    int32_t error;
  };
  const Case cases[] = {
      {"null replacing", Variant::Null(), false, err::kInvalidUseOfNull},
      {"object adding", Variant(std::make_shared<Collection>()), true, err::kTypeMismatch},
      {"object replacing", Variant(std::make_shared<Collection>()), false, err::kTypeMismatch},
      {"array adding", Variant::TextArray({u"a"}), true, err::kTypeMismatch},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    EXPECT_EQ(ErrorNumberOf([&] { (void)c.CadenaLarga(k.value, k.add); }), k.error);
    // Adding "x" makes the kept text visible: "base\r\nx" shows that the failed call neither
    // cleared the text nor added a line break. The next call puts "base" back for the following
    // case.
    EXPECT_EQ(c.CadenaLarga(Variant(u"x")), u"base\r\nx");
    (void)c.CadenaLarga(Variant(u"base"), false);
  }
}

// `args` is a reference to the caller's vector because a member may change its arguments in place,
// and the tests read the changed values from that same vector.
Variant Call(const ObjectPtr& o, const char* member, std::vector<Variant>& args) {
  return Invoke(o, member, CallType::Method, args);
}

// The short and the qualified name must give the same implicit object, and its text must last from
// one lookup to the next: "uno" is stored through the first lookup and "dos" added through a later
// one. The "otro" written to the created object in between must not show. The lower-case
// "cadenalarga" also checks that member names ignore case.
TEST(QorCadenasClass, ImplicitObjectKeepsItsTextAndExplicitOnesAreSeparate) {
  ObjectPtr implicit = Registry::Implicit("QorCadenas");
  ASSERT_EQ(implicit, Registry::Implicit("QorBasicLibrary362.QorCadenas"));
  // The false replaces the text, so the result does not depend on what this thread's implicit
  // object held before.
  std::vector<Variant> first{Variant(u"uno"), Variant(false)};
  Call(implicit, "CadenaLarga", first);
  ObjectPtr created = Registry::Create("QorBasicLibrary362.QorCadenas");
  std::vector<Variant> other{Variant(u"otro"), Variant(false)};
  Call(created, "CadenaLarga", other);
  std::vector<Variant> second{Variant(u"dos")};
  EXPECT_EQ(Call(Registry::Implicit("QorCadenas"), "cadenalarga", second), Variant(u"uno\r\ndos"));
  EXPECT_EQ(Registry::Find("QorCadenas")->instancing, Instancing::Global);

  // Another thread has an implicit object of its own.
  Variant on_other_thread;
  // Joined at once, so the result is written before it is read. Sharing the object would give
  // "uno\r\ndos\r\ntres"; a fresh one gives only the line break and "tres".
  std::thread([&] {
    std::vector<Variant> args{Variant(u"tres")};
    on_other_thread = Call(Registry::Implicit("QorCadenas"), "CadenaLarga", args);
  }).join();
  EXPECT_EQ(on_other_thread, Variant(u"\r\ntres"));
}

TEST(QorCadenasClass, EveryMemberIsReachableByName) {
  ObjectPtr o = Registry::Create("QorCadenas");
  struct Case {
    const char* member;
    std::vector<Variant> args;
    Variant result;
    std::vector<Variant> args_after;  // the caller's variables after the call
  };
  const Case cases[] = {
      {"MidSeccion", {Variant(u"[A]\r\nx=1\r\n[B]"), Variant(u"a")}, Variant(u"x=1\r\n[B]"), {}},
      {"MidSeccion", {Variant(u"[A]\r\nx=1\r\n[B]"), Variant(u"a"), Variant(u"b")}, Variant(u"x=1"), {}},
      {"PrimeraPalabra", {Variant(u"  12 hola mundo")}, Variant(u"HOLA"), {}},
      {"IsDelimiter", {Variant(u","), Variant(u",;")}, Variant(true), {}},
      {"SplitWords", {Variant(u"fin.")}, Variant::TextArray({u"fin", u".", u""}), {}},
      {"SplitDelimiters", {Variant(u"a,b;c")}, Variant::TextArray({u"a", u"b;c"}), {}},
      {"SplitDelimiters", {Variant(u"a;b"), Variant(u";"), Variant(true)}, Variant::TextArray({u"a", u";", u"b"}), {}},
      {"EsVocal", {Variant(u"É")}, Variant(true), {Variant(u"é")}},
      {"SilabaTipos", {Variant(u" tras ")}, Variant(u"ccvc"), {Variant(u"tras")}},
      {"TipoCaracter", {Variant(u"Ñ")}, Variant(u"c"), {}},
      {"TipoVocal", {Variant(u"Á")}, Variant(u"F"), {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.member);
    // A copy, because the call may change its arguments and the next check compares them with the
    // case's own.
    std::vector<Variant> args = c.args;
    EXPECT_EQ(Call(o, c.member, args), c.result);
    // An empty `args_after` means the arguments must come back unchanged. Only EsVocal, which
    // lower-cases its argument, and SilabaTipos, which trims it, have other values listed here.
    EXPECT_EQ(args, c.args_after.empty() ? c.args : c.args_after);
  }
  std::vector<Variant> word{Variant(u"perro")};
  auto syllables = Call(o, "SepararEnSilabas", word).ObjectAs<Collection>();
  ASSERT_TRUE(syllables);
  EXPECT_EQ(std::vector<Variant>(syllables->begin(), syllables->end()),
            (std::vector<Variant>{Variant(u"per"), Variant(u"ro")}));
  EXPECT_EQ(word[0], Variant(u"perro"));
}

// At 40000 letters the word is longer than 32767, so the splitter asks the prompt, and the
// scripted answer aborts it. Through the late-bound call this arrives as a Variant that is still
// an object but holds a null pointer. A text of digits alone has no first word, and that error
// keeps its number through the same path.
TEST(QorCadenasClass, AbortedSplittingGivesNothingAndFailuresCarryTheirNumber) {
  ObjectPtr o = Registry::Create("QorCadenas");
  ScopedPrompt scope(std::make_shared<ScriptedPrompt>(std::vector<int>{answer::kAbort}));
  std::vector<Variant> word{Variant(Text(40000, u'a'))};
  Variant result = Call(o, "SepararEnSilabas", word);
  EXPECT_TRUE(result.IsObject());
  EXPECT_EQ(result.ObjectValue(), nullptr);
  std::vector<Variant> digits{Variant(u"123")};
  EXPECT_EQ(ErrorNumberOf([&] { Call(o, "PrimeraPalabra", digits); }), err::kInvalidArgument);
}

// The tool with standard error apart and standard input from `input_file`.
qor::test::ToolRun Tool(const std::string& args, const std::string& input_file = "/dev/null") {
  return qor::test::RunTool(args, qor::test::Stderr::Separate, input_file);
}

TEST(SyllablesCommand, SplitsArgumentsAndWholeListsFromStandardInput) {
  qor::test::ToolRun words = Tool("syllables casa perro Árbol pingüino");
  EXPECT_EQ(words.code, 0);
  EXPECT_EQ(words.out, "ca-sa\nper-ro\nÁr-bol\npin-gü-i-no\n");
  EXPECT_EQ(Tool("syllables").code, 2);

  const char* list = QOR_SOURCE_DIR "/tests/data/text/palabras.txt";
  // Checked first, so a missing list is reported by its path and not as a failure of the command.
  ASSERT_TRUE(std::ifstream(list)) << list;
  qor::test::ToolRun all = Tool("syllables -", list);
  EXPECT_EQ(all.code, 0);
  std::ifstream in(list);
  std::string line;
  size_t lines = 0;
  while (std::getline(in, line)) ++lines;
  // getline also counts a last line without a line break, so the tool must end every line it
  // writes with one. Standard error is kept apart and cannot add to the count.
  EXPECT_EQ(static_cast<size_t>(std::count(all.out.begin(), all.out.end(), '\n')), lines);
}

TEST(QorCadenasClass, InPlaceChangesOfTheArgumentsShowThroughTheAutomationHost) {
  test::TempDir dir;
  const std::string requests = dir.File("requests.jsonl");
  // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
  // file before the tool opens it.
  std::ofstream(requests) << R"({"id":1,"op":"call","object":"QorCadenas","member":"EsVocal","args":["É"]})"
                             "\n"
                          << R"({"id":2,"op":"call","object":"QorCadenas","member":"SilabaTipos","args":[" tras "]})"
                             "\n";
  qor::test::ToolRun host = Tool("automation", requests);
  EXPECT_EQ(host.code, 0);
  EXPECT_NE(host.out.find(R"("byref":[{"t":"text","v":"é"}])"), std::string::npos) << host.out;
  EXPECT_NE(host.out.find(R"("byref":[{"t":"text","v":"tras"}])"), std::string::npos) << host.out;
}

}  // namespace
