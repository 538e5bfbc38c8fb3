// Object: the base of every automation object (the library's classes and the platform's controls).
#pragma once

#include <memory>
#include <thread>

#include "qor/core/runtime/Export.h"

namespace qor {

struct ClassInfo;

/// Reference-counted through std::shared_ptr. An object belongs to the thread
/// that created it; late-bound calls from another thread fail cleanly.
class QOR_API Object : public std::enable_shared_from_this<Object> {
 public:
  Object();
  Object(const Object&) = delete;
  Object& operator=(const Object&) = delete;
  virtual ~Object();

  /// The member table of the object's class.
  virtual const ClassInfo& Class() const = 0;

  /// The thread that made the object (objects belong to the thread that made them).
  std::thread::id OwnerThread() const { return owner_; }

  /// Objects of the library alive in the process (for the can-unload entry point).
  static long LiveCount();

 private:
  std::thread::id owner_;
};

using ObjectPtr = std::shared_ptr<Object>;

}  // namespace qor
