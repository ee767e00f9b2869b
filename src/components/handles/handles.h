// The handle registry: every object that a component macro can name (a
// component, a handle object, an instrument's console buffer, scope group,
// scope stream or sound) is registered here under an odd 32-bit handle.
//
// The registry maps a handle to a record {object, tag, references, mark,
// grace} and an object back to its handle. Handles are 2n + 1 for a counter
// n that starts at 0 and grows by one per registration; 0 is no object.
// Handle objects (BvHandleObject) are owned by the collector: the mark pass
// (markengine.h, collector.h) stamps the handles that engines still hold
// with the current generation, and a sweep releases the handle objects that
// two sweeps in a row found unmarked, unreferenced and not held.
//
// One program-wide registry. Changes are made under one re-entrant handle
// lock; lookups take no lock. Lock order: the component-tree lock before the
// handle lock; nothing that takes the component-tree lock runs under the
// handle lock (a released object's OnRelease runs after the sweep has let
// go of it).
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "base/containers/bvlist.h"
#include "base/lock/timedlock.h"

class BvCmpnt;
class BvHandleObject;
BvCmpnt* CmpntFromHandle(uint32_t handle);

namespace bvcmp {

class HandleTable;
class ObjectIndex;

// The kind of a registered object. A typed lookup answers null for a
// handle of another kind; 0 is the tag of a freed record.
enum class HandleTag : uint32_t {
  None = 0,
  Component = 1,
  HandleObject = 2,
  ConsoleBuffer = 3,
  ScopeStream = 4,
  ScopeGroup = 5,
  SoundObject = 6,
};

// One registered handle.
struct HandleRecord {
  void* object = nullptr;
  HandleTag tag = HandleTag::None;
  // Starts at 1; above 1 the collector leaves a handle object alone.
  uint32_t refs = 1;
  // The collector generation in which the handle was last found held.
  uint32_t mark = 0;
  // Sweeps left that may find the handle unmarked before it is released.
  uint32_t grace = 2;
};

// A sweep's count limit that means "the whole list, grace ignored".
inline constexpr int32_t kSweepAll = -1;

// Keeps the handle objects that the calling thread registers while it
// lives from the collector, until the outermost one on the thread ends.
// The collector sees only what engines hold in their variables, not a
// handle on its way from the call that made it to the variable that will
// hold it (a value in flight while the statement that asked for it goes
// on, or a handle a native caller holds until it takes a reference): the
// thread keeps its new handles for that span. When it ends they start
// afresh as if registered then, so that the collector gives them two
// whole generations to be found held.
class KeepNewHandles {
 public:
  KeepNewHandles();
  ~KeepNewHandles();
  KeepNewHandles(const KeepNewHandles&) = delete;
  KeepNewHandles& operator=(const KeepNewHandles&) = delete;
};

class HandleRegistry {
 public:
  HandleRegistry();
  HandleRegistry(const HandleRegistry&) = delete;
  HandleRegistry& operator=(const HandleRegistry&) = delete;
  ~HandleRegistry();

  // The program's one registry.
  static HandleRegistry& Instance();

  // ---- registration ---------------------------------------------------------
  // The object's handle: the one it has when it is registered already
  // (whatever its tag), else a new one. 0 when the next number is still in
  // use (the counter has wrapped); the next call tries the number after it.
  uint32_t Alloc(void* object, HandleTag tag);
  // Forgets a handle; 0 or an unknown handle changes nothing.
  void Free(uint32_t handle);
  // As Free; true when the handle was registered and both its entries went.
  // The tag is not compared.
  bool FreeChecked(uint32_t handle, HandleTag tag);
  void FreeOfObject(const void* object);

  // ---- lookups (without the lock; the object answered is not locked) ----------
  uint32_t OfObject(const void* object);
  // The object whatever its tag, or null.
  void* ObjectOf(uint32_t handle);
  // The object when the record's tag is `tag`, else null; `any` receives the
  // object whatever its tag (null when not registered).
  void* ObjectOfTag(HandleTag tag, uint32_t handle, void** any = nullptr);
  // A copy of the record; false when the handle is 0 or not registered.
  bool Record(uint32_t handle, HandleRecord& out);
  size_t Count();

  // ---- references -------------------------------------------------------------
  void AddRef(uint32_t handle);
  // Never takes the count below 1.
  void Release(uint32_t handle);

  // ---- the lock -----------------------------------------------------------------
  void Lock() { lock_.Lock(); }
  // Waits at most 10 ms.
  bool TryLock() { return lock_.TryEnter(10); }
  void Unlock() { lock_.Unlock(); }
  TimedLock& LockObject() { return lock_; }

  // ---- collection ---------------------------------------------------------------
  // The generation that new records are stamped with (never 0).
  uint32_t Generation() const { return generation_.load(std::memory_order_relaxed); }
  void SetGeneration(uint32_t g) { generation_.store(g, std::memory_order_relaxed); }

  // With the lock held: stamps the handle object's record (and those of the
  // handle objects up its chain of parent handles) with the generation.
  // False when the handle names no handle object or is stamped already.
  bool Mark(uint32_t generation, uint32_t handle);

  // Released handle objects waiting for their OnRelease; filled by SweepPass
  // and emptied by FinishReleases, on the sweeping thread.
  using ReleaseList = BvList<BvHandleObject>;

  // One sweep: the pass under the lock (taken here), then the released
  // objects' OnRelease after the lock is let go. Answers whether the pass
  // reached the end of the live list; `cursor` is where the next one starts.
  // With max kSweepAll passes repeat until one completes and grace is
  // ignored; with `force` reference counts are ignored too. Call it without
  // holding the lock, or the OnRelease calls run under it.
  bool Sweep(uint32_t generation, uint32_t& cursor, int32_t max, bool force);
  // The pass alone; the caller holds the lock. Released objects are off both
  // maps and on `released`, their own handles still set.
  bool SweepPass(uint32_t generation, uint32_t& cursor, int32_t max, bool force, ReleaseList& released);
  // Without the lock: calls OnRelease of each released object in release
  // order, then clears its own handle and puts it on the delete list.
  void FinishReleases(ReleaseList& released);
  // Deletes every object on the delete list (outside the lock).
  void DeleteReleased();

  // A count that changes with every registration, free, reference change
  // and release: the collector goes on at full pace only while it moves.
  uint64_t Changes() const { return changes_.load(std::memory_order_relaxed); }

  // Tests: sets the registration counter (the next handle is 2n + 1).
  void SetCounterForTest(uint32_t n);

 private:
  friend class ::BvHandleObject;
  friend class KeepNewHandles;
  friend BvCmpnt* ::CmpntFromHandle(uint32_t handle);

  bool FreeLocked(uint32_t handle);
  // ObjectOfTag's lookup, taken in place by the lookups of this file.
  void* ReadTagged(HandleTag tag, uint32_t handle, void** any) const;
  // Under the lock: counts a change (see Changes).
  void Touch() { changes_.store(changes_.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed); }
  // Under the lock: lets the calling thread's kept handles go.
  void ReleaseKept(std::vector<uint32_t>& kept);

  TimedLock lock_;
  // handle -> record; read without the lock (internal/handletable.h)
  std::unique_ptr<HandleTable> handles_;
  // object -> handle
  // object -> handle (internal/objectindex.h)
  std::unique_ptr<ObjectIndex> objects_;
  uint32_t counter_ = 0;
  std::atomic<uint32_t> generation_{1};
  std::atomic<uint64_t> changes_{0};
  BvList<BvHandleObject> live_;
  BvList<BvHandleObject> deleted_;
};

}  // namespace bvcmp

// ---- the registry's operations under the names the rest of the program uses --

uint32_t HandleAlloc(void* object, bvcmp::HandleTag tag);
void HandleFree(uint32_t handle);
bool HandleFreeChecked(uint32_t handle, bvcmp::HandleTag tag);
void HandleFreeOfObject(const void* object);
uint32_t HandleOfObject(const void* object);
void* HandleObjectOf(uint32_t handle);
void* HandleObjectOfTag(bvcmp::HandleTag tag, uint32_t handle, void** any = nullptr);
// The component a handle names, or null (0, unknown or another kind).
BvCmpnt* CmpntFromHandle(uint32_t handle);
void HandleAddRef(uint32_t handle);
void HandleRelease(uint32_t handle);
void HandleLock();
bool HandleTryLock();
void HandleUnlock();
bool HandleMark(uint32_t generation, uint32_t handle);
bool HandleSweep(uint32_t generation, uint32_t& cursor, int32_t max, bool force);
void DeleteReleasedHandleObjects();

// The object of a kind that declares its tag as T::kHandleTag (the
// instruments' objects), or null.
template <class T>
T* HandleToObject(uint32_t handle) {
  return static_cast<T*>(HandleObjectOfTag(T::kHandleTag, handle));
}

// Base of every object that the collector owns. Constructed on the live
// list without a handle; registered by whoever creates it (Register). The
// sweep releases it when two sweeps in a row found it unmarked, its
// reference count is 1 and IsHeld answers false: OnRelease is called, then
// DeleteReleasedHandleObjects deletes it. An owner may also delete it at
// any time; the destructor takes it off its list and frees its handle. An
// owner that does so while a collector may run keeps a reference on the
// handle (HandleAddRef), so that no sweep takes or questions the object
// while a subclass's destructor runs.
class BvHandleObject {
 public:
  BvHandleObject();
  virtual ~BvHandleObject();
  BvHandleObject(const BvHandleObject&) = delete;
  BvHandleObject& operator=(const BvHandleObject&) = delete;

  // True keeps the object from being collected.
  virtual bool IsHeld() { return false; }
  // Called once when a sweep releases the object, without the handle lock,
  // the object's own handle still set (it is no longer registered).
  virtual void OnRelease() {}

  // The handle object a handle names, or null.
  static BvHandleObject* FromHandle(uint32_t handle);

  uint32_t OwnHandle() const { return own_.load(std::memory_order_relaxed); }
  uint32_t ParentHandle() const { return parent_; }
  void SetParentHandle(uint32_t h) { parent_ = h; }
  // Registers the object with the handle-object tag when it has no handle
  // yet; answers its handle (0 when registration failed).
  uint32_t Register();

  // The component that the object was made for: the one whose macro's call
  // first answered its handle (that component's own handle); 0 while none
  // has (an object of the project's program or of the system).
  uint32_t CreatorHandle() const { return creator_.load(std::memory_order_relaxed); }
  // Sets the creator when none is set yet; a later one changes nothing.
  void NoteCreator(uint32_t component) {
    uint32_t none = 0;
    creator_.compare_exchange_strong(none, component, std::memory_order_relaxed);
  }

 protected:
  void SetOwnHandle(uint32_t h) { own_.store(h, std::memory_order_relaxed); }

 private:
  friend class bvcmp::HandleRegistry;

  BvListLink<BvHandleObject> link_{this};
  uint32_t parent_ = 0;
  std::atomic<uint32_t> own_{0};
  std::atomic<uint32_t> creator_{0};
};
