// Runs a fuzz target without libFuzzer over the files and folders named on the command line
// (arguments starting with "-" are libFuzzer's and are skipped): the test suite replays every
// corpus with it, so the target's own checks run in every test run, and it reproduces a crash
// under gdb or valgrind. A crash names the input that caused it; an input over the target's
// memory budget (replay.h) fails the run; no input at all is a failure too (a corpus went missing).
#include <malloc.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "replay.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
extern "C" size_t QorFuzzMemoryBudget(const uint8_t* data, size_t size) __attribute__((weak));

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kUnderAsan = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kUnderAsan = true;
#else
constexpr bool kUnderAsan = false;
#endif
#else
constexpr bool kUnderAsan = false;
#endif

// The input being run, for the crash report (a signal handler may only write(2) it).
char g_current[4096];

void ReportCrash(int signal_number) {
  const char prefix[] = "\nreplay: crashed on ";
  (void)!write(2, prefix, sizeof prefix - 1);
  (void)!write(2, g_current, std::strlen(g_current));
  (void)!write(2, "\n", 1);
  ::signal(signal_number, SIG_DFL);
  ::raise(signal_number);
}

void ReportCrashes() {
  for (int s : {SIGABRT, SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGTRAP}) ::signal(s, ReportCrash);
}

// The files to run: those named, and every file under the folders named, in name order.
bool CollectInputs(int argc, char** argv, std::vector<std::filesystem::path>& inputs) {
  for (int i = 1; i < argc; ++i) {
    if (argv[i][0] == '-') continue;
    const std::filesystem::path path(argv[i]);
    std::error_code error;
    if (std::filesystem::is_directory(path, error)) {
      std::vector<std::filesystem::path> found;
      for (const auto& entry : std::filesystem::recursive_directory_iterator(path)) {
        if (entry.is_regular_file()) found.push_back(entry.path());
      }
      std::sort(found.begin(), found.end());
      inputs.insert(inputs.end(), found.begin(), found.end());
    } else if (std::filesystem::is_regular_file(path, error)) {
      inputs.push_back(path);
    } else {
      std::fprintf(stderr, "replay: %s is neither a file nor a folder\n", argv[i]);
      return false;
    }
  }
  return true;
}

// The process's peak resident size, which Linux lets a process reset to its current size.
class PeakMemory {
 public:
  PeakMemory() : resettable_(!kUnderAsan && Reset()) {}
  bool Measurable() const { return resettable_; }

  // Starts a measure: freed memory goes back to the system first, so the growth that follows
  // is what the input takes, not what the heap already held.
  void Start() {
    ::malloc_trim(0);
    Reset();
    start_ = ReadKib("VmHWM:");
  }
  size_t GrowthBytes() const {
    const size_t peak = ReadKib("VmHWM:");
    return peak > start_ ? (peak - start_) * 1024 : 0;
  }

 private:
  static bool Reset() {
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
    clear.flush();
    return static_cast<bool>(clear);
  }
  static size_t ReadKib(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
      if (line.rfind(field, 0) == 0) return std::strtoull(line.c_str() + std::strlen(field), nullptr, 10);
    }
    return 0;
  }

  bool resettable_;
  size_t start_ = 0;
};

std::vector<uint8_t> ReadInput(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::filesystem::path> inputs;
  if (!CollectInputs(argc, argv, inputs)) return 2;
  if (inputs.empty()) {
    std::fprintf(stderr, "replay: no inputs\n");
    return 2;
  }
  ReportCrashes();
  PeakMemory memory;
  const bool budgets = QorFuzzMemoryBudget != nullptr && memory.Measurable();
  size_t over = 0, largest = 0;
  std::string largest_name;
  for (const std::filesystem::path& path : inputs) {
    const std::string name = path.string();
    std::snprintf(g_current, sizeof g_current, "%s", name.c_str());
    const std::vector<uint8_t> bytes = ReadInput(path);
    // libFuzzer never passes a null pointer, even for an empty input.
    const uint8_t* data = bytes.empty() ? reinterpret_cast<const uint8_t*>("") : bytes.data();
    if (memory.Measurable()) memory.Start();
    LLVMFuzzerTestOneInput(data, bytes.size());
    if (!memory.Measurable()) continue;
    const size_t growth = memory.GrowthBytes();
    if (growth > largest) {
      largest = growth;
      largest_name = name;
    }
    const size_t budget = budgets ? QorFuzzMemoryBudget(data, bytes.size()) : 0;
    if (budget != 0 && growth > budget) {
      std::fprintf(stderr, "replay: %s took %zu KiB, over its budget of %zu KiB\n", name.c_str(), growth >> 10,
                   budget >> 10);
      ++over;
    }
  }
  std::printf("replay: %zu inputs", inputs.size());
  if (memory.Measurable()) {
    std::printf(", largest peak growth %zu KiB (%s)%s", largest >> 10, largest_name.c_str(),
                budgets ? ", budgets checked" : "");
  }
  std::printf("\n");
  return over == 0 ? 0 : 1;
}
