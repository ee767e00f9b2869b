// How long a thread waits for the component-tree lock. A component macro
// holds the lock for as long as it runs, which a project's macro may make
// as long as it likes; every thread waits for it as long as it takes
// (kTreeWaitUnbounded), but for one that sets a bound: the interface
// thread, so that a macro that runs long does not stop the window. What
// such a thread does under the lock it tries within its bound and, when the
// lock is not had in time, does later or not at all: the event
// dispatcher's deliveries (dispatcher.h), a hit test under the mouse, a
// tooltip, a key of the key map.
#pragma once

#include <cstdint>

#include "base/lock/timedlock.h"

namespace bvcmp {

inline constexpr uint32_t kTreeWaitUnbounded = 0xFFFFFFFFu;
// The interface thread's bound.
inline constexpr uint32_t kInterfaceTreeWaitMs = 100;

// The calling thread's bound.
uint32_t TreeWaitBound();
// Sets the calling thread's bound for the life of the object.
class TreeWaitBoundScope {
 public:
  explicit TreeWaitBoundScope(uint32_t ms);
  ~TreeWaitBoundScope();
  TreeWaitBoundScope(const TreeWaitBoundScope&) = delete;
  TreeWaitBoundScope& operator=(const TreeWaitBoundScope&) = delete;

 private:
  uint32_t previous_;
};

// Waits for the lock within the calling thread's bound; true when had (the
// caller then unlocks it once). Once a wait has run out, the thread only
// tries the lock for as long as the hold that kept it out goes on.
bool TakeTreeLock(TimedLock& lock);

// Holds the component-tree lock for the life of a block, taken within the
// calling thread's bound: false when it was not had. With `lock` null it
// holds nothing and is true (a component without a tree).
class TreeHold {
 public:
  explicit TreeHold(TimedLock* lock) : lock_(lock), held_(!lock || TakeTreeLock(*lock)) {}
  explicit TreeHold(TimedLock& lock) : TreeHold(&lock) {}
  ~TreeHold() {
    if (lock_ && held_) lock_->Unlock();
  }
  TreeHold(const TreeHold&) = delete;
  TreeHold& operator=(const TreeHold&) = delete;
  explicit operator bool() const { return held_; }

 private:
  TimedLock* lock_;
  bool held_;
};

}  // namespace bvcmp
