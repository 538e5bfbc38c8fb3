// Fuzzes the automation host's request reader: one input is one request line, read with the
// host's own checks first (UTF-8, nesting), then parsed in one pass into the request's members
// and values, within the budget of a line limit the size of the input; every decoded value is
// then written back as the answer writes it (and for small inputs compared with the dump of its
// tree). The reader must agree with a plain JSON validation, and no input may take more than
// four times its size plus a constant.
#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "AutomationHost.h"
#include "AutomationHostInput.h"
#include "AutomationHostRequest.h"
#include "qor/core/runtime/ErrorInfo.h"
#include "replay.h"

namespace {

size_t LineLimit(size_t size) { return size < 64 ? 64 : size; }

// Every decoded value written as the answer writes it, within the answer's limit; small ones
// also as a tree, whose dump must be the same text.
void WriteAll(qor::tool::ValueCodec& codec, const qor::tool::DecodedMember& member, size_t limit, bool compare) {
  if (member.error) return;
  for (const qor::Variant& v : member.items) {
    std::string text;
    try {
      codec.LimitAnswer(limit);
      codec.WriteTo(text, v);
    } catch (const qor::ErrorInfo&) {
      continue;  // past the answer's limit (error 7 in the host) or nested too deep
    }
    if (!compare) continue;
    codec.LimitAnswer(SIZE_MAX);
    if (text != codec.Encode(v).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)) __builtin_trap();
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
  const size_t answer = qor::tool::kAnswerBudgetPerLineByte * limit;
  WriteAll(codec, parsed.args, answer, size <= 4096);
  WriteAll(codec, parsed.value, answer, size <= 4096);
  return 0;
}
