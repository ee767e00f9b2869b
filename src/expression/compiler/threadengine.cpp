#include "expression/compiler/threadengine.h"

#include <atomic>
#include <cstdlib>
#include <memory>
#include <utility>

#include "base/containers/triemap.h"
#include "base/lock/timedlock.h"
#include "expression/machine/core.h"

ThreadEngineEntry::ThreadEngineEntry(ThreadEngineEntry&& other) noexcept
    : uses(other.uses), engine(other.engine), ownsEngine(other.ownsEngine), sourceTrace(other.sourceTrace) {
  other.uses = 0;
  other.engine = nullptr;
  other.ownsEngine = false;
  other.sourceTrace = nullptr;
}

ThreadEngineEntry& ThreadEngineEntry::operator=(ThreadEngineEntry&& other) noexcept {
  if (this != &other) {
    Clear();
    std::swap(uses, other.uses);
    std::swap(engine, other.engine);
    std::swap(ownsEngine, other.ownsEngine);
    std::swap(sourceTrace, other.sourceTrace);
  }
  return *this;
}

ThreadEngineEntry::~ThreadEngineEntry() { Clear(); }

void ThreadEngineEntry::Clear() noexcept {
  if (ownsEngine) delete engine;
  uses = 0;
  engine = nullptr;
  ownsEngine = false;
  sourceTrace = nullptr;
}

namespace {

// The entries by thread key and the lock around every access to the map.
// Each entry is read and changed only by its own thread (and by the exit
// clean-up), so a thread works on its entry outside the lock; the lock
// guards the map's nodes, pool and count. Engines are never created, reset
// or deleted under the lock: a record that goes is moved out first and
// destroyed after the lock is left.
struct EngineCache {
  TimedLock lock;
  TrieMap32<ThreadEngineEntry> map;
};

// Made on first use and never destroyed, so that threads still running at
// exit, and thread-end clean-up after the exit handlers, find it intact.
EngineCache& Cache() {
  static EngineCache* cache = new EngineCache();
  return *cache;
}

constinit std::atomic<bve::ThreadEngineMaker> g_maker{nullptr};
constinit std::atomic<uint32_t> g_nextKey{0};
constinit std::atomic<bool> g_exitAfterEntries{false};
constinit std::atomic<bool> g_exitAfterEngines{false};

void CleanUpAtExit() { bve::ThreadEngineCleanUp(); }

// Registers the exit clean-up once per flag. Exit handlers run in reverse
// order of registration, interleaved with the destructors of statics: the
// registration after the first engine is made comes after every static that
// making and resetting an engine brings to life, so engines are deleted
// while those still exist.
void RegisterExitCleanUp(std::atomic<bool>& flag) {
  if (!flag.load(std::memory_order_acquire) && !flag.exchange(true, std::memory_order_acq_rel))
    std::atexit(&CleanUpAtExit);
}

// Takes the key's entry out of the map. The caller destroys the returned
// record after the lock is left.
ThreadEngineEntry TakeEntryLocked(EngineCache& c, uint32_t key) {
  ThreadEngineEntry taken;
  if (ThreadEngineEntry* e = c.map.Find(key)) {
    taken = std::move(*e);
    c.map.Remove(key);
  }
  return taken;
}

void RemoveEntry(uint32_t key) {
  EngineCache& c = Cache();
  ThreadEngineEntry taken;
  {
    ScopedLock lock(c.lock);
    taken = TakeEntryLocked(c, key);
  }
}

// The calling thread's key. Keys are handed out in sequence and are not
// handed out again before 2^32 threads have asked for one. The key itself is
// plain thread-local data, readable for as long as the thread runs; the
// guard made with it removes whatever the thread left in the cache when the
// thread ends.
constinit thread_local uint32_t t_key = 0;
constinit thread_local bool t_hasKey = false;

struct ThreadEnd {
  ~ThreadEnd() { RemoveEntry(t_key); }
};

uint32_t ThreadKey() {
  if (!t_hasKey) {
    t_key = g_nextKey.fetch_add(1, std::memory_order_relaxed);
    t_hasKey = true;
    static thread_local ThreadEnd end;
    (void)end;
  }
  return t_key;
}

// Counts one holder less (not below zero); true when none is left.
bool DropUse(ThreadEngineEntry& entry) {
  const uint32_t before = entry.uses;
  if (before > 0) --entry.uses;
  return before <= 1;
}

// The calling thread's entry, null when it has none. A thread that never
// installed or acquired has no key yet and is not given one.
ThreadEngineEntry* FindOwnEntry() {
  if (!t_hasKey) return nullptr;
  EngineCache& c = Cache();
  ScopedLock lock(c.lock);
  return c.map.Find(t_key);
}

// Finds the key's entry or inserts {0, engine, not owned, trace}; `created`
// tells which.
ThreadEngineEntry* FindOrAddEntry(uint32_t key, BVE_Core* engine, bve::CTextErrorSink* trace, bool& created) {
  EngineCache& c = Cache();
  ThreadEngineEntry* entry = nullptr;
  {
    ScopedLock lock(c.lock);
    entry = c.map.Find(key);
    created = entry == nullptr;
    if (created) c.map.Add(key, ThreadEngineEntry(engine, trace), &entry);
  }
  if (created) RegisterExitCleanUp(g_exitAfterEntries);
  return entry;
}

// A new engine for the cache to own, reset with no component.
BVE_Core* MakeEngine(bool runInitialisers) {
  bve::ThreadEngineMaker maker = g_maker.load(std::memory_order_acquire);
  std::unique_ptr<BVE_Core> engine(maker ? maker() : new BVE_Core());
  engine->Reset(nullptr, runInitialisers);
  RegisterExitCleanUp(g_exitAfterEngines);
  return engine.release();
}

}  // namespace

void ThreadEngine_Install(BVE_Core* engine, bve::CTextErrorSink* trace, ThreadEngineEntry& save) {
  const uint32_t key = ThreadKey();
  EngineCache& c = Cache();
  // Whatever the record held before goes, after the lock is left.
  ThreadEngineEntry stale(std::move(save));
  ThreadEngineEntry* entry = nullptr;
  bool created = false;
  {
    ScopedLock lock(c.lock);
    entry = c.map.Find(key);
    if (entry) {
      save = std::move(*entry);
      *entry = ThreadEngineEntry(engine, trace);
    } else {
      created = true;
      c.map.Add(key, ThreadEngineEntry(engine, trace), &entry);
    }
  }
  if (created) RegisterExitCleanUp(g_exitAfterEntries);

  if (!entry->sourceTrace) entry->sourceTrace = save.sourceTrace;
  if (!entry->engine) {
    if (save.engine) {
      entry->engine = save.engine;
      entry->ownsEngine = false;
    } else {
      try {
        entry->engine = MakeEngine(false);
        entry->ownsEngine = true;
      } catch (...) {
        // Back to the state before the install.
        ThreadEngine_Restore(save);
        throw;
      }
    }
  }
  ++entry->uses;
}

// Both leave the lock before `dropped`, which may own an engine, is
// destroyed.
void ThreadEngine_Restore(ThreadEngineEntry& save) {
  if (!t_hasKey) return;
  EngineCache& c = Cache();
  ThreadEngineEntry dropped;
  ScopedLock lock(c.lock);
  ThreadEngineEntry* entry = c.map.Find(t_key);
  if (!entry) return;
  if (DropUse(*entry)) {
    if (save.engine) {
      dropped = std::move(*entry);
      *entry = std::move(save);
    } else {
      dropped = TakeEntryLocked(c, t_key);
    }
  } else if (save.ownsEngine && entry->engine == save.engine) {
    // Holders that acquired inside this install outlive it, and the entry
    // they hold borrows the displaced engine that the record owns: the
    // engine stays with the entry instead of dying with the record.
    entry->ownsEngine = true;
    save.ownsEngine = false;
  }
}

BVE_Core* ThreadEngine_Current() {
  ThreadEngineEntry* entry = FindOwnEntry();
  return entry ? entry->engine : nullptr;
}

bve::CTextErrorSink* ThreadEngine_SourceTrace() {
  ThreadEngineEntry* entry = FindOwnEntry();
  return entry ? entry->sourceTrace : nullptr;
}

void ThreadEngine_Acquire(BVE_Core* engine, bve::CTextErrorSink* trace) {
  const uint32_t key = ThreadKey();
  bool created = false;
  ThreadEngineEntry* entry = FindOrAddEntry(key, engine, trace, created);
  if (!entry->engine) {
    try {
      entry->engine = MakeEngine(true);
      entry->ownsEngine = true;
    } catch (...) {
      if (entry->uses == 0) RemoveEntry(key);
      throw;
    }
  }
  ++entry->uses;
}

void ThreadEngine_Release() {
  if (!t_hasKey) return;
  EngineCache& c = Cache();
  ThreadEngineEntry dropped;
  ScopedLock lock(c.lock);
  ThreadEngineEntry* entry = c.map.Find(t_key);
  if (entry && DropUse(*entry)) dropped = TakeEntryLocked(c, t_key);
}

ThreadEngineScope::ThreadEngineScope(BVE_Core* engine, bve::CTextErrorSink* trace) {
  ThreadEngine_Install(engine, trace, saved_);
}

// An engine that the install created and that a later install displaced
// into this record is still owned by it after the restore; the record's
// destruction deletes it.
ThreadEngineScope::~ThreadEngineScope() { ThreadEngine_Restore(saved_); }

namespace bve {

ThreadEngineMaker SetThreadEngineMaker(ThreadEngineMaker maker) {
  return g_maker.exchange(maker, std::memory_order_acq_rel);
}

void ThreadEngineCleanUp() noexcept {
  EngineCache& c = Cache();
  for (;;) {
    ThreadEngineEntry taken;
    ScopedLock lock(c.lock);
    auto it = c.map.Begin();
    if (it.AtEnd()) {
      c.map.RemoveAll();
      c.map.SetPoolLimit(0);
      c.map.SetPoolLimit(TrieMap32<ThreadEngineEntry>::kDefaultPoolLimit);
      return;
    }
    taken = std::move(*it.value);
    c.map.RemoveNode(it.node);
    lock.Release();
  }
}

ThreadEngineCacheState GetThreadEngineCacheState() {
  EngineCache& c = Cache();
  ScopedLock lock(c.lock);
  return {c.map.GetCount(), c.map.PoolCount()};
}

}  // namespace bve
