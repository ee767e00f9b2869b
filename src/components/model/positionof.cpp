// The positions of whatever a handle names (a component or a managed
// position), in one frame or another, and the managed position itself.
#include "components/model/cmpnt.h"
#include "components/model/managedpos.h"

// ---------------------------------------------------------------------------
// Managed positions.

BvCmpntPositionManaged::BvCmpntPositionManaged(uint32_t handle) : host_(bvcmp::CurrentTreeHost()) {
  // Copying the other position's ownerHandle rather than its handle keeps ownerHandle naming a
  // component directly, so later lookups take one step and do not depend on the other position
  // living on.
  if (CmpntFromHandle(handle))
    ownerHandle = handle;
  else if (BvCmpntPositionManaged* other = FromHandle(handle))
    ownerHandle = other->ownerHandle;
  if (host_) host_->RegisterManagedPosition(this);
}

BvCmpntPositionManaged::~BvCmpntPositionManaged() {
  if (host_) host_->UnregisterManagedPosition(this);
}

BvCmpntPositionManaged* BvCmpntPositionManaged::FromHandle(uint32_t handle) {
  return dynamic_cast<BvCmpntPositionManaged*>(BvHandleObject::FromHandle(handle));
}

// ---------------------------------------------------------------------------
// Handles.

namespace {

// The managed position's record carried to the panel by its owner.
bool ManagedInPanel(const BvCmpntPositionManaged& managed, BvCmpntPosition& out) {
  BvCmpnt* owner = CmpntFromHandle(managed.ownerHandle);
  if (!owner) return false;
  // managed.position lies in the owner's parent frame, as the owner's own local position does:
  // LocalToWorld starts at the owner's nearest ancestor on its layer and leaves the owner's
  // placement out.
  owner->LocalToWorld(out, managed.position, nullptr);
  return true;
}

}  // namespace

BvCmpnt* BvCmpnt::FromHandleOrPosition(uint32_t handle) {
  if (BvCmpnt* c = CmpntFromHandle(handle)) return c;
  if (BvCmpntPositionManaged* m = BvCmpntPositionManaged::FromHandle(handle)) return CmpntFromHandle(m->ownerHandle);
  return nullptr;
}

bool BvCmpnt::GetPositionRecordOf(uint32_t handle, BvCmpntPosition& out) {
  if (BvCmpnt* c = CmpntFromHandle(handle)) {
    out = c->GetLocalPositionRecord();
    return true;
  }
  if (BvCmpntPositionManaged* m = BvCmpntPositionManaged::FromHandle(handle)) {
    out = m->position;
    return true;
  }
  return false;
}

bool BvCmpnt::GetWorldBoxPosition(uint32_t handle, BvCmpntPosition& out) {
  BvCmpnt* owner = FromHandleOrPosition(handle);
  // A managed position whose owner is gone still answers here, with its stored record unconverted;
  // a handle that names nothing gives false.
  if (handle == 0 || !owner) return GetPositionRecordOf(handle, out);
  if (BvCmpnt* c = CmpntFromHandle(handle)) {
    c->GetOrientedBox(out);
    return true;
  }
  // An owner was found but no component has this handle, so the handle names a managed position
  // and the lookup gives no null.
  return ManagedInPanel(*BvCmpntPositionManaged::FromHandle(handle), out);
}

bool BvCmpnt::GetRelativePosition(uint32_t handle, uint32_t target, BvCmpntPosition& out, bool parentFrame) {
  if (handle == target) return GetPositionRecordOf(handle, out);
  BvCmpnt* a = FromHandleOrPosition(handle);
  BvCmpnt* b = FromHandleOrPosition(target);
  // A record already lies in its owner's parent frame. With parentFrame the result goes into the
  // target's own frame, so a target that is that parent needs no conversion; without it the result
  // goes into the target's parent frame, so equal owners need none.
  const bool convert = parentFrame ? (a && b != a->Parent()) : a != b;
  if (!convert) return GetPositionRecordOf(handle, out);
  BvCmpntPosition world;
  bool named = true;
  if (BvCmpnt* c = CmpntFromHandle(handle)) {
    world = c->GetWorldPositionRecord();
  } else if (BvCmpntPositionManaged* m = BvCmpntPositionManaged::FromHandle(handle)) {
    if (!ManagedInPanel(*m, world)) world = m->position;
  } else {
    world.SetIdentity();
    named = false;
  }
  if (b)
    b->WorldToLocal(out, world, parentFrame);
  else
    out = world;
  return named;
}

bool BvCmpnt::GetWorldTransformOf(uint32_t handle, CMatrix4D& out) {
  if (handle == 0) return false;
  if (BvCmpnt* c = CmpntFromHandle(handle)) {
    c->GetWorldTransform(out);
    return true;
  }
  BvCmpntPositionManaged* m = BvCmpntPositionManaged::FromHandle(handle);
  BvCmpntPosition world;
  if (!m || !ManagedInPanel(*m, world)) return false;
  world.ToTransform(out);
  return true;
}

void BvCmpnt::PositionRelativeTo(CPoint3D& out, uint32_t handle, uint32_t target) {
  BvCmpntPosition record;
  if (!GetPositionRecordOf(handle, record)) {
    out = CPoint3D();
    return;
  }
  PointRelativeTo(out, handle, record.Position(), target);
}

// The point is taken as given in the parent frame of what the handle names. If that parent is the
// target, or both are null, it passes unchanged; otherwise it goes up to the world and down again,
// with the target's own scale left in because ownScale is false.
void BvCmpnt::PointRelativeTo(CPoint3D& out, uint32_t handle, const CPoint3D& point, uint32_t target) {
  BvCmpnt* from = FromHandleOrPosition(handle);
  BvCmpnt* a = from ? from->Parent() : nullptr;
  BvCmpnt* b = FromHandleOrPosition(target);
  CPoint3D p = point;
  if (a != b) {
    if (a) a->LocalPointToWorld(p, p, nullptr, true);
    if (b) b->WorldPointToLocal(p, p, false);
  }
  out = p;
}
