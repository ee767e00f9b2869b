#include "components/model/treewait.h"

namespace bvcmp {

namespace {
thread_local uint32_t tTreeWaitBound = kTreeWaitUnbounded;
// The lock and hold that a wait of this thread last gave up on: while that
// hold goes on (a macro that runs long), the thread only tries the lock, so
// that the macro costs it one wait rather than one for each thing it does.
thread_local const TimedLock* tGaveUpOn = nullptr;
thread_local uint64_t tGaveUpHold = 0;
}  // namespace

uint32_t TreeWaitBound() { return tTreeWaitBound; }

TreeWaitBoundScope::TreeWaitBoundScope(uint32_t ms) : previous_(tTreeWaitBound) { tTreeWaitBound = ms; }

TreeWaitBoundScope::~TreeWaitBoundScope() { tTreeWaitBound = previous_; }

bool TakeTreeLock(TimedLock& lock) {
  if (tTreeWaitBound == kTreeWaitUnbounded) {
    lock.Lock();
    return true;
  }
  const bool sameHold = tGaveUpOn == &lock && tGaveUpHold == lock.Holds();
  if (lock.TryEnter(sameHold ? 0 : tTreeWaitBound)) {
    tGaveUpOn = nullptr;
    return true;
  }
  tGaveUpOn = &lock;
  tGaveUpHold = lock.Holds();
  return false;
}

}  // namespace bvcmp
