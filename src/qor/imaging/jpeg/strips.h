// Work split into strips for the encoder's threads. An image is cut into ranges of rows (block
// rows for sampling, MCU rows or block rows for the entropy coder); each range is one task,
// and the tasks run on threads kept parked for the process, the caller's among them. The cut never
// changes a result: every stage gives the same values whatever the number of strips.
#pragma once

#include <cstdint>
#include <functional>

namespace qor::jpeg {

/// Images of at least this many pixels use every core unless told otherwise.
inline constexpr int64_t kParallelPixels = 1000000;

/// Threads an encode uses: `requested` when positive; otherwise QOR_THREADS when it holds a
/// positive whole number; otherwise every core for an image of kParallelPixels or more and
/// one below. Never more than 256.
int32_t EncoderThreads(int32_t requested, int64_t pixels);

/// A half-open range of rows.
struct RowRange {
  int32_t first = 0, last = 0;
};

/// Range `part` of `parts` near-equal consecutive ranges covering [0, count).
RowRange StripRange(int32_t count, int32_t parts, int32_t part);

/// Runs task(0) .. task(tasks - 1) on up to `threads` threads, the caller's included (the
/// others from a pool kept for the process), and returns when all have finished. The first
/// exception of a task (by task order) is rethrown then; tasks not yet started when one
/// fails are skipped.
void RunTasks(int32_t tasks, int32_t threads, const std::function<void(int32_t)>& task);

/// Runs `task` on a parked thread of the pool and returns at once; runs it here when no
/// thread is parked. For work the caller need not wait for, such as releasing the memory of
/// a finished encode while its file is written: unmapping it with the pool's threads alive
/// takes the caller a millisecond at 6000x4000. The pool finishes every such task before its
/// threads end (at exit too). Exceptions of `task` are dropped.
void RunLater(std::function<void()> task);

}  // namespace qor::jpeg
