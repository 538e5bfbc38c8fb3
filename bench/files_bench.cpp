// File operations side by side with what the C library and the standard library offer:
// the wildcard matcher against fnmatch, the replace-through-a-temporary copy and write against
// std::filesystem::copy_file and a plain stream write, and QorZip against zlib's deflate alone.
#include <benchmark/benchmark.h>
#include <fnmatch.h>
#include <stdlib.h>
#include <zlib.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <vector>

#include "qor/archive/QorZip.h"
#include "qor/files/AppFolder.h"
#include "qor/files/QorSistemaArchivos.h"
#include "qor/platform/fs/FileListBox.h"
#include "qor/platform/fs/SharedLibrary.h"
#include "qor/platform/fs/Wildcard.h"

namespace {

namespace fs = std::filesystem;

// A temporary folder that lives as long as the object. The destructor deletes the whole tree, so
// everything using the files must finish before the object goes out of scope.
struct Scratch {
  fs::path dir;
  Scratch() {
    // mkdtemp overwrites the six X characters in place, so the template needs a writable string;
    // the path then takes its own copy of the result.
    std::string t = (fs::temp_directory_path() / "qorbench-XXXXXX").string();
    dir = ::mkdtemp(t.data());
  }
  ~Scratch() { fs::remove_all(dir); }
};

// The seed is fixed, so both matchers get the same 1,000 names. The extensions rotate by i % 5,
// giving 200 names each, and the last 200 have no dot at all.
std::vector<std::string> Names() {
  std::vector<std::string> names;
  std::mt19937 random(7);
  const char* exts[] = {".txt", ".jpg", ".PNG", ".tar.gz", ""};
  for (int i = 0; i < 1000; ++i) {
    std::string n = "archivo_" + std::to_string(random() % 100000);
    names.push_back(n + exts[i % 5]);
  }
  return names;
}

// The last pattern has five stars, so a matcher has many ways to split a name before it can accept
// or reject it.
const char* kPatterns[] = {"*.txt", "archivo_1*.*", "*_?2*", "*a*r*c*h*.gz"};

void BM_WildcardMatch(benchmark::State& state) {
  std::vector<qor::Text> names;
  // Names and patterns are converted before the loop so that only matching is timed.
  for (const std::string& n : Names()) names.push_back(qor::FromUtf8(n));
  std::vector<qor::Text> patterns;
  for (const char* p : kPatterns) patterns.push_back(qor::FromUtf8(p));
  size_t hits = 0;
  for (auto _ : state) {
    for (const qor::Text& p : patterns) {
      for (const qor::Text& n : names) hits += qor::platform::WildcardMatch(p, n);
    }
  }
  benchmark::DoNotOptimize(hits);
  // One item is one name tried against one pattern: 1,000 × 4 = 4,000 per iteration.
  state.SetItemsProcessed(state.iterations() * names.size() * patterns.size());
}
BENCHMARK(BM_WildcardMatch);

void BM_FnmatchCaseFold(benchmark::State& state) {
  std::vector<std::string> names = Names();
  size_t hits = 0;
  for (auto _ : state) {
    for (const char* p : kPatterns) {
      // fnmatch returns 0 for a match, so the comparison turns that into 1 for the count.
      for (const std::string& n : names) hits += ::fnmatch(p, n.c_str(), FNM_CASEFOLD) == 0;
    }
  }
  benchmark::DoNotOptimize(hits);
  state.SetItemsProcessed(state.iterations() * names.size() * std::size(kPatterns));
}
BENCHMARK(BM_FnmatchCaseFold);

// Partly compressible data, the same on every call for a given size. In each run of 251 bytes the
// first 200 cycle through 'a' to 'g' and the other 51 are pseudo-random: index 199 gives 'd' (199
// % 7 = 3), index 200 a random byte.
std::vector<uint8_t> Bytes(size_t size) {
  std::vector<uint8_t> bytes(size);
  std::mt19937 random(1);
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(i % 251 < 200 ? 'a' + i % 7 : random());
  return bytes;
}

void BM_CopiarArchivo(benchmark::State& state) {
  Scratch s;
  std::vector<uint8_t> bytes = Bytes(static_cast<size_t>(state.range(0)));
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // file before it is copied.
  std::ofstream(s.dir / "origen.bin", std::ios::binary).write(reinterpret_cast<char*>(bytes.data()), bytes.size());
  qor::QorSistemaArchivos fs;
  qor::Text from = qor::FromUtf8((s.dir / "origen.bin").string());
  qor::Text to = qor::FromUtf8((s.dir / "destino.bin").string());
  for (auto _ : state) {
    // Each copy starts without a destination, and this removal is part of the measured time.
    // Before :: the name fs still means the namespace, because that lookup ignores the variable
    // fs.
    fs::remove(s.dir / "destino.bin");
    // Starts at a value other than the expected 1, so a call that leaves it untouched is reported
    // as failed.
    uint8_t action = 9;
    fs.CopiarArchivo(from, to, action);
    if (action != 1) state.SkipWithError("copy failed");
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_CopiarArchivo)->Range(1 << 10, 1 << 24);

void BM_StdCopyFile(benchmark::State& state) {
  Scratch s;
  std::vector<uint8_t> bytes = Bytes(static_cast<size_t>(state.range(0)));
  std::ofstream(s.dir / "origen.bin", std::ios::binary).write(reinterpret_cast<char*>(bytes.data()), bytes.size());
  for (auto _ : state) {
    // From the second iteration the destination exists, and without this option copy_file would
    // throw.
    fs::copy_file(s.dir / "origen.bin", s.dir / "destino.bin", fs::copy_options::overwrite_existing);
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_StdCopyFile)->Range(1 << 10, 1 << 24);

void BM_BytesToFile(benchmark::State& state) {
  Scratch s;
  std::vector<uint8_t> bytes = Bytes(static_cast<size_t>(state.range(0)));
  qor::QorSistemaArchivos fs;
  qor::Text folder = qor::FromUtf8(s.dir.string() + "/");
  for (auto _ : state) {
    if (fs.BytesToFile(bytes, u"Prueba", u".bin", &folder).empty()) state.SkipWithError("write failed");
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_BytesToFile)->Range(1 << 10, 1 << 24);

void BM_StreamWrite(benchmark::State& state) {
  Scratch s;
  std::vector<uint8_t> bytes = Bytes(static_cast<size_t>(state.range(0)));
  for (auto _ : state) {
    // The stream closes at the end of each iteration, so opening, flushing and closing are all
    // timed.
    std::ofstream out(s.dir / "Prueba.bin", std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_StreamWrite)->Range(1 << 10, 1 << 24);

// Both compression benchmarks process 20 × 256 KiB = 5 MiB per iteration, which keeps their byte
// rates comparable.
constexpr int kZipFiles = 20;
constexpr size_t kZipFileSize = 256 * 1024;

void BM_Comprimir(benchmark::State& state) {
  // A value already in the environment wins; otherwise the variable is set for the rest of the
  // process.
  if (!getenv("QOR_ZIPDLL_PATH")) {
    setenv("QOR_ZIPDLL_PATH", fs::path(qor::platform::ProgramFolder()).parent_path().c_str(), 1);
  }
  Scratch s;
  fs::create_directory(s.dir / "Datos");
  std::vector<uint8_t> bytes = Bytes(kZipFileSize);
  for (int i = 0; i < kZipFiles; ++i) {
    std::ofstream(s.dir / "Datos" / ("f" + std::to_string(i) + ".bin"), std::ios::binary)
        .write(reinterpret_cast<char*>(bytes.data()), bytes.size());
  }
  fs::path cwd = fs::current_path();
  qor::files::SetAppFolder(qor::FromUtf8(s.dir.string()));
  auto box = std::make_shared<qor::platform::FileListBox>();
  box->SetPath(qor::FromUtf8((s.dir / "Datos").string()));
  qor::QorZip zip;
  for (auto _ : state) {
    // Removing the previous archive makes the exists check below prove that this iteration wrote
    // one.
    fs::remove(s.dir / "Datos.zip");
    if (!zip.Comprimir(box) || !fs::exists(s.dir / "Datos.zip")) state.SkipWithError("archive not written");
  }
  // Restored before Scratch deletes its tree, so the process cannot be left inside a removed
  // folder.
  fs::current_path(cwd);
  state.SetBytesProcessed(state.iterations() * kZipFiles * kZipFileSize);
}
BENCHMARK(BM_Comprimir)->Unit(benchmark::kMillisecond);

// The floor: deflating the same bytes in memory with zlib, no files and no archive.
void BM_ZlibDeflateSameBytes(benchmark::State& state) {
  std::vector<uint8_t> bytes = Bytes(kZipFileSize);
  // compressBound gives the worst-case size, so the output fits even if the data does not shrink.
  std::vector<uint8_t> out(compressBound(kZipFileSize));
  for (auto _ : state) {
    for (int i = 0; i < kZipFiles; ++i) {
      // compress2 reads size as the buffer's capacity and overwrites it with the compressed
      // length, so it must be reset before every call.
      uLongf size = out.size();
      compress2(out.data(), &size, bytes.data(), bytes.size(), Z_DEFAULT_COMPRESSION);
      benchmark::DoNotOptimize(size);
    }
  }
  state.SetBytesProcessed(state.iterations() * kZipFiles * kZipFileSize);
}
BENCHMARK(BM_ZlibDeflateSameBytes)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
