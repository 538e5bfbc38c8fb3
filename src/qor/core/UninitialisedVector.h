// Vectors whose growth leaves new elements uninitialised: for the large image and
// coefficient buffers that are overwritten in full anyway, zero-filling first would be a
// wasted pass over the memory.
#pragma once

#include <memory>
#include <new>
#include <utility>
#include <vector>

namespace qor {

template <class T>
struct UninitialisedAllocator : std::allocator<T> {
  template <class U>
  struct rebind {
    using other = UninitialisedAllocator<U>;
  };
  UninitialisedAllocator() = default;
  template <class U>
  UninitialisedAllocator(const UninitialisedAllocator<U>&) noexcept {}
  // resize() without a value default-initialises: for plain numbers that means "left as is".
  template <class U>
  void construct(U* p) noexcept {
    ::new (static_cast<void*>(p)) U;
  }
  template <class U, class... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }
};

template <class T>
using UninitialisedVector = std::vector<T, UninitialisedAllocator<T>>;

}  // namespace qor
