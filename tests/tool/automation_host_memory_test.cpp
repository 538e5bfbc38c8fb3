// What one request line may cost the automation host: at most four times the line limit (the
// line, the values read from it and the answer) plus a constant, whatever the line's shape;
// a request that would need more is answered with error 7 and the host goes on serving.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "TempDir.h"
#include "TestUtil.h"
#include "tool_fixtures.h"

namespace qor::tool::test {
namespace {

using nlohmann::json;

constexpr size_t kLimit = size_t{1} << 20;

// A request line just under the limit whose `where` holds `item` as many times as fit.
std::string LineOf(const std::string& where, const std::string& item) {
  const std::string call = R"({"id":8,"op":"call","object":"QorCadenas","member":"EsVocal",)";
  std::string head = R"({"id":8,"op":"let","object":1,"member":"Valor","value":[)";
  if (where == "id") head = R"({"id":[)";
  if (where == "args") head = call + R"("args":[)";
  if (where == "changed") head = call + R"("byref":"changed","args":[)";  // the arguments kept twice
  const std::string tail = where == "id" ? R"(],"op":"nope"})" : "]}";
  const size_t count = (kLimit - head.size() - tail.size() - 1) / (item.size() + 1);
  std::string line = head;
  line.reserve(kLimit);
  for (size_t i = 0; i < count; ++i) line += (i ? "," : "") + item;
  return line + tail;
}

TEST(AutomationHostMemory, EveryShapeOfLineStaysWithinFourTimesTheLimit) {
  if (qor::test::kUnderAddressSanitizer) GTEST_SKIP() << "the sanitizer's shadow memory is part of the peak";
  qor::test::TempDir dir;
  const char* items[] = {"[]",
                         "1",
                         "null",
                         "1.5",
                         R"("abcdefghijklmnopqrst")",
                         R"({"t":"int32","v":1})",
                         R"({"t":"currency","v":"1.5"})",
                         R"({"t":"array","v":[[],{}],"x":[[1]]})",
                         "[[[[[[[[[[1]]]]]]]]]]"};
  for (const char* where : {"value", "args", "changed", "id"}) {
    for (const char* item : items) {
      SCOPED_TRACE(std::string(where) + " of " + item);
      const std::string input = dir.File("in.jsonl");
      const std::string text = R"({"id":1,"op":"create","progid":"QorBasicLibrary362.Variable"})"
                               "\n" +
                               LineOf(where, item) +
                               "\n"
                               R"({"id":9,"op":"call","object":1,"member":"Valor"})"
                               "\n";
      WriteBytes(input, std::vector<uint8_t>(text.begin(), text.end()));
      const PeakRun r = RunMeasured({"automation", "--max-line", std::to_string(kLimit)}, input);
      EXPECT_EQ(r.code, 0);
      EXPECT_LT(r.peak_kib, static_cast<int64_t>(4 * kLimit / 1024) + kBaselineKib);
      std::istringstream lines(r.out);
      std::vector<json> answers;
      for (std::string line; std::getline(lines, line);) answers.push_back(json::parse(line));
      ASSERT_EQ(answers.size(), 3u);
      EXPECT_TRUE(answers[1].contains("result") || answers[1].contains("error")) << answers[1];
      EXPECT_EQ(answers[2]["id"], 9);  // the host goes on serving
    }
  }
}

// A request that fits its budget is carried out whole, and its values come back (the answer is
// written as text: ten thousand values take about 250 KB of it).
TEST(AutomationHostMemory, RequestsWithinTheBudgetAreServedWhole) {
  qor::test::TempDir dir;
  std::string list;
  for (int i = 0; i < 10000; ++i) list += (i ? "," : "") + std::to_string(i);
  const std::string text = R"({"id":1,"op":"create","progid":"QorBasicLibrary362.Variable"})"
                           "\n"
                           R"({"id":2,"op":"let","object":1,"member":"Valor","value":[)" +
                           list +
                           "]}\n"
                           R"({"id":3,"op":"call","object":1,"member":"Valor"})"
                           "\n";
  const std::string input = dir.File("in.jsonl");
  WriteBytes(input, std::vector<uint8_t>(text.begin(), text.end()));
  const PeakRun r = RunMeasured({"automation", "--max-line", std::to_string(kLimit)}, input);
  std::istringstream lines(r.out);
  std::vector<json> answers;
  for (std::string line; std::getline(lines, line);) answers.push_back(json::parse(line));
  ASSERT_EQ(answers.size(), 3u);
  EXPECT_EQ(answers[1]["result"], (json{{"t", "empty"}}));
  ASSERT_EQ(answers[2]["result"]["v"].size(), 10000u) << answers[2];
  EXPECT_EQ(answers[2]["result"]["v"][9999], (json{{"t", "int32"}, {"v", 9999}}));
}

}  // namespace
}  // namespace qor::tool::test
