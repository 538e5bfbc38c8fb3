// The request reader: nlohmann's SAX events turned into the request's values as they come.
//
// A stack of frames follows the open arrays and objects. Members other than "args" and
// "value" are built as JSON (they are small: id, op, object, member, answers). Inside "args"
// and "value" every plain value becomes its Variant at once; a typed value {"t": ..., "v": ...}
// keeps only its kind, its scalar "v" (with the number's text, so currency stays exact) or the
// Variants of its list "v" until it closes. A failure inside a member is kept for the host to
// raise when it reaches that member, and the rest of the member is read past, so a line that is
// no JSON is still told as such. Every Variant, item slot and JSON node is charged to the budget.
#include "AutomationHostRequest.h"

#include <utility>

#include "AutomationHost.h"

namespace qor::tool {

using nlohmann::json;

namespace {

// What building one thing costs at most: a Variant in a growing list (three times its size
// while the list doubles: the old items and the new room), a JSON value in a growing array
// (the same), and what an object member adds (its map node and key).
constexpr size_t kItemCost = 3 * sizeof(Variant);
constexpr size_t kNodeCost = 3 * sizeof(json);
constexpr size_t kMemberCost = 96;

class RequestReader {
 public:
  RequestReader(ParsedRequest& out, ValueCodec& codec, size_t budget) : out_(out), codec_(codec), budget_(budget) {}

  bool OverBudget() const { return over_budget_; }
  size_t Used() const { return used_; }
  bool Failed() const { return failed_; }

  bool null() { return Scalar(json(nullptr), {}); }
  bool boolean(bool b) { return Scalar(json(b), {}); }
  bool number_integer(json::number_integer_t i) { return Scalar(json(i), {}); }
  bool number_unsigned(json::number_unsigned_t u) { return Scalar(json(u), {}); }
  bool number_float(json::number_float_t f, const std::string& text) { return Scalar(json(f), text); }
  bool string(std::string& s) {
    // The UTF-8 and its block, twice that as a Text; a typed value's kind word is only compared.
    const bool kind_word = !stack_.empty() && Top().kind == Kind::kTyped && Top().key == "t";
    if (!kind_word && !Charge(s.size() * 3 + 64)) return false;
    return Scalar(json(std::move(s)), {});
  }
  bool binary(json::binary_t&) { return true; }
  bool start_object(std::size_t) { return Open(true); }
  bool start_array(std::size_t) { return Open(false); }
  bool end_object() { return Close(); }
  bool end_array() { return Close(); }
  bool key(std::string& k);
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) {
    failed_ = true;
    return false;
  }

 private:
  enum class Kind { kRoot, kTree, kMember, kList, kTyped, kSkip };
  enum class ListRole { kArgs, kValue, kTypedV };

  struct Frame {
    Kind kind = Kind::kSkip;
    std::string key;                   // kRoot, kTree (objects), kTyped: the member being read
    json* node = nullptr;              // kTree: the container being filled
    DecodedMember* member = nullptr;   // kMember
    bool is_args = false;              // kMember
    ListRole role = ListRole::kValue;  // kList
    std::vector<Variant> items;        // kList
    bool all_bytes = true;             // kList: every item a typed byte
    size_t depth = 0;                  // kList: of its items; kTyped: of the value
    std::string t;                     // kTyped
    bool has_t = false, bad_t = false;
    json v = json(json::value_t::discarded);  // kTyped: a scalar "v", discarded when absent
    std::string v_text;                       // kTyped: the text of a fractional "v"
    bool v_list = false;                      // kTyped: "v" was a list, its items in `items`
    size_t open = 0;                          // kSkip: containers still open
  };

  bool Charge(size_t bytes) {
    used_ += bytes;
    if (used_ > budget_) over_budget_ = true;
    return !over_budget_;
  }

  Frame& Top() { return stack_.back(); }
  Frame& Push(Kind kind) {
    Frame& f = stack_.emplace_back();
    f.kind = kind;
    return f;
  }

  // A frame for "args" or "value", its earlier reading (a repeated member) forgotten.
  void BeginMember(bool is_args) {
    DecodedMember* member = is_args ? &out_.args : &out_.value;
    *member = DecodedMember{};
    Frame& m = Push(Kind::kMember);
    m.is_args = is_args;
    m.member = member;
  }
  bool Scalar(json value, const std::string& number_text);
  bool Open(bool object);
  bool Close();
  void ScalarInMember(json value);
  void OpenInMember(bool object);
  void Deliver(Variant value, bool typed_byte);
  Variant FinishTyped(Frame& f);
  // Runs a decoding step of a member; a failure is kept for the member and ends its decoding.
  template <class Step>
  bool Decoding(Step step);
  void Abort(std::exception_ptr error);

  ParsedRequest& out_;
  ValueCodec& codec_;
  size_t budget_;
  size_t used_ = 0;
  bool over_budget_ = false;
  bool failed_ = false;
  std::vector<Frame> stack_;
};

template <class Step>
bool RequestReader::Decoding(Step step) {
  try {
    step();
  } catch (...) {
    Abort(std::current_exception());
  }
  return !over_budget_;
}

void RequestReader::Abort(std::exception_ptr error) {
  size_t member = stack_.size();
  while (member > 0 && stack_[member - 1].kind != Kind::kMember) --member;
  if (member == 0) std::rethrow_exception(error);
  size_t open = 0;
  for (size_t i = member; i < stack_.size(); ++i) {
    open += stack_[i].kind == Kind::kSkip ? stack_[i].open : 1;
  }
  DecodedMember& m = *stack_[member - 1].member;
  if (!m.error) m.error = error;
  stack_.resize(member - 1);
  if (open > 0) Push(Kind::kSkip).open = open;
}

bool RequestReader::key(std::string& k) {
  if (stack_.empty()) return true;
  Frame& f = Top();
  if (f.kind == Kind::kRoot || f.kind == Kind::kTree || f.kind == Kind::kTyped) {
    if (!Charge(k.size())) return false;
    f.key = std::move(k);
  }
  return true;
}

bool RequestReader::Scalar(json value, const std::string& number_text) {
  if (stack_.empty()) return true;  // a request that is a bare scalar: not an object
  Frame& f = Top();
  switch (f.kind) {
    case Kind::kRoot:
      if (f.key == "args" || f.key == "value") {
        BeginMember(f.key == "args");
        ScalarInMember(std::move(value));
        return !over_budget_;
      }
      if (!Charge(kNodeCost + kMemberCost)) return false;
      out_.fields[f.key] = std::move(value);
      return true;
    case Kind::kTree:
      if (!Charge(kNodeCost + (f.node->is_object() ? kMemberCost : 0))) return false;
      if (f.node->is_object()) {
        (*f.node)[f.key] = std::move(value);
      } else {
        f.node->push_back(std::move(value));
      }
      return true;
    case Kind::kMember:
      ScalarInMember(std::move(value));
      return !over_budget_;
    case Kind::kList:
      if (!Charge(kItemCost)) return false;
      return Decoding([&] {
        Frame& list = Top();
        list.items.push_back(codec_.Decode(value));
        list.all_bytes = false;
      });
    case Kind::kTyped:
      if (f.key == "t") {
        f.has_t = true;
        f.bad_t = !value.is_string();
        if (!f.bad_t) f.t = value.get<std::string>();
      } else if (f.key == "v") {
        f.v = std::move(value);
        f.v_text = number_text;
        f.v_list = false;
        f.items.clear();
      }
      return true;
    case Kind::kSkip:
      return true;
  }
  return true;
}

void RequestReader::ScalarInMember(json value) {
  Frame& m = Top();
  DecodedMember& member = *m.member;
  member.present = true;
  if (m.is_args) {
    member.is_list = false;  // raised as such when the host reads "args"
    stack_.pop_back();
    return;
  }
  if (!Charge(kItemCost)) return;
  Decoding([&] { member.items.push_back(codec_.Decode(value)); });
  if (!stack_.empty() && Top().kind == Kind::kMember) stack_.pop_back();
}

bool RequestReader::Open(bool object) {
  // A container of the tree costs its own block and a member's entry; one inside "args" or
  // "value" costs only the Variant it becomes (charged as an item), one read past nothing.
  const bool tree = stack_.empty() || Top().kind == Kind::kTree ||
                    (Top().kind == Kind::kRoot && Top().key != "args" && Top().key != "value");
  if (tree && !Charge(kNodeCost + kMemberCost)) return false;
  if (stack_.empty()) {
    if (object) {
      out_.is_object = true;
      Push(Kind::kRoot);
    } else {
      Push(Kind::kSkip).open = 1;
    }
    return true;
  }
  Frame& f = Top();
  switch (f.kind) {
    case Kind::kRoot:
      if (f.key == "args" || f.key == "value") {
        BeginMember(f.key == "args");
        OpenInMember(object);
        return !over_budget_;
      } else {
        json& node = out_.fields[f.key];
        node = object ? json::object() : json::array();
        Push(Kind::kTree).node = &node;
      }
      return true;
    case Kind::kTree: {
      json* node = nullptr;
      if (f.node->is_object()) {
        node = &(*f.node)[f.key];
        *node = object ? json::object() : json::array();
      } else {
        f.node->push_back(object ? json::object() : json::array());
        node = &f.node->back();
      }
      Push(Kind::kTree).node = node;
      return true;
    }
    case Kind::kMember:
      OpenInMember(object);
      return !over_budget_;
    case Kind::kList: {
      const size_t depth = f.depth;
      if (!Charge(kItemCost)) return false;
      if (object) {
        Push(Kind::kTyped).depth = depth;
      } else {
        Frame& list = Push(Kind::kList);
        list.role = ListRole::kValue;
        list.depth = depth + 1;
      }
      return true;
    }
    case Kind::kTyped:
      if (f.key == "v" && !object) {
        const size_t depth = f.depth;
        f.v = json(json::value_t::discarded);
        f.v_list = true;
        f.items.clear();
        Frame& list = Push(Kind::kList);
        list.role = ListRole::kTypedV;
        list.depth = depth + 1;
        return true;
      }
      if (f.key == "t") f.has_t = f.bad_t = true;
      if (f.key == "v") {
        f.v = json::object();  // no kind takes an object: its own error follows
        f.v_list = false;
      }
      Push(Kind::kSkip).open = 1;
      return true;
    case Kind::kSkip:
      ++f.open;
      return true;
  }
  return true;
}

void RequestReader::OpenInMember(bool object) {
  Frame& m = Top();
  m.member->present = true;
  if (m.is_args) {
    m.member->is_list = !object;
    if (object) {
      stack_.pop_back();
      Push(Kind::kSkip).open = 1;
      return;
    }
    Frame& list = Push(Kind::kList);
    list.role = ListRole::kArgs;
    list.depth = 0;
    return;
  }
  if (object) {
    Push(Kind::kTyped).depth = 0;
  } else {
    Frame& list = Push(Kind::kList);
    list.role = ListRole::kValue;
    list.depth = 1;
  }
}

bool RequestReader::Close() {
  if (stack_.empty()) return true;
  Frame& f = Top();
  switch (f.kind) {
    case Kind::kRoot:
    case Kind::kTree:
      stack_.pop_back();
      return true;
    case Kind::kSkip:
      if (--f.open == 0) stack_.pop_back();
      return true;
    case Kind::kMember:
      return true;  // not reached: a member frame holds no container of its own
    case Kind::kList: {
      Frame list = std::move(f);
      stack_.pop_back();
      switch (list.role) {
        case ListRole::kArgs:
          Top().member->items = std::move(list.items);
          stack_.pop_back();
          return true;
        case ListRole::kTypedV: {
          Frame& typed = Top();
          typed.items = std::move(list.items);
          typed.all_bytes = list.all_bytes;
          return true;
        }
        case ListRole::kValue:
          if (!Charge(sizeof(VariantArray))) return false;
          return Decoding([&] {
            const bool bytes = list.all_bytes && !list.items.empty();
            Deliver(ValueCodec::ListOf(std::move(list.items), bytes), false);
          });
      }
      return true;
    }
    case Kind::kTyped: {
      Frame typed = std::move(f);
      stack_.pop_back();
      return Decoding([&] { Deliver(FinishTyped(typed), typed.has_t && !typed.bad_t && typed.t == "byte"); });
    }
  }
  return true;
}

Variant RequestReader::FinishTyped(Frame& f) {
  if (!f.has_t) BadRequest("un valor con tipo necesita \"t\"");
  if (f.bad_t) BadRequest("\"t\" debe ser un texto");
  static const json kNoValue;
  const json& v = f.v.is_discarded() ? kNoValue : f.v;
  const bool bytes = f.all_bytes && !f.items.empty();
  return codec_.DecodeTypedParts(f.t, v, f.v_list ? &f.items : nullptr, bytes, f.v_text, f.depth);
}

void RequestReader::Deliver(Variant value, bool typed_byte) {
  Frame& f = Top();
  if (f.kind == Kind::kMember) {
    f.member->items.push_back(std::move(value));
    stack_.pop_back();
  } else if (f.kind == Kind::kList) {
    f.items.push_back(std::move(value));
    f.all_bytes = f.all_bytes && typed_byte;
  }
}

}  // namespace

ParsedRequest ParseRequest(std::string_view line, ValueCodec& codec, size_t budget) {
  ParsedRequest out;
  RequestReader reader(out, codec, budget);
  const bool ok = json::sax_parse(line.begin(), line.end(), &reader);
  out.bytes = reader.Used();
  out.budget = budget;
  if (reader.OverBudget()) {
    out.outcome = ParsedRequest::Outcome::kOverBudget;
  } else if (!ok || reader.Failed()) {
    out.outcome = ParsedRequest::Outcome::kNotJson;
  }
  return out;
}

}  // namespace qor::tool
