// What a script may call, read from the same member tables the late-bound calls use: the
// classes known to the registry and, for one class, its members with their arguments.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qor/core/automation/Dispatch.h"
#include "qor/core/runtime/Export.h"

namespace qor {

/// One member: a method, or a property with the accessors it has.
struct MemberDescription {
  std::string name;         ///< the member's name
  bool isProperty = false;  ///< a property rather than a method
  bool canGet = false;      ///< a method call, or a property read
  bool canLet = false;      ///< a property write by value
  bool canSet = false;      ///< a property write of an object reference
  /// Declared arguments (optional ones with their default when they have one); for a
  /// property write, the value written comes after these.
  std::vector<Param> args;
  std::string description;  ///< one line, in Spanish
};

/// One class, as scripts see it.
struct ClassDescription {
  std::string name;                               ///< the class name
  std::string progId;                             ///< the programmatic identifier it is made by
  Instancing instancing = Instancing::Creatable;  ///< how it is instanced
  bool creatable = false;                         ///< Registry::Create makes one
  std::string description;                        ///< one line, in Spanish
  std::vector<MemberDescription> members;         ///< in interface order; empty from DescribeAll
};

/// "creatable", "global" or "private".
QOR_API const char* InstancingWord(Instancing instancing);

/// A class's description, members included.
QOR_API ClassDescription Describe(const ClassInfo& cls);
/// Every registered class in registry order, without members (Describe gives them).
QOR_API std::vector<ClassDescription> DescribeAll();
/// The registered class of that programmatic identifier or name (ignoring case); nothing
/// when there is none.
QOR_API std::optional<ClassDescription> DescribeByName(std::string_view progidOrName);

}  // namespace qor
