#include "qor/imaging/jpeg/strips.h"

#include <pthread.h>
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <exception>
#include <mutex>
#include <new>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "qor/platform/cpu/UsableCores.h"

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

// One call of RunTasks: its tasks are taken in order by the caller and by up to `helpers`
// threads of the pool.
struct Job {
  const std::function<void(int32_t)>* task = nullptr;
  int32_t tasks = 0;
  std::atomic<int32_t> next{0};
  std::atomic<bool> failed{false};
  std::vector<std::exception_ptr> errors;
  int32_t helpers = 0;  // pool threads still wanted; guarded by the pool's lock
  int32_t active = 0;   // pool threads working on it; guarded by the pool's lock
  // A job of RunLater: no caller waits for it; the pool deletes it when done.
  bool detached = false;
  std::function<void(int32_t)> own_task;

  void Work() {
    for (int32_t i = next++; i < tasks && !failed; i = next++) {
      try {
        (*task)(i);
      } catch (...) {
        errors[static_cast<size_t>(i)] = std::current_exception();
        failed = true;
      }
    }
  }
};

// Threads kept while the library is loaded, parked between jobs: starting a dozen threads
// costs about a millisecond, more than a strip of a large image takes. Jobs wait in a queue, so
// callers on several threads (or a task that runs tasks itself) share the threads; a caller
// always works on its own job, so every job finishes even with no thread to spare (or after
// a fork, where the threads are gone).
//
// The pool is a static object: when the library is unloaded (or the process ends) its
// destructor wakes the parked threads and joins them, so none is left running code that is no
// longer mapped.
class Pool {
 public:
  static Pool& Instance() {
    static Pool pool;
    return pool;
  }

  ~Pool() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stopping_ = true;
    }
    wake_.notify_all();
    for (std::thread& t : threads_)
      if (t.joinable()) t.join();
  }

  // Queues `task` for one parked thread; false (nothing queued) when none is parked.
  bool Post(std::function<void()>& task) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (idle_ == 0 || stopping_) return false;
      auto job = std::make_unique<Job>();
      job->own_task = [run = std::move(task)](int32_t) { run(); };
      job->task = &job->own_task;
      job->tasks = 1;
      job->errors.resize(1);
      job->helpers = 1;
      job->detached = true;
      queue_.push_back(job.get());
      job.release();
    }
    wake_.notify_one();
    return true;
  }

  void Run(Job& job, int32_t helpers) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      job.helpers = helpers;
      queue_.push_back(&job);
      for (int32_t spawn = helpers - idle_; spawn > 0 && Size() < kMaxThreads - 1; --spawn) {
        try {
          threads_.emplace_back([this] { Park(); });
          ++idle_;
        } catch (...) {
          // No more threads to be had (std::system_error), or no memory for one more
          // (std::bad_alloc): the ones running share the tasks. Nothing may leave here, as
          // the job is queued and lives on this caller's stack.
          break;
        }
      }
    }
    wake_.notify_all();
    job.Work();
    std::unique_lock<std::mutex> lock(mutex_);
    Withdraw(job);
    done_.wait(lock, [&] { return job.active == 0; });
  }

 private:
  Pool() { ::pthread_atfork(LockForFork, UnlockAfterFork, ForgetThreadsInChild); }

  int32_t Size() const { return static_cast<int32_t>(threads_.size()); }

  // Takes no more helpers for `job` (its tasks are all started or done).
  void Withdraw(Job& job) {
    job.helpers = 0;
    queue_.erase(std::remove(queue_.begin(), queue_.end(), &job), queue_.end());
  }

  void Park() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      wake_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
      if (queue_.empty()) return;  // stopping, and no job waits for a helper
      Job& job = *queue_.front();
      if (--job.helpers == 0) queue_.pop_front();
      ++job.active;
      --idle_;
      lock.unlock();
      job.Work();
      lock.lock();
      ++idle_;
      if (--job.active == 0) {
        if (job.detached)
          delete &job;
        else
          done_.notify_all();
      }
    }
  }

  // A fork keeps only the thread that called it: the lock is held across the fork so the
  // child gets it in a known state, and the child starts with no threads and no jobs (the
  // handles of the parent's threads are set aside unjoined, as nothing in the child runs them).
  // The condition variables are made anew: the old ones still count the parent's parked
  // threads as waiters, and a notify could wait for them to leave.
  static void LockForFork() { Instance().mutex_.lock(); }
  static void UnlockAfterFork() { Instance().mutex_.unlock(); }
  static void ForgetThreadsInChild() {
    Pool& pool = Instance();
    new std::vector<std::thread>(std::move(pool.threads_));  // never destroyed: nothing to join
    pool.threads_.clear();
    for (Job* job : pool.queue_) {  // queued, so not started: the child does it
      if (!job->detached) continue;
      job->Work();
      delete job;
    }
    pool.queue_.clear();
    pool.idle_ = 0;
    new (&pool.wake_) std::condition_variable;
    new (&pool.done_) std::condition_variable;
    pool.mutex_.unlock();
  }

  std::mutex mutex_;
  std::condition_variable wake_, done_;
  std::deque<Job*> queue_;
  std::vector<std::thread> threads_;
  int32_t idle_ = 0;
  bool stopping_ = false;
};

}  // namespace

int32_t EncoderThreads(int32_t requested, int64_t pixels) {
  if (requested <= 0) requested = ThreadsFromEnvironment();
  if (requested <= 0) {
    const unsigned cores = platform::UsableCores();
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

void RunTasks(int32_t tasks, int32_t threads, const std::function<void(int32_t)>& task) {
  threads = std::clamp(threads, 1, std::max(tasks, 1));
  if (threads == 1) {
    for (int32_t i = 0; i < tasks; ++i) task(i);
    return;
  }
  Job job;
  job.task = &task;
  job.tasks = tasks;
  job.errors.resize(static_cast<size_t>(tasks));
  Pool::Instance().Run(job, threads - 1);
  for (const std::exception_ptr& e : job.errors)
    if (e) std::rethrow_exception(e);
}

void RunLater(std::function<void()> task) {
  if (!Pool::Instance().Post(task)) task();
}

}  // namespace qor::jpeg
