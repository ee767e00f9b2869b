/*
 * Measures components by their oriented boxes, for table clearance and push-outs, and by the cube
 * points of their bounds, for snapping. The sweeps walk a subtree, test box against box with
 * BoxCollide and fold each push-out into a running result with MergePushOut, so they go on after a
 * hit. The two point searches reject by bounding sphere first, then compare squared distances
 * between world points and keep the nearest. No state of these functions outlives a call.
 */
#include "components/graphics/collision.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "components/model/cmpnt.h"
#include "components/model/treewalk.h"
#include "graphics/geometry/collisionbox.h"

namespace bvcmp {

namespace {

constexpr int kCubePoints = 27;

// The next node of a sweep's walk below `top`: below a node only when its
// `solid` attribute is set.
BvCmpnt* NextSolidWalk(const BvCmpnt* n, const BvCmpnt* top) { return NextBelow(n, top, n->IsSolidFlag()); }

// Takes half extents, not full sizes. The corners are turned before they are compared: a box with
// half extents of 1 centred at z = 0 and tilted 45 degrees about x reaches down to -1.414.
double LowestCorner(const CPoint3D& centre, const CPoint3D& half, const CQuaternion& q) {
  BvCollisionBox box;
  box.Build(BvCmpntBox{centre, half}, q);
  double lowest = box.corners[0].z;
  for (const CPoint3D& corner : box.corners) lowest = std::min(lowest, corner.z);
  return lowest;
}

BvCmpntPosition OrientedBox(BvCmpnt* c) {
  BvCmpntPosition box;
  c->GetOrientedBox(box);
  return box;
}

// The world point of cube index i of the component's bounds.
CPoint3D WorldCubePoint(BvCmpnt* c, int index) {
  CPoint3D local, world;
  c->GetCubePoint(0, local, index);
  c->LocalPointToWorld(world, local, nullptr, true);
  return world;
}

// The projection is clamped to the segment: with length 10, a point projecting to 14 is measured
// to the end at 10. This needs a direction of unit length.
double SegmentDistanceSquared(const CRay3D& ray, const CPoint3D& p) {
  const double t = std::clamp(ray.direction.Dot(p - ray.start), 0.0, ray.length);
  const CPoint3D d = ray.PointAt(t) - p;
  return d.Dot(d);
}

BvCmpnt* Topmost(BvCmpnt* c) {
  while (c->Parent()) c = c->Parent();
  return c;
}

}  // namespace

bool IsSolidPart(const BvCmpnt* c) { return c->IsSolid() && (c->IsLeaf() || c->IsPrimitive()); }

// Pushes neither add up nor cancel: (1, -3, 0) merged with (-2, 1, 0) gives (-2, -3, 0). At equal
// magnitude the value already held stays.
void MergePushOut(CPoint3D& into, const CPoint3D& other) {
  if (std::fabs(other.x) > std::fabs(into.x)) into.x = other.x;
  if (std::fabs(other.y) > std::fabs(into.y)) into.y = other.y;
  if (std::fabs(other.z) > std::fabs(into.z)) into.z = other.z;
}

double TableClearance(BvCmpnt* component) {
  bool any = false;
  double lowest = 0;
  for (BvCmpnt* n = component; n; n = NextSolidWalk(n, component)) {
    if (!IsSolidPart(n)) continue;
    CPoint3D centre, half;
    CQuaternion q;
    n->BuildCollisionBox(0, centre, half, q, 0);
    const double z = LowestCorner(centre, half, q);
    // The first part sets the minimum outright; starting from 0 would hide that the whole
    // component floats above the table.
    lowest = any ? std::min(lowest, z) : z;
    any = true;
  }
  return any ? -lowest : 0.0;
}

double TableClearanceOfPosition(const BvCmpntPosition& box) {
  return -LowestCorner(box.Position(), box.Scale() * 0.5, box.orientation);
}

bool BoxCollide(const BvCmpntPosition& a, const BvCmpntPosition& b, const CPoint3D* axis, CPoint3D* out) {
  // Cleared before the tests, because the sweeps below ignore the return value and merge what is
  // left here; zero merges as no push.
  if (out) *out = CPoint3D();
  CPoint3D ha = a.Scale() * 0.5;
  const CPoint3D hb = b.Scale() * 0.5;
  const double ra = ha.Length(), rb = hb.Length();
  // A's half extents 4, 0.9 and 0.1 become 3.75, 0.9 and 0.25 while B's stay as given, so swapping
  // the boxes can change the answer. The sphere radii come from the unadjusted sizes.
  for (double* h : {&ha.x, &ha.y, &ha.z}) *h = *h >= 1 ? *h - 0.25 : std::max(*h, 0.25);
  const CPoint3D between = b.Position() - a.Position();
  if (between.Dot(between) >= (ra + rb) * (ra + rb)) return false;

  const BvCmpntBox boxA{a.Position(), ha}, boxB{b.Position(), hb};
  CQuaternion conjugate;
  a.orientation.Conjugate(conjugate);
  // With depth 1 and extent 3 the factor is 1 when B lies behind A's centre on the axis or level
  // with it, and 5 when B lies ahead: the push then runs on past B instead of turning back. An
  // axis without `out` falls through to the face test.
  if (axis && out) {
    double depth = 0, extent = 0;
    if (!BvCollisionBox::OverlapBoxesAlong(boxA, conjugate, boxB, b.orientation, *axis, depth, extent))
      return false;
    *out = *axis * (axis->Dot(between) <= 0 ? depth : 2 * extent - depth);
    return true;
  }
  double depthA[3] = {}, depthB[3] = {};
  if (!BvCollisionBox::OverlapBoxes(boxA, conjugate, boxB, b.orientation, depthA, depthB)) return false;
  if (out) {
    const int ia = static_cast<int>(std::min_element(depthA, depthA + 3) - depthA);
    const int ib = static_cast<int>(std::min_element(depthB, depthB + 3) - depthB);
    CPoint3D axesA[3], axesB[3];
    a.orientation.RotateAxes(axesA);
    b.orientation.RotateAxes(axesB);
    // B wins ties.
    const bool useA = depthB[ib] > depthA[ia];
    const CPoint3D unit = useA ? axesA[ia] : axesB[ib];
    // The push leads A away from B: with an overlap of 2 on a unit axis along +x and B at larger
    // x, A moves by -2.
    const double overlap = useA ? depthA[ia] : depthB[ib];
    *out = unit * (unit.Dot(between) > 0 ? -overlap : overlap);
  }
  return true;
}

CPoint3D CollideSubtreeWithBox(BvCmpnt* component, int32_t layer, const BvCmpntPosition& box,
                               const CPoint3D* axis) {
  CPoint3D result;
  if (component->IsRoot()) return result;
  for (BvCmpnt* n = component; n; n = NextSolidWalk(n, component)) {
    // A part on another layer is skipped, but the walk may still go below it; in
    // CollideBoxWithSubtree a different layer cuts off the whole branch.
    if (!IsSolidPart(n) || n->GetLayer() != layer) continue;
    CPoint3D push;
    BoxCollide(OrientedBox(n), box, axis, &push);
    MergePushOut(result, push);
  }
  return result;
}

CPoint3D CollideBoxWithSubtree(BvCmpnt* root, const CPoint3D* start, BvCmpnt* excluded, int32_t layer,
                               CollisionFilter* filter, const BvCmpntPosition& moving, const CPoint3D* axis,
                               bool allParts) {
  CPoint3D result = start ? *start : CPoint3D();
  if (root == nullptr) return result;
  // The panel root itself is never tested.
  BvCmpnt* first = root->IsRoot() ? root->FirstChild() : root;
  for (BvCmpnt* n = first; n;) {
    if (n == excluded || n->GetLayer() != layer) {
      n = NextBelow(n, root, false);
      continue;
    }
    const bool candidate = allParts || IsSolidPart(n);
    if (candidate && (!filter || !filter->accept || filter->accept(excluded, excluded, moving, n, filter))) {
      CPoint3D push;
      BoxCollide(moving, OrientedBox(n), axis, &push);
      MergePushOut(result, push);
    }
    // A candidate is entered even without the solid attribute, and also when the filter turned it
    // down.
    n = NextBelow(n, root, candidate || n->IsSolidFlag());
  }
  return result;
}

CPoint3D CollideSubtreeWithLayer(BvCmpnt* moving, int32_t layer, BvCmpnt* root, CollisionFilter* filter,
                                 const CPoint3D* axis, bool allParts) {
  CPoint3D result;
  if (moving->IsRoot()) return result;
  if (root == nullptr) root = Topmost(moving);
  for (BvCmpnt* n = moving; n; n = NextSolidWalk(n, moving)) {
    if (n->GetLayer() != layer || !(allParts || IsSolidPart(n))) continue;
    // Push-outs of successive parts accumulate, since the callee copies *start before its walk.
    // Excluding `moving` keeps its own parts from pushing each other.
    result = CollideBoxWithSubtree(root, &result, moving, layer, filter, OrientedBox(n), axis, allParts);
  }
  return result;
}

int FindNearestCubePointToRay(BvCmpnt* component, const CRay3D& ray, uint32_t mask, double reach,
                              CPoint3D& direction) {
  direction = CPoint3D();
  CPoint3D centre, half;
  CQuaternion q;
  component->BuildCollisionBox(0, centre, half, q, 1.0);
  const double radius = half.Length();
  if (SegmentDistanceSquared(ray, centre) > (radius + reach) * (radius + reach)) return -1;
  component->ValidateTransforms(kStateWorldTransform);
  int best = -1;
  // One value serves as limit and minimum: with reach 5, a point 3 away lowers it from 25 to 9,
  // and one exactly 5 away is not taken. On a tie the lower index stays.
  double bestDistance = reach * reach;
  for (int i = 0; i < kCubePoints; ++i) {
    if (!(mask & (1u << i))) continue;
    const CPoint3D p = WorldCubePoint(component, i);
    const double d = SegmentDistanceSquared(ray, p);
    if (d < bestDistance) {
      bestDistance = d;
      best = i;
      const double t = std::clamp(ray.direction.Dot(p - ray.start), 0.0, ray.length);
      direction = p - ray.PointAt(t);
    }
  }
  return best;
}

BvCmpnt* FindSnapPoint(BvCmpnt* moving, double reach, uint32_t mask, CPoint3D& offset) {
  offset = CPoint3D();
  if (moving->IsRoot()) return nullptr;
  BvCmpnt* top = Topmost(moving);
  const int32_t layer = moving->GetLayer();
  auto isPart = [layer](const BvCmpnt* c) { return IsSolidPart(c) && c->GetLayer() == layer; };
  // The other parts, found once.
  struct Part {
    BvCmpnt* c;
    CPoint3D centre;
    double radius;
  };
  std::vector<Part> others;
  for (BvCmpnt* n = top; n;) {
    // The moving branch is left out whole, or a component could snap to its own parts.
    if (n == moving) {
      n = NextBelow(n, top, false);
      continue;
    }
    if (isPart(n)) {
      CPoint3D centre, half;
      CQuaternion q;
      n->BuildCollisionBox(0, centre, half, q, 1.0);
      others.push_back({n, centre, half.Length()});
    }
    n = NextSolidWalk(n, top);
  }
  BvCmpnt* chosen = nullptr;
  double best = reach * reach;
  for (BvCmpnt* m = moving; m; m = NextSolidWalk(m, moving)) {
    if (!isPart(m)) continue;
    CPoint3D centre, half;
    CQuaternion q;
    m->BuildCollisionBox(0, centre, half, q, 1.0);
    const double radius = half.Length();
    CPoint3D points[kCubePoints];
    bool pointsMade = false;
    for (const Part& other : others) {
      if ((other.centre - centre).Length() >= radius + other.radius + reach) continue;
      // Made at most once per moving part, and not at all when no other part is near. Unmasked
      // entries stay unfilled, so the loops below test the mask before reading one.
      if (!pointsMade) {
        for (int i = 0; i < kCubePoints; ++i)
          if (mask & (1u << i)) points[i] = WorldCubePoint(m, i);
        pointsMade = true;
      }
      for (int j = 0; j < kCubePoints; ++j) {
        if (!(mask & (1u << j))) continue;
        const CPoint3D target = WorldCubePoint(other.c, j);
        for (int i = 0; i < kCubePoints; ++i) {
          if (!(mask & (1u << i))) continue;
          const CPoint3D d = target - points[i];
          const double distance = d.Dot(d);
          // The nearest pair, as a user dragging expects.
          if (distance < best) {
            // The limit shrinks across all part pairs. With reach 3, moving point (3, 0, 0) and
            // target (5, 0, 0), 4 beats 9 and the offset is (2, 0, 0).
            best = distance;
            chosen = other.c;
            offset = d;
          }
        }
      }
    }
  }
  return chosen;
}

}  // namespace bvcmp
