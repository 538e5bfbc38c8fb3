#include "qor/core/value/ValueRelease.h"

#include <utility>
#include <vector>

namespace qor {

namespace {

// The list of the outermost release under way on this thread (a local of its frame), or null.
// A plain pointer: nothing here is destroyed at the thread's end, when other per-thread
// objects may still be freeing values.
thread_local std::vector<Variant>* t_handed_over = nullptr;

}  // namespace

void ReleaseValue(Variant& value) noexcept {
  if (!value.IsObject() && !value.IsArray()) return;
  if (t_handed_over) {
    try {
      t_handed_over->push_back(std::move(value));
      value = Variant();
    } catch (...) {
      // No room to hand it over: it is freed where it stands, nested as before.
    }
    return;
  }
  std::vector<Variant> handed_over;
  t_handed_over = &handed_over;
  {
    const Variant dropped = std::move(value);
    value = Variant();
  }
  while (!handed_over.empty()) {
    const Variant next = std::move(handed_over.back());
    handed_over.pop_back();
  }  // each one freed here may hand over more
  t_handed_over = nullptr;
}

}  // namespace qor
