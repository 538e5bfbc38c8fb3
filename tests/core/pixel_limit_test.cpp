// The pixel limit: its text form (as the environment gives it) and the size test.
#include "qor/core/runtime/PixelLimit.h"

#include <gtest/gtest.h>

namespace qor {
namespace {

TEST(PixelLimit, ReadsOnlyAPositiveWholeNumber) {
  struct Case {
    const char* text;
    uint64_t limit;
  };
  // A sign, a leading blank or a trailing letter rejects the whole text instead of being skipped.
  // The two long numbers are 2^64 - 1, the largest value that fits, and 2^64, which must give the
  // default and not wrap to 0.
  const Case cases[] = {
      {nullptr, kDefaultMaxPixels},
      {"", kDefaultMaxPixels},
      {"1000", 1000},
      {"0", kDefaultMaxPixels},
      {"-5", kDefaultMaxPixels},
      {"+5", kDefaultMaxPixels},
      {"12x", kDefaultMaxPixels},
      {" 12", kDefaultMaxPixels},
      {"18446744073709551615", 18446744073709551615u},
      {"18446744073709551616", kDefaultMaxPixels},
  };
  for (const Case& c : cases) EXPECT_EQ(ParseMaxPixels(c.text), c.limit) << (c.text ? c.text : "(none)");
}

TEST(PixelLimit, BoundsTheProductWithoutOverflow) {
  // The limit outlives the test, so the old value is kept here and put back on the last line.
  const uint64_t saved = MaxPixels();
  SetMaxPixels(24);
  EXPECT_TRUE(WithinPixelLimit(6, 4));
  EXPECT_TRUE(WithinPixelLimit(24, 1));
  EXPECT_FALSE(WithinPixelLimit(5, 5));
  EXPECT_FALSE(WithinPixelLimit(0, 1));
  EXPECT_FALSE(WithinPixelLimit(1, -1));
  SetMaxPixels(0);
  EXPECT_EQ(MaxPixels(), kDefaultMaxPixels);
  // 2^32 times 2^32 is 2^64, which wraps to 0 and would pass a plain comparison of the product.
  EXPECT_FALSE(WithinPixelLimit(int64_t{1} << 32, int64_t{1} << 32));  // the product wraps in 64 bits
  // The default lies between 13377 squared, 178,944,129, and 13378 squared, 178,970,884.
  EXPECT_TRUE(WithinPixelLimit(13377, 13377));
  EXPECT_FALSE(WithinPixelLimit(13378, 13378));
  SetMaxPixels(saved);
}

}  // namespace
}  // namespace qor
