// The class registry: creation by programmatic identifier and the implicit objects of global classes.
#pragma once

#include <string_view>
#include <vector>

#include "qor/core/automation/Dispatch.h"
#include "qor/core/runtime/Export.h"

namespace qor {

/// The classes that can be made by name. The library adds its own at start-up (StartLibrary);
/// until then the table holds only what callers added.
class QOR_API Registry {
 public:
  /// All classes, in type-library order.
  static const std::vector<const ClassInfo*>& Classes();
  /// By programmatic identifier ("QorBasicLibrary362.Variable") or plain class name, ignoring case.
  static const ClassInfo* Find(std::string_view progidOrName);
  /// By class identifier (its text form, letter case ignored); null when unknown.
  static const ClassInfo* FindByClsid(std::string_view clsid);
  /// A new object; error 429 for an unknown or non-creatable class.
  static ObjectPtr Create(std::string_view progidOrName);
  /// The implicit object of a global class for the calling thread, made at first use.
  static ObjectPtr Implicit(const ClassInfo& cls);
  /// The same, by class name; error 429 for an unknown class or one that is not global.
  static ObjectPtr Implicit(std::string_view className);
  /// Adds a class (called by the library's class list; tests may add their own).
  static void Add(const ClassInfo& cls);
};

}  // namespace qor
