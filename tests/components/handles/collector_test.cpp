// The collector: what an engine's variables keep alive, the alternation of
// mark and sweep steps, roots, giving way to events, and many threads
// registering while one collects.
#include "components/handles/collector.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "support/cmpnt_doubles.h"
#include "components/model/cmpnt.h"
#include "expression/machine/core.h"
#include "expression/values/types.h"
#include "handle_probe.h"

using bvcmp::HandleCollector;
using bvcmp::HandleRecord;
using bvcmp::HandleRegistry;
using cmpnttest::CollectorHostDouble;
using cmpnttest::Probe;

namespace {

BVE_Var* HandleVar(std::vector<uint32_t> handles, uint32_t type = bve::kTypeHandle | bve::kFlagArray,
                   uint32_t flags = 0) {
  auto* v = new BVE_Var;
  v->InitBytes(type, handles.data(), static_cast<uint32_t>(handles.size()));
  v->SetFlags(flags);
  return v;
}

class Collecting : public ::testing::Test {
 protected:
  void SetUp() override { collector.SetGeneration(r.Generation()); }
  void TearDown() override {
    collector.FinalCollection();
    for (Probe* p : kept) delete p;
  }

  uint32_t NewProbe() {
    auto* p = new Probe(&counters);
    return p->Register();
  }
  uint32_t Mark(uint32_t h) {
    HandleRecord rec;
    return r.Record(h, rec) ? rec.mark : 0;
  }
  // Steps until `sweeps` sweeps have completed.
  void RunSweeps(int sweeps) {
    for (int guard = 0; sweeps > 0 && guard < 1000; ++guard) {
      const uint32_t before = collector.Generation();
      collector.Step();
      if (collector.Generation() != before) --sweeps;
    }
    ASSERT_EQ(sweeps, 0);
  }
  bool Alive(uint32_t h) { return BvHandleObject::FromHandle(h) != nullptr; }

  HandleRegistry& r = HandleRegistry::Instance();
  CollectorHostDouble host;
  HandleCollector collector{host};
  Probe::Counters counters;
  std::vector<Probe*> kept;
};

TEST_F(Collecting, MarkEngineFollowsHandleVariablesOnly) {
  struct Case {
    const char* what;
    uint32_t type;
    uint32_t flags;
    bool inFrame;  // a local of a call frame, else the first scope
    bool marked;
  };
  const Case cases[] = {
      {"handle array in the first scope", bve::kTypeHandle | bve::kFlagArray, 0, false, true},
      {"handle scalar in the first scope", bve::kTypeHandle, 0, false, true},
      {"handle by reference", bve::kTypeHandle | bve::kFlagByRef, 0, false, true},
      {"unsigned array holding a handle", bve::kTypeU32 | bve::kFlagArray, 0, false, false},
      {"handle constant reached directly", bve::kTypeHandle, bve::kVarConst, false, false},
      {"handle local", bve::kTypeHandle, 0, true, true},
      {"handle constant local", bve::kTypeHandle, bve::kVarConst, true, false},
  };
  BVE_Macro macro;  // outlives the engine's frame
  BVE_Core engine;
  std::vector<uint32_t> handles;
  for (const Case& c : cases) {
    const uint32_t h = NewProbe();
    handles.push_back(h);
    BVE_Var* v = HandleVar({h}, c.type, c.flags);
    if (c.inFrame)
      macro.locals.Add(v);
    else
      engine.OwnGlobals().vars.Add(v);
  }
  engine.PushMacroFrame(&macro, nullptr);
  const uint32_t g = r.Generation() + 7;
  HandleLock();
  bvcmp::MarkEngine(g, nullptr, engine, bvcmp::kRootScanScope);
  HandleUnlock();
  for (size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(Mark(handles[i]) == g, cases[i].marked) << cases[i].what;

  // Without the flag the first scope is not scanned.
  HandleLock();
  bvcmp::MarkEngine(g + 1, nullptr, engine, 0);
  HandleUnlock();
  EXPECT_NE(Mark(handles[0]), g + 1);
  EXPECT_EQ(Mark(handles[5]), g + 1);
}

TEST_F(Collecting, ElementsAreMarkedOnceAndArgumentCellsAreScanned) {
  const uint32_t five = NewProbe(), nine = NewProbe(), param = NewProbe();
  BVE_Macro macro;
  BVE_Core engine;
  engine.OwnGlobals().vars.Add(HandleVar({five, five, 0, nine}));
  // A parameter flagged as a constant is still reached through its cell.
  macro.params.Add(HandleVar({param}, bve::kTypeHandle, bve::kVarConst));
  engine.PushMacroFrame(&macro, nullptr);
  const uint32_t g = r.Generation() + 3;
  HandleLock();
  bvcmp::MarkEngine(g, nullptr, engine, 1);
  HandleUnlock();
  EXPECT_EQ(Mark(five), g);
  EXPECT_EQ(Mark(nine), g);
  EXPECT_EQ(Mark(param), g);
}

// A value a statement has on its way sits on its frame's value stack, held by
// no variable: `f(Pos.GetOrigin(), Slow())` keeps the first argument on the
// caller's stack while Slow runs in a frame of its own.
TEST_F(Collecting, ValuesOnTheFramesStacksAreMarkedWhileTheyAreThere) {
  const uint32_t waiting = NewProbe(), constant = NewProbe(), top = NewProbe();
  std::unique_ptr<BVE_Var> waitingVar(HandleVar({waiting}, bve::kTypeHandle));
  std::unique_ptr<BVE_Var> constantVar(HandleVar({constant}, bve::kTypeHandle, bve::kVarConst));
  std::unique_ptr<BVE_Var> topVar(HandleVar({top}, bve::kTypeHandle));
  BVE_Macro caller, callee;
  BVE_Core engine;
  engine.PushMacroFrame(&caller, nullptr);
  engine.PushVar(waitingVar.get());
  engine.PushVar(constantVar.get());
  engine.PushMacroFrame(&callee, nullptr);
  engine.PushVar(topVar.get());

  const uint32_t g = r.Generation() + 5;
  HandleLock();
  bvcmp::MarkEngine(g, nullptr, engine, 0);
  HandleUnlock();
  EXPECT_EQ(Mark(waiting), g) << "on the caller's stack under a call";
  EXPECT_EQ(Mark(constant), g) << "a constant reached through its cell";
  EXPECT_EQ(Mark(top), g) << "on the current frame's stack";

  // Once taken off the stacks they are no longer held.
  engine.PopN(1);
  engine.PopFrame();
  engine.PopN(2);
  HandleLock();
  bvcmp::MarkEngine(g + 1, nullptr, engine, 0);
  HandleUnlock();
  EXPECT_NE(Mark(waiting), g + 1);
  EXPECT_NE(Mark(constant), g + 1);
  EXPECT_NE(Mark(top), g + 1);
}

TEST_F(Collecting, HeldObjectsSurviveAndUnheldOnesGoAfterTwoSweepsFindThemUnmarked) {
  const uint32_t held = NewProbe();
  const uint32_t loose = NewProbe();
  BVE_Core engine;
  engine.OwnGlobals().vars.Add(HandleVar({held}));
  ASSERT_TRUE(collector.AddRoot(&engine, bvcmp::kRootScanScope));

  RunSweeps(1);  // finds both stamped at registration
  RunSweeps(1);  // `loose` unmarked once
  EXPECT_TRUE(Alive(loose));
  RunSweeps(1);  // unmarked twice: released and deleted within the step
  EXPECT_FALSE(Alive(loose));
  EXPECT_EQ(counters.deleted, 1);
  RunSweeps(6);
  EXPECT_TRUE(Alive(held));

  // Once the engine lets go, the object follows.
  EXPECT_TRUE(collector.RemoveRoot(&engine));
  EXPECT_FALSE(collector.RemoveRoot(&engine));
  RunSweeps(2);
  EXPECT_FALSE(Alive(held));
}

// A handle on its way from the call that made it to its holder: another
// thread makes it while it keeps its new handles, and (handshake) takes
// its reference only after the collector has run several generations. The
// handle survives them; afterwards the reference keeps it. One that nobody
// takes gets two whole generations from the end of the keep, then goes.
TEST_F(Collecting, ANewHandleWaitsForItsHolderWhileItsThreadKeepsIt) {
  for (const bool taken : {true, false}) {
    SCOPED_TRACE(taken ? "a reference taken" : "nobody takes it");
    std::atomic<uint32_t> made{0};
    std::atomic<bool> collected{false}, kept{false};
    std::thread caller([&] {
      bvcmp::KeepNewHandles keep;
      made = NewProbe();
      while (!collected) std::this_thread::yield();
      if (taken) HandleAddRef(made);
      // Not kept as new any more once `keep` ends, right after this.
      kept = true;
    });
    while (made == 0) std::this_thread::yield();
    RunSweeps(4);
    EXPECT_TRUE(Alive(made)) << "swept before its holder took it";
    collected = true;
    caller.join();
    ASSERT_TRUE(kept);
    RunSweeps(1);
    EXPECT_TRUE(Alive(made)) << "the end of the keep starts its grace afresh";
    RunSweeps(2);
    EXPECT_EQ(Alive(made), taken);
    if (taken) HandleRelease(made);
    RunSweeps(3);
    EXPECT_FALSE(Alive(made));
  }
  // Keeps nest: the handles go to the collector with the outermost.
  uint32_t inner = 0;
  {
    bvcmp::KeepNewHandles outer;
    {
      bvcmp::KeepNewHandles nested;
      inner = NewProbe();
    }
    RunSweeps(4);
    EXPECT_TRUE(Alive(inner));
  }
  RunSweeps(3);
  EXPECT_FALSE(Alive(inner));

}

TEST_F(Collecting, EveryRootIsMarkedHoweverManyThereAre) {
  std::vector<std::unique_ptr<BVE_Core>> engines;
  std::vector<uint32_t> handles;
  for (int i = 0; i < 5; ++i) {
    handles.push_back(NewProbe());
    engines.push_back(std::make_unique<BVE_Core>());
    engines.back()->OwnGlobals().vars.Add(HandleVar({handles.back()}));
    ASSERT_TRUE(collector.AddRoot(engines.back().get(), bvcmp::kRootScanScope));
  }
  // A root added twice has its flags or-ed in and takes no second slot.
  EXPECT_TRUE(collector.AddRoot(engines[0].get(), 0));
  EXPECT_EQ(collector.RootCount(), 5u);
  RunSweeps(5);
  for (uint32_t h : handles) EXPECT_TRUE(Alive(h)) << h;
  for (auto& e : engines) collector.RemoveRoot(e.get());
}

// An engine with a lock of its own, as a simulation run's engine has: its
// thread holds it while it steps, and a call in the step may then wait for
// the component-tree lock.
struct RunEngine : BVE_Core {
  void Lock() override { runLock.Lock(); }
  void Unlock() override { runLock.Unlock(); }
  TimedLock runLock;
};

// The run holds its lock and then waits for the tree lock, which the
// document holds while it registers and removes a root. The collector waits
// for none of them: while the run is in its step the steps end without
// marking (so nothing is swept and what the run holds stays), the
// document's registrations go through, and once the run lets go the
// generations go on and keep what the run holds.
TEST_F(Collecting, ARunInItsStepIsTriedWhileItAndTheDocumentWaitForTheTree) {
  const uint32_t held = NewProbe();
  RunEngine run;
  run.OwnGlobals().vars.Add(HandleVar({held}));
  ASSERT_TRUE(collector.AddRoot(&run, bvcmp::kRootScanScope, &run.runLock));
  RunSweeps(1);
  ASSERT_TRUE(collector.MarkNext());
  const uint32_t generation = collector.Generation();
  TimedLock& tree = host.TreeLock();

  std::atomic<int> stage{0};
  std::thread runThread([&] {
    run.Lock();
    stage = 1;
    while (stage < 2) std::this_thread::yield();
    tree.Lock();
    tree.Unlock();
    run.Unlock();
  });
  while (stage < 1) std::this_thread::yield();
  for (int step = 0; step < 3; ++step) {
    collector.Step();
    EXPECT_TRUE(collector.MarkNext()) << step;
  }

  std::thread worker([&] {
    while (collector.Generation() - generation < 3) collector.Step();
  });
  BVE_Core other;
  tree.Lock();
  stage = 2;
  while (!tree.Contended()) std::this_thread::yield();
  EXPECT_TRUE(collector.AddRoot(&other, bvcmp::kRootScanScope));
  EXPECT_TRUE(collector.RemoveRoot(&other));
  tree.Unlock();
  runThread.join();
  worker.join();
  EXPECT_GE(collector.Generation() - generation, 3u);
  EXPECT_TRUE(Alive(held));
  EXPECT_TRUE(collector.RemoveRoot(&run));
}

// A root is never passed over: while another thread holds the handle lock
// the mark step makes no progress, and the generation waits for the root.
TEST_F(Collecting, ARootIsMarkedOnlyWithTheHandleLockAndNeverPassedOver) {
  const uint32_t held = NewProbe();
  BVE_Core engine;
  engine.OwnGlobals().vars.Add(HandleVar({held}));
  ASSERT_TRUE(collector.AddRoot(&engine, bvcmp::kRootScanScope));
  RunSweeps(1);
  ASSERT_TRUE(collector.MarkNext());
  std::atomic<bool> taken{false}, done{false};
  std::thread holder([&] {
    HandleLock();
    taken = true;
    while (!done) std::this_thread::yield();
    HandleUnlock();
  });
  while (!taken) std::this_thread::yield();
  for (int step = 0; step < 3; ++step) {
    collector.Step();
    EXPECT_TRUE(collector.MarkNext()) << step;
  }
  done = true;
  holder.join();
  RunSweeps(4);
  EXPECT_TRUE(Alive(held));
  collector.RemoveRoot(&engine);
}

TEST_F(Collecting, ComponentRuntimesAreMarkedAcrossSteps) {
  cmpnttest::TreeHostDouble tree;
  cmpnttest::InstalledTreeHost installed(&tree);
  CollectorHostDouble treeHost(&tree);
  HandleCollector c(treeHost);
  c.SetGeneration(r.Generation());
  auto root = std::make_unique<BvCmpnt>();
  std::vector<uint32_t> handles;
  for (int i = 0; i < 4; ++i) {
    auto* child = new BvCmpnt;
    child->links.LinkAfter(root.get(), nullptr);
    auto engine = std::make_unique<BVE_Core>();
    handles.push_back(NewProbe());
    engine->OwnGlobals().vars.Add(HandleVar({handles.back()}));
    child->AdoptRuntime(std::move(engine));
  }
  treeHost.SetRoot(root.get());
  for (int sweeps = 0, guard = 0; sweeps < 4 && guard < 100; ++guard) {
    const uint32_t before = c.Generation();
    c.Step();
    if (c.Generation() != before) ++sweeps;
  }
  for (uint32_t h : handles) EXPECT_TRUE(Alive(h));
  // Deleting the tree lets its runtimes' objects go.
  treeHost.SetRoot(nullptr);
  root.reset();
  for (int sweeps = 0, guard = 0; sweeps < 3 && guard < 100; ++guard) {
    const uint32_t before = c.Generation();
    c.Step();
    if (c.Generation() != before) ++sweeps;
  }
  for (uint32_t h : handles) EXPECT_FALSE(Alive(h));
}

// A host that changes the tree at every look for an event between two
// slices of the mark walk, when the walk does not hold the tree lock.
class ReshapingHost : public CollectorHostDouble {
 public:
  using CollectorHostDouble::CollectorHostDouble;
  bool EventSignalled(uint32_t ms) override {
    if (ms == 0 && reshape) reshape();
    return false;
  }
  std::function<void()> reshape;
};

// A panel whose components each hold a handle object of their own in
// their runtime.
class HoldingPanel {
 public:
  explicit HoldingPanel(std::function<uint32_t()> newObject) : newObject_(std::move(newObject)) {}
  ~HoldingPanel() { root_.reset(); }

  BvCmpnt* Root() { return root_.get(); }
  cmpnttest::TreeHostDouble& Tree() { return tree_; }
  // A component appended below `parent`, or put behind `after`.
  BvCmpnt* Add(BvCmpnt* parent, BvCmpnt* after = nullptr) {
    auto* component = new BvCmpnt;
    auto engine = std::make_unique<BVE_Core>();
    const uint32_t h = newObject_();
    engine->OwnGlobals().vars.Add(HandleVar({h}));
    component->AdoptRuntime(std::move(engine));
    tree_.LinkChild(after ? nullptr : parent, component, after);
    held.push_back(h);
    return component;
  }

  // Moves between the root's children while it has two or more.
  void MoveLastBelowFirst() {
    if (root_->FirstChild() != root_->LastChild()) tree_.LinkChild(root_->FirstChild(), root_->LastChild(), nullptr);
  }
  void MoveLastBehindFirst() {
    if (root_->FirstChild() != root_->LastChild()) tree_.LinkChild(nullptr, root_->LastChild(), root_->FirstChild());
  }
  void MoveFirstToEnd() {
    if (root_->FirstChild() != root_->LastChild()) tree_.LinkChild(root_.get(), root_->FirstChild(), nullptr);
  }

  std::vector<uint32_t> held;

 private:
  std::function<uint32_t()> newObject_;
  cmpnttest::TreeHostDouble tree_;
  cmpnttest::InstalledTreeHost installed_{&tree_};
  std::unique_ptr<BvCmpnt> root_ = std::make_unique<BvCmpnt>();
};

// Components that move from the part of the tree the walk has not reached
// to the part it has passed, and components added there, between two
// slices of every walk: the objects they hold outlive many generations. A
// tree that keeps its shape is walked slice by slice from where the last
// slice stopped.
TEST_F(Collecting, ComponentsMovedOrAddedBetweenSlicesKeepTheirObjects) {
  struct Case {
    const char* what;
    std::function<void(HoldingPanel&)> reshape;
  };
  const Case cases[] = {
      {"nothing changes: the walk resumes at its place", [](HoldingPanel&) {}},
      {"the last child moves below the first", [](HoldingPanel& p) { p.MoveLastBelowFirst(); }},
      {"the last child moves behind the first", [](HoldingPanel& p) { p.MoveLastBehindFirst(); }},
      {"the first child moves to the end, its subtree with it", [](HoldingPanel& p) { p.MoveFirstToEnd(); }},
      {"a component is added below the first child", [](HoldingPanel& p) { p.Add(p.Root()->FirstChild()); }},
  };
  for (const Case& c : cases) {
    HoldingPanel panel([this] { return NewProbe(); });
    for (int i = 0; i < 300; ++i) panel.Add(panel.Root());
    ReshapingHost host(&panel.Tree(), panel.Root());
    HandleCollector walker(host);
    walker.SetGeneration(r.Generation());
    host.reshape = [&] { c.reshape(panel); };
    for (int sweeps = 0, guard = 0; sweeps < 6 && guard < 1000; ++guard) {
      const uint32_t before = walker.Generation();
      walker.Step();
      if (walker.Generation() != before) ++sweeps;
    }
    host.reshape = nullptr;
    int lost = 0;
    for (uint32_t h : panel.held) lost += Alive(h) ? 0 : 1;
    EXPECT_EQ(lost, 0) << c.what;
  }
}

// One thread moves components about, adds new ones and takes the tree lock
// for short holds while another collects: every object a component of the
// tree holds stays.
TEST_F(Collecting, ComponentsMovedWhileAnotherThreadCollects) {
  HoldingPanel panel([this] { return NewProbe(); });
  for (int i = 0; i < 200; ++i) panel.Add(panel.Root());
  CollectorHostDouble host(&panel.Tree(), panel.Root());
  HandleCollector walker(host);
  walker.SetGeneration(r.Generation());
  std::atomic<bool> done{false};
  std::thread mover([&] {
    for (int round = 0; !done.load(); ++round) {
      ScopedLock hold(panel.Tree().TreeLock());
      BvCmpnt* root = panel.Root();
      switch (round % 4) {
        case 0:
          panel.MoveLastBelowFirst();
          break;
        case 1:
          panel.MoveLastBehindFirst();
          break;
        case 2:
          panel.MoveFirstToEnd();
          break;
        default:
          if (panel.held.size() < 400) panel.Add(root->FirstChild());
          break;
      }
    }
  });
  for (int sweeps = 0; sweeps < 8;) {
    const uint32_t before = walker.Generation();
    walker.Step();
    if (walker.Generation() != before) ++sweeps;
  }
  done = true;
  mover.join();
  int lost = 0;
  for (uint32_t h : panel.held) lost += Alive(h) ? 0 : 1;
  EXPECT_EQ(lost, 0);
  EXPECT_EQ(counters.released.load(), 0);
}

// A host that reports an event after a number of polls.
class CountingHost : public CollectorHostDouble {
 public:
  bool EventSignalled(uint32_t) override { return ++polls > quietPolls; }
  int polls = 0;
  int quietPolls = 0;
};

TEST_F(Collecting, AStepGivesWayToAnEventAndResumesAtItsCursor) {
  CountingHost events;
  HandleCollector c(events);
  c.SetGeneration(r.Generation());
  for (int i = 0; i < 200; ++i) NewProbe();

  // Queued before the step: nothing is done.
  events.quietPolls = 0;
  EXPECT_TRUE(c.Step());
  EXPECT_FALSE(c.MarkNext());

  // One quiet poll: one pass of 64, then the event goes first.
  const uint32_t g = c.Generation();
  for (int step = 0; step < 3; ++step) {
    events.polls = 0;
    events.quietPolls = 1;
    EXPECT_TRUE(c.Step());
    EXPECT_EQ(c.Generation(), g) << step;
  }
  // The fourth pass reaches the end of the 200.
  events.polls = 0;
  events.quietPolls = 1;
  c.Step();
  EXPECT_EQ(c.Generation(), g + 1);
  EXPECT_TRUE(c.MarkNext());
}

// A host that notes the longest wait a step asked for and whose deliveries
// the test moves on.
class PacedHost : public CollectorHostDouble {
 public:
  bool EventSignalled(uint32_t ms) override {
    longest = std::max(longest, ms);
    return false;
  }
  uint64_t Activity() override { return activity; }
  uint32_t longest = 0;
  uint64_t activity = 0;
};

// Rounds that find nothing changed wait longer and longer before the next
// (4 ms doubling to 256); a delivery or a change of the registry puts the
// rounds back to full pace at once; an object let go while the rounds are
// paced still goes after the same two sweeps.
TEST_F(Collecting, IdleRoundsArePacedUntilSomethingChanges) {
  PacedHost paced;
  HandleCollector c(paced);
  c.SetGeneration(r.Generation());
  const uint32_t kept = NewProbe();
  r.AddRef(kept);
  const auto round = [&] {
    paced.longest = 0;
    const uint32_t g = c.Generation();
    for (int guard = 0; c.Generation() == g && guard < 1000; ++guard) c.Step();
    ASSERT_NE(c.Generation(), g);
  };
  round();  // the probe's registration is a change
  EXPECT_EQ(c.IdlePauseMs(), 0u);
  const uint32_t pauses[] = {4, 8, 16, 32, 64, 128, 256, 256};
  for (uint32_t pause : pauses) {
    round();
    EXPECT_EQ(c.IdlePauseMs(), pause);
  }
  // The next round waits for its pause (the host answers at once).
  round();
  EXPECT_GT(paced.longest, 128u);
  EXPECT_LE(paced.longest, 256u);

  // A delivery: the next round starts without its pause, and so does the
  // one after it.
  paced.activity++;
  round();
  EXPECT_LE(paced.longest, 1u);
  EXPECT_EQ(c.IdlePauseMs(), 0u);
  round();
  EXPECT_LE(paced.longest, 1u);
  EXPECT_EQ(c.IdlePauseMs(), 4u);

  // Let go while paced: the release is a change; two sweeps later it goes.
  for (int i = 0; i < 3; ++i) round();
  ASSERT_GT(c.IdlePauseMs(), 0u);
  r.Release(kept);
  round();
  EXPECT_LE(paced.longest, 1u);
  EXPECT_TRUE(Alive(kept));
  round();
  EXPECT_FALSE(Alive(kept));
  EXPECT_EQ(counters.deleted, 1);
}

// A host whose tree lock is the test's own; its worker's queue is waited
// on as a semaphore is, until an event is queued or the time is out.
struct LockedTree : CollectorHostDouble {
  explicit LockedTree(TimedLock* l) : lock(l) {}
  TimedLock& TreeLock() override { return *lock; }
  bool EventSignalled(uint32_t ms) override {
    std::unique_lock<std::mutex> hold(mutex);
    ++polls;
    return queued.wait_for(hold, std::chrono::milliseconds(ms), [&] { return eventQueued.load(); });
  }
  void QueueEvent() {
    std::lock_guard<std::mutex> hold(mutex);
    eventQueued = true;
    queued.notify_all();
  }
  int Polls() {
    std::lock_guard<std::mutex> hold(mutex);
    return polls;
  }
  TimedLock* lock;
  std::mutex mutex;
  std::condition_variable queued;
  int polls = 0;
};

TEST_F(Collecting, AMarkStepWithoutTheTreeLockMakesNoProgress) {
  TimedLock treeLock;
  LockedTree blocked(&treeLock);
  HandleCollector c(blocked);
  c.Step();  // the first sweep
  ASSERT_TRUE(c.MarkNext());
  std::atomic<bool> taken{false}, done{false};
  std::thread holder([&] {
    treeLock.Lock();
    taken = true;
    while (!done) std::this_thread::yield();
    treeLock.Unlock();
  });
  while (!taken) std::this_thread::yield();
  EXPECT_FALSE(c.Step());
  EXPECT_TRUE(c.MarkNext());
  done = true;
  holder.join();
  c.Step();
  EXPECT_FALSE(c.MarkNext());
}

// A project being opened holds the tree lock for long: the collector waits
// behind it, asleep and asking nothing of it, and marks as soon as the
// lock falls free.
TEST_F(Collecting, AMarkStepWaitsBehindAHolderOfTheTreeLock) {
  TimedLock treeLock;
  LockedTree loading(&treeLock);
  HandleCollector c(loading);
  c.Step();  // the first sweep
  ASSERT_TRUE(c.MarkNext());
  treeLock.Lock();
  std::thread worker([&] {
    while (c.MarkNext()) c.Step();
  });
  // The step is waiting: it has looked at the queue since it found the
  // lock held.
  while (loading.Polls() < 3) std::this_thread::yield();
  EXPECT_FALSE(treeLock.Contended()) << "the holder is asked to let go";
  treeLock.Unlock();
  worker.join();
  EXPECT_FALSE(c.MarkNext());
}

// The collector runs on the worker that delivers events: an event queued
// while another thread holds the tree lock ends the step's wait for the
// lock at once, the lock still held, and the mark goes on once it is free.
TEST_F(Collecting, AnEventQueuedWhileAStepWaitsForTheTreeEndsTheWait) {
  TimedLock treeLock;
  LockedTree busy(&treeLock);
  HandleCollector c(busy);
  c.Step();  // the first sweep
  ASSERT_TRUE(c.MarkNext());
  treeLock.Lock();
  std::atomic<int> answered{-1};
  std::thread worker([&] { answered = c.Step() ? 1 : 0; });
  while (busy.Polls() < 3) std::this_thread::yield();
  busy.QueueEvent();
  worker.join();
  EXPECT_EQ(answered.load(), 1) << "the step did not give way to the event";
  EXPECT_TRUE(c.MarkNext());
  EXPECT_FALSE(treeLock.Contended());
  treeLock.Unlock();
  {
    std::lock_guard<std::mutex> hold(busy.mutex);
    busy.eventQueued = false;
  }
  for (int guard = 0; c.MarkNext() && guard < 100; ++guard) c.Step();
  EXPECT_FALSE(c.MarkNext());
}

TEST_F(Collecting, TheGenerationSkipsZero) {
  collector.SetGeneration(0xFFFFFFFFu);
  RunSweeps(1);
  EXPECT_EQ(collector.Generation(), 1u);
  EXPECT_EQ(r.Generation(), 1u);
}

TEST_F(Collecting, FinalCollectionKeepsOnlyHeldObjects) {
  const uint32_t referenced = NewProbe();
  HandleAddRef(referenced);
  auto* held = new Probe(&counters);
  held->Register();
  held->held = true;
  kept.push_back(held);
  collector.FinalCollection();
  EXPECT_FALSE(Alive(referenced));
  EXPECT_TRUE(Alive(held->OwnHandle()));
  EXPECT_EQ(counters.deleted, 1);
  held->held = false;
  kept.clear();
}

// Four threads register, look up, reference and free handles while a fifth
// collects. Objects a thread still uses carry a reference, so the collector
// leaves them; the ones it drops are the collector's to release.
TEST_F(Collecting, ThreadsRegisterAndLookUpWhileOneCollects) {
  std::atomic<int> running{4};
  std::atomic<int> mismatches{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      std::vector<int> plain(50);
      for (int round = 0; round < 40; ++round) {
        std::vector<Probe*> mine;
        for (int i = 0; i < 25; ++i) {
          // Held until its reference is added: the thread may be held up
          // for any number of collector steps in between.
          auto* p = new Probe(&counters);
          p->held = true;
          HandleAddRef(p->Register());
          p->held = false;
          mine.push_back(p);
          (new Probe(&counters))->Register();  // dropped at once
        }
        for (int& x : plain) {
          const uint32_t h = HandleAlloc(&x, bvcmp::HandleTag::Component);
          if (HandleObjectOfTag(bvcmp::HandleTag::Component, h) != &x) ++mismatches;
          if (BvHandleObject::FromHandle(h) != nullptr) ++mismatches;
          HandleFree(h);
        }
        for (Probe* p : mine) {
          if (BvHandleObject::FromHandle(p->OwnHandle()) != p) ++mismatches;
          delete p;  // the owner ends it; its reference keeps the sweep off
        }
      }
      --running;
    });
  }
  threads.emplace_back([&] {
    while (running.load() > 0) collector.Step();
  });
  for (auto& t : threads) t.join();
  EXPECT_EQ(mismatches.load(), 0);
}

}  // namespace
