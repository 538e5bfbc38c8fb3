// The large-block allocator: under one lock (conversions on several threads share it), a small
// list of released blocks, best fit on reuse, and the blocks handed out with their sizes (a
// reused block may be larger than the request its owner remembers).
#include "qor/platform/memory/LargeBlocks.h"

#include <algorithm>
#include <atomic>
#include <cassert>
#include <mutex>
#include <new>
#include <vector>

namespace qor::memory {
namespace {

struct Block {
  void* data;
  size_t bytes;
};

struct Pool {
  std::mutex lock;
  std::vector<Block> kept;
  std::vector<Block> lent;
  size_t kept_bytes = 0;
  uint64_t fresh = 0;
  uint64_t reused = 0;
  size_t in_use = 0;
  size_t peak_in_use = 0;

  // Records a block as handed out; `lent` has room for it (reserved by the caller).
  void Lend(const Block& b) noexcept {
    lent.push_back(b);
    in_use += b.bytes;
    peak_in_use = std::max(peak_in_use, in_use);
  }

  // The smallest kept block that serves a block of `needed` bytes, or kept.size().
  size_t BestFit(size_t needed) const noexcept {
    size_t best = kept.size();
    for (size_t i = 0; i < kept.size(); ++i) {
      const size_t b = kept[i].bytes;
      if (LargeBlockServes(b, needed) && (best == kept.size() || b < kept[best].bytes)) best = i;
    }
    return best;
  }

  // Removes a block handed out from the list and returns its size (0 if it is not there).
  size_t Unlend(void* data) noexcept {
    for (size_t i = lent.size(); i-- > 0;) {
      if (lent[i].data != data) continue;
      const size_t bytes = lent[i].bytes;
      lent[i] = lent.back();
      lent.pop_back();
      in_use -= bytes;
      return bytes;
    }
    return 0;
  }
};

Pool& ThePool() {
  static Pool* pool = new Pool;  // never destroyed: blocks may be released during exit
  return *pool;
}

std::atomic<PageAdvice> g_advice{nullptr};

void* NewBlock(size_t bytes) { return ::operator new (bytes, std::align_val_t{kLargeBlockGranule}); }
void FreeBlock(void* data) noexcept { ::operator delete (data, std::align_val_t{kLargeBlockGranule}); }

}  // namespace

size_t LargeBlockBytes(size_t bytes) {
  if (bytes > SIZE_MAX - kLargeBlockGranule) throw std::bad_alloc();
  const size_t pages = (bytes + kLargeBlockPage - 1) / kLargeBlockPage * kLargeBlockPage;
  // A tail of more than half a huge page takes a whole one: under 1 MiB more memory for one
  // fault instead of 257 to 511.
  if (pages % kLargeBlockGranule > kLargeBlockGranule / 2) {
    return (pages + kLargeBlockGranule - 1) / kLargeBlockGranule * kLargeBlockGranule;
  }
  return pages;
}

bool LargeBlockServes(size_t block, size_t needed) noexcept {
  return block >= needed && block - needed <= std::max(needed / 8, kLargeBlockGranule);
}

void SetPageAdvice(PageAdvice advice) { g_advice.store(advice, std::memory_order_release); }

void* AllocateLarge(size_t bytes) {
  const size_t size = LargeBlockBytes(bytes);
  Pool& pool = ThePool();
  {
    std::lock_guard<std::mutex> guard(pool.lock);
    pool.lent.reserve(pool.lent.size() + 1);  // may throw, before anything has changed
    const size_t best = pool.BestFit(size);
    if (best != pool.kept.size()) {
      const Block b = pool.kept[best];
      pool.kept[best] = pool.kept.back();
      pool.kept.pop_back();
      pool.kept_bytes -= b.bytes;
      ++pool.reused;
      pool.Lend(b);
      return b.data;
    }
  }
  void* data = NewBlock(size);
  try {
    std::lock_guard<std::mutex> guard(pool.lock);
    pool.lent.reserve(pool.lent.size() + 1);
    ++pool.fresh;
    pool.Lend({data, size});
  } catch (const std::bad_alloc&) {
    FreeBlock(data);
    throw;
  }
  if (PageAdvice advice = g_advice.load(std::memory_order_acquire)) advice(data, size);
  return data;
}

void ReleaseLarge(void* block, [[maybe_unused]] size_t bytes) noexcept {
  if (!block) return;
  Pool& pool = ThePool();
  {
    std::lock_guard<std::mutex> guard(pool.lock);
    const size_t size = pool.Unlend(block);
    assert(size >= bytes);  // a block of AllocateLarge, released once
    if (size != 0 && pool.kept_bytes + size <= kLargeBlockCacheBytes) {
      try {
        pool.kept.push_back({block, size});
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
  pool.peak_in_use = pool.in_use;
}

}  // namespace qor::memory
