/*
 * Copies class member tables into plain description records and keeps no state of its own. Summary
 * fills the class-level fields for both routes: Describe adds the members to them, while
 * DescribeAll leaves the member lists empty.
 */
#include "qor/core/automation/Describe.h"

#include "qor/core/automation/Registry.h"

namespace qor {

namespace {

ClassDescription Summary(const ClassInfo& cls) {
  ClassDescription d;
  d.name = cls.name;
  d.progId = cls.ProgId();
  d.instancing = cls.instancing;
  // Both conditions are needed: Collection has a factory but is Private, so it is reported as not
  // creatable.
  d.creatable = cls.instancing != Instancing::Private && static_cast<bool>(cls.factory);
  d.description = cls.description;
  return d;
}

}  // namespace

const char* InstancingWord(Instancing instancing) {
  switch (instancing) {
    case Instancing::Creatable:
      return "creatable";
    case Instancing::Global:
      return "global";
    case Instancing::Private:
      return "private";
  }
  return "private";
}

ClassDescription Describe(const ClassInfo& cls) {
  ClassDescription d = Summary(cls);
  d.members.reserve(cls.members.size());
  for (const Member& m : cls.members) {
    // The values are positional, so they must follow the field order of MemberDescription. Each
    // accessor flag only tells whether a handler is present.
    d.members.push_back(MemberDescription{m.name, m.isProperty, static_cast<bool>(m.call), static_cast<bool>(m.let),
                                          static_cast<bool>(m.set), m.params, m.description});
  }
  return d;
}

std::vector<ClassDescription> DescribeAll() {
  std::vector<ClassDescription> out;
  for (const ClassInfo* c : Registry::Classes()) out.push_back(Summary(*c));
  return out;
}

std::optional<ClassDescription> DescribeByName(std::string_view progidOrName) {
  const ClassInfo* c = Registry::Find(progidOrName);
  if (!c) return std::nullopt;
  return Describe(*c);
}

}  // namespace qor
