// Image-sized memory: one allocator for every buffer of a megabyte or more (bitmaps, inflated
// image data, coefficient arrays).
//
// Why: a fresh 18 MB buffer costs the kernel 4,600 page faults (each a zeroed 4 KiB page)
// before the first byte of the image is written. A block here is its request rounded up to the
// page, aligned to 2 MiB and offered to the page advice (huge pages, where the system has
// them): each whole 2 MiB of it can fault once as a huge page, and a tail that fills no huge
// page takes small pages, so resident memory follows the real size instead of a whole number
// of huge pages. Only a tail of more than half a huge page is rounded up to a whole one, where
// its small pages would cost more faults than the memory it leaves unused is worth (less than
// 1 MiB). Blocks a process releases are kept and handed out again to a request they
// cover and do not exceed by much (best fit first), so the next image of the same or nearly
// the same size faults not at all. Memory is never zero-filled here: callers that need zeros
// write them.
//
// Standard library only: the system call that asks for huge pages is installed from outside
// (`SetPageAdvice`); without it blocks are still aligned, kept and reused.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qor::memory {

/// Requests of at least this many bytes come from the large blocks.
inline constexpr size_t kLargeBlockMinimum = size_t{1} << 20;
/// Blocks are their request rounded up to a multiple of this (the page), or of the granule.
inline constexpr size_t kLargeBlockPage = size_t{4} << 10;
/// Blocks are aligned to this (the size of a huge page).
inline constexpr size_t kLargeBlockGranule = size_t{2} << 20;
/// Released blocks kept for reuse, at most this many bytes in all.
inline constexpr size_t kLargeBlockCacheBytes = size_t{256} << 20;

/// The bytes of the block a request of `bytes` takes fresh: its pages, or whole granules when
/// the last granule would be more than half filled; throws std::bad_alloc when that does not
/// fit a size_t.
size_t LargeBlockBytes(size_t bytes);
/// Whether a kept block of `block` bytes serves a request whose block would be `needed` bytes:
/// it covers it and is larger by at most an eighth of it or one granule, whichever is more.
bool LargeBlockServes(size_t block, size_t needed) noexcept;

/// Told about every block the allocator takes fresh from the system (its whole size).
using PageAdvice = void (*)(void* block, size_t bytes);
void SetPageAdvice(PageAdvice advice);

/// A block of at least `bytes` (its contents undefined); throws std::bad_alloc.
void* AllocateLarge(size_t bytes);
/// Gives back a block of AllocateLarge (`bytes` is the size it was asked for).
void ReleaseLarge(void* block, size_t bytes) noexcept;
/// Frees every block kept for reuse.
void TrimLargeBlocks() noexcept;

struct LargeBlockStats {
  uint64_t fresh = 0;   // blocks taken from the system
  uint64_t reused = 0;  // requests served from released blocks
  size_t kept_bytes = 0;
  size_t in_use_bytes = 0;       // the blocks handed out and not yet released, whole
  size_t peak_in_use_bytes = 0;  // the most in use at once since the last reset
};
LargeBlockStats LargeBlockCounts();
/// Starts the peak of the bytes in use again from what is in use now.
void ResetLargeBlockPeak();

}  // namespace qor::memory
