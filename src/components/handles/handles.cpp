#include "components/handles/handles.h"

#include <atomic>
#include <utility>

#include "components/handles/internal/handletable.h"
#include "components/handles/internal/objectindex.h"

namespace bvcmp {

namespace {
// The calling thread's open KeepNewHandles and the handles they keep.
struct KeptHandles {
  int depth = 0;
  std::vector<uint32_t> handles;
};
thread_local KeptHandles tKept;
}  // namespace

KeepNewHandles::KeepNewHandles() { ++tKept.depth; }

KeepNewHandles::~KeepNewHandles() {
  if (--tKept.depth > 0 || tKept.handles.empty()) return;
  HandleRegistry::Instance().ReleaseKept(tKept.handles);
}

void HandleRegistry::ReleaseKept(std::vector<uint32_t>& kept) {
  ScopedLock hold(lock_);
  for (uint32_t handle : kept) {
    HandleSlot* record = handles_->Find(handle);
    if (!record || record->pins == 0 || --record->pins > 0) continue;
    record->mark = Generation();
    record->grace = 2;
    Touch();
  }
  kept.clear();
}

HandleRegistry::HandleRegistry()
    : handles_(std::make_unique<HandleTable>()), objects_(std::make_unique<ObjectIndex>()) {}

HandleRegistry::~HandleRegistry() {
  // Objects still listed are left to their owners; they must not point here.
  live_.UnlinkAll();
  deleted_.UnlinkAll();
}

namespace {

// The program's registry's table once a component lookup has reached it:
// later lookups read it without the guard of the registry's first use.
constinit std::atomic<const HandleTable*> g_table{nullptr};

// Never destroyed: handle objects and components may outlive any static.
// Internal so that the lookups below take it in place.
HandleRegistry& TheRegistry() {
  static HandleRegistry* registry = new HandleRegistry;
  return *registry;
}

}  // namespace

HandleRegistry& HandleRegistry::Instance() { return TheRegistry(); }

// ---------------------------------------------------------------------------
// Registration.

uint32_t HandleRegistry::Alloc(void* object, HandleTag tag) {
  if (!object) return 0;
  ScopedLock hold(lock_);
  const uint32_t handle = 2 * counter_ + 1;
  bool added = false;
  const uint32_t held = objects_->Add(object, handle, added);
  if (!added) return held;
  ++counter_;
  if (handles_->Insert(handle, object, static_cast<uint32_t>(tag), Generation())) {
    Touch();
    if (tKept.depth > 0 && tag == HandleTag::HandleObject) {
      tKept.handles.push_back(handle);
      handles_->Find(handle)->pins = 1;
    }
    return handle;
  }
  // The counter has wrapped onto a handle that is still in use.
  objects_->Erase(object);
  return 0;
}

bool HandleRegistry::FreeLocked(uint32_t handle) {
  if (handle == 0) return false;
  HandleSlot* record = handles_->Find(handle);
  if (!record) return false;
  const void* object = record->object.load(std::memory_order_relaxed);
  const bool both = objects_->EraseIf(object, handle);
  Touch();
  // A record without its object entry is removed as well: a freed handle
  // never answers an object again.
  handles_->Erase(handle);
  return both;
}

void HandleRegistry::Free(uint32_t handle) {
  if (handle == 0) return;
  ScopedLock hold(lock_);
  FreeLocked(handle);
}

bool HandleRegistry::FreeChecked(uint32_t handle, HandleTag) {
  if (handle == 0) return false;
  ScopedLock hold(lock_);
  return FreeLocked(handle);
}

void HandleRegistry::FreeOfObject(const void* object) {
  if (!object) return;
  ScopedLock hold(lock_);
  if (const uint32_t handle = objects_->Find(object)) FreeLocked(handle);
}

// ---------------------------------------------------------------------------
// Lookups.

uint32_t HandleRegistry::OfObject(const void* object) {
  if (!object) return 0;
  ScopedLock hold(lock_);
  return objects_->Find(object);
}

void* HandleRegistry::ObjectOf(uint32_t handle) {
  void* object = nullptr;
  uint32_t tag;
  return handles_->Read(handle, object, tag) ? object : nullptr;
}

inline void* HandleRegistry::ReadTagged(HandleTag tag, uint32_t handle, void** any) const {
  void* object = nullptr;
  uint32_t found = 0;
  if (!handles_->Read(handle, object, found)) object = nullptr;
  if (any) *any = object;
  return object && found == static_cast<uint32_t>(tag) ? object : nullptr;
}

void* HandleRegistry::ObjectOfTag(HandleTag tag, uint32_t handle, void** any) { return ReadTagged(tag, handle, any); }

bool HandleRegistry::Record(uint32_t handle, HandleRecord& out) {
  if (handle == 0) return false;
  ScopedLock hold(lock_);
  const HandleSlot* record = handles_->Find(handle);
  if (!record) return false;
  out.object = record->object.load(std::memory_order_relaxed);
  out.tag = static_cast<HandleTag>(record->tag.load(std::memory_order_relaxed));
  out.refs = record->refs;
  out.mark = record->mark;
  out.grace = record->grace;
  return true;
}

size_t HandleRegistry::Count() {
  ScopedLock hold(lock_);
  return handles_->Count();
}

// ---------------------------------------------------------------------------
// References.

void HandleRegistry::AddRef(uint32_t handle) {
  if (handle == 0) return;
  ScopedLock hold(lock_);
  if (HandleSlot* record = handles_->Find(handle)) {
    ++record->refs;
    Touch();
  }
}

void HandleRegistry::Release(uint32_t handle) {
  if (handle == 0) return;
  ScopedLock hold(lock_);
  HandleSlot* record = handles_->Find(handle);
  if (record && record->refs > 1) {
    --record->refs;
    Touch();
  }
}

// ---------------------------------------------------------------------------
// Collection.

bool HandleRegistry::Mark(uint32_t generation, uint32_t handle) {
  bool marked = false;
  // Up the chain of parent handles for as long as the records are unmarked
  // handle objects; a chain that loops ends at its first marked record.
  for (bool first = true; handle != 0; first = false) {
    HandleSlot* record = handles_->Find(handle);
    if (!record || record->tag.load(std::memory_order_relaxed) != static_cast<uint32_t>(HandleTag::HandleObject) ||
        record->mark == generation)
      break;
    record->mark = generation;
    if (first) marked = true;
    handle = static_cast<BvHandleObject*>(record->object.load(std::memory_order_relaxed))->ParentHandle();
  }
  return marked;
}

bool HandleRegistry::SweepPass(uint32_t generation, uint32_t& cursor, int32_t max, bool force,
                               ReleaseList& released) {
  BvHandleObject* object = nullptr;
  if (cursor != 0) {
    const HandleSlot* record = handles_->Find(cursor);
    if (record && record->tag.load(std::memory_order_relaxed) == static_cast<uint32_t>(HandleTag::HandleObject)) {
      object = static_cast<BvHandleObject*>(record->object.load(std::memory_order_relaxed));
      if (object->link_.List() != &live_) object = nullptr;
    }
  }
  if (!object) object = live_.Head();

  int32_t counted = 0;
  for (;;) {
    // Objects not registered yet are passed over and not counted.
    while (object && object->OwnHandle() == 0) object = object->link_.Next();
    if (!object) {
      cursor = 0;
      return true;
    }
    if (max != kSweepAll && counted >= max) {
      cursor = object->OwnHandle();
      return false;
    }
    ++counted;
    BvHandleObject* next = object->link_.Next();
    const uint32_t handle = object->OwnHandle();
    HandleSlot* record = handles_->Find(handle);
    bool release = false;
    if (!record) {
      // stays
    } else if (record->mark == generation) {
      record->grace = 2;
    } else if ((record->refs > 1 || record->pins > 0) && !force) {
      // referenced, or kept by the thread that made it
    } else {
      if (record->grace > 0) --record->grace;
      release = !object->IsHeld() && (record->grace == 0 || max == kSweepAll);
    }
    if (release) {
      objects_->Erase(record->object.load(std::memory_order_relaxed));
      handles_->Erase(handle);
      Touch();
      object->link_.Link(&released);
    }
    object = next;
  }
}

void HandleRegistry::FinishReleases(ReleaseList& released) {
  BvHandleObject* told = nullptr;
  for (;;) {
    BvHandleObject* object;
    {
      ScopedLock hold(lock_);
      // OnRelease may have deleted the object it was told about (its
      // destructor took it off the list): only an object still at the head
      // is touched again.
      if (told && released.Head() == told) {
        told->SetOwnHandle(0);
        told->link_.Link(&deleted_);
      }
      object = released.Head();
    }
    if (!object) return;
    try {
      object->OnRelease();
    } catch (...) {
      ScopedLock hold(lock_);
      if (released.Head() == object) object->link_.Link(&deleted_);
      throw;
    }
    told = object;
  }
}

bool HandleRegistry::Sweep(uint32_t generation, uint32_t& cursor, int32_t max, bool force) {
  ReleaseList released;
  bool complete;
  {
    ScopedLock hold(lock_);
    complete = SweepPass(generation, cursor, max, force, released);
  }
  FinishReleases(released);
  return complete;
}

void HandleRegistry::DeleteReleased() {
  BvList<BvHandleObject> doomed;
  {
    ScopedLock hold(lock_);
    doomed = std::move(deleted_);
  }
  for (;;) {
    BvHandleObject* object;
    {
      ScopedLock hold(lock_);
      object = doomed.Head();
      if (object) object->link_.Unlink();
    }
    if (!object) return;
    delete object;
  }
}

void HandleRegistry::SetCounterForTest(uint32_t n) {
  ScopedLock hold(lock_);
  counter_ = n;
}

}  // namespace bvcmp

// ---------------------------------------------------------------------------
// The program's registry under its operations' names.

using bvcmp::HandleRegistry;
using bvcmp::HandleTag;

uint32_t HandleAlloc(void* object, HandleTag tag) { return HandleRegistry::Instance().Alloc(object, tag); }
void HandleFree(uint32_t handle) { HandleRegistry::Instance().Free(handle); }
bool HandleFreeChecked(uint32_t handle, HandleTag tag) { return HandleRegistry::Instance().FreeChecked(handle, tag); }
void HandleFreeOfObject(const void* object) { HandleRegistry::Instance().FreeOfObject(object); }
uint32_t HandleOfObject(const void* object) { return HandleRegistry::Instance().OfObject(object); }
void* HandleObjectOf(uint32_t handle) { return HandleRegistry::Instance().ObjectOf(handle); }
void* HandleObjectOfTag(HandleTag tag, uint32_t handle, void** any) {
  return HandleRegistry::Instance().ObjectOfTag(tag, handle, any);
}
// Every API call that names a component comes through here: the lookup is
// taken in place.
BvCmpnt* CmpntFromHandle(uint32_t handle) {
  const bvcmp::HandleTable* table = bvcmp::g_table.load(std::memory_order_acquire);
  if (table == nullptr) [[unlikely]] {
    table = bvcmp::TheRegistry().handles_.get();
    bvcmp::g_table.store(table, std::memory_order_release);
  }
  void* object = nullptr;
  uint32_t tag = 0;
  if (!table->Read(handle, object, tag)) return nullptr;
  return tag == static_cast<uint32_t>(bvcmp::HandleTag::Component) ? static_cast<BvCmpnt*>(object) : nullptr;
}
void HandleAddRef(uint32_t handle) { HandleRegistry::Instance().AddRef(handle); }
void HandleRelease(uint32_t handle) { HandleRegistry::Instance().Release(handle); }
void HandleLock() { HandleRegistry::Instance().Lock(); }
bool HandleTryLock() { return HandleRegistry::Instance().TryLock(); }
void HandleUnlock() { HandleRegistry::Instance().Unlock(); }
bool HandleMark(uint32_t generation, uint32_t handle) { return HandleRegistry::Instance().Mark(generation, handle); }
bool HandleSweep(uint32_t generation, uint32_t& cursor, int32_t max, bool force) {
  return HandleRegistry::Instance().Sweep(generation, cursor, max, force);
}
void DeleteReleasedHandleObjects() { HandleRegistry::Instance().DeleteReleased(); }

// ---------------------------------------------------------------------------
// BvHandleObject.

BvHandleObject::BvHandleObject() {
  HandleRegistry& r = HandleRegistry::Instance();
  ScopedLock hold(r.lock_);
  link_.Link(&r.live_);
}

BvHandleObject::~BvHandleObject() {
  // One that DeleteReleased took off every list, its handle gone, is known
  // to no one: no lock is needed. Anything else is still listed, and its
  // list changes only under the lock.
  if (!link_.IsLinked() && OwnHandle() == 0) return;
  HandleRegistry& r = HandleRegistry::Instance();
  ScopedLock hold(r.lock_);
  link_.Unlink();
  r.FreeLocked(OwnHandle());
}

[[gnu::flatten]] BvHandleObject* BvHandleObject::FromHandle(uint32_t handle) {
  return static_cast<BvHandleObject*>(bvcmp::TheRegistry().ReadTagged(HandleTag::HandleObject, handle, nullptr));
}

uint32_t BvHandleObject::Register() {
  // The handle is stored under the registry lock, where the sweep reads it,
  // and answered from here: an object nobody references yet may be swept
  // and deleted as soon as the lock is let go.
  HandleRegistry& r = HandleRegistry::Instance();
  ScopedLock hold(r.lock_);
  uint32_t handle = OwnHandle();
  if (handle == 0) {
    handle = r.Alloc(this, HandleTag::HandleObject);
    SetOwnHandle(handle);
  }
  return handle;
}
