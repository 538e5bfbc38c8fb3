/*
 * Keeps one process-wide list of class tables and makes objects from them. Add stores only
 * pointers, so a ClassInfo must outlive its use here. Lookups scan in the order of adding, and
 * Create and Implicit run the factory of the class they are given or find.
 */
#include "qor/core/automation/Registry.h"

#include <map>

#include "qor/core/automation/Identifiers.h"

namespace qor {

namespace {

std::vector<const ClassInfo*>& Table() {
  // Built at first use, so Add also works from another file's static initializer.
  static std::vector<const ClassInfo*> table;
  return table;
}

// Kept per thread because an object accepts late-bound calls only from the thread that made it.
thread_local std::map<const ClassInfo*, ObjectPtr> t_implicit;

}  // namespace

void Registry::Add(const ClassInfo& cls) {
  for (const ClassInfo* c : Table()) {
    if (c == &cls) return;
  }
  Table().push_back(&cls);
}

const std::vector<const ClassInfo*>& Registry::Classes() { return Table(); }

const ClassInfo* Registry::Find(std::string_view progidOrName) {
  Text wanted = FromUtf8(progidOrName);
  for (const ClassInfo* c : Classes()) {
    if (EqualsNoCase(FromUtf8(c->ProgId()), wanted) || EqualsNoCase(FromUtf8(c->name), wanted)) return c;
  }
  return nullptr;
}

const ClassInfo* Registry::FindByClsid(std::string_view clsid) {
  Text wanted = FromUtf8(clsid);
  for (const ClassInfo* c : Classes()) {
    if (!c->clsid.empty() && EqualsNoCase(FromUtf8(c->clsid), wanted)) return c;
  }
  return nullptr;
}

ObjectPtr Registry::Create(std::string_view progidOrName) {
  const ClassInfo* c = Find(progidOrName);
  if (!c || c->instancing == Instancing::Private || !c->factory) Raise(err::kCannotCreateObject);
  return c->factory();
}

ObjectPtr Registry::Implicit(const ClassInfo& cls) {
  if (cls.instancing != Instancing::Global || !cls.factory) Raise(err::kCannotCreateObject);
  ObjectPtr& slot = t_implicit[&cls];
  // If the factory throws, the slot stays null and the next call tries again.
  if (!slot) slot = cls.factory();
  return slot;
}

ObjectPtr Registry::Implicit(std::string_view className) {
  const ClassInfo* c = Find(className);
  if (!c) Raise(err::kCannotCreateObject);
  return Implicit(*c);
}

}  // namespace qor
