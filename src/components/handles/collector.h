// The handle collector: mark and sweep over the handle objects, a little at
// a time, on the worker that delivers events to single components while it
// is idle.
//
// A mark step stamps with the current generation every handle that the
// roots (engines registered with AddRoot: the simulation run's engine) and
// the components' runtimes hold in their variables and on their call
// frames' value stacks (a value a statement has on its way while a call
// runs); a sweep step walks the
// live handle objects 64 at a time and releases those that two sweeps in a
// row found unmarked (handles.h). Each step gives way as soon as an event
// is queued for the worker, and waits for its locks a bounded time: 10 ms
// for the handle lock, 100 ms for the component-tree lock. Outside the
// tree lock it waits for them on the worker's semaphore, trying the lock
// between, so that an event queued while another thread holds the lock is
// delivered at once rather than after that hold.
//
// The roots are marked first in a generation, under the collector's hold
// of the component-tree lock: a root is removed only under that lock, so
// the engines it reads from its table stay while the hold lasts. A root's
// own lock (the run lock of a simulation run, whose thread takes the tree
// lock while it holds it) is only tried, and the collector holds none of
// its own locks meanwhile: while the run is in a step its root waits for
// the next step of the collector, and the generation is not marked before
// every root is.
//
// The components are marked by a walk of the tree, kMarkSlice components
// per hold of the component-tree lock, each hold resuming where the last
// one stopped while the tree keeps its shape (GeometryEpoch). Once the tree
// changed between two holds, the rest of the generation is marked from a
// list of every component's handle made under one hold, kMarkSlice per hold
// after that, each found again by its handle: a component moved meanwhile
// is still visited. A step ends early when another thread waits for the
// lock. The collector waits for its locks behind their holders, asking
// none of them to let go: a project being loaded under the tree lock, or a
// worker handling events, goes on undisturbed, and the collector goes on
// within a few milliseconds of the lock falling free.
#pragma once

#include <chrono>
#include <cstdint>
#include <vector>

#include "base/lock/timedlock.h"
#include "components/handles/handles.h"

class BVE_Core;
class BvCmpnt;
class BVE_Var;

namespace bvcmp {

// What the collector needs of the worker that steps it and of the tree.
class CollectorHost {
 public:
  virtual ~CollectorHost() = default;
  // Waits at most `ms` (0: not at all) for the worker's semaphore; true when
  // an event is queued, which ends the step so that events go first.
  virtual bool EventSignalled(uint32_t ms) = 0;
  // True when the worker is told to stop.
  virtual bool StopRequested() = 0;
  // The component-tree lock.
  virtual TimedLock& TreeLock() = 0;
  // The root of the panel's component tree, or null.
  virtual BvCmpnt* PanelRoot() = 0;
  // A count that moves whenever events were handled or sent (a macro that
  // ran may have dropped or taken handles); a host that cannot tell keeps
  // it still.
  virtual uint64_t Activity() { return 0; }
};

// Root flag: scan the variables of the engine's first scope as well.
inline constexpr uint8_t kRootScanScope = 0x01;

// Whether a variable holds handles that the mark pass follows: its type is
// a handle or an array of handles, and (reached directly, not through a
// call's argument cell) it is not flagged 0x1 (a handle constant).
bool HoldsHandles(const BVE_Var& var, bool throughCell);

// With the handle lock held: marks the handles that the engine holds. With
// `flags` non-zero the variables of its first scope first, then for each
// call frame from the current one outwards the variables of its argument
// cells, its parameters and its locals. Elements are visited last to first;
// 0 and an element equal to the one visited just before are passed over.
// Stops early when the host (may be null) asks the worker to stop.
void MarkEngine(uint32_t generation, CollectorHost* host, BVE_Core& engine, uint32_t flags);

class HandleCollector {
 public:
  // Collects the program's registry.
  explicit HandleCollector(CollectorHost& host);
  HandleCollector(const HandleCollector&) = delete;
  HandleCollector& operator=(const HandleCollector&) = delete;

  // Registers an engine whose variables keep handle objects alive; a known
  // engine gets the flags or-ed in (and the lock, when one is given). Never
  // refused: the table grows. `lock`: the lock that the engine's own Lock
  // takes when that is not the component-tree lock (a simulation run's run
  // lock), under which its frames change; the collector tries it and never
  // waits for it. Null for an engine whose own Lock takes the tree lock or
  // nothing.
  bool AddRoot(BVE_Core* engine, uint8_t flags, TimedLock* lock = nullptr);
  // False when the engine is not registered. Takes the component-tree lock
  // (the caller may hold it): once it returns, the collector does not
  // reach the engine any more.
  bool RemoveRoot(BVE_Core* engine);

  // One collector step: a mark step or a sweep step by the phase, after
  // which the registry stamps new handles with the collector's generation.
  // Answers whether an event was signalled.
  bool Step();
  bool MarkStep();
  bool SweepStep();

  // After the component tree is gone: releases every handle object that
  // does not report itself held, whatever its references and marks, and
  // deletes it.
  void FinalCollection();

  // The pause before the next round (ms): 0 while something changes.
  uint32_t IdlePauseMs() const { return idleMs_; }

  uint32_t Generation() const { return generation_; }
  void SetGeneration(uint32_t g) { generation_ = g == 0 ? 1 : g; }
  bool MarkNext() const { return phase_ == Phase::Mark; }
  size_t RootCount();

 private:
  enum class Phase : uint8_t { Sweep = 0, Mark = 1 };
  // Components marked per hold of the component-tree lock.
  static constexpr size_t kMarkSlice = 32;
  // The longest waits for the tree lock and (outside it) the handle lock,
  // and the longest time between two tries of the lock in such a wait.
  static constexpr uint32_t kTreeWaitMs = 100;
  static constexpr uint32_t kHandleWaitMs = 10;
  static constexpr uint32_t kLockLookMs = 4;
  // Takes `lock` behind its holder within `ms`, looking at the worker's
  // queue meanwhile: false, with `signalled` set, as soon as an event is
  // queued; false without it when the time ran out or the worker stops.
  bool EnterBehind(TimedLock& lock, uint32_t ms, bool& signalled);
  struct Root {
    BVE_Core* engine = nullptr;
    TimedLock* lock = nullptr;
    uint8_t flags = 0;
  };

  // Under the tree lock: marks one root with its lock and its scopes held
  // and the handle lock had; false, marking nothing, when one of its locks
  // or the handle lock is held by another thread.
  bool MarkRoot(const Root& root);
  // Under the tree lock: marks the roots from nextRoot_ on. Answers whether
  // they are all marked; `signalled` tells that an event ended the pass.
  bool MarkRoots(bool& signalled);

  // Pacing. A round (a mark and the sweep after it) that ended with the
  // registry, the tree and the host's activity as they were at the end of
  // the round before, and without roots, makes the next round wait: first
  // kFirstPauseMs, doubling with every such round up to kLongestPauseMs.
  // The wait gives way to events, and ends as soon as anything of these
  // changed; the rounds then go on at full pace. What a round marks and
  // releases, and that a handle object goes after two sweeps in a row
  // found it unmarked, stays as it is: only the time between rounds of an
  // idle panel grows.
  static constexpr uint32_t kFirstPauseMs = 4;
  static constexpr uint32_t kLongestPauseMs = 256;
  uint64_t Stamp();
  // At the end of a round: the pause before the next.
  void EndRound();
  // At the start of a round: waits out its pause; true when an event was
  // signalled meanwhile.
  bool WaitPause();
  uint64_t roundStamp_ = 0;
  uint32_t idleMs_ = 0;
  std::chrono::steady_clock::time_point pauseEnd_{};

  CollectorHost& host_;
  HandleRegistry& registry_;
  uint32_t generation_ = 1;
  Phase phase_ = Phase::Sweep;
  uint32_t sweepCursor_ = 0;
  // Under the tree lock: marks the runtimes of the next slice of
  // components; true when the generation's components are all marked.
  bool MarkComponentSlice();
  // The walk of this generation: started, its root, the next component and
  // the tree's shape when the last slice ended.
  bool walkStarted_ = false;
  BvCmpnt* walkRoot_ = nullptr;
  BvCmpnt* walkNext_ = nullptr;
  uint64_t walkEpoch_ = 0;
  // Once the tree changed during the walk: the handles of the components
  // this generation marks, and the next one.
  std::vector<uint32_t> components_;
  bool componentsListed_ = false;
  size_t markCursor_ = 0;
  TimedLock rootsLock_;
  size_t nextRoot_ = 0;
  std::vector<Root> roots_;
};

}  // namespace bvcmp
