/*
 * Binds a component to its stack machine and lets other threads stop its macros. Construction
 * links each runtime into a process-wide list that AbortRunning walks under a separate mutex,
 * since running macros hold the tree lock. Abort leaves a mark that TakeAborted collects, so a run
 * cut short counts as failed.
 */
#include "components/runtime/runtime.h"

#include <mutex>

#include "base/text/convert.h"
#include "base/text/textutils.h"
#include "components/model/cmpnt.h"
#include "tasks/taskman.h"

namespace {

// The live runtimes, newest first.
std::mutex& LiveMutex() {
  static std::mutex mutex;
  return mutex;
}
BvCmpntRuntime* g_live = nullptr;

}  // namespace

BvCmpntRuntime::BvCmpntRuntime(BvCmpnt* owner) : owner_(owner), host_(owner ? owner->Host() : nullptr) {
  // Bound before it joins the list, so a walk cannot meet a runtime whose liveHost_ is still
  // unset.
  Bind(owner);
  std::lock_guard hold(LiveMutex());
  nextLive_ = g_live;
  if (g_live) g_live->prevLive_ = this;
  g_live = this;
}

BvCmpntRuntime::~BvCmpntRuntime() {
  std::lock_guard hold(LiveMutex());
  if (prevLive_)
    prevLive_->nextLive_ = nextLive_;
  else
    g_live = nextLive_;
  if (nextLive_) nextLive_->prevLive_ = prevLive_;
}

size_t BvCmpntRuntime::AbortRunning(const bvcmp::TreeHost* host) {
  size_t asked = 0;
  std::lock_guard hold(LiveMutex());
  for (BvCmpntRuntime* r = g_live; r; r = r->nextLive_) {
    if (!r->Running() || (host && r->liveHost_.load(std::memory_order_relaxed) != host)) continue;
    r->Abort();
    ++asked;
  }
  return asked;
}

void BvCmpntRuntime::Lock() {
  if (host_) host_->TreeLock().Lock();
}

void BvCmpntRuntime::Unlock() {
  if (host_) host_->TreeLock().Unlock();
}

bool BvCmpntRuntime::OnRuntimeError(int32_t code, int32_t /*position*/, const BVE_Cell& /*cell*/) {
  const void* macro = CurrentFlowline();
  // The insertion succeeds once per pair: a macro failing 1000 times with one code is traced once,
  // and a second code once more.
  if (tolerated_.emplace(macro, code).second) {
    const std::string component = owner_ ? owner_->GetName() : std::string();
    std::string name;
    if (macro) name = Utf16ToUtf8(static_cast<const bve::MacroDefinition*>(macro)->GetName());
    TraceRecordF(__FILE__, "component macro error", __LINE__, 0, "%d %s", code, component.c_str());
    TraceRecordF(__FILE__, "component macro error in", __LINE__, 0, "%s", name.c_str());
  }
  return true;
}

void BvCmpntRuntime::Bind(BvCmpnt* owner) {
  owner_ = owner;
  host_ = owner ? owner->Host() : nullptr;
  liveHost_.store(host_, std::memory_order_relaxed);
  BindComponent(owner ? owner->View() : nullptr);
  OwnGlobals().resizableTemps = true;
}

void BvCmpntRuntime::Rebuild(BvCmpnt* owner) {
  Clear();
  // The keys are raw macro addresses; a rebuilt macro at a reused address would otherwise count as
  // already traced.
  tolerated_.clear();
  returnPlace_ = BVE_Var();
  aborted_.store(false, std::memory_order_release);
  Bind(owner);
}

BVE_Macro* BvCmpntRuntime::LookUpOwnMacro(const std::wstring& name) {
  const BVE_ObjPtrs<BVE_Macro>& table = OwnGlobals().macros;
  const int32_t i = table.FindName(name);
  BVE_Macro* record = i >= 0 ? table.Get(size_t(i)) : nullptr;
  if (record) {
    // A miss leaves the previous entry in place, still valid while its version matches the
    // table's.
    lastLookup_.version = table.Version();
    lastLookup_.name = name;
    lastLookup_.record = record;
  }
  return record;
}

void BvCmpntRuntime::Abort() {
  // The mark is set before the request, so a run that ends because of it finds the mark.
  aborted_.store(true, std::memory_order_release);
  RequestAbort();
}
