/*
 * Plans a batch of conversions and then runs it on a pool of threads that share the job vector,
 * one atomic counter and a locked progress bar. A job's failure text carries the state from stage
 * to stage: planning sets it for clashing outputs, the workers skip jobs that have it and set it
 * when a conversion throws, and the summary counts the jobs where it is not empty. Planning must
 * therefore come first, and the summary is read only once the workers have been joined.
 */
#include "convert_batch.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <map>
#include <mutex>
#include <thread>

#include "Command.h"
#include "messages.h"
#include "qor/core/runtime/ErrorInfo.h"
#include "qor/core/runtime/Regional.h"
#include "qor/core/runtime/UserPrompt.h"
#include "qor/platform/cpu/UsableCores.h"

namespace qor::tool {

namespace {

// One line redrawn in place: "[#######.............]  12/40".
class ProgressBar {
 public:
  ProgressBar(size_t total, bool draw) : total_(total), draw_(draw) {}
  // Runs once per job, converted or not, on whichever worker finished it. Counting and drawing
  // under one lock keeps the numbers on the line rising and the output of two threads apart.
  void Step() {
    std::lock_guard<std::mutex> lock(mutex_);
    ++done_;
    if (!draw_) return;
    // The division rounds down: 12 of 40 gives 12 * 30 / 40 = 9 marks and 21 dots, and the bar is
    // full only at the last job.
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
  // Without a separator find_last_of returns npos, and npos + 1 wraps to 0, so the whole input is
  // the name.
  std::string name = input.substr(input.find_last_of("/\\") + 1);
  const size_t dot = name.find_last_of('.');
  // A leading dot does not start an extension: ".scan" stays whole, while "a.tar.gz" with ".jpg"
  // becomes "a.tar.jpg".
  if (dot != std::string::npos && dot > 0) name.resize(dot);
  return (std::filesystem::path(folder) / (name + ext)).string();
}

std::vector<BatchJob> PlanBatch(const std::vector<std::string>& inputs, const std::string& folder,
                                const std::string& ext) {
  std::vector<BatchJob> jobs;
  jobs.reserve(inputs.size());
  std::map<std::string, std::vector<size_t>> by_output;
  for (const std::string& input : inputs) {
    jobs.push_back({input, BatchOutputPath(input, folder, ext), {}});
    // Jobs are grouped by the normalised text of their output, so a/x.png and b/x.bmp meet under
    // one key, as does an input given twice. The disk is not consulted.
    by_output[std::filesystem::path(jobs.back().output).lexically_normal().string()].push_back(jobs.size() - 1);
  }
  for (const auto& [output, users] : by_output) {
    if (users.size() < 2) continue;
    for (size_t i : users) {
      std::string others;
      for (size_t j : users) {
        if (j == i) continue;
        others += (others.empty() ? "" : ", ") + jobs[j].input;
      }
      jobs[i].failure = Fmt(Tr("its output %s would also be that of %s"), jobs[i].output.c_str(), others.c_str());
    }
  }
  return jobs;
}

size_t RunBatch(std::vector<BatchJob>& jobs, const ConvertJob& convert, unsigned threads) {
  if (threads == 0) threads = qor::platform::UsableCores();
  // At least one worker and no more than there are jobs: 8 threads for 3 jobs become 3, and an
  // empty list still gives 1, which finds nothing to do.
  threads = static_cast<unsigned>(std::max<size_t>(1, std::min<size_t>(threads, jobs.size())));
  std::atomic<size_t> next{0};
  ProgressBar bar(jobs.size(), StderrIsTerminal());
  // A copy: the workers use the caller's conventions, whatever the caller's thread does next.
  const RegionalSettings regional = Regional();  // NOLINT(performance-unnecessary-copy-initialization)

  auto worker = [&] {
    SetThreadRegional(regional);
    // Each fetch-and-increment hands an index to one worker only, so a job's failure can be
    // written without a lock.
    for (size_t i = next++; i < jobs.size(); i = next++) {
      BatchJob& job = jobs[i];
      if (job.failure.empty()) {
        try {
          convert(job);
        } catch (const ErrorInfo& e) {
          job.failure = "error " + std::to_string(e.Number()) + ": " + ToUtf8(e.Description());
        } catch (const std::exception& e) {  // a usage error or a file too large for memory
          job.failure = e.what();
        }
      }
      bar.Step();
    }
  };
  std::vector<std::thread> pool;
  // Counting starts at 1 because the calling thread is itself a worker.
  for (unsigned t = 1; t < threads; ++t) pool.emplace_back(worker);
  worker();
  for (std::thread& t : pool) t.join();

  size_t failed = 0;
  for (const BatchJob& job : jobs) {
    if (job.failure.empty()) continue;
    if (failed++ == 0) std::fprintf(stderr, "qorbasic: %s\n", Tr("these files were not converted:"));
    std::fprintf(stderr, "  %s: %s\n", TerminalText(FromUtf8(job.input)).c_str(),
                 TerminalText(FromUtf8(job.failure)).c_str());
  }
  const size_t converted = jobs.size() - failed;
  std::fprintf(stderr, "qorbasic: %s, %s\n", Fmt(NTr("%zu converted", "%zu converted", converted), converted).c_str(),
               Fmt(NTr("%zu failed", "%zu failed", failed), failed).c_str());
  return failed;
}

}  // namespace qor::tool
