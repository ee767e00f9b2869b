#include "base/lock/timedlock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "platform/sys/clock.h"

namespace {

using Clock = std::chrono::steady_clock;

long MsSince(Clock::time_point t0) {
  return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0).count());
}

// Holds a lock on another thread until told to let go.
class Holder {
 public:
  explicit Holder(TimedLock& lock)
      : thread_([this, &lock] {
          lock.Lock();
          held_ = true;
          while (!release_) bvsys::Sleep(1);
          lock.Unlock();
        }) {
    while (!held_) bvsys::Sleep(1);
  }
  ~Holder() {
    release_ = true;
    thread_.join();
  }
  void Release() { release_ = true; }

 private:
  std::atomic<bool> held_{false};
  std::atomic<bool> release_{false};
  std::thread thread_;
};

bool TryFromOtherThread(TimedLock& lock, uint32_t timeout) {
  bool ok = false;
  std::thread([&] {
    ok = lock.TryEnter(timeout);
    if (ok) lock.Unlock();
  }).join();
  return ok;
}

}  // namespace

TEST(TimedLock, ReentrantLockNeedsAsManyUnlocks) {
  TimedLock lock;
  lock.Lock();
  lock.Lock();
  lock.Unlock();
  EXPECT_FALSE(TryFromOtherThread(lock, 0));
  lock.Unlock();
  EXPECT_TRUE(TryFromOtherThread(lock, 0));
}

TEST(TimedLock, TryEnterByOwnerSucceedsAtOnce) {
  TimedLock lock;
  lock.Lock();
  EXPECT_TRUE(lock.TryEnter(0));
  lock.Unlock();
  lock.Unlock();
  EXPECT_TRUE(TryFromOtherThread(lock, 0));
}

TEST(TimedLock, TryEnterZeroFailsWithoutWaiting) {
  TimedLock lock;
  Holder holder(lock);
  auto t0 = Clock::now();
  EXPECT_FALSE(lock.TryEnter(0));
  EXPECT_LT(MsSince(t0), 5);
}

TEST(TimedLock, TryEnterTimesOutAfterItsLimit) {
  TimedLock lock;
  Holder holder(lock);
  auto t0 = Clock::now();
  EXPECT_FALSE(lock.TryEnter(60));
  const long waited = MsSince(t0);
  EXPECT_GE(waited, 59);
  EXPECT_LT(waited, 1000);
}

TEST(TimedLock, TryEnterSucceedsSoonAfterRelease) {
  TimedLock lock;
  Holder holder(lock);
  std::atomic<bool> released{false};
  Clock::time_point released_at;
  std::thread releaser([&] {
    bvsys::Sleep(40);
    released_at = Clock::now();
    released = true;
    holder.Release();
  });
  EXPECT_TRUE(lock.TryEnter(5000));
  EXPECT_TRUE(released);  // not entered while the holder had it
  const long waited = MsSince(released_at);
  lock.Unlock();
  releaser.join();
  EXPECT_LT(waited, 2000);
}

TEST(TimedLock, MarkedThreadPassesThroughAHeldLock) {
  TimedLock lock;
  Holder holder(lock);
  std::thread([&] {
    ThreadMarker::Mark(lock, true);
    EXPECT_TRUE(lock.TryEnter(0));
    lock.Lock();  // does not block
    lock.Unlock();
    lock.Unlock();
    ThreadMarker::Mark(lock, false);
    EXPECT_FALSE(lock.TryEnter(0));  // waits like any other thread again
  }).join();
}

TEST(TimedLock, AnotherThreadsMarkLetsOnlyThatThreadThrough) {
  TimedLock lock;
  std::atomic<int> step{0};
  std::thread marked([&] {
    ThreadMarker::Mark(lock, true);
    step = 1;
    while (step < 2) bvsys::Sleep(1);
    ThreadMarker::Mark(lock, false);
  });
  while (step < 1) bvsys::Sleep(1);
  {
    Holder holder(lock);
    EXPECT_FALSE(lock.TryEnter(0));  // this thread is not on the list
    EXPECT_FALSE(lock.TryEnter(20));
  }
  step = 2;
  marked.join();
}

TEST(TimedLock, ContendedWhileAnotherThreadWaits) {
  TimedLock lock;
  EXPECT_FALSE(lock.Contended());
  lock.Lock();
  EXPECT_FALSE(lock.Contended());  // the owner's own entries are not waits
  lock.Lock();
  lock.Unlock();
  std::atomic<bool> entered{false};
  std::thread waiter([&] {
    lock.Lock();
    entered = true;
    lock.Unlock();
  });
  while (!lock.Contended()) std::this_thread::yield();
  EXPECT_FALSE(entered);
  lock.Unlock();
  waiter.join();
  EXPECT_TRUE(entered);
  EXPECT_FALSE(lock.Contended());

  // A timed try counts while it waits, and not after it gave up.
  lock.Lock();
  std::atomic<bool> tried{false};
  std::thread trier([&] {
    EXPECT_FALSE(lock.TryEnter(50));
    tried = true;
  });
  while (!lock.Contended() && !tried) std::this_thread::yield();
  trier.join();
  EXPECT_FALSE(lock.Contended());
  lock.Unlock();
}

TEST(TimedLock, LetThroughSwitchFollowsTheList) {
  TimedLock lock;
  std::atomic<int> step{0};
  // A second thread marks itself and stays marked until step 2.
  std::thread other([&] {
    lock.LetThrough(true);
    step = 1;
    while (step < 2) bvsys::Sleep(1);
    lock.LetThrough(false);
  });
  while (step < 1) bvsys::Sleep(1);

  lock.LetThrough(true);
  lock.LetThrough(true);  // marking twice lists once
  EXPECT_EQ(lock.LetThroughCount(), 2u);
  lock.LetThrough(false);
  EXPECT_TRUE(lock.LetThroughOn());  // still on for the other thread
  lock.LetThrough(false);            // not listed: nothing changes
  EXPECT_EQ(lock.LetThroughCount(), 1u);
  step = 2;
  other.join();
  EXPECT_EQ(lock.LetThroughCount(), 0u);
  EXPECT_FALSE(lock.LetThroughOn());
}

TEST(ScopedLock, EarlyReleaseDoesNotUnlockTwice) {
  TimedLock lock;
  lock.Lock();  // one level held outside the guard
  {
    ScopedLock guard(lock);
    guard.Release();
    EXPECT_FALSE(guard.held);
  }
  // Still held once by this thread.
  EXPECT_FALSE(TryFromOtherThread(lock, 0));
  lock.Unlock();
  EXPECT_TRUE(TryFromOtherThread(lock, 0));
}

TEST(ScopedLock, ExcludesOtherThreadsForItsScope) {
  TimedLock lock;
  int counter = 0;
  auto work = [&] {
    for (int i = 0; i < 2000; ++i) {
      ScopedLock guard(lock);
      ++counter;
    }
  };
  std::thread a(work), b(work);
  a.join();
  b.join();
  EXPECT_EQ(counter, 4000);
}

// Background work waits behind the holder: its wait asks nothing of the
// holder (no contention), ends as soon as the lock is let go, and gives up
// at its time-out.
TEST(TimedLock, AWaitBehindTheHolderIsNotContention) {
  TimedLock lock;
  lock.Lock();
  std::atomic<bool> entered{false};
  std::thread behind([&] {
    // Far beyond the test's run: only the release can end this wait.
    entered = lock.TryEnterBehind(600000);
    if (entered) lock.Unlock();
  });
  while (lock.WaitingBehind() == 0) std::this_thread::yield();
  EXPECT_FALSE(lock.Contended());
  EXPECT_FALSE(entered);
  lock.Unlock();
  behind.join();
  EXPECT_TRUE(entered);
  EXPECT_EQ(lock.WaitingBehind(), 0u);

  Holder holder(lock);
  bool ok = true;
  std::thread([&] { ok = lock.TryEnterBehind(30); }).join();
  EXPECT_FALSE(ok);
  EXPECT_EQ(lock.WaitingBehind(), 0u);
  EXPECT_FALSE(lock.Contended());
}

namespace {

enum class Step { kLock, kTryEnter, kTryBehind, kUnlock };

struct NestingCase {
  const char* name;
  std::vector<Step> steps;
};

// Entries by the owner that nest in every mix of the entering calls.
const NestingCase kNestingCases[] = {
    {"lock twice", {Step::kLock, Step::kLock, Step::kUnlock, Step::kUnlock}},
    {"tries inside a lock", {Step::kLock, Step::kTryEnter, Step::kTryBehind, Step::kUnlock, Step::kUnlock,
                             Step::kUnlock}},
    {"lock inside a try", {Step::kTryEnter, Step::kLock, Step::kLock, Step::kUnlock, Step::kUnlock,
                           Step::kUnlock}},
    {"taken again after letting go", {Step::kTryBehind, Step::kUnlock, Step::kLock, Step::kTryEnter,
                                      Step::kUnlock, Step::kUnlock}},
};

}  // namespace

// The owner's nested entries and leaves: every entry answers at once and
// needs its leave; the lock is held for other threads, whose timed tries
// give up at their limit, until the last leave; the owner's entries never
// count as waits.
TEST(TimedLock, NestedEntriesOfTheOwner) {
  for (const NestingCase& c : kNestingCases) {
    SCOPED_TRACE(c.name);
    TimedLock lock;
    int depth = 0;
    for (size_t i = 0; i < c.steps.size(); ++i) {
      SCOPED_TRACE(i);
      switch (c.steps[i]) {
        case Step::kLock:
          lock.Lock();
          ++depth;
          break;
        case Step::kTryEnter:
          ASSERT_TRUE(lock.TryEnter(0));
          ++depth;
          break;
        case Step::kTryBehind:
          ASSERT_TRUE(lock.TryEnterBehind(0));
          ++depth;
          break;
        case Step::kUnlock:
          lock.Unlock();
          --depth;
          break;
      }
      EXPECT_FALSE(lock.Contended());
      EXPECT_EQ(lock.WaitingBehind(), 0u);
      EXPECT_EQ(TryFromOtherThread(lock, depth > 0 ? 10 : 0), depth == 0);
      EXPECT_FALSE(lock.Contended());  // the timed try no longer counts
    }
  }
}

// A thread waiting for the lock stays out while the owner enters and leaves
// again, is counted as waiting (behind, for background work) the whole
// time, and gets the lock at the owner's last leave.
TEST(TimedLock, WaitersStayOutUntilTheOwnersLastLeave) {
  for (const bool behind : {false, true}) {
    SCOPED_TRACE(behind ? "behind" : "contending");
    TimedLock lock;
    lock.Lock();
    std::atomic<bool> entered{false};
    std::thread waiter([&] {
      // Far beyond the test's run: only the last leave can end this wait.
      const bool ok = behind ? lock.TryEnterBehind(600000) : lock.TryEnter(600000);
      entered = ok;
      if (ok) lock.Unlock();
    });
    auto waiting = [&] { return behind ? lock.WaitingBehind() == 1 : lock.Contended(); };
    while (!waiting()) std::this_thread::yield();
    lock.Lock();
    EXPECT_TRUE(lock.TryEnter(0));
    EXPECT_TRUE(lock.TryEnterBehind(0));
    lock.Unlock();
    lock.Unlock();
    lock.Unlock();
    EXPECT_TRUE(waiting());
    EXPECT_FALSE(entered);
    EXPECT_EQ(behind, !lock.Contended());
    lock.Unlock();
    waiter.join();
    EXPECT_TRUE(entered);
    EXPECT_FALSE(lock.Contended());
    EXPECT_EQ(lock.WaitingBehind(), 0u);
  }
}

// A leave by a thread that does not hold the lock leaves the owner's
// entries as they are.
TEST(TimedLock, LeaveByAnotherThreadChangesNothing) {
  TimedLock lock;
  lock.Lock();
  lock.Lock();
  std::thread([&] { lock.Unlock(); }).join();
  lock.Unlock();
  EXPECT_FALSE(TryFromOtherThread(lock, 0));
  lock.Unlock();
  EXPECT_TRUE(TryFromOtherThread(lock, 0));
}

// A thread let through while it owns the lock neither counts its entries
// nor lets go; taken off the list, its own entries count again.
TEST(TimedLock, LetThroughOwnerKeepsItsEntries) {
  TimedLock lock;
  lock.Lock();
  ThreadMarker::Mark(lock, true);
  lock.Lock();
  lock.Unlock();
  lock.Unlock();
  EXPECT_FALSE(TryFromOtherThread(lock, 0));
  ThreadMarker::Mark(lock, false);
  lock.Lock();
  lock.Unlock();
  EXPECT_FALSE(TryFromOtherThread(lock, 0));
  lock.Unlock();
  EXPECT_TRUE(TryFromOtherThread(lock, 0));
}

// An owner that lets go for a wait lets other threads in, whatever its
// entries, and comes back with all of them; a thread that does not own the
// lock lets go of nothing.
TEST(TimedLock, LettingGoForAWaitKeepsTheEntries) {
  TimedLock lock;
  lock.Lock();
  lock.Lock();
  std::thread([&] { EXPECT_EQ(lock.LeaveAll(), 0u); }).join();
  EXPECT_FALSE(TryFromOtherThread(lock, 0));
  {
    ScopedLetGo letGo(&lock);
    EXPECT_TRUE(letGo.LetGo());
    EXPECT_TRUE(TryFromOtherThread(lock, 0));
  }
  EXPECT_FALSE(TryFromOtherThread(lock, 0));
  lock.Unlock();
  EXPECT_FALSE(TryFromOtherThread(lock, 0));
  lock.Unlock();
  EXPECT_TRUE(TryFromOtherThread(lock, 0));
  ScopedLetGo notHeld(&lock);
  EXPECT_FALSE(notHeld.LetGo());
}

// Taking the lock back after letting go of it, within a time-out: refused
// while another thread holds it (taking nothing), then had with every
// entry the owner had.
TEST(TimedLock, TakingBackWithinATimeOutRestoresTheEntries) {
  TimedLock lock;
  lock.Lock();
  lock.Lock();
  lock.Lock();
  const uint32_t entries = lock.LeaveAll();
  EXPECT_EQ(entries, 3u);
  std::atomic<bool> held{false}, done{false};
  std::thread holder([&] {
    lock.Lock();
    held = true;
    while (!done) std::this_thread::yield();
    lock.Unlock();
  });
  while (!held) std::this_thread::yield();
  EXPECT_FALSE(lock.TryEnterAgain(entries, 5));
  done = true;
  holder.join();
  EXPECT_TRUE(lock.TryEnterAgain(0, 0));
  EXPECT_TRUE(TryFromOtherThread(lock, 0));
  ASSERT_TRUE(lock.TryEnterAgain(entries, 1000));
  for (uint32_t i = 0; i < entries; ++i) {
    EXPECT_FALSE(TryFromOtherThread(lock, 0));
    lock.Unlock();
  }
  EXPECT_TRUE(TryFromOtherThread(lock, 0));
}

// Threads taking the lock every way at once, some giving up their timed
// tries after a millisecond while others sleep in it: one owner at a time,
// and no thread is left asleep on a free lock (a wake-up taken by a try
// that then gives up passes on to the next sleeper), so the run ends.
TEST(TimedLock, MixedWaitsExcludeAndAllFinish) {
  TimedLock lock;
  std::atomic<int> inside{0};
  std::atomic<bool> overlapped{false};
  long total = 0;  // written only under the lock
  constexpr int kRounds = 2000;
  enum class Way { kLock, kTimed, kBehind, kSpin };
  std::vector<std::thread> threads;
  for (const Way way : {Way::kLock, Way::kLock, Way::kTimed, Way::kTimed, Way::kBehind, Way::kSpin}) {
    threads.emplace_back([&, way] {
      for (int i = 0; i < kRounds; ++i) {
        switch (way) {
          case Way::kLock:
            lock.Lock();
            break;
          case Way::kTimed:
            while (!lock.TryEnter(1)) {
            }
            break;
          case Way::kBehind:
            while (!lock.TryEnterBehind(1)) {
            }
            break;
          case Way::kSpin:
            while (!lock.TryEnter(0)) std::this_thread::yield();
            break;
        }
        if (inside.fetch_add(1) != 0) overlapped = true;
        ++total;
        // Some holds last long enough for the timed tries to run out.
        if (i % 64 == 0) std::this_thread::sleep_for(std::chrono::microseconds(1500));
        inside.fetch_sub(1);
        lock.Unlock();
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_FALSE(overlapped);
  EXPECT_EQ(total, long(threads.size()) * kRounds);
  EXPECT_FALSE(lock.Contended());
  EXPECT_EQ(lock.WaitingBehind(), 0u);
  EXPECT_TRUE(TryFromOtherThread(lock, 0));
}

TEST(TimedLock, HeldOnceOnlyForTheOwnersSingleEntry) {
  TimedLock lock;
  EXPECT_FALSE(lock.HeldOnceByCaller());
  lock.Lock();
  EXPECT_TRUE(lock.HeldOnceByCaller());
  bool other = true;
  std::thread([&] { other = lock.HeldOnceByCaller(); }).join();
  EXPECT_FALSE(other);
  lock.Lock();
  EXPECT_FALSE(lock.HeldOnceByCaller());
  lock.Unlock();
  EXPECT_TRUE(lock.HeldOnceByCaller());
  lock.Unlock();
  EXPECT_FALSE(lock.HeldOnceByCaller());
}
