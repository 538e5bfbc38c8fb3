// Batch conversion for `qorbasic convert IN... FOLDER`: the output names are worked out before
// any work starts, then one image per worker thread, each with objects of its own (the
// library's objects and graphics handles belong to their thread), a progress bar on a
// terminal and a summary of the files that failed. A bad file fails alone.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace qor::tool {

struct BatchJob {
  std::string input;
  std::string output;
  std::string failure;  // why it was not converted; empty while it may be
};

/// Converts one job, throwing on failure (ErrorInfo or UsageError).
using ConvertJob = std::function<void(const BatchJob& job)>;

/// The output path for `input` in `folder`: its name with the extension replaced by `ext`.
std::string BatchOutputPath(const std::string& input, const std::string& folder, const std::string& ext);

/// One job per input. Inputs whose outputs would be the same file fail before any work,
/// each naming the other inputs of the clash, so no output is written twice.
std::vector<BatchJob> PlanBatch(const std::vector<std::string>& inputs, const std::string& folder,
                                const std::string& ext);

/// Runs `convert` for every job not failed yet on up to `threads` workers (0: one per core).
/// Prints the summary on stderr and returns the number of failures.
size_t RunBatch(std::vector<BatchJob>& jobs, const ConvertJob& convert, unsigned threads = 0);

}  // namespace qor::tool
