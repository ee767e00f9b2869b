/*
 * Drives real threads through a task's life and then checks a process-wide trace ring. A task is
 * started, which creates its thread parked, then resumed, stopped and closed; the tests read its
 * state back through its handle, its exit code and a snapshot of the task list. The ring tests
 * write records, take a snapshot and compare its counters and entries. Cases that must end the
 * process run as death tests, so that only a child process dies.
 */
#include "tasks/taskman.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <thread>

#include "platform/sys/clock.h"

namespace {

// Runs until asked to stop, counting its passes.
class LoopTask : public BvTask {
 public:
  uint32_t Run() override {
    while (!ShouldStop()) {
      ++passes;
      bvsys::Sleep(1);
    }
    // An unusual exit code, so that reading 7 back from the handle proves it came from this
    // return.
    return 7;
  }
  std::atomic<int> passes{0};
};

// Returns at once; remembers whether it saw the closing flag.
class OnceTask : public BvTask {
 public:
  uint32_t Run() override {
    ++runs;
    // Sampled inside the body, because the closing flag tells a run made by Close from an ordinary
    // one.
    saw_closing = IsClosing();
    return 0;
  }
  std::atomic<int> runs{0};
  std::atomic<bool> saw_closing{false};
};

int CountEntriesFor(uint32_t tid) {
  int n = 0;
  // The comparison yields 0 or 1, so the sum is the number of entries with this thread id.
  for (const auto& e : TaskListSnapshot()) n += e.thread_id == tid;
  return n;
}

}  // namespace

TEST(BvTask, UnnamedTasksAreNumberedInOrder) {
  OnceTask a, b, c;
  a.Start();
  b.Start();
  c.Start();
  int na = -1, nb = -1, nc = -1;
  // The question mark is a literal character to sscanf, not a wildcard, and %3d reads at most
  // three digits: "task_?007" gives 7.
  ASSERT_EQ(std::sscanf(a.Name(), "task_?%3d", &na), 1);
  ASSERT_EQ(std::sscanf(b.Name(), "task_?%3d", &nb), 1);
  ASSERT_EQ(std::sscanf(c.Name(), "task_?%3d", &nc), 1);
  EXPECT_EQ(nb, na + 1);
  EXPECT_EQ(nc, na + 2);
  // Six characters of prefix plus three digits make 9, so small numbers must be padded with zeros.
  EXPECT_EQ(std::strlen(a.Name()), 9u);
}

TEST(BvTask, StartedTaskIsListedByName) {
  LoopTask task;
  ASSERT_NE(task.Start("SimTask"), nullptr);
  const uint32_t tid = task.ThreadId();
  ASSERT_NE(tid, 0u);
  auto list = TaskListSnapshot();
  ASSERT_FALSE(list.empty());
  EXPECT_EQ(list.front().thread_id, tid);  // newest first
  EXPECT_STREQ(list.front().name, "SimTask");
  EXPECT_EQ(list.front().task, &task);
}

TEST(BvTask, SecondStartKeepsTheThreadAndTheEntry) {
  LoopTask task;
  bvsys::Thread* first = task.Start("Cmpnt: Msg");
  bvsys::Thread* second = task.Start("Cmpnt: Bcast");
  EXPECT_EQ(first, second);
  EXPECT_STREQ(task.Name(), "Cmpnt: Bcast");
  EXPECT_EQ(CountEntriesFor(task.ThreadId()), 1);
  for (const auto& e : TaskListSnapshot()) {
    if (e.thread_id == task.ThreadId()) {
      // The second Start renames the task but leaves the list entry alone, so the two names differ
      // from here on.
      EXPECT_STREQ(e.name, "Cmpnt: Msg");
    }
  }
}

TEST(BvTask, ResumeRunsBodyAndStopEndsIt) {
  LoopTask task;
  task.Start("Cmpnt: Timer");
  // Created suspended: parked before its body.
  for (int i = 0; i < 3000 && !task.Handle()->Parked(); ++i) bvsys::Sleep(1);
  EXPECT_TRUE(task.Handle()->Parked());
  // The thread exists but is parked, so the count can't move before Resume.
  EXPECT_EQ(task.passes, 0);
  task.Resume();
  while (task.passes < 3) bvsys::Sleep(1);
  EXPECT_TRUE(task.IsRunning());
  EXPECT_TRUE(task.Stop(500));
  EXPECT_FALSE(task.IsRunning());
  // Stop ends the thread but keeps the handle, which is why the exit code can still be read here.
  // Close then drops the handle and returns 1; a further Close finds nothing to close and returns
  // 0.
  EXPECT_TRUE(task.Handle()->Finished());
  EXPECT_EQ(task.Handle()->ExitCode(), 7u);
  EXPECT_EQ(task.Close(500), 1);
  EXPECT_EQ(task.Handle(), nullptr);
  EXPECT_EQ(task.Close(500), 0);
}

TEST(BvTask, StopReportsABodyThatOverrunsItsTimeOut) {
  struct SlowToStop : BvTask {
    uint32_t Run() override {
      while (!ShouldStop()) bvsys::Sleep(1);
      bvsys::Sleep(1000);  // winds down far longer than the stop waits
      return 0;
    }
  } task;
  task.Start("slow");
  task.Resume();
  while (!task.IsRunning()) bvsys::Sleep(1);
  // False means the body overran the 25 ms, not that it is still running: Stop returns only after
  // the 1000 ms wind-down, so the task object may then be destroyed.
  EXPECT_FALSE(task.Stop(25));
  // Stop still waited for the end.
  EXPECT_TRUE(task.Handle()->Finished());
}

TEST(BvTask, NeverResumedTaskStopsAtOnceAndCloseRunsBodyWithClosingSet) {
  OnceTask task;
  task.Start("never");
  EXPECT_TRUE(task.Stop(500));
  // Stop succeeds without letting the body run. Close is what finally runs it, once, with the
  // closing flag already set, so a body that must do nothing in this case has to test IsClosing.
  EXPECT_EQ(task.runs, 0);
  EXPECT_EQ(task.Close(500), 1);
  EXPECT_EQ(task.runs, 1);
  EXPECT_TRUE(task.saw_closing);
}

TEST(BvTask, ThreadFunctionRunsInsteadOfRun) {
  struct Arg {
    std::atomic<int> calls{0};
  } arg;
  OnceTask task;
  task.Start(
      "func",
      [](BvTask*, void* p) -> uint32_t {
        ++static_cast<Arg*>(p)->calls;
        return 99;
      },
      &arg);
  task.Resume();
  // Wait for the thread to end before reading the counters and the exit code, which are final only
  // then.
  ASSERT_TRUE(task.Handle()->Wait(bvsys::kInfinite));
  EXPECT_EQ(arg.calls, 1);
  EXPECT_EQ(task.runs, 0);
  EXPECT_EQ(task.Handle()->ExitCode(), 99u);
}

TEST(BvTask, DestructorClosesARunningTask) {
  // The body tells, in flags that outlive the task, that it saw the stop and
  // returned: the destructor has waited for the thread to end. (A thread
  // function, not an override of Run: the body must not outlive the object
  // it runs in, and here the object is the task itself.)
  struct Flags {
    std::atomic<bool> started{false}, returned{false};
  } flags;
  BvTask::ThreadFunc body = [](BvTask* task, void* arg) -> uint32_t {
    auto* f = static_cast<Flags*>(arg);
    f->started = true;
    while (!task->ShouldStop()) bvsys::Sleep(1);
    f->returned = true;
    return 0;
  };
  {
    BvTask task;
    task.Start("scoped", body, &flags);
    task.Resume();
    while (!flags.started) bvsys::Sleep(1);
    // The body loops until it is told to stop, and nothing has asked yet. Only the destructor at
    // the end of this block can lead to the flag being set.
    EXPECT_FALSE(flags.returned);
  }
  EXPECT_TRUE(flags.returned);
}

TEST(BvTask, MainThreadIsRegistered) {
  RegisterMainThread();
  auto list = TaskListSnapshot();
  ASSERT_FALSE(list.empty());
  EXPECT_STREQ(list.front().name, "Main");
  // The main thread has an entry but no task object behind it, so code that walks the list must
  // expect a null task.
  EXPECT_EQ(list.front().task, nullptr);
}

using BvTaskDeathTest = ::testing::Test;

TEST_F(BvTaskDeathTest, TheTaskListOutlivesTheExitOfTheProcess) {
  // A thread that still walks the list while the process exits finds it
  // and its lock intact.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The statement runs in a child process. The 20000 registrations make each walk of the list
  // long, so the exit is likely to land in the middle of one. The detached thread may keep its
  // reference to the local flag, since std::exit does not unwind this stack.
  EXPECT_EXIT(
      {
        for (int i = 0; i < 20000; ++i) RegisterMainThread();
        std::atomic<bool> walking{false};
        std::thread([&walking] {
          for (;;) {
            volatile size_t n = TaskListSnapshot().size();
            (void)n;
            walking = true;
          }
        }).detach();
        while (!walking) bvsys::Sleep(1);
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST_F(BvTaskDeathTest, ExceptionInBodyReachesTheHookAndEndsTheProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        BvTask::SetExceptionHook([](BvTask*, const char* name, uint32_t code, const char* what) {
          // Written to stderr because the death test matches its pattern against the child's
          // stderr; the code is printed as eight hex digits to fit that pattern.
          std::fprintf(stderr, "hook: %s %08X %s\n", name, code, what);
        });
        struct Throws : BvTask {
          uint32_t Run() override { throw std::runtime_error("bad state"); }
        } task;
        task.Start("Cmpnt: Gfx");
        task.Resume();
        task.Handle()->Wait(bvsys::kInfinite);
      },
      ::testing::ExitedWithCode(BvTask::kCrashExitCode), "hook: Cmpnt: Gfx E06D7363 bad state");
}

// ---- Trace ring ---------------------------------------------------------------

class TraceRingTest : public ::testing::Test {
 protected:
  // The ring is shared by the whole process, so it is reset on both sides of a test; otherwise
  // counts, depth or a freeze would carry over into the next one.
  void SetUp() override { TraceResetForTest(); }
  void TearDown() override { TraceResetForTest(); }
};

TEST_F(TraceRingTest, RingKeepsTheNewest1024) {
  static const char* kFn = "TraceRingTest::fill";
  // One record more than the ring holds. The loop index is stored as the line, so entries can be
  // told apart: record 1024 lands in slot 0 over record 0, and the write index becomes 1025 % 1024
  // = 1.
  for (int i = 0; i < 1025; ++i) TraceRecord(kFn, i, 0, nullptr);
  auto s = TraceRingSnapshot();
  EXPECT_EQ(s.count, 1024);
  EXPECT_EQ(s.write_index, 1);
  ASSERT_EQ(s.entries.size(), 1024u);
  EXPECT_EQ(s.entries.front().line, 1);  // entry 0 was overwritten
  EXPECT_EQ(s.entries.back().line, 1024);
  EXPECT_EQ(s.entries.back().function, kFn);  // the pointer, not a copy
}

TEST_F(TraceRingTest, MessagesAreTruncatedAndFormatted) {
  struct Case {
    const char* message;
    // At most 19 characters are kept: the 30 digits lose their last 11. A null message is stored
    // as an empty string.
    const char* stored;
  } cases[] = {
      {"123456789012345678901234567890", "1234567890123456789"},
      {"Init App", "Init App"},
      {"", ""},
      {nullptr, ""},
  };
  for (const auto& c : cases) TraceRecord("f", 1, 0, c.message);
  TraceRecordF("file.cpp", "g", 2, 0, "doc %d of %s", 3, "a-very-long-name");
  auto s = TraceRingSnapshot();
  ASSERT_EQ(s.entries.size(), 5u);
  for (size_t i = 0; i < 4; ++i) EXPECT_STREQ(s.entries[i].message, cases[i].stored);
  // The limit applies to the formatted result: "doc 3 of " takes 9 characters, leaving 10 for the
  // name.
  EXPECT_STREQ(s.entries[4].message, "doc 3 of a-very-lon");
}

TEST_F(TraceRingTest, ScopesRecordEnterAndLeave) {
  {
    BV_TRACE_SCOPE("Alloc Doc");
    BV_TRACE_POINT("middle");
  }
  auto s = TraceRingSnapshot();
  ASSERT_EQ(s.entries.size(), 3u);
  EXPECT_EQ(s.entries[0].depth_change, 1);
  EXPECT_STREQ(s.entries[0].message, "Alloc Doc");
  EXPECT_NE(std::string(s.entries[0].function).find("TestBody"), std::string::npos);
  EXPECT_EQ(s.entries[1].depth_change, 0);
  EXPECT_EQ(s.entries[2].depth_change, -1);
  // The leave entry carries a fixed function and line of its own, not the place where the scope
  // was opened, so a changed number there must be changed here too.
  EXPECT_EQ(s.entries[2].line, 154);
  EXPECT_NE(std::string(s.entries[2].function).find("BvTask_Untrace"), std::string::npos);
  EXPECT_EQ(s.depth_total, 0);
  EXPECT_EQ(s.entries[0].thread_id, bvsys::GetCurrentThreadId());
  EXPECT_LE(s.entries[0].time, s.entries[2].time);
}

TEST_F(TraceRingTest, FreezeWritesOneEntryAndStopsWriters) {
  TraceRecord("f", 1, 1, "before");
  TraceFreeze(1234);
  TraceRecord("f", 2, 1, "after");
  TraceFreeze(5678);  // a second crash does not write again
  auto s = TraceRingSnapshot();
  EXPECT_EQ(s.freeze_marker, 1234u);
  // Two entries: "before" and the one written by the first freeze. "after" and the second freeze
  // add nothing, so the depth stays at the 1 from "before" and the marker stays 1234.
  EXPECT_EQ(s.count, 2);
  EXPECT_EQ(s.write_index, 2);
  EXPECT_EQ(s.depth_total, 1);
  EXPECT_STREQ(s.entries[1].function, "BvTask::ExceptionFilter");
  EXPECT_EQ(s.entries[1].line, 584);
  EXPECT_EQ(s.entries[1].depth_change, 0);
}

TEST_F(TraceRingTest, ManyThreadsWriteWithoutLoss) {
  constexpr int kThreads = 4, kEach = 200;
  std::thread threads[kThreads];
  for (auto& t : threads)
    t = std::thread([] {
      for (int i = 0; i < kEach; ++i) {
        TraceRecord("worker", i, 1, "in");
        TraceRecord("worker", i, -1, "out");
      }
    });
  for (auto& t : threads) t.join();
  auto s = TraceRingSnapshot();
  EXPECT_EQ(s.count, 1024);
  // 4 * 200 * 2 = 1600 records, and 1600 % 1024 = 576. A lost record would shift this index.
  EXPECT_EQ(s.write_index, (kThreads * kEach * 2) % 1024);
  // The total must cover overwritten records as well: the threads interleave, so the 1024
  // surviving entries need not balance by themselves.
  EXPECT_EQ(s.depth_total, 0);
}
