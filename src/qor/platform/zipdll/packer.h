// Reads and deflates the files of an archive on every core, ahead of the writer, which takes
// them in order. Each worker keeps one compressor for all its files. What is held at once is
// bounded: a window of files and of bytes; a file too large to hold whole is left to the
// writer, which streams it.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "qor/platform/zipdll/members.h"

namespace zipdll {

/// Files larger than this are streamed by the writer rather than held whole.
inline constexpr uint64_t kWholeFileLimit = 16u << 20;

struct Packed {
  bool failed = false;    // the file could not be read (`problem` says why)
  bool streamed = false;  // too large to hold: the writer reads it itself
  std::string problem;
  uint16_t method = 0;  // kStored or kDeflated
  uint32_t crc = 0;
  uint64_t size = 0;                       // the bytes read
  std::shared_ptr<unsigned char[]> block;  // holds the data, shared by the files packed after it
  const unsigned char* data = nullptr;     // as stored in the archive
  size_t length = 0;                       // of data
  size_t cost = 0;                         // bytes held, given back when taken
};

class Packer {
 public:
  /// Starts packing `files` (read below the open folder `root`) on up to `threads` threads,
  /// fewer when there is little to deflate; with one, each file is packed when it is taken.
  Packer(int root, std::vector<const Member*> files, unsigned threads);
  ~Packer();
  Packer(const Packer&) = delete;
  Packer& operator=(const Packer&) = delete;

  /// The next file's result, in order (waits for it).
  Packed Take();

 private:
  struct Compressor;
  void Work();
  Packed Pack(const Member& m, Compressor& compressor);

  int root_;
  std::vector<const Member*> files_;
  std::vector<Packed> results_;
  std::vector<char> packed_;
  std::mutex mutex_;
  std::condition_variable room_;   // the window moved: a worker may take the next file
  std::condition_variable ready_;  // the file the writer waits for is packed
  size_t window_ = 0;              // files packed ahead of the writer at most
  size_t threads_ = 0;             // the workers
  size_t next_ = 0, taken_ = 0, held_ = 0;
  bool stop_ = false;
  std::unique_ptr<Compressor> inline_;  // the taker's own, when there are no workers
  std::vector<std::thread> workers_;
};

}  // namespace zipdll
