// The grey box that stands for a component whose own drawing is not shown.
#include <algorithm>
#include <cmath>

#include "components/model/cmpnt.h"
#include "graphics/cmpnt/gfxcmd.h"

namespace {

// A scale too small to divide by counts as 1.
double Divisor(double s) { return std::fabs(s) < 0x1p-22 ? 1.0 : s; }

}  // namespace

BvCmpntGfxNode* BvCmpnt::BuildBoundsBoxGraphics(bool& shown) {
  shown = false;
  if (GfxTree() == nullptr) return nullptr;
  BvCmpntBox box;
  GetBoundingBox(box, true, 0, 0);
  const CPoint3D s = GetLocalScale();
  const double sx = Divisor(s.x), sy = Divisor(s.y), sz = Divisor(s.z);
  gfxA_->ResetWithTransform(5, CPoint3D(box.centre.x / sx, box.centre.y / sy, box.centre.z / sz),
                            CPoint3D(2 * std::max(box.halfSize.x, 1.0) / sx, 2 * std::max(box.halfSize.y, 1.0) / sy,
                                     2 * std::max(box.halfSize.z, 1.0) / sz));
  gfxA_->fillColour = CPoint4D(0.75, 0.75, 0.75, 1.0);
  return gfxA_;
}
