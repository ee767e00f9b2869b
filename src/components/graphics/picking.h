// Picking: the components of one layer that a ray meets, nearest first, or
// the single nearest one, by each component's own ray test
// (BvCmpnt::HitTest) under the component-tree lock. The components are taken
// in the order of a walk of the tree; a cached index of their panel boxes
// (refitted around the components that moved, made again after a change of
// links) passes over the ones the ray cannot meet, so a pick costs far less
// than the panel's size.
#pragma once

#include <cstdint>
#include <vector>

#include "graphics/geometry/plane.h"
#include "graphics/geometry/point.h"
#include "graphics/geometry/ray.h"

class BvCmpnt;
class BvCmpntMan;

namespace bvcmp {

struct HitPoint {
  double distanceSquared = -1;  // from the ray start
  int32_t face = 0;
  CPoint3D point;
  CPoint3D normal;
  int32_t index = -1;
  BvCmpnt* component = nullptr;
};

// Grows each candidate's box by 3.2 times the spread, where the two rays
// meet the plane through the candidate's world position (the plane's point
// is overwritten; its normal is the caller's): what two neighbouring
// pixels span there.
struct EnlargeData {
  CPlane3D plane;
  CRay3D rays[2];
};

// Appends the hits on `layer` to `out`, nearest first (equal distances in
// no particular order); the number of hits. A component placed directly on
// the panel (or a part that is no whole component) is tested as one unit
// when it is a leaf or nothing below it is ready; other candidates only
// when they are primitives, and the walk goes below them.
int ViewHitTestList(BvCmpntMan& manager, int32_t layer, const CRay3D& ray, double grow, double minimum,
                    std::vector<HitPoint>& out, EnlargeData* enlarge);
// The nearest hit on `layer` (interactive components only unless
// `includeAll`); the first of equal hits stays. False, with `out` zero
// and index -1, without a hit.
bool HitTestNearest(BvCmpntMan& manager, int32_t layer, const CRay3D& ray, bool includeAll, HitPoint& out,
                    double grow, double minimum);

// Turns the box index off (every component tested, as the walk finds them)
// or back on; the answers are the same either way.
void SetPickIndexEnabled(bool on);
// How many times a box index has been made in full, for all trees so far
// (moves are refitted in place and do not count).
uint64_t PickIndexBuilds();

}  // namespace bvcmp
