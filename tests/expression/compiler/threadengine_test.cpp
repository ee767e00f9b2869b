#include "expression/compiler/threadengine.h"

#include <gtest/gtest.h>

#include <unistd.h>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <latch>
#include <memory>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

#include "expression/machine/core.h"
#include "support/scoped_install.h"

namespace {

// Engines made by the cache, counted while they live.
class CountedEngine : public BVE_Core {
 public:
  CountedEngine() { live.fetch_add(1); }
  ~CountedEngine() override { live.fetch_sub(1); }
  static inline std::atomic<int> live{0};
};

BVE_Core* MakeCounted() { return new CountedEngine(); }
BVE_Core* MakeFailing() { throw std::bad_alloc(); }

class NullSink : public bve::CTextErrorSink {
 public:
  void ReportError(int32_t, const std::wstring&, const std::wstring&) override {}
};

// Every test starts and must end with an empty cache and no engine made by
// the cache still alive.
class ThreadEngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(bve::GetThreadEngineCacheState().entries, 0);
    ASSERT_EQ(CountedEngine::live.load(), 0);
  }
  void TearDown() override {
    EXPECT_EQ(bve::GetThreadEngineCacheState().entries, 0);
    EXPECT_EQ(CountedEngine::live.load(), 0);
  }

  static void ExpectCurrent(BVE_Core* engine, bve::CTextErrorSink* trace) {
    EXPECT_EQ(ThreadEngine_Current(), engine);
    EXPECT_EQ(ThreadEngine_SourceTrace(), trace);
  }

  testsupport::ScopedInstall maker_{&bve::SetThreadEngineMaker, &MakeCounted};
  BVE_Core e1_, e2_;
  NullSink s1_, s2_;
};

TEST_F(ThreadEngineTest, NestedInstallsRestoreTheOuterEngineAndTraceInOrder) {
  struct Layer {
    BVE_Core* engine;
    bve::CTextErrorSink* trace;
    BVE_Core* wantEngine;
    bve::CTextErrorSink* wantTrace;
  };
  // A null engine or trace keeps the displaced one.
  const std::vector<Layer> layers = {
      {&e1_, &s1_, &e1_, &s1_},       {&e2_, nullptr, &e2_, &s1_}, {nullptr, &s2_, &e2_, &s2_},
      {nullptr, nullptr, &e2_, &s2_}, {&e1_, nullptr, &e1_, &s2_},
  };
  ExpectCurrent(nullptr, nullptr);
  std::vector<std::unique_ptr<ThreadEngineScope>> scopes;
  for (const Layer& l : layers) {
    scopes.push_back(std::make_unique<ThreadEngineScope>(l.engine, l.trace));
    ExpectCurrent(l.wantEngine, l.wantTrace);
  }
  EXPECT_EQ(bve::GetThreadEngineCacheState().entries, 1);
  for (size_t i = layers.size(); i-- > 1;) {
    scopes.pop_back();
    ExpectCurrent(layers[i - 1].wantEngine, layers[i - 1].wantTrace);
  }
  scopes.pop_back();
  ExpectCurrent(nullptr, nullptr);
  // Only engines handed in were used.
  EXPECT_EQ(CountedEngine::live.load(), 0);
}

TEST_F(ThreadEngineTest, LocalSaveRecordsNestLikeScopes) {
  ThreadEngineEntry outer, inner;
  ThreadEngine_Install(&e1_, &s1_, outer);
  ThreadEngine_Install(&e2_, &s2_, inner);
  ExpectCurrent(&e2_, &s2_);
  ThreadEngine_Restore(inner);
  ExpectCurrent(&e1_, &s1_);
  EXPECT_EQ(inner.engine, nullptr);  // the record gave its entry back
  ThreadEngine_Restore(outer);
  ExpectCurrent(nullptr, nullptr);
  // A restore without an entry changes nothing.
  ThreadEngine_Restore(outer);
  ExpectCurrent(nullptr, nullptr);
}

TEST_F(ThreadEngineTest, InstallWithoutEngineCreatesAnOwnedEngineThatRestoringDeletes) {
  {
    ThreadEngineScope scope(nullptr, &s1_);
    BVE_Core* owned = ThreadEngine_Current();
    ASSERT_NE(owned, nullptr);
    EXPECT_NE(dynamic_cast<CountedEngine*>(owned), nullptr);
    EXPECT_EQ(CountedEngine::live.load(), 1);
    EXPECT_EQ(owned->BoundComponent(), nullptr);
    {
      // An inner install without an engine borrows the outer one.
      ThreadEngineScope borrow(nullptr, nullptr);
      ExpectCurrent(owned, &s1_);
      EXPECT_EQ(CountedEngine::live.load(), 1);
    }
    {
      // An engine handed in displaces the owned one, which lives on in the
      // save record and comes back.
      ThreadEngineScope other(&e1_, nullptr);
      ExpectCurrent(&e1_, &s1_);
      EXPECT_EQ(CountedEngine::live.load(), 1);
    }
    ExpectCurrent(owned, &s1_);
  }
  ExpectCurrent(nullptr, nullptr);
  EXPECT_EQ(CountedEngine::live.load(), 0);
}

TEST_F(ThreadEngineTest, OwnedEngineDisplacedIntoALocalRecordDiesWithTheRecord) {
  ThreadEngineEntry outer;
  ThreadEngine_Install(nullptr, nullptr, outer);
  BVE_Core* owned = ThreadEngine_Current();
  {
    ThreadEngineEntry inner;
    ThreadEngine_Install(&e1_, nullptr, inner);
    EXPECT_EQ(inner.engine, owned);
    EXPECT_TRUE(inner.ownsEngine);
    // Restored out of order: the entry goes, and the record still owns the
    // displaced engine.
    ThreadEngine_Restore(outer);
    EXPECT_EQ(ThreadEngine_Current(), nullptr);
    EXPECT_EQ(CountedEngine::live.load(), 1);
  }
  EXPECT_EQ(CountedEngine::live.load(), 0);
}

TEST_F(ThreadEngineTest, AcquireAndReleaseCountHolders) {
  ThreadEngine_Acquire(nullptr, &s1_);
  BVE_Core* owned = ThreadEngine_Current();
  ASSERT_NE(owned, nullptr);
  // A second acquire keeps the entry; its engine and trace are ignored.
  ThreadEngine_Acquire(&e1_, &s2_);
  ExpectCurrent(owned, &s1_);
  ThreadEngine_Release();
  ExpectCurrent(owned, &s1_);
  EXPECT_EQ(CountedEngine::live.load(), 1);
  ThreadEngine_Release();
  ExpectCurrent(nullptr, nullptr);
  EXPECT_EQ(CountedEngine::live.load(), 0);
  ThreadEngine_Release();  // nothing left: harmless

  // An engine handed in is used and never deleted.
  ThreadEngine_Acquire(&e1_, nullptr);
  ExpectCurrent(&e1_, nullptr);
  ThreadEngine_Release();
  ExpectCurrent(nullptr, nullptr);
}

TEST_F(ThreadEngineTest, AcquireInsideAScopeHoldsTheScopesEntry) {
  {
    ThreadEngineScope scope(&e1_, &s1_);
    ThreadEngine_Acquire(nullptr, nullptr);
    ExpectCurrent(&e1_, &s1_);
    ThreadEngine_Release();
    ExpectCurrent(&e1_, &s1_);
  }
  ExpectCurrent(nullptr, nullptr);

  // A scope inside an acquire borrows the acquired engine and gives the
  // entry back with its count.
  ThreadEngine_Acquire(nullptr, nullptr);
  BVE_Core* owned = ThreadEngine_Current();
  {
    ThreadEngineScope scope(nullptr, &s1_);
    ExpectCurrent(owned, &s1_);
  }
  ExpectCurrent(owned, nullptr);
  ThreadEngine_Release();
  ExpectCurrent(nullptr, nullptr);
}

TEST_F(ThreadEngineTest, HoldersThatOutliveAnInstallKeepTheEngineAlive) {
  ThreadEngine_Acquire(nullptr, nullptr);
  BVE_Core* owned = ThreadEngine_Current();
  {
    ThreadEngineScope scope(nullptr, nullptr);
    ThreadEngine_Acquire(nullptr, nullptr);
  }
  // The scope's record owned the engine the entry still uses.
  EXPECT_EQ(ThreadEngine_Current(), owned);
  EXPECT_EQ(CountedEngine::live.load(), 1);
  owned->Clear();
  ThreadEngine_Release();
  ExpectCurrent(nullptr, nullptr);
  EXPECT_EQ(CountedEngine::live.load(), 0);
  ThreadEngine_Release();
}

TEST_F(ThreadEngineTest, FailureToCreateAnEngineLeavesTheThreadAsBefore) {
  const std::vector<std::function<void()>> creators = {
      [] { ThreadEngineScope scope(nullptr, nullptr); },
      [] { ThreadEngine_Acquire(nullptr, nullptr); },
  };
  bve::SetThreadEngineMaker(&MakeFailing);
  for (const auto& create : creators) {
    EXPECT_THROW(create(), std::bad_alloc);
    ExpectCurrent(nullptr, nullptr);
    EXPECT_EQ(bve::GetThreadEngineCacheState().entries, 0);
  }
  // With an engine to borrow nothing is created.
  {
    ThreadEngineScope outer(&e1_, &s1_);
    ThreadEngineScope inner(nullptr, nullptr);
    ExpectCurrent(&e1_, &s1_);
  }
  bve::SetThreadEngineMaker(&MakeCounted);
}

TEST_F(ThreadEngineTest, ThreadsSeeOnlyTheirOwnEngines) {
  constexpr int kThreads = 8;
  constexpr int kRounds = 200;
  std::atomic<int> wrong{0};
  std::latch start(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      BVE_Core mine;
      NullSink sink;
      start.arrive_and_wait();
      for (int r = 0; r < kRounds; ++r) {
        // Half the threads hand in an engine, half have one created.
        ThreadEngineScope scope(t % 2 ? &mine : nullptr, &sink);
        BVE_Core* engine = ThreadEngine_Current();
        if (!engine || (t % 2 && engine != &mine)) ++wrong;
        {
          ThreadEngineScope inner(nullptr, nullptr);
          ThreadEngine_Acquire(nullptr, nullptr);
          if (ThreadEngine_Current() != engine || ThreadEngine_SourceTrace() != &sink) ++wrong;
          ThreadEngine_Release();
        }
        if (ThreadEngine_Current() != engine) ++wrong;
      }
      if (ThreadEngine_Current() != nullptr) ++wrong;
    });
  }
  for (std::thread& th : threads) th.join();
  EXPECT_EQ(wrong.load(), 0);
}

TEST_F(ThreadEngineTest, AThreadThatEndsWithoutRestoringLeavesNothingBehind) {
  const std::vector<std::function<void()>> leavers = {
      [] {
        ThreadEngineEntry save;
        ThreadEngine_Install(nullptr, nullptr, save);
      },
      [] {
        ThreadEngineEntry outer, inner;
        ThreadEngine_Install(nullptr, nullptr, outer);
        ThreadEngine_Install(nullptr, nullptr, inner);
      },
      [] { ThreadEngine_Acquire(nullptr, nullptr); },
  };
  for (const auto& leave : leavers) {
    std::thread(leave).join();
    EXPECT_EQ(bve::GetThreadEngineCacheState().entries, 0);
    EXPECT_EQ(CountedEngine::live.load(), 0);
    // A later thread (which may get the same system thread id) starts bare.
    BVE_Core* seen = &e1_;
    std::thread([&] { seen = ThreadEngine_Current(); }).join();
    EXPECT_EQ(seen, nullptr);
  }
}

TEST_F(ThreadEngineTest, CleanUpDeletesEveryOwnedEngineAndEmptiesThePool) {
  std::mutex m;
  std::condition_variable cv;
  bool installed = false, cleaned = false;
  BVE_Core* afterCleanUp = &e1_;
  std::thread holder([&] {
    ThreadEngineScope scope(nullptr, nullptr);
    std::unique_lock lock(m);
    installed = true;
    cv.notify_all();
    cv.wait(lock, [&] { return cleaned; });
    afterCleanUp = ThreadEngine_Current();
  });
  {
    std::unique_lock lock(m);
    cv.wait(lock, [&] { return installed; });
  }
  ThreadEngine_Acquire(nullptr, nullptr);
  ThreadEngineEntry save;
  ThreadEngine_Install(&e2_, nullptr, save);  // displaces the acquired engine
  EXPECT_EQ(CountedEngine::live.load(), 2);

  bve::ThreadEngineCleanUp();
  // The engine in the save record is the record's; the other went.
  EXPECT_EQ(CountedEngine::live.load(), 1);
  EXPECT_EQ(bve::GetThreadEngineCacheState().entries, 0);
  EXPECT_EQ(bve::GetThreadEngineCacheState().pooledNodes, 0);
  ExpectCurrent(nullptr, nullptr);
  {
    std::lock_guard lock(m);
    cleaned = true;
  }
  cv.notify_all();
  holder.join();
  EXPECT_EQ(afterCleanUp, nullptr);
  ThreadEngine_Restore(save);  // no entry: the record keeps its engine
  save.Clear();
  ThreadEngine_Release();

  // The cache still works after a clean-up.
  {
    ThreadEngineScope scope(nullptr, nullptr);
    EXPECT_NE(ThreadEngine_Current(), nullptr);
  }
}

void ExitCheck() {
  if (CountedEngine::live.load() != 0) _exit(3);
}

// Leaves an engine made by the cache with a thread that is still running,
// then exits.
void ExitWhileAnotherThreadHoldsAnEngine() {
  // Registered before the cache's own exit handler, so it runs after it.
  std::atexit(&ExitCheck);
  bve::SetThreadEngineMaker(&MakeCounted);
  std::latch held(1);
  std::thread([&held] {
    ThreadEngine_Acquire(nullptr, nullptr);
    held.count_down();
    for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
  }).detach();
  held.wait();
  if (CountedEngine::live.load() != 1) _exit(2);
  std::exit(0);
}

TEST(ThreadEngineExitTest, ExitDeletesTheEnginesOfThreadsStillRunning) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(ExitWhileAnotherThreadHoldsAnEngine(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
