#include "qor/platform/zipdll/packer.h"

#include <libdeflate.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "qor/platform/zipdll/zip_format.h"

namespace zipdll {
namespace {

constexpr int kLevel = 6;  // what zip tools use by default: near the best size for a fraction of the time
constexpr size_t kHeldBytes = 256u << 20;  // read and compressed bytes held ahead of the writer at most
constexpr uint64_t kBytesPerThread = 1u << 20;
constexpr uint64_t kFilesPerThread = 128;
constexpr size_t kBatchFiles = 32;            // files a worker takes at once at most
constexpr uint64_t kBatchBytes = 512u << 10;  // and the bytes they may hold
constexpr size_t kBlockSize = 256u << 10;     // packed data of small files shares blocks this large

}  // namespace

struct Packer::Compressor {
  libdeflate_compressor* state = libdeflate_alloc_compressor(kLevel);
  std::vector<unsigned char> input;  // the file read, kept from file to file
  // The block the next files' data goes into, one allocation for many small files.
  std::shared_ptr<unsigned char[]> block;
  size_t used = 0, capacity = 0;
  ~Compressor() {
    if (state) libdeflate_free_compressor(state);
  }
  // Room for `length` bytes of packed data: in the current block while it has room; a file
  // too large for a block gets its own, which nothing else keeps.
  unsigned char* Room(size_t length, Packed& p) {
    if (length > kBlockSize) {
      p.block.reset(new unsigned char[length]);
      return p.block.get();
    }
    if (length > capacity - used) {
      block.reset(new unsigned char[kBlockSize]);
      capacity = kBlockSize;
      used = 0;
    }
    p.block = block;
    return block.get() + used;
  }
  // The data of `p` ends in the current block: the next file's starts after it.
  void Used(const Packed& p) {
    if (p.block == block) used += p.length;
  }
};

Packer::Packer(int root, std::vector<const Member*> files, unsigned threads)
    : root_(root), files_(std::move(files)), results_(files_.size()), packed_(files_.size(), 0) {
  // A thread is worth its start and its share of the locking for a megabyte or more, or for
  // a hundred small files or more (each costs its opening and the compressor's set-up).
  uint64_t bytes = 0;
  for (const Member* m : files_) bytes += m->size;
  threads = static_cast<unsigned>(
      std::min<uint64_t>({threads, files_.size(), bytes / kBytesPerThread + files_.size() / kFilesPerThread + 1}));
  if (threads <= 1) {
    inline_ = std::make_unique<Compressor>();
    return;
  }
  threads_ = threads;
  window_ = kBatchFiles * (4 * static_cast<size_t>(threads) + 8);
  for (unsigned i = 0; i < threads; ++i) workers_.emplace_back([this] { Work(); });
}

Packer::~Packer() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  room_.notify_all();
  for (std::thread& t : workers_) t.join();
}

Packed Packer::Take() {
  const size_t index = taken_;
  if (inline_) {
    ++taken_;
    return Pack(*files_[index], *inline_);
  }
  std::unique_lock<std::mutex> lock(mutex_);
  ready_.wait(lock, [&] { return packed_[index] != 0; });
  Packed p = std::move(results_[index]);
  held_ -= p.cost;
  ++taken_;
  lock.unlock();
  room_.notify_one();
  return p;
}

// Each worker takes the next files in order, a batch of small ones at a time (so the lock
// is taken once per batch, not per file), while the window has room; the file the writer
// waits for is always let in, so the window never stops the whole.
void Packer::Work() {
  Compressor compressor;
  std::vector<Packed> batch;
  std::unique_lock<std::mutex> lock(mutex_);
  while (true) {
    room_.wait(lock, [&] {
      return stop_ || next_ == files_.size() || next_ == taken_ || (next_ < taken_ + window_ && held_ < kHeldBytes);
    });
    if (stop_ || next_ == files_.size()) return;
    const size_t first = next_;
    // Batches shrink towards the end, so no worker is left with a long one while the others
    // have nothing to do.
    const size_t most = std::clamp<size_t>((files_.size() - next_) / (2 * threads_), 1, kBatchFiles);
    uint64_t bytes = 0;
    do {
      const size_t cost = static_cast<size_t>(std::min<uint64_t>(files_[next_]->size, kWholeFileLimit)) * 2;
      held_ += cost;
      bytes += cost;
      ++next_;
    } while (next_ < files_.size() && next_ - first < most && bytes < kBatchBytes && next_ < taken_ + window_ &&
             held_ < kHeldBytes);
    const size_t end = next_;
    lock.unlock();
    batch.clear();
    for (size_t i = first; i < end; ++i) {
      batch.push_back(Pack(*files_[i], compressor));
      batch.back().cost = static_cast<size_t>(std::min<uint64_t>(files_[i]->size, kWholeFileLimit)) * 2;
    }
    lock.lock();
    for (size_t i = first; i < end; ++i) {
      results_[i] = std::move(batch[i - first]);
      packed_[i] = 1;
    }
    if (taken_ >= first && taken_ < end) ready_.notify_one();
    if (next_ < files_.size() && next_ < taken_ + window_ && held_ < kHeldBytes) room_.notify_one();
  }
}

Packed Packer::Pack(const Member& m, Compressor& compressor) {
  Packed p;
  struct stat st {};
  Descriptor fd{OpenBelow(root_, m.Below(), &st)};
  if (fd.fd < 0) {
    p.failed = true;
    p.problem = "no se puede leer " + m.path + ": " + std::strerror(errno);
    return p;
  }
  if (static_cast<uint64_t>(st.st_size) > kWholeFileLimit) {
    p.streamed = true;
    return p;
  }
  // Read to the end, even past the size seen (the file may be growing), up to the limit. A
  // read that stops at the size seen is the end: the file as it was when opened.
  std::vector<unsigned char>& raw = compressor.input;
  if (raw.size() < static_cast<size_t>(st.st_size) + 1) raw.resize(static_cast<size_t>(st.st_size) + 1);
  size_t have = 0;
  while (true) {
    if (have == raw.size()) {
      if (raw.size() > kWholeFileLimit) {
        p.streamed = true;
        return p;
      }
      raw.resize(std::min<size_t>(raw.size() * 2, kWholeFileLimit + 1));
    }
    const ssize_t n = ::read(fd.fd, raw.data() + have, raw.size() - have);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      p.failed = true;
      p.problem = "no se puede leer " + m.path + ": " + std::strerror(errno);
      return p;
    }
    if (n == 0) break;
    have += static_cast<size_t>(n);
    if (have == static_cast<size_t>(st.st_size)) break;  // short of the buffer, which has a byte more
  }
  p.size = have;
  p.crc = static_cast<uint32_t>(libdeflate_crc32(0, raw.data(), have));
  const size_t bound = libdeflate_deflate_compress_bound(compressor.state, have);
  unsigned char* out = compressor.Room(std::max(bound, have), p);
  const size_t n =
      compressor.state && have ? libdeflate_deflate_compress(compressor.state, raw.data(), have, out, bound) : 0;
  if (n > 0 && n < have) {  // deflate shrank it
    p.method = kDeflated;
    p.length = n;
  } else {
    p.method = kStored;
    std::memcpy(out, raw.data(), have);
    p.length = have;
  }
  p.data = out;
  compressor.Used(p);
  return p;
}

}  // namespace zipdll
