// Boxes for picking and collisions.
//
// BvCmpntBox is the box record of a component's bounds: a centre and half
// sizes. BvCollisionBox is an oriented box as six face planes and eight
// corners. Faces come in the order z-, x-, y+, y-, x+, z+, so that face i and
// face 5 - i are opposite; corner i has the local offset signs
// 0 (-,-,-), 1 (+,-,-), 2 (+,+,-), 3 (-,+,-), 4 (-,-,+), 5 (+,-,+),
// 6 (+,+,+), 7 (-,+,+).
//
// The overlap tests take boxes as a centre and half sizes with an
// orientation; they test the six face axes only.
#pragma once

#include "graphics/geometry/matrix.h"
#include "graphics/geometry/plane.h"
#include "graphics/geometry/point.h"
#include "graphics/geometry/quaternion.h"

struct BvCmpntBox {
  CPoint3D centre;
  CPoint3D halfSize;
};

class BvCollisionBox {
 public:
  static constexpr int kFaces = 6;
  static constexpr int kCorners = 8;
  static constexpr int kSamplePoints = 28;

  CPlane3D faces[kFaces];
  CPoint3D corners[kCorners];

  // All faces and corners zero.
  BvCollisionBox() = default;
  // The axis-aligned box with its outward faces.
  BvCollisionBox(const CPoint3D& centre, const CPoint3D& halfSize);
  explicit BvCollisionBox(const BvCmpntBox& box) : BvCollisionBox(box.centre, box.halfSize) {}

  void Clear() { *this = BvCollisionBox(); }
  // The axis-aligned corners centre ± half sizes.
  void SetCorners(const CPoint3D& centre, const CPoint3D& halfSize);
  // Corner i = q turning local offset i, plus the centre; the faces are not
  // touched.
  void Build(const BvCmpntBox& box, const CQuaternion& q);
  // The six face planes from the corners: a corner of the face and the unit
  // normal, outward for an unmirrored box when `inward` is false. A mirrored
  // box (negative scale product) passes true to keep its normals outward.
  void BuildFaces(bool inward);
  // A box whose corners are these carried by m (CMatrix4D::TransformPoint);
  // its faces are zero.
  BvCollisionBox Transform(const CMatrix4D& m) const;

  // The 28 sample points of an axis-aligned box: the 8 corners in corner
  // order; the face centres +x, -x, +y, -y, +z, -z; the 12 edge midpoints
  // (x+y+, x+y-, x-y+, x-y- at the centre's z; x+z+, x+z-, x-z+, x-z- at its
  // y; y+z+, y+z-, y-z+, y-z- at its x); the centre, twice.
  static void BuildSamplePoints(const CPoint3D& centre, const CPoint3D& halfSize,
                                CPoint3D out[kSamplePoints]);

  // Whether oriented boxes a and b overlap, tested on the three face axes of
  // each (touching counts). `aConjugate` is the conjugate of a's orientation,
  // `bOrientation` b's own. The depths along each axis, rA + rB - distance,
  // are written up to the separating axis (its entry negative, the rest 0);
  // either array may be null.
  static bool OverlapBoxes(const BvCmpntBox& a, const CQuaternion& aConjugate, const BvCmpntBox& b,
                           const CQuaternion& bOrientation, double* depthA, double* depthB);
  // The same six axes, then `axis` (turned into a's frame, not normalised):
  // depth = extent - distance along it, extent = the two boxes' projected
  // radii together. False, with depth and extent 0 when a face axis
  // separates them, or when the distance along `axis` exceeds the extent.
  static bool OverlapBoxesAlong(const BvCmpntBox& a, const CQuaternion& aConjugate, const BvCmpntBox& b,
                                const CQuaternion& bOrientation, const CPoint3D& axis, double& depth,
                                double& extent);
  // The radius of the box turned by q along `direction`:
  // Σ |half size i · (q turning direction)[i]|.
  static double ProjectedRadius(const BvCmpntBox& box, const CQuaternion& q, const CPoint3D& direction);
};
