// Coding while sampling. A scan is cut into units (MCU rows of an interleaved scan, block rows
// of a single component) and the units into strips, one task each. In the first pass a task
// samples one unit at a time into blocks of its own (a few hundred kilobytes, reused for every
// unit and strip), counts their symbols and packs them; in the second it puts each unit's
// blocks back in the same memory and codes them. The DC prediction at a strip's start is the DC value of
// each component's last stored block before it: the first pass records each strip's first
// and last DC values, so the categories of the strips' first differences and the predictions
// the second pass starts from follow in one short pass in order.
#include "qor/imaging/jpeg/strip_coding.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

#include "qor/core/runtime/ErrorInfo.h"
#include "qor/imaging/jpeg/bit_writer.h"
#include "qor/imaging/jpeg/entropy_coder.h"
#include "qor/imaging/jpeg/jfif_writer.h"
#include "qor/imaging/jpeg/simd_level.h"
#include "qor/imaging/jpeg/strips.h"

namespace qor::jpeg {

namespace {

constexpr int kEob = 0x00;

int HuffSlot(size_t component_index) { return component_index == 0 ? 0 : 1; }

// How the scan's units map to each component's blocks.
struct Layout {
  int32_t components = 0;
  int32_t units = 0;                      // MCU rows, or block rows of a single component
  int32_t columns = 0;                    // MCUs per unit, or blocks per row of a single component
  std::array<int32_t, 3> rows{}, cols{};  // block rows per unit and block columns per MCU of each component
  std::array<int32_t, 3> group{}, job{};  // where each component is sampled
};

Layout LayoutOf(const EncoderState& state, const std::vector<SampleGroup>& groups) {
  Layout l;
  l.components = static_cast<int32_t>(state.components.size());
  const bool interleaved = l.components > 1;
  const JpegComponent& first = state.components[0];
  l.units = interleaved ? McuRows(state) : first.blocks_high;
  l.columns = interleaved ? McuColumns(state) : first.blocks_wide;
  for (int32_t i = 0; i < l.components; ++i) {
    const JpegComponent& c = state.components[i];
    l.rows[i] = interleaved ? c.v : 1;
    l.cols[i] = interleaved ? c.h : 1;
    bool found = false;
    for (size_t g = 0; g < groups.size() && !found; ++g) {
      for (int32_t k = 0; k < groups[g].job_count && !found; ++k) {
        if (groups[g].jobs[k].component != &c) continue;
        l.group[i] = static_cast<int32_t>(g);
        l.job[i] = k;
        found = true;
      }
    }
    if (!found) Raise(err::kSubscriptOutOfRange);
  }
  // A group is sampled a unit at a time for all its components: they must share the rows.
  for (int32_t i = 0; i < l.components; ++i)
    for (int32_t j = 0; j < i; ++j)
      if (l.group[i] == l.group[j] && l.rows[i] != l.rows[j]) Raise(err::kSubscriptOutOfRange);
  return l;
}

// Packing a block: its nonzero mask is stored in four values, then the nonzero values in
// order; `out` has room for 4 + 64 values and 32 more past them. Unpacking reads up to 32
// values past the last one of a block. With AVX-512 VBMI2 each half of a block is compressed
// and expanded in one instruction; otherwise the values are moved one by one. Both give the
// same values.
#if defined(__x86_64__) && defined(__GNUC__)
#define QOR_PACK_VBMI2 __attribute__((target("avx512f,avx512bw,avx512vbmi2,popcnt")))

QOR_PACK_VBMI2 size_t PackVbmi2(const int16_t* block, int16_t* out) {
  const __m512i low = _mm512_loadu_si512(block);
  const __m512i high = _mm512_loadu_si512(block + 32);
  const __mmask32 low_mask = _mm512_test_epi16_mask(low, low);
  const __mmask32 high_mask = _mm512_test_epi16_mask(high, high);
  const uint64_t mask = uint64_t{low_mask} | (uint64_t{high_mask} << 32);
  std::memcpy(out, &mask, sizeof mask);
  const auto count = static_cast<size_t>(std::popcount(low_mask));
  _mm512_storeu_si512(out + 4, _mm512_maskz_compress_epi16(low_mask, low));
  _mm512_storeu_si512(out + 4 + count, _mm512_maskz_compress_epi16(high_mask, high));
  return 4 + count + static_cast<size_t>(std::popcount(high_mask));
}

QOR_PACK_VBMI2 const int16_t* UnpackVbmi2(const int16_t* in, int16_t* out) {
  uint64_t mask = 0;
  std::memcpy(&mask, in, sizeof mask);
  in += 4;
  const auto low_mask = static_cast<__mmask32>(mask), high_mask = static_cast<__mmask32>(mask >> 32);
  _mm512_storeu_si512(out, _mm512_maskz_expand_epi16(low_mask, _mm512_loadu_si512(in)));
  in += std::popcount(low_mask);
  _mm512_storeu_si512(out + 32, _mm512_maskz_expand_epi16(high_mask, _mm512_loadu_si512(in)));
  return in + std::popcount(high_mask);
}

bool UseVbmi2() {
  static const bool has = __builtin_cpu_supports("avx512vbmi2") && __builtin_cpu_supports("avx512bw");
  return has && ActiveSimdLevel() == SimdLevel::kAvx512;
}
#endif

size_t Pack(const int16_t* block, int16_t* out) {
#if defined(__x86_64__) && defined(__GNUC__)
  if (UseVbmi2()) return PackVbmi2(block, out);
#endif
  const uint64_t mask = NonzeroMask(block);
  std::memcpy(out, &mask, sizeof mask);
  size_t n = 4;
  for (uint64_t m = mask; m != 0; m &= m - 1) out[n++] = block[std::countr_zero(m)];
  return n;
}

const int16_t* Unpack(const int16_t* in, int16_t* out) {
#if defined(__x86_64__) && defined(__GNUC__)
  if (UseVbmi2()) return UnpackVbmi2(in, out);
#endif
  uint64_t mask = 0;
  std::memcpy(&mask, in, sizeof mask);
  in += 4;
  std::fill(out, out + 64, int16_t{0});
  for (; mask != 0; mask &= mask - 1) out[std::countr_zero(mask)] = *in++;
  return in;
}

// Memory for the packed blocks of every strip: fixed chunks taken in turn from one block
// sized for a photograph's packed blocks (about a quarter of their coefficients), so the
// pages touched are about the bytes written, in few faults; chunks past it are allocated
// apart. Chunks are taken from any thread.
class ChunkArena {
 public:
  static constexpr size_t kChunk = size_t{1} << 15;  // values
  static constexpr size_t kSlack = 32;               // values a chunk's last block may be read past

  explicit ChunkArena(size_t values)
      : size_(values / kChunk * kChunk), block_(std::make_unique_for_overwrite<int16_t[]>(size_ + kSlack)) {}

  int16_t* Take() {
    const size_t at = next_.fetch_add(kChunk);
    if (at + kChunk <= size_) return block_.get() + at;
    std::lock_guard<std::mutex> lock(mutex_);
    return extra_.emplace_back(std::make_unique_for_overwrite<int16_t[]>(kChunk + kSlack)).get();
  }

 private:
  size_t size_;
  std::unique_ptr<int16_t[]> block_;
  std::atomic<size_t> next_{0};
  std::mutex mutex_;
  std::vector<std::unique_ptr<int16_t[]>> extra_;
};

// The stored blocks of a strip in coding order, as the first pass leaves them for the second:
// for each block a mask of its nonzero values (bit k for zig-zag position k, in four values)
// and those values in order. Quantized blocks are mostly zeros, so a strip takes a fraction
// of the memory its blocks would, and the second pass neither reads the picture nor
// transforms it again.
class PackedBlocks {
 public:
  void Add(const int16_t* block, ChunkArena& arena) {
    if (chunks_.empty() || ChunkArena::kChunk - used_ < 4 + 64 + 32) {  // a block never spans chunks
      if (!chunks_.empty()) ends_.push_back(used_);
      chunks_.push_back(arena.Take());
      used_ = 0;
    }
    used_ += Pack(block, chunks_.back() + used_);
  }

  // The next block, in the order added, into `out` (64 values).
  void Next(int16_t* out) {
    if (read_ == End(chunk_)) {
      ++chunk_;
      read_ = 0;
    }
    read_ = static_cast<size_t>(Unpack(chunks_[chunk_] + read_, out) - chunks_[chunk_]);
  }

 private:
  size_t End(size_t chunk) const { return chunk < ends_.size() ? ends_[chunk] : used_; }

  std::vector<int16_t*> chunks_;
  std::vector<size_t> ends_;  // the values used in each chunk before the last
  size_t used_ = 0;           // in the last chunk
  size_t chunk_ = 0, read_ = 0;
};

// The blocks of one unit, every component's stored rows one after another, and the memory
// its sampling works in; one per task, reused from unit to unit.
class UnitBlocks {
 public:
  UnitBlocks(const EncoderState& state, const std::vector<SampleGroup>& groups, const Layout& layout)
      : state_(state), groups_(groups), layout_(layout) {
    size_t floats = 0;
    for (const SampleGroup& group : groups) floats = std::max(floats, SampleScratchFloats(group));
    samples_.resize(floats);
    for (int32_t i = 0; i < layout.components; ++i)
      blocks_[i].resize(size_t(64) * layout.rows[i] * state.components[i].blocks_wide);
  }

  // Samples unit `u` of every component.
  void Sample(int32_t u) {
    for (size_t g = 0; g < groups_.size(); ++g) {
      const SampleGroup& group = groups_[g];
      int16_t* out[kMaxJobs] = {};
      int32_t rows = 0;
      for (int32_t i = 0; i < layout_.components; ++i) {
        if (layout_.group[i] != static_cast<int32_t>(g)) continue;
        out[layout_.job[i]] = blocks_[i].data();
        rows = layout_.rows[i];
      }
      const int32_t blocks_wide = group.g.cwp / 8;
      const RowRange blocks{u * rows, std::min((u + 1) * rows, group.g.chp / 8)};
      if (blocks.first >= blocks.last) continue;
      const AreaRows area = group.rows(8 * blocks.first, std::min(8 * blocks.last, group.height), memory_);
      for (int32_t by = blocks.first; by < blocks.last; ++by) {
        TransformBlockRow(area, group, by, samples_.data(), out);
        for (int32_t k = 0; k < group.job_count; ++k) out[k] += size_t(64) * blocks_wide;
      }
    }
  }

  // Blocks component i stores in unit u (whole block rows).
  int64_t StoredBlocks(int32_t i, int32_t u) const {
    const JpegComponent& c = state_.components[i];
    const int32_t rows = layout_.rows[i];
    return int64_t(std::clamp(c.blocks_high - u * rows, 0, rows)) * c.blocks_wide;
  }
  const int16_t* Blocks(int32_t i) const { return blocks_[i].data(); }

  // Puts back the stored blocks of unit u from the next blocks of `packed`.
  void Unpack(int32_t u, PackedBlocks& packed) {
    ForEachBlock(u, [&](int32_t, int16_t* block) {
      if (block != nullptr) packed.Next(block);
    });
  }

  // Visits the blocks of unit u in coding order: f(component, block or null for a dummy).
  template <class F>
  void ForEachBlock(int32_t u, F&& f) {
    for (int32_t n = 0; n < layout_.columns; ++n) {
      for (int32_t i = 0; i < layout_.components; ++i) {
        const JpegComponent& c = state_.components[i];
        for (int32_t r = 0; r < layout_.rows[i]; ++r) {
          const int32_t row = u * layout_.rows[i] + r;
          for (int32_t h = 0; h < layout_.cols[i]; ++h) {
            const int32_t col = n * layout_.cols[i] + h;
            const bool stored = row < c.blocks_high && col < c.blocks_wide;
            f(i, stored ? blocks_[i].data() + size_t(64) * (size_t(r) * c.blocks_wide + col) : nullptr);
          }
        }
      }
    }
  }

 private:
  const EncoderState& state_;
  const std::vector<SampleGroup>& groups_;
  const Layout& layout_;
  UninitialisedVector<float> samples_;
  std::array<Coefficients, 3> blocks_;
  BandMemory memory_;
};

// The UnitBlocks of the tasks running at once, each lent to one task at a time: both passes
// reuse the same memory, already faulted in, instead of fresh pages for every strip.
class UnitBlocksPool {
 public:
  UnitBlocksPool(const EncoderState& state, const std::vector<SampleGroup>& groups, const Layout& layout)
      : state_(state), groups_(groups), layout_(layout) {}

  // Runs f(blocks) with blocks no other task holds meanwhile.
  template <class F>
  void With(F&& f) {
    std::unique_ptr<UnitBlocks> blocks;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (!free_.empty()) {
        blocks = std::move(free_.back());
        free_.pop_back();
      }
    }
    if (!blocks) blocks = std::make_unique<UnitBlocks>(state_, groups_, layout_);
    f(*blocks);
    std::lock_guard<std::mutex> lock(mutex_);
    free_.push_back(std::move(blocks));
  }

 private:
  const EncoderState& state_;
  const std::vector<SampleGroup>& groups_;
  const Layout& layout_;
  std::mutex mutex_;
  std::vector<std::unique_ptr<UnitBlocks>> free_;
};

// What the first pass learns of one strip: its symbols (but the DC category of each
// component's first stored block, which depends on the strip before), and each component's
// first and last stored DC value.
struct StripCounts {
  SlotCounts counts{};
  std::array<int32_t, 3> first{}, last{};
  std::array<bool, 3> stored{};
};

// Adds the symbols of unit u, sampled into `blocks`, to the strip's.
void CountUnit(UnitBlocks& blocks, const Layout& layout, int32_t u, StripCounts& strip) {
  for (int32_t i = 0; i < layout.components; ++i)
    CountBlockAcSymbols(blocks.Blocks(i), blocks.StoredBlocks(i, u), strip.counts.ac[HuffSlot(i)]);
  blocks.ForEachBlock(u, [&](int32_t i, const int16_t* block) {
    SymbolCounts& dc = strip.counts.dc[HuffSlot(i)];
    if (block == nullptr) {
      ++dc[0];
      ++strip.counts.ac[HuffSlot(i)][kEob];
      return;
    }
    if (strip.stored[i])
      ++dc[Category(block[0] - strip.last[i])];
    else
      strip.first[i] = block[0];
    strip.stored[i] = true;
    strip.last[i] = block[0];
  });
}

// The first pass over a strip: each unit sampled, counted and packed.
void CountStrip(UnitBlocks& blocks, const Layout& layout, RowRange units, StripCounts& strip, PackedBlocks& packed,
                ChunkArena& arena) {
  for (int32_t u = units.first; u < units.last; ++u) {
    blocks.Sample(u);
    CountUnit(blocks, layout, u, strip);
    blocks.ForEachBlock(u, [&](int32_t, const int16_t* block) {
      if (block != nullptr) packed.Add(block, arena);
    });
  }
}

}  // namespace

bool CodedInOneScan(const std::vector<JpegComponent>& components) {
  return !components.empty() && components.size() <= 3 && PlanScans(components).size() == 1;
}

std::vector<uint8_t> EncodeInStrips(EncoderState& state, const std::vector<SampleGroup>& groups, int32_t threads) {
  const std::string comment = CommentBytes(state);
  if (!CodedInOneScan(state.components)) Raise(err::kSubscriptOutOfRange);
  for (const SampleGroup& group : groups) {
    if (group.width <= 0 || group.height <= 0) Raise(err::kSubscriptOutOfRange);
    for (int32_t k = 0; k < group.job_count; ++k) {
      JpegComponent& c = *group.jobs[k].component;
      c.blocks_wide = group.g.cwp / 8;
      c.blocks_high = group.g.chp / 8;
      c.coefficients = Coefficients();
      c.dc_values = Coefficients();
      c.sampled = false;
      c.counted = false;
    }
  }
  const Layout layout = LayoutOf(state, groups);
  const int32_t strips = threads == 1 ? 1 : std::max(1, std::min(4 * threads, layout.units / 2));

  std::vector<StripCounts> counted(static_cast<size_t>(strips));
  std::vector<PackedBlocks> packed(static_cast<size_t>(strips));
  int64_t block_count = 0;
  for (const JpegComponent& c : state.components) block_count += int64_t(c.blocks_wide) * c.blocks_high;
  auto arena_owned = std::make_shared<ChunkArena>(static_cast<size_t>(block_count) * 16 +
                                                  static_cast<size_t>(strips) * ChunkArena::kChunk);
  ChunkArena& arena = *arena_owned;
  UnitBlocksPool pool(state, groups, layout);
  RunTasks(strips, threads, [&](int32_t k) {
    const auto n = static_cast<size_t>(k);
    pool.With([&](UnitBlocks& blocks) {
      CountStrip(blocks, layout, StripRange(layout.units, strips, k), counted[n], packed[n], arena);
    });
  });
  // The strips in order: the predictions each starts from, and the DC category of each
  // component's first difference in it.
  SlotCounts total{};
  std::vector<std::array<int32_t, 3>> predictions(static_cast<size_t>(strips));
  std::array<int32_t, 3> prediction{0, 0, 0};
  for (size_t k = 0; k < counted.size(); ++k) {
    const StripCounts& strip = counted[k];
    predictions[k] = prediction;
    for (size_t slot = 0; slot < total.dc.size(); ++slot) {
      AddCounts(strip.counts.dc[slot], total.dc[slot]);
      AddCounts(strip.counts.ac[slot], total.ac[slot]);
    }
    for (int32_t i = 0; i < layout.components; ++i) {
      if (!strip.stored[i]) continue;
      ++total.dc[HuffSlot(i)][Category(strip.first[i] - prediction[i])];
      prediction[i] = strip.last[i];
    }
  }
  const int32_t estimate = BuildTables(state, total);

  // The second pass codes each strip from its packed blocks. The output room is one more task
  // of it: value-initialising a few megabytes of fresh pages is a millisecond of page faults
  // that would otherwise stand alone between the passes.
  const SlotTables slots = MakeSlotTables(state);
  const Scan scan = PlanScans(state.components).front();
  std::vector<StripBits> parts(static_cast<size_t>(strips));
  std::optional<OutputBuffer> room;
  RunTasks(strips + 1, threads, [&](int32_t task) {
    if (task == 0) {
      room.emplace(FileRoom(state, estimate));
      return;
    }
    const auto k = static_cast<size_t>(task - 1);
    ScanTables tables = TablesOfScan(slots, scan);
    tables.prediction = predictions[k];
    StripBits strip;
    const RowRange units = StripRange(layout.units, strips, task - 1);
    std::vector<ScanBlock> list;
    pool.With([&](UnitBlocks& blocks) {
      for (int32_t u = units.first; u < units.last; ++u) {
        blocks.Unpack(u, packed[k]);
        list.clear();
        blocks.ForEachBlock(u, [&](int32_t i, const int16_t* block) { list.push_back({block, i}); });
        CodeBlocks(list.data(), list.size(), tables, strip);
      }
    });
    packed[k] = PackedBlocks();
    parts[k] = std::move(strip);
  });
  std::vector<uint8_t> file = WriteFile(state, comment, std::move(*room), [&](const Scan&, BitWriter& bits) {
    bits.Reset();
    bits.AppendStripsAndFlush(parts, threads);
  });
  // The packed blocks' memory goes back on a pool thread while the caller writes the file.
  RunLater([arena_owned = std::move(arena_owned)]() mutable { arena_owned.reset(); });
  return file;
}

}  // namespace qor::jpeg
