// The thread counts chosen for "every core" follow the cores the process may use.
#include <gtest/gtest.h>
#include <sched.h>

#include <thread>

#include "qor/platform/cpu/UsableCores.h"

namespace qor::platform {
namespace {

TEST(UsableCores, FollowTheAffinityMask) {
  cpu_set_t before;
  ASSERT_EQ(::sched_getaffinity(0, sizeof before, &before), 0);
  const int allowed = CPU_COUNT(&before);
  EXPECT_GE(UsableCores(), 1u);
  EXPECT_LE(UsableCores(), static_cast<unsigned>(allowed));
  // Pinned to one of its cores (as `taskset -c N` does), the count is one.
  int first = 0;
  while (!CPU_ISSET(first, &before)) ++first;
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(first, &one);
  ASSERT_EQ(::sched_setaffinity(0, sizeof one, &one), 0);
  const unsigned pinned = detail::CountUsableCores();
  ASSERT_EQ(::sched_setaffinity(0, sizeof before, &before), 0);
  EXPECT_EQ(pinned, 1u);
  EXPECT_EQ(detail::CountUsableCores(), std::min(static_cast<unsigned>(allowed),
                                                 detail::CgroupQuotaCores() ? detail::CgroupQuotaCores() : 1u << 16));
}

}  // namespace
}  // namespace qor::platform
