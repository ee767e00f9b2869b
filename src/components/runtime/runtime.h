// A component's expression runtime: the stack machine bound to one
// component, into which the component's members are compiled and on which
// its event macros run. Its lock is the component-tree lock, so the
// machine and the event dispatcher never work on one component at once.
//
// Runtime errors of component macros are tolerated (the macro goes on);
// each tolerated error is recorded once per macro and error code in the
// trace ring, so that a macro failing in a loop does not flood it.
#pragma once

#include <atomic>
#include <cstdint>
#include <set>
#include <string>
#include <utility>

#include "expression/machine/core.h"

class BvCmpnt;

namespace bvcmp {
class TreeHost;
}

class BvCmpntRuntime : public BVE_Core {
 public:
  explicit BvCmpntRuntime(BvCmpnt* owner);
  ~BvCmpntRuntime() override;
  BvCmpntRuntime(const BvCmpntRuntime&) = delete;
  BvCmpntRuntime& operator=(const BvCmpntRuntime&) = delete;

  // The component-tree lock of the owner's host (nothing without a host).
  void Lock() override;
  void Unlock() override;
  // Every error is tolerated; the first of each macro and code is traced.
  bool OnRuntimeError(int32_t code, int32_t position, const BVE_Cell& cell) override;

  // Makes `owner` the bound component (the base scope's component, which
  // the API calls of a running macro take as the caller) and sets the
  // resizable-results flag of the global tables.
  void Bind(BvCmpnt* owner);
  BvCmpnt* Owner() const { return owner_; }
  // The tree whose lock is the runtime's lock (null: none).
  bvcmp::TreeHost* Host() const { return host_; }

  // The hang watchdog's abort: ends the running macro; the run then counts
  // as failed (TakeAborted).
  void Abort();
  // Whether an abort came since the last call; clears the mark.
  bool TakeAborted() {
    return aborted_.load(std::memory_order_acquire) && aborted_.exchange(false, std::memory_order_acq_rel);
  }

  // The runs of event macros in progress on the runtime, nested ones
  // included: RunEventMacro counts them, under the component-tree lock.
  void EnterRun() { runs_.store(runs_.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed); }
  void LeaveRun() { runs_.store(runs_.load(std::memory_order_relaxed) - 1, std::memory_order_relaxed); }
  bool Running() const { return runs_.load(std::memory_order_relaxed) != 0; }

  // Aborts, as the hang watchdog's Yes does, every macro that runs now on
  // a component runtime of `host`'s tree (of any tree when null), on
  // whichever thread it runs; each ends at its next instruction and counts
  // as failed. Neither waits for the runs nor takes the tree lock, which
  // they hold: for a close that a macro holds up. Answers how many
  // runtimes it asked.
  static size_t AbortRunning(const bvcmp::TreeHost* host);

  // Where a fresh call's return value goes: one per runtime, so that
  // macros returning on several threads never share it.
  BVE_Var& ReturnPlace() { return returnPlace_; }

  // The record of the macro `name` of the runtime's own table when it takes
  // `count` parameters (FindCallable). The record found last is kept, by
  // its name as written, for as long as the table does not change: the
  // events of a component mostly run the same few macros again and again.
  BVE_Macro* FindOwnMacro(const std::wstring& name, uint32_t count) {
    BVE_Macro* record = lastLookup_.record;
    if (!record || lastLookup_.version != OwnGlobals().macros.Version() || !BVE_SameNameExact(lastLookup_.name, name))
        [[unlikely]]
      record = LookUpOwnMacro(name);
    return record && record->params.GetCount() == count ? record : nullptr;
  }

  // Clears the runtime for a rebuild (frames, tables, tolerated errors)
  // and binds it to `owner` again.
  void Rebuild(BvCmpnt* owner);

  // The errors tolerated so far, as (macro record, code) pairs; read under
  // the component-tree lock.
  const std::set<std::pair<const void*, int32_t>>& ToleratedErrors() const { return tolerated_; }

 private:
  // The table's record of that name, kept as the last one found; null for
  // none.
  BVE_Macro* LookUpOwnMacro(const std::wstring& name);

  BvCmpnt* owner_;
  bvcmp::TreeHost* host_;
  std::atomic<bool> aborted_{false};
  std::atomic<uint32_t> runs_{0};
  // host_ as AbortRunning reads it from any thread.
  std::atomic<const bvcmp::TreeHost*> liveHost_{nullptr};
  // Every runtime of the process, for AbortRunning (under its mutex).
  BvCmpntRuntime* prevLive_ = nullptr;
  BvCmpntRuntime* nextLive_ = nullptr;
  BVE_Var returnPlace_;
  std::set<std::pair<const void*, int32_t>> tolerated_;
  struct Lookup {
    uint64_t version = 0;
    std::wstring name;
    BVE_Macro* record = nullptr;
  } lastLookup_;
};
