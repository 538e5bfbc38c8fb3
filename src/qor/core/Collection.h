// Collection: ordered Variant items at positions from 1, with optional case-insensitive keys.
#pragma once

#include <optional>
#include <unordered_map>
#include <vector>

#include "qor/core/Dispatch.h"
#include "qor/core/Export.h"
#include "qor/core/Variant.h"

QOR_API_BEGIN

namespace qor {

/// Errors: a duplicate key 457 (nothing changes), a missing key 5, a position outside 1..Count 9.
class Collection : public Object {
 public:
  const ClassInfo& Class() const override;
  static const ClassInfo& Info();

  /// Adds at the end, or before/after an existing item (by position or key).
  void Add(Variant item, std::optional<Text> key = std::nullopt);
  void AddBefore(Variant item, const Variant& before, std::optional<Text> key = std::nullopt);
  void AddAfter(Variant item, const Variant& after, std::optional<Text> key = std::nullopt);
  /// By position (a number) or key (a text).
  const Variant& Item(const Variant& index) const;
  Variant& Item(const Variant& index);
  void Remove(const Variant& index);
  long Count() const { return static_cast<long>(items_.size()); }
  /// Makes room for `count` items in all, so a collection filled in one go allocates once.
  void Reserve(size_t count);
  bool HasKey(TextView key) const;

  /// The key of the item at a position from 1 (empty when it has none).
  const std::optional<Text>& KeyAt(long position) const;

  // Enumeration in position order.
  auto begin() const { return values_.begin(); }
  auto end() const { return values_.end(); }

 private:
  size_t PositionOf(const Variant& index) const;  // 0-based; raises 5 or 9
  void InsertAt(size_t pos, Variant item, std::optional<Text> key);
  static Text Fold(TextView key);

  std::vector<Variant> values_;
  std::vector<std::optional<Text>> items_;  // keys, parallel to values_
  std::unordered_map<Text, size_t> byKey_;  // folded key -> 0-based position
};

}  // namespace qor

QOR_API_END
