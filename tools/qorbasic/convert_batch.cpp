#include "convert_batch.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <thread>

#include "Command.h"
#include "qor/core/ErrorInfo.h"
#include "qor/core/Regional.h"

namespace qor::tool {

namespace {

// One line redrawn in place: "[#######.............]  12/40".
class ProgressBar {
 public:
  ProgressBar(size_t total, bool draw) : total_(total), draw_(draw) {}
  void Step() {
    std::lock_guard<std::mutex> lock(mutex_);
    ++done_;
    if (!draw_) return;
    const size_t width = 30, filled = total_ == 0 ? width : done_ * width / total_;
    std::fprintf(stderr, "\r[%s%s] %zu/%zu", std::string(filled, '#').c_str(), std::string(width - filled, '.').c_str(),
                 done_, total_);
    if (done_ == total_) std::fputc('\n', stderr);
    std::fflush(stderr);
  }

 private:
  std::mutex mutex_;
  size_t total_, done_ = 0;
  bool draw_;
};

}  // namespace

std::string BatchOutputPath(const std::string& input, const std::string& folder, const std::string& ext) {
  std::string name = input.substr(input.find_last_of("/\\") + 1);
  const size_t dot = name.find_last_of('.');
  if (dot != std::string::npos && dot > 0) name.resize(dot);
  return (std::filesystem::path(folder) / (name + ext)).string();
}

size_t RunBatch(const std::vector<std::string>& inputs, const std::string& folder, const std::string& ext,
                const ConvertOne& convert, unsigned threads) {
  if (threads == 0) threads = std::max(1u, std::thread::hardware_concurrency());
  threads = static_cast<unsigned>(std::min<size_t>(threads, inputs.size()));
  std::vector<std::string> failures(inputs.size());
  std::atomic<size_t> next{0};
  ProgressBar bar(inputs.size(), StderrIsTerminal());
  const RegionalSettings regional = Regional();  // workers use the caller's conventions

  auto worker = [&] {
    SetThreadRegional(regional);
    for (size_t i = next++; i < inputs.size(); i = next++) {
      try {
        convert(inputs[i], BatchOutputPath(inputs[i], folder, ext));
      } catch (const ErrorInfo& e) {
        failures[i] = "error " + std::to_string(e.Number()) + ": " + ToUtf8(e.Description());
      } catch (const std::exception& e) {  // a usage error or a file too large for memory
        failures[i] = e.what();
      }
      bar.Step();
    }
  };
  std::vector<std::thread> pool;
  for (unsigned t = 1; t < threads; ++t) pool.emplace_back(worker);
  worker();
  for (std::thread& t : pool) t.join();

  size_t failed = 0;
  for (size_t i = 0; i < inputs.size(); ++i) {
    if (failures[i].empty()) continue;
    if (failed++ == 0) std::fprintf(stderr, "qorbasic: these files were not converted:\n");
    std::fprintf(stderr, "  %s: %s\n", inputs[i].c_str(), failures[i].c_str());
  }
  std::fprintf(stderr, "qorbasic: %zu converted, %zu failed\n", inputs.size() - failed, failed);
  return failed;
}

}  // namespace qor::tool
