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

// Releases a lock that a try-enter took.
class HeldTry {
 public:
  explicit HeldTry(TimedLock& lock) : lock_(lock) {}
  ~HeldTry() { lock_.Unlock(); }
  HeldTry(const HeldTry&) = delete;
  HeldTry& operator=(const HeldTry&) = delete;

 private:
  TimedLock& lock_;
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

bool HandleCollector::AddRoot(BVE_Core* engine, uint8_t flags) {
  if (!engine) return false;
  ScopedLock handles(registry_.LockObject());
  ScopedLock roots(rootsLock_);
  Root* empty = nullptr;
  for (Root& r : roots_) {
    if (r.engine == engine) {
      r.flags |= flags;
      return true;
    }
    if (!r.engine && !empty) empty = &r;
  }
  if (empty)
    *empty = Root{engine, flags};
  else
    roots_.push_back(Root{engine, flags});
  return true;
}

bool HandleCollector::RemoveRoot(BVE_Core* engine) {
  if (!engine) return false;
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

void HandleCollector::MarkRoot(const Root& root) {
  BVE_ScopeLock scopes(root.engine);
  if (!registry_.LockObject().TryEnterBehind(10)) return;
  HeldTry held(registry_.LockObject());
  MarkEngine(generation_, &host_, *root.engine, root.flags);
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

bool HandleCollector::MarkStep() {
  // A round starts: after rounds that found nothing changed it waits.
  if (!walkStarted_ && nextRoot_ == 0 && WaitPause()) return true;
  if (host_.EventSignalled(1)) return true;

  bool signalled = false;
  size_t rootIndex;
  size_t rootSlots;
  {
    ScopedLock roots(rootsLock_);
    rootIndex = nextRoot_;
    while (rootIndex < roots_.size() && !signalled && !host_.StopRequested()) {
      if (roots_[rootIndex].engine) MarkRoot(roots_[rootIndex]);
      ++rootIndex;
      signalled = host_.EventSignalled(0);
    }
    rootSlots = roots_.size();
  }
  // The roots are visited again by the next step.
  if (signalled) return true;

  TimedLock& tree = host_.TreeLock();
  bool marked = false;
  while (!signalled && !host_.StopRequested()) {
    if (!tree.TryEnterBehind(100)) return false;
    {
      HeldTry held(tree);
      marked = MarkComponentSlice();
    }
    if (marked) break;
    signalled = host_.EventSignalled(0);
    // A thread waits for the tree lock: the step ends so that it gets in
    // (the worker's next step first waits for the event it may queue).
    if (tree.Contended()) break;
  }
  if (!marked) {
    nextRoot_ = rootIndex;
  } else if (rootIndex >= rootSlots) {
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
    if (registry_.LockObject().TryEnterBehind(10)) {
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
