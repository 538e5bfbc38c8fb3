// Fuzzes the automation host's request reader: one input is one request line, read with the
// host's own checks first (UTF-8, nesting), then parsed in one pass into the request's members
// and values, within the budget of a line limit the size of the input; every decoded value is
// then written back as the answer would write it. The reader must agree with a plain JSON
// validation, and no input may take more than four times its size plus a constant.
#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "AutomationHost.h"
#include "AutomationHostInput.h"
#include "AutomationHostRequest.h"
#include "qor/core/runtime/ErrorInfo.h"
#include "replay.h"

namespace {

size_t LineLimit(size_t size) { return size < 64 ? 64 : size; }

void EncodeAll(qor::tool::ValueCodec& codec, const qor::tool::DecodedMember& member) {
  if (member.error) return;
  for (const qor::Variant& v : member.items) {
    try {
      (void)codec.Encode(v);
    } catch (const qor::ErrorInfo&) {
      // Past the answer's limit: error 7 in the host.
    }
  }
}

}  // namespace

extern "C" size_t QorFuzzMemoryBudget(const uint8_t*, size_t size) {
  return (qor::tool::kRequestBudgetPerLineByte + qor::tool::kAnswerBudgetPerLineByte + 1) * LineLimit(size) +
         (size_t{4} << 20);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view line(reinterpret_cast<const char*>(data), size);
  if (qor::tool::FirstBadUtf8(line) || qor::tool::NestsDeeperThan(line, qor::tool::kMaxNesting)) return 0;
  qor::tool::ValueCodec codec;
  const size_t limit = LineLimit(size);
  qor::tool::ParsedRequest parsed = qor::tool::ParseRequest(line, codec, qor::tool::kRequestBudgetPerLineByte * limit);
  using Outcome = qor::tool::ParsedRequest::Outcome;
  if (parsed.outcome != Outcome::kOverBudget && (parsed.outcome == Outcome::kOk) != nlohmann::json::accept(line)) {
    __builtin_trap();  // the reader and the JSON grammar disagree
  }
  if (parsed.outcome != Outcome::kOk) return 0;
  codec.LimitAnswer(qor::tool::kAnswerBudgetPerLineByte * limit / qor::tool::kAnswerValueCost);
  EncodeAll(codec, parsed.args);
  EncodeAll(codec, parsed.value);
  return 0;
}
