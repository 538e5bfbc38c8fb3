// The automation host under hostile lines, in process: every line that is not blank gets
// exactly one answer, whatever it holds, and the host goes on serving.
#include <gtest/gtest.h>

#include <fstream>
#include <new>
#include <sstream>
#include <stdexcept>

#include "AutomationHost.h"
#include "AutomationHostInput.h"
#include "TempDir.h"
#include "qor/core/automation/Identifiers.h"
#include "qor/core/automation/Registry.h"

using nlohmann::json;
using namespace qor;
using namespace qor::tool;

namespace {

// Members that fail the way no library member should, but any might.
class Failing : public Object {
 public:
  // Built once, on the first call, and shared by Class() and the registration. The messages thrown
  // by TooLong and Internal contain "_M_" on purpose, so that ExpectOwnWording notices if one
  // leaks into an answer. Json throws the JSON library's own out-of-range exception by asking for
  // index 5 of a one-element array.
  static const ClassInfo& Info() {
    static const ClassInfo info =
        ClassBuilder<Failing>("HostFailing", ids::ClassIds{}, Instancing::Creatable)
            .Method("NoMemory", [](Failing&, CallArgs&) -> Variant { throw std::bad_alloc(); })
            .Method("TooLong",
                    [](Failing&, CallArgs&) -> Variant { throw std::length_error("vector::_M_realloc_insert"); })
            .Method("Internal",
                    [](Failing&, CallArgs&) -> Variant { throw std::runtime_error("basic_string::_M_create"); })
            .Method("Json", [](Failing&, CallArgs&) -> Variant { return Variant(json::parse("[1]").at(5).get<int>()); })
            .Build();
    return info;
  }
  const ClassInfo& Class() const override { return Info(); }
};

// Runs the whole input through a new host and returns its answers in order. Since each call has
// its own host, object ids start again at 1, which the requests below rely on. Serve must return 0
// even when the lines were bad.
std::vector<json> Serve(const std::string& input, size_t max_line = AutomationHost::kDefaultMaxLineBytes) {
  AutomationHost host(max_line);
  std::istringstream in(input);
  std::ostringstream out;
  EXPECT_EQ(host.Serve(in, out), 0);
  std::vector<json> answers;
  std::istringstream lines(out.str());
  for (std::string line; std::getline(lines, line);) answers.push_back(json::parse(line));  // throws on a bad answer
  return answers;
}

// Repeats open and close depth times around inner: a depth of 2 with "[", "1" and "]" gives
// "[[1]]". The result is balanced, so tests of unbalanced input build their text another way.
std::string Nested(size_t depth, const std::string& open, const std::string& inner, const std::string& close) {
  std::string s;
  for (size_t i = 0; i < depth; ++i) s += open;
  s += inner;
  for (size_t i = 0; i < depth; ++i) s += close;
  return s;
}

// What a description must never show: the JSON library's wording.
void ExpectOwnWording(const json& answer) {
  // The conversion to std::string throws if the description is not text, so a malformed error
  // answer fails here as well.
  const std::string d = answer["error"]["description"];
  EXPECT_EQ(d.find("json"), std::string::npos) << d;
  EXPECT_EQ(d.find("exception"), std::string::npos) << d;
  EXPECT_EQ(d.find("_M_"), std::string::npos) << d;
}

// The offset is the zero-based byte where the bad sequence starts, not the byte that breaks it: in
// "a\xC3(b" it is 1, the lead byte, although "(" is what does not fit. The escaped form shows the
// lead byte and the one after it, or just one byte when that byte cannot start a sequence, as with
// C0, F5 or a lone continuation.
TEST(AutomationHostInput, Utf8CheckFindsEveryMalformedSequence) {
  struct Case {
    std::string text;
    size_t offset;
    std::string escaped;
  } cases[] = {
      {"a\xC3(b", 1, "\\xC3\\x28"},           // a lead byte without its continuation
      {"\xC0\x80", 0, "\\xC0"},               // an overlong form of NUL
      {"ok \xED\xA0\x80", 3, "\\xED\\xA0"},   // a surrogate
      {"\xF4\x90\x80\x80", 0, "\\xF4\\x90"},  // above U+10FFFF
      {"\xF5", 0, "\\xF5"},
      {"x\xE2\x82", 1, "\\xE2\\x82"},  // cut short at the end
      {"\x80", 0, "\\x80"},            // a continuation alone
  };
  for (const Case& c : cases) {
    auto bad = FirstBadUtf8(c.text);
    // An assertion, because the next two lines dereference the optional.
    ASSERT_TRUE(bad.has_value()) << c.escaped;
    EXPECT_EQ(bad->offset, c.offset) << c.escaped;
    EXPECT_EQ(bad->escaped, c.escaped);
  }
  // Well-formed sequences of two, three and four bytes pass, and so does U+FFFF, which is a
  // noncharacter but still valid UTF-8.
  EXPECT_FALSE(FirstBadUtf8("año \xE2\x82\xAC \xF0\x9F\x98\x80 \xEF\xBF\xBF").has_value());
}

// The second argument is the deepest level still allowed: 64 levels pass and 65 do not. Objects
// count the same as arrays.
TEST(AutomationHostInput, DepthScanSkipsStringsAndStopsEarly) {
  EXPECT_FALSE(NestsDeeperThan(Nested(64, "[", "1", "]"), 64));
  EXPECT_TRUE(NestsDeeperThan(Nested(65, "[", "1", "]"), 64));
  EXPECT_TRUE(NestsDeeperThan(Nested(65, "{\"a\":", "1", "}"), 64));
  EXPECT_TRUE(NestsDeeperThan(std::string(1'000'000, '['), 64));  // unbalanced counts too
  // Brackets inside strings, escaped quotes included, are text.
  EXPECT_FALSE(NestsDeeperThan("[\"" + std::string(100, '[') + "\\\"" + std::string(100, '{') + "\"]", 64));
  // The text begins with a bracket and a string holding one escaped backslash, so the quote after
  // it closes the string. The 64 brackets that follow are therefore real and, with the outer one,
  // make 65 levels.
  EXPECT_TRUE(NestsDeeperThan("[\"\\\\\"" + Nested(64, "[", "", "]") + "]", 64));  // the string ended at \\"
}

// With a limit of 5, the line of 100 characters is reported as too long once and consumed through
// its line break, so the next read starts cleanly at "last". A final line without a line break
// still counts as a line, and the end is reported only on the read after it.
TEST(AutomationHostInput, LongLinesAreSkippedToTheirEnd) {
  std::istringstream in("abc\n" + std::string(100, 'x') + "\nlast");
  std::string line;
  EXPECT_EQ(ReadBoundedLine(*in.rdbuf(), 5, line), LineRead::kLine);
  EXPECT_EQ(line, "abc");
  EXPECT_EQ(ReadBoundedLine(*in.rdbuf(), 5, line), LineRead::kTooLong);
  EXPECT_EQ(ReadBoundedLine(*in.rdbuf(), 5, line), LineRead::kLine);
  EXPECT_EQ(line, "last");
  EXPECT_EQ(ReadBoundedLine(*in.rdbuf(), 5, line), LineRead::kEnd);
}

TEST(AutomationHost, HostileLinesAreEachAnsweredOnce) {
  // A valid request sent after each hostile line; its answer proves that the host kept its place
  // in the input and still works.
  const std::string good = R"({"id":"ok","op":"call","object":"StringBuilder","member":"Cadena"})";
  const std::vector<std::string> hostile = {
      "{\"id\":1,\"op\":\"\xC3(\"}",  // invalid UTF-8 in a string
      "\xFF\xFE",                     // and outside one
      R"({"id":2,"op":"call","object":"StringBuilder","member":"Add","args":)" + Nested(50'000, "[", "", "]") + "}",
      R"({"id":)" + Nested(100'000, "[", "1", "]") + "}",
      R"({"id":3,"op":"call","object":"StringBuilder","member":"Add","args":[)" +
          Nested(5'000, R"({"t":"array","v":[)", "", "]}") + "]}",
      "not json",
      "[1,2",
      std::string(300'000, 'x'),  // over the line limit below
      R"({"id":4,"op":"call","object":"StringBuilder","member":"Add","args":[{"t":"int16","v":"7"}]})",
      R"({"id":5,"op":"call","object":"StringBuilder","member":"Add","args":[{"t":"object","v":-1.5}]})",
      R"({"id":6,"op":"call","object":"StringBuilder","member":"Add","args":[],"answers":["x"]})",
  };
  std::string input;
  // The line of spaces between the two must get no answer at all, which the count below checks.
  for (const std::string& line : hostile) input += line + "\n   \n" + good + "\n";
  // The limit is chosen so that the id nested 100,000 deep, a little over 200,000 bytes, is still
  // read and refused for what it holds, while the line of 300,000 characters is refused for its
  // length.
  std::vector<json> answers = Serve(input, 250'000);
  // Two answers per hostile line, since the blank lines add none. The loop indexes by that
  // pairing, so a wrong count must stop the test here.
  ASSERT_EQ(answers.size(), 2 * hostile.size());
  for (size_t i = 0; i < hostile.size(); ++i) {
    const json& a = answers[2 * i];
    ASSERT_TRUE(a.contains("error")) << i << ": " << a.dump();
    EXPECT_EQ(a["error"]["number"], 5) << i;
    ExpectOwnWording(a);
    EXPECT_EQ(answers[2 * i + 1]["id"], "ok") << i;
    EXPECT_TRUE(answers[2 * i + 1].contains("result")) << i;
  }
  // The position is a zero-based byte offset into the line: the 14 bytes of {"id":1,"op":" come
  // before the bad one.
  EXPECT_EQ(answers[0]["error"]["description"],
            "Solicitud no válida: la línea no es UTF-8 válido: bytes \\xC3\\x28 en la posición 14");
  EXPECT_NE(answers[4]["error"]["description"].get<std::string>().find("64 niveles"), std::string::npos);
  EXPECT_NE(answers[14]["error"]["description"].get<std::string>().find("250000 bytes"), std::string::npos);
  EXPECT_EQ(answers[16]["id"], 4);  // a request that parsed keeps its id in the error answer
}

// Exceptions that are not the library's own errors still have to become numbered answers. Both
// bad_alloc and length_error give 7, a plain runtime_error gives 51, and an exception from the
// JSON library gives 5. None of them may pass on its original message.
TEST(AutomationHost, EveryExceptionBecomesAnErrorAnswer) {
  // The static makes the registration happen once per process, even if the test is repeated, and
  // the comma operator turns the call into a value that can initialise it.
  static const bool registered = (Registry::Add(Failing::Info()), true);
  ASSERT_TRUE(registered);
  // The create answer is not inspected, but the new object takes id 1 and the next four requests
  // address it by that number.
  std::vector<json> answers = Serve(R"({"id":1,"op":"create","progid":"HostFailing"})"
                                    "\n"
                                    R"({"id":2,"op":"call","object":1,"member":"NoMemory"})"
                                    "\n"
                                    R"({"id":3,"op":"call","object":1,"member":"TooLong"})"
                                    "\n"
                                    R"({"id":4,"op":"call","object":1,"member":"Internal"})"
                                    "\n"
                                    R"({"id":5,"op":"call","object":1,"member":"Json"})"
                                    "\n"
                                    R"({"id":6,"op":"call","object":"StringBuilder","member":"Cadena"})"
                                    "\n");
  ASSERT_EQ(answers.size(), 6u);
  EXPECT_EQ(answers[1]["error"], (json{{"number", 7}, {"description", "Memoria insuficiente"}}));
  EXPECT_EQ(answers[2]["error"], (json{{"number", 7}, {"description", "Memoria insuficiente"}}));
  EXPECT_EQ(answers[3]["error"], (json{{"number", 51}, {"description", "Error interno"}}));
  EXPECT_EQ(answers[4]["error"]["number"], 5);
  for (int i = 1; i <= 4; ++i) {
    EXPECT_EQ(answers[i]["id"], i + 1);
    ExpectOwnWording(answers[i]);
  }
  // The request after four failing members is served normally, so an exception ends one request
  // and not the loop.
  EXPECT_TRUE(answers[5].contains("result"));
}

TEST(AutomationHost, TypedValuesAreCheckedAndBounded) {
  // A collection holding itself is added, and every answer shows the inner one by its id
  // only, so nothing nests without end.
  std::vector<json> answers =
      Serve(R"({"id":1,"op":"create","progid":"QorParametros"})"
            "\n"
            R"({"id":2,"op":"call","object":1,"member":"NewEnum"})"
            "\n"
            R"({"id":3,"op":"call","object":2,"member":"Add","args":[{"t":"object","v":2}]})"
            "\n"
            R"({"id":4,"op":"call","object":2,"member":"Item","args":[1]})"
            "\n"
            R"({"id":5,"op":"call","object":2,"member":"Remove","args":[1]})"  // the cycle undone
            "\n");
  ASSERT_EQ(answers.size(), 5u);
  // The QorParametros object took id 1, so the collection returned by NewEnum is number 2.
  EXPECT_EQ(answers[1]["result"]["object"], 2);
  // Two forms of the same object: the short one carries id and class, the full one also lists its
  // elements. The outer collection is written in full and the inner one in short form, which is
  // where the recursion stops.
  const json self = {{"t", "object"}, {"v", 2}, {"class", "Collection"}};
  const json holding_self = {{"t", "collection"}, {"object", 2}, {"class", "Collection"}, {"v", json::array({self})}};
  // Add returns nothing, shown as "empty", and echoes its argument as it stands after the call,
  // when the collection already contains itself.
  EXPECT_EQ(answers[2], (json{{"id", 3}, {"result", {{"t", "empty"}}}, {"byref", json::array({holding_self})}}));
  EXPECT_EQ(answers[3]["result"], holding_self);
  EXPECT_TRUE(answers[4].contains("result"));

  // Error 6 is for a value of the right kind that lies outside its type, such as 40000 for int16,
  // whose largest value is 32,767. Error 5 is for a value of the wrong form: a number where text
  // or a bool belongs, bad base64, "QUI" without its padding, an unknown object id, or a missing
  // or unknown "t".
  struct Case {
    const char* value;
    int number;
  } cases[] = {
      {R"({"t":"date","v":1e308})", 6},  // stored, then overflows when its text form is read
      {R"({"t":"currency","v":1e300})", 6},
      {R"({"t":"single","v":1e300})", 6},
      {R"({"t":"int16","v":40000})", 6},
      {R"({"t":"byte","v":-1})", 6},
      {R"({"t":"bool","v":1})", 5},
      {R"({"t":"text","v":1})", 5},
      {R"({"t":"bytes","v":"QUJD!"})", 5},
      {R"({"t":"bytes","v":"QUI"})", 5},
      {R"({"t":"object","v":18446744073709551615})", 5},
      {R"({"t":"nothing"})", 5},
      {R"({"v":1})", 5},
  };
  for (const Case& c : cases) {
    // Each case gets its own host, so the StringBuilder is object 1 every time and no case depends
    // on what an earlier one left behind.
    std::vector<json> a = Serve(std::string(R"({"id":1,"op":"create","progid":"StringBuilder"})") + "\n" +
                                R"({"id":2,"op":"call","object":1,"member":"Add","args":[)" + c.value + "]}\n");
    ASSERT_EQ(a.size(), 2u);
    ASSERT_TRUE(a[1].contains("error")) << c.value << " " << a[1].dump();
    EXPECT_EQ(a[1]["error"]["number"], c.number) << c.value;
    ExpectOwnWording(a[1]);
  }
}

TEST(AutomationHost, ByteArraysGoInAsListsOrBase64) {
  qor::test::TempDir dir;
  // dump() adds the quotes and escapes backslashes, so the folder can be pasted into the requests
  // as a JSON string on any platform.
  const std::string folder = json(dir.Path().string()).dump();
  const std::string bytes_list = R"([{"t":"byte","v":0},{"t":"byte","v":255},{"t":"byte","v":10}])";
  std::vector<json> answers = Serve(
      R"({"id":1,"op":"call","object":"QorSistemaArchivos","member":"BytesToFile","args":[)" + bytes_list +
      R"(,"lista",".bin",)" + folder + "]}\n" +
      R"({"id":2,"op":"call","object":"QorSistemaArchivos","member":"BytesToFile","args":[{"t":"array","v":)" +
      bytes_list + R"(},"tipada",".bin",)" + folder + "]}\n" +
      R"({"id":3,"op":"call","object":"QorSistemaArchivos","member":"BytesToFile","args":[{"t":"bytes","v":"AP8KAQ=="},"b64",".bin",)" +
      folder + "]}\n" +
      R"({"id":4,"op":"call","object":"QorSistemaArchivos","member":"BytesToFile","args":[[{"t":"byte","v":1},2],"mixta",".bin",)" +
      folder + "]}\n");
  ASSERT_EQ(answers.size(), 4u);
  // Binary mode keeps the 0x0A byte from being translated on Windows. A missing file reads as an
  // empty string, which fails the comparison instead of throwing.
  auto contents = [&](const char* name) {
    std::ifstream f(dir.File(name), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
  };
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(answers[i].contains("result")) << answers[i].dump();
  // The explicit length is needed because the literal starts with a zero byte, where the
  // constructor would otherwise stop.
  EXPECT_EQ(contents("lista.bin"), std::string("\x00\xFF\x0A", 3));
  EXPECT_EQ(contents("tipada.bin"), std::string("\x00\xFF\x0A", 3));
  EXPECT_EQ(contents("b64.bin"), std::string("\x00\xFF\x0A\x01", 4));
  EXPECT_EQ(answers[0]["byref"][0], (json{{"t", "bytes"}, {"v", "AP8K"}}));  // answered packed, in base64
  EXPECT_EQ(answers[2]["byref"][0], (json{{"t", "bytes"}, {"v", "AP8KAQ=="}}));
  EXPECT_EQ(answers[3]["error"]["number"], 13);  // a mixed list stays a list of Variants
}

}  // namespace

namespace qor::tool {
namespace {

// Currency crosses as decimal text both ways, so every value of its range comes back as it
// went in; a number is read from its own digits (not through a double), and text is taken too.
TEST(AutomationHost, CurrencyCrossesExactlyAsDecimalText) {
  // Currency is a 64-bit integer scaled by 10,000, hence four decimals and limits ending in .5807
  // and .5808. Exact halves go to the even digit: -0.00015 lies midway between -0.0001 and -0.0002
  // and becomes -0.0002, while 2.00005 falls back to 2. Just above the half, 2.000051 rises to
  // 2.0001. Out of range gives 6, text that is not a number gives 13, and another JSON type gives
  // 5.
  const struct {
    const char* v;     // the "v" of {"t":"currency"} as written in the request
    const char* back;  // the "v" of the answer, or nullptr
    int number;        // the error when `back` is nullptr
  } cases[] = {
      {"922337203685477.5807", "922337203685477.5807", 0},
      {"-922337203685477.5808", "-922337203685477.5808", 0},
      {"\"922337203685477.5807\"", "922337203685477.5807", 0},
      {"0.1", "0.1", 0},
      {"12", "12", 0},
      {"1.23456e3", "1234.56", 0},
      {"\"-0.00015\"", "-0.0002", 0},  // half to even at the fifth decimal
      {"2.00005", "2", 0},
      {"2.000051", "2.0001", 0},
      {"1e-30", "0", 0},
      {"922337203685477.5808", nullptr, 6},
      {"\"1e20\"", nullptr, 6},
      {"\"12,5\"", nullptr, 13},
      {"true", nullptr, 5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.v);
    // The value is stored in a Variable and read back by a separate request, so both directions
    // are tested and not just an echo of the input.
    const std::vector<json> answers =
        Serve(R"({"id":1,"op":"create","progid":"QorBasicLibrary362.Variable"})"
              "\n"
              R"({"id":2,"op":"let","object":1,"member":"Valor","value":{"t":"currency","v":)" +
              std::string(c.v) +
              "}}\n"
              R"({"id":3,"op":"call","object":1,"member":"Valor"})"
              "\n");
    // Three answers are expected even when the let is refused, because the read after it is still
    // answered.
    ASSERT_EQ(answers.size(), 3u);
    if (c.back) {
      // The answer carries the amount as a JSON string, even when the request gave it as a number.
      EXPECT_EQ(answers[2]["result"], (json{{"t", "currency"}, {"v", c.back}}));
    } else {
      EXPECT_EQ(answers[1]["error"]["number"], c.number) << answers[1];
    }
  }
}

}  // namespace
}  // namespace qor::tool
