// The large-block allocator: page-sized blocks (a tail over half a huge page rounded up to a
// whole one) on huge-page alignment, reuse after release (best fit, only by requests a kept
// block does not exceed by much), honest statistics, the page advice, and the uninitialised
// vectors that take their big storage from it.
#include <gtest/gtest.h>

#include <cstdint>

#include "qor/platform/memory/LargeBlocks.h"
#include "qor/platform/memory/UninitialisedVector.h"

namespace qor::memory {
namespace {

size_t g_advised = 0;
void CountAdvice(void*, size_t bytes) { g_advised += bytes; }

constexpr size_t kMiB = size_t{1} << 20;

bool Aligned(const void* p) { return reinterpret_cast<uintptr_t>(p) % kLargeBlockGranule == 0; }

TEST(LargeBlocks, BlocksArePageSizedOnHugePageAlignment) {
  struct Case {
    size_t bytes, block;
  } cases[] = {
      {kLargeBlockMinimum, kLargeBlockMinimum},  // a tail of half a huge page: small pages
      {4 * kMiB + 7, 4 * kMiB + kLargeBlockPage},
      {4'500'000, 4'501'504},  // a 24-bit 1500x1000 bitmap: 1099 pages, not three huge pages
      {2 * kMiB, 2 * kMiB},
      {3 * kMiB + 7, 4 * kMiB},  // a tail of more than half a huge page takes a whole one
  };
  TrimLargeBlocks();
  SetPageAdvice(&CountAdvice);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    EXPECT_EQ(LargeBlockBytes(c.bytes), c.block);
    g_advised = 0;
    const LargeBlockStats before = LargeBlockCounts();
    void* p = AllocateLarge(c.bytes);
    EXPECT_TRUE(Aligned(p));
    EXPECT_EQ(g_advised, c.block);  // the whole block, once, when it is fresh
    EXPECT_EQ(LargeBlockCounts().in_use_bytes - before.in_use_bytes, c.block);
    static_cast<uint8_t*>(p)[c.bytes - 1] = 1;  // the whole request is usable
    ReleaseLarge(p, c.bytes);
    EXPECT_EQ(LargeBlockCounts().in_use_bytes, before.in_use_bytes);
    TrimLargeBlocks();
  }
  SetPageAdvice(nullptr);
  EXPECT_THROW(LargeBlockBytes(SIZE_MAX - 10), std::bad_alloc);
}

TEST(LargeBlocks, KeptBlocksServeRequestsTheyCoverAndDoNotMuchExceed) {
  struct Case {
    size_t block, needed;
    bool serves;
  } cases[] = {
      {6 * kMiB, 6 * kMiB, true},
      {6 * kMiB, 6 * kMiB + kLargeBlockPage, false},  // too small
      {6 * kMiB, 4 * kMiB, true},                     // one granule over
      {6 * kMiB, 4 * kMiB - kLargeBlockPage, false},  // more than a granule over a small request
      {36 * kMiB, 32 * kMiB, true},                   // an eighth over a large one
      {36 * kMiB + kLargeBlockPage, 32 * kMiB, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(LargeBlockServes(c.block, c.needed), c.serves) << c.block << " for " << c.needed;
  }
}

TEST(LargeBlocks, ReleasedBlocksAreReusedBestFitWithoutNewAdvice) {
  TrimLargeBlocks();
  SetPageAdvice(&CountAdvice);
  ResetLargeBlockPeak();
  const LargeBlockStats before = LargeBlockCounts();
  const size_t sizes[] = {10 * kMiB, 9 * kMiB, 5 * kMiB, kLargeBlockMinimum};
  void* blocks[4];
  for (int i = 0; i < 4; ++i) blocks[i] = AllocateLarge(sizes[i]);
  for (int i = 0; i < 4; ++i) ReleaseLarge(blocks[i], sizes[i]);
  EXPECT_EQ(LargeBlockCounts().kept_bytes, 25 * kMiB);

  g_advised = 0;
  // 10 MiB and 9 MiB both serve 8.5 MiB: the smaller is handed out.
  void* a = AllocateLarge(8 * kMiB + kMiB / 2);
  EXPECT_EQ(a, blocks[1]);
  // 4.5 MB takes the 5 MiB block; the whole block counts as in use.
  void* b = AllocateLarge(4'500'000);
  EXPECT_EQ(b, blocks[2]);
  EXPECT_EQ(LargeBlockCounts().in_use_bytes - before.in_use_bytes, 14 * kMiB);
  EXPECT_EQ(g_advised, 0u);
  // 3 MiB: the 10 MiB block is far larger, the 1 MiB one too small, so a fresh block.
  void* c = AllocateLarge(3 * kMiB);
  EXPECT_TRUE(Aligned(c));
  EXPECT_NE(c, blocks[0]);
  EXPECT_NE(c, blocks[3]);
  EXPECT_EQ(g_advised, 3 * kMiB);
  // Released with the sizes their owners asked for, the blocks come back whole.
  ReleaseLarge(a, 8 * kMiB + kMiB / 2);
  ReleaseLarge(b, 4'500'000);
  ReleaseLarge(c, 3 * kMiB);

  const LargeBlockStats after = LargeBlockCounts();
  EXPECT_EQ(after.fresh - before.fresh, 5u);
  EXPECT_EQ(after.reused - before.reused, 2u);
  EXPECT_EQ(after.in_use_bytes, before.in_use_bytes);
  EXPECT_EQ(after.peak_in_use_bytes - before.in_use_bytes, 25 * kMiB);  // the first four at once
  EXPECT_EQ(after.kept_bytes, 28 * kMiB);
  TrimLargeBlocks();
  EXPECT_EQ(LargeBlockCounts().kept_bytes, 0u);
  SetPageAdvice(nullptr);
}

TEST(LargeBlocks, KeepsNoMoreThanItsCacheAllows) {
  TrimLargeBlocks();
  const size_t big = kLargeBlockCacheBytes / 2 + kLargeBlockGranule;
  void* a = AllocateLarge(big);
  void* b = AllocateLarge(big);
  ReleaseLarge(a, big);
  ReleaseLarge(b, big);  // would pass the cache: freed at once
  EXPECT_EQ(LargeBlockCounts().kept_bytes, big);
  TrimLargeBlocks();
}

TEST(LargeBlocks, UninitialisedVectorsTakeLargeStorageFromTheBlocks) {
  TrimLargeBlocks();
  const LargeBlockStats before = LargeBlockCounts();
  {
    UninitialisedVector<uint8_t> small(1000);
    UninitialisedVector<int16_t> large(kLargeBlockMinimum);
    large.back() = 5;
    EXPECT_TRUE(Aligned(large.data()));
  }
  EXPECT_EQ(LargeBlockCounts().fresh - before.fresh, 1u);
  UninitialisedVector<int16_t> again(kLargeBlockMinimum);
  EXPECT_EQ(LargeBlockCounts().reused - before.reused, 1u);
}

}  // namespace
}  // namespace qor::memory
