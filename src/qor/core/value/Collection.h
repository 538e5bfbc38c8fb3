// Collection: ordered Variant items at positions from 1, with optional case-insensitive keys.
#pragma once

#include <atomic>
#include <cstdint>
#include <iterator>
#include <optional>
#include <unordered_map>
#include <vector>

#include "qor/core/automation/Dispatch.h"
#include "qor/core/runtime/Export.h"
#include "qor/core/value/Variant.h"

namespace qor {

/// Errors: a duplicate key 457 (nothing changes), a missing key 5, a position outside 1..Count 9.
class QOR_API Collection : public Object {
 public:
  Collection();
  /// Frees the items without nesting (ValueRelease.h), so a chain of collections each holding
  /// the next is freed in a loop however long it is.
  ~Collection() override;
  const ClassInfo& Class() const override;
  /// The class's member table: its name, identifiers and members, as late binding sees them.
  static const ClassInfo& Info();

  /// Adds at the end, or before/after an existing item (by position or key).
  void Add(Variant item, std::optional<Text> key = std::nullopt);
  /// Adds before the item `before` names (a position or a key).
  void AddBefore(Variant item, const Variant& before, std::optional<Text> key = std::nullopt);
  /// Adds after the item `after` names (a position or a key).
  void AddAfter(Variant item, const Variant& after, std::optional<Text> key = std::nullopt);
  /// By position (a number) or key (a text).
  const Variant& Item(const Variant& index) const;
  /// By position (a number) or key (a text), to change in place.
  Variant& Item(const Variant& index);
  /// Takes out the item at a position (a number) or under a key (a text).
  void Remove(const Variant& index);
  /// The number of items.
  long Count() const { return static_cast<long>(SizeOf(root_)); }
  /// Makes room for `count` items in all, so a collection filled in one go allocates once.
  void Reserve(size_t count);
  /// Whether an item has the key `key` (letter case ignored).
  bool HasKey(TextView key) const;

  /// The key of the item at a position from 1 (empty when it has none).
  const std::optional<Text>& KeyAt(long position) const;

  /// Enumeration in position order. As with the standard containers, any Add or Remove
  /// invalidates every iterator (late-bound enumeration walks a snapshot instead).
  class const_iterator {
   public:
    using iterator_category = std::forward_iterator_tag;  ///< a forward iterator
    using value_type = Variant;                           ///< the items are Variants
    using difference_type = std::ptrdiff_t;               ///< a distance between positions
    using pointer = const Variant*;                       ///< a pointer to an item
    using reference = const Variant&;                     ///< an item, read-only

    const_iterator() = default;
    /// The item.
    reference operator*() const { return owner_->nodes_[node_].value; }
    /// The item's members.
    pointer operator->() const { return &owner_->nodes_[node_].value; }
    /// To the next position.
    const_iterator& operator++() {
      node_ = owner_->Next(node_);
      return *this;
    }
    /// To the next position, giving the one before.
    const_iterator operator++(int) {
      const_iterator was = *this;
      ++*this;
      return was;
    }
    /// The same position of the same collection.
    bool operator==(const const_iterator& other) const { return node_ == other.node_; }

   private:
    friend class Collection;
    const_iterator(const Collection* owner, uint32_t node) : owner_(owner), node_(node) {}
    const Collection* owner_ = nullptr;
    uint32_t node_ = kNone;
  };
  /// The first item.
  const_iterator begin() const { return const_iterator(this, First()); }
  /// Past the last item.
  const_iterator end() const { return const_iterator(this, kNone); }

 private:
  // The items are the nodes of a tree in position order (a treap: a random priority per
  // node keeps it balanced whatever the order of additions), each counting the items below
  // it. Finding, adding or removing at a position, and finding a keyed item's position, walk
  // one path: time in the logarithm of the count, where a flat list with a map of positions
  // renumbered every key after each insertion or removal.
  static constexpr uint32_t kNone = UINT32_MAX;
  struct Node {
    Variant value;
    std::optional<Text> key;
    uint32_t left = kNone, right = kNone, parent = kNone;
    uint32_t size = 1;  // items in this subtree
    uint32_t priority = 0;
  };

  size_t PositionOf(const Variant& index) const;        // 0-based; raises 5, 9 or 13
  uint32_t NodeOf(const Variant& index) const;          // the same, as the node
  uint32_t KeyedNode(TextView key) const;               // raises 5
  size_t NumberedPosition(const Variant& index) const;  // raises 9 or 13
  uint32_t NodeAtPosition(size_t at) const;             // by way of the finger
  void InsertAt(size_t pos, Variant item, std::optional<Text> key);
  static Text Fold(TextView key);

  uint32_t SizeOf(uint32_t n) const { return n == kNone ? 0 : nodes_[n].size; }
  void Update(uint32_t n);
  void Split(uint32_t tree, size_t count, uint32_t& first, uint32_t& rest);
  uint32_t Join(uint32_t a, uint32_t b);
  uint32_t NodeAt(size_t pos) const;
  size_t PositionOfNode(uint32_t n) const;
  uint32_t NewNode(Variant item, std::optional<Text> key);
  uint32_t First() const;
  uint32_t Next(uint32_t n) const;

  std::vector<Node> nodes_;
  std::vector<uint32_t> free_;  // nodes of removed items, for reuse
  uint32_t root_ = kNone;
  std::unordered_map<Text, uint32_t> byKey_;  // folded key -> node
  uint64_t random_;                           // the priorities' generator
  // The last position found and its node (position << 32 | node), so that reading the
  // items by consecutive positions steps from one to the next; cleared by every change.
  mutable std::atomic<uint64_t> finger_{kNoFinger};
  static constexpr uint64_t kNoFinger = UINT64_MAX;
};

}  // namespace qor
