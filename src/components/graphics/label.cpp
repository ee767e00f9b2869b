/*
 * Draws a text label that stands at a fixed box or follows a tracked component. The setters store
 * their values under the tree lock, and Update marks the layer dirty once they are done. Draw then
 * follows the component's layer, lets AdjustBox refresh the box and the push towards the camera,
 * and places the text in view space or, with VMode_NoScale, in screen space. Draw, AdjustBox and
 * UpdateLayer use the same fields without taking the lock themselves, so it must be held around
 * them.
 */
#include "components/graphics/label.h"

#include <cmath>

#include "base/lock/timedlock.h"
#include "components/graphics/mangfx.h"
#include "components/manager/cmpntman.h"
#include "components/model/cmpnt.h"
#include "graphics/cmpnt/cmpntgfx.h"
#include "graphics/cmpnt/text3d.h"
#include "graphics/context/gfxcontext.h"
#include "graphics/geometry/collisionbox.h"
#include "graphics/geometry/ray.h"
#include "graphics/view/viewcontext.h"
#include "platform/gl/gldefs.h"

namespace bvcmp {

namespace {

// About 2.4e-7; a smaller change on each axis counts as no movement, so the push is not worked out
// again.
constexpr double kMoved = 0x1p-22;

bool Differs(const CPoint3D& a, const CPoint3D& b) {
  return std::fabs(a.x - b.x) >= kMoved || std::fabs(a.y - b.y) >= kMoved || std::fabs(a.z - b.z) >= kMoved;
}

}  // namespace

// The top byte is transparency, not opacity: 0x800000FF gives x = 1, y = z = 0 and w = 1 - 128 /
// 255, about 0.5. A top byte of 255 makes the colour invisible.
CPoint4D OverlayColour(uint32_t word) {
  return CPoint4D((word & 0xFF) / 255.0, ((word >> 8) & 0xFF) / 255.0, ((word >> 16) & 0xFF) / 255.0,
                  1.0 - (word >> 24) / 255.0);
}

BvCmpntLabelText::BvCmpntLabelText(BvCmpntMan& manager) : manager_(manager) {
  manager_.Gfx().RegisterLabelText(this);
}

BvCmpntLabelText::~BvCmpntLabelText() {
  // An orphaned label must not touch manager_ again.
  if (Orphaned()) return;
  manager_.Gfx().UnregisterLabelText(this);
  manager_.MarkLayerDirty(layer_);
}

// With `track` false the label takes the component's present box once and then stands still. A
// handle that yields no box leaves the old position.
void BvCmpntLabelText::SetTracked(uint32_t handle, bool track) {
  ScopedLock tree(manager_.TreeLock());
  BvCmpntPosition world;
  if (BvCmpnt::GetWorldBoxPosition(handle, world)) position_ = world;
  tracked_ = track ? handle : 0;
}

void BvCmpntLabelText::SetPosition(const BvCmpntPosition& position) {
  ScopedLock tree(manager_.TreeLock());
  position_ = position;
  // Tracking has to end here, or the next AdjustBox would overwrite the new position.
  tracked_ = 0;
}

void BvCmpntLabelText::SetText(const std::string& text) {
  ScopedLock tree(manager_.TreeLock());
  text_ = text;
}

void BvCmpntLabelText::SetOffset(const CPoint3D& offset) {
  ScopedLock tree(manager_.TreeLock());
  offset_ = offset;
}

CPoint3D BvCmpntLabelText::Offset() {
  ScopedLock tree(manager_.TreeLock());
  return offset_;
}

uint32_t BvCmpntLabelText::Tracked() {
  ScopedLock tree(manager_.TreeLock());
  return tracked_;
}

void BvCmpntLabelText::SetScale(double width, double height) {
  ScopedLock tree(manager_.TreeLock());
  widthScale_ = width;
  heightScale_ = height;
}

void BvCmpntLabelText::SetColors(uint32_t fore, uint32_t back) {
  ScopedLock tree(manager_.TreeLock());
  fore_ = OverlayColour(fore);
  back_ = OverlayColour(back);
}

void BvCmpntLabelText::SetViewMode(uint32_t clear, uint32_t set) {
  ScopedLock tree(manager_.TreeLock());
  // Clearing comes before setting, so a bit named in both ends up set: mode 6 with clear 2 and set
  // 1 becomes 5.
  const uint32_t mode = set | (mode_ & ~clear);
  // Forces the next Draw to work out the push, which it would otherwise skip while box and camera
  // stand still.
  if ((mode ^ mode_) & VMode_AdjustBox) refresh_ = true;
  mode_ = mode;
}

void BvCmpntLabelText::SetVisible(bool visible) {
  ScopedLock tree(manager_.TreeLock());
  visible_ = visible;
}

void BvCmpntLabelText::SetLayer(int32_t layer) {
  ScopedLock tree(manager_.TreeLock());
  if (layer == layer_) return;
  // Marks the layer being left, which still shows the label; Update marks the new one.
  manager_.MarkLayerDirty(layer_);
  layer_ = layer;
}

void BvCmpntLabelText::UpdateLayer() {
  if (BvCmpnt* c = BvCmpnt::FromHandleOrPosition(tracked_)) layer_ = c->GetLayer();
}

// The drawing moves the layer after the tracked component: read under the lock.
void BvCmpntLabelText::Update() {
  ScopedLock tree(manager_.TreeLock());
  manager_.MarkLayerDirty(layer_);
}

BvCmpntPosition BvCmpntLabelText::GetPosition() {
  ScopedLock tree(manager_.TreeLock());
  // Passing the last drawn camera makes it count as unmoved, so just a moved box leads to a new
  // push.
  AdjustBox(false, lastCamera_);
  return position_;
}

// The box follows the tracked component whatever the mode; the push is worked out only with
// VMode_AdjustBox, and then only when forced or when box or camera moved. The push runs from the
// box centre to the surface point facing the camera: for a cube of size 2 seen along +x it is (1,
// 0, 0).
void BvCmpntLabelText::AdjustBox(bool force, const CPoint3D& camera) {
  bool moved = false;
  if (tracked_ != 0) {
    BvCmpntPosition world;
    if (BvCmpnt::GetWorldBoxPosition(tracked_, world) && !world.NearlyEqual(position_)) {
      position_ = world;
      moved = true;
    }
  }
  if (!(mode_ & VMode_AdjustBox) || !(force || moved || Differs(camera, lastCamera_))) return;
  const CPoint3D centre = position_.Position();
  BvCollisionBox box;
  box.Build(BvCmpntBox{centre, position_.Scale() * 0.5}, position_.orientation);
  box.BuildFaces(false);
  // From outside along the ray back to the centre: where it enters is
  // where the ray from the centre leaves.
  const CPoint3D towards = camera - centre;
  const double length = towards.Length();
  // A camera at the centre gives no direction, and the division below would be by zero.
  if (length == 0) {
    push_ = CPoint3D();
    return;
  }
  // The full diagonal plus 1 lies outside whatever the camera's distance: a 2 x 2 x 1 box has
  // diagonal 3, so the start is 4 from the centre while the corners are 1.5 away.
  const CPoint3D far = centre + towards * ((position_.Scale().Length() + 1) / length);
  const CRay3D inward(far, centre);
  int face = 0;
  double t = 0;
  push_ = inward.IntersectBox(box, &face, &t) ? inward.PointAt(t) - centre : CPoint3D();
}

void BvCmpntLabelText::Draw(GfxContext& gc, int32_t layer, BvCmpntGfx& gfx, const BvCmpntGfxCtxt& view) {
  if (!visible_) return;
  // Must precede the layer test, so that the label appears on the layer its component has moved
  // to.
  if (tracked_ != 0) UpdateLayer();
  if (layer != layer_) return;
  const CPoint3D camera = view.GetEye();
  // AdjustBox compares with the previous camera, so lastCamera_ is stored after it. A refresh
  // request outlives draws that returned early above.
  AdjustBox(refresh_, camera);
  refresh_ = false;
  lastCamera_ = camera;
  const bool noScale = (mode_ & VMode_NoScale) != 0;
  // With projection and modelview both identity, the position worked out below is used directly as
  // normalized device coordinates.
  if (noScale) {
    gc.MatrixMode(GL_PROJECTION);
    gc.PushMatrix();
    gc.LoadIdentity();
    gc.MatrixMode(GL_MODELVIEW);
  }
  gc.PushMatrix();
  gc.LoadIdentity();
  if (mode_ & VMode_NoClip) gc.DisableCounted(GL_DEPTH_TEST);
  gc.DisableCounted(GL_LIGHTING);

  CPoint3D anchor = position_.Position();
  // The offset is in the box's own axes and turns with it; push_ is already in world axes and is
  // added unturned.
  if (offset_.x != 0 || offset_.y != 0 || offset_.z != 0) {
    CPoint3D turned;
    position_.orientation.Rotate(offset_, turned);
    anchor = anchor + turned;
  }
  anchor = anchor + push_;
  CPoint3D at;
  double size[2];
  if (noScale) {
    const CMatrix4D& m = view.GetViewProjection();
    const double x = m.m[0] * anchor.x + m.m[4] * anchor.y + m.m[8] * anchor.z + m.m[12];
    const double y = m.m[1] * anchor.x + m.m[5] * anchor.y + m.m[9] * anchor.z + m.m[13];
    const double z = m.m[2] * anchor.x + m.m[6] * anchor.y + m.m[10] * anchor.z + m.m[14];
    const double w = m.m[3] * anchor.x + m.m[7] * anchor.y + m.m[11] * anchor.z + m.m[15];
    // The perspective divide is done by hand because no projection is loaded; w = 0 has no
    // quotient and falls back to the origin.
    at = w != 0 ? CPoint3D(x / w, y / w, z / w) : CPoint3D();
    double width = 0, height = 0;
    view.GetViewSize(width, height);
    // Device coordinates span 2 across the view, so widthScale_ 40 in a view 800 wide gives 0.1. A
    // zero view size counts as 1 to avoid dividing by zero.
    size[0] = widthScale_ * 2 / (width != 0 ? width : 1);
    size[1] = heightScale_ * 2 / (height != 0 ? height : 1);
  } else {
    const CMatrix4D& m = view.GetView();
    at = CPoint3D(m.m[0] * anchor.x + m.m[4] * anchor.y + m.m[8] * anchor.z + m.m[12],
                  m.m[1] * anchor.x + m.m[5] * anchor.y + m.m[9] * anchor.z + m.m[13],
                  m.m[2] * anchor.x + m.m[6] * anchor.y + m.m[10] * anchor.z + m.m[14]);
    size[0] = widthScale_ / 2;
    size[1] = heightScale_ / 2;
  }
  // The w parts are not passed on; they just decide whether each colour is given or null.
  const double fore[3] = {fore_.x, fore_.y, fore_.z};
  const double back[3] = {back_.x, back_.y, back_.z};
  // Neither colour shows: nothing to draw.
  // The glyph atlas when the manager has one, else the font cache.
  if (fore_.w > 0 || back_.w > 0) {
    const BvText3D* cells = gfx.GetCellText();
    if (cells != nullptr && cells->cellsPerRow != 0) {
      gfx.DrawCellText(text_.c_str(), at, size, kTextFlags, fore_.w > 0 ? fore : nullptr,
                       back_.w > 0 ? back : nullptr);
    } else {
      gfx.DrawText("Arial", -1, text_.c_str(), at, size, kTextFlags, fore_.w > 0 ? fore : nullptr,
                   back_.w > 0 ? back : nullptr);
    }
  }

  if (mode_ & VMode_NoClip) gc.EnableCounted(GL_DEPTH_TEST);
  gc.EnableCounted(GL_LIGHTING);
  if (noScale) {
    // The projection matrix is popped first and the mode set back to modelview, because the last
    // PopMatrix must undo the modelview push.
    gc.MatrixMode(GL_PROJECTION);
    gc.PopMatrix();
    gc.MatrixMode(GL_MODELVIEW);
  }
  gc.PopMatrix();
}

}  // namespace bvcmp
