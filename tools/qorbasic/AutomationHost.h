// The automation host: objects created by programmatic identifier and members called
// by name over JSON lines (one request per line in, one response per line out).
#pragma once

#include <nlohmann/json.hpp>

#include <istream>
#include <map>
#include <ostream>
#include <string>

#include "qor/core/Variant.h"

namespace qor::tool {

/// Converts between Variants and the host's typed JSON values {"t": kind, "v": value}.
class ValueCodec {
 public:
  /// A typed value, or plain JSON (string -> text, integer -> int32, number -> double,
  /// bool -> bool, null -> null). Objects are looked up by their id.
  Variant Decode(const nlohmann::json& j);
  nlohmann::json Encode(const Variant& v);

  /// The id an object is known by (a new one at its first appearance).
  int64_t IdOf(const ObjectPtr& object);
  ObjectPtr Lookup(int64_t id) const;
  void Release(int64_t id);

 private:
  std::map<int64_t, ObjectPtr> objects_;
  std::map<const Object*, int64_t> ids_;
  int64_t next_ = 1;
};

class AutomationHost {
 public:
  /// Serves requests until end of input; returns the exit code (0).
  int Serve(std::istream& in, std::ostream& out);
  /// Handles one request line; the response line (without its line break).
  std::string Handle(const std::string& line);

 private:
  nlohmann::json Dispatch(const nlohmann::json& request, nlohmann::json& response);
  ObjectPtr Target(const nlohmann::json& object);

  ValueCodec codec_;
};

}  // namespace qor::tool
