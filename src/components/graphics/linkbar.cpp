/*
 * Holds one link as a start, a bar and an end part, and turns it into GL calls. Setters store
 * values under the manager's tree lock. Refresh copies the positions of tracked ends and derives
 * the bar's orientation, length and midpoint from them; AdjustDistance then measures each hold-off
 * along that direction, so it has to run after the bar is recomputed. Draw is reached from
 * ManagerGfx::DrawLinkBars with the tree lock held and places the parts from these stored results.
 */
#include "components/graphics/linkbar.h"

#include <cmath>

#include "base/lock/timedlock.h"
#include "components/graphics/label.h"
#include "components/graphics/mangfx.h"
#include "components/manager/cmpntman.h"
#include "components/model/cmpnt.h"
#include "graphics/cmpnt/cmpntgfx.h"
#include "graphics/context/gfxcontext.h"
#include "platform/gl/gldefs.h"

namespace bvcmp {

namespace {

// The shape list of a cap drawn as a unit solid (a unit box, its length
// along z); kNoSolid for the others.
constexpr int kNoSolid = 0;
int CapSolid(uint32_t cap) {
  switch (cap) {
    case BvCmpntLinkBar::Cap_Cone: return BvCmpntGfxCmd::kCone;
    case BvCmpntLinkBar::Cap_Sphere: return BvCmpntGfxCmd::kEllipsoid;
    case BvCmpntLinkBar::Cap_Dome: return BvCmpntGfxCmd::kDome;
    case BvCmpntLinkBar::Cap_Cylinder: return BvCmpntGfxCmd::kCylinder;
    default: return kNoSolid;
  }
}

}  // namespace

BvCmpntLinkBar::BvCmpntLinkBar(BvCmpntMan& manager) : manager_(manager) {
  // Mode 0 draws nothing, so a new link shows a plain line without caps.
  parts_[Part_Bar].mode = Bar_Line;
  manager_.Gfx().RegisterLinkBar(this);
}

BvCmpntLinkBar::~BvCmpntLinkBar() {
  // An orphaned bar may outlive its manager, so the reference must not be touched from here on.
  if (Orphaned()) return;
  manager_.Gfx().UnregisterLinkBar(this);
  manager_.MarkLayerDirty(layer_);
}

// When the lookup fails the old position stays, but the handle is still tracked, so later
// refreshes try it again.
void BvCmpntLinkBar::SetEnd(BvLinkBarPart& end, uint32_t handle, bool track) {
  BvCmpntPosition world;
  if (BvCmpnt::GetWorldBoxPosition(handle, world)) end.position = world;
  end.tracked = track ? handle : 0;
}

void BvCmpntLinkBar::SetStartPos(uint32_t handle, bool track, bool refresh) {
  ScopedLock tree(manager_.TreeLock());
  BvLinkBarPart& start = parts_[Part_Start];
  SetEnd(start, handle, track);
  // Forced, because the position SetEnd has just stored would not count as a move. Without
  // `refresh` the old bar direction serves until the bar is next recomputed, for instance by
  // SetEndPos.
  if (refresh) Refresh(false, true, true);
  // Refresh leaves this distance alone when forced without following the start, so it is computed
  // here.
  start.adjustDistance = AdjustDistance(start, BarDirection());
}

void BvCmpntLinkBar::SetEndPos(uint32_t handle, bool track) {
  ScopedLock tree(manager_.TreeLock());
  BvLinkBarPart& end = parts_[Part_End];
  SetEnd(end, handle, track);
  Refresh(true, false, true);
  end.adjustDistance = AdjustDistance(end, -BarDirection());
}

void BvCmpntLinkBar::SetAdjustment(int part, uint32_t kind, double offset) {
  if (part != Part_Start && part != Part_End) return;
  ScopedLock tree(manager_.TreeLock());
  parts_[part].adjustment = kind;
  parts_[part].extraOffset = offset;
  const CPoint3D dir = BarDirection();
  parts_[Part_Start].adjustDistance = AdjustDistance(parts_[Part_Start], dir);
  parts_[Part_End].adjustDistance = AdjustDistance(parts_[Part_End], -dir);
}

// The same number means different things by part: 2 is Cap_Triangle for an end but Bar_Cone for
// the bar.
void BvCmpntLinkBar::SetPartMode(int part, uint32_t mode) {
  if (!ValidPart(part)) return;
  ScopedLock tree(manager_.TreeLock());
  parts_[part].mode = mode;
}

void BvCmpntLinkBar::SetPartColor(int part, uint32_t word) {
  if (!ValidPart(part)) return;
  ScopedLock tree(manager_.TreeLock());
  parts_[part].colour = OverlayColour(word);
}

void BvCmpntLinkBar::SetPartSize(int part, double width, double height) {
  if (!ValidPart(part)) return;
  ScopedLock tree(manager_.TreeLock());
  BvLinkBarPart& p = parts_[part];
  p.width = std::fabs(width);
  p.height = std::fabs(height);
  p.mirrored = width < 0;
  // Written straight into the position, since Refresh returns early when no end moved and
  // GetPartPos would give the old cross-section.
  if (part == Part_Bar) p.position.scaleX = p.position.scaleY = p.width;
}

BvCmpntPosition BvCmpntLinkBar::GetPartPos(int part) {
  if (!ValidPart(part)) return BvCmpntPosition();
  ScopedLock tree(manager_.TreeLock());
  Refresh(part != Part_End, part != Part_Start, false);
  return parts_[part].position;
}

void BvCmpntLinkBar::SetVisible(bool visible) {
  ScopedLock tree(manager_.TreeLock());
  visible_ = visible;
}

void BvCmpntLinkBar::SetLayer(int32_t layer) {
  ScopedLock tree(manager_.TreeLock());
  if (layer == layer_) return;
  // Views on the layer being left must repaint without the bar; the new layer is marked by Update,
  // not here.
  manager_.MarkLayerDirty(layer_);
  layer_ = layer;
}

// Takes no lock itself; Draw calls it under the tree lock. While a tracked object is found, its
// layer replaces one given to SetLayer at the next draw.
void BvCmpntLinkBar::UpdateLayer() {
  const uint32_t tracked = parts_[Part_Start].tracked != 0 ? parts_[Part_Start].tracked : parts_[Part_End].tracked;
  if (BvCmpnt* c = BvCmpnt::FromHandleOrPosition(tracked)) layer_ = c->GetLayer();
}

// The drawing moves the layer after the tracked components: read under the
// lock.
void BvCmpntLinkBar::Update() {
  ScopedLock tree(manager_.TreeLock());
  manager_.MarkLayerDirty(layer_);
}

// Unit vector from start to end as of the last recomputation; ends that coincide keep the earlier
// direction.
CPoint3D BvCmpntLinkBar::BarDirection() const {
  CPoint3D dir;
  parts_[Part_Bar].position.orientation.GetZAxis(dir);
  return dir;
}

// The sphere is the one around the box: scale (2, 4, 4) has length 6 and gives 3. For the same box
// and a local direction (0.6, 0.8, 0), x is reached at 1 / 0.6 = 1.67 and y at 2 / 0.8 = 2.5, so
// the box gives 1.67.
double BvCmpntLinkBar::AdjustDistance(const BvLinkBarPart& part, const CPoint3D& d) {
  const CPoint3D scale = part.position.Scale();
  if (part.adjustment == Adjust_Sphere) return scale.Length() * 0.5;
  if (part.adjustment != Adjust_Box) return 0;
  // In the box's own frame the line leaves through the first face it
  // reaches: the smallest of half size / |d| over the axes it moves along.
  CPoint3D local;
  part.position.orientation.RotateInverse(d, local);
  double t = -1;
  for (int k = 0; k < 3; ++k) {
    const double along = std::fabs(local[k]);
    if (along == 0) continue;
    const double reach = std::fabs(scale[k]) * 0.5 / along;
    if (t < 0 || reach < t) t = reach;
  }
  return t < 0 ? 0 : t * d.Length();
}

void BvCmpntLinkBar::Refresh(bool trackStart, bool trackEnd, bool force) {
  bool moved[2] = {false, false};
  const int ends[2] = {Part_Start, Part_End};
  const bool track[2] = {trackStart, trackEnd};
  for (int i = 0; i < 2; ++i) {
    BvLinkBarPart& end = parts_[ends[i]];
    if (!track[i] || end.tracked == 0) continue;
    BvCmpntPosition world;
    if (BvCmpnt::GetWorldBoxPosition(end.tracked, world) && !world.NearlyEqual(end.position)) {
      end.position = world;
      moved[i] = true;
    }
  }
  if (!force && !moved[0] && !moved[1]) return;

  BvLinkBarPart& start = parts_[Part_Start];
  BvLinkBarPart& end = parts_[Part_End];
  BvLinkBarPart& bar = parts_[Part_Bar];
  const CPoint3D delta = start.position.Position() - end.position.Position();
  const double length = delta.Length();
  if (length != 0) {
    CPoint3D up;
    start.position.orientation.Rotate(CPoint3D(0, 1, 0), up);
    CQuaternion look;
    // If the start's y axis cannot serve as up, its x axis does: being perpendicular, they cannot
    // both lie along the bar.
    if (!look.SetLookRotation(delta, up)) {
      start.position.orientation.Rotate(CPoint3D(1, 0, 0), up);
      look.SetLookRotation(delta, up);
    }
    // The look turns delta onto -z; its inverse turns +z onto end - start.
    CQuaternion inverse;
    look.Conjugate(inverse);
    bar.position.SetQuaternion(inverse, false);
  }
  // The length spans the two positions without the hold-offs, which Draw subtracts.
  bar.position.SetScale(CPoint3D(bar.width, bar.width, length));
  bar.position.SetPosition((start.position.Position() + end.position.Position()) * 0.5);

  const CPoint3D dir = BarDirection();
  // A box distance depends on the bar's direction, so it also changes when the other end moves; a
  // sphere's does not. In a forced refresh, an end that is not followed is left to the calling
  // setter.
  if (moved[0] || (start.adjustment == Adjust_Box && ((force && trackStart) || (!force && moved[1]))))
    start.adjustDistance = AdjustDistance(start, dir);
  if (moved[1] || (end.adjustment == Adjust_Box && ((force && trackEnd) || (!force && moved[0]))))
    end.adjustDistance = AdjustDistance(end, -dir);
}

void BvCmpntLinkBar::DrawSolid(GfxContext& gc, BvCmpntGfx& gfx, BvLinkBarPart& part, int kind,
                               const CPoint3D& centre, const CPoint3D& scale) {
  gfx.BuildShapeList(kind, 0.5, 0.5, 0.5);
  gc.PushMatrix();
  BvCmpntPosition placed;
  placed.orientation = parts_[Part_Bar].position.orientation;
  placed.SetPosition(centre);
  placed.SetScale(scale);
  placed.ToTransform(part.transform);
  gc.MultMatrixd(part.transform);
  // A negative z scale reverses the winding, so front faces are clockwise until the solid is
  // drawn.
  if (part.mirrored) gc.FrontFace(GL_CW);
  gc.Color4dv(part.colour);
  gfx.CallShapeList(kind);
  if (part.mirrored) gc.FrontFace(GL_CCW);
  gc.PopMatrix();
}

void BvCmpntLinkBar::Draw(GfxContext& gc, int32_t layer, BvCmpntGfx& gfx, const CPoint3D& viewDirection,
                          const CQuaternion& wing1, const CQuaternion& wing2) {
  if (!visible_) return;
  // Must precede the layer test, or a bar whose component changed layer would be tested against
  // the old one.
  if (parts_[Part_Start].tracked != 0 || parts_[Part_End].tracked != 0) UpdateLayer();
  if (layer != layer_) return;
  Refresh(true, true, false);
  BvLinkBarPart& start = parts_[Part_Start];
  BvLinkBarPart& bar = parts_[Part_Bar];
  BvLinkBarPart& end = parts_[Part_End];

  const CPoint3D dir = BarDirection();
  double f = start.adjustDistance + start.extraOffset;
  double g = end.adjustDistance + end.extraOffset;
  const CPoint3D from = start.position.Position() + dir * f;
  const CPoint3D to = end.position.Position() - dir * g;

  // Flat caps: two wings from the point, turned either way about the view
  // direction from the line back towards the start.
  CPoint3D wings[2];
  const auto flat = [](uint32_t cap) { return cap == Cap_Line || cap == Cap_Triangle; };
  if (flat(start.mode) || flat(end.mode)) {
    // Both caps use this direction, so both arrows point from start to end: the wings trail behind
    // the end point and lie outside the start point.
    CPoint3D w = start.position.Position() - end.position.Position();
    w.Normalize();
    wing1.Rotate(w, wings[0]);
    wing2.Rotate(w, wings[1]);
  }
  const auto drawFlat = [&](const BvLinkBarPart& cap, const CPoint3D& q, const CPoint3D& a, const CPoint3D& b) {
    if (!flat(cap.mode)) return;
    const CPoint3D pa = q + a * cap.height, pb = q + b * cap.height;
    gc.Begin(cap.mode == Cap_Line ? GL_LINES : GL_TRIANGLES);
    gc.Normal3dv(viewDirection);
    gc.Color4dv(cap.colour);
    gc.Vertex3dv(pa);
    gc.Vertex3dv(q);
    gc.Vertex3dv(pb);
    // GL_LINES takes vertices in pairs, so the tip is repeated to close the second stroke.
    if (cap.mode == Cap_Line) gc.Vertex3dv(q);
    gc.End();
  };
  drawFlat(start, from, wings[0], wings[1]);
  drawFlat(end, to, wings[1], wings[0]);
  if (bar.mode == Bar_Line) {
    gc.Begin(GL_LINES);
    gc.Normal3dv(viewDirection);
    gc.Color4dv(bar.colour);
    gc.Vertex3dv(from);
    gc.Vertex3dv(to);
    gc.End();
  }

  const bool solids = start.mode > Cap_Triangle || end.mode > Cap_Triangle || bar.mode > Bar_Line;
  if (!solids) return;
  gc.EnableCounted(GL_LIGHTING);
  // The solids are scaled by the matrix, which changes the length of their normals; lighting needs
  // them at unit length.
  gc.EnableCounted(GL_NORMALIZE);
  if (start.mode > Cap_Triangle) {
    const double w = start.width;
    const int kind = CapSolid(start.mode);
    if (kind != kNoSolid) {
      DrawSolid(gc, gfx, start, kind, start.position.Position() + dir * (f + w / 2),
                CPoint3D(start.height, start.height, start.mirrored ? -w : w));
    }
    // From here f is where a solid bar begins. With f = 1 and w = 2 the cap is centred at 2; the
    // bar starts there for a sphere, but at 3 for a cylinder.
    f += w / 2;
    if (start.mode == Cap_Cylinder || (start.mirrored && (start.mode == Cap_Cone || start.mode == Cap_Dome)))
      f += w / 2;
  }
  if (end.mode > Cap_Triangle) {
    const double w = end.width;
    const int kind = CapSolid(end.mode);
    if (kind != kNoSolid) {
      DrawSolid(gc, gfx, end, kind, end.position.Position() - dir * (g + w / 2),
                CPoint3D(end.height, end.height, end.mirrored ? -w : w));
    }
    g += w / 2;
    // The mirror test is opposite to the start's: both caps share the bar's orientation, so an
    // unmirrored cone here turns the same side to the bar as a mirrored one there.
    if (end.mode == Cap_Cylinder || (!end.mirrored && (end.mode == Cap_Cone || end.mode == Cap_Dome))) g += w / 2;
  }
  if (bar.mode == Bar_Cone || bar.mode == Bar_Cylinder) {
    // With ends 10 apart, f = 3 and g = 1, the solid is 6 long and its centre moves 1 from the
    // midpoint to 6, covering 3 to 9.
    const double length = bar.position.scaleZ - f - g;
    DrawSolid(gc, gfx, bar, bar.mode == Bar_Cone ? BvCmpntGfxCmd::kCone : BvCmpntGfxCmd::kCylinder,
              bar.position.Position() + dir * ((f - g) / 2),
              CPoint3D(bar.width, bar.width, bar.mirrored ? -length : length));
  }
  gc.DisableCounted(GL_NORMALIZE);
  gc.DisableCounted(GL_LIGHTING);
}

}  // namespace bvcmp
