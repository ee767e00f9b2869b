#include "components/model/treewait.h"

namespace bvcmp {

namespace {
thread_local uint32_t tTreeWaitBound = kTreeWaitUnbounded;
}  // namespace

uint32_t TreeWaitBound() { return tTreeWaitBound; }

TreeWaitBoundScope::TreeWaitBoundScope(uint32_t ms) : previous_(tTreeWaitBound) { tTreeWaitBound = ms; }

TreeWaitBoundScope::~TreeWaitBoundScope() { tTreeWaitBound = previous_; }

bool TakeTreeLock(TimedLock& lock) {
  if (tTreeWaitBound == kTreeWaitUnbounded) {
    lock.Lock();
    return true;
  }
  return lock.TryEnter(tTreeWaitBound);
}

}  // namespace bvcmp
