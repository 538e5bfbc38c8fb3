#include <gtest/gtest.h>

#include "TestUtil.h"

#include "qor/core/Collection.h"

using namespace qor;

namespace {

using qor::test::ErrorNumberOf;

TEST(Collection, KeysIgnoreCaseAndPositionsStartAtOne) {
  Collection c;
  c.Add(Variant(u"uno"), u"Clave");
  c.Add(Variant(u"dos"));
  c.Add(Variant(u"tres"), u"Otra");
  EXPECT_EQ(ErrorNumberOf([&] { c.Add(Variant(u"x"), u"CLAVE"); }), err::kDuplicateKey);
  EXPECT_EQ(c.Count(), 3);  // unchanged by the failed add
  EXPECT_EQ(c.Item(Variant(u"clave")), Variant(u"uno"));
  EXPECT_EQ(c.Item(Variant(2)), Variant(u"dos"));
  EXPECT_EQ(c.Item(Variant(u"OTRA")), Variant(u"tres"));
}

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
  c.Remove(Variant(2));
  EXPECT_EQ(c.Count(), 3);
  EXPECT_EQ(c.Item(Variant(2)), Variant(3));
  EXPECT_EQ(c.Item(Variant(u"K4")), Variant(4));
  EXPECT_FALSE(c.HasKey(u"k2"));
  c.Add(Variant(9), u"k2");  // a removed key can be used again
  c.AddBefore(Variant(0), Variant(1), u"first");
  EXPECT_EQ(c.Item(Variant(u"k3")), Variant(3));
  std::vector<Variant> seen(c.begin(), c.end());
  EXPECT_EQ(seen, (std::vector<Variant>{Variant(0), Variant(1), Variant(3), Variant(4), Variant(9)}));
  EXPECT_EQ(*c.KeyAt(1), u"first");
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
