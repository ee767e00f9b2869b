// The mouse context: the last pick of a view.
#include "base/lock/timedlock.h"
#include "components/graphics/gfxwnd.h"
#include "components/graphics/mangfx.h"
#include "components/manager/cmpntman.h"
#include "components/model/cmpnt.h"
#include "graphics/view/viewcontext.h"

namespace bvcmp {

// Keeps one record, shared by all views, that each stored pick overwrites whole and readers get as
// a copy; both sides take the manager lock, so a reader never sees half of a newer pick.
void ManagerGfx::SetMouseContext(CGfxWnd* window, double x, double y, const HitPoint& hit, uint32_t value) {
  ScopedLock hold(manager_.ManagerLock());
  Slot* slot = SlotOf(window);
  // A window without a slot leaves the previous pick in place.
  if (slot == nullptr) return;
  BvCmpntGfxCtxt& view = *slot->context;
  MouseContext m;
  m.layer = window->GetLayer();
  m.position.SetQuaternion(view.GetOrientation(), true);
  m.position.SetScale(CPoint3D(1, 1, 1));
  if (hit.component != nullptr) {
    m.handle = hit.component->GetHandle();
    m.position.SetPosition(hit.point);
  } else {
    // Where the view's ray meets the plane through its target.
    const CRay3D& ray = view.GetMouseRay();
    double t = 0;
    // The target itself stands in when the ray gives no single meeting point with the plane; the
    // handle stays 0 either way, which marks a pick that hit no component.
    CPoint3D point = view.GetTarget();
    if (ray.IntersectPlane(view.GetTargetPlane(), t) == 1) point = ray.PointAt(t);
    m.position.SetPosition(point);
  }
  m.hit = hit;
  m.value = value;
  m.x = x;
  m.y = y;
  mouse_ = m;
}

ManagerGfx::MouseContext ManagerGfx::GetMouseContext() {
  ScopedLock hold(manager_.ManagerLock());
  return mouse_;
}

}  // namespace bvcmp
