// The placement of a component, and of everything else on the panel that
// has one: a position, a per-axis scale, an orientation quaternion and the
// Euler angles (degrees) that go with it.
//
// The angles are kept as they were set (SetEuler, loading) until an
// operation replaces the orientation; they are then stale (anglesKept 0)
// and derived again when next needed (UpdateEuler). Setting angles builds
// the orientation as qY·qX·qZ; deriving them inverts qZ·qY·qX, so angles
// derived from a built orientation need not be the angles it was built from.
//
// Scale factors are divisors in several operations. The small-scale rule
// replaces a factor of absolute value at most 2^-22 by 2^-22; the zero rule
// leaves a component undivided where the factor is exactly 0. Each operation
// names its rule. A plain value; its owner's lock guards it.
#pragma once

#include <cstdint>

#include "graphics/geometry/matrix.h"
#include "graphics/geometry/point.h"
#include "graphics/geometry/quaternion.h"

class CBvArchive;

class BvCmpntPosition {
 public:
  // The factor that the small-scale rule puts in place, and the tolerance
  // of NearlyEqual: 2^-22.
  static constexpr double kSmallScale = bvgeom::kTolerance;

  BvCmpntPosition() = default;

  void SetIdentity() { *this = BvCmpntPosition(); }
  // Reads or writes the thirteen attributes of the archive's current
  // element. Storing shows "Critical error" first.
  void Serialize(CBvArchive& archive);

  // ---- orientation and angles ---------------------------------------------------
  // Stores the angles (degrees) and the orientation built from them.
  void SetEuler(double ax, double ay, double az);
  // The quaternion normalised (a length of 0 leaves it); `derive` derives
  // the angles at once, else they are stale.
  void SetQuaternion(const CQuaternion& q, bool derive);
  // Derives the angles from the orientation when they are stale.
  void UpdateEuler();
  void SetScale(const CPoint3D& scale) {
    scaleX = scale.x;
    scaleY = scale.y;
    scaleZ = scale.z;
  }

  // ---- turning --------------------------------------------------------------------
  // Turns the position about a pivot (given in the parent's frame, or
  // relative to the position with `pivotRelative`). With `absolute` the new
  // orientation is r; otherwise r is applied in the record's own frame.
  void Rotate(const CQuaternion& r, const CPoint3D& pivot, bool absolute, bool pivotRelative);
  // Turns by `angle` radians about `axis` (taken as it is) through `point`.
  void RotateAboutAxis(double angle, const CPoint3D& axis, const CPoint3D& point);

  // ---- blending and composing ----------------------------------------------------
  // out = the blend of start (t = 0) and end (t = 1), t not clamped. With
  // `arc` and different orientations the positions move on an arc about the
  // frame's origin. out may be start or end.
  static void Interpolate(BvCmpntPosition& out, double t, const BvCmpntPosition& start,
                          const BvCmpntPosition& end, bool arc);
  // This record, relative to `parent`, becomes the same placement in the
  // parent's own frame (local to world).
  void Concatenate(const BvCmpntPosition& parent);
  // This record becomes itself expressed in `frame` (world to local); the
  // inverse of Concatenate (zero rule).
  void MakeRelativeTo(const BvCmpntPosition& frame);
  // This record, as parent, composed with `child`.
  void ConcatenateChild(const BvCmpntPosition& child);
  // This record becomes `other` expressed in this record's frame (zero
  // rule).
  void RelativeOf(const BvCmpntPosition& other);

  // ---- results ------------------------------------------------------------------------
  // The transform T·R·S (a point is scaled, turned, then moved); a scale
  // factor of exactly 0 is taken as 2^-22.
  void ToTransform(CMatrix4D& out) const;
  // Position, scale and orientation each within 2^-22; angles not compared.
  bool NearlyEqual(const BvCmpntPosition& other) const;
  // Position, scale and orientation exactly the identity's.
  bool IsIdentity() const;
  // Multiplies or divides a point by the scale (small-scale rule).
  void ScalePoint(CPoint3D& point) const;
  void UnscalePoint(CPoint3D& point) const;
  CPoint3D GetSafeScale() const;

  CPoint3D Position() const { return {x, y, z}; }
  void SetPosition(const CPoint3D& p) {
    x = p.x;
    y = p.y;
    z = p.z;
  }
  CPoint3D Scale() const { return {scaleX, scaleY, scaleZ}; }

  double x = 0.0, y = 0.0, z = 0.0;
  double scaleX = 1.0, scaleY = 1.0, scaleZ = 1.0;
  CQuaternion orientation;
  double angleX = 0.0, angleY = 0.0, angleZ = 0.0;
  uint8_t anglesKept = 1;
};

// True when each of the four components is below 2^-22 in absolute value.
bool IsZeroQuaternion(const CQuaternion& q);
