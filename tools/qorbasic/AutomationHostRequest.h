// A request line read in one pass (SAX): the arguments and the value become Variants as they
// are read, with no JSON tree built for them first; the other members (id, op, object, ...)
// form a small tree. Everything built is charged to a budget, so no line, however it is
// shaped, makes the host hold more than the budget for it.
#pragma once

#include <nlohmann/json.hpp>

#include <cstddef>
#include <exception>
#include <string_view>
#include <vector>

#include "qor/core/value/Variant.h"

namespace qor::tool {

class ValueCodec;

/// One decoded member of a request: its values, or the failure decoding them met (raised
/// where the request is carried out, so failures keep their order).
struct DecodedMember {
  bool present = false;
  bool is_list = false;        // "args": whether it was a JSON list
  std::vector<Variant> items;  // "args": the arguments; "value": the one value
  std::exception_ptr error;
};

struct ParsedRequest {
  enum class Outcome { kOk, kNotJson, kOverBudget };
  Outcome outcome = Outcome::kOk;
  bool is_object = false;                            // the line is a JSON object
  nlohmann::json fields = nlohmann::json::object();  // every member but "args" and "value"
  DecodedMember args;
  DecodedMember value;
  size_t bytes = 0;   // what was charged to the budget
  size_t budget = 0;  // the budget it was read with
};

/// What one request may cost, as multiples of the line limit: the line itself (one), the
/// values read from it (two) and its answer (one), so four in all, plus a constant.
inline constexpr size_t kRequestBudgetPerLineByte = 2;
inline constexpr size_t kAnswerBudgetPerLineByte = 1;
/// Bytes one value of an answer takes while the answer is built (its JSON object and text).
inline constexpr size_t kAnswerValueCost = 320;

/// Reads `line` (well-formed UTF-8 whose nesting has been checked), building at most about
/// `budget` bytes of values; past that it stops with kOverBudget.
ParsedRequest ParseRequest(std::string_view line, ValueCodec& codec, size_t budget);

}  // namespace qor::tool
