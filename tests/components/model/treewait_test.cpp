// The bounded wait for the component-tree lock: a thread without a bound
// waits as long as it takes; one with a bound gives up once it has run out,
// only tries the lock for as long as the hold that kept it out goes on, and
// waits its bound again for a new hold.
#include "components/model/treewait.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

// Holds the lock on a thread of its own until let go.
class Holder {
 public:
  explicit Holder(TimedLock& lock) : thread_([this, &lock] {
      ScopedLock hold(lock);
      held_ = true;
      while (!release_) std::this_thread::yield();
    }) {
    while (!held_) std::this_thread::yield();
  }
  ~Holder() { Release(); }
  void Release() {
    release_ = true;
    if (thread_.joinable()) thread_.join();
  }

 private:
  std::atomic<bool> held_{false}, release_{false};
  std::thread thread_;
};

// Another thread holds the lock for 50 ms; the hold is had once it ends.
void ExpectHeldAfterABriefHold(TimedLock& lock) {
  std::atomic<bool> held{false};
  std::thread brief([&] {
    ScopedLock hold(lock);
    held = true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  });
  while (!held) std::this_thread::yield();
  EXPECT_TRUE(bvcmp::TreeHold(lock));
  brief.join();
}

TEST(TreeWait, ABoundedThreadGivesUpAndWaitsAgainForANewHold) {
  TimedLock lock;
  EXPECT_EQ(bvcmp::TreeWaitBound(), bvcmp::kTreeWaitUnbounded);
  {
    // The wait runs its course (10 ms), then the same hold is only tried.
    bvcmp::TreeWaitBoundScope shortly(10);
    Holder macro(lock);
    EXPECT_FALSE(bvcmp::TreeHold(lock));
    EXPECT_FALSE(bvcmp::TreeHold(lock));
  }
  // A new hold that ends within the bound is waited for, though the thread
  // gave up on the one before.
  bvcmp::TreeWaitBoundScope bounded(10000);
  ExpectHeldAfterABriefHold(lock);
  // Without a lock there is nothing to hold.
  EXPECT_TRUE(bvcmp::TreeHold(nullptr));
}

TEST(TreeWait, AThreadWithoutABoundWaitsAsLongAsItTakes) {
  TimedLock lock;
  ExpectHeldAfterABriefHold(lock);
}

}  // namespace
