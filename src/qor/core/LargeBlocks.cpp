// The large-block allocator: a small list of released blocks under one lock (conversions on
// several threads share it), best fit on reuse.
#include "qor/core/LargeBlocks.h"

#include <atomic>
#include <mutex>
#include <new>
#include <vector>

namespace qor::memory {
namespace {

struct Block {
  void* data;
  size_t bytes;
};

// All fields are read and written under `lock`. `kept_bytes` is the sum of the sizes in `kept`,
// and `in_use` adds up rounded request sizes, not the size of a larger block that happens to serve
// one.
struct Pool {
  std::mutex lock;
  std::vector<Block> kept;
  size_t kept_bytes = 0;
  uint64_t fresh = 0;
  uint64_t reused = 0;
  size_t in_use = 0;
  size_t peak_in_use = 0;

  void Handed(size_t bytes) {
    in_use += bytes;
    if (in_use > peak_in_use) peak_in_use = in_use;
  }
};

Pool& ThePool() {
  static Pool* pool = new Pool;  // never destroyed: blocks may be released during exit
  return *pool;
}

std::atomic<PageAdvice> g_advice{nullptr};

size_t Rounded(size_t bytes) {
  // Without this check the sum below could wrap round and yield a tiny size for a huge request.
  if (bytes > SIZE_MAX - kLargeBlockGranule) throw std::bad_alloc();
  // Rounds up to whole granules: one byte more than a granule takes two, an exact multiple stays
  // as it is.
  return (bytes + kLargeBlockGranule - 1) / kLargeBlockGranule * kLargeBlockGranule;
}

void FreeBlock(void* data) { ::operator delete (data, std::align_val_t{kLargeBlockGranule}); }

}  // namespace

void SetPageAdvice(PageAdvice advice) { g_advice.store(advice, std::memory_order_release); }

void* AllocateLarge(size_t bytes) {
  const size_t size = Rounded(bytes);
  Pool& pool = ThePool();
  {
    std::lock_guard<std::mutex> guard(pool.lock);
    // The smallest kept block that holds the request, if it is not more than twice as large.
    size_t best = pool.kept.size();
    for (size_t i = 0; i < pool.kept.size(); ++i) {
      const size_t b = pool.kept[i].bytes;
      // For a request of 4 granules with blocks of 3, 5, 7 and 9 kept, 3 is too small, 9 exceeds
      // twice the request, and 5 wins over 7.
      if (b >= size && b <= 2 * size && (best == pool.kept.size() || b < pool.kept[best].bytes)) best = i;
    }
    pool.Handed(size);
    if (best != pool.kept.size()) {
      void* data = pool.kept[best].data;
      pool.kept_bytes -= pool.kept[best].bytes;
      // The order of the list carries no meaning, so the last block fills the gap and nothing else
      // has to move.
      pool.kept[best] = pool.kept.back();
      pool.kept.pop_back();
      ++pool.reused;
      return data;
    }
    ++pool.fresh;
  }
  // The system allocation and the page advice run outside the lock, so other threads need not wait
  // for them.
  void* data;
  try {
    data = ::operator new (size, std::align_val_t{kLargeBlockGranule});
  } catch (const std::bad_alloc&) {
    std::lock_guard<std::mutex> guard(pool.lock);
    // Takes back what Handed counted before the allocation was tried; the peak and the fresh count
    // keep the attempt.
    pool.in_use -= size;
    throw;
  }
  // Only fresh blocks get here, as a reused one has already returned above.
  if (PageAdvice advice = g_advice.load(std::memory_order_acquire)) advice(data, size);
  return data;
}

void ReleaseLarge(void* block, size_t bytes) noexcept {
  if (!block) return;
  // Repeats the rounding without the throwing check, as this function is noexcept. `bytes` must be
  // the amount asked for at allocation, or `in_use` drifts.
  const size_t size = (bytes + kLargeBlockGranule - 1) / kLargeBlockGranule * kLargeBlockGranule;
  Pool& pool = ThePool();
  {
    std::lock_guard<std::mutex> guard(pool.lock);
    pool.in_use -= size;
    if (pool.kept_bytes + size <= kLargeBlockCacheBytes) {
      try {
        pool.kept.push_back({block, size});
        // Added only after push_back has succeeded, so a failed push leaves the total in step with
        // the list.
        pool.kept_bytes += size;
        return;
      } catch (const std::bad_alloc&) {
        // No room to remember it: free it below.
      }
    }
  }
  FreeBlock(block);
}

void TrimLargeBlocks() noexcept {
  Pool& pool = ThePool();
  std::vector<Block> kept;
  {
    std::lock_guard<std::mutex> guard(pool.lock);
    // The swap empties the list under the lock, and the blocks are then freed without holding it.
    kept.swap(pool.kept);
    pool.kept_bytes = 0;
  }
  for (const Block& b : kept) FreeBlock(b.data);
}

LargeBlockStats LargeBlockCounts() {
  Pool& pool = ThePool();
  std::lock_guard<std::mutex> guard(pool.lock);
  return {pool.fresh, pool.reused, pool.kept_bytes, pool.in_use, pool.peak_in_use};
}

void ResetLargeBlockPeak() {
  Pool& pool = ThePool();
  std::lock_guard<std::mutex> guard(pool.lock);
  // The peak restarts from what is still handed out, not from zero.
  pool.peak_in_use = pool.in_use;
}

}  // namespace qor::memory
