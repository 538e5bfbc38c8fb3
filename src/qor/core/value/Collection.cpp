/*
 * Keeps Variant items in order in a treap whose nodes live in a vector and link by index, with a
 * hash map from folded key to node beside it. Positions are not stored but computed from subtree
 * sizes, so a change leaves the map entries of other items alone. InsertAt and Remove cut the tree
 * with Split, glue it with Join, and then mark the root as having no parent, which the upward
 * walks need in order to stop. Both also clear the finger, the cached last lookup. Info offers
 * these operations to late-bound callers.
 */
#include "qor/core/value/Collection.h"

#include <random>

#include "qor/core/automation/Identifiers.h"
#include "qor/core/value/ValueOps.h"
#include "qor/core/value/ValueRelease.h"

namespace qor {

namespace {

// A seed no caller can predict, so no order of additions can be chosen to unbalance the tree.
uint64_t NewSeed() {
  // Two 32-bit draws fill the 64-bit start once per process; later collections only advance the
  // counter.
  static std::atomic<uint64_t> counter{std::random_device{}() | (uint64_t{std::random_device{}()} << 32)};
  return counter.fetch_add(0x9E3779B97F4A7C15u, std::memory_order_relaxed);
}

// splitmix64: a well-mixed number from each step of the state.
uint32_t NextRandom(uint64_t& state) {
  uint64_t z = (state += 0x9E3779B97F4A7C15u);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
  return static_cast<uint32_t>((z ^ (z >> 31)) >> 32);
}

}  // namespace

Collection::Collection() : random_(NewSeed()) {}

Collection::~Collection() {
  for (Node& n : nodes_) ReleaseValue(n.value);
}

Text Collection::Fold(TextView key) { return UpperCase(key); }

// The tree ----------------------------------------------------------------------------------

void Collection::Update(uint32_t n) {
  Node& node = nodes_[n];
  node.size = 1 + SizeOf(node.left) + SizeOf(node.right);
  if (node.left != kNone) nodes_[node.left].parent = n;
  if (node.right != kNone) nodes_[node.right].parent = n;
}

// Splits `tree` into its first `count` items and the rest.
void Collection::Split(uint32_t tree, size_t count, uint32_t& first, uint32_t& rest) {
  if (tree == kNone) {
    first = rest = kNone;
    return;
  }
  const size_t left = SizeOf(nodes_[tree].left);
  // Cutting off 3 items: with 5 at the left, the cut falls in the left child and this node goes to
  // the rest. With 2 at the left, those and this node make up the 3, so the right child is cut at
  // 3 - 2 - 1 = 0.
  if (count <= left) {
    uint32_t inner;
    Split(nodes_[tree].left, count, first, inner);
    nodes_[tree].left = inner;
    rest = tree;
  } else {
    uint32_t inner;
    Split(nodes_[tree].right, count - left - 1, inner, rest);
    nodes_[tree].right = inner;
    first = tree;
  }
  Update(tree);
}

// The items of `a` followed by those of `b`.
uint32_t Collection::Join(uint32_t a, uint32_t b) {
  if (a == kNone) return b;
  if (b == kNone) return a;
  // The higher priority goes on top, b on a tie, which keeps every parent's priority at least that
  // of its children. The depth then depends on the random priorities, not on the order of
  // additions.
  if (nodes_[a].priority > nodes_[b].priority) {
    const uint32_t joined = Join(nodes_[a].right, b);
    nodes_[a].right = joined;
    Update(a);
    return a;
  }
  const uint32_t joined = Join(a, nodes_[b].left);
  nodes_[b].left = joined;
  Update(b);
  return b;
}

// Needs pos below the size of the tree; callers check the range first, since the walk has no test
// for kNone.
uint32_t Collection::NodeAt(size_t pos) const {
  uint32_t n = root_;
  for (;;) {
    const size_t left = SizeOf(nodes_[n].left);
    if (pos == left) return n;
    if (pos < left) {
      n = nodes_[n].left;
    } else {
      // Passes over the left subtree and this node: with 3 items at the left, position 5 becomes
      // position 1 of the right subtree.
      pos -= left + 1;
      n = nodes_[n].right;
    }
  }
}

size_t Collection::PositionOfNode(uint32_t n) const {
  size_t pos = SizeOf(nodes_[n].left);
  for (uint32_t up = nodes_[n].parent; up != kNone; n = up, up = nodes_[up].parent) {
    // Coming up from a right child, the parent and its left subtree all stand before the item;
    // coming up from a left child adds nothing.
    if (nodes_[up].right == n) pos += SizeOf(nodes_[up].left) + 1;
  }
  return pos;
}

uint32_t Collection::NewNode(Variant item, std::optional<Text> key) {
  uint32_t n;
  if (!free_.empty()) {
    n = free_.back();
    free_.pop_back();
    nodes_[n] = Node{};
  } else {
    // An index equal to kNone would read as "no node", so the vector stops short of it.
    if (nodes_.size() >= kNone) Raise(err::kOutOfMemory);
    n = static_cast<uint32_t>(nodes_.size());
    nodes_.emplace_back();
  }
  Node& node = nodes_[n];
  node.value = std::move(item);
  node.key = std::move(key);
  node.priority = NextRandom(random_);
  return n;
}

uint32_t Collection::First() const {
  uint32_t n = root_;
  while (n != kNone && nodes_[n].left != kNone) n = nodes_[n].left;
  return n;
}

uint32_t Collection::Next(uint32_t n) const {
  if (nodes_[n].right != kNone) {
    n = nodes_[n].right;
    while (nodes_[n].left != kNone) n = nodes_[n].left;
    return n;
  }
  // Without a right subtree, the next item is the first ancestor reached from its left side. From
  // the last item the climb ends at kNone, which is also what end() holds.
  uint32_t up = nodes_[n].parent;
  while (up != kNone && nodes_[up].right == n) {
    n = up;
    up = nodes_[up].parent;
  }
  return up;
}

// The collection --------------------------------------------------------------------------

uint32_t Collection::KeyedNode(TextView key) const {
  auto it = byKey_.find(Fold(key));
  if (it == byKey_.end()) Raise(err::kInvalidArgument);
  return it->second;
}

size_t Collection::NumberedPosition(const Variant& index) const {
  if (index.IsObject() || index.IsArray() || index.IsNull()) Raise(err::kTypeMismatch);
  int32_t pos = ToInt32(index);
  if (pos < 1 || pos > Count()) Raise(err::kSubscriptOutOfRange);
  return static_cast<size_t>(pos - 1);
}

uint32_t Collection::NodeAtPosition(size_t at) const {
  // Position and node share one atomic word, so a reader gets a matching pair even when const
  // lookups run on several threads. After position 4, asking for 4 again reuses its node and
  // asking for 5 takes one Next; other positions walk down from the root.
  const uint64_t finger = finger_.load(std::memory_order_relaxed);
  uint32_t n;
  if (finger != kNoFinger && (finger >> 32) == at) {
    n = static_cast<uint32_t>(finger);
  } else if (finger != kNoFinger && (finger >> 32) + 1 == at) {
    n = Next(static_cast<uint32_t>(finger));
  } else {
    n = NodeAt(at);
  }
  finger_.store((uint64_t{at} << 32) | n, std::memory_order_relaxed);
  return n;
}

uint32_t Collection::NodeOf(const Variant& index) const {
  // A text is taken as a key even when it looks like a number: "2" looks for the key "2", not the
  // second item.
  if (index.Kind() == VarKind::Text) return KeyedNode(index.TextRef());
  return NodeAtPosition(NumberedPosition(index));
}

size_t Collection::PositionOf(const Variant& index) const {
  if (index.Kind() == VarKind::Text) return PositionOfNode(KeyedNode(index.TextRef()));
  return NumberedPosition(index);
}

void Collection::InsertAt(size_t pos, Variant item, std::optional<Text> key) {
  Text folded = key ? Fold(*key) : Text();
  // Tested before a node is taken, so a duplicate key leaves the collection as it was.
  if (key && byKey_.count(folded)) Raise(err::kDuplicateKey);
  const uint32_t n = NewNode(std::move(item), std::move(key));
  if (nodes_[n].key) {
    try {
      byKey_.emplace(std::move(folded), n);
    } catch (...) {
      // The tree has not been touched yet, so undoing a failed map entry only means emptying the
      // node and offering it for reuse.
      nodes_[n] = Node{};
      free_.push_back(n);
      throw;
    }
  }
  finger_.store(kNoFinger, std::memory_order_relaxed);
  if (pos == SizeOf(root_)) {
    root_ = Join(root_, n);  // at the end: nothing to split off
  } else {
    uint32_t first, rest;
    Split(root_, pos, first, rest);
    // Inserting n at 2 in A B C D splits it into A B and C D, then joins A B n C D.
    root_ = Join(Join(first, n), rest);
  }
  // The node now on top may still hold a parent link from when it sat lower down.
  nodes_[root_].parent = kNone;
}

void Collection::Add(Variant item, std::optional<Text> key) {
  InsertAt(SizeOf(root_), std::move(item), std::move(key));
}

void Collection::Reserve(size_t count) { nodes_.reserve(count); }

void Collection::AddBefore(Variant item, const Variant& before, std::optional<Text> key) {
  InsertAt(PositionOf(before), std::move(item), std::move(key));
}

void Collection::AddAfter(Variant item, const Variant& after, std::optional<Text> key) {
  // After the last item this equals the count, which InsertAt treats as an addition at the end.
  InsertAt(PositionOf(after) + 1, std::move(item), std::move(key));
}

const Variant& Collection::Item(const Variant& index) const { return nodes_[NodeOf(index)].value; }
Variant& Collection::Item(const Variant& index) { return nodes_[NodeOf(index)].value; }

void Collection::Remove(const Variant& index) {
  const size_t pos = PositionOf(index);
  finger_.store(kNoFinger, std::memory_order_relaxed);
  uint32_t first, middle, rest;
  Split(root_, pos, first, middle);
  // Split takes the tree by value, so middle can be both the input and an output. It ends up as
  // the single node to remove.
  Split(middle, 1, middle, rest);
  // The folded key is the one step that can fail (for memory): taken while the item can still
  // be put back, so a failure leaves the collection and its key map as they were.
  std::optional<Text> folded;
  try {
    if (nodes_[middle].key) folded = Fold(*nodes_[middle].key);
  } catch (...) {
    root_ = Join(Join(first, middle), rest);
    nodes_[root_].parent = kNone;
    throw;
  }
  root_ = Join(first, rest);
  if (root_ != kNone) nodes_[root_].parent = kNone;
  Node removed = std::move(nodes_[middle]);  // released last, once the collection is whole again
  nodes_[middle] = Node{};
  if (folded) byKey_.erase(*folded);
  if (root_ == kNone) {
    // With no items left, every slot is free, so both lists start afresh instead of listing each
    // slot for reuse.
    nodes_.clear();
    free_.clear();
  } else {
    free_.push_back(middle);
  }
}

bool Collection::HasKey(TextView key) const { return byKey_.count(Fold(key)) != 0; }

const std::optional<Text>& Collection::KeyAt(long position) const {
  if (position < 1 || position > Count()) Raise(err::kSubscriptOutOfRange);
  return nodes_[NodeAtPosition(static_cast<size_t>(position - 1))].key;
}

namespace {
std::optional<Text> KeyArg(const CallArgs& a, size_t i) {
  // An argument left out and one passed as Empty both give an item without a key.
  if (a.IsMissing(i) || a[i].IsEmpty()) return std::nullopt;
  return a.TextArg(i);
}
}  // namespace

const ClassInfo& Collection::Info() {
  static const ClassInfo info =
      ClassBuilder<Collection>("Collection", ids::ClassIds{}, Instancing::Private)
          .Factory([] { return ObjectPtr(std::make_shared<Collection>()); })
          .Doc("Colección de elementos por posición (desde 1) y por clave de texto.")
          .Method("Add", {Arg("Item"), Opt("Key"), Opt("Before"), Opt("After")},
                  [](Collection& c, CallArgs& a) {
                    // Before and After exclude each other: one call can name only one place.
                    if (!a.IsMissing(2) && !a.IsMissing(3)) Raise(err::kInvalidArgument);
                    if (!a.IsMissing(2))
                      c.AddBefore(a[0], a[2], KeyArg(a, 1));
                    else if (!a.IsMissing(3))
                      c.AddAfter(a[0], a[3], KeyArg(a, 1));
                    else
                      c.Add(a[0], KeyArg(a, 1));
                    return Variant();
                  })
          .Doc(
              "Añade Item al final, o antes (Before) o después (After) de un elemento existente, con clave Key "
              "opcional.")
          .Get("Count", [](Collection& c, CallArgs&) { return Variant(static_cast<int32_t>(c.Count())); })
          .Doc("El número de elementos.")
          .Method("Item", {Arg("Index")}, [](Collection& c, CallArgs& a) { return c.Item(a[0]); })
          .Doc("El elemento en una posición (desde 1) o con una clave; error 5 si falta la clave, 9 fuera de rango.")
          .Method("Remove", {Arg("Index")},
                  [](Collection& c, CallArgs& a) {
                    c.Remove(a[0]);
                    return Variant();
                  })
          .Doc("Quita el elemento en una posición o con una clave.")
          .Build();
  return info;
}

const ClassInfo& Collection::Class() const { return Info(); }

}  // namespace qor
