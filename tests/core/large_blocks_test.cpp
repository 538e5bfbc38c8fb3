// The large-block allocator: alignment, reuse after release, the page advice, and the
// uninitialised vectors that take their big storage from it.
#include <gtest/gtest.h>

#include <cstdint>

#include "qor/core/LargeBlocks.h"
#include "qor/core/UninitialisedVector.h"

namespace qor::memory {
namespace {

size_t g_advised = 0;
void CountAdvice(void*, size_t bytes) { g_advised += bytes; }

TEST(LargeBlocks, AlignedBlocksAreAdvisedOnceAndReusedAfterRelease) {
  TrimLargeBlocks();
  SetPageAdvice(&CountAdvice);
  g_advised = 0;
  const LargeBlockStats before = LargeBlockCounts();

  const size_t bytes = 5 * kLargeBlockMinimum + 7;
  void* a = AllocateLarge(bytes);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(a) % kLargeBlockGranule, 0u);
  EXPECT_EQ(g_advised % kLargeBlockGranule, 0u);
  EXPECT_GE(g_advised, bytes);
  static_cast<uint8_t*>(a)[bytes - 1] = 1;  // the whole request is usable
  ReleaseLarge(a, bytes);

  // A request of the same rounded size gets the released block back, without new advice.
  g_advised = 0;
  void* b = AllocateLarge(bytes - 100);
  EXPECT_EQ(b, a);
  EXPECT_EQ(g_advised, 0u);
  // A request far smaller than a kept block does not take it.
  void* c = AllocateLarge(kLargeBlockMinimum);
  EXPECT_NE(c, a);
  ReleaseLarge(c, kLargeBlockMinimum);
  ReleaseLarge(b, bytes - 100);

  const LargeBlockStats after = LargeBlockCounts();
  EXPECT_EQ(after.fresh - before.fresh, 2u);
  EXPECT_EQ(after.reused - before.reused, 1u);
  EXPECT_GT(after.kept_bytes, 0u);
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
  EXPECT_LE(LargeBlockCounts().kept_bytes, kLargeBlockCacheBytes);
  TrimLargeBlocks();
}

TEST(LargeBlocks, UninitialisedVectorsTakeLargeStorageFromTheBlocks) {
  TrimLargeBlocks();
  const LargeBlockStats before = LargeBlockCounts();
  {
    UninitialisedVector<uint8_t> small(1000);
    UninitialisedVector<int16_t> large(kLargeBlockMinimum);
    large.back() = 5;
    EXPECT_EQ(reinterpret_cast<uintptr_t>(large.data()) % kLargeBlockGranule, 0u);
  }
  EXPECT_EQ(LargeBlockCounts().fresh - before.fresh, 1u);
  UninitialisedVector<int16_t> again(kLargeBlockMinimum);
  EXPECT_EQ(LargeBlockCounts().reused - before.reused, 1u);
}

}  // namespace
}  // namespace qor::memory
