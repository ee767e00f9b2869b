// Holds several of the manager's locks in the given order and releases
// them in reverse, also when an exception passes.
#pragma once

#include <initializer_list>
#include <vector>

#include "base/lock/timedlock.h"

namespace bvcmp {

class LockChain {
 public:
  LockChain(std::initializer_list<TimedLock*> locks) : locks_(locks) {
    for (TimedLock* l : locks_) l->Lock();
  }
  ~LockChain() {
    for (auto it = locks_.rbegin(); it != locks_.rend(); ++it) (*it)->Unlock();
  }
  LockChain(const LockChain&) = delete;
  LockChain& operator=(const LockChain&) = delete;

 private:
  std::vector<TimedLock*> locks_;
};

}  // namespace bvcmp
