#include "AutomationHost.h"

#include <algorithm>
#include <new>
#include <stdexcept>

#include "AutomationHostInput.h"
#include "qor/core/automation/Describe.h"
#include "qor/core/automation/Dispatch.h"
#include "qor/core/automation/Registry.h"
#include "qor/core/runtime/ErrorInfo.h"
#include "qor/core/runtime/UserPrompt.h"
#include "qor/core/value/ValueOps.h"
#include "qor/library/ScriptClasses.h"

namespace qor::tool {

using nlohmann::json;

namespace {

constexpr int32_t kBadRequest = err::kInvalidArgument;
// A failure of the host itself that is neither the library's own error nor a lack of memory.
constexpr int32_t kInternalError = 51;

// The answer of last resort, written when even an error answer cannot be built.
constexpr char kOutOfMemoryAnswer[] = R"({"error":{"number":7,"description":"Memoria insuficiente"}})";

// The result refers into j, so it is valid only while j lives.
const std::string& JsonText(const json& j) {
  if (!j.is_string()) BadRequest("se esperaba un texto");
  return j.get_ref<const std::string&>();
}

// An absent field is an error, but one present with a null value is returned like any other. The
// reference points into the request.
const json& Field(const json& request, const char* name) {
  auto it = request.find(name);
  if (it == request.end()) BadRequest(std::string("falta \"") + name + "\"");
  return *it;
}

// A request whose values would take more than their budget: error 7, with the budget.
[[noreturn]] void RaiseOverBudget(size_t budget) {
  Raise(err::kOutOfMemory, StandardDescription(err::kOutOfMemory) + u": la solicitud necesita más de " +
                               FromUtf8(std::to_string(budget)) + u" bytes");
}

json ErrorAnswer(int32_t number, const std::string& description) {
  return {{"number", number}, {"description", description}};
}

// Used before a request has been parsed, so the answer carries no id. The description must be
// valid UTF-8, because this plain dump throws on anything else.
std::string LineError(const std::string& description) {
  return json{{"error", ErrorAnswer(kBadRequest, "Solicitud no válida: " + description)}}.dump();
}

// What a call's answer repeats of its arguments: "byref" absent or true, every argument;
// false, none; "changed", those whose value the call changed, by position.
enum class ByrefEcho { kAll, kNone, kChanged };

ByrefEcho EchoOf(const json& request) {
  auto it = request.find("byref");
  if (it == request.end() || (it->is_boolean() && it->get<bool>())) return ByrefEcho::kAll;
  if (it->is_boolean()) return ByrefEcho::kNone;
  if (it->is_string() && it->get_ref<const std::string&>() == "changed") return ByrefEcho::kChanged;
  BadRequest("\"byref\" debe ser true, false o \"changed\"");
}

}  // namespace

AutomationHost::AutomationHost(size_t max_line_bytes) : max_line_bytes_(max_line_bytes) { RegisterScriptClasses(); }

ObjectPtr AutomationHost::Target(const json& object) {
  if (object.is_number_integer()) return codec_.Lookup(object.get<int64_t>());
  if (object.is_string()) return Registry::Implicit(object.get_ref<const std::string&>());  // a global class
  if (object.is_object()) return codec_.Decode(object).ObjectAs<Object>();
  BadRequest("\"object\" debe ser un identificador o el nombre de una clase global");
}

json AutomationHost::Describe(const json& request) {
  auto cls = request.find("class");
  if (cls == request.end()) {
    json classes = json::array();
    for (const ClassDescription& c : DescribeAll()) {
      classes.push_back({{"name", c.name},
                         {"progid", c.progId},
                         {"instancing", InstancingWord(c.instancing)},
                         {"creatable", c.creatable},
                         {"description", c.description}});
    }
    return {{"classes", std::move(classes)}};
  }
  const std::optional<ClassDescription> d = DescribeByName(JsonText(*cls));
  if (!d) BadRequest("no hay ninguna clase \"" + cls->get<std::string>() + "\"");
  json members = json::array();
  for (const MemberDescription& m : d->members) {
    json args = json::array();
    for (const Param& p : m.args) {
      json arg = {{"name", p.name}, {"optional", p.optional}, {"byref", !p.byValue}};
      if (p.defaultValue) arg["default"] = codec_.Encode(*p.defaultValue);
      args.push_back(std::move(arg));
    }
    json member = {{"name", m.name},
                   {"kind", m.isProperty ? "property" : "method"},
                   {"args", std::move(args)},
                   {"description", m.description}};
    if (m.isProperty) member["access"] = {{"get", m.canGet}, {"let", m.canLet}, {"set", m.canSet}};
    members.push_back(std::move(member));
  }
  return {{"name", d->name},           {"progid", d->progId},           {"instancing", InstancingWord(d->instancing)},
          {"creatable", d->creatable}, {"description", d->description}, {"members", std::move(members)}};
}

json AutomationHost::Dispatch(ParsedRequest& parsed, json& response) {
  const json& request = parsed.fields;
  const std::string& op = JsonText(Field(request, "op"));
  if (op == "describe") return Describe(request);
  if (op == "create") return codec_.Encode(Variant(Registry::Create(JsonText(Field(request, "progid")))));
  if (op == "release") {
    const json& object = Field(request, "object");
    if (!object.is_number_integer()) BadRequest("\"object\" debe ser un identificador");
    codec_.Release(object.get<int64_t>());
    return codec_.Encode(Variant());
  }
  CallType type;
  if (op == "call")
    type = CallType::Method;
  else if (op == "let")
    type = CallType::Let;
  else if (op == "set")
    type = CallType::Set;
  else
    BadRequest("operación desconocida \"" + op + "\"");

  ObjectPtr target = Target(Field(request, "object"));
  const std::string& member = JsonText(Field(request, "member"));
  std::vector<Variant> args;
  if (parsed.args.present) {
    if (!parsed.args.is_list) BadRequest("\"args\" debe ser una lista");
    if (parsed.args.error) std::rethrow_exception(parsed.args.error);
    args = std::move(parsed.args.items);
  }
  const size_t supplied = args.size();
  const ByrefEcho echo = EchoOf(request);
  // For the changed arguments only, their values before the call to compare with.
  // That copy is charged as the arguments were: the request's values stay within their budget.
  if (echo == ByrefEcho::kChanged && 2 * parsed.bytes > parsed.budget) RaiseOverBudget(parsed.budget);
  const std::vector<Variant> before = echo == ByrefEcho::kChanged ? args : std::vector<Variant>();
  if (type != CallType::Method) {
    if (!parsed.value.present) BadRequest("falta \"value\"");
    if (parsed.value.error) std::rethrow_exception(parsed.value.error);
    args.push_back(std::move(parsed.value.items.at(0)));
  }
  Variant result = Invoke(target, member, type, args);
  if (supplied > 0 && echo == ByrefEcho::kAll) {
    std::string& byref = written_.byref;
    byref = "[";
    for (size_t i = 0; i < supplied; ++i) {
      if (i > 0) byref += ',';
      codec_.WriteTo(byref, args[i]);
    }
    byref += ']';
  } else if (echo == ByrefEcho::kChanged) {
    json byref = json::object();
    for (size_t i = 0; i < supplied; ++i) {
      if (!(args[i] == before[i])) byref[std::to_string(i)] = codec_.Encode(args[i]);
    }
    if (!byref.empty()) response["byref"] = std::move(byref);
  }
  codec_.WriteTo(written_.result, result);
  return json();
}

size_t AutomationHost::RequestBudget(const std::string& line) const {
  // The line's own buffer counts as well: while it grows its capacity may pass the limit, and
  // what it takes past one limit comes off the values' share.
  const size_t all = (kRequestBudgetPerLineByte + 1) * max_line_bytes_;
  const size_t held = std::max(line.capacity(), max_line_bytes_);
  return held >= all ? 0 : std::min(kRequestBudgetPerLineByte * max_line_bytes_, all - held);
}

std::string AutomationHost::Answer(const std::string& line) {
  // The line is checked before the JSON reader sees it: its bytes are never echoed, and
  // no depth of nesting reaches a recursive step.
  if (auto bad = FirstBadUtf8(line)) {
    return LineError("la línea no es UTF-8 válido: bytes " + bad->escaped + " en la posición " +
                     std::to_string(bad->offset));
  }
  if (NestsDeeperThan(line, kMaxNesting)) {
    return LineError("la solicitud anida más de " + std::to_string(kMaxNesting) + " niveles");
  }
  const size_t budget = RequestBudget(line);
  ParsedRequest parsed = ParseRequest(line, codec_, budget);
  if (parsed.outcome == ParsedRequest::Outcome::kNotJson) return LineError("la línea no es JSON válido");
  const json& request = parsed.fields;

  json response = json::object();
  if (parsed.is_object && request.contains("id")) response["id"] = std::move(parsed.fields["id"]);
  auto prompt = std::make_shared<ScriptedPrompt>();
  written_ = {};
  auto fail = [this, &response](int32_t number, const std::string& description) {
    response.erase("byref");
    response.erase("result");
    written_ = {};
    response["error"] = ErrorAnswer(number, description);
  };
  try {
    if (parsed.outcome == ParsedRequest::Outcome::kOverBudget) {
      RaiseOverBudget(budget);
    }
    if (!parsed.is_object) BadRequest("se esperaba un objeto JSON");
    if (auto answers = request.find("answers"); answers != request.end()) {
      if (!answers->is_array()) BadRequest("\"answers\" debe ser una lista");
      for (const json& a : *answers) {
        if (!a.is_number_integer()) BadRequest("cada respuesta debe ser un número entero");
        prompt->Push(ToInt32(Variant(a.get<double>())));
      }
    }
    ScopedPrompt scope(prompt);
    codec_.LimitAnswer(kAnswerBudgetPerLineByte * max_line_bytes_);
    json result = Dispatch(parsed, response);
    if (written_.result.empty()) response["result"] = std::move(result);
  } catch (const ErrorInfo& e) {
    fail(e.Number(), ToUtf8(e.Description()));
  } catch (const std::bad_alloc&) {
    fail(err::kOutOfMemory, ToUtf8(StandardDescription(err::kOutOfMemory)));
  } catch (const std::length_error&) {  // a size beyond what any allocation can hold
    fail(err::kOutOfMemory, ToUtf8(StandardDescription(err::kOutOfMemory)));
  } catch (const json::exception&) {
    fail(kBadRequest, "Solicitud no válida");
  } catch (const std::exception&) {
    fail(kInternalError, "Error interno");
  }
  if (!prompt->Records().empty()) {
    json prompts = json::array();
    for (const auto& r : prompt->Records()) {
      prompts.push_back({{"message", ToUtf8(r.request.message)},
                         {"title", r.request.title ? json(ToUtf8(*r.request.title)) : json()},
                         {"buttons", ButtonsName(r.request.buttons)},
                         {"icon", IconName(r.request.icon)},
                         {"answer", r.answer}});
    }
    response["prompts"] = std::move(prompts);
  }
  std::string text = response.dump(-1, ' ', false, json::error_handler_t::replace);
  // The values written as text take their places in the members' name order: "byref" is the
  // first of the answer's names, "result" the last.
  if (!written_.byref.empty()) {
    text.insert(1, "\"byref\":" + written_.byref + (text.size() > 2 ? "," : ""));
  }
  if (!written_.result.empty()) {
    text.insert(text.size() - 1, std::string(text.size() > 2 ? "," : "") + "\"result\":" + written_.result);
  }
  return text;
}

std::string AutomationHost::Handle(const std::string& line) noexcept {
  try {
    return Answer(line);
  } catch (...) {
    // Building the answer itself failed (memory, most likely): the fixed answer needs none.
    try {
      return kOutOfMemoryAnswer;
    } catch (...) {
      // Even copying the fixed text may need memory. An empty string does not, and Serve writes
      // the fixed answer in its place.
      return std::string();
    }
  }
}

int AutomationHost::Serve(std::istream& in, std::ostream& out) {
  std::streambuf& source = *in.rdbuf();
  std::string line;
  for (;;) {
    // Reset for each line so that the handler below can tell a failure while reading from one
    // after it.
    LineRead read = LineRead::kEnd;
    std::string answer;
    try {
      read = ReadBoundedLine(source, max_line_bytes_, line);
      if (read == LineRead::kEnd) break;
      if (read == LineRead::kTooLong) {
        answer = LineError("la línea supera el límite de " + std::to_string(max_line_bytes_) + " bytes");
      } else if (line.find_first_not_of(" \t\r") == std::string::npos) {
        // Blank lines get no answer; "\r" counts as blank so that an empty CR LF line is skipped
        // too.
        continue;
      } else {
        answer = Handle(line);
      }
    } catch (const std::bad_alloc&) {
      // The line did not fit in memory: the rest of it is passed over, and it is answered.
      std::string().swap(line);
      // Still kEnd means the read itself threw, leaving the rest of the line in the source. After
      // a completed read, skipping here would swallow the next request.
      if (read == LineRead::kEnd) ReadBoundedLine(source, 0, line);
      answer.clear();
    }
    out << (answer.empty() ? std::string_view(kOutOfMemoryAnswer) : std::string_view(answer)) << '\n';
    // Flushed per answer, since a client may wait for it before sending its next request.
    out.flush();
  }
  return 0;
}

}  // namespace qor::tool
