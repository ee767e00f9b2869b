// The directories "Panel.Position.Camera" (the camera of the view in slot
// 1) and "Panel.Position.Math" (two positions measured in a third's frame).
//
// The camera calls work under the manager lock (kCameraHold): it guards the
// view slots, so a view closing meanwhile cannot free the context in use,
// and the graphics task takes camera moves under it, so the camera is never
// written while a frame takes it over. The tree lock, where a call reads
// positions, is taken first (kPositionCameraHold), as a macro holds it
// already; the maths calls hold the tree lock alone.
#include <cmath>
#include <cstdint>

#include "api/call.h"
#include "api/internal/positions.h"
#include "api/perform.h"
#include "components/graphics/mangfx.h"
#include "components/manager/cmpntman.h"
#include "components/model/cmpnt.h"
#include "expression/values/var.h"
#include "graphics/view/viewcontext.h"

namespace bvapi {
namespace {

// Distances, ranges and offsets at most this far from 0 count as 0.
constexpr double kNearlyZero = 2.384185791015625e-7;
// The view slot whose camera the calls steer.
constexpr int kCameraSlot = 1;

// The camera's view context, null when the slot is empty; read under the
// manager lock the call holds.
BvCmpntGfxCtxt* CameraView(const Call& call) {
  BvCmpnt* caller = call.Caller();
  BvCmpntMan* manager = caller ? ManagerOf(caller) : ProgramManager();
  if (!manager) return nullptr;
  bvcmp::ManagerGfx& gfx = manager->Gfx();
  CGfxWnd* window = gfx.GetViewWindow(kCameraSlot);
  return window ? gfx.FindViewCtxt(window) : nullptr;
}

uint32_t CameraPosition(const Call& call, bool target) {
  BvCmpntGfxCtxt* view = CameraView(call);
  if (!view) return 0;
  BvCmpntPosition record;
  record.SetPosition(target ? view->GetTarget() : view->GetEye());
  record.SetQuaternion(view->GetOrientation(), false);
  return NewPosition(0, record);
}

BVE_Var& GetEye(const Call& call) {
  return call.ReturnHandle(CameraPosition(call, false));
}

BVE_Var& GetTarget(const Call& call) {
  return call.ReturnHandle(CameraPosition(call, true));
}

// The camera at `eye` looking at `target`, `axis` giving the up hint
// (its Z axis, else its Y axis when that is parallel to the view).
void LookFrom(BvCmpntGfxCtxt& view, const CPoint3D& eye, const CPoint3D& target, const CQuaternion& axis,
              bool animate) {
  CPoint3D d = target - eye;
  if (d.IsNearZero()) return;
  d.Normalize();
  CPoint3D up;
  axis.Rotate(CPoint3D(0, 0, 1), up);
  CQuaternion q;
  if (!q.SetLookRotation(d, up)) {
    axis.Rotate(CPoint3D(0, 1, 0), up);
    if (!q.SetLookRotation(d, up)) return;
  }
  view.SetCamera(eye, target, q, !animate);
}

BVE_Var& SetView(const Call& call) {
  BvCmpntGfxCtxt* view = CameraView(call);
  const double focal = call.Float(1);
  if (view && std::fabs(focal) > kNearlyZero) {
    const BvCmpntPosition e = WorldRecord(call.Handle(0));
    CPoint3D ahead;
    e.orientation.Rotate(CPoint3D(0, 0, focal), ahead);
    view->SetCamera(e.Position(), e.Position() + ahead, e.orientation, !call.Bool(2));
  }
  return call.ReturnVoid();
}

BVE_Var& SetLookAt(const Call& call) {
  if (BvCmpntGfxCtxt* view = CameraView(call)) {
    const BvCmpntPosition e = WorldRecord(call.Handle(0));
    const BvCmpntPosition t = WorldRecord(call.Handle(1));
    LookFrom(*view, e.Position(), t.Position(), e.orientation, call.Bool(2));
  }
  return call.ReturnVoid();
}

BVE_Var& SetEye(const Call& call) {
  if (BvCmpntGfxCtxt* view = CameraView(call)) {
    const BvCmpntPosition e = WorldRecord(call.Handle(0));
    LookFrom(*view, e.Position(), view->GetTarget(), e.orientation, call.Bool(1));
  }
  return call.ReturnVoid();
}

BVE_Var& SetTarget(const Call& call) {
  if (BvCmpntGfxCtxt* view = CameraView(call)) {
    const BvCmpntPosition t = WorldRecord(call.Handle(0));
    CQuaternion axis = t.orientation;
    if (!call.Bool(1)) view->GetOrientation().Conjugate(axis);
    LookFrom(*view, view->GetEye(), t.Position(), axis, call.Bool(2));
  }
  return call.ReturnVoid();
}

BVE_Var& PanBy(const Call& call) {
  if (BvCmpntGfxCtxt* view = CameraView(call))
    view->PanCamera(1.0, 1.0, CPoint3D(call.Float(0), call.Float(1), call.Float(2)), true, !call.Bool(3));
  return call.ReturnVoid();
}

// The spin replaces the orientation: the same angle twice is one spin.
BVE_Var& Spin(const Call& call) {
  if (BvCmpntGfxCtxt* view = CameraView(call)) {
    CQuaternion q;
    q.SetAxisAngle(view->GetViewAxis(), call.Float(0) * 3.141592653589793 / 180.0);
    view->SetOrientation(q, !call.Bool(1));
  }
  return call.ReturnVoid();
}

// ---- maths ----------------------------------------------------------------------------------

BVE_Var& GetDistance(const Call& call) {
  const uint32_t space = call.Handle(2);
  const BvCmpntPosition a = RecordIn(call.Handle(0), space, true);
  const BvCmpntPosition b = RecordIn(call.Handle(1), space, true);
  return call.ReturnFloat((a.Position() - b.Position()).Length());
}

// Sub minus Pos, as macros rely on it; the scale ratio keeps Sub's value
// where Pos's scale is exactly 0.
BVE_Var& GetDiff(const Call& call) {
  const uint32_t space = call.Handle(2);
  const BvCmpntPosition p = RecordIn(call.Handle(0), space, true);
  BvCmpntPosition s = RecordIn(call.Handle(1), space, true);
  s.SetPosition(s.Position() - p.Position());
  if (p.scaleX != 0.0) s.scaleX /= p.scaleX;
  if (p.scaleY != 0.0) s.scaleY /= p.scaleY;
  if (p.scaleZ != 0.0) s.scaleZ /= p.scaleZ;
  CQuaternion conjugate, q;
  p.orientation.Conjugate(conjugate);
  s.orientation.Multiply(conjugate, q);
  s.orientation = q;
  return call.ReturnHandle(NewPosition(space, s));
}

const PerformRegistrar kCalls{kPositionCameraHold, {
    {"Api_PosCam_GetEye", &GetEye},        {"Api_PosCam_GetTarget", &GetTarget},
    {"Api_PosCam_SetView", &SetView},      {"Api_PosCam_SetLookAt", &SetLookAt},
    {"Api_PosCam_SetEye", &SetEye},        {"Api_PosCam_SetTarget", &SetTarget},
    {"Api_PosCam_PanBy", &PanBy, kCameraHold},
    {"Api_PosCam_Spin", &Spin, kCameraHold},
    {"Api_Pos_GetDistance", &GetDistance, kPositionHold},
    {"Api_Pos_GetDiff", &GetDiff, kPositionHold},
}};

}  // namespace
}  // namespace bvapi
