// Batch conversion for `qorbasic convert IN... FOLDER`: one image per worker thread, each with
// objects of its own (the library's objects and graphics handles belong to their thread), a
// progress bar on a terminal and a summary of the files that failed. A bad file fails alone.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace qor::tool {

/// Converts one input to one output, throwing on failure (ErrorInfo or UsageError).
using ConvertOne = std::function<void(const std::string& input, const std::string& output)>;

/// The output path for `input` in `folder`: its name with the extension replaced by `ext`.
std::string BatchOutputPath(const std::string& input, const std::string& folder, const std::string& ext);

/// Runs `convert` for every input on up to `threads` workers (0: one per core). Prints the
/// summary on stderr and returns the number of failures.
size_t RunBatch(const std::vector<std::string>& inputs, const std::string& folder, const std::string& ext,
                const ConvertOne& convert, unsigned threads = 0);

}  // namespace qor::tool
