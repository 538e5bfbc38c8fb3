// Variant: the tagged value that crosses the library's boundary.
#pragma once

#include <cstdint>
#include <memory>
#include <type_traits>
#include <variant>
#include <vector>

#include "qor/core/runtime/Export.h"
#include "qor/core/value/Text.h"

namespace qor {

class Object;
using ObjectPtr = std::shared_ptr<Object>;

enum class VarKind : uint8_t {
  Empty,  // never assigned
  Null,
  Int16,
  Int32,
  Single,
  Double,
  Currency,  // int64 scaled by 10^4
  Date,      // days since 1899-12-30, fraction = time of day
  Text,
  Object,
  Error,    // an error code; 0x80020004 is the missing marker
  Boolean,  // true is -1, false is 0
  Byte,
  Array,  // one dimension, lower bound 0
};

/// The status a parameter that was not supplied arrives with.
inline constexpr int32_t kMissingCode = static_cast<int32_t>(0x80020004u);

class Variant;

/// Items of an array Variant. A byte array keeps its bytes packed in `bytes`.
struct QOR_API VariantArray {
  VarKind element = VarKind::Empty;  // Empty: an array of Variants
  std::vector<Variant> items;        // every element kind except Byte
  std::vector<uint8_t> bytes;        // element == Byte
  size_t Size() const;
};

/// **Example**:
///   Variant v = u"12";           // text
///   Variant n = int16_t(0);      // 16-bit integer
///   Variant d = Variant::Date(45000.0);
///   if (v.Kind() == VarKind::Text) use(v.TextRef());
class QOR_API Variant {
 public:
  Variant() = default;
  Variant(int16_t v) : kind_(VarKind::Int16), data_(int64_t{v}) {}
  Variant(int32_t v) : kind_(VarKind::Int32), data_(int64_t{v}) {}
  Variant(float v) : kind_(VarKind::Single), data_(double{v}) {}
  Variant(double v) : kind_(VarKind::Double), data_(v) {}
  Variant(bool v) : kind_(VarKind::Boolean), data_(int64_t{v ? -1 : 0}) {}
  Variant(uint8_t v) : kind_(VarKind::Byte), data_(int64_t{v}) {}
  Variant(Text v) : kind_(VarKind::Text), data_(std::move(v)) {}
  Variant(const char16_t* v) : Variant(Text(v)) {}
  Variant(TextView v) : Variant(Text(v)) {}
  Variant(const char*) = delete;  // would silently become a boolean
  Variant(ObjectPtr v) : kind_(VarKind::Object), data_(std::move(v)) {}
  template <class T, class = std::enable_if_t<std::is_base_of_v<Object, T> && !std::is_same_v<T, Object>>>
  Variant(std::shared_ptr<T> v) : Variant(ObjectPtr(std::move(v))) {}

  static Variant Null();
  /// The missing marker: an omitted optional argument without a default.
  static Variant Missing() { return Error(kMissingCode); }
  static Variant Error(int32_t code);
  static Variant Date(double serial);
  static Variant Currency(int64_t scaled);  // value × 10^4
  static Variant Array(std::vector<Variant> items, VarKind element = VarKind::Empty);
  static Variant Bytes(std::vector<uint8_t> bytes);
  static Variant TextArray(const std::vector<Text>& items);

  VarKind Kind() const { return kind_; }
  bool IsEmpty() const { return kind_ == VarKind::Empty; }
  bool IsNull() const { return kind_ == VarKind::Null; }
  bool IsMissing() const { return kind_ == VarKind::Error && std::get<int64_t>(data_) == kMissingCode; }
  bool IsText() const { return kind_ == VarKind::Text; }
  bool IsObject() const { return kind_ == VarKind::Object; }
  bool IsArray() const { return kind_ == VarKind::Array; }
  /// Int16, Int32, Single, Double, Currency, Byte (the kinds that hold a number).
  bool IsNumberKind() const;

  // Raw access: valid only for the matching kind (checked, throws error 13 otherwise).
  const Text& TextRef() const;
  Text& TextRef();
  int64_t IntegerValue() const;   // Int16, Int32, Byte, Boolean (-1/0), Error
  double FloatValue() const;      // Single, Double, Date
  int64_t CurrencyValue() const;  // scaled by 10^4
  double DateValue() const;
  bool BoolValue() const;
  int32_t ErrorCode() const;
  const ObjectPtr& ObjectValue() const;  // null pointer for "Nothing"
  template <class T>
  std::shared_ptr<T> ObjectAs() const {
    return kind_ == VarKind::Object ? std::dynamic_pointer_cast<T>(ObjectValue()) : nullptr;
  }
  const VariantArray& ArrayRef() const;
  VariantArray& ArrayRef();

  /// Same kind and same value (texts exactly, arrays item by item, objects by identity).
  friend bool operator==(const Variant& a, const Variant& b);

 private:
  // Arrays are held by pointer to keep a Variant small; copies copy the items.
  struct ArrayBox {
    std::unique_ptr<VariantArray> p;
    ArrayBox() = default;
    explicit ArrayBox(VariantArray a);
    ArrayBox(const ArrayBox& o);
    ArrayBox& operator=(const ArrayBox& o);
    ArrayBox(ArrayBox&&) noexcept = default;
    ArrayBox& operator=(ArrayBox&&) noexcept = default;
  };
  struct NoValue {};

  VarKind kind_ = VarKind::Empty;
  std::variant<NoValue, int64_t, double, Text, ObjectPtr, ArrayBox> data_;
};

/// "Nothing": an object Variant holding no object.
inline Variant Nothing() { return Variant(ObjectPtr()); }

}  // namespace qor
