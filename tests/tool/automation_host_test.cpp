// The automation host end to end: the built tool, fed JSON lines on standard input.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "TestUtil.h"

using nlohmann::json;

namespace {

// All seven requests go to one process, so object 1 and the text in the global StringBuilder carry
// over from line to line. The fourth request spells the member "valor" where the third wrote
// "Valor", so it also checks that member names ignore case.
TEST(AutomationHost, VariableLogicoAndTheGlobalStringBuilder) {
  int exitCode = -1;
  std::vector<json> responses = qor::test::RunHost(
      {
          R"({"id":1,"op":"create","progid":"QorBasicLibrary362.Variable"})",
          R"({"id":2,"op":"let","object":1,"member":"Tipo","value":"LOGICO"})",
          R"({"id":3,"op":"let","object":1,"member":"Valor","value":"0.6"})",
          R"({"id":4,"op":"call","object":1,"member":"valor"})",
          R"({"id":5,"op":"call","object":"StringBuilder","member":"AddLine","args":["a"]})",
          R"({"id":6,"op":"call","object":"StringBuilder","member":"AddLine","args":[{"t":"text","v":"b"}]})",
          R"({"id":7,"op":"call","object":"StringBuilder","member":"Cadena"})",
      },
      &exitCode);
  ASSERT_EQ(exitCode, 0);
  ASSERT_EQ(responses.size(), 7u);
  EXPECT_EQ(responses[0]["result"], (json{{"t", "object"}, {"v", 1}, {"class", "Variable"}}));
  // Valor was given the text "0.6" after Tipo became LOGICO. It comes back as a true boolean: the
  // type decides the form of the answer, and a nonzero fraction counts as true.
  EXPECT_EQ(responses[3]["result"], (json{{"t", "bool"}, {"v", true}}));
  // The CR LF stands between the two lines and not after the last. Plain JSON text and the tagged
  // text value are added alike.
  EXPECT_EQ(responses[6]["result"], (json{{"t", "text"}, {"v", "a\r\nb"}}));
  for (int i = 0; i < 7; ++i) EXPECT_EQ(responses[i]["id"], i + 1);
}

// Each value is written by one request and read back by a later one, so the test covers both the
// reading of tagged values and the writing of answers.
TEST(AutomationHost, TypedValuesBothWays) {
  std::vector<json> responses = qor::test::RunHost({
      R"({"id":1,"op":"create","progid":"QorBasicLibrary362.Variable"})",
      R"({"id":2,"op":"let","object":1,"member":"ValorPred","value":{"t":"int16","v":7}})",
      R"({"id":3,"op":"call","object":1,"member":"ValorPred"})",
      R"({"id":4,"op":"let","object":1,"member":"Valor","value":{"t":"date","v":"2026-12-22"}})",
      R"({"id":5,"op":"call","object":1,"member":"Valor"})",
      R"({"id":6,"op":"set","object":1,"member":"ValorPred","value":{"t":"object","v":1}})",
      R"({"id":7,"op":"call","object":1,"member":"ValorPred"})",
      R"({"id":8,"op":"let","object":1,"member":"Valor","value":{"t":"int16","v":99999}})",
  });
  ASSERT_EQ(responses.size(), 8u);
  EXPECT_EQ(responses[2]["result"], (json{{"t", "int16"}, {"v", 7}}));
  EXPECT_EQ(responses[4]["result"], (json{{"t", "date"}, {"v", "2026-12-22"}}));
  // The tag and number are checked separately because an object answer also carries its class. The
  // object was stored in its own ValorPred, and reading it back must give the existing number 1,
  // not a new one.
  EXPECT_EQ(responses[6]["result"]["t"], "object");
  EXPECT_EQ(responses[6]["result"]["v"], 1);
  // 99999 is above the int16 maximum of 32767, so the value is refused with the overflow error and
  // not cut down to 16 bits.
  EXPECT_EQ(responses[7]["error"]["number"], 6);
}

// Puts good requests between the bad ones and counts nine answers, so a line that was dropped,
// answered twice or fatal to the process would show. The error number tells the kinds of failure
// apart.
TEST(AutomationHost, ErrorsKeepTheHostServing) {
  int exitCode = -1;
  std::vector<json> responses = qor::test::RunHost(
      {
          R"(not json)",
          R"({"id":"a","op":"create","progid":"QorBasicLibrary362.Nada"})",
          R"({"id":3,"op":"call","object":42,"member":"X"})",
          R"({"id":4,"op":"fly"})",
          R"({"id":5,"op":"call","object":"StringBuilder","member":"NoSuchMember"})",
          R"({"id":6,"op":"call","object":"StringBuilder","member":"Cadena"})",
          "{\"id\":7,\"op\":\"\xC3(\"}",
          R"({"id":8,"op":"call","object":"StringBuilder","member":"Add","args":)" + std::string(50'000, '[') +
              std::string(50'000, ']') + "}",
          R"({"id":9,"op":"call","object":"StringBuilder","member":"Cadena"})",
      },
      &exitCode);
  ASSERT_EQ(exitCode, 0);
  ASSERT_EQ(responses.size(), 9u);
  // A line that is not JSON has no id to repeat, so the answer leaves the key out.
  EXPECT_FALSE(responses[0].contains("id"));
  EXPECT_EQ(responses[0]["error"]["number"], 5);
  // An id may be text as well as a number, and it is repeated as it was sent.
  EXPECT_EQ(responses[1]["id"], "a");
  // An unknown ProgID gives 429, an object number that was never handed out gives 91, and an
  // unknown op gives 5, like any other malformed request.
  EXPECT_EQ(responses[1]["error"]["number"], 429);
  EXPECT_EQ(responses[2]["error"]["number"], 91);
  EXPECT_EQ(responses[3]["error"]["number"], 5);
  EXPECT_EQ(responses[4]["error"]["number"], 438);
  EXPECT_EQ(responses[4]["error"]["description"], "El objeto no admite esta propiedad o método");
  // The global builder is still empty here, because nothing has been added to it in this process.
  EXPECT_EQ(responses[5]["result"], (json{{"t", "text"}, {"v", ""}}));
  EXPECT_EQ(responses[6]["error"]["number"], 5);  // invalid UTF-8 and deep nesting are answered, not fatal
  EXPECT_EQ(responses[7]["error"]["number"], 5);
  EXPECT_EQ(responses[8]["id"], 9);
}

}  // namespace
