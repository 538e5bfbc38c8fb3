#include "AutomationHost.h"

#include <cmath>

#include "qor/core/Collection.h"
#include "qor/core/Dispatch.h"
#include "qor/core/ErrorInfo.h"
#include "qor/core/Registry.h"
#include "qor/core/UserPrompt.h"
#include "qor/core/ValueOps.h"

namespace qor::tool {

using nlohmann::json;

namespace {

constexpr int32_t kBadRequest = err::kInvalidArgument;

[[noreturn]] void BadRequest(const std::string& what) {
  Raise(kBadRequest, u"Solicitud no válida: " + FromUtf8(what));
}

const char* KindName(VarKind k) {
  switch (k) {
    case VarKind::Empty: return "empty";
    case VarKind::Null: return "null";
    case VarKind::Int16: return "int16";
    case VarKind::Int32: return "int32";
    case VarKind::Single: return "single";
    case VarKind::Double: return "double";
    case VarKind::Currency: return "currency";
    case VarKind::Date: return "date";
    case VarKind::Text: return "text";
    case VarKind::Object: return "object";
    case VarKind::Error: return "error";
    case VarKind::Boolean: return "bool";
    case VarKind::Byte: return "byte";
    case VarKind::Array: return "array";
  }
  return "empty";
}

const char* ButtonsName(PromptButtons b) {
  switch (b) {
    case PromptButtons::Ok: return "ok";
    case PromptButtons::YesNo: return "yesno";
    case PromptButtons::AbortRetryIgnore: return "abortretryignore";
  }
  return "ok";
}

const char* IconName(PromptIcon i) {
  switch (i) {
    case PromptIcon::None: return "none";
    case PromptIcon::Error: return "error";
    case PromptIcon::Warning: return "warning";
    case PromptIcon::Information: return "information";
  }
  return "none";
}

std::string JsonText(const json& j) {
  if (!j.is_string()) BadRequest("se esperaba un texto");
  return j.get<std::string>();
}

}  // namespace

int64_t ValueCodec::IdOf(const ObjectPtr& object) {
  auto it = ids_.find(object.get());
  if (it != ids_.end()) return it->second;
  int64_t id = next_++;
  ids_[object.get()] = id;
  objects_[id] = object;
  return id;
}

ObjectPtr ValueCodec::Lookup(int64_t id) const {
  auto it = objects_.find(id);
  if (it == objects_.end()) Raise(err::kObjectNotSet);
  return it->second;
}

void ValueCodec::Release(int64_t id) {
  auto it = objects_.find(id);
  if (it == objects_.end()) Raise(err::kObjectNotSet);
  ids_.erase(it->second.get());
  objects_.erase(it);
}

Variant ValueCodec::Decode(const json& j) {
  if (j.is_null()) return Variant::Null();
  if (j.is_boolean()) return Variant(j.get<bool>());
  if (j.is_string()) return Variant(FromUtf8(j.get<std::string>()));
  if (j.is_number_integer()) {
    int64_t i = j.get<int64_t>();
    if (i < INT32_MIN || i > INT32_MAX) return Variant(static_cast<double>(i));
    return Variant(static_cast<int32_t>(i));
  }
  if (j.is_number()) return Variant(j.get<double>());
  if (j.is_array()) {
    std::vector<Variant> items;
    for (const json& e : j) items.push_back(Decode(e));
    return Variant::Array(std::move(items));
  }
  if (!j.contains("t")) BadRequest("un valor con tipo necesita \"t\"");
  const std::string t = JsonText(j["t"]);
  const json v = j.value("v", json());
  if (t == "empty") return Variant();
  if (t == "missing") return Variant::Missing();
  if (t == "null") return Variant::Null();
  if (t == "text") return Variant(FromUtf8(JsonText(v)));
  if (t == "bool") return Variant(v.get<bool>());
  if (t == "int16") {
    int64_t i = v.get<int64_t>();
    if (i < INT16_MIN || i > INT16_MAX) Raise(err::kOverflow);
    return Variant(static_cast<int16_t>(i));
  }
  if (t == "int32") {
    int64_t i = v.get<int64_t>();
    if (i < INT32_MIN || i > INT32_MAX) Raise(err::kOverflow);
    return Variant(static_cast<int32_t>(i));
  }
  if (t == "byte") {
    int64_t i = v.get<int64_t>();
    if (i < 0 || i > 255) Raise(err::kOverflow);
    return Variant(static_cast<uint8_t>(i));
  }
  if (t == "single") return Variant(v.get<float>());
  if (t == "double") return Variant(v.get<double>());
  if (t == "currency") return Variant::Currency(static_cast<int64_t>(std::llround(v.get<double>() * 10000.0)));
  if (t == "error") return Variant::Error(v.get<int32_t>());
  if (t == "date") {
    if (v.is_number()) return Variant::Date(v.get<double>());
    auto d = ParseDate(FromUtf8(JsonText(v)));
    if (!d) Raise(err::kTypeMismatch);
    return Variant::Date(*d);
  }
  if (t == "object") return v.is_null() ? Nothing() : Variant(Lookup(v.get<int64_t>()));
  if (t == "array" || t == "collection") {
    if (!v.is_array()) BadRequest("\"v\" debe ser una lista");
    std::vector<Variant> items;
    for (const json& e : v) items.push_back(Decode(e));
    if (t == "array") return Variant::Array(std::move(items));
    auto c = std::make_shared<Collection>();
    for (Variant& item : items) c->Add(std::move(item));
    return Variant(c);
  }
  BadRequest("tipo desconocido \"" + t + "\"");
}

json ValueCodec::Encode(const Variant& v) {
  json out;
  out["t"] = KindName(v.Kind());
  switch (v.Kind()) {
    case VarKind::Empty:
    case VarKind::Null: break;
    case VarKind::Int16:
    case VarKind::Int32:
    case VarKind::Byte: out["v"] = v.IntegerValue(); break;
    case VarKind::Boolean: out["v"] = v.BoolValue(); break;
    case VarKind::Single:
    case VarKind::Double: out["v"] = v.FloatValue(); break;
    case VarKind::Currency: out["v"] = static_cast<double>(v.CurrencyValue()) / 10000.0; break;
    case VarKind::Date: out["v"] = ToUtf8(IsoDateForm(v.DateValue())); break;
    case VarKind::Text: out["v"] = ToUtf8(v.TextRef()); break;
    case VarKind::Error:
      if (v.IsMissing()) {
        out["t"] = "missing";
      } else {
        out["v"] = v.ErrorCode();
      }
      break;
    case VarKind::Object: {
      const ObjectPtr& o = v.ObjectValue();
      if (!o) {
        out["v"] = nullptr;
        break;
      }
      out["v"] = IdOf(o);
      out["class"] = o->Class().name;
      if (auto c = std::dynamic_pointer_cast<Collection>(o)) {
        out["t"] = "collection";
        out["object"] = out["v"];
        json items = json::array();
        for (const Variant& item : *c) items.push_back(Encode(item));
        out["v"] = items;
      }
      break;
    }
    case VarKind::Array: {
      const VariantArray& a = v.ArrayRef();
      json items = json::array();
      if (a.element == VarKind::Byte) {
        for (uint8_t b : a.bytes) items.push_back(json{{"t", "byte"}, {"v", b}});
      } else {
        for (const Variant& item : a.items) items.push_back(Encode(item));
      }
      out["v"] = items;
      break;
    }
  }
  return out;
}

ObjectPtr AutomationHost::Target(const json& object) {
  if (object.is_number_integer()) return codec_.Lookup(object.get<int64_t>());
  if (object.is_string()) return Registry::Implicit(object.get<std::string>());  // a global class
  if (object.is_object()) return codec_.Decode(object).ObjectAs<Object>();
  BadRequest("\"object\" debe ser un identificador o el nombre de una clase global");
}

json AutomationHost::Dispatch(const json& request, json& response) {
  if (!request.contains("op")) BadRequest("falta \"op\"");
  const std::string op = JsonText(request["op"]);
  if (op == "create") {
    if (!request.contains("progid")) BadRequest("falta \"progid\"");
    return codec_.Encode(Variant(Registry::Create(JsonText(request["progid"]))));
  }
  if (op == "release") {
    if (!request.contains("object") || !request["object"].is_number_integer()) BadRequest("falta \"object\"");
    codec_.Release(request["object"].get<int64_t>());
    return codec_.Encode(Variant());
  }
  CallType type;
  if (op == "call") type = CallType::Method;
  else if (op == "let") type = CallType::Let;
  else if (op == "set") type = CallType::Set;
  else BadRequest("operación desconocida \"" + op + "\"");

  if (!request.contains("object")) BadRequest("falta \"object\"");
  if (!request.contains("member")) BadRequest("falta \"member\"");
  ObjectPtr target = Target(request["object"]);
  std::vector<Variant> args;
  if (request.contains("args")) {
    if (!request["args"].is_array()) BadRequest("\"args\" debe ser una lista");
    for (const json& a : request["args"]) args.push_back(codec_.Decode(a));
  }
  const size_t supplied = args.size();
  if (type != CallType::Method) {
    if (!request.contains("value")) BadRequest("falta \"value\"");
    args.push_back(codec_.Decode(request["value"]));
  }
  Variant result = Invoke(target, JsonText(request["member"]), type, args);
  if (supplied > 0) {
    json byref = json::array();
    for (size_t i = 0; i < supplied; ++i) byref.push_back(codec_.Encode(args[i]));
    response["byref"] = byref;
  }
  return codec_.Encode(result);
}

std::string AutomationHost::Handle(const std::string& line) {
  json response = json::object();
  json request;
  try {
    request = json::parse(line);
  } catch (const json::parse_error& e) {
    response["error"] = {{"number", kBadRequest}, {"description", std::string("JSON no válido: ") + e.what()}};
    return response.dump();
  }
  if (request.is_object() && request.contains("id")) response["id"] = request["id"];

  auto prompt = std::make_shared<ScriptedPrompt>();
  try {
    if (!request.is_object()) BadRequest("se esperaba un objeto JSON");
    if (request.contains("answers")) {
      for (const json& a : request["answers"]) prompt->Push(a.get<int>());
    }
    ScopedPrompt scope(prompt);
    json result = Dispatch(request, response);
    response["result"] = result;
  } catch (const ErrorInfo& e) {
    response.erase("byref");
    response["error"] = {{"number", e.Number()}, {"description", ToUtf8(e.Description())}};
  } catch (const json::exception& e) {
    response.erase("byref");
    response["error"] = {{"number", kBadRequest}, {"description", std::string("Solicitud no válida: ") + e.what()}};
  }
  if (!prompt->Records().empty()) {
    json prompts = json::array();
    for (const auto& r : prompt->Records()) {
      json p = {{"message", ToUtf8(r.request.message)},
                {"title", r.request.title ? json(ToUtf8(*r.request.title)) : json()},
                {"buttons", ButtonsName(r.request.buttons)},
                {"icon", IconName(r.request.icon)},
                {"answer", r.answer}};
      prompts.push_back(p);
    }
    response["prompts"] = prompts;
  }
  return response.dump(-1, ' ', false, json::error_handler_t::replace);
}

int AutomationHost::Serve(std::istream& in, std::ostream& out) {
  std::string line;
  while (std::getline(in, line)) {
    if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
    out << Handle(line) << '\n';
    out.flush();
  }
  return 0;
}

}  // namespace qor::tool
