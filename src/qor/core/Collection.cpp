/*
 * Holds ordered items in two parallel vectors, values and optional keys, with a hash map from
 * folded key to 0-based position. Look-ups, removals and relative insertions all resolve their
 * index through PositionOf, which raises before anything has changed. Appending touches one map
 * entry, while inserting or removing elsewhere walks the whole map to renumber it, so the three
 * containers must always change together.
 */
#include "qor/core/Collection.h"

#include "qor/core/Identifiers.h"
#include "qor/core/ValueOps.h"

namespace qor {

Text Collection::Fold(TextView key) { return UpperCase(key); }

size_t Collection::PositionOf(const Variant& index) const {
  // A text is always taken as a key, even one made of digits: "2" looks for the key "2", not for
  // the second item.
  if (index.Kind() == VarKind::Text) {
    auto it = byKey_.find(Fold(index.TextRef()));
    if (it == byKey_.end()) Raise(err::kInvalidArgument);
    return it->second;
  }
  if (index.IsObject() || index.IsArray() || index.IsNull()) Raise(err::kTypeMismatch);
  int32_t pos = ToInt32(index);
  // Callers count from 1 and the vectors from 0: with three items, 1 to 3 pass and 3 becomes index
  // 2.
  if (pos < 1 || pos > Count()) Raise(err::kSubscriptOutOfRange);
  return static_cast<size_t>(pos - 1);
}

void Collection::InsertAt(size_t pos, Variant item, std::optional<Text> key) {
  Text folded = key ? Fold(*key) : Text();
  // The duplicate check comes before the renumbering, so a refused key leaves every stored
  // position as it was.
  if (key && byKey_.count(folded)) Raise(err::kDuplicateKey);
  for (auto& [k, p] : byKey_) {
    if (p >= pos) ++p;  // later items move one position up
  }
  // Entered after the loop, which would otherwise shift the new key too. Inserting at 1 among a=0,
  // b=1, c=2 gives a=0, new=1, b=2, c=3.
  if (key) byKey_.emplace(std::move(folded), pos);
  values_.insert(values_.begin() + static_cast<std::ptrdiff_t>(pos), std::move(item));
  items_.insert(items_.begin() + static_cast<std::ptrdiff_t>(pos), std::move(key));
}

void Collection::Add(Variant item, std::optional<Text> key) {
  if (key) {
    Text folded = Fold(*key);
    if (byKey_.count(folded)) Raise(err::kDuplicateKey);
    // The size before the push is the position the new item is about to take.
    byKey_.emplace(std::move(folded), values_.size());
  }
  values_.push_back(std::move(item));
  items_.push_back(std::move(key));
}

void Collection::Reserve(size_t count) {
  values_.reserve(count);
  items_.reserve(count);
}

void Collection::AddBefore(Variant item, const Variant& before, std::optional<Text> key) {
  InsertAt(PositionOf(before), std::move(item), std::move(key));
}

void Collection::AddAfter(Variant item, const Variant& after, std::optional<Text> key) {
  // After the last item this position equals the size, which the vectors accept as an insertion at
  // the end.
  InsertAt(PositionOf(after) + 1, std::move(item), std::move(key));
}

const Variant& Collection::Item(const Variant& index) const { return values_[PositionOf(index)]; }
Variant& Collection::Item(const Variant& index) { return values_[PositionOf(index)]; }

void Collection::Remove(const Variant& index) {
  size_t pos = PositionOf(index);
  // The key is erased while `pos` still names this item, and folded first because the map holds
  // only folded keys.
  if (items_[pos]) byKey_.erase(Fold(*items_[pos]));
  values_.erase(values_.begin() + static_cast<std::ptrdiff_t>(pos));
  items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(pos));
  for (auto& [k, p] : byKey_) {
    // Removing position 1 turns 2 into 1 and leaves 0 alone; no entry can equal `pos`, since its
    // key has just gone.
    if (p > pos) --p;
  }
}

bool Collection::HasKey(TextView key) const { return byKey_.count(Fold(key)) != 0; }

const std::optional<Text>& Collection::KeyAt(long position) const {
  if (position < 1 || position > Count()) Raise(err::kSubscriptOutOfRange);
  return items_[static_cast<size_t>(position - 1)];
}

namespace {
std::optional<Text> KeyArg(const CallArgs& a, size_t i) {
  // An Empty key argument counts as no key, just like one left out.
  if (a.IsMissing(i) || a[i].IsEmpty()) return std::nullopt;
  return a.TextArg(i);
}
}  // namespace

const ClassInfo& Collection::Info() {
  static const ClassInfo info =
      ClassBuilder<Collection>("Collection", ids::ClassIds{}, Instancing::Private)
          .Factory([] { return ObjectPtr(std::make_shared<Collection>()); })
          .Method("Add", {Arg("Item"), Opt("Key"), Opt("Before"), Opt("After")},
                  [](Collection& c, CallArgs& a) {
                    // Before and After exclude each other; giving both is refused before the
                    // collection is touched.
                    if (!a.IsMissing(2) && !a.IsMissing(3)) Raise(err::kInvalidArgument);
                    if (!a.IsMissing(2))
                      c.AddBefore(a[0], a[2], KeyArg(a, 1));
                    else if (!a.IsMissing(3))
                      c.AddAfter(a[0], a[3], KeyArg(a, 1));
                    else
                      c.Add(a[0], KeyArg(a, 1));
                    return Variant();
                  })
          .Get("Count", [](Collection& c, CallArgs&) { return Variant(static_cast<int32_t>(c.Count())); })
          .Method("Item", {Arg("Index")}, [](Collection& c, CallArgs& a) { return c.Item(a[0]); })
          .Method("Remove", {Arg("Index")},
                  [](Collection& c, CallArgs& a) {
                    c.Remove(a[0]);
                    return Variant();
                  })
          .Build();
  return info;
}

const ClassInfo& Collection::Class() const { return Info(); }

}  // namespace qor
