// Typed values of the automation host. Decoding walks the request once, building each
// Variant from references into it (nothing of the JSON is copied), and both directions
// stop at kMaxNesting levels, so neither the stack nor the memory grows with a hostile depth.
#include <algorithm>
#include <cmath>
#include <limits>

#include "AutomationHost.h"
#include "qor/core/runtime/ErrorInfo.h"
#include "qor/core/value/Collection.h"
#include "qor/core/value/ValueOps.h"

namespace qor::tool {

using nlohmann::json;

// Converts between JSON and Variant in both directions and keeps the table that lets objects cross
// as integer ids. DecodeAt takes plain JSON and hands tagged {"t","v"} objects to DecodeTyped,
// which returns through DecodeList and DecodeItems for nested values; EncodeAt is the reverse and
// calls itself. Encoding an object registers it through IdOf in ids_ and objects_, and Lookup and
// Release work from those maps, so a request can name an object once its id has been given out.
// Wrongly formed values end in BadRequest, and the code after each such call relies on it not
// returning.
void BadRequest(const std::string& what) { Raise(err::kInvalidArgument, u"Solicitud no válida: " + FromUtf8(what)); }

namespace {

// The names double as wire tags: DecodeTyped compares against the same strings, so changing one
// here breaks the round trip. EncodeAt replaces the tag afterwards for missing arguments,
// collections and byte arrays.
const char* KindName(VarKind k) {
  switch (k) {
    case VarKind::Empty:
      return "empty";
    case VarKind::Null:
      return "null";
    case VarKind::Int16:
      return "int16";
    case VarKind::Int32:
      return "int32";
    case VarKind::Single:
      return "single";
    case VarKind::Double:
      return "double";
    case VarKind::Currency:
      return "currency";
    case VarKind::Date:
      return "date";
    case VarKind::Text:
      return "text";
    case VarKind::Object:
      return "object";
    case VarKind::Error:
      return "error";
    case VarKind::Boolean:
      return "bool";
    case VarKind::Byte:
      return "byte";
    case VarKind::Array:
      return "array";
  }
  return "empty";
}

void CheckDepth(size_t depth) {
  // A depth equal to kMaxNesting still passes; the next level raises.
  if (depth > kMaxNesting) BadRequest("los valores anidan más de " + std::to_string(kMaxNesting) + " niveles");
}

// ---- scalar fields of a typed value ------------------------------------------------------

const std::string& TextOf(const json& v) {
  // An absent "v" arrives as JSON null, so this check refuses it as well. The returned reference
  // points into v and must not outlive it.
  if (!v.is_string()) BadRequest("\"v\" debe ser un texto");
  return v.get_ref<const std::string&>();
}

bool BoolOf(const json& v) {
  if (!v.is_boolean()) BadRequest("\"v\" debe ser true o false");
  return v.get<bool>();
}

// Any JSON number, as the double the runtime's coercions start from.
double NumberOf(const json& v) {
  if (!v.is_number()) BadRequest("\"v\" debe ser un número");
  return v.get<double>();
}

int64_t ObjectIdOf(const json& v) {
  // Unsigned values are compared before the read below, because 9223372036854775808 would wrap to
  // a negative id. A number written with a fraction, such as 1.0, is refused too.
  if (!v.is_number_integer() || (v.is_number_unsigned() && v.get<uint64_t>() > INT64_MAX)) {
    BadRequest("\"v\" debe ser el identificador de un objeto");
  }
  return v.get<int64_t>();
}

// A decimal text ("-12.3456", "922337203685477.5807", "1e3") as currency: exact, the digits
// past the fourth decimal rounded half to even as the runtime's conversion rounds.
Variant CurrencyOfText(const std::string& text) {
  size_t i = 0;
  const bool negative = i < text.size() && text[i] == '-';
  if (negative || (i < text.size() && text[i] == '+')) ++i;
  std::string digits;   // every digit, the point removed
  int64_t point = -1;   // digits before the point
  bool sticky = false;  // a non-zero digit past those kept
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (c >= '0' && c <= '9') {
      if (digits.size() >= 4096) {
        if (point < 0) Raise(err::kOverflow);  // thousands of whole digits
        sticky = sticky || c != '0';           // far below a unit: only whether any is there counts
      } else if (!(digits.empty() && c == '0') || point >= 0) {
        digits += c;  // leading zeros of the whole part are dropped, zeros after the point kept
      }
    } else if (c == '.' && point < 0) {
      point = static_cast<int64_t>(digits.size());
    } else {
      break;
    }
  }
  if (point < 0) point = static_cast<int64_t>(digits.size());
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    const bool down = i < text.size() && text[i] == '-';
    if (down || (i < text.size() && text[i] == '+')) ++i;
    int64_t exponent = 0;
    const size_t first = i;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
      exponent = std::min<int64_t>(exponent * 10 + (text[i] - '0'), 100000);
    }
    if (i == first) Raise(err::kTypeMismatch);
    point += down ? -exponent : exponent;
  }
  if (i != text.size() || text.empty()) Raise(err::kTypeMismatch);
  // The value is 0.digits × 10^point; units of 10^-4 are the digits up to point + 4.
  const int64_t whole = point + 4;
  unsigned __int128 units = 0;
  constexpr unsigned __int128 kMax = static_cast<unsigned __int128>(INT64_MAX) + 1;
  for (int64_t k = 0; k < whole; ++k) {
    const int d = k < static_cast<int64_t>(digits.size()) && k >= 0 ? digits[static_cast<size_t>(k)] - '0' : 0;
    units = units * 10 + static_cast<unsigned>(d);
    if (units > kMax) Raise(err::kOverflow);
  }
  // Rounding on the digits after the last unit: above half up, exactly half to even.
  const size_t rest = whole < 0 ? 0 : static_cast<size_t>(whole);
  if (rest < digits.size()) {
    const char first = whole < 0 ? '0' : digits[rest];
    const bool more = sticky || digits.find_first_not_of('0', rest + 1) != std::string::npos;
    if (whole < 0) {
      // Every digit lies below the last unit: a value under half a unit.
    } else if (first > '5' || (first == '5' && (more || (units & 1)))) {
      ++units;
    }
  }
  if (units > kMax || (!negative && units == kMax)) Raise(err::kOverflow);
  if (units == kMax) return Variant::Currency(INT64_MIN);  // the one value without a positive twin
  const auto value = static_cast<int64_t>(units);
  return Variant::Currency(negative ? -value : value);
}

// Currency as decimal text: every digit, no exponent, no trailing zeros after the point.
std::string CurrencyText(int64_t units) {
  const bool negative = units < 0;
  const uint64_t magnitude = negative ? 0 - static_cast<uint64_t>(units) : static_cast<uint64_t>(units);
  std::string text = (negative ? "-" : "") + std::to_string(magnitude / 10000);
  uint64_t fraction = magnitude % 10000;
  if (fraction != 0) {
    std::string decimals = std::to_string(fraction);
    decimals.insert(0, 4 - decimals.size(), '0');
    decimals.erase(decimals.find_last_not_of('0') + 1);
    text += "." + decimals;
  }
  return text;
}

Variant CurrencyOf(double amount) {
  // The currency range is that of a 64-bit integer scaled by 10^4.
  const double scaled = std::nearbyint(amount * 10000.0);
  // The negated comparison also catches NaN, for which every ordering test is false. The bound is
  // 2^63, so the cast below stays in range. For example, 12.34567 scales to 123456.7, rounds to
  // 123457 and stands for 12.3457.
  if (!(std::fabs(scaled) < 9.2233720368547758e18)) Raise(err::kOverflow);
  return Variant::Currency(static_cast<int64_t>(scaled));
}

// ---- base64 -------------------------------------------------------------------------------

constexpr char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int Base64Digit(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  // Padding lands here too, so an '=' left among the digits makes FromBase64 refuse the text.
  return -1;
}

std::vector<uint8_t> FromBase64(const std::string& text) {
  size_t end = text.size();
  // At most two padding characters are dropped; a third one stays inside the range and fails as a
  // digit.
  for (int pad = 0; pad < 2 && end > 0 && text[end - 1] == '='; ++pad) --end;
  // The length is tested with its padding, so "TWE=" is accepted and "TWE" is not.
  if (text.size() % 4 != 0 || end % 4 == 1) BadRequest("\"v\" no es base64 válido");
  std::vector<uint8_t> bytes;
  bytes.reserve(end / 4 * 3 + 2);
  uint32_t bits = 0;
  int count = 0;
  for (size_t i = 0; i < end; ++i) {
    const int d = Base64Digit(text[i]);
    if (d < 0) BadRequest("\"v\" no es base64 válido");
    bits = (bits << 6) | static_cast<uint32_t>(d);
    // Four digits make 24 bits, that is three bytes: "TWFu" gives 19, 22, 5, 46 and so 77, 97,
    // 110.
    if (++count == 4) {
      bytes.push_back(static_cast<uint8_t>(bits >> 16));
      bytes.push_back(static_cast<uint8_t>(bits >> 8));
      bytes.push_back(static_cast<uint8_t>(bits));
      bits = 0;
      count = 0;
    }
  }
  // Two digits left over hold 12 bits, one byte plus 4 spare bits; three hold 18, two bytes plus 2
  // spare. The spare bits are shifted out: "TQ==" gives 1232 >> 4 = 77.
  if (count == 2) bytes.push_back(static_cast<uint8_t>(bits >> 4));
  if (count == 3) {
    bytes.push_back(static_cast<uint8_t>(bits >> 10));
    bytes.push_back(static_cast<uint8_t>(bits >> 2));
  }
  return bytes;
}

std::string ToBase64(const std::vector<uint8_t>& bytes) {
  std::string out;
  // Every started group of three bytes takes four characters, so 4 bytes reserve 8.
  out.reserve((bytes.size() + 2) / 3 * 4);
  size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const uint32_t bits = uint32_t{bytes[i]} << 16 | uint32_t{bytes[i + 1]} << 8 | bytes[i + 2];
    for (int shift = 18; shift >= 0; shift -= 6) out += kBase64[(bits >> shift) & 63];
  }
  const size_t rest = bytes.size() - i;
  // One leftover byte becomes two digits and "==", two become three digits and "=". The byte 77
  // gives the digits 19 and 16, hence "TQ==".
  if (rest > 0) {
    const uint32_t bits = uint32_t{bytes[i]} << 16 | (rest == 2 ? uint32_t{bytes[i + 1]} << 8 : 0);
    out += kBase64[bits >> 18];
    out += kBase64[(bits >> 12) & 63];
    out += rest == 2 ? kBase64[(bits >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

Variant CollectionOf(std::vector<Variant> items) {
  auto c = std::make_shared<Collection>();
  for (Variant& item : items) c->Add(std::move(item));
  return Variant(c);
}

bool IsTypedByte(const json& item) {
  // Looks at the tag alone; whether "v" is a number in byte range is checked when the item is
  // decoded.
  if (!item.is_object()) return false;
  auto t = item.find("t");
  return t != item.end() && t->is_string() && t->get_ref<const std::string&>() == "byte";
}

}  // namespace

// ---- objects ------------------------------------------------------------------------------

int64_t ValueCodec::IdOf(const ObjectPtr& object) {
  // Objects are keyed by address, so encoding the same one twice yields the same id. The pointer
  // stored in objects_ keeps the object alive, which stops its address from being reused while
  // ids_ still refers to it.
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
  // This entry goes first because its key is read through the iterator that the next line
  // invalidates. Both maps must change together, or IdOf would hand out an id that Lookup refuses.
  ids_.erase(it->second.get());
  objects_.erase(it);
}

// ---- decoding -----------------------------------------------------------------------------

Variant ValueCodec::DecodeAt(const json& j, size_t depth) {
  CheckDepth(depth);
  if (j.is_null()) return Variant::Null();
  if (j.is_boolean()) return Variant(j.get<bool>());
  if (j.is_string()) return Variant(FromUtf8(j.get_ref<const std::string&>()));
  if (j.is_number_integer()) {
    // Integers beyond 32 bits become Double: 2147483647 stays Int32, 3000000000 does not. Unsigned
    // values are tested first because the largest would wrap when read as int64_t.
    if (j.is_number_unsigned() && j.get<uint64_t>() > INT32_MAX) return Variant(j.get<double>());
    const int64_t i = j.get<int64_t>();
    if (i < INT32_MIN || i > INT32_MAX) return Variant(static_cast<double>(i));
    return Variant(static_cast<int32_t>(i));
  }
  if (j.is_number()) return Variant(j.get<double>());
  if (j.is_array()) return DecodeList(j, depth);
  auto t = j.find("t");
  if (t == j.end()) BadRequest("un valor con tipo necesita \"t\"");
  if (!t->is_string()) BadRequest("\"t\" debe ser un texto");
  // Static so that the reference passed on stays valid. It also makes an absent "v" equal to an
  // explicit null, so {"t":"object"} decodes to Nothing.
  static const json kNoValue;
  auto v = j.find("v");
  return DecodeTyped(t->get_ref<const std::string&>(), v == j.end() ? kNoValue : *v, depth);
}

Variant ValueCodec::DecodeTyped(const std::string& t, const json& v, size_t depth) {
  if (t == "empty") return Variant();
  if (t == "missing") return Variant::Missing();
  if (t == "null") return Variant::Null();
  if (t == "text") return Variant(FromUtf8(TextOf(v)));
  if (t == "bool") return Variant(BoolOf(v));
  // Numbers go through the runtime's own coercions: the same rounding and overflow (6).
  if (t == "int16") return Variant(ToInt16(Variant(NumberOf(v))));
  if (t == "int32") return Variant(ToInt32(Variant(NumberOf(v))));
  if (t == "byte") return Variant(ToByte(Variant(NumberOf(v))));
  if (t == "single") return Variant(ToSingle(Variant(NumberOf(v))));
  if (t == "double") return Variant(NumberOf(v));
  if (t == "currency") return v.is_string() ? CurrencyOfText(v.get_ref<const std::string&>()) : CurrencyOf(NumberOf(v));
  if (t == "error") return Variant::Error(ToInt32(Variant(NumberOf(v))));
  if (t == "date") {
    if (v.is_number()) return Variant::Date(v.get<double>());
    auto d = ParseDate(FromUtf8(TextOf(v)));
    if (!d) Raise(err::kTypeMismatch);
    return Variant::Date(*d);
  }
  if (t == "object") return v.is_null() ? Nothing() : Variant(Lookup(ObjectIdOf(v)));
  if (t == "bytes") return Variant::Bytes(FromBase64(TextOf(v)));
  if (t == "array" || t == "collection") {
    if (!v.is_array()) BadRequest("\"v\" debe ser una lista");
    if (t == "array") return DecodeList(v, depth);
    return CollectionOf(DecodeItems(v, depth));
  }
  BadRequest("tipo desconocido \"" + t + "\"");
}

Variant ValueCodec::DecodeTypedParts(const std::string& t, const json& v, std::vector<Variant>* items, bool all_bytes,
                                     const std::string& number_text, size_t depth) {
  CheckDepth(depth);
  if (items != nullptr) {
    if (t == "array") return ListOf(std::move(*items), all_bytes);
    if (t == "collection") return CollectionOf(std::move(*items));
    return DecodeTyped(t, json::array(), depth);  // what a list gives any other kind
  }
  if (t == "currency" && !number_text.empty() && v.is_number()) return CurrencyOfText(number_text);
  return DecodeTyped(t, v, depth);
}

Variant ValueCodec::ListOf(std::vector<Variant> items, bool bytes) {
  if (!bytes) return Variant::Array(std::move(items));
  std::vector<uint8_t> packed;
  packed.reserve(items.size());
  for (const Variant& b : items) packed.push_back(static_cast<uint8_t>(b.IntegerValue()));
  return Variant::Bytes(std::move(packed));
}

std::vector<Variant> ValueCodec::DecodeItems(const json& items, size_t depth) {
  std::vector<Variant> decoded;
  decoded.reserve(items.size());
  // Items sit one level below their container, and this increment is what lets CheckDepth stop the
  // recursion.
  for (const json& item : items) decoded.push_back(DecodeAt(item, depth + 1));
  return decoded;
}

Variant ValueCodec::DecodeList(const json& items, size_t depth) {
  // A list of typed bytes only is a packed byte array, the form byte-array members take.
  bool bytes = !items.empty();
  for (const json& item : items) bytes = bytes && IsTypedByte(item);
  return ListOf(DecodeItems(items, depth), bytes);
}

// ---- encoding -----------------------------------------------------------------------------

json ValueCodec::EncodeAt(const Variant& v, size_t depth) {
  if (depth > kMaxNesting) {
    Raise(err::kInvalidArgument, u"La respuesta anida más de " + FromUtf8(std::to_string(kMaxNesting)) + u" niveles");
  }
  ChargeAnswer(kAnswerValueCost);
  json out;
  out["t"] = KindName(v.Kind());
  switch (v.Kind()) {
    case VarKind::Empty:
    case VarKind::Null:
      break;
    case VarKind::Int16:
    case VarKind::Int32:
    case VarKind::Byte:
      out["v"] = v.IntegerValue();
      break;
    case VarKind::Boolean:
      out["v"] = v.BoolValue();
      break;
    case VarKind::Single:
    case VarKind::Double:
      out["v"] = v.FloatValue();
      break;
    case VarKind::Currency:
      out["v"] = CurrencyText(v.CurrencyValue());
      break;
    case VarKind::Date:
      out["v"] = ToUtf8(IsoDateForm(v.DateValue()));
      break;
    case VarKind::Text:
      out["v"] = ToUtf8(v.TextRef());
      break;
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
      // A collection inside itself (at any depth) is shown as its object id only.
      auto c = std::dynamic_pointer_cast<Collection>(o);
      if (c && std::find(encoding_.begin(), encoding_.end(), o.get()) == encoding_.end()) {
        out["t"] = "collection";
        out["object"] = out["v"];
        json items = json::array();
        encoding_.push_back(o.get());
        try {
          for (const Variant& item : *c) items.push_back(EncodeAt(item, depth + 1));
        } catch (...) {
          encoding_.pop_back();
          throw;
        }
        encoding_.pop_back();
        out["v"] = std::move(items);
      }
      break;
    }
    case VarKind::Array: {
      const VariantArray& a = v.ArrayRef();
      if (a.element == VarKind::Byte) {
        out["t"] = "bytes";
        out["v"] = ToBase64(a.bytes);
        break;
      }
      json items = json::array();
      for (const Variant& item : a.items) items.push_back(EncodeAt(item, depth + 1));
      out["v"] = std::move(items);
      break;
    }
  }
  return out;
}

void ValueCodec::ChargeAnswer(size_t more) {
  answered_ += more;
  if (answered_ > answer_limit_) {
    Raise(err::kOutOfMemory, StandardDescription(err::kOutOfMemory) + u": la respuesta pasa de " +
                                 FromUtf8(std::to_string(answer_limit_)) + u" bytes");
  }
}

// ---- writing --------------------------------------------------------------------------------
//
// The same text as the tree's dump (members in name order, nlohmann's number and string forms),
// written straight from the Variants: an answer costs its text, not a tree of it.

namespace {

void AppendJson(std::string& out, const json& scalar) {
  out += scalar.dump(-1, ' ', false, json::error_handler_t::replace);
}

}  // namespace

void ValueCodec::WriteAt(std::string& out, const Variant& v, size_t depth) {
  if (depth > kMaxNesting) {
    Raise(err::kInvalidArgument, u"La respuesta anida más de " + FromUtf8(std::to_string(kMaxNesting)) + u" niveles");
  }
  const char* kind = KindName(v.Kind());
  auto open = [&out](const char* t) {
    out += "{\"t\":\"";
    out += t;
    out += '"';
  };
  switch (v.Kind()) {
    case VarKind::Empty:
    case VarKind::Null:
      open(kind);
      break;
    case VarKind::Int16:
    case VarKind::Int32:
    case VarKind::Byte:
      open(kind);
      out += ",\"v\":" + std::to_string(v.IntegerValue());
      break;
    case VarKind::Boolean:
      open(kind);
      out += v.BoolValue() ? ",\"v\":true" : ",\"v\":false";
      break;
    case VarKind::Single:
    case VarKind::Double:
      open(kind);
      out += ",\"v\":";
      AppendJson(out, json(v.FloatValue()));
      break;
    case VarKind::Currency:
      open(kind);
      out += ",\"v\":\"" + CurrencyText(v.CurrencyValue()) + '"';
      break;
    case VarKind::Date:
      open(kind);
      out += ",\"v\":";
      AppendJson(out, json(ToUtf8(IsoDateForm(v.DateValue()))));
      break;
    case VarKind::Text:
      open(kind);
      out += ",\"v\":";
      AppendJson(out, json(ToUtf8(v.TextRef())));
      break;
    case VarKind::Error:
      if (v.IsMissing()) {
        open("missing");
      } else {
        open(kind);
        out += ",\"v\":" + std::to_string(v.ErrorCode());
      }
      break;
    case VarKind::Object: {
      const ObjectPtr& o = v.ObjectValue();
      if (!o) {
        open(kind);
        out += ",\"v\":null";
        break;
      }
      const std::string id = std::to_string(IdOf(o));
      out += "{\"class\":";
      AppendJson(out, json(o->Class().name));
      auto c = std::dynamic_pointer_cast<Collection>(o);
      if (!c || std::find(encoding_.begin(), encoding_.end(), o.get()) != encoding_.end()) {
        out += ",\"t\":\"object\",\"v\":" + id;
        break;
      }
      out += ",\"object\":" + id + ",\"t\":\"collection\",\"v\":[";
      encoding_.push_back(o.get());
      try {
        bool first = true;
        for (const Variant& item : *c) {
          if (!first) out += ',';
          first = false;
          WriteAt(out, item, depth + 1);
        }
      } catch (...) {
        encoding_.pop_back();
        throw;
      }
      encoding_.pop_back();
      out += ']';
      break;
    }
    case VarKind::Array: {
      const VariantArray& a = v.ArrayRef();
      if (a.element == VarKind::Byte) {
        open("bytes");
        out += ",\"v\":\"" + ToBase64(a.bytes) + '"';
        break;
      }
      open(kind);
      out += ",\"v\":[";
      bool first = true;
      for (const Variant& item : a.items) {
        if (!first) out += ',';
        first = false;
        WriteAt(out, item, depth + 1);
      }
      out += ']';
      break;
    }
  }
  out += '}';
  if (answered_ + (out.size() - write_start_) > answer_limit_) ChargeAnswer(out.size() - write_start_);
}

void ValueCodec::WriteTo(std::string& out, const Variant& v) {
  write_start_ = out.size();
  WriteAt(out, v, 0);
  ChargeAnswer(out.size() - write_start_);
}

}  // namespace qor::tool
