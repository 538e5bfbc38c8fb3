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
/// A shared reference to a late-bound object; a null pointer is "Nothing".
using ObjectPtr = std::shared_ptr<Object>;

/// The kind of value a Variant holds.
enum class VarKind : uint8_t {
  Empty,     ///< never assigned
  Null,      ///< no valid data (a database null)
  Int16,     ///< a 16-bit signed integer
  Int32,     ///< a 32-bit signed integer
  Single,    ///< a 32-bit floating-point number
  Double,    ///< a 64-bit floating-point number
  Currency,  ///< a fixed-point amount: a 64-bit integer scaled by 10^4
  Date,      ///< days since 1899-12-30; the fraction is the time of day
  Text,      ///< a UTF-16 text
  Object,    ///< a late-bound object, or "Nothing"
  Error,     ///< an error code; 0x80020004 is the missing marker
  Boolean,   ///< true is -1, false is 0
  Byte,      ///< an unsigned 8-bit integer
  Array,     ///< one dimension, lower bound 0
};

/// The status a parameter that was not supplied arrives with.
inline constexpr int32_t kMissingCode = static_cast<int32_t>(0x80020004u);

class Variant;

/// Items of an array Variant. A byte array keeps its bytes packed in `bytes`.
struct QOR_API VariantArray {
  VarKind element = VarKind::Empty;  ///< the kind of every element; Empty: an array of Variants
  std::vector<Variant> items;        ///< the elements, for every element kind except Byte
  std::vector<uint8_t> bytes;        ///< the elements when `element` is Byte
  /// The number of elements (of `bytes` for a byte array, of `items` otherwise).
  size_t Size() const;
};

/// **Example**:
///   Variant v = u"12";           // text
///   Variant n = int16_t(0);      // 16-bit integer
///   Variant d = Variant::Date(45000.0);
///   if (v.Kind() == VarKind::Text) use(v.TextRef());
class QOR_API Variant {
 public:
  /// An Empty Variant.
  Variant() = default;
  /// An Int16.
  Variant(int16_t v) : kind_(VarKind::Int16), data_(int64_t{v}) {}
  /// An Int32.
  Variant(int32_t v) : kind_(VarKind::Int32), data_(int64_t{v}) {}
  /// A Single.
  Variant(float v) : kind_(VarKind::Single), data_(double{v}) {}
  /// A Double.
  Variant(double v) : kind_(VarKind::Double), data_(v) {}
  /// A Boolean (true is kept as -1, false as 0).
  Variant(bool v) : kind_(VarKind::Boolean), data_(int64_t{v ? -1 : 0}) {}
  /// A Byte.
  Variant(uint8_t v) : kind_(VarKind::Byte), data_(int64_t{v}) {}
  /// A Text.
  Variant(Text v) : kind_(VarKind::Text), data_(std::move(v)) {}
  /// A Text, copied from a null-terminated UTF-16 string.
  Variant(const char16_t* v) : Variant(Text(v)) {}
  /// A Text, copied from the view.
  Variant(TextView v) : Variant(Text(v)) {}
  Variant(const char*) = delete;  // would silently become a boolean
  /// An Object; a null pointer is "Nothing".
  Variant(ObjectPtr v) : kind_(VarKind::Object), data_(std::move(v)) {}
  /// An Object, from a shared pointer to any class derived from Object.
  template <class T, class = std::enable_if_t<std::is_base_of_v<Object, T> && !std::is_same_v<T, Object>>>
  Variant(std::shared_ptr<T> v) : Variant(ObjectPtr(std::move(v))) {}

  /// A Null.
  static Variant Null();
  /// The missing marker: an omitted optional argument without a default.
  static Variant Missing() { return Error(kMissingCode); }
  /// An Error holding `code` (an error number or a status such as kMissingCode).
  static Variant Error(int32_t code);
  /// A Date: `serial` days since 1899-12-30, the fraction being the time of day.
  static Variant Date(double serial);
  /// A Currency from its value × 10^4 (12.5 is 125000).
  static Variant Currency(int64_t scaled);
  /// An array of `items`, declared as holding elements of kind `element` (Empty: any kind).
  /// A Byte array keeps the low 8 bits of each item's integer value; an item that is not an
  /// integer raises error 13.
  static Variant Array(std::vector<Variant> items, VarKind element = VarKind::Empty);
  /// A Byte array holding `bytes`.
  static Variant Bytes(std::vector<uint8_t> bytes);
  /// A Text array, one element per text.
  static Variant TextArray(const std::vector<Text>& items);

  /// The kind of value held.
  VarKind Kind() const { return kind_; }
  /// Whether it was never assigned.
  bool IsEmpty() const { return kind_ == VarKind::Empty; }
  /// Whether it is Null.
  bool IsNull() const { return kind_ == VarKind::Null; }
  /// Whether it is the missing marker (an omitted optional argument).
  bool IsMissing() const { return kind_ == VarKind::Error && std::get<int64_t>(data_) == kMissingCode; }
  /// Whether it is a Text.
  bool IsText() const { return kind_ == VarKind::Text; }
  /// Whether it is an Object ("Nothing" included).
  bool IsObject() const { return kind_ == VarKind::Object; }
  /// Whether it is an array.
  bool IsArray() const { return kind_ == VarKind::Array; }
  /// Int16, Int32, Single, Double, Currency, Byte (the kinds that hold a number).
  bool IsNumberKind() const;

  // Raw access: valid only for the matching kind, checked; any other kind raises error 13
  // (type mismatch). No conversion happens here.
  /// The text of a Text.
  const Text& TextRef() const;
  /// The text of a Text, to change in place.
  Text& TextRef();
  /// The integer of an Int16, Int32, Byte, Boolean (-1 or 0) or Error.
  int64_t IntegerValue() const;
  /// The number of a Single, Double or Date.
  double FloatValue() const;
  /// The amount of a Currency, scaled by 10^4.
  int64_t CurrencyValue() const;
  /// The serial day number of a Date.
  double DateValue() const;
  /// The truth of a Boolean.
  bool BoolValue() const;
  /// The code of an Error.
  int32_t ErrorCode() const;
  /// The object of an Object; a null pointer for "Nothing".
  const ObjectPtr& ObjectValue() const;
  /// The object as a `T`; a null pointer when it is not an Object, is "Nothing" or is not a `T`.
  template <class T>
  std::shared_ptr<T> ObjectAs() const {
    return kind_ == VarKind::Object ? std::dynamic_pointer_cast<T>(ObjectValue()) : nullptr;
  }
  /// The elements of an array.
  const VariantArray& ArrayRef() const;
  /// The elements of an array, to change in place.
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
