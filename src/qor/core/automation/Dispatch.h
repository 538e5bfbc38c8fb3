// Member tables and late-bound calls: one table per class drives creation by name,
// calls by member name, the automation host and the tool's `call` subcommand.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qor/core/automation/Object.h"
#include "qor/core/runtime/ErrorInfo.h"
#include "qor/core/runtime/Export.h"
#include "qor/core/value/Variant.h"

namespace qor {

/// How a class is instanced: creatable by programmatic identifier, global (one implicit
/// object per thread, and creatable too), or private (a platform object handed out by the
/// library, reachable by name but not creatable).
enum class Instancing {
  Creatable,  ///< made by its programmatic identifier
  Global,     ///< one implicit object per thread, and creatable too
  Private,    ///< handed out by the library only
};

/// What a late-bound call does: a method call or property read, a property write by
/// value (let), or a property write of an object reference (set).
enum class CallType {
  Method,  ///< a method call or a property read
  Let,     ///< a property write by value
  Set,     ///< a property write of an object reference
};

/// One declared argument. Arguments are by reference unless `byValue`.
struct Param {
  std::string name;                     ///< the name scripts and editors show
  bool optional = false;                ///< whether the caller may omit it
  std::optional<Variant> defaultValue;  ///< what an omitted optional gets; none: it arrives as Missing
  bool byValue = false;                 ///< whether the member gets a copy rather than the caller's variable

  /// Makes the argument by value; for chaining, as in `Arg("x").ByVal()`.
  Param& ByVal() {
    byValue = true;
    return *this;
  }
};
/// A required argument.
inline Param Arg(std::string name) { return Param{std::move(name), false, std::nullopt, false}; }
/// An optional argument; without a default it arrives as the missing marker.
inline Param Opt(std::string name) { return Param{std::move(name), true, std::nullopt, false}; }
/// An optional argument that arrives as `def` when omitted.
inline Param Opt(std::string name, Variant def) { return Param{std::move(name), true, std::move(def), false}; }

/// The arguments of one call, after defaults are filled in. Slots are the caller's
/// variables: `Write` changes a by-reference argument in place.
class QOR_API CallArgs {
 public:
  /// The arguments in `slots`, declared by `params`; both must outlive the CallArgs.
  CallArgs(std::vector<Variant>& slots, const std::vector<Param>& params) : slots_(slots), params_(params) {}

  /// The number of arguments, the value written by a let or set included.
  size_t Count() const { return slots_.size(); }
  /// The argument at `i` (from 0), the caller's variable itself; std::out_of_range past Count.
  Variant& operator[](size_t i) { return slots_.at(i); }
  /// The argument at `i` (from 0), read-only; std::out_of_range past Count.
  const Variant& operator[](size_t i) const { return slots_.at(i); }
  /// Whether the argument at `i` was omitted (past Count, or the missing marker).
  bool IsMissing(size_t i) const { return i >= slots_.size() || slots_[i].IsMissing(); }

  // Conversions with the runtime's coercion rules (error 13 on a type mismatch, 6 on overflow,
  // 94 for Null where a number is needed);
  // `i` counts from 0 and must be below Count (std::out_of_range otherwise).
  /// The argument's text form.
  Text TextArg(size_t i) const;
  /// The argument as a 16-bit integer (numbers rounded half to even).
  int16_t Int16Arg(size_t i) const;
  /// The argument as a 32-bit integer (numbers rounded half to even).
  int32_t Int32Arg(size_t i) const;
  /// The argument as a Single.
  float SingleArg(size_t i) const;
  /// The argument as a Double.
  double DoubleArg(size_t i) const;
  /// The argument's truth value.
  bool BoolArg(size_t i) const;
  /// The argument as a byte, 0 to 255 (numbers rounded half to even).
  uint8_t ByteArg(size_t i) const;
  /// An object argument; Nothing gives a null pointer; a non-object fails with 424.
  ObjectPtr ObjectArg(size_t i) const;
  /// An object argument of a given class; another class fails with 13.
  template <class T>
  std::shared_ptr<T> ObjectArgAs(size_t i) const {
    ObjectPtr o = ObjectArg(i);
    if (!o) return nullptr;
    auto t = std::dynamic_pointer_cast<T>(o);
    if (!t) Raise(err::kTypeMismatch);
    return t;
  }

  /// Writes a by-reference argument back to the caller (ignored for by-value arguments).
  void Write(size_t i, Variant value);

 private:
  std::vector<Variant>& slots_;
  const std::vector<Param>& params_;
};

/// What runs a member: the object and the call's arguments in, the result out (Empty for none).
using MemberFn = std::function<Variant(Object&, CallArgs&)>;

/// One member: a method, or a property with any of its three accessors.
/// For let and set, the value is the last argument, after `params`.
struct Member {
  std::string name;           ///< the name scripts call it by (matched ignoring case)
  std::vector<Param> params;  ///< the declared arguments
  MemberFn call;              ///< the method or property read; null when it has none
  MemberFn let;               ///< the property write by value; null when it has none
  MemberFn set;               ///< the property write of an object reference; null when it has none
  bool isProperty = false;    ///< a property rather than a method
  std::string description;    ///< one line for scripts and editors, in Spanish
};

/// A class's member table: what creation by name and late-bound calls know of it.
struct QOR_API ClassInfo {
  std::string name;                               ///< the class name, e.g. "QorParametros"
  std::string_view clsid;                         ///< the class identifier, braced GUID text
  std::string_view iid;                           ///< the default interface's identifier, braced GUID text
  Instancing instancing = Instancing::Creatable;  ///< how it is instanced
  std::function<ObjectPtr()> factory;             ///< makes a new object; null for private classes
  std::vector<Member> members;                    ///< in interface order
  std::string progId;                             ///< empty: the library's identifier for `name`
  std::string description;                        ///< one line for scripts and editors, in Spanish

  /// `progId` when set, else "QorBasicLibrary362." + name
  std::string ProgId() const;
  /// Case-insensitive member lookup; null when absent.
  const Member* Find(std::string_view member) const;
};

/// Builds a class's member table with typed lambdas.
///
/// **Example**:
///   static const ClassInfo info =
///       ClassBuilder<StringBuilder>("StringBuilder", ids::kStringBuilder, Instancing::Global)
///           .Method("AddLine", {Arg("line")},
///                   [](StringBuilder& s, CallArgs& a) {
///                     s.AddLine(a.TextArg(0));
///                     return Variant();
///                   })
///           .Doc("Añade una línea al texto.")
///           .Get("Cadena", [](StringBuilder& s, CallArgs&) { return Variant(s.Cadena()); })
///           .Doc("El texto reunido.")
///           .Build();
template <class T>
class ClassBuilder {
 public:
  /// A member's code, given the object as a `T`.
  using Fn = std::function<Variant(T&, CallArgs&)>;

  /// A table for class `name` with the identifiers `ids.clsid` and `ids.iid`. A class that is
  /// not private and can be made without arguments gets a factory that makes a `T`.
  template <class Ids>
  ClassBuilder(std::string name, const Ids& ids, Instancing instancing) {
    info_.name = std::move(name);
    info_.clsid = ids.clsid;
    info_.iid = ids.iid;
    info_.instancing = instancing;
    if constexpr (std::is_default_constructible_v<T>) {
      if (instancing != Instancing::Private) info_.factory = [] { return ObjectPtr(std::make_shared<T>()); };
    }
  }
  /// A custom factory (for classes that need one).
  ClassBuilder& Factory(std::function<ObjectPtr()> f) {
    info_.factory = std::move(f);
    return *this;
  }

  // Each of Method, Get, Let and Set adds the member `name`, or adds its accessor to the member
  // already declared under that name (a property's Get and Let go in one member).
  /// A method with its arguments.
  ClassBuilder& Method(std::string name, std::vector<Param> params, Fn fn) {
    Member& m = Slot(name, params);
    m.call = Wrap(std::move(fn));
    return *this;
  }
  /// A method without arguments.
  ClassBuilder& Method(std::string name, Fn fn) { return Method(std::move(name), {}, std::move(fn)); }
  /// A property read with arguments.
  ClassBuilder& Get(std::string name, std::vector<Param> params, Fn fn) {
    Member& m = Slot(name, params);
    m.isProperty = true;
    m.call = Wrap(std::move(fn));
    return *this;
  }
  /// A property read without arguments.
  ClassBuilder& Get(std::string name, Fn fn) { return Get(std::move(name), {}, std::move(fn)); }
  /// A property write by value with arguments; the value written is `args[args.Count() - 1]`.
  ClassBuilder& Let(std::string name, std::vector<Param> params, Fn fn) {
    Member& m = Slot(name, params);
    m.isProperty = true;
    m.let = Wrap(std::move(fn));
    return *this;
  }
  /// A property write by value without arguments.
  ClassBuilder& Let(std::string name, Fn fn) { return Let(std::move(name), {}, std::move(fn)); }
  /// A property write of an object reference with arguments; the object is the last argument.
  ClassBuilder& Set(std::string name, std::vector<Param> params, Fn fn) {
    Member& m = Slot(name, params);
    m.isProperty = true;
    m.set = Wrap(std::move(fn));
    return *this;
  }
  /// A property write of an object reference without arguments.
  ClassBuilder& Set(std::string name, Fn fn) { return Set(std::move(name), {}, std::move(fn)); }

  /// The description of the member declared last, or of the class before any member.
  ClassBuilder& Doc(std::string text) {
    (info_.members.empty() ? info_.description : info_.members[last_].description) = std::move(text);
    return *this;
  }

  /// The finished table; the builder is spent.
  ClassInfo Build() { return std::move(info_); }

 private:
  static MemberFn Wrap(Fn fn) {
    return [fn = std::move(fn)](Object& o, CallArgs& a) { return fn(static_cast<T&>(o), a); };
  }
  Member& Slot(const std::string& name, const std::vector<Param>& params) {
    for (last_ = 0; last_ < info_.members.size(); ++last_) {
      if (info_.members[last_].name == name) return info_.members[last_];
    }
    info_.members.push_back(Member{name, params, {}, {}, {}, false, {}});
    return info_.members.back();
  }
  ClassInfo info_;
  size_t last_ = 0;  // the member `Doc` describes
};

/// Calls a member by name (case-insensitive) with the runtime's late-binding rules:
/// 438 for an unknown member or accessor, 450 for too many arguments, 449 for a missing
/// required one. `args` are the caller's variables: by-reference arguments come back changed.
QOR_API Variant Invoke(Object& object, std::string_view member, CallType type, std::vector<Variant>& args);
/// The same on an object reference; 91 when it is Nothing.
QOR_API Variant Invoke(const ObjectPtr& object, std::string_view member, CallType type, std::vector<Variant>& args);
/// The same with the member already found in the object's class (callers that keep the
/// lookup, such as the Python module, call this on every later call).
QOR_API Variant Invoke(Object& object, const Member& member, CallType type, std::vector<Variant>& args);
/// Raises the wrong-thread error (0x8001010E) unless the calling thread made `object`.
QOR_API void CheckOwnerThread(const Object& object);

}  // namespace qor
