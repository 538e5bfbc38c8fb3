/*
 * Carries out late-bound calls against a class's member table. A call by name checks the thread,
 * looks the member up and passes it to the overload taking a Member. That one picks the accessor,
 * lays the arguments out in a fresh slot vector, runs the member over a CallArgs view of it and
 * moves by-reference results back to the caller. Failures are thrown, so a call that fails skips
 * that last step.
 */
#include "qor/core/automation/Dispatch.h"

#include "qor/core/automation/Identifiers.h"
#include "qor/core/value/ValueOps.h"

namespace qor {

Text CallArgs::TextArg(size_t i) const { return TextForm(slots_.at(i)); }
int16_t CallArgs::Int16Arg(size_t i) const { return ToInt16(slots_.at(i)); }
int32_t CallArgs::Int32Arg(size_t i) const { return ToInt32(slots_.at(i)); }
float CallArgs::SingleArg(size_t i) const { return ToSingle(slots_.at(i)); }
double CallArgs::DoubleArg(size_t i) const { return ToDouble(slots_.at(i)); }
bool CallArgs::BoolArg(size_t i) const { return LogicalValue(slots_.at(i)); }
uint8_t CallArgs::ByteArg(size_t i) const { return ToByte(slots_.at(i)); }

ObjectPtr CallArgs::ObjectArg(size_t i) const {
  const Variant& v = slots_.at(i);
  if (!v.IsObject()) Raise(err::kObjectRequired);
  return v.ObjectValue();
}

void CallArgs::Write(size_t i, Variant value) {
  // The value of a let or set sits one past `params_` and has no Param to consult, hence the
  // bounds test.
  if (i < params_.size() && params_[i].byValue) return;  // the caller's variable stays as it was
  slots_.at(i) = std::move(value);
}

std::string ClassInfo::ProgId() const { return progId.empty() ? std::string(ids::kLibraryName) + "." + name : progId; }

// The first match in table order wins, and the pointer goes into `members`, so it lasts only while
// that vector is unchanged.
const Member* ClassInfo::Find(std::string_view member) const {
  Text wanted = FromUtf8(member);
  for (const Member& m : members) {
    if (EqualsNoCase(FromUtf8(m.name), wanted)) return &m;
  }
  return nullptr;
}

namespace {

constexpr int32_t kWrongThread = static_cast<int32_t>(0x8001010Eu);

const MemberFn& Accessor(const Member& m, CallType type) {
  switch (type) {
    case CallType::Method:
      if (!m.call) Raise(err::kNoSuchMember);
      return m.call;
    case CallType::Let:
      if (m.let) return m.let;
      break;
    case CallType::Set:
      if (m.set) return m.set;
      break;
  }
  // A write to a property without that accessor, or to a method.
  Raise(m.isProperty ? err::kWrongArgumentCount : err::kNoSuchMember);
}

}  // namespace

Variant Invoke(Object& object, std::string_view member, CallType type, std::vector<Variant>& args) {
  // Checked before the lookup, so a call from the wrong thread gets that error even for an unknown
  // member.
  CheckOwnerThread(object);
  const Member* m = object.Class().Find(member);
  if (!m) Raise(err::kNoSuchMember);
  return Invoke(object, *m, type, args);
}

void CheckOwnerThread(const Object& object) {
  if (object.OwnerThread() != std::this_thread::get_id()) {
    Raise(kWrongThread, u"El objeto pertenece a otro subproceso y no se puede llamar desde este");
  }
}

Variant Invoke(Object& object, const Member& member, CallType type, std::vector<Variant>& args) {
  CheckOwnerThread(object);
  const Member* m = &member;
  const MemberFn& fn = Accessor(*m, type);

  const bool writes = type != CallType::Method;
  const size_t declared = m->params.size();
  size_t given = args.size();
  if (writes) {
    if (given == 0) Raise(err::kWrongArgumentCount);
    // With one declared parameter and args {index, value}, `given` drops from 2 to 1 and the value
    // lands in slots[1].
    --given;  // the value written is last
  }
  if (given > declared) Raise(err::kWrongArgumentCount);

  std::vector<Variant> slots(declared + (writes ? 1 : 0));
  for (size_t i = 0; i < declared; ++i) {
    const Param& p = m->params[i];
    bool supplied = i < given && !args[i].IsMissing();
    if (supplied) {
      slots[i] = args[i];
    } else if (!p.optional) {
      Raise(err::kArgumentNotOptional);
    } else {
      slots[i] = p.defaultValue ? *p.defaultValue : Variant::Missing();
    }
  }
  // Placed after all declared slots, even when optional ones were omitted, so the member finds it
  // at Count() - 1.
  if (writes) slots[declared] = args[given];

  CallArgs callArgs(slots, m->params);
  Variant result = fn(object, callArgs);

  // By-reference arguments the caller supplied come back changed.
  for (size_t i = 0; i < given; ++i) {
    // Omitted arguments have no caller variable to fill, and the written value lies beyond
    // `given`, so neither is copied back.
    if (!m->params[i].byValue && !args[i].IsMissing()) args[i] = std::move(slots[i]);
  }
  return result;
}

Variant Invoke(const ObjectPtr& object, std::string_view member, CallType type, std::vector<Variant>& args) {
  if (!object) Raise(err::kObjectNotSet);
  return Invoke(*object, member, type, args);
}

}  // namespace qor
