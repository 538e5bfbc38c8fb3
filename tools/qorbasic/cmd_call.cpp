// `qorbasic call CLASS MEMBER [ARG…]`: one late-bound call, its result on stdout.
#include <iostream>

#include "AutomationHost.h"
#include "Command.h"
#include "messages.h"
#include "qor/core/automation/Dispatch.h"
#include "qor/core/automation/Registry.h"
#include "qor/core/value/Collection.h"
#include "qor/core/value/ValueOps.h"

namespace qor::tool {

// Carries out a single late-bound call from the command line. The class name leads to an object,
// each argument word becomes a Variant, and Invoke runs the member on them. The result then goes
// out either as one JSON object together with the arguments, or as plain text through the
// recursive PrintPlain.
class CallCommand : public Command {
 public:
  const char* Name() const override { return "call"; }
  const char* Summary() const override { return Tr("Call one member of a class by name and print the result"); }
  void Configure(CLI::App& sub) override {
    sub.add_option("class", class_, Tr("Class name or programmatic identifier"))->required();
    sub.add_option("member", member_, Tr("Member name (method or property read)"))->required();
    sub.add_option(
        "args", args_,
        Tr("Arguments: JSON values (42, 1.5, true, null, \"text\", {\"t\":\"int16\",\"v\":3}); anything else is text"));
    sub.add_flag("--json", json_,
                 Tr("Print the result and the by-reference arguments as typed JSON (default: plain text, the items of "
                    "an array or a collection one per line)"));
  }
  std::string Subject() const override { return class_ + "." + member_; }
  int Run() override {
    const ClassInfo* cls = Registry::Find(class_);
    if (!cls) Raise(err::kCannotCreateObject);
    // A global class is called on its implicit object; any other class gets a new instance that
    // serves this one call.
    ObjectPtr object = cls->instancing == Instancing::Global ? Registry::Implicit(*cls) : Registry::Create(class_);
    ValueCodec codec;
    std::vector<Variant> args;
    for (const std::string& a : args_) {
      // With exceptions turned off, text that is not JSON gives a discarded value instead of
      // throwing.
      nlohmann::json j = nlohmann::json::parse(a, nullptr, false);
      // So 42 is decoded as a number, while hello and [1,2] are passed as the text typed.
      args.push_back(j.is_discarded() || j.is_array() ? Variant(FromUtf8(a)) : codec.Decode(j));
    }
    Variant result = Invoke(object, member_, CallType::Method, args);
    if (json_) {
      nlohmann::json out = {{"result", codec.Encode(result)}};
      nlohmann::json byref = nlohmann::json::array();
      // Encoded after the call, from the same vector Invoke was given, and in command-line order,
      // so positions match the arguments.
      for (const Variant& v : args) byref.push_back(codec.Encode(v));
      out["byref"] = byref;
      std::cout << out.dump() << '\n';
    } else {
      PrintPlain(result);
    }
    return 0;
  }

 private:
  // One line per value; the items of an array or a collection one per line, in order. Past
  // a bounded depth (a collection may hold itself) a collection prints as its class name.
  static void PrintPlain(const Variant& v, int depth = 0) {
    if (v.IsArray()) {
      const VariantArray& a = v.ArrayRef();
      if (a.element == VarKind::Byte) {
        // Byte arrays keep their elements in `bytes`, not `items`. The cast prints 65 as a number,
        // not as the letter A.
        for (uint8_t b : a.bytes) std::cout << int(b) << '\n';
      } else {
        for (const Variant& item : a.items) PrintPlain(item, depth + 1);
      }
      return;
    }
    if (v.IsObject()) {
      const ObjectPtr& o = v.ObjectValue();
      constexpr int kMaxDepth = 64;
      // A null object fails the cast and prints Nothing below. A collection holding only itself is
      // entered at depths 0 to 63, then prints its class name once at 64.
      if (auto items = std::dynamic_pointer_cast<Collection>(o); items && depth < kMaxDepth) {
        for (const Variant& item : *items) PrintPlain(item, depth + 1);
        return;
      }
      std::cout << (o ? o->Class().name : std::string("Nothing")) << '\n';
      return;
    }
    if (v.IsNull()) {
      std::cout << "Null\n";
      return;
    }
    if (v.IsMissing()) return;
    std::cout << ToUtf8(TextForm(v)) << '\n';
  }

  std::string class_, member_;
  std::vector<std::string> args_;
  bool json_ = false;
};
QOR_TOOL_COMMAND(CallCommand);

}  // namespace qor::tool
