// Byte buffers of the PNG decoder: a vector whose growth leaves new bytes uninitialised,
// so the large image buffers are not zeroed before every byte is overwritten anyway.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace qor::png {

template <class T>
struct DefaultInitAllocator : std::allocator<T> {
  template <class U>
  struct rebind {
    using other = DefaultInitAllocator<U>;
  };
  DefaultInitAllocator() = default;
  template <class U>
  DefaultInitAllocator(const DefaultInitAllocator<U>&) noexcept {}
  // resize() without a value default-initialises: for bytes that means "left as is".
  template <class U>
  void construct(U* p) noexcept {
    ::new (static_cast<void*>(p)) U;
  }
  template <class U, class... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }
};

using Bytes = std::vector<uint8_t, DefaultInitAllocator<uint8_t>>;

}  // namespace qor::png
