// The directories "Panel.Position.Camera" (the camera of the view in slot
// 1) and "Panel.Position.Math" (two positions measured in a third's frame).
//
// The camera calls work under the manager lock: it guards the view slots,
// so a view closing meanwhile cannot free the context in use, and the
// graphics task takes camera moves under it, so the camera is never
// written while a frame takes it over. The tree lock, where a call needs
// it, is taken first, as a macro holds it already.
#include <cmath>
#include <cstdint>

#include "api/internal/callargs.h"
#include "api/internal/positions.h"
#include "api/perform.h"
#include "base/lock/timedlock.h"
#include "components/graphics/mangfx.h"
#include "components/manager/cmpntman.h"
#include "components/model/cmpnt.h"
#include "expression/values/var.h"
#include "graphics/view/viewcontext.h"

namespace bvapi {
namespace {

using Leaf = BvQuorvantApiLeaf;

#define BVAPI_CAM_CALL(Name) \
  BVE_Var& Name(const Leaf& node, BVE_Var& result, BVE_Core& runtime, int32_t argc, BVE_Cell* argv)

// Distances, ranges and offsets at most this far from 0 count as 0.
constexpr double kNearlyZero = 2.384185791015625e-7;
// The view slot whose camera the calls steer.
constexpr int kCameraSlot = 1;

// The manager lock held and the camera's view context, null when the slot
// is empty.
class CameraHold {
 public:
  explicit CameraHold(const CallArgs& args) {
    BvCmpnt* caller = args.Caller();
    manager_ = caller ? ManagerOf(caller) : ProgramManager();
    if (!manager_) return;
    manager_->ManagerLock().Lock();
    bvcmp::ManagerGfx& gfx = manager_->Gfx();
    if (CGfxWnd* window = gfx.GetViewWindow(kCameraSlot)) context_ = gfx.FindViewCtxt(window);
  }
  ~CameraHold() {
    if (manager_) manager_->ManagerLock().Unlock();
  }
  CameraHold(const CameraHold&) = delete;
  CameraHold& operator=(const CameraHold&) = delete;
  BvCmpntGfxCtxt* Context() const { return context_; }

 private:
  BvCmpntMan* manager_ = nullptr;
  BvCmpntGfxCtxt* context_ = nullptr;
};

uint32_t CameraPosition(const CallArgs& args, bool target) {
  const PositionHold hold(args);
  const CameraHold camera(args);
  BvCmpntGfxCtxt* view = camera.Context();
  if (!view) return 0;
  BvCmpntPosition record;
  record.SetPosition(target ? view->GetTarget() : view->GetEye());
  record.SetQuaternion(view->GetOrientation(), false);
  return NewPosition(0, record);
}

BVAPI_CAM_CALL(GetEye) {
  const CallArgs args(node, runtime, argc, argv);
  return ResultHandle(result, CameraPosition(args, false));
}

BVAPI_CAM_CALL(GetTarget) {
  const CallArgs args(node, runtime, argc, argv);
  return ResultHandle(result, CameraPosition(args, true));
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

BVAPI_CAM_CALL(SetView) {
  const CallArgs args(node, runtime, argc, argv);
  const PositionHold hold(args);
  const CameraHold camera(args);
  const double focal = args.Float(1);
  if (BvCmpntGfxCtxt* view = camera.Context(); view && std::fabs(focal) > kNearlyZero) {
    const BvCmpntPosition e = WorldRecord(args.Handle(0));
    CPoint3D ahead;
    e.orientation.Rotate(CPoint3D(0, 0, focal), ahead);
    view->SetCamera(e.Position(), e.Position() + ahead, e.orientation, !args.Bool(2));
  }
  return ResultVoid(result);
}

BVAPI_CAM_CALL(SetLookAt) {
  const CallArgs args(node, runtime, argc, argv);
  const PositionHold hold(args);
  const CameraHold camera(args);
  if (BvCmpntGfxCtxt* view = camera.Context()) {
    const BvCmpntPosition e = WorldRecord(args.Handle(0));
    const BvCmpntPosition t = WorldRecord(args.Handle(1));
    LookFrom(*view, e.Position(), t.Position(), e.orientation, args.Bool(2));
  }
  return ResultVoid(result);
}

BVAPI_CAM_CALL(SetEye) {
  const CallArgs args(node, runtime, argc, argv);
  const PositionHold hold(args);
  const CameraHold camera(args);
  if (BvCmpntGfxCtxt* view = camera.Context()) {
    const BvCmpntPosition e = WorldRecord(args.Handle(0));
    LookFrom(*view, e.Position(), view->GetTarget(), e.orientation, args.Bool(1));
  }
  return ResultVoid(result);
}

BVAPI_CAM_CALL(SetTarget) {
  const CallArgs args(node, runtime, argc, argv);
  const PositionHold hold(args);
  const CameraHold camera(args);
  if (BvCmpntGfxCtxt* view = camera.Context()) {
    const BvCmpntPosition t = WorldRecord(args.Handle(0));
    CQuaternion axis = t.orientation;
    if (!args.Bool(1)) view->GetOrientation().Conjugate(axis);
    LookFrom(*view, view->GetEye(), t.Position(), axis, args.Bool(2));
  }
  return ResultVoid(result);
}

BVAPI_CAM_CALL(PanBy) {
  const CallArgs args(node, runtime, argc, argv);
  const CameraHold camera(args);
  if (BvCmpntGfxCtxt* view = camera.Context())
    view->PanCamera(1.0, 1.0, CPoint3D(args.Float(0), args.Float(1), args.Float(2)), true, !args.Bool(3));
  return ResultVoid(result);
}

// The spin replaces the orientation: the same angle twice is one spin.
BVAPI_CAM_CALL(Spin) {
  const CallArgs args(node, runtime, argc, argv);
  const CameraHold camera(args);
  if (BvCmpntGfxCtxt* view = camera.Context()) {
    CQuaternion q;
    q.SetAxisAngle(view->GetViewAxis(), args.Float(0) * 3.141592653589793 / 180.0);
    view->SetOrientation(q, !args.Bool(1));
  }
  return ResultVoid(result);
}

// ---- maths ----------------------------------------------------------------------------------

BVAPI_CAM_CALL(GetDistance) {
  const CallArgs args(node, runtime, argc, argv);
  const PositionHold hold(args);
  const uint32_t space = args.Handle(2);
  const BvCmpntPosition a = RecordIn(args.Handle(0), space, true);
  const BvCmpntPosition b = RecordIn(args.Handle(1), space, true);
  result = BVE_Var(bve::kTypeFloat, BVE_Value((a.Position() - b.Position()).Length()));
  return result;
}

// Sub minus Pos, as macros rely on it; the scale ratio keeps Sub's value
// where Pos's scale is exactly 0.
BVAPI_CAM_CALL(GetDiff) {
  const CallArgs args(node, runtime, argc, argv);
  const PositionHold hold(args);
  const uint32_t space = args.Handle(2);
  const BvCmpntPosition p = RecordIn(args.Handle(0), space, true);
  BvCmpntPosition s = RecordIn(args.Handle(1), space, true);
  s.SetPosition(s.Position() - p.Position());
  if (p.scaleX != 0.0) s.scaleX /= p.scaleX;
  if (p.scaleY != 0.0) s.scaleY /= p.scaleY;
  if (p.scaleZ != 0.0) s.scaleZ /= p.scaleZ;
  CQuaternion conjugate, q;
  p.orientation.Conjugate(conjugate);
  s.orientation.Multiply(conjugate, q);
  s.orientation = q;
  return ResultHandle(result, NewPosition(space, s));
}

const PerformRegistrar kCalls{
    {"Api_PosCam_GetEye", &GetEye},        {"Api_PosCam_GetTarget", &GetTarget},
    {"Api_PosCam_SetView", &SetView},      {"Api_PosCam_SetLookAt", &SetLookAt},
    {"Api_PosCam_SetEye", &SetEye},        {"Api_PosCam_SetTarget", &SetTarget},
    {"Api_PosCam_PanBy", &PanBy},          {"Api_PosCam_Spin", &Spin},
    {"Api_Pos_GetDistance", &GetDistance}, {"Api_Pos_GetDiff", &GetDiff},
};

}  // namespace
}  // namespace bvapi
