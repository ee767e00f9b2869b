// The run loop on hand-built programs: counted loops, budgets and slices,
// breakpoints, run-to, stop lists, aborts, interrupts and command counting.
#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <thread>

#include "expression/machine/instr_call.h"
#include "expression/values/exception.h"
#include "machine_fixture.h"
#include "platform/sys/clock.h"

namespace {

// s = s + i; i = i + 1; while i <= n, as three commands of one macro.
struct LoopProgram {
  TestCommand addCmd, incCmd, testCmd;
  BVE_InstrList add, inc, test;
  BVE_Macro* macro = nullptr;
  BVE_Var* s = nullptr;
  BVE_Var* i = nullptr;

  LoopProgram(BVE_Core& e, int32_t n) {
    s = AddGlobal(e, L"s", bve::kTypeS32, 0);
    i = AddGlobal(e, L"i", bve::kTypeS32, 1);
    add.Add(new BVE_Instr_Var(s->Id()));
    add.Add(new BVE_Instr_Var(s->Id()));
    add.Add(new BVE_Instr_Var(i->Id()));
    add.Add(TestAdd(0));
    add.Add(new BVE_Instr_Assign(true));
    add.SetMaxDepth(1);
    add.SetCommand(&addCmd, 0);
    inc.Add(new BVE_Instr_Var(i->Id()));
    inc.Add(new BVE_Instr_Var(i->Id()));
    inc.Add(new BVE_Instr_Cell(int32_t(1)));
    inc.Add(TestAdd(0));
    inc.Add(new BVE_Instr_Assign(true));
    inc.SetMaxDepth(1);
    inc.SetCommand(&incCmd, 0);
    test.Add(new BVE_Instr_Var(i->Id()));
    test.Add(new BVE_Instr_Cell(int32_t(n)));
    test.Add(TestLe(0));
    test.Add(new BVE_Instr_GotoCond(&add, 0, false));  // back while the test is not 0
    test.SetMaxDepth(1);
    test.SetCommand(&testCmd, 1);
    macro = new BVE_Macro;
    macro->name = L"Main";
    macro->list.MergeSourceMap(add, false);
    macro->list.MergeSourceMap(inc, false);
    macro->list.MergeSourceMap(test, true);  // the trailing Pop drops the last test value
    macro->list.Link();
    e.OwnGlobals().macros.Add(macro, true);
  }
};

TEST(MachineRun, CountedLoopRunsToTheEnd) {
  MachineEngine e;
  LoopProgram p(e, 1000);
  e.PushMacroFrame(p.macro, nullptr);
  EXPECT_EQ(e.Run(0, 0, nullptr), BVE_RUN_ENDED);
  EXPECT_EQ(p.s->GetSigned(0, false, false), 500500);
  EXPECT_EQ(p.i->GetSigned(0, false, false), 1001);
  EXPECT_EQ(e.StackDepth(), 0u);
  EXPECT_EQ(e.FrameCount(), 1u);  // the ended frame stays
  // 14 instructions a pass, and the trailing Pop once.
  EXPECT_EQ(e.StepCount(), 1000u * 14u + 1u);
  // Each command is counted once per entry into its range.
  EXPECT_EQ(p.addCmd.GetCount(false), 1000u);
  EXPECT_EQ(p.testCmd.GetCount(true), 1000u);
  EXPECT_EQ(p.testCmd.GetCount(false), 0u);
  EXPECT_TRUE(e.errors.empty());
  EXPECT_EQ(e.locks, e.unlocks);
}

TEST(MachineRun, BudgetStopsAndResumes) {
  MachineEngine e;
  LoopProgram p(e, 10);
  e.PushMacroFrame(p.macro, nullptr);
  EXPECT_EQ(e.Run(7, 0, nullptr), BVE_RUN_MORE);
  EXPECT_EQ(e.StepCount(), 7u);
  int runs = 1;
  while (e.Run(7, 0, nullptr) == BVE_RUN_MORE) ++runs;
  EXPECT_EQ(p.s->GetSigned(0, false, false), 55);
  EXPECT_EQ(runs, (141 + 6) / 7 - 1);  // 141 steps in runs of 7; the last one ends
}

TEST(MachineRun, NoFrameReturnsZeroAndBalancesLocks) {
  MachineEngine e;
  EXPECT_EQ(e.Run(0, 0, nullptr), BVE_RUN_NONE);
  EXPECT_EQ(e.locks, 1);
  EXPECT_EQ(e.unlocks, 1);
  e.PushEmptyFrame();
  EXPECT_EQ(e.Run(0, 0, nullptr), BVE_RUN_ENDED);  // a frame without list ends at once
}

TEST(MachineRun, BreakpointStopsBeforeAndResumesOnTheSameInstruction) {
  MachineEngine e;
  LoopProgram p(e, 3);
  BVE_InstrRange r = p.macro->list.GetCommandRange(&p.incCmd, 0);
  ASSERT_EQ(r.start, 5);
  BVE_Instr* bp = p.macro->list.At(uint32_t(r.start));
  bp->breakFlags = 2;
  e.PushMacroFrame(p.macro, nullptr);
  EXPECT_EQ(e.Run(0, 0, nullptr), BVE_RUN_BREAK);
  EXPECT_EQ(e.GetTopState()->GetPosition(), 5u);
  EXPECT_EQ(p.s->GetSigned(0, false, false), 1);
  EXPECT_EQ(bp->breakFlags, 2u);
  EXPECT_EQ(e.Run(0, 0, nullptr), BVE_RUN_BREAK);  // next pass round the loop
  EXPECT_EQ(p.s->GetSigned(0, false, false), 3);
  EXPECT_EQ(p.i->GetSigned(0, false, false), 2);
  // A one-shot breakpoint (bit 0) clears itself.
  bp->breakFlags = 1;
  EXPECT_EQ(e.Run(0, 0, nullptr), BVE_RUN_BREAK);
  EXPECT_EQ(bp->breakFlags, 0u);
  EXPECT_EQ(e.Run(0, 0, nullptr), BVE_RUN_ENDED);
  EXPECT_EQ(p.s->GetSigned(0, false, false), 6);
}

TEST(MachineRun, OneShotBreakFlagClearsBitZero) {
  MachineEngine e;
  LoopProgram p(e, 2);
  BVE_Instr* first = p.macro->list.At(0);
  first->breakFlags = 1;
  e.PushMacroFrame(p.macro, nullptr);
  EXPECT_EQ(e.Run(0, 0, nullptr), BVE_RUN_BREAK);
  EXPECT_EQ(first->breakFlags, 0u);
  EXPECT_EQ(e.Run(0, 0, nullptr), BVE_RUN_ENDED);
}

TEST(MachineRun, RunToStopsBeforeEachInstructionOfTheCommand) {
  MachineEngine e;
  LoopProgram p(e, 1);
  e.SetRunTo(&p.testCmd);
  e.PushMacroFrame(p.macro, nullptr);
  const uint32_t start = uint32_t(p.macro->list.GetCommandRange(&p.testCmd, 1).start);
  EXPECT_EQ(e.Run(0, 0, nullptr), BVE_RUN_BREAK);
  EXPECT_EQ(e.GetTopState()->GetPosition(), start);
  EXPECT_EQ(e.Run(0, 0, nullptr), BVE_RUN_BREAK);
  EXPECT_EQ(e.GetTopState()->GetPosition(), start + 1);
  e.SetRunTo(nullptr);
  EXPECT_EQ(e.Run(0, 0, nullptr), BVE_RUN_ENDED);
}

TEST(MachineRun, StopListRunsOneCommand) {
  MachineEngine e;
  LoopProgram p(e, 5);
  e.PushMacroFrame(p.macro, nullptr);
  // Step the first command: its five instructions, then 1 at the next one.
  EXPECT_EQ(e.Run(1000, 0, &p.add), BVE_RUN_MORE);
  EXPECT_EQ(e.GetTopState()->GetPosition(), 5u);
  EXPECT_EQ(p.s->GetSigned(0, false, false), 1);
  EXPECT_EQ(e.Run(1000, 0, &p.inc), BVE_RUN_MORE);
  EXPECT_EQ(e.GetTopState()->GetPosition(), 10u);
}

TEST(MachineRun, StopListWithSliceWaitsWithoutSpinning) {
  MachineEngine e;
  LoopProgram p(e, 5);
  e.PushMacroFrame(p.macro, nullptr);
  const uint32_t before = e.StepCount();
  const uint32_t t0 = bvsys::GetTickCount();
  std::clock_t c0 = std::clock();
  EXPECT_EQ(e.Run(1000, 30, &p.inc), BVE_RUN_MORE);  // the next instruction is not in the list
  std::clock_t c1 = std::clock();
  EXPECT_GE(bvsys::GetTickCount() - t0, 30u);
  EXPECT_EQ(e.StepCount(), before);
  // The thread slept through the slice: far less processor time than wall time.
  EXPECT_LT(double(c1 - c0) / CLOCKS_PER_SEC, 0.020);
}

TEST(MachineRun, BudgetWithSliceReadsTheClockPerBudget) {
  MachineEngine e;
  LoopProgram p(e, 2000000000);
  e.PushMacroFrame(p.macro, nullptr);
  const uint32_t t0 = bvsys::GetTickCount();
  EXPECT_EQ(e.Run(100, 10, nullptr), BVE_RUN_MORE);
  const uint32_t elapsed = bvsys::GetTickCount() - t0;
  EXPECT_GE(elapsed, 10u);
  EXPECT_LT(elapsed, 5000u);
  // The clock decides only between budgets: whole budgets ran.
  EXPECT_GE(e.StepCount(), 100u);
  EXPECT_EQ(e.StepCount() % 100u, 0u);
}

class AbortInstr : public BVE_Instr {
 public:
  AbortInstr() : BVE_Instr(bve::Opcode::Other) {}
  int32_t Execute(int32_t, BVE_Core* e) override {
    e->RequestAbort();
    return BVE_CONTINUE;
  }
  std::wstring Text(int32_t) const override { return L"abort"; }
  BVE_Instr* Clone() const override { return new AbortInstr; }
};

TEST(MachineRun, AbortPopsFramesWithLists) {
  MachineEngine e;
  LoopProgram p(e, 1000);
  e.PushEmptyFrame();  // bottom frame without list stays
  e.PushMacroFrame(p.macro, nullptr);
  // The top frame asks for the abort while it runs (a request made before
  // Run is cleared when the run starts).
  BVE_Macro aborter;
  aborter.list.Add(new AbortInstr);
  aborter.list.Add(new BVE_Instr_Nop);
  e.PushMacroFrame(&aborter, nullptr);
  e.RequestAbort();
  EXPECT_EQ(e.Run(0, 0, nullptr), BVE_RUN_ENDED);
  EXPECT_EQ(e.FrameCount(), 1u);
  EXPECT_FALSE(e.AbortRequested());
}

TEST(MachineRun, AbortFromAnotherThreadEndsAnEndlessRun) {
  MachineEngine e;
  LoopProgram p(e, 2000000000);
  e.PushMacroFrame(p.macro, nullptr);
  // A request made before the run starts is cleared as it starts: the other
  // thread asks until the run has ended.
  std::atomic<bool> ended{false};
  std::thread t([&] {
    while (!ended) {
      e.RequestAbort();
      std::this_thread::yield();
    }
  });
  EXPECT_EQ(e.Run(0, 0, nullptr), BVE_RUN_ENDED);
  ended = true;
  t.join();
  EXPECT_EQ(e.FrameCount(), 0u);
}

// The run-to target, set by another thread while an endless loop runs (well
// after the run started) on the loop's first command: the run stops there
// within a round of the loop, long before the most steps a run takes
// without looking (2^32, some 286 million rounds). (Breakpoints are set
// under the engine's lock, between slices of a run.)
TEST(MachineRun, ARunToTargetFromAnotherThreadStopsAnEndlessRun) {
  MachineEngine e;
  LoopProgram p(e, 2000000000);
  e.PushMacroFrame(p.macro, nullptr);
  std::thread t([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    e.SetRunTo(&p.addCmd);
  });
  const int32_t r = e.Run(0, 0, nullptr);
  t.join();
  EXPECT_EQ(r, BVE_RUN_BREAK);
  // (Run-to stops before any instruction of the command.)
  const BVE_InstrRange add = p.macro->list.GetCommandRange(&p.addCmd, 0);
  const uint32_t at = e.GetTopState()->GetPosition();
  EXPECT_TRUE(add.Contains(at)) << at;
  EXPECT_LT(p.i->GetSigned(0, false, false), 100000000);
  e.SetRunTo(nullptr);
}

// An engine whose lock is a real mutex, to see which thread holds it and
// which found it held.
class MutexEngine : public BVE_Core {
 public:
  void Lock() override {
    ++lockCalls;
    if (mutex.try_lock()) return;
    ++blocked;
    mutex.lock();
  }
  void Unlock() override { mutex.unlock(); }
  std::recursive_mutex mutex;
  std::atomic<int> lockCalls{0};
  std::atomic<int> blocked{0};
};

// A thread that waits for the engine while another pushes and pops a scope
// locks only the scopes that are there once it holds the engine, and leaves
// none of them locked.
TEST(MachineRun, ScopeLockWaitingWhileAScopeComesAndGoesBalances) {
  MutexEngine e;
  std::thread waiter;
  {
    BVE_ScopeLock hold(&e);
    e.PushScope(&e, true);
    ASSERT_EQ(e.lockCalls, 2);
    waiter = std::thread([&] { BVE_ScopeLock lock(&e); });
    while (e.blocked < 1) std::this_thread::yield();  // the waiter found the engine held
    EXPECT_TRUE(e.PopScope());
  }
  waiter.join();
  ASSERT_TRUE(e.mutex.try_lock()) << "the waiting thread ended still holding the engine";
  e.mutex.unlock();
  EXPECT_EQ(e.ScopeCount(), 1u);
}

class InterruptEngine : public MachineEngine {
 public:
  bool PollInterrupts(bool pending, bool overdue) override {
    ++polls;
    lastPending = pending;
    lastOverdue = overdue;
    SetLastPollStep(StepCount());
    SetPendingInterrupts(0);
    if (handler) {
      PushMacroFrame(handler, nullptr);
      TopFrame()->returnsValue = 0;
      handler = nullptr;
      return true;
    }
    return false;
  }
  int polls = 0;
  bool lastPending = false, lastOverdue = false;
  BVE_Macro* handler = nullptr;
};

TEST(MachineRun, InterruptsArePolledWhenPendingOrOverdue) {
  InterruptEngine e;
  LoopProgram p(e, 100);
  e.PushMacroFrame(p.macro, nullptr);
  e.SetPollInterval(50);
  EXPECT_EQ(e.Run(0, 0, nullptr), BVE_RUN_ENDED);
  EXPECT_EQ(uint32_t(e.polls), e.StepCount() / 51);
  EXPECT_TRUE(e.lastOverdue);
  EXPECT_FALSE(e.lastPending);

  InterruptEngine f;
  LoopProgram q(f, 3);
  f.SetPendingInterrupts(4);
  f.SetInterruptMask(0);  // masked: never polled
  f.PushMacroFrame(q.macro, nullptr);
  EXPECT_EQ(f.Run(0, 0, nullptr), BVE_RUN_ENDED);
  EXPECT_EQ(f.polls, 0);
}

TEST(MachineRun, InterruptHandlerFrameRunsFirst) {
  InterruptEngine e;
  LoopProgram p(e, 3);
  // Handler: s = 100 (then its list ends and it returns).
  BVE_Macro handler;
  handler.list.Add(new BVE_Instr_Var(p.s->Id()));
  handler.list.Add(new BVE_Instr_Cell(int32_t(100)));
  handler.list.Add(new BVE_Instr_Assign(true));
  e.handler = &handler;
  e.SetPendingInterrupts(1);
  e.PushMacroFrame(p.macro, nullptr);
  EXPECT_EQ(e.Run(0, 0, nullptr), BVE_RUN_ENDED);  // the handler's list ended
  EXPECT_EQ(e.FrameCount(), 2u);
  EXPECT_EQ(p.s->GetSigned(0, false, false), 100);
  e.PopFrame();
  EXPECT_EQ(e.Run(0, 0, nullptr), BVE_RUN_ENDED);
  EXPECT_EQ(p.s->GetSigned(0, false, false), 106);
}

TEST(MachineRun, RuntimeErrorHookDecidesWhetherTheRunGoesOn) {
  // Reading a variable that holds no value is error 6.
  for (bool accept : {true, false}) {
    MachineEngine e;
    e.acceptErrors = accept;
    BVE_Var* u = AddGlobal(e, L"u", bve::kTypeS32, 0, 0);
    BVE_Var* d = AddGlobal(e, L"d", bve::kTypeS32, 0);
    BVE_Macro m;
    m.list.Add(new BVE_Instr_Var(d->Id()));
    m.list.Add(new BVE_Instr_Var(u->Id()));
    m.list.Add(new BVE_Instr_Assign(true));
    e.PushMacroFrame(&m, nullptr);
    if (accept) {
      EXPECT_EQ(e.Run(0, 0, nullptr), BVE_RUN_ENDED);
    } else {
      try {
        e.Run(0, 0, nullptr);
        ADD_FAILURE() << "no exception";
      } catch (const BVE_Exception& ex) {
        EXPECT_EQ(ex.code, 6);
        EXPECT_EQ(ex.message, 20788);
      }
      // The frame stays, its position already past the failing instruction.
      EXPECT_EQ(e.GetTopState()->GetPosition(), 3u);
    }
    ASSERT_EQ(e.errors.size(), 1u);
    EXPECT_EQ(e.errors[0].code, 6);
    EXPECT_EQ(e.errors[0].position, 2);
    EXPECT_EQ(e.lastCell.var, u);
    EXPECT_EQ(e.locks, e.unlocks);
  }
}

TEST(MachineRun, MacroCallIconIsNotCountedAgainOnReturn) {
  // The caller's command calls a macro; the run comes back into the caller's
  // range after the Return. Only a macro-call icon (type 9) is not counted a
  // second time there.
  struct Case {
    int32_t type;
    uint32_t callerCount;
  } cases[] = {{9, 1u}, {0, 2u}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    MachineEngine e;
    TestCommand caller(c.type), inner(0);
    auto* sub = new BVE_Macro;
    sub->name = L"sub";
    BVE_InstrList body;
    body.Add(new BVE_Instr_Nop);
    body.Add(new BVE_Instr_Return);
    body.SetCommand(&inner, 0);
    sub->list.MergeSourceMap(body, false);
    sub->list.Link();
    e.OwnGlobals().macros.Add(sub, true);
    BVE_InstrList call;
    call.Add(new BVE_Instr_Macro(0, L"sub", 0, 0));
    call.Add(new BVE_Instr_Pop);  // runs after the return, in the caller's range
    call.SetCommand(&caller, 0);
    BVE_Macro m;
    m.list.MergeSourceMap(call, false);
    m.list.SetMaxDepth(1);
    m.list.Link();
    e.PushMacroFrame(&m, nullptr);
    EXPECT_EQ(e.Run(0, 0, nullptr), BVE_RUN_ENDED);
    EXPECT_EQ(inner.GetCount(false), 1u);
    EXPECT_EQ(caller.GetCount(false), c.callerCount);
  }
}

TEST(MachineRun, TwoInstructionsOfOneRangeCountOnce) {
  MachineEngine e;
  TestCommand other(0);
  BVE_InstrList a;
  a.Add(new BVE_Instr_Nop);
  a.Add(new BVE_Instr_Nop);
  a.SetCommand(&other, 0);
  BVE_Macro m;
  m.list.MergeSourceMap(a, false);
  m.list.Link();
  e.PushMacroFrame(&m, nullptr);
  EXPECT_EQ(e.Run(0, 0, nullptr), BVE_RUN_ENDED);
  EXPECT_EQ(other.GetCount(false), 1u);
}

TEST(MachineRun, UncountedCommandLeavesTheLastCountedOneAsItWas) {
  // A command with id -1 between two ranges of one command: it is not
  // counted, and the run coming back into the command's range is still the
  // same entry.
  MachineEngine e;
  TestCommand counted(0, 4), uncounted(0, -1);
  BVE_InstrList before, hidden, after;
  before.Add(new BVE_Instr_Nop);
  before.SetCommand(&counted, 0);
  hidden.Add(new BVE_Instr_Nop);
  hidden.SetCommand(&uncounted, 0);
  after.Add(new BVE_Instr_Nop);
  after.SetCommand(&counted, 0);
  BVE_Macro m;
  m.list.MergeSourceMap(before, false);
  m.list.MergeSourceMap(hidden, false);
  m.list.MergeSourceMap(after, false);
  m.list.Link();
  e.PushMacroFrame(&m, nullptr);
  EXPECT_EQ(e.Run(0, 0, nullptr), BVE_RUN_ENDED);
  EXPECT_EQ(counted.GetCount(false), 1u);
  EXPECT_EQ(uncounted.GetCount(false), 0u);
}

TEST(MachineRun, CountingFollowsAnIdChangedAfterTheCodeWasMade) {
  // The id a command has when the run enters its range decides whether it is
  // counted, not the one it had when its list was given the command.
  struct Case {
    int32_t before, after;
    uint32_t count;
  } cases[] = {{4, -1, 0u}, {-1, 4, 1u}, {-1, -1, 0u}, {4, 5, 1u}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.before << " -> " << c.after);
    MachineEngine e;
    TestCommand command(0, c.before);
    BVE_InstrList code;
    code.Add(new BVE_Instr_Nop);
    code.SetCommand(&command, 1);
    BVE_Macro m;
    m.list.MergeSourceMap(code, false);
    m.list.Link();
    command.Renumber(c.after);
    e.PushMacroFrame(&m, nullptr);
    EXPECT_EQ(e.Run(0, 0, nullptr), BVE_RUN_ENDED);
    EXPECT_EQ(command.GetCount(true), c.count);
    EXPECT_EQ(command.GetCount(false), 0u);
  }
}

TEST(MachineRun, EveryLoneCallCountsTheCommandItEnters) {
  // A macro of one command run again and again on its own, as an event
  // runs a component's macro: each call enters the command afresh, even
  // though the last call ended in it and left with a return (also for a
  // macro-call icon, which a return comes back into only inside a run).
  for (const int32_t type : {0, 9}) {
    SCOPED_TRACE(type);
    MachineEngine e;
    TestCommand only(type);
    BVE_InstrList body;
    body.Add(new BVE_Instr_Nop);
    body.Add(new BVE_Instr_Return);
    body.SetCommand(&only, 0);
    BVE_Macro m;
    m.list.MergeSourceMap(body, false);
    m.list.Link();
    for (int i = 0; i < 3; ++i) EXPECT_EQ(e.RunCallAlone(&m, 0, nullptr, false), BVE_RUN_ENDED);
    EXPECT_EQ(only.GetCount(false), 3u);
  }
}

}  // namespace

namespace {

TEST(MachineRun, PopResultAndPopIntoEvaluateAnExpression) {
  MachineEngine e;
  BVE_Macro expr;
  expr.list.Add(new BVE_Instr_Cell(int32_t(6)));
  expr.list.Add(new BVE_Instr_Cell(int32_t(7)));
  expr.list.Add(TestMul(0));
  expr.list.SetMaxDepth(1);
  e.PushMacroFrame(&expr, nullptr);
  BVE_Cell out;
  EXPECT_EQ(e.PopResult(out), BVE_RUN_ENDED);
  ASSERT_NE(out.var, nullptr);
  EXPECT_EQ(out.GetSigned(false), 42);

  MachineEngine f;
  f.PushMacroFrame(&expr, nullptr);
  BVE_Var into(L"named", bve::kTypeU32, BVE_Value(uint32_t(1)));
  into.SetId(77);
  EXPECT_EQ(f.PopInto(into), BVE_RUN_ENDED);
  EXPECT_EQ(into.GetSigned(0, false, false), 42);
  EXPECT_EQ(into.Type(), bve::kTypeS32);
  EXPECT_EQ(into.Name(), L"named");
  EXPECT_TRUE(into.Flags() & bve::kVarEvaluated);

  // Nothing left on the stack: no variable, and PopInto leaves a void value.
  MachineEngine g;
  BVE_Macro empty;
  empty.list.Add(new BVE_Instr_Nop);
  g.PushMacroFrame(&empty, nullptr);
  EXPECT_EQ(g.PopInto(into), BVE_RUN_ENDED);
  EXPECT_EQ(into.Type(), 0u);
  MachineEngine none;
  EXPECT_EQ(none.PopResult(out), BVE_RUN_NONE);
  EXPECT_EQ(out.var, nullptr);
}

class CountingTracker : public BVE_MacroTracker {
 public:
  void OnEnter(BVE_Core*) override { ++enters; }
  void OnLeave(BVE_Core*) override { ++leaves; }
  int enters = 0, leaves = 0;
};

TEST(MachineRun, TrackersSeeTheirFramesPushedAndPopped) {
  MachineEngine e;
  CountingTracker t;
  BVE_Macro m;
  m.list.Add(new BVE_Instr_Nop);
  e.PushMacroFrame(&m, &t);
  EXPECT_EQ(t.enters, 1);
  e.PushMacroFrame(nullptr, &t);  // no record: nothing pushed
  EXPECT_EQ(t.enters, 1);
  EXPECT_EQ(e.FrameCount(), 1u);
  EXPECT_FALSE(e.PopFrame());
  EXPECT_EQ(t.leaves, 1);
}

class ScopeFlowline : public bve::MacroDefinition {
 public:
  explicit ScopeFlowline(bool hidden) : m_hidden(hidden) {}
  std::wstring GetName() const override { return L"f"; }
  bool IsHidden() const override { return m_hidden; }
  const std::vector<bve::VarDeclaration>& GetParameters() const override { return m_none; }
  const bve::VarDeclaration& GetReturnDeclaration() const override { return m_ret; }
  const std::vector<bve::VarDeclaration>& GetLocals() const override { return m_none; }

 private:
  bool m_hidden;
  std::vector<bve::VarDeclaration> m_none;
  bve::VarDeclaration m_ret;
};

TEST(MachineRun, ScopeFrameFollowsTheViewedScope) {
  // Frames: main (own scope), then a component macro running in another
  // engine's scope. Viewing scope 0 shows main, scope 1 the component macro.
  MachineEngine e, other;
  ScopeFlowline mainLine(false), compLine(false), hiddenLine(true);
  BVE_Macro m;
  m.list.Add(new BVE_Instr_Nop);
  e.PushOwnedFrame(&mainLine, &m);
  e.PushScope(&other, false);
  e.PushOwnedFrame(&compLine, &m);
  e.GetTopState()->pushedScope = true;
  e.PushOwnedFrame(&hiddenLine, &m);  // hidden: skipped
  e.SetViewScopeDepth(1);
  EXPECT_EQ(e.CurrentFlowline(), &compLine);
  e.SetViewScopeDepth(0);
  EXPECT_EQ(e.CurrentFlowline(), &mainLine);
  e.SetViewScopeDepth(5);
  EXPECT_EQ(e.CurrentFlowline(), nullptr);
}

}  // namespace

namespace {

TEST(MachineRun, TemporariesAreRecreatedByKind) {
  MachineEngine e;
  BVE_Macro m;
  m.list.SetMaxDepth(2);
  m.list.Add(new BVE_Instr_Nop);
  e.PushMacroFrame(&m, nullptr);
  struct Step {
    const char* what;
    std::function<void()> push;
    uint32_t type;
    std::string text;
  };
  const Step steps[] = {
      {"signed", [&] { e.PushTempSigned(0, 1, -5); }, bve::kTypeS32, "-5"},
      {"unsigned in the same slot", [&] { e.PushTempUnsigned(0, 0, 0x1FFFFFFFFull); }, bve::kTypeU32,
       "4294967295"},
      {"float", [&] { e.PushTempFloat(0, 0, 0.1); }, bve::kTypeFloat, "0.100000"},
      {"text", [&] { e.PushTempText(0, 0, "abc"); }, bve::kTypeString, "abc"},
      {"signed after text", [&] { e.PushTempSigned(0, 0, 7); }, bve::kTypeS32, "7"},
      {"void", [&] { e.PushTempVoid(0); }, 0, ""},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    s.push();
    BVE_Cell c = e.Pop();
    ASSERT_EQ(c.var, e.GetTemp(0));
    EXPECT_EQ(c.var->Type(), s.type);
    EXPECT_EQ(c.var->Id(), 0u);
    EXPECT_EQ(c.ToString(), s.text);
    EXPECT_TRUE(c.var->Flags() & bve::kVarEvaluated);
  }
  // The constant flag passes through; resizable temporaries get 0x400 too.
  e.PushTempSigned(1, bve::kVarConst, 3);
  EXPECT_EQ(e.Pop().var->Flags(), 0x3u);
  e.SetResizableTemps(true);
  e.PushTempUnsigned(1, 0, 3);
  EXPECT_EQ(e.Pop().var->Flags(), 0x402u);
  e.PushTempKeep(1);
  EXPECT_EQ(e.Pop().GetUnsigned(), 3u);
  BVE_A arr(bve::kTypeS32);
  arr.buf.Alloc(4, 3, 1, nullptr);
  e.PushTempValue(1, 0, arr);
  BVE_Cell a = e.Pop();
  EXPECT_EQ(a.var->DimCount(), 1u);
  EXPECT_EQ(a.GetElementCount(), 3u);
  EXPECT_EQ(e.GetTemp(9), nullptr);
}

TEST(MachineRun, PopGlobalsAndFrameValueCopies) {
  MachineEngine a, b;
  a.PushScope(&b, false);
  BVE_Macro m;
  m.list.Add(new BVE_Instr_PopGlobals);
  m.list.Add(new BVE_Instr_PopGlobals);  // only the base scope left: nothing
  a.PushMacroFrame(&m, nullptr);
  EXPECT_EQ(a.Run(0, 0, nullptr), BVE_RUN_ENDED);
  EXPECT_EQ(a.ScopeCount(), 1u);

  BVE_Macro rec;
  rec.params.Add(new BVE_Var(L"p", bve::kTypeS32, BVE_Value(int64_t(1))), true);
  rec.locals.Add(new BVE_Var(L"l", bve::kTypeS32, BVE_Value(int64_t(2))), true);
  auto from = a.BuildFrame(nullptr, &rec, nullptr);
  auto to = a.BuildFrame(nullptr, &rec, nullptr);
  from->params.Get(0)->SetElement(0, BVE_Value(int64_t(10)));
  from->locals.Get(0)->SetElement(0, BVE_Value(int64_t(20)));
  BVE_Core::CopyFrameValues(*from, *to);
  EXPECT_EQ(to->params.Get(0)->GetSigned(0, false, false), 10);
  EXPECT_EQ(to->locals.Get(0)->GetSigned(0, false, false), 20);
}

// Runs a small macro to its end inside the running one, on the same engine
// (a nested event call), with or without the caller holding the engine's
// lock, and notes how many locks the engine holds once it is back.
class NestedRun : public BVE_Instr {
 public:
  NestedRun(BVE_Macro* inner, bool held, int& heldAfter)
      : BVE_Instr(bve::Opcode::Nop), m_inner(inner), m_held(held), m_heldAfter(heldAfter) {}
  int32_t Execute(int32_t, BVE_Core* engine) override {
    auto* e = static_cast<MachineEngine*>(engine);
    const size_t base = e->FrameCount();
    e->PushEmptyFrame();
    e->PushMacroFrame(m_inner, nullptr);
    e->Run(0, 0, nullptr, m_held);
    while (e->FrameCount() > base) e->PopFrame();
    m_heldAfter = e->locks - e->unlocks;
    return BVE_CONTINUE;
  }
  std::wstring Text(int32_t) const override { return L"nested run"; }
  BVE_Instr* Clone() const override { return new NestedRun(m_inner, m_held, m_heldAfter); }

 private:
  BVE_Macro* m_inner;
  bool m_held;
  int& m_heldAfter;
};

TEST(MachineRun, ARunUnderTheCallersLockTakesNoLockAndNestsWithOtherRuns) {
  // Outer and nested runs, each either taking the engine's lock or run under
  // the caller's: the lock is taken once per run that takes it, always given
  // back, and a nested run never gives back the lock its outer run holds.
  struct Case {
    bool outerHeld, innerHeld;
    int locks;
  };
  for (const Case c : {Case{false, false, 2}, Case{false, true, 1}, Case{true, false, 1}, Case{true, true, 0}}) {
    MachineEngine e;
    BVE_Var* r = AddGlobal(e, L"r", bve::kTypeS32, 0);
    BVE_Macro inner;
    inner.list.SetMaxDepth(1);
    inner.list.Add(new BVE_Instr_Var(r->Id()));
    inner.list.Add(new BVE_Instr_Cell(int32_t(7)));
    inner.list.Add(new BVE_Instr_Assign(true));
    int heldAfter = -1;
    BVE_Macro outer;
    outer.list.Add(new NestedRun(&inner, c.innerHeld, heldAfter));
    e.PushMacroFrame(&outer, nullptr);
    EXPECT_EQ(e.Run(0, 0, nullptr, c.outerHeld), BVE_RUN_ENDED);
    const std::string what = std::string("outer ") + (c.outerHeld ? "held" : "locking") + ", inner " +
                             (c.innerHeld ? "held" : "locking");
    EXPECT_EQ(r->GetSigned(0, false, false), 7) << what;
    EXPECT_EQ(heldAfter, c.outerHeld ? 0 : 1) << what;
    EXPECT_EQ(e.locks, c.locks) << what;
    EXPECT_EQ(e.unlocks, c.locks) << what;
  }
}

}  // namespace

namespace {

// An instruction that leaves another frame on top of its own and still
// answers that the run goes on, as a call that rebuilt the engine may.
class LeavesFrameOnTop : public BVE_Instr {
 public:
  LeavesFrameOnTop(bve::Opcode opcode, BVE_Macro* inner) : BVE_Instr(opcode), m_inner(inner) {}
  int32_t Execute(int32_t, BVE_Core* engine) override {
    engine->PushMacroFrame(m_inner, nullptr);
    return BVE_CONTINUE;
  }
  std::wstring Text(int32_t) const override { return L"leaves a frame on top"; }
  BVE_Instr* Clone() const override { return new LeavesFrameOnTop(Opcode(), m_inner); }

 private:
  BVE_Macro* m_inner;
};

}  // namespace

TEST(MachineRun, TheRunGoesOnInTheFrameACallLeftOnTop) {
  // inner: a = 5; outer: b = b + 1; <call>; r = a + 2. The frame the call
  // left on top runs first, then the caller's list goes on after the call,
  // whether the call is taken in a chain of steps that began with a fused
  // group or on its own.
  for (const bve::Opcode opcode : {bve::Opcode::Nop, bve::Opcode::Copy}) {
    for (const bool fused : {true, false}) {
      MachineEngine e;
      e.SetFusion(fused);
      BVE_Var* a = AddGlobal(e, L"a", bve::kTypeS32, 0);
      BVE_Var* r = AddGlobal(e, L"r", bve::kTypeS32, 0);
      BVE_Var* b = AddGlobal(e, L"b", bve::kTypeS32, 0);
      BVE_Macro inner;
      inner.list.SetMaxDepth(1);
      inner.list.Add(new BVE_Instr_Var(a->Id()));
      inner.list.Add(new BVE_Instr_Cell(int32_t(5)));
      inner.list.Add(new BVE_Instr_Assign(true));
      inner.list.Add(new BVE_Instr_Return);
      BVE_Macro outer;
      outer.list.SetMaxDepth(1);
      outer.list.Add(new BVE_Instr_Var(b->Id()));
      outer.list.Add(new BVE_Instr_Var(b->Id()));
      outer.list.Add(new BVE_Instr_Cell(int32_t(1)));
      outer.list.Add(TestAdd(0));
      outer.list.Add(new BVE_Instr_Assign(true));
      outer.list.Add(new LeavesFrameOnTop(opcode, &inner));
      outer.list.Add(new BVE_Instr_Var(r->Id()));
      outer.list.Add(new BVE_Instr_Var(a->Id()));
      outer.list.Add(new BVE_Instr_Cell(int32_t(2)));
      outer.list.Add(TestAdd(0));
      outer.list.Add(new BVE_Instr_Assign(true));
      outer.list.Link();
      e.PushMacroFrame(&outer, nullptr);
      const std::string what = std::string(opcode == bve::Opcode::Nop ? "chained" : "alone") +
                               (fused ? ", fused" : ", unfused");
      EXPECT_EQ(e.Run(0, 0, nullptr), BVE_RUN_ENDED) << what;
      EXPECT_EQ(a->GetSigned(0, false, false), 5) << what;
      EXPECT_EQ(r->GetSigned(0, false, false), 7) << what;
      EXPECT_EQ(b->GetSigned(0, false, false), 1) << what;
      EXPECT_EQ(e.FrameCount(), 1u) << what;
      e.PopFrame();
    }
  }
}
