/*
 * Presents library objects to Python as one dynamic type, Object, whose attributes are looked up
 * in the class tables at run time. A name goes through FindMember; a plain property is then read
 * at once, while a method or a property with arguments comes back as a Member to be called.
 * Arguments are turned into Variants, CallReleased runs the member with the interpreter lock given
 * up, and the result is turned back into a Python value. The same tables feed the docstrings, the
 * class and member listings and the type stubs.
 */
#include "objects.h"

#include <pybind11/stl.h>

#include <chrono>
#include <string>
#include <unordered_map>

#include "errors.h"
#include "pictures.h"
#include "prompt.h"
#include "qor/core/automation/Describe.h"
#include "qor/core/automation/Registry.h"
#include "qor/core/runtime/ErrorInfo.h"
#include "qor/core/value/ValueOps.h"
#include "values.h"

namespace qor::python {

namespace {

struct Wrapped {
  ObjectPtr object;
};

/// A method, or a property that takes arguments, of one object: calling it calls the member.
struct BoundMember {
  ObjectPtr object;
  // Borrowed from the class table, which must outlive every bound member.
  const Member* member;
};

// Spellings seen per class, so a repeated attribute costs one hash lookup. Only names that
// exist are kept, and a class keeps at most this many spellings.
constexpr size_t kMaxSpellings = 4096;
// Keyed by the address of the class and holding pointers into its table, so neither may move once
// a name has been looked up. There is no lock of its own: the lookups here are made before
// CallReleased gives up the interpreter lock.
std::unordered_map<const ClassInfo*, std::unordered_map<std::string, const Member*>> g_spellings;

// Runs one member and leaves by-reference changes in args, where the caller can read them. Python
// values must be converted before the call and results after it, since no Python object may be
// touched while the lock is released.
Variant CallReleased(const ObjectPtr& object, const Member& member, CallType type, std::vector<Variant>& args) {
  // The objects belong to this thread and hold no Python values, so other Python threads can run
  // while the member works; a prompt takes the interpreter back to call its handler.
  CheckPixelsNotExported(*object, member);
  Variant result;
  try {
    py::gil_scoped_release release;
    result = Invoke(*object, member, type, args);
  } catch (...) {
    // Unwinding has already destroyed the release guard, so the interpreter lock is held again
    // here and a Python error can be raised.
    RaisePendingPromptError();  // the handler's exception comes first: it caused the rest
    throw;
  }
  // A prompt handler may have failed although the member itself returned normally; its exception
  // then replaces the result.
  RaisePendingPromptError();
  return result;
}

// Fails with a library error, which reaches Python as QorError; attribute access uses
// RaiseNoAttribute instead, because Python expects an AttributeError there.
const Member& MemberOrRaise(const ObjectPtr& object, const std::string& name) {
  const Member* m = FindMember(object->Class(), name);
  if (!m) Raise(err::kNoSuchMember, StandardDescription(err::kNoSuchMember) + u": " + FromUtf8(name));
  return *m;
}

/// "Add(Nombre, [Tipo], [Valor=0])": the member as a call, optional arguments in brackets.
std::string Signature(const Member& m) {
  std::string s = m.name;
  // Only a property without arguments is shown as a bare name; a method without arguments still
  // gets its empty brackets.
  if (m.params.empty() && m.isProperty) return s;
  s += "(";
  for (size_t i = 0; i < m.params.size(); ++i) {
    const Param& p = m.params[i];
    if (i > 0) s += ", ";
    std::string one = (p.byValue ? "" : "ByRef ") + p.name;
    if (p.defaultValue) {
      try {
        // The text is made before the parameter's string is touched, so a default that has no text
        // form leaves just "[Valor]" instead of half a default.
        const std::string text = ToUtf8(TextForm(*p.defaultValue));
        one += "=" + (p.defaultValue->IsText() ? "\"" + text + "\"" : text);
      } catch (const ErrorInfo&) {
      }
    }
    s += p.optional ? "[" + one + "]" : one;
  }
  return s + ")";
}

std::string Docstring(const ClassInfo& cls, const Member& m) {
  std::string kind;
  if (!m.isProperty) {
    kind = "Method";
  } else {
    kind = "Property";
    // The accessors present are joined with commas: a property with call and let but no set reads
    // "Property (read, write)".
    std::string access;
    if (m.call) access += "read";
    if (m.let) access += access.empty() ? "write" : ", write";
    if (m.set) access += access.empty() ? "object write" : ", object write";
    kind += " (" + access + ")";
  }
  std::string doc = kind + " " + cls.name + "." + Signature(m) + ".";
  if (!m.description.empty()) doc = m.description + "\n\n" + doc;
  bool byRef = false;
  for (const Param& p : m.params) byRef = byRef || !p.byValue;
  // Calling a Member returns the result alone and drops the changed arguments, hence the pointer
  // to call().
  if (byRef) doc += "\nArguments marked ByRef come back changed through qorbasic.call(obj, name, *args).";
  return doc;
}

// The host's describe answer, as Python dicts: the same keys from the same description.
py::dict ClassDict(const ClassDescription& c) {
  py::dict d;
  d["name"] = c.name;
  d["progid"] = c.progId;
  d["instancing"] = InstancingWord(c.instancing);
  d["creatable"] = c.creatable;
  d["description"] = c.description;
  return d;
}

py::dict MemberDict(const ClassInfo& cls, const MemberDescription& m) {
  py::dict d;
  d["name"] = m.name;
  d["kind"] = m.isProperty ? "property" : "method";
  py::list args;
  for (const Param& p : m.args) {
    py::dict a;
    a["name"] = p.name;
    a["optional"] = p.optional;
    a["byref"] = !p.byValue;
    // The key is missing when there is no default, which tells that case apart from a default that
    // converts to None.
    if (p.defaultValue) a["default"] = FromVariant(*p.defaultValue);
    args.append(a);
  }
  d["args"] = args;
  if (m.isProperty) {
    py::dict access;
    access["get"] = m.canGet;
    access["let"] = m.canLet;
    access["set"] = m.canSet;
    d["access"] = access;
  }
  d["description"] = m.description;
  // The description does not carry the table entry the docstring is made from, so the entry is
  // found again by name.
  if (const Member* member = cls.Find(m.name)) d["doc"] = Docstring(cls, *member);
  return d;
}

const ClassInfo& ClassOrRaise(const std::string& name) {
  const ClassInfo* c = Registry::Find(name);
  if (!c) Raise(err::kCannotCreateObject, StandardDescription(err::kCannotCreateObject) + u": " + FromUtf8(name));
  return *c;
}

// The sequence protocol of collection-like classes, through their own Count and Item.
int32_t CountOf(const ObjectPtr& o) {
  const Member* count = FindMember(o->Class(), "Count");
  // A TypeError is what Python's own len() and iter() give for an object that does not support
  // them.
  if (!count) throw py::type_error(o->Class().name + " is not a collection (it has no Count)");
  std::vector<Variant> none;
  return ToInt32(CallReleased(o, *count, CallType::Method, none));
}

py::object ItemOf(const ObjectPtr& o, Variant index) {
  std::vector<Variant> args{std::move(index)};
  return FromVariant(CallReleased(o, MemberOrRaise(o, "Item"), CallType::Method, args));
}

// Copies the whole collection into a list, reading Count once and then Item(1) to Item(n) into
// slots 0 to n-1. Iteration therefore walks a snapshot: what is added to the collection later is
// not seen, and even a loop that stops early has paid for every item.
py::list Items(const ObjectPtr& o) {
  const int32_t n = CountOf(o);
  py::list out(n);
  for (int32_t i = 0; i < n; ++i) out[i] = ItemOf(o, Variant(i + 1));
  return out;
}

// The stubs ------------------------------------------------------------------------------

bool IsIdentifier(const std::string& s) {
  // Keywords such as "from" pass isidentifier, so they need the second test; either kind of bad
  // name would make the stub file unparsable.
  return py::str(s).attr("isidentifier")().cast<bool>() &&
         !py::module_::import("keyword").attr("iskeyword")(s).cast<bool>();
}

std::string StubParams(const Member& m) {
  std::string s = "self";
  // A keyword gets an underscore in front, "from" becoming "_from". The name in a stub is only
  // informative, because calls accept positional arguments alone.
  for (const Param& p : m.params)
    s += ", " + (IsIdentifier(p.name) ? p.name : "_" + p.name) + (p.optional ? ": Any = ..." : ": Any");
  return s;
}

// Python's repr escapes quotes and line breaks, so a description of several lines stays one valid
// string literal in the stub.
std::string Quote(const std::string& s) { return py::repr(py::str(s)).cast<std::string>(); }

std::string ClassStub(const ClassInfo& c) {
  std::string out = "class " + c.name + "(Object):\n";
  const std::string about = std::string(InstancingWord(c.instancing)) + " class " + c.ProgId() + ".";
  out += "    " + Quote(c.description.empty() ? about : c.description + "\n\n" + about) + "\n";
  for (const Member& m : c.members) {
    // Such a member cannot be written as an attribute in source; it is still reachable by name
    // through call, let and set.
    if (!IsIdentifier(m.name)) continue;
    const std::string doc = "        " + Quote(Docstring(c, m)) + "\n";
    if (m.isProperty && m.params.empty()) {
      out += "    @property\n    def " + m.name + "(self) -> Any:\n" + doc + "        ...\n";
      // The setter has to follow the getter of the same name, since its decorator refers to the
      // property just defined. A property with arguments takes the other branch and becomes a
      // plain method, written through let or set.
      if (m.let || m.set) out += "    @" + m.name + ".setter\n    def " + m.name + "(self, value: Any) -> None: ...\n";
    } else {
      out += "    def " + m.name + "(" + StubParams(m) + ") -> Any:\n" + doc + "        ...\n";
    }
  }
  return out + "\n";
}

}  // namespace

// Each spelling gets its own entry, so "Count" and "count" may both lead to the same member. Once
// a class has its full number of spellings, new ones still work but go through the table search
// each time.
const Member* FindMember(const ClassInfo& cls, const std::string& name) {
  auto& spellings = g_spellings[&cls];
  auto it = spellings.find(name);
  if (it != spellings.end()) return it->second;
  const Member* m = cls.Find(name);
  if (m && spellings.size() < kMaxSpellings) spellings.emplace(name, m);
  return m;
}

// The pointer must not be null: the methods of Object dereference it without a test.
py::object WrapObject(ObjectPtr object) { return py::cast(Wrapped{std::move(object)}); }

// Null means the value is not a library object, and each caller decides whether that is an error.
// The pointer returned lies inside the Python object, so it is good only while that object lives.
const ObjectPtr* WrappedObject(py::handle value) {
  if (!py::isinstance<Wrapped>(value)) return nullptr;
  return &value.cast<Wrapped&>().object;
}

void InitObjects(py::module_& m) {
  py::class_<BoundMember>(m, "Member", "A method (or a property with arguments) of one object, ready to call.")
      .def("__call__",
           [](const BoundMember& b, const py::args& args) {
             std::vector<Variant> values = ToVariants(args);
             return FromVariant(CallReleased(b.object, *b.member, CallType::Method, values));
           })
      .def_property_readonly("__doc__", [](const BoundMember& b) { return Docstring(b.object->Class(), *b.member); })
      .def_property_readonly("name", [](const BoundMember& b) { return b.member->name; })
      .def("__repr__", [](const BoundMember& b) {
        return "<qorbasic member " + b.object->Class().name + "." + Signature(*b.member) + ">";
      });

  py::class_<Wrapped> object_type(
      m, "Object", "An object of the library. Its members are attributes, found by name without regard to case.");
  // Wrapped is private to this code, so the buffer support is handed a function that gets from the
  // Python object to the library object.
  EnablePixelBuffer(object_type, [](PyObject* o) { return WrappedObject(py::handle(o)); });
  object_type
      .def("__getattr__",
           [](const Wrapped& w, const std::string& name) -> py::object {
             // Python and its tools probe objects for special names; these are answered at once,
             // without a search of the class table.
             if (name.size() > 1 && name[0] == '_' && name[1] == '_') throw py::attribute_error(name);
             const Member* member = FindMember(w.object->Class(), name);
             if (!member) RaiseNoAttribute(w.object->Class().name, name);
             // So obj.Count gives a value straight away, while obj.Item gives a Member and the
             // read happens at obj.Item(2). Reads use CallType::Method for properties too.
             if (member->isProperty && member->params.empty()) {
               std::vector<Variant> none;
               return FromVariant(CallReleased(w.object, *member, CallType::Method, none));
             }
             return py::cast(BoundMember{w.object, member});
           })
      .def("__setattr__",
           [](const Wrapped& w, const std::string& name, py::handle value) {
             const Member* member = FindMember(w.object->Class(), name);
             // Nothing is ever stored on the Python wrapper, so a misspelt name fails here instead
             // of quietly creating a new attribute.
             if (!member) RaiseNoAttribute(w.object->Class().name, name);
             std::vector<Variant> args{ToVariant(value)};
             // An object (or Nothing) goes by reference where the property takes one.
             const CallType type = args[0].IsObject() && member->set ? CallType::Set : CallType::Let;
             CallReleased(w.object, *member, type, args);
           })
      .def("__dir__",
           [](const Wrapped& w) {
             py::list names;
             for (const Member& member : w.object->Class().members) names.append(member.name);
             return names;
           })
      .def("__repr__",
           [](const Wrapped& w) {
             return "<qorbasic." + w.object->Class().name + " object at " +
                    std::to_string(reinterpret_cast<uintptr_t>(w.object.get())) + ">";
           })
      .def("__eq__",
           [](const Wrapped& w, py::handle other) {
             // The same library object can be behind several wrappers, so equality compares the
             // objects' addresses. The hash is taken from the same address and must stay so, or
             // equal wrappers would be lost in dicts and sets.
             const ObjectPtr* o = WrappedObject(other);
             return o && o->get() == w.object.get();
           })
      .def("__hash__", [](const Wrapped& w) { return std::hash<const void*>()(w.object.get()); })
      .def("__len__", [](const Wrapped& w) { return CountOf(w.object); })
      .def("__iter__", [](const Wrapped& w) { return py::iter(Items(w.object)); })
      .def("__contains__",
           [](const Wrapped& w, py::handle value) {
             for (py::handle item : Items(w.object)) {
               // This is Python's ==, so plain values match by value and library objects by
               // identity.
               if (item.equal(value)) return true;
             }
             return false;
           })
      .def("__getitem__", [](const Wrapped& w, py::handle index) {
        // Python's own indexing counts from 0 (and from the end when negative); Item counts from 1.
        if (PyUnicode_Check(index.ptr())) return ItemOf(w.object, Variant(ToText(index)));
        // A bool is an int to Python, so without its own test obj[True] would fetch the second
        // item.
        if (!PyLong_Check(index.ptr()) || PyBool_Check(index.ptr()))
          throw py::type_error("an index is an int or a key");
        const int32_t n = CountOf(w.object);
        int64_t i = index.cast<int64_t>();
        // With three items, -1 becomes 2 and reads Item(3), while -4 becomes -1 and is out of
        // range. The check comes before the cast, which therefore cannot cut off a large index.
        if (i < 0) i += n;
        if (i < 0 || i >= n) throw py::index_error("index out of range");
        return ItemOf(w.object, Variant(static_cast<int32_t>(i + 1)));
      });

  m.def(
      "create", [](const std::string& name) { return WrapObject(Registry::Create(name)); }, py::arg("name"),
      "A new object of a class named by its name (\"QorParametros\") or programmatic identifier\n"
      "(\"QorBasicLibrary362.QorParametros\"), ignoring case. Error 429 for an unknown or private class.");
  m.def(
      "implicit", [](const std::string& name) { return WrapObject(Registry::Implicit(name)); }, py::arg("name"),
      "The implicit object of a global class (QorCadenas, QorSistemaArchivos, QorZip, StringBuilder)\n"
      "for the calling thread, made at first use.");

  // Makes one binding for each call type, so call, let and set differ only in how Invoke is told
  // to treat the member. For let and set the value to write is the last argument.
  auto call = [](CallType type) {
    return [type](py::handle object, const std::string& name, const py::args& args) {
      const ObjectPtr* o = WrappedObject(object);
      if (!o) Raise(err::kObjectRequired);
      std::vector<Variant> values = ToVariants(args);
      const Variant result = CallReleased(*o, MemberOrRaise(*o, name), type, values);
      // The arguments are converted back after the call has run, which is how by-reference changes
      // reach the caller.
      return py::make_tuple(FromVariant(result), FromVariants(values));
    };
  };
  m.def("call", call(CallType::Method), py::arg("obj"), py::arg("member"),
        "Calls a member by name: (result, [every argument after the call]); by-reference\n"
        "arguments come back changed. Pass qorbasic.Missing to leave an optional argument out.");
  m.def("let", call(CallType::Let), py::arg("obj"), py::arg("member"),
        "Writes a property by value: let(obj, \"Item\", index, value). Returns (None, [arguments after]).");
  m.def("set", call(CallType::Set), py::arg("obj"), py::arg("member"),
        "Writes an object reference to a property: set(obj, \"Tag\", other). Returns (None, [arguments after]).");

  m.def(
      "classes",
      [] {
        py::list out;
        for (const ClassDescription& c : DescribeAll()) out.append(ClassDict(c));
        return out;
      },
      "Every class the registry holds: name, progid, instancing and whether create() makes one\n"
      "(the host's describe).");
  m.def(
      "members",
      [](const std::string& name) {
        const ClassInfo& c = ClassOrRaise(name);
        py::list out;
        for (const MemberDescription& member : Describe(c).members) out.append(MemberDict(c, member));
        return out;
      },
      py::arg("name"),
      "The members of a class in interface order (the host's describe): name, kind (method or\n"
      "property), args (name, optional, byref, default), access of a property (get, let, set), doc.");
  m.def(
      "class_name",
      [](py::handle object) {
        const ObjectPtr* o = WrappedObject(object);
        if (!o) Raise(err::kObjectRequired);
        return (*o)->Class().name;
      },
      py::arg("obj"), "The class name of a library object.");
  m.def(
      "_invoke_loop",
      [](py::handle object, const std::string& name, int64_t count) {
        // The C++ side of the member-call bench: `count` late-bound reads by name, in nanoseconds each.
        const ObjectPtr* o = WrappedObject(object);
        // The count divides the time spent at the end, so zero has to be refused too.
        if (!o || count <= 0) Raise(err::kInvalidArgument);
        std::vector<Variant> none;
        const auto start = std::chrono::steady_clock::now();
        for (int64_t i = 0; i < count; ++i) {
          // Goes straight to Invoke by name, past the spelling cache and the release of the
          // interpreter lock, so neither is part of the figure.
          Variant v = Invoke(**o, name, CallType::Method, none);
          // The empty assembly claims to use the result, which keeps the optimizer from dropping
          // it.
          asm volatile("" : : "r"(&v) : "memory");
        }
        const std::chrono::duration<double, std::nano> spent = std::chrono::steady_clock::now() - start;
        return spent.count() / static_cast<double>(count);
      },
      "Bench helper: nanoseconds per late-bound call of a member by name from C++.");
  m.def("live_objects", &Object::LiveCount, "The library's objects alive in the process.");
  m.def(
      "_class_stubs",
      [] {
        std::string out;
        // The classes refer to Object and Any without defining them, so whoever writes the stub
        // file has to supply both.
        for (const ClassInfo* c : Registry::Classes()) out += ClassStub(*c);
        return out;
      },
      "The type stubs of every class, made from the class tables.");
}

}  // namespace qor::python
