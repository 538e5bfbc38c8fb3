#include "qor/imaging/jpeg/strips.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <exception>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace qor::jpeg {

namespace {

constexpr int32_t kMaxThreads = 256;

// QOR_THREADS as a positive count, 0 when unset or not a plain positive number.
int32_t ThreadsFromEnvironment() {
  const char* text = std::getenv("QOR_THREADS");
  if (text == nullptr || *text == '\0') return 0;
  int64_t n = 0;
  for (const char* p = text; *p != '\0'; ++p) {
    if (*p < '0' || *p > '9') return 0;
    n = std::min<int64_t>(n * 10 + (*p - '0'), kMaxThreads);
  }
  return static_cast<int32_t>(n);
}

}  // namespace

int32_t EncoderThreads(int32_t requested, int64_t pixels) {
  if (requested <= 0) requested = ThreadsFromEnvironment();
  if (requested <= 0) {
    const unsigned cores = std::thread::hardware_concurrency();
    requested =
        pixels >= kParallelPixels && cores > 0 ? static_cast<int32_t>(std::min<unsigned>(cores, kMaxThreads)) : 1;
  }
  return std::min(requested, kMaxThreads);
}

RowRange StripRange(int32_t count, int32_t parts, int32_t part) {
  const int64_t first = int64_t(count) * part / parts;
  const int64_t last = int64_t(count) * (part + 1) / parts;
  return {static_cast<int32_t>(first), static_cast<int32_t>(last)};
}

void RunTasks(int32_t tasks, int32_t threads, const std::function<void(int32_t)>& task,
              const std::function<void()>& meanwhile) {
  threads = std::clamp(threads, 1, std::max(tasks, 1));
  if (threads == 1) {
    if (meanwhile) meanwhile();
    for (int32_t i = 0; i < tasks; ++i) task(i);
    return;
  }
  std::vector<std::exception_ptr> errors(static_cast<size_t>(tasks));
  std::exception_ptr meanwhile_error;
  std::atomic<int32_t> next{0};
  std::atomic<bool> failed{false};
  auto worker = [&] {
    for (int32_t i = next++; i < tasks && !failed; i = next++) {
      try {
        task(i);
      } catch (...) {
        errors[static_cast<size_t>(i)] = std::current_exception();
        failed = true;
      }
    }
  };
  std::vector<std::thread> pool;
  pool.reserve(static_cast<size_t>(threads - 1));
  for (int32_t t = 1; t < threads; ++t) {
    try {
      pool.emplace_back(worker);
    } catch (const std::system_error&) {
      break;  // no more threads to be had: the ones running share the tasks
    }
  }
  if (meanwhile) {
    try {
      meanwhile();
    } catch (...) {
      meanwhile_error = std::current_exception();
      failed = true;
    }
  }
  worker();
  for (std::thread& t : pool) t.join();
  if (meanwhile_error) std::rethrow_exception(meanwhile_error);
  for (const std::exception_ptr& e : errors)
    if (e) std::rethrow_exception(e);
}

}  // namespace qor::jpeg
