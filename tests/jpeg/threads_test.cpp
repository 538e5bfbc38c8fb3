// One image encoded on several threads: sampling, counting and coding in strips must give the
// file of one thread byte for byte, for any size (down to less than one strip per thread),
// sampling and thread count; and the thread count itself follows the caller, QOR_THREADS
// and the image size. The bytes do not depend on the instruction set either.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <future>
#include <memory>
#include <stdexcept>
#include <thread>

#include "jpeg_peer.h"
#include "jpeg_test_util.h"
#include "qor/imaging/jpeg/cJpeg.h"
#include "qor/imaging/jpeg/encoder_state.h"
#include "qor/imaging/jpeg/pixel_rows.h"
#include "qor/imaging/jpeg/simd_level.h"
#include "qor/imaging/jpeg/strips.h"
#include "qor/platform/cpu/UsableCores.h"
#include "source_dc.h"

namespace qor::jpeg {
namespace {

// How the file is made: sampled and stored first, then written (SampleHDC, EncodeToMemory),
// or wanted at once (EncodeHdc: on several threads coded strip by strip as it is sampled).
enum class Path { kStored, kAtOnce };

std::vector<uint8_t> EncodeOn(int32_t threads, gdi::HDC dc, int w, int h, const int f[6], Path path = Path::kStored) {
  cJpeg jpeg;
  jpeg.Threads(threads);
  jpeg.SetSamplingFrequencies(f[0], f[1], f[2], f[3], f[4], f[5]);
  if (path == Path::kAtOnce) {
    std::vector<uint8_t> file;
    EXPECT_EQ(EncodeHdc(jpeg, dc, w, h, file), 0);
    return file;
  }
  EXPECT_EQ(jpeg.SampleHDC(dc, w, h), 0);
  return jpeg.EncodeToMemory();
}

TEST(EncoderThreadsTest, EveryThreadCountGivesTheBytesOfOne) {
  // 4:2:0, 4:4:4, 4:2:2, 4:1:1, thirds, cells of 4/3 and 3/2 pixels, greyscale.
  const int samplings[][6] = {{2, 2, 1, 1, 1, 1}, {1, 1, 1, 1, 1, 1}, {2, 1, 1, 1, 1, 1}, {4, 1, 1, 1, 1, 1},
                              {4, 1, 2, 1, 1, 1}, {3, 2, 1, 1, 1, 1}, {3, 3, 1, 1, 1, 1}, {4, 4, 3, 3, 1, 1},
                              {3, 2, 2, 1, 1, 1}, {1, 1, 0, 0, 0, 0}, {4, 4, 1, 1, 1, 1}, {1, 1, 2, 2, 1, 1}};
  // From one pixel and sizes below one MCU row per thread up to many rows per strip; 4x4
  // with 2x2 chroma has more than 10 blocks per MCU and codes its components in two scans.
  // Subsampled components are rendered in bands of a strip each; sizes that do not divide
  // into whole sample cells extend the rows of each band (640x200: several bands of whole
  // cells; 517x389 and 61x200: cut cells).
  const int sizes[][2] = {{1, 1}, {9, 7}, {33, 17}, {64, 48}, {130, 47}, {61, 200}, {640, 200}, {517, 389}};
  for (const auto& size : sizes) {
    const int w = size[0], h = size[1];
    const std::vector<uint8_t> rgb = test::PhotoLike(w, h, w * 3 + h);
    test::SourceDc source(rgb, w, h);
    for (const auto& f : samplings) {
      const std::vector<uint8_t> one = EncodeOn(1, source.Dc(), w, h, f);
      ASSERT_FALSE(one.empty());
      for (int32_t threads : {1, 2, 3, 8, 64}) {
        SCOPED_TRACE(testing::Message() << w << "x" << h << " " << f[0] << "x" << f[1] << "," << f[2] << "x" << f[3]
                                        << "," << f[4] << "x" << f[5] << " on " << threads);
        if (threads > 1) {
          EXPECT_EQ(EncodeOn(threads, source.Dc(), w, h, f), one);
        }
        EXPECT_EQ(EncodeOn(threads, source.Dc(), w, h, f, Path::kAtOnce), one);
      }
    }
  }
}

// The vector paths of every instruction set the processor has (AVX-512, AVX2, the x86-64
// baseline; levels it lacks fall back to the best it has) give the same bytes, on one thread
// and on several.
TEST(EncoderThreadsTest, EveryInstructionSetGivesTheBytesOfTheBaseline) {
  struct Restore {
    ~Restore() { LimitSimdLevel(SimdLevel::kAvx512); }
  } restore;
  const int samplings[][6] = {{2, 2, 1, 1, 1, 1}, {1, 1, 1, 1, 1, 1}, {1, 1, 0, 0, 0, 0}, {3, 2, 1, 1, 1, 1}};
  const int sizes[][2] = {{1, 1}, {13, 9}, {130, 47}, {517, 389}};
  for (const auto& size : sizes) {
    const int w = size[0], h = size[1];
    const std::vector<uint8_t> rgb = test::PhotoLike(w, h, w + 7 * h);
    test::SourceDc source(rgb, w, h);
    for (const auto& f : samplings) {
      LimitSimdLevel(SimdLevel::kBaseline);
      ASSERT_EQ(ActiveSimdLevel(), SimdLevel::kBaseline);
      const std::vector<uint8_t> baseline = EncodeOn(1, source.Dc(), w, h, f);
      ASSERT_FALSE(baseline.empty());
      for (SimdLevel level : {SimdLevel::kAvx2, SimdLevel::kAvx512}) {
        LimitSimdLevel(level);
        for (int32_t threads : {1, 4}) {
          SCOPED_TRACE(testing::Message() << w << "x" << h << " " << f[0] << "x" << f[1] << " level "
                                          << static_cast<int>(ActiveSimdLevel()) << " on " << threads);
          EXPECT_EQ(EncodeOn(threads, source.Dc(), w, h, f), baseline);
          EXPECT_EQ(EncodeOn(threads, source.Dc(), w, h, f, Path::kAtOnce), baseline);
        }
      }
    }
  }
}

TEST(EncoderThreadsTest, SamplerCountsGiveTheTablesOfCountingTheBlocks) {
  // The statistics the sampler keeps (on 1 and 4 threads, whole, in place and banded
  // renderings, dummy blocks, two scans) must make the file that counting the stored blocks
  // again makes.
  const int samplings[][6] = {{2, 2, 1, 1, 1, 1}, {1, 1, 1, 1, 1, 1}, {4, 4, 1, 1, 1, 1}, {1, 1, 2, 2, 1, 1}};
  const int sizes[][2] = {{9, 7}, {130, 47}, {640, 200}};
  for (const auto& size : sizes) {
    const int w = size[0], h = size[1];
    const std::vector<uint8_t> rgb = test::PhotoLike(w, h, w + 7 * h);
    test::SourceDc source(rgb, w, h);
    for (const auto& f : samplings) {
      for (int32_t threads : {1, 4}) {
        SCOPED_TRACE(testing::Message() << w << "x" << h << " " << f[0] << "x" << f[1] << " on " << threads);
        cJpeg jpeg;
        jpeg.Threads(threads);
        jpeg.SetSamplingFrequencies(f[0], f[1], f[2], f[3], f[4], f[5]);
        ASSERT_EQ(jpeg.SampleHDC(source.Dc(), w, h), 0);
        for (const JpegComponent& c : StateOf(jpeg).components) ASSERT_TRUE(c.counted);
        const std::vector<uint8_t> kept = jpeg.EncodeToMemory();
        for (JpegComponent& c : StateOf(jpeg).components) c.counted = false;
        EXPECT_EQ(jpeg.EncodeToMemory(), kept);
      }
    }
  }
}

TEST(EncoderThreadsTest, ManyThreadFileDecodesAsTheSourceLooks) {
  // Strips joined at every bit alignment: the peer decoder must read the whole scan.
  const int w = 640, h = 480, f[6] = {2, 2, 1, 1, 1, 1};
  const std::vector<uint8_t> rgb = test::PhotoLike(w, h, 5);
  test::SourceDc source(rgb, w, h);
  const test::PeerImage image = test::PeerDecode(EncodeOn(15, source.Dc(), w, h, f, Path::kAtOnce));
  ASSERT_TRUE(image.ok) << image.error;
  EXPECT_EQ(image.warnings, 0);
  ASSERT_EQ(image.width, w);
  ASSERT_EQ(image.height, h);
  ASSERT_EQ(image.pixels.size(), rgb.size());
  double squared = 0;
  for (size_t i = 0; i < rgb.size(); ++i)
    squared += (double(rgb[i]) - image.pixels[i]) * (double(rgb[i]) - image.pixels[i]);
  EXPECT_LT(squared / rgb.size(), 40.0);
}

TEST(EncoderThreadsTest, DenseBlocksCodedAsSampledGiveTheBytesOfOne) {
  // Noise at quality 100 keeps nearly every value of every block: the packed blocks of the
  // strips outgrow the memory sized for a photograph's.
  const int w = 640, h = 480, f[6] = {1, 1, 1, 1, 1, 1};
  std::vector<uint8_t> rgb(size_t(w) * h * 3);
  uint32_t state = 12345;
  for (uint8_t& b : rgb) b = static_cast<uint8_t>((state = state * 1664525u + 1013904223u) >> 24);
  test::SourceDc source(rgb, w, h);
  auto encode = [&](int32_t threads, Path path) {
    cJpeg jpeg;
    jpeg.Quality(100);
    jpeg.Threads(threads);
    jpeg.SetSamplingFrequencies(f[0], f[1], f[2], f[3], f[4], f[5]);
    std::vector<uint8_t> file;
    if (path == Path::kAtOnce) {
      EXPECT_EQ(EncodeHdc(jpeg, source.Dc(), w, h, file), 0);
      return file;
    }
    EXPECT_EQ(jpeg.SampleHDC(source.Dc(), w, h), 0);
    return jpeg.EncodeToMemory();
  };
  const std::vector<uint8_t> one = encode(1, Path::kStored);
  for (int32_t threads : {2, 8}) EXPECT_EQ(encode(threads, Path::kAtOnce), one) << threads;
}

TEST(EncoderThreadsTest, FileCodedAsSampledLeavesNoSampledImage) {
  // The strips' blocks are gone once coded: a later write must refuse rather than write an
  // empty or stale image.
  const int w = 130, h = 47, f[6] = {2, 2, 1, 1, 1, 1};
  const std::vector<uint8_t> rgb = test::PhotoLike(w, h, 3);
  test::SourceDc source(rgb, w, h);
  cJpeg jpeg;
  jpeg.Threads(4);
  std::vector<uint8_t> file;
  ASSERT_EQ(EncodeHdc(jpeg, source.Dc(), w, h, file), 0);
  EXPECT_EQ(file, EncodeOn(1, source.Dc(), w, h, f));
  EXPECT_TRUE(::qor::test::RaisesError([&] { (void)jpeg.EncodeToMemory(); }, 9));
}

TEST(EncoderThreadsTest, CountFollowsCallerEnvironmentAndSize) {
  const unsigned cores = platform::UsableCores();
  unsetenv("QOR_THREADS");
  EXPECT_EQ(EncoderThreads(0, kParallelPixels - 1), 1);
  EXPECT_EQ(EncoderThreads(0, kParallelPixels), static_cast<int32_t>(cores));
  EXPECT_EQ(EncoderThreads(3, 10), 3);
  const struct {
    const char* value;
    int32_t small_image;  // threads for an image below a megapixel
  } cases[] = {{"5", 5}, {"1", 1}, {"0", 1}, {"-2", 1}, {"4x", 1}, {"", 1}, {"99999999999", 256}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    setenv("QOR_THREADS", c.value, 1);
    EXPECT_EQ(EncoderThreads(0, 100), c.small_image);
    EXPECT_EQ(EncoderThreads(2, 100), 2) << "the caller's number comes first";
  }
  unsetenv("QOR_THREADS");
}

TEST(EncoderThreadsTest, TaskFailureReachesTheCaller) {
  std::atomic<int> ran{0};
  EXPECT_THROW(RunTasks(50, 4,
                        [&](int32_t i) {
                          ++ran;
                          if (i == 7) throw std::runtime_error("strip 7");
                        }),
               std::runtime_error);
  EXPECT_GE(ran.load(), 8);
  const RowRange last = StripRange(10, 3, 2);
  EXPECT_EQ(last.first, 6);
  EXPECT_EQ(last.last, 10);
}

// True when two tasks run at the same time: each waits (up to 20 s) for the other to start.
bool TwoTasksMeet() {
  std::atomic<int> started{0};
  std::atomic<bool> met{true};
  RunTasks(2, 2, [&](int32_t) {
    ++started;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (started.load() < 2)
      if (std::chrono::steady_clock::now() > until) {
        met = false;
        return;
      }
  });
  return met;
}

TEST(EncoderThreadsTest, ChildOfAForkGetsThreadsOfItsOwn) {
  // The parent's pool threads do not exist in a child: it must start its own rather than wait
  // for them, and must not find the pool's lock held by a thread that is gone.
  ASSERT_TRUE(TwoTasksMeet());
  const pid_t child = fork();
  ASSERT_NE(child, -1);
  if (child == 0) _exit(TwoTasksMeet() ? 0 : 1);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the child ran its tasks one after the other";
  EXPECT_TRUE(TwoTasksMeet()) << "the parent keeps its pool";
}

TEST(EncoderThreadsTest, LaterTaskRunsOnAPoolThreadAndReleasesWhatItHolds) {
  ASSERT_TRUE(TwoTasksMeet());  // a pool thread is parked now
  std::promise<std::thread::id> ran_on;
  std::future<std::thread::id> ran = ran_on.get_future();
  auto held = std::make_shared<int>(1);
  const std::weak_ptr<int> watch = held;
  RunLater([&ran_on, held = std::move(held)] { ran_on.set_value(std::this_thread::get_id()); });
  ASSERT_EQ(ran.wait_for(std::chrono::seconds(20)), std::future_status::ready);
  EXPECT_NE(ran.get(), std::this_thread::get_id());
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!watch.expired() && std::chrono::steady_clock::now() < until) std::this_thread::yield();
  EXPECT_TRUE(watch.expired()) << "the task's captures outlive it";
  // A failing task is dropped; the pool goes on working.
  RunLater([] { throw std::runtime_error("dropped"); });
  EXPECT_TRUE(TwoTasksMeet());
}

}  // namespace
}  // namespace qor::jpeg
