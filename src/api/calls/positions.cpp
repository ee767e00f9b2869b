/*
 * Creates managed positions and reads or writes position records by handle. The write helpers try
 * the handle as a component first, then as a managed position, and return false when it is
 * neither. Two further helpers build float array results and turn angles in degrees into a
 * quaternion.
 */
#include "api/internal/positions.h"

#include "api/call.h"
#include "components/model/cmpnt.h"
#include "components/model/managedpos.h"
#include "expression/values/var.h"

namespace bvapi {

uint32_t NewPosition(uint32_t source, const BvCmpntPosition& record, bool unbind) {
  auto* managed = new BvCmpntPositionManaged(source);
  managed->position = record;
  if (unbind) managed->ownerHandle = 0;
  const uint32_t handle = managed->Register();
  // A zero handle means registration failed, so the object is freed here and the caller gets 0.
  if (!handle) delete managed;
  return handle;
}

BvCmpntPosition RecordIn(uint32_t handle, uint32_t reference, bool inside) {
  BvCmpntPosition out;
  BvCmpnt::GetRelativePosition(handle, reference, out, inside);
  return out;
}

bool OwnRecord(uint32_t handle, BvCmpntPosition& out) {
  out.SetIdentity();
  return BvCmpnt::GetPositionRecordOf(handle, out);
}

BvCmpntPosition* ManagedRecord(uint32_t handle) {
  BvCmpntPositionManaged* managed = BvCmpntPositionManaged::FromHandle(handle);
  // Points into the managed object itself, so writes through it change the stored position.
  return managed ? &managed->position : nullptr;
}

bool WriteOwnRecord(uint32_t handle, const BvCmpntPosition& record) {
  if (BvCmpnt* c = CmpntFromHandle(handle)) {
    c->SetLocalPositionRecord(record);
    return true;
  }
  if (BvCmpntPosition* own = ManagedRecord(handle)) {
    *own = record;
    return true;
  }
  return false;
}

bool WriteWorldRecord(uint32_t handle, const BvCmpntPosition& world) {
  if (BvCmpnt* c = CmpntFromHandle(handle)) {
    c->SetWorldPositionRecord(world);
    return true;
  }
  BvCmpntPositionManaged* managed = BvCmpntPositionManaged::FromHandle(handle);
  if (!managed) return false;
  // With an owner found, the position is kept relative to it, so the world record is converted
  // first; otherwise it is stored unchanged.
  if (BvCmpnt* owner = CmpntFromHandle(managed->ownerHandle))
    owner->WorldToLocal(managed->position, world, false);
  else
    managed->position = world;
  return true;
}

BVE_Var& ReturnFloats(const Call& call, const double* values, uint32_t count) {
  BVE_Var& result = call.Result();
  result = BVE_Var(bve::kTypeFloat, BVE_Value(0.0));
  result.AddDimension(count);
  for (uint32_t i = 0; i < count; ++i) result.SetElement(i, BVE_Value(values[i]));
  return result;
}

CQuaternion EulerDegrees(double x, double y, double z) {
  // Pi / 180: 90 degrees becomes about 1.5708 radians.
  constexpr double kRadians = 0.017453292519943295;
  CQuaternion q;
  q.SetEuler(CPoint3D(x * kRadians, y * kRadians, z * kRadians));
  q.Normalize();
  return q;
}

}  // namespace bvapi
