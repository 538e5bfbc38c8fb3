#include <gtest/gtest.h>
#include <pthread.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <random>
#include <utility>
#include <vector>

#include "TestUtil.h"

#include "qor/core/value/Collection.h"
#include "qor/core/value/ValueOps.h"
#include "qor/core/value/Variable.h"
#include "qor/params/QorParametro.h"

using namespace qor;

namespace {

using qor::test::ErrorNumberOf;

TEST(Collection, KeysIgnoreCaseAndPositionsStartAtOne) {
  Collection c;
  c.Add(Variant(u"uno"), u"Clave");
  c.Add(Variant(u"dos"));
  c.Add(Variant(u"tres"), u"Otra");
  // The key differs from "Clave" in letter case alone, which already makes it a duplicate.
  EXPECT_EQ(ErrorNumberOf([&] { c.Add(Variant(u"x"), u"CLAVE"); }), err::kDuplicateKey);
  EXPECT_EQ(c.Count(), 3);  // unchanged by the failed add
  EXPECT_EQ(c.Item(Variant(u"clave")), Variant(u"uno"));
  EXPECT_EQ(c.Item(Variant(2)), Variant(u"dos"));
  EXPECT_EQ(c.Item(Variant(u"OTRA")), Variant(u"tres"));
}

// The kind of index decides the error: an unknown key is an invalid argument, a position outside 1
// to Count is a subscript out of range.
TEST(Collection, Errors) {
  Collection c;
  c.Add(Variant(1), u"a");
  EXPECT_EQ(ErrorNumberOf([&] { c.Item(Variant(u"b")); }), err::kInvalidArgument);
  EXPECT_EQ(ErrorNumberOf([&] { c.Item(Variant(0)); }), err::kSubscriptOutOfRange);
  EXPECT_EQ(ErrorNumberOf([&] { c.Item(Variant(2)); }), err::kSubscriptOutOfRange);
  EXPECT_EQ(ErrorNumberOf([&] { c.Remove(Variant(u"zz")); }), err::kInvalidArgument);
  EXPECT_EQ(ErrorNumberOf([&] { c.Remove(Variant(5)); }), err::kSubscriptOutOfRange);
}

TEST(Collection, RemovalClosesTheGapAndKeysFollow) {
  Collection c;
  for (int i = 1; i <= 4; ++i) c.Add(Variant(i), u"k" + NumberText(i));
  // A number is a position, not a value. Removing position 2 leaves 1, 3, 4, so position 2 now
  // holds 3 while the key K4 still finds 4.
  c.Remove(Variant(2));
  EXPECT_EQ(c.Count(), 3);
  EXPECT_EQ(c.Item(Variant(2)), Variant(3));
  EXPECT_EQ(c.Item(Variant(u"K4")), Variant(4));
  EXPECT_FALSE(c.HasKey(u"k2"));
  c.Add(Variant(9), u"k2");  // a removed key can be used again
  // Inserting at the front moves every position up by one, yet the keys must still find their own
  // values.
  c.AddBefore(Variant(0), Variant(1), u"first");
  EXPECT_EQ(c.Item(Variant(u"k3")), Variant(3));
  std::vector<Variant> seen(c.begin(), c.end());
  EXPECT_EQ(seen, (std::vector<Variant>{Variant(0), Variant(1), Variant(3), Variant(4), Variant(9)}));
  EXPECT_EQ(*c.KeyAt(1), u"first");
}

// Random additions (at the end, before or after a position or a key), removals (by position
// or key) and reads, checked at every step against a plain list of (key, value) pairs: the
// order, the positions, the keys (letter case ignored) and the errors must agree.
TEST(Collection, AgreesWithAPlainListOverRandomChanges) {
  // The fixed seed makes each run repeat the same steps, so a failing step number can be
  // reproduced. Plain remainders are used because the standard library's distributions may differ
  // between implementations.
  std::mt19937 random(20261225);
  Collection c;
  // Empty text marks an entry without a key. It can't clash with a real key, since generated keys
  // start with "k".
  std::vector<std::pair<Text, Variant>> model;  // upper-cased key or empty, value
  auto find = [&](const Text& upper) {
    return std::find_if(model.begin(), model.end(), [&](const auto& e) { return e.first == upper; });
  };
  // Builds the index argument for a zero-based model place: the key in lower case, which differs
  // in case from the model's "K17" form, or the position plus one. An entry without a key falls
  // back to its position even when a key was asked for.
  auto index = [&](bool byKey, size_t pos) {
    return byKey && !model[pos].first.empty() ? Variant(LowerCase(model[pos].first)) : Variant(int32_t(pos + 1));
  };
  for (int step = 0; step < 20000; ++step) {
    // Of ten outcomes, 0 to 3 append, 4 and 5 insert, 6 to 8 remove and 9 tries bad indexes, so
    // additions are tried twice as often as removals and the list tends to grow.
    const int what = static_cast<int>(random() % 10);
    const bool byKey = random() % 2 == 0;
    const Variant value(step);
    std::optional<Text> key;
    if (random() % 3 != 0) key = u"k" + NumberText(static_cast<int32_t>(random() % 3000));
    const Text upper = key ? UpperCase(*key) : Text();
    // The test for a key must come first: without it, the empty text would match any keyless entry
    // and report a false duplicate.
    const bool duplicate = key && find(upper) != model.end();
    if (what < 4 || model.empty()) {
      EXPECT_EQ(ErrorNumberOf([&] { c.Add(value, key); }), duplicate ? err::kDuplicateKey : 0);
      if (!duplicate) model.emplace_back(upper, value);
    } else if (what < 6) {
      const size_t pos = random() % model.size();
      const bool after = what == 5;
      EXPECT_EQ(ErrorNumberOf([&] {
                  after ? c.AddAfter(value, index(byKey, pos), key) : c.AddBefore(value, index(byKey, pos), key);
                }),
                duplicate ? err::kDuplicateKey : 0);
      // The flag adds 0 or 1, so inserting before pos + 1 is the same as inserting after pos.
      if (!duplicate) model.insert(model.begin() + static_cast<std::ptrdiff_t>(pos + after), {upper, value});
    } else if (what < 9) {
      const size_t pos = random() % model.size();
      // The index is built from the model, so the model's entry may be erased only afterwards.
      c.Remove(index(byKey, pos));
      model.erase(model.begin() + static_cast<std::ptrdiff_t>(pos));
    } else {
      EXPECT_EQ(ErrorNumberOf([&] { c.Item(Variant(u"nadie")); }), err::kInvalidArgument);
      EXPECT_EQ(ErrorNumberOf([&] { c.Remove(Variant(int32_t(model.size() + 1))); }), err::kSubscriptOutOfRange);
    }
    ASSERT_EQ(c.Count(), static_cast<long>(model.size()));
    // An empty list offers nothing to probe, and the remainder by zero below would be undefined.
    if (model.empty()) continue;
    const size_t probe = random() % model.size();
    ASSERT_EQ(c.Item(index(true, probe)), model[probe].second) << step;
    ASSERT_EQ(c.Item(index(false, probe)), model[probe].second) << step;
    // The full walk costs time in proportion to the list, so it runs on every 500th step only.
    if (step % 500 == 0) {
      std::vector<Variant> seen(c.begin(), c.end()), expected;
      for (const auto& e : model) expected.push_back(e.second);
      ASSERT_EQ(seen, expected) << step;
      for (size_t i = 0; i < model.size(); ++i) {  // by consecutive positions
        ASSERT_EQ(c.Item(Variant(int32_t(i + 1))), expected[i]);
        // KeyAt gives nothing for a keyless entry, which matches the model's empty text.
        ASSERT_EQ(c.KeyAt(long(i + 1)) ? UpperCase(*c.KeyAt(long(i + 1))) : Text(), model[i].first);
      }
    }
  }
}

// Runs `work` on a thread with a stack of 256 KiB; false when the thread cannot be made.
bool OnSmallStack(const std::function<void()>& work) {
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, size_t{256} << 10);
  pthread_t thread;
  auto run = [](void* w) -> void* {
    (*static_cast<const std::function<void()>*>(w))();
    return nullptr;
  };
  const bool made = pthread_create(&thread, &attr, run, const_cast<std::function<void()>*>(&work)) == 0;
  pthread_attr_destroy(&attr);
  if (made) pthread_join(thread, nullptr);
  return made;
}

// A script can chain objects that hold values, each holding the next, one call at a time and as
// long as it likes; freeing the head freed each link inside the last one's destructor, a
// recursion as deep as the chain (the automation host died of it at 300,000 links). Here a
// chain many times deeper than a small stack allows is freed on one.
TEST(Collection, AChainOfHoldersIsFreedWithoutARecursionAsDeepAsTheChain) {
  constexpr int kLinks = 30000;
  const std::vector<std::pair<const char*, std::function<ObjectPtr(Variant)>>> holders = {
      {"collection",
       [](Variant next) {
         auto c = std::make_shared<Collection>();
         c->Add(std::move(next));
         return ObjectPtr(c);
       }},
      {"variable",
       [](Variant next) {
         auto v = std::make_shared<Variable>();
         v->SetValorPred(std::move(next));
         return ObjectPtr(v);
       }},
      {"parameter",
       [](Variant next) {
         auto p = std::make_shared<QorParametro>();
         p->TAG = std::move(next);
         return ObjectPtr(p);
       }},
      {"variable holding an array",
       [](Variant next) {
         auto v = std::make_shared<Variable>();
         std::vector<Variant> items;
         items.push_back(std::move(next));
         v->SetValorPred(Variant::Array(std::move(items)));
         return ObjectPtr(v);
       }},
  };
  for (const auto& holder : holders) {
    SCOPED_TRACE(holder.first);
    const std::function<ObjectPtr(Variant)>& link = holder.second;
    std::weak_ptr<Object> tail;
    const bool ran = OnSmallStack([&] {
      ObjectPtr head = link(Variant(1));
      tail = head;
      for (int i = 0; i < kLinks; ++i) head = link(Variant(head));
      head.reset();
    });
    ASSERT_TRUE(ran);
    EXPECT_TRUE(tail.expired());
  }
}

TEST(Collection, LateBoundMembers) {
  auto c = std::make_shared<Collection>();
  std::vector<Variant> args{Variant(u"v"), Variant(u"Key")};
  Invoke(c, "add", CallType::Method, args);
  std::vector<Variant> none;
  EXPECT_EQ(Invoke(c, "Count", CallType::Method, none), Variant(int32_t{1}));
  std::vector<Variant> key{Variant(u"KEY")};
  EXPECT_EQ(Invoke(c, "Item", CallType::Method, key), Variant(u"v"));
}

}  // namespace
