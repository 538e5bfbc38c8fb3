/*
 * Builds, reads and compares tagged values. The tag kind_ and the storage data_ must agree:
 * several kinds share one storage type, as Date, Single and Double share double, so the tag alone
 * tells them apart. The factories set both together, and the checked accessors test the tag before
 * touching the storage, raising error 13 on a mismatch without converting. Arrays sit behind an
 * owning pointer, and copying one copies its items.
 */
#include "qor/core/value/Variant.h"

#include "qor/core/automation/Object.h"
#include "qor/core/runtime/ErrorInfo.h"

namespace qor {

// A byte array leaves `items` empty, so the element kind decides which vector to count.
size_t VariantArray::Size() const { return element == VarKind::Byte ? bytes.size() : items.size(); }

Variant::ArrayBox::ArrayBox(VariantArray a) : p(std::make_unique<VariantArray>(std::move(a))) {}
// The source pointer can be null after a move, and the copy is then null too.
Variant::ArrayBox::ArrayBox(const ArrayBox& o) : p(o.p ? std::make_unique<VariantArray>(*o.p) : nullptr) {}
Variant::ArrayBox& Variant::ArrayBox::operator=(const ArrayBox& o) {
  // The test spares a self-assignment a full copy of the items.
  if (this != &o) p = o.p ? std::make_unique<VariantArray>(*o.p) : nullptr;
  return *this;
}

Variant Variant::Null() {
  Variant v;
  v.kind_ = VarKind::Null;
  return v;
}

Variant Variant::Error(int32_t code) {
  Variant v;
  v.kind_ = VarKind::Error;
  // The code is widened to int64_t, the one integer storage type, and ErrorCode narrows it back.
  v.data_ = int64_t{code};
  return v;
}

Variant Variant::Date(double serial) {
  Variant v;
  v.kind_ = VarKind::Date;
  v.data_ = serial;
  return v;
}

Variant Variant::Currency(int64_t scaled) {
  Variant v;
  v.kind_ = VarKind::Currency;
  v.data_ = scaled;
  return v;
}

Variant Variant::Array(std::vector<Variant> items, VarKind element) {
  Variant v;
  v.kind_ = VarKind::Array;
  VariantArray a;
  a.element = element;
  if (element == VarKind::Byte) {
    a.bytes.reserve(items.size());
    // The cast keeps the low 8 bits: 300 is stored as 44 and -1 as 255. IntegerValue raises on
    // text, floating-point and Currency items, so one of those stops the whole construction.
    for (const Variant& it : items) a.bytes.push_back(static_cast<uint8_t>(it.IntegerValue()));
  } else {
    a.items = std::move(items);
  }
  v.data_ = ArrayBox(std::move(a));
  return v;
}

Variant Variant::Bytes(std::vector<uint8_t> bytes) {
  Variant v;
  v.kind_ = VarKind::Array;
  VariantArray a;
  a.element = VarKind::Byte;
  a.bytes = std::move(bytes);
  v.data_ = ArrayBox(std::move(a));
  return v;
}

Variant Variant::TextArray(const std::vector<Text>& items) {
  std::vector<Variant> v;
  v.reserve(items.size());
  for (const Text& t : items) v.emplace_back(t);
  return Array(std::move(v), VarKind::Text);
}

bool Variant::IsNumberKind() const {
  switch (kind_) {
    case VarKind::Int16:
    case VarKind::Int32:
    case VarKind::Single:
    case VarKind::Double:
    case VarKind::Currency:
    case VarKind::Byte:
      return true;
    default:
      return false;
  }
}

const Text& Variant::TextRef() const {
  if (kind_ != VarKind::Text) Raise(err::kTypeMismatch);
  return std::get<Text>(data_);
}

Text& Variant::TextRef() {
  if (kind_ != VarKind::Text) Raise(err::kTypeMismatch);
  return std::get<Text>(data_);
}

int64_t Variant::IntegerValue() const {
  switch (kind_) {
    case VarKind::Int16:
    case VarKind::Int32:
    case VarKind::Byte:
    case VarKind::Boolean:
    case VarKind::Error:
      return std::get<int64_t>(data_);
    default:
      // Currency is refused although it is stored as an integer, because its number is scaled:
      // 12.5 would come out as 125000.
      Raise(err::kTypeMismatch);
  }
}

double Variant::FloatValue() const {
  if (kind_ != VarKind::Single && kind_ != VarKind::Double && kind_ != VarKind::Date) Raise(err::kTypeMismatch);
  return std::get<double>(data_);
}

int64_t Variant::CurrencyValue() const {
  if (kind_ != VarKind::Currency) Raise(err::kTypeMismatch);
  return std::get<int64_t>(data_);
}

double Variant::DateValue() const {
  if (kind_ != VarKind::Date) Raise(err::kTypeMismatch);
  return std::get<double>(data_);
}

bool Variant::BoolValue() const {
  if (kind_ != VarKind::Boolean) Raise(err::kTypeMismatch);
  return std::get<int64_t>(data_) != 0;
}

int32_t Variant::ErrorCode() const {
  if (kind_ != VarKind::Error) Raise(err::kTypeMismatch);
  return static_cast<int32_t>(std::get<int64_t>(data_));
}

const ObjectPtr& Variant::ObjectValue() const {
  if (kind_ != VarKind::Object) Raise(err::kTypeMismatch);
  return std::get<ObjectPtr>(data_);
}

const VariantArray& Variant::ArrayRef() const {
  if (kind_ != VarKind::Array) Raise(err::kTypeMismatch);
  // A Variant that was moved from keeps its Array tag while its pointer is null, so it must be
  // assigned again before this is called.
  return *std::get<ArrayBox>(data_).p;
}

VariantArray& Variant::ArrayRef() {
  if (kind_ != VarKind::Array) Raise(err::kTypeMismatch);
  return *std::get<ArrayBox>(data_).p;
}

bool operator==(const Variant& a, const Variant& b) {
  // Kinds are compared before values, so an Int16 1 differs from an Int32 1, and a Date from a
  // Double with the same number.
  if (a.kind_ != b.kind_) return false;
  switch (a.kind_) {
    case VarKind::Empty:
    case VarKind::Null:
      return true;
    case VarKind::Array: {
      const VariantArray& x = a.ArrayRef();
      const VariantArray& y = b.ArrayRef();
      // Items are compared with this same operator, so nested arrays are compared in depth and an
      // element of another kind makes the arrays differ.
      return x.element == y.element && x.items == y.items && x.bytes == y.bytes;
    }
    default:
      return a.data_.index() == b.data_.index() && [&] {
        if (auto p = std::get_if<int64_t>(&a.data_)) return *p == std::get<int64_t>(b.data_);
        // Ordinary floating-point equality applies: a NaN is unequal even to itself.
        if (auto p = std::get_if<double>(&a.data_)) return *p == std::get<double>(b.data_);
        if (auto p = std::get_if<Text>(&a.data_)) return *p == std::get<Text>(b.data_);
        if (auto p = std::get_if<ObjectPtr>(&a.data_)) return *p == std::get<ObjectPtr>(b.data_);
        return false;
      }();
  }
}

}  // namespace qor
