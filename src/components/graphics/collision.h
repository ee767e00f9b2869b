// Collision and snapping of components: how far a component must rise to
// rest on the table (z = 0), whether two oriented boxes overlap and by which
// push-out vector they separate, sweeps of a moving component or box
// against the solid parts of the panel, and the searches that bring cube
// points of two components together.
//
// A solid part is a component that IsSolid and is a leaf or a primitive.
// Walks go below a component only when its `solid` attribute is set.
// Push-out vectors of several tests merge axis by axis, keeping on each
// axis the component of larger magnitude. Every operation expects the
// caller to hold the component-tree lock.
#pragma once

#include <cstdint>

#include "components/model/position.h"
#include "graphics/geometry/point.h"
#include "graphics/geometry/ray.h"

class BvCmpnt;

namespace bvcmp {

// Decides whether `candidate` is tested against the moving box; a null
// filter or callback accepts every candidate.
struct CollisionFilter {
  bool (*accept)(BvCmpnt* moving, BvCmpnt* excluded, const BvCmpntPosition& box, BvCmpnt* candidate,
                 CollisionFilter* self) = nullptr;
  void* user = nullptr;
};

bool IsSolidPart(const BvCmpnt* c);
// Keeps on each axis the component of larger magnitude.
void MergePushOut(CPoint3D& into, const CPoint3D& other);

// The rise along z that puts the lowest corner of the solid parts on the
// table (negative when it floats); 0 without solid parts.
double TableClearance(BvCmpnt* component);
double TableClearanceOfPosition(const BvCmpntPosition& box);
// Oriented boxes: position = centre, scale = full size. A's half extents
// of 1 or more lose 0.25, smaller ones are raised to 0.25; the bounding
// spheres are tested first. With `axis` the push-out lies along it;
// otherwise along the face axis of least overlap (B's on a tie). `out`
// (when given) is zero without a collision.
bool BoxCollide(const BvCmpntPosition& a, const BvCmpntPosition& b, const CPoint3D* axis, CPoint3D* out);
CPoint3D CollideSubtreeWithBox(BvCmpnt* component, int32_t layer, const BvCmpntPosition& box,
                               const CPoint3D* axis);
CPoint3D CollideBoxWithSubtree(BvCmpnt* root, const CPoint3D* start, BvCmpnt* excluded, int32_t layer,
                               CollisionFilter* filter, const BvCmpntPosition& moving, const CPoint3D* axis,
                               bool allParts);
// Null `root`: the moving component's topmost ancestor.
CPoint3D CollideSubtreeWithLayer(BvCmpnt* moving, int32_t layer, BvCmpnt* root, CollisionFilter* filter,
                                 const CPoint3D* axis, bool allParts);
// The masked cube point (bit i of `mask`, 27 points) nearest to the ray
// segment within `reach`, with the direction from the segment to it; -1
// and a zero direction when none is.
int FindNearestCubePointToRay(BvCmpnt* component, const CRay3D& ray, uint32_t mask, double reach,
                              CPoint3D& direction);
// The solid part of another component whose masked cube point lies within
// reach of one of the moving component's, the pair nearest of all; the
// offset moves the moving point onto the other. Null when none is.
BvCmpnt* FindSnapPoint(BvCmpnt* moving, double reach, uint32_t mask, CPoint3D& offset);

}  // namespace bvcmp
