// The views' rays and transforms, and the depth range of a rectangle.
#include <algorithm>

#include "archive/archvalue.h"
#include "base/lock/timedlock.h"
#include "components/graphics/gfxwnd.h"
#include "components/graphics/mangfx.h"
#include "components/manager/cmpntman.h"
#include "components/model/cmpnt.h"
#include "components/model/kinds.h"
#include "components/model/treewait.h"
#include "graphics/view/viewcontext.h"

namespace bvcmp {

// Answers rays and matrices for a window's view, and tests components against them. Each query
// takes the manager lock and looks the window up with SlotOf. GetViewRay also stores its ray as
// the default one, which the two hit tests use later, so they follow whichever window was asked
// last. An unknown window yields a default-constructed ray and leaves the stored one as it was.
CRay3D ManagerGfx::GetViewRay(CGfxWnd* window, double x, double y) {
  ScopedLock hold(manager_.ManagerLock());
  Slot* slot = SlotOf(window);
  if (slot == nullptr) return CRay3D();
  CRay3D ray;
  slot->context->RayFromPoint(x, y, ray);
  if (offscreen_) offscreen_->SetMouseRay(ray);
  defaultRay_ = ray;
  return ray;
}

CRay3D ManagerGfx::GetDefaultRay() {
  ScopedLock hold(manager_.ManagerLock());
  return defaultRay_;
}

void ManagerGfx::GetViewTransform(CGfxWnd* window, CMatrix4D& transform, CPoint2D& size) {
  ScopedLock hold(manager_.ManagerLock());
  // Set before the lookup, so an unknown window answers identity and a size of 0 by 0.
  transform.SetIdentity();
  size = CPoint2D(0, 0);
  if (Slot* slot = SlotOf(window)) {
    transform = slot->context->GetViewProjection();
    slot->context->GetViewSize(size.x, size.y);
  }
}

CMatrix4D ManagerGfx::GetViewModelTransform(CGfxWnd* window) {
  ScopedLock hold(manager_.ManagerLock());
  Slot* slot = SlotOf(window);
  return slot ? slot->context->GetView() : CMatrix4D();
}

bool ManagerGfx::GetRectDepthRange(CGfxWnd* window, int32_t layer, const BvRect& rect, double range[2]) {
  CMatrix4D viewProjection;
  CPoint2D size;
  // Both calls release their own hold of the manager lock on return, before the tree lock is
  // requested below.
  GetViewTransform(window, viewProjection, size);
  const CMatrix4D second = GetViewModelTransform(window);
  range[0] = range[1] = 1;
  bool first = true;
  {
    TreeHold tree(manager_.TreeLock());
    if (!tree) return false;
    BvCmpnt* root = manager_.GetRoot();
    // Only the root's direct children are asked; a null root leaves the loop empty.
    for (BvCmpnt* c = root ? root->FirstChild() : nullptr; c; c = c->NextSibling()) {
      if (c->GetLayer() != layer || !c->IsPickable()) continue;
      double r[2];
      if (!c->GetDepthRangeInRect(viewProjection, second, static_cast<int>(size.x), static_cast<int>(size.y), r,
                                  rect))
        continue;
      // The first range replaces the preset 1, which would otherwise win the maximum: -9 to -4
      // would end at 1 instead of -4.
      if (first) {
        range[0] = r[0];
        range[1] = r[1];
        first = false;
      }
      range[0] = std::min(range[0], r[0]);
      range[1] = std::max(range[1], r[1]);
    }
  }
  // Also entered when no component answered, as range[1] is still 1; the result is false then.
  if (range[1] > 0) {
    ScopedLock hold(manager_.ManagerLock());
    if (Slot* slot = SlotOf(window)) {
      const double xs[3] = {double(rect.left), (rect.left + rect.right) / 2.0, double(rect.right)};
      const double ys[3] = {double(rect.top), (rect.top + rect.bottom) / 2.0, double(rect.bottom)};
      const CPoint3D origin(second.m[8], second.m[9], second.m[10]);
      for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
          if (i == 1 && j == 1) continue;  // the four corners and four edge midpoints
          CRay3D ray;
          slot->context->RayFromPoint(xs[i], ys[j], ray);
          // The longest distance wins: from 1, distances 2 and 3 give -2, then -3.
          range[1] = std::min(range[1], -(ray.start - origin).Length());
        }
    }
  }
  // Nothing of the layer inside the rectangle: no range to zoom to.
  return !first && range[1] <= 0;
}

int ManagerGfx::HitTestViewList(int32_t layer, double minimum, std::vector<HitPoint>& out, EnlargeData* enlarge,
                                double grow) {
  // The ray is a copy, so GetDefaultRay's hold ends before the hit test starts.
  return ViewHitTestList(manager_, layer, GetDefaultRay(), grow, minimum, out, enlarge);
}

bool ManagerGfx::HitTestView(int32_t layer, bool includeAll, double minimum, HitPoint& out, double grow) {
  return HitTestNearest(manager_, layer, GetDefaultRay(), includeAll, out, grow, minimum);
}

}  // namespace bvcmp
