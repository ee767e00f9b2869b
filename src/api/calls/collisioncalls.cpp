// The directory "Panel.Collision": how far an object must rise to rest on
// the table, and the vector or position that frees it from one other object
// or from everything else on its layer. The geometry is the component
// model's collision operations; the calls work under the tree lock
// (kPositionHold).
//
// A Pos that names nothing never collides: it used to count as a unit box
// at the origin and collided with whatever covered it.
#include <cstdint>

#include "api/call.h"
#include "api/internal/positions.h"
#include "api/perform.h"
#include "components/graphics/collision.h"
#include "components/manager/cmpntman.h"
#include "components/model/cmpnt.h"
#include "components/model/kinds.h"
#include "components/model/managedpos.h"
#include "expression/values/cell.h"
#include "expression/values/var.h"

namespace bvapi {
namespace {

bool Resolves(uint32_t handle) {
  return CmpntFromHandle(handle) || BvCmpntPositionManaged::FromHandle(handle);
}

bool Collides(const CPoint3D& v) { return v.x != 0.0 || v.y != 0.0 || v.z != 0.0; }

// The local Z axis of the MoveAxis argument's own record; false for none.
bool MoveAxis(uint32_t handle, CPoint3D& axis) {
  BvCmpntPosition record;
  if (!OwnRecord(handle, record)) return false;
  record.orientation.Rotate(CPoint3D(0, 0, 1), axis);
  return true;
}

// The move vector that takes Pos out of Test, and Pos's world record.
CPoint3D CollideSingle(uint32_t pos, uint32_t test, const CPoint3D* axis, BvCmpntPosition& world) {
  BvCmpnt* p = CmpntFromHandle(pos);
  BvCmpnt* t = CmpntFromHandle(test);
  world = WorldRecord(pos);
  CPoint3D negated;
  if (axis) negated = -*axis;
  if (p && t) return bvcmp::CollideSubtreeWithLayer(p, p->GetLayer(), t, nullptr, axis, false);
  if (p) return bvcmp::CollideSubtreeWithBox(p, p->GetLayer(), WorldRecord(test), axis ? &negated : nullptr);
  if (!Resolves(pos)) return CPoint3D();
  if (t) return -bvcmp::CollideSubtreeWithBox(t, t->GetLayer(), world, axis ? &negated : nullptr);
  CPoint3D v;
  bvcmp::BoxCollide(world, WorldRecord(test), axis, &v);
  return v;
}

// The move vector of Pos against every other solid part of its layer.
CPoint3D CollideMulti(const Call& call, uint32_t pos, const CPoint3D* axis, BvCmpntPosition& world) {
  world = WorldRecord(pos);
  if (BvCmpnt* p = CmpntFromHandle(pos))
    return bvcmp::CollideSubtreeWithLayer(p, p->GetLayer(), nullptr, nullptr, axis, false);
  BvCmpntPositionManaged* managed = BvCmpntPositionManaged::FromHandle(pos);
  if (!managed) return CPoint3D();
  BvCmpnt* caller = call.Caller();
  BvCmpntMan* manager = caller ? ManagerOf(caller) : ProgramManager();
  if (!manager) return CPoint3D();
  BvCmpnt* owner = CmpntFromHandle(managed->ownerHandle);
  return bvcmp::CollideBoxWithSubtree(manager->GetRoot(), nullptr, owner, owner ? owner->GetLayer() : 0,
                                      nullptr, world, axis, false);
}

// A new unbound position handle: the world record moved out of the
// collision; 0 when nothing collides.
uint32_t FreedPosition(const CPoint3D& v, BvCmpntPosition world) {
  if (!Collides(v)) return 0;
  world.SetPosition(world.Position() + v);
  return NewPosition(0, world);
}

// The vector written to X, Y and Z: in world space, or turned and scaled
// into the TargetSpace argument's own frame.
void WriteVector(const Call& call, int32_t first, uint32_t space, CPoint3D v) {
  if (space != 0 && Resolves(space)) {
    const BvCmpntPosition frame = WorldRecord(space);
    frame.orientation.RotateInverse(CPoint3D(v), v);
    frame.UnscalePoint(v);
  }
  for (int k = 0; k < 3; ++k)
    if (BVE_Cell* cell = call.Cell(first + k)) cell->SetValue(BVE_Value(v[k]));
}

BVE_Var& TestTable(const Call& call) {
  double rise = 0.0;
  if (BvCmpnt* c = call.Cmpnt(0))
    rise = bvcmp::TableClearance(c);
  else if (const uint32_t pos = uint32_t(call.Unsigned(0)); Resolves(pos))
    rise = bvcmp::TableClearanceOfPosition(WorldRecord(pos));
  return call.ReturnFloat(rise);
}

BVE_Var& TestSingle(const Call& call) {
  BvCmpntPosition world;
  return call.ReturnBool(Collides(CollideSingle(call.Handle(0), call.Handle(1), nullptr, world)));
}

BVE_Var& GetSingleAxis(const Call& call) {
  BvCmpntPosition world;
  const CPoint3D v = CollideSingle(call.Handle(0), call.Handle(1), nullptr, world);
  WriteVector(call, 2, call.Handle(5), v);
  return call.ReturnBool(Collides(v));
}

BVE_Var& GetSinglePos(const Call& call) {
  CPoint3D axis;
  const bool hasAxis = MoveAxis(call.Handle(2), axis);
  BvCmpntPosition world;
  const CPoint3D v = CollideSingle(call.Handle(0), call.Handle(1), hasAxis ? &axis : nullptr, world);
  return call.ReturnHandle(FreedPosition(v, world));
}

BVE_Var& GetMultiAxis(const Call& call) {
  BvCmpntPosition world;
  const CPoint3D v = CollideMulti(call, call.Handle(0), nullptr, world);
  WriteVector(call, 1, call.Handle(4), v);
  return call.ReturnBool(Collides(v));
}

BVE_Var& GetMultiPos(const Call& call) {
  CPoint3D axis;
  const bool hasAxis = MoveAxis(call.Handle(1), axis);
  BvCmpntPosition world;
  const CPoint3D v = CollideMulti(call, call.Handle(0), hasAxis ? &axis : nullptr, world);
  return call.ReturnHandle(FreedPosition(v, world));
}

const PerformRegistrar kCalls{kPositionHold, {
    {"Api_HTest_TestTable", &TestTable},         {"Api_HTest_TestSingle", &TestSingle},
    {"Api_HTest_GetSingleAxis", &GetSingleAxis}, {"Api_HTest_GetSinglePos", &GetSinglePos},
    {"Api_HTest_GetMultiAxis", &GetMultiAxis},   {"Api_HTest_GetMultiPos", &GetMultiPos},
}};

}  // namespace
}  // namespace bvapi
