#include "graphics/geometry/collisionbox.h"

#include <cmath>

namespace {

// The signs of the local offsets of the corners.
constexpr double kCornerSigns[BvCollisionBox::kCorners][3] = {
    {-1, -1, -1}, {1, -1, -1}, {1, 1, -1}, {-1, 1, -1}, {-1, -1, 1}, {1, -1, 1}, {1, 1, 1}, {-1, 1, 1}};

// Per face: the corners a, b and d whose edges a-b and d-a span it.
constexpr int kFaceCorners[BvCollisionBox::kFaces][3] = {{0, 1, 3}, {4, 0, 7}, {7, 3, 6},
                                                         {4, 5, 0}, {5, 6, 1}, {4, 7, 5}};

CPoint3D CornerOffset(int i, const CPoint3D& h) {
  return CPoint3D(kCornerSigns[i][0] * h.x, kCornerSigns[i][1] * h.y, kCornerSigns[i][2] * h.z);
}

// Box b seen from box a's frame: the offset of its centre and its axes.
struct RelativeFrame {
  CPoint3D offset;
  CPoint3D axes[3];

  RelativeFrame(const BvCmpntBox& a, const CQuaternion& aConjugate, const BvCmpntBox& b,
                const CQuaternion& bOrientation) {
    CQuaternion r;
    aConjugate.Multiply(bOrientation, r);
    aConjugate.Rotate(b.centre - a.centre, offset);
    r.RotateAxes(axes);
  }

  // b's projected radius along v (given in a's frame).
  double RadiusOfB(const CPoint3D& hB, const CPoint3D& v) const {
    return std::fabs(axes[0].Dot(v) * hB.x) + std::fabs(axes[1].Dot(v) * hB.y) +
           std::fabs(axes[2].Dot(v) * hB.z);
  }
};

// The projected radius along v of a box of half sizes h, in its own frame.
double RadiusAlong(const CPoint3D& h, const CPoint3D& v) {
  return std::fabs(h.x * v.x) + std::fabs(h.y * v.y) + std::fabs(h.z * v.z);
}

// The separating-axis test on a's three axes, then b's; the depths (either
// array may be null) are written up to the separating axis.
bool FaceAxesOverlap(const RelativeFrame& f, const CPoint3D& hA, const CPoint3D& hB, double* depthA,
                     double* depthB) {
  for (int i = 0; i < 3; ++i) {
    const double rA = std::fabs(hA[i]);
    const double rB =
        std::fabs(f.axes[0][i] * hB.x) + std::fabs(f.axes[1][i] * hB.y) + std::fabs(f.axes[2][i] * hB.z);
    const double distance = std::fabs(f.offset[i]);
    if (depthA) depthA[i] = rA + rB - distance;
    if (distance > rA + rB) return false;
  }
  for (int j = 0; j < 3; ++j) {
    const CPoint3D& axis = f.axes[j];
    const double rA = RadiusAlong(hA, axis);
    const double rB = f.RadiusOfB(hB, axis);
    const double distance = std::fabs(f.offset.Dot(axis));
    if (depthB) depthB[j] = rA + rB - distance;
    if (distance > rA + rB) return false;
  }
  return true;
}

}  // namespace

BvCollisionBox::BvCollisionBox(const CPoint3D& centre, const CPoint3D& halfSize) {
  SetCorners(centre, halfSize);
  BuildFaces(false);
}

void BvCollisionBox::SetCorners(const CPoint3D& centre, const CPoint3D& halfSize) {
  for (int i = 0; i < kCorners; ++i) corners[i] = centre + CornerOffset(i, halfSize);
}

void BvCollisionBox::Build(const BvCmpntBox& box, const CQuaternion& q) {
  for (int i = 0; i < kCorners; ++i) {
    q.Rotate(CornerOffset(i, box.halfSize), corners[i]);
    corners[i] += box.centre;
  }
}

void BvCollisionBox::BuildFaces(bool inward) {
  for (int k = 0; k < kFaces; ++k) {
    const CPoint3D& a = corners[kFaceCorners[k][0]];
    const CPoint3D& b = corners[kFaceCorners[k][inward ? 2 : 1]];
    const CPoint3D& d = corners[kFaceCorners[k][inward ? 1 : 2]];
    faces[k].point = a;
    faces[k].normal.Cross(b - a, a - d);
    faces[k].normal.Normalize();
  }
}

BvCollisionBox BvCollisionBox::Transform(const CMatrix4D& m) const {
  BvCollisionBox out;
  for (int i = 0; i < kCorners; ++i) m.TransformPoint(corners[i], out.corners[i]);
  return out;
}

void BvCollisionBox::BuildSamplePoints(const CPoint3D& c, const CPoint3D& h, CPoint3D out[kSamplePoints]) {
  int n = 0;
  for (int i = 0; i < kCorners; ++i) out[n++] = c + CornerOffset(i, h);
  for (int axis = 0; axis < 3; ++axis)
    for (double sign : {1.0, -1.0}) {
      CPoint3D p = c;
      p[axis] += sign * h[axis];
      out[n++] = p;
    }
  // Edge midpoints: the pairs of axes (x, y), (x, z), (y, z), each with the
  // signs ++, +-, -+, --.
  constexpr int kPairs[3][2] = {{0, 1}, {0, 2}, {1, 2}};
  for (const auto& pair : kPairs)
    for (double s1 : {1.0, -1.0})
      for (double s2 : {1.0, -1.0}) {
        CPoint3D p = c;
        p[pair[0]] += s1 * h[pair[0]];
        p[pair[1]] += s2 * h[pair[1]];
        out[n++] = p;
      }
  out[n++] = c;
  out[n++] = c;
}

bool BvCollisionBox::OverlapBoxes(const BvCmpntBox& a, const CQuaternion& aConjugate, const BvCmpntBox& b,
                                  const CQuaternion& bOrientation, double* depthA, double* depthB) {
  for (int i = 0; i < 3; ++i) {
    if (depthA) depthA[i] = 0.0;
    if (depthB) depthB[i] = 0.0;
  }
  const RelativeFrame frame(a, aConjugate, b, bOrientation);
  return FaceAxesOverlap(frame, a.halfSize, b.halfSize, depthA, depthB);
}

bool BvCollisionBox::OverlapBoxesAlong(const BvCmpntBox& a, const CQuaternion& aConjugate,
                                       const BvCmpntBox& b, const CQuaternion& bOrientation,
                                       const CPoint3D& axis, double& depth, double& extent) {
  depth = extent = 0.0;
  const RelativeFrame frame(a, aConjugate, b, bOrientation);
  if (!FaceAxesOverlap(frame, a.halfSize, b.halfSize, nullptr, nullptr)) return false;
  CPoint3D d;
  aConjugate.Rotate(axis, d);
  const double distance = std::fabs(frame.offset.Dot(d));
  const double radii = RadiusAlong(a.halfSize, d) + frame.RadiusOfB(b.halfSize, d);
  depth = radii - distance;
  extent = radii;
  return !(distance > radii);
}

double BvCollisionBox::ProjectedRadius(const BvCmpntBox& box, const CQuaternion& q,
                                       const CPoint3D& direction) {
  CPoint3D d;
  q.Rotate(direction, d);
  return RadiusAlong(box.halfSize, d);
}
