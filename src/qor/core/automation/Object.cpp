/*
 * Records each object's creating thread and keeps a process-wide count, raised by the constructor
 * and lowered by the destructor.
 */
#include "qor/core/automation/Object.h"

#include <atomic>

namespace qor {

namespace {
std::atomic<long> g_liveObjects{0};
}

Object::Object() : owner_(std::this_thread::get_id()) { g_liveObjects.fetch_add(1, std::memory_order_relaxed); }

Object::~Object() { g_liveObjects.fetch_sub(1, std::memory_order_relaxed); }

long Object::LiveCount() { return g_liveObjects.load(std::memory_order_relaxed); }

}  // namespace qor
