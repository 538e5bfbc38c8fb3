#include "qor/platform/fs/FileView.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <mutex>

#include "qor/platform/fs/Descriptor.h"

namespace qor::platform {

namespace {

// Another process may shorten a file while it is mapped here, and touching a mapped page past
// the file's new end raises SIGBUS, which no check before the read can prevent. Each mapping
// is listed while it lives; for an address inside one, the handler puts zero pages in place of
// the rest of the mapping and marks it changed, so the read goes on and its owner reports the
// change (mmap is a plain system call, safe in a handler on this platform).
struct Guard {
  std::atomic<bool> taken{false};
  std::atomic<uintptr_t> start{0};
  std::atomic<size_t> length{0};
  std::atomic<bool> changed{false};
};

constexpr int kGuards = 16;
Guard g_guards[kGuards];
struct sigaction g_previous {};
uintptr_t g_page = 4096;

void OnBusError(int number, siginfo_t* info, void* context) {
  const auto at = reinterpret_cast<uintptr_t>(info->si_addr);
  for (Guard& g : g_guards) {
    const uintptr_t start = g.start.load(std::memory_order_acquire);
    const size_t length = g.length.load(std::memory_order_acquire);
    if (start == 0 || at < start || at - start >= length) continue;
    const uintptr_t page = at & ~(g_page - 1);
    if (::mmap(reinterpret_cast<void*>(page), start + length - page, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED,
               -1, 0) != MAP_FAILED) {
      g.changed.store(true, std::memory_order_release);
      return;
    }
  }
  // Not one of ours: as it would have been without this handler.
  if ((g_previous.sa_flags & SA_SIGINFO) != 0 && g_previous.sa_sigaction != nullptr) {
    g_previous.sa_sigaction(number, info, context);
  } else if ((g_previous.sa_flags & SA_SIGINFO) == 0 && g_previous.sa_handler != SIG_DFL &&
             g_previous.sa_handler != SIG_IGN) {
    g_previous.sa_handler(number);
  } else {
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    ::sigaction(SIGBUS, &fallback, nullptr);  // the access faults again and ends the process
  }
}

void InstallHandler() {
  static std::once_flag once;
  std::call_once(once, [] {
    g_page = static_cast<uintptr_t>(::sysconf(_SC_PAGESIZE));
    struct sigaction action {};
    action.sa_sigaction = OnBusError;
    action.sa_flags = SA_SIGINFO;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGBUS, &action, &g_previous);
  });
}

// A free guard for the mapping of `length` bytes at `map`; -1 when every one is taken.
int TakeGuard(void* map, size_t length) {
  InstallHandler();
  for (int i = 0; i < kGuards; ++i) {
    bool expected = false;
    if (!g_guards[i].taken.compare_exchange_strong(expected, true)) continue;
    g_guards[i].changed.store(false);
    g_guards[i].length.store(length, std::memory_order_release);
    g_guards[i].start.store(reinterpret_cast<uintptr_t>(map), std::memory_order_release);
    return i;
  }
  return -1;
}

}  // namespace

FileView::~FileView() {
  if (guard_ >= 0) {
    g_guards[guard_].start.store(0, std::memory_order_release);
    g_guards[guard_].taken.store(false, std::memory_order_release);
  }
  if (map_) ::munmap(map_, size_);
}

int FileView::Open(const std::string& native, const ReadRules& rules) {
  Descriptor file;
  file.fd = ::open(native.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | (rules.followLink ? 0 : O_NOFOLLOW));
  struct stat st {};
  if (file.fd >= 0 && ::fstat(file.fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
    const size_t length = static_cast<size_t>(st.st_size);
    void* map = ::mmap(nullptr, length, PROT_READ, MAP_PRIVATE, file.fd, 0);
    if (map != MAP_FAILED) {
      guard_ = TakeGuard(map, length);
      if (guard_ >= 0) {
        ::madvise(map, length, MADV_SEQUENTIAL);
        map_ = map;
        size_ = length;
        return 0;
      }
      ::munmap(map, length);  // unguarded, a shrinking file could end the process: read it instead
    }
  }
  // Anything else (and every failure, which it names as a read does).
  return ReadWholeFile(native, rules, read_);
}

bool FileView::Changed() const { return guard_ >= 0 && g_guards[guard_].changed.load(std::memory_order_acquire); }

void FileView::Release(size_t offset) {
  const size_t page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
  if (map_ && offset >= page) ::madvise(map_, offset / page * page, MADV_DONTNEED);
}

std::string_view FileView::Bytes() const {
  return map_ ? std::string_view(static_cast<const char*>(map_), size_) : std::string_view(read_);
}

}  // namespace qor::platform
