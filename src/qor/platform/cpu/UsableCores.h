// How many threads are worth running: the cores this process may run on, not the machine's.
// An affinity mask (taskset, a container's cpuset) and a cgroup's CPU quota (a container given
// two CPUs' worth of time on a large machine) both give fewer than std::thread's count.
#pragma once

#include <sched.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

namespace qor::platform {

namespace detail {

// Whole CPUs the process's cgroup (version 2) may use, rounded up: its cpu.max "quota period";
// 0 when there is no quota or the files cannot be read.
inline unsigned CgroupQuotaCores() {
  std::ifstream groups("/proc/self/cgroup");
  std::string line, path;
  while (std::getline(groups, line)) {
    if (line.rfind("0::", 0) == 0) path = line.substr(3);
  }
  if (path.empty() || path.find("..") != std::string::npos) return 0;
  std::ifstream limit("/sys/fs/cgroup" + path + "/cpu.max");
  std::string quota;
  int64_t period = 0;
  if (!(limit >> quota >> period) || quota == "max" || period <= 0) return 0;
  const int64_t microseconds = std::strtoll(quota.c_str(), nullptr, 10);
  if (microseconds <= 0) return 0;
  return static_cast<unsigned>(std::min<int64_t>((microseconds + period - 1) / period, 1 << 16));
}

inline unsigned CountUsableCores() {
  unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  cpu_set_t set;
  if (::sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0)
    cores = static_cast<unsigned>(CPU_COUNT(&set));
  const unsigned quota = CgroupQuotaCores();
  return quota > 0 ? std::min(cores, quota) : cores;
}

}  // namespace detail

/// Cores this process may use: those of its affinity mask, no more than its cgroup's CPU quota
/// allows, at least one. Worked out once per process.
inline unsigned UsableCores() {
  static const unsigned cores = detail::CountUsableCores();
  return cores;
}

}  // namespace qor::platform
