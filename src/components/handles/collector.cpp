#include "components/handles/collector.h"

#include <algorithm>

#include "components/model/cmpnt.h"
#include "components/model/treewalk.h"
#include "expression/machine/core.h"
#include "expression/values/types.h"
#include "expression/values/var.h"

namespace bvcmp {

namespace {

// The type flags that the handle test ignores: by reference, array and the
// top bit.
constexpr uint32_t kIgnoredTypeFlags = 0xE0000000u;

struct MarkContext {
  HandleRegistry& registry;
  uint32_t generation;
  CollectorHost* host;
};

void MarkElements(MarkContext& m, const BVE_Var& var) {
  const BVE_ElemBuffer& elements = var.Buffer();
  uint32_t previous = 0;
  for (uint32_t i = elements.Count(); i-- > 0;) {
    const uint32_t handle = static_cast<uint32_t>(elements.LoadRaw(i));
    if (handle != 0 && handle != previous) m.registry.Mark(m.generation, handle);
    previous = handle;
  }
}

bool ScanHeld(void* context, const BVE_Var& var, bool throughCell) {
  MarkContext& m = *static_cast<MarkContext*>(context);
  if (m.host && m.host->StopRequested()) return false;
  if (HoldsHandles(var, throughCell)) MarkElements(m, var);
  return true;
}

// Releases a lock that a try-enter took (none when null).
class HeldTry {
 public:
  explicit HeldTry(TimedLock& lock) : lock_(&lock) {}
  explicit HeldTry(TimedLock* lock) : lock_(lock) {}
  ~HeldTry() {
    if (lock_) lock_->Unlock();
  }
  HeldTry(const HeldTry&) = delete;
  HeldTry& operator=(const HeldTry&) = delete;

 private:
  TimedLock* lock_;
};

}  // namespace

bool HoldsHandles(const BVE_Var& var, bool throughCell) {
  if ((var.Type() & ~kIgnoredTypeFlags) != bve::kTypeHandle) return false;
  return throughCell || !(var.Flags() & bve::kVarConst);
}

void MarkEngine(uint32_t generation, CollectorHost* host, BVE_Core& engine, uint32_t flags) {
  MarkContext m{HandleRegistry::Instance(), generation, host};
  if (flags != 0) {
    if (const BVE_Globals* scope = engine.GlobalsAt(0)) {
      for (size_t i = 0; i < scope->vars.GetCount(); ++i) {
        const BVE_Var* v = scope->vars.Get(i);
        if (v && !ScanHeld(&m, *v, false)) break;
      }
    }
  }
  engine.VisitFrameVariables(&ScanHeld, &m);
}

// ---------------------------------------------------------------------------
// HandleCollector.

HandleCollector::HandleCollector(CollectorHost& host) : host_(host), registry_(HandleRegistry::Instance()) {}

bool HandleCollector::AddRoot(BVE_Core* engine, uint8_t flags, TimedLock* lock) {
  if (!engine) return false;
  ScopedLock handles(registry_.LockObject());
  ScopedLock roots(rootsLock_);
  Root* empty = nullptr;
  for (Root& r : roots_) {
    if (r.engine == engine) {
      r.flags |= flags;
      if (lock) r.lock = lock;
      return true;
    }
    if (!r.engine && !empty) empty = &r;
  }
  if (empty)
    *empty = Root{engine, lock, flags};
  else
    roots_.push_back(Root{engine, lock, flags});
  return true;
}

bool HandleCollector::RemoveRoot(BVE_Core* engine) {
  if (!engine) return false;
  // The collector marks the roots under the tree lock.
  ScopedLock tree(host_.TreeLock());
  ScopedLock handles(registry_.LockObject());
  ScopedLock roots(rootsLock_);
  for (Root& r : roots_) {
    if (r.engine == engine) {
      r = Root{};
      return true;
    }
  }
  return false;
}

size_t HandleCollector::RootCount() {
  ScopedLock roots(rootsLock_);
  size_t n = 0;
  for (const Root& r : roots_)
    if (r.engine) ++n;
  return n;
}

bool HandleCollector::MarkRoot(const Root& root) {
  // A run holds its lock while it steps, and may wait for the tree lock,
  // which this thread holds: its lock is only tried.
  if (root.lock && !root.lock->TryEnterBehind(0)) return false;
  HeldTry heldRun(root.lock);
  // The engine's own lock is held now (or is the tree lock, or none); the
  // other scopes are components' runtimes, under the tree lock.
  BVE_ScopeLock scopes(root.engine, true);
  if (!registry_.LockObject().TryEnterBehind(10)) return false;
  HeldTry heldHandles(registry_.LockObject());
  MarkEngine(generation_, &host_, *root.engine, root.flags);
  return true;
}

bool HandleCollector::MarkRoots(bool& signalled) {
  for (;;) {
    if (host_.StopRequested()) return false;
    Root root;
    {
      ScopedLock roots(rootsLock_);
      while (nextRoot_ < roots_.size() && !roots_[nextRoot_].engine) ++nextRoot_;
      if (nextRoot_ >= roots_.size()) return true;
      root = roots_[nextRoot_];
    }
    if (!MarkRoot(root)) return false;
    ++nextRoot_;
    if (host_.EventSignalled(0)) {
      signalled = true;
      return false;
    }
  }
}

uint64_t HandleCollector::Stamp() { return registry_.Changes() + GeometryEpoch() + host_.Activity(); }

void HandleCollector::EndRound() {
  const uint64_t stamp = Stamp();
  if (stamp == roundStamp_ && RootCount() == 0)
    idleMs_ = idleMs_ == 0 ? kFirstPauseMs : std::min(2 * idleMs_, kLongestPauseMs);
  else
    idleMs_ = 0;
  roundStamp_ = stamp;
  pauseEnd_ = std::chrono::steady_clock::now() + std::chrono::milliseconds(idleMs_);
}

bool HandleCollector::WaitPause() {
  if (idleMs_ == 0) return false;
  if (Stamp() != roundStamp_ || RootCount() != 0) {
    idleMs_ = 0;
    return false;
  }
  const auto now = std::chrono::steady_clock::now();
  if (now >= pauseEnd_) return false;
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(pauseEnd_ - now).count();
  if (host_.EventSignalled(static_cast<uint32_t>(left))) return true;
  // Waited out, or woken by the stop: the round goes on.
  pauseEnd_ = now;
  return false;
}

bool HandleCollector::EnterBehind(TimedLock& lock, uint32_t ms, bool& signalled) {
  if (lock.TryEnterBehind(0)) return true;
  // The collector runs on the worker that delivers the events: it waits on
  // the worker's semaphore, so that an event queued meanwhile is taken at
  // once, and tries the lock between (first after a millisecond, then at
  // most every kLockLookMs).
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  for (uint32_t look = 1;; look = std::min(2 * look, kLockLookMs)) {
    if (host_.EventSignalled(look)) {
      signalled = true;
      return false;
    }
    if (host_.StopRequested()) return false;
    if (lock.TryEnterBehind(0)) return true;
    if (std::chrono::steady_clock::now() >= until) return false;
  }
}

bool HandleCollector::MarkStep() {
  // A round starts: after rounds that found nothing changed it waits.
  if (!walkStarted_ && nextRoot_ == 0 && WaitPause()) return true;
  if (host_.EventSignalled(1)) return true;

  TimedLock& tree = host_.TreeLock();
  bool signalled = false;
  bool rootsMarked = false;
  bool marked = false;
  while (!signalled && !host_.StopRequested()) {
    if (!EnterBehind(tree, kTreeWaitMs, signalled)) return signalled;
    {
      HeldTry held(tree);
      // The roots first, from where the last step left them: roots added
      // since are marked too. A root whose lock is held, or an event, ends
      // the step; the next one goes on from that root.
      if (!rootsMarked) {
        if (!MarkRoots(signalled)) return signalled;
        rootsMarked = true;
      }
      marked = MarkComponentSlice();
    }
    if (marked) break;
    signalled = host_.EventSignalled(0);
    // A thread waits for the tree lock: the step ends so that it gets in
    // (the worker's next step first waits for the event it may queue).
    if (tree.Contended()) break;
  }
  if (marked) {
    walkStarted_ = false;
    walkRoot_ = walkNext_ = nullptr;
    componentsListed_ = false;
    components_.clear();
    markCursor_ = 0;
    nextRoot_ = 0;
    sweepCursor_ = 0;
    phase_ = Phase::Sweep;
  }
  return signalled;
}

bool HandleCollector::MarkComponentSlice() {
  BvCmpnt* root = host_.PanelRoot();
  if (!walkStarted_) {
    walkStarted_ = true;
    walkRoot_ = walkNext_ = root;
    walkEpoch_ = GeometryEpoch();
  } else if (!componentsListed_ && (GeometryEpoch() != walkEpoch_ || root != walkRoot_)) {
    // The tree changed since the last slice: the walk's place may be gone
    // or moved. The rest of the generation goes by a list made now; the
    // components marked already are marked again.
    components_.clear();
    for (BvCmpnt* c = root; c; c = NextBelow(c, nullptr)) components_.push_back(c->GetHandle());
    markCursor_ = 0;
    componentsListed_ = true;
  }
  TimedLock& handles = registry_.LockObject();
  if (handles.TryEnterBehind(10)) {
    HeldTry heldHandles(handles);
    if (componentsListed_) {
      const size_t end = std::min(components_.size(), markCursor_ + kMarkSlice);
      for (; markCursor_ < end; ++markCursor_) {
        // Gone since it was listed: its runtime holds nothing any more.
        BvCmpnt* component = CmpntFromHandle(components_[markCursor_]);
        if (!component) continue;
        if (BVE_Core* runtime = component->RuntimeIfBuilt()) MarkEngine(generation_, &host_, *runtime, 1);
      }
    } else {
      for (size_t n = 0; walkNext_ && n < kMarkSlice; ++n) {
        if (BVE_Core* runtime = walkNext_->RuntimeIfBuilt()) MarkEngine(generation_, &host_, *runtime, 1);
        walkNext_ = NextBelow(walkNext_, nullptr);
      }
    }
  }
  walkEpoch_ = GeometryEpoch();
  return componentsListed_ ? markCursor_ >= components_.size() : walkNext_ == nullptr;
}

bool HandleCollector::SweepStep() {
  for (uint32_t wait = 1;; wait = 0) {
    if (host_.EventSignalled(wait)) return true;
    if (phase_ == Phase::Mark || host_.StopRequested()) return false;
    bool signalled = false;
    if (EnterBehind(registry_.LockObject(), kHandleWaitMs, signalled)) {
      HandleRegistry::ReleaseList released;
      {
        HeldTry handles(registry_.LockObject());
        if (registry_.SweepPass(generation_, sweepCursor_, 64, false, released)) {
          generation_ = generation_ == 0xFFFFFFFFu ? 1 : generation_ + 1;
          phase_ = Phase::Mark;
          EndRound();
        }
      }
      registry_.FinishReleases(released);
    } else if (signalled) {
      return true;
    }
    registry_.DeleteReleased();
  }
}

bool HandleCollector::Step() {
  const bool signalled = phase_ == Phase::Mark ? MarkStep() : SweepStep();
  registry_.SetGeneration(generation_);
  return signalled;
}

void HandleCollector::FinalCollection() {
  uint32_t cursor = 0;
  registry_.Sweep(0, cursor, kSweepAll, true);
  registry_.DeleteReleased();
}

}  // namespace bvcmp
