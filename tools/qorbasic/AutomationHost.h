// The automation host: objects created by programmatic identifier and members called
// by name over JSON lines (one request per line in, one response per line out).
#pragma once

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <istream>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "AutomationHostRequest.h"
#include "qor/core/value/Variant.h"

namespace qor::tool {

/// Arrays, objects and typed values nest at most this deep, in requests and in answers.
inline constexpr size_t kMaxNesting = 64;

/// Converts between Variants and the host's typed JSON values {"t": kind, "v": value}.
class ValueCodec {
 public:
  /// A typed value, or plain JSON (string -> text, integer -> int32, number -> double,
  /// bool -> bool, null -> null). Objects are looked up by their id. A list whose items
  /// are all typed bytes, and {"t":"bytes","v":BASE64}, give a packed byte array.
  Variant Decode(const nlohmann::json& j) { return DecodeAt(j, 0); }
  /// Packed byte arrays are written as {"t":"bytes","v":BASE64}.
  nlohmann::json Encode(const Variant& v) { return EncodeAt(v, 0); }

  /// A typed value from the parts a streamed reader keeps of it: its kind `t`, a scalar "v"
  /// (null JSON when absent), the Variants of a list "v" (null when "v" was no list), whether
  /// those were all typed bytes, and the text of a fractional "v" as written (currency is
  /// read from it exactly).
  Variant DecodeTypedParts(const std::string& t, const nlohmann::json& v, std::vector<Variant>* items, bool all_bytes,
                           const std::string& number_text, size_t depth);
  /// Decoded list items as one Variant: a packed byte array when `bytes` (all typed bytes).
  static Variant ListOf(std::vector<Variant> items, bool bytes);

  /// Writes `v` as the JSON text `Encode(v).dump()` gives, without building the tree.
  void WriteTo(std::string& out, const Variant& v);

  /// At most this many bytes go into one answer: its text, and kAnswerValueCost for each value
  /// encoded as a tree; more is error 7.
  void LimitAnswer(size_t bytes) {
    answer_limit_ = bytes;
    answered_ = 0;
  }

  /// The id an object is known by (a new one at its first appearance).
  int64_t IdOf(const ObjectPtr& object);
  ObjectPtr Lookup(int64_t id) const;
  void Release(int64_t id);

 private:
  Variant DecodeAt(const nlohmann::json& j, size_t depth);
  Variant DecodeTyped(const std::string& t, const nlohmann::json& v, size_t depth);
  std::vector<Variant> DecodeItems(const nlohmann::json& items, size_t depth);
  Variant DecodeList(const nlohmann::json& items, size_t depth);
  nlohmann::json EncodeAt(const Variant& v, size_t depth);
  void WriteAt(std::string& out, const Variant& v, size_t depth);
  // Error 7 once `more` bytes would pass the answer's limit.
  void ChargeAnswer(size_t more);

  size_t answer_limit_ = SIZE_MAX;
  size_t answered_ = 0;
  size_t write_start_ = 0;               // where the value WriteTo is writing starts in its text
  std::vector<const Object*> encoding_;  // the collections being written, outermost first
  std::map<int64_t, ObjectPtr> objects_;
  std::map<const Object*, int64_t> ids_;
  int64_t next_ = 1;
};

/// Raises the host's bad-request error (5) with "Solicitud no válida: " + what.
[[noreturn]] void BadRequest(const std::string& what);

class AutomationHost {
 public:
  /// Lines longer than this are answered with an error, unread. A request may build values
  /// of at most kRequestBudgetPerLineByte times this (error 7 past it), and so may its answer.
  static constexpr size_t kDefaultMaxLineBytes = size_t{64} << 20;

  /// Adds the host's own classes (qor/library/ScriptClasses.h) to the registry.
  explicit AutomationHost(size_t max_line_bytes = kDefaultMaxLineBytes);

  /// Serves requests until end of input, answering every line that is not blank with
  /// exactly one line; returns the exit code (0).
  int Serve(std::istream& in, std::ostream& out);
  /// Handles one request line; the response line (without its line break). Never throws
  /// an exception: every failure becomes an error answer.
  std::string Handle(const std::string& line) noexcept;

 private:
  std::string Answer(const std::string& line);
  // What the values of the request on `line` may take.
  size_t RequestBudget(const std::string& line) const;
  nlohmann::json Dispatch(ParsedRequest& request, nlohmann::json& response);
  /// "describe": every class, or with "class" one class and its members.
  nlohmann::json Describe(const nlohmann::json& request);
  ObjectPtr Target(const nlohmann::json& object);

  size_t max_line_bytes_;
  // The answer's values written as text (members "byref" and "result"), not as trees.
  struct Written {
    std::string byref;
    std::string result;
  } written_;
  ValueCodec codec_;
};

}  // namespace qor::tool
