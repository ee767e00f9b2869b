#include "components/graphics/picking.h"

#include <algorithm>

#include "base/lock/timedlock.h"
#include "components/manager/cmpntman.h"
#include "components/model/cmpnt.h"
#include "components/model/kinds.h"
#include "components/model/treewalk.h"

namespace bvcmp {

namespace {

bool HasReadyDescendant(const BvCmpnt* n) {
  for (const BvCmpnt* d = n->FirstChild(); d; d = NextBelow(d, n))
    if (d->IsReady()) return true;
  return false;
}

// A part that is no whole component, or a component placed directly on the
// panel.
bool CountsAsUnit(const BvCmpnt* n, const BvCmpnt* root) {
  if (!n->IsComponent()) return true;
  const BvCmpnt* a = n->Parent();
  while (a && !a->IsComponent()) a = a->Parent();
  return a == root;
}

bool Test(BvCmpnt* n, int32_t layer, const CRay3D& ray, double grow, double minimum, HitPoint& hit) {
  const int face = n->HitTest(ray, layer, grow, minimum, hit.point, hit.normal);
  if (face == -1) return false;
  const CPoint3D d = hit.point - ray.start;
  hit.distanceSquared = d.Dot(d);
  hit.face = face;
  hit.index = -1;
  hit.component = n;
  return true;
}

double Enlargement(BvCmpnt* n, EnlargeData& enlarge) {
  CMatrix4D world;
  n->GetWorldTransform(world);
  enlarge.plane.point = CPoint3D(world.m[12], world.m[13], world.m[14]);
  double t0 = 0, t1 = 0;
  if (enlarge.rays[0].IntersectPlane(enlarge.plane, t0) != 1 || enlarge.rays[1].IntersectPlane(enlarge.plane, t1) != 1)
    return 0;
  return 3.2 * (enlarge.rays[0].PointAt(t0) - enlarge.rays[1].PointAt(t1)).Length();
}

}  // namespace

int ViewHitTestList(BvCmpntMan& manager, int32_t layer, const CRay3D& ray, double grow, double minimum,
                    std::vector<HitPoint>& out, EnlargeData* enlarge) {
  std::vector<HitPoint> hits;
  {
    ScopedLock tree(manager.TreeLock());
    BvCmpnt* root = manager.GetRoot();
    for (BvCmpnt* n = root ? root->FirstChild() : nullptr; n;) {
      const bool candidate = n->GetLayer() == layer && n->IsPickable();
      bool unit = false;
      if (candidate) {
        unit = CountsAsUnit(n, root) && (n->IsLeaf() || !HasReadyDescendant(n));
        if (unit || n->IsPrimitive()) {
          const double g = grow + (enlarge ? Enlargement(n, *enlarge) : 0.0);
          HitPoint hit;
          if (Test(n, layer, ray, g, minimum, hit)) hits.push_back(hit);
        }
      }
      n = NextBelow(n, root, candidate && !unit);
    }
  }
  std::sort(hits.begin(), hits.end(),
            [](const HitPoint& a, const HitPoint& b) { return a.distanceSquared < b.distanceSquared; });
  out.insert(out.end(), hits.begin(), hits.end());
  return static_cast<int>(hits.size());
}

bool HitTestNearest(BvCmpntMan& manager, int32_t layer, const CRay3D& ray, bool includeAll, HitPoint& out,
                    double grow, double minimum) {
  out = HitPoint{};
  ScopedLock tree(manager.TreeLock());
  BvCmpnt* root = manager.GetRoot();
  for (BvCmpnt* n = root ? root->FirstChild() : nullptr; n;) {
    const bool considered =
        n->GetLayer() == layer && n->IsPickable() && (includeAll || n->IsInteractive());
    if (!considered) {
      n = NextBelow(n, root, false);
      continue;
    }
    bool enter = true;
    bool tested = false;
    if (!n->IsComponent() && (n->IsLeaf() || !HasReadyDescendant(n))) {
      tested = true;
      enter = false;
    } else if (n->IsPrimitive()) {
      tested = true;
    }
    HitPoint hit;
    if (tested && Test(n, layer, ray, grow, minimum, hit) &&
        (out.distanceSquared < 0 || out.distanceSquared > hit.distanceSquared))
      out = hit;
    n = NextBelow(n, root, enter);
  }
  if (out.component == nullptr) {
    out = HitPoint{};
    out.distanceSquared = 0;
    return false;
  }
  return true;
}

}  // namespace bvcmp
