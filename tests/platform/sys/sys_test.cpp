#include <gtest/gtest.h>
#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <thread>
#include <vector>

#include "platform/sys/clock.h"
#include "platform/sys/host.h"
#include "platform/sys/sync.h"
#include "platform/sys/thread.h"

using namespace bvsys;

TEST(Clock, PerformanceCounterRunsAtTenMegahertz) {
  EXPECT_EQ(QueryPerformanceFrequency(), 10'000'000);
  const int64_t c0 = QueryPerformanceCounter();
  const uint32_t t0 = GetTickCount();
  Sleep(50);
  const int64_t elapsed_counts = QueryPerformanceCounter() - c0;
  const uint32_t elapsed_ms = GetTickCount() - t0;
  EXPECT_GE(elapsed_counts, 50 * 10'000);
  EXPECT_LT(elapsed_counts, 5'000 * 10'000);
  EXPECT_GE(elapsed_ms, 49u);
}

TEST(Thread, StartsSuspendedAndRunsAfterResume) {
  std::atomic<bool> ran{false};
  auto t = Thread::CreateSuspended([&] {
    ran = true;
    return 42u;
  });
  ASSERT_NE(t, nullptr);
  EXPECT_NE(t->Id(), 0u);
  EXPECT_NE(t->Id(), GetCurrentThreadId());
  EXPECT_FALSE(t->Wait(30));
  EXPECT_FALSE(ran);
  EXPECT_EQ(t->SuspendCount(), 1u);
  EXPECT_EQ(t->Resume(), 1u);
  EXPECT_TRUE(t->Wait(kInfinite));
  EXPECT_TRUE(ran);
  EXPECT_EQ(t->ExitCode(), 42u);
}

TEST(Thread, SuspendCountNestsAndParksAtCheckPoint) {
  std::atomic<int> passes{0}, checks{0};
  std::atomic<bool> stop{false};
  auto t = Thread::CreateSuspended([&] {
    while (!stop) {
      ++checks;
      Thread::CheckPoint();
      ++passes;
      Sleep(1);
    }
    return 0u;
  });
  ASSERT_NE(t, nullptr);
  t->Resume();
  while (passes < 3) Sleep(1);
  EXPECT_FALSE(t->Parked());
  EXPECT_EQ(t->Suspend(), 0u);
  EXPECT_EQ(t->Suspend(), 1u);
  // The next check point parks the thread; its passes stop where they are.
  for (int waited = 0; waited < 3000 && !t->Parked(); ++waited) Sleep(1);
  ASSERT_TRUE(t->Parked());
  const int parked_at = passes;
  const int checks_at_park = checks;
  EXPECT_EQ(t->Resume(), 2u);
  EXPECT_TRUE(t->Parked()) << "still suspended one level";
  EXPECT_EQ(passes, parked_at);
  EXPECT_EQ(checks, checks_at_park);
  EXPECT_EQ(t->Resume(), 1u);
  while (passes == parked_at) Sleep(1);
  EXPECT_EQ(t->Resume(), 0u);  // resume at count 0 changes nothing
  stop = true;
  EXPECT_TRUE(t->Wait(kInfinite));
}

TEST(Thread, CheckPointOutsideOwnThreadsDoesNothing) {
  EXPECT_EQ(Thread::Current(), nullptr);
  Thread::CheckPoint();
}

TEST(Semaphore, CountsAndTimesOut) {
  Semaphore s(1, 2);
  EXPECT_TRUE(s.Wait(0));
  EXPECT_FALSE(s.Wait(20));
  long previous = -1;
  EXPECT_TRUE(s.Release(2, &previous));
  EXPECT_EQ(previous, 0);
  EXPECT_FALSE(s.Release(1, &previous));  // would pass the maximum
  EXPECT_EQ(previous, 2);
  EXPECT_EQ(s.Count(), 2);
}

TEST(Semaphore, WakesWaiterOnRelease) {
  Semaphore s(0, 1);
  std::atomic<bool> got{false};
  std::thread waiter([&] { got = s.Wait(kInfinite); });
  Sleep(10);
  s.Release();
  waiter.join();
  EXPECT_TRUE(got);
}

TEST(Semaphore, ReleaseOfSeveralUnitsWakesAsManyWaiters) {
  Semaphore s(0, 8);
  std::atomic<int> got{0};
  std::vector<std::thread> waiters;
  for (int i = 0; i < 3; ++i)
    waiters.emplace_back([&] {
      if (s.Wait(10'000)) ++got;
    });
  Sleep(10);  // most are inside their wait by now; the others take at once
  EXPECT_TRUE(s.Release(3));
  for (auto& w : waiters) w.join();
  EXPECT_EQ(got.load(), 3);
  EXPECT_EQ(s.Count(), 0);
}

// Units handed from several threads to several others one at a time: none
// is lost, and no waiter sleeps through a release (it would wake only at
// the end of its wait, which takes a unit released long before).
TEST(Semaphore, EveryUnitReachesAWaiter) {
  constexpr int kThreads = 3;
  constexpr int kUnitsEach = 3000;
  constexpr uint32_t kWaitMs = 2000;
  Semaphore s(0, 0x0FFFFFFF);
  std::atomic<int> taken{0};
  std::atomic<int> sleptThrough{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < kUnitsEach; ++i) {
        const uint32_t start = GetTickCount();
        if (s.Wait(kWaitMs)) ++taken;
        if (GetTickCount() - start >= kWaitMs) ++sleptThrough;
      }
    });
    threads.emplace_back([&] {
      for (int i = 0; i < kUnitsEach; ++i) {
        s.Release();
        if (i % 64 == 0) std::this_thread::yield();
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(sleptThrough.load(), 0);
  EXPECT_EQ(taken.load(), kThreads * kUnitsEach);
  EXPECT_EQ(s.Count(), 0);
  EXPECT_FALSE(s.Wait(0));
}

TEST(Semaphore, RefusedReleasesChangeNothing) {
  struct Case {
    long initial, maximum, release;
    bool accepted;
    long after;
  };
  const Case cases[] = {
      {0, 1, 1, true, 1},  {1, 1, 1, false, 1}, {2, 5, 3, true, 5},
      {2, 5, 4, false, 2}, {0, 5, 0, false, 0}, {0, 5, -1, false, 0},
  };
  for (const Case& c : cases) {
    Semaphore s(c.initial, c.maximum);
    long previous = -1;
    EXPECT_EQ(s.Release(c.release, &previous), c.accepted) << c.initial << "+" << c.release;
    EXPECT_EQ(previous, c.initial);
    EXPECT_EQ(s.Count(), c.after);
  }
}

TEST(CriticalSection, ReentrantAndExclusive) {
  CriticalSection cs;
  cs.Enter();
  EXPECT_TRUE(cs.TryEnter());  // same thread enters again
  bool other = true;
  std::thread([&] { other = cs.TryEnterFor(20); }).join();
  EXPECT_FALSE(other);
  cs.Leave();
  cs.Leave();
  std::thread([&] {
    other = cs.TryEnterFor(20);
    if (other) cs.Leave();
  }).join();
  EXPECT_TRUE(other);
}

// A large block is mapped on its own, and so is the next one after it was
// freed: freeing it does not move the next large blocks into the heap,
// where their pages would stay once they go.
TEST(Heap, LargeBlocksAreMappedEvenAfterALargerOneWasFreed) {
  MapLargeBlocks();
  for (const size_t bytes : {size_t(8) << 20, size_t(1) << 20, size_t(kLargeBlockBytes)}) {
    SCOPED_TRACE(bytes);
    const size_t before = mallinfo2().hblkhd;
    void* block = std::malloc(bytes);
    ASSERT_NE(block, nullptr);
    EXPECT_GE(mallinfo2().hblkhd, before + bytes);
    std::free(block);
    EXPECT_EQ(mallinfo2().hblkhd, before);
  }
}
