// Transforms, bounds and hit tests of a component: the cached placement
// behind the state flags, what each change makes stale, the walks along the
// parent chain (ancestors on other layers skipped) and the box and ray tests
// built on the bounds.
#include <cmath>

#include "archive/archvalue.h"
#include "components/model/cmpnt.h"
#include "components/model/treehost.h"
#include "components/model/treewalk.h"
#include "graphics/geometry/ray.h"

namespace {

using namespace bvcmp;

constexpr uint32_t kPositionBits = kStateLocalPosition | kStateWorldPosition;

// The degenerate-scale rule: a factor of magnitude at most 2^-22 is +2^-22.
double Safe(double f) { return std::fabs(f) <= BvCmpntPosition::kSmallScale ? BvCmpntPosition::kSmallScale : f; }
CPoint3D Safe(const CPoint3D& s) { return {Safe(s.x), Safe(s.y), Safe(s.z)}; }

CPoint3D Times(const CPoint3D& a, const CPoint3D& b) { return {a.x * b.x, a.y * b.y, a.z * b.z}; }
CPoint3D Over(const CPoint3D& a, const CPoint3D& b) { return {a.x / b.x, a.y / b.y, a.z / b.z}; }

// The direction of a cube index: each axis -1, 0 or 1.
CPoint3D CubeDirection(int index) {
  // The double remainder brings a negative index into 0 to 26: -1 becomes 26, the corner (1, 1,
  // 1). Index 13 is the centre and 22 gives (0, 0, 1).
  const int i = ((index % 27) + 27) % 27;
  return {double(i % 3 - 1), double(i / 3 % 3 - 1), double(i / 9 % 3 - 1)};
}

// The flags with what depends on a clear position bit cleared too.
constexpr uint32_t Normalised(uint32_t flags) {
  if (!(flags & kStateLocalPosition)) flags &= ~(kStateLocalTransform | kStateBounds);
  if (!(flags & kStateWorldPosition)) flags &= ~kStateWorldTransform;
  return flags;
}

// The nearest ancestor on the component's layer, or null.
BvCmpnt* LayerParent(const BvCmpnt* c) {
  BvCmpnt* p = c->Parent();
  while (p && p->GetLayer() != c->GetLayer()) p = p->Parent();
  return p;
}

// Carries a point through one placement: scaled, turned, then moved.
CPoint3D Apply(const BvCmpntPosition& pos, const CPoint3D& p, bool translate) {
  CPoint3D out;
  pos.orientation.Rotate(Times(p, Safe(pos.Scale())), out);
  if (translate) out += pos.Position();
  return out;
}

// The ray against an oriented box: the face index hit first, -1 on a miss
// (point and normal zero then). A bounding sphere is tried first.
int RayBox(const CRay3D& ray, const CPoint3D& centre, const CPoint3D& half, const CQuaternion& q, CPoint3D& point,
           CPoint3D& normal) {
  // The ray's closest approach to the centre, clamped to its start; the dot product is a distance
  // only for a direction of unit length. For a half size of (3, 4, 0) the squared distance may be
  // at most 25 + 1, the extra 1 leaving slack around very small boxes.
  double t = ray.direction.Dot(centre - ray.start);
  if (t < 0.0) t = 0.0;
  if ((ray.PointAt(t) - centre).LengthSquared() <= half.LengthSquared() + 1.0) {
    BvCollisionBox box;
    box.Build(BvCmpntBox{centre, half}, q);
    box.BuildFaces(half.x * half.y * half.z < 0.0);
    int face = 0;
    double at = 0.0;
    if (ray.IntersectBox(box, &face, &at)) {
      point = ray.PointAt(at);
      normal = box.faces[face].normal;
      return face;
    }
  }
  point = CPoint3D();
  normal = CPoint3D();
  return -1;
}

}  // namespace

// ---------------------------------------------------------------------------
// Validation.

void BvCmpnt::NormaliseStateFlags() { stateFlags_ = Normalised(stateFlags_); }

void BvCmpnt::ValidateTransforms(uint32_t bits) {
  // With neither position valid, the stored local one is taken as the truth, since nothing else
  // remains to derive it from.
  if (!(stateFlags_ & kPositionBits)) stateFlags_ |= kStateLocalPosition;
  // This is the case after a world setter: the local position is worked back from the world one
  // through the nearest ancestor on the layer. The transform and bounds built on the old local
  // position go stale with it.
  if ((bits & (kStateLocalPosition | kStateLocalTransform | kStateBounds)) && !(stateFlags_ & kStateLocalPosition)) {
    BvCmpntPosition local;
    WorldToLocal(local, worldPosition_, false);
    localPosition_ = local;
    stateFlags_ = (stateFlags_ & ~(kStateLocalTransform | kStateBounds)) | kStateLocalPosition;
  }
  if ((bits & (kStateWorldPosition | kStateWorldTransform)) && !(stateFlags_ & kStateWorldPosition)) {
    BvCmpntPosition world;
    LocalToWorld(world, localPosition_, nullptr);
    worldPosition_ = world;
    stateFlags_ = (stateFlags_ & ~kStateWorldTransform) | kStateWorldPosition;
  }
  // The transforms are made from the positions where they are read: the
  // flags only tell that the positions they come from are valid.
  if (bits & kStateWorldTransform) stateFlags_ |= kStateWorldTransform;
  if (bits & kStateLocalTransform) stateFlags_ |= kStateLocalTransform;
  if ((bits & kStateBounds) && !(stateFlags_ & kStateBounds)) {
    // The children's bounds first (they recurse into theirs).
    const bool shownOnly = IsComponent() || HasOwningComponent();
    bool any = false;
    CPoint3D lo, hi;
    for (BvCmpnt* k = links.firstChild; k; k = k->links.next) {
      // Inside a component hidden children do not count, elsewhere they do. Children on another
      // layer or not ready are left out either way.
      if (k->layer_ != layer_ || !k->IsReady() || (shownOnly && !k->IsVisible())) continue;
      k->ValidateTransforms(kStateBounds);
      const CPoint3D centre = k->bounds_.centre + k->localPosition_.Position();
      // The bits of c pick the corner's signs: 5 gives (1, -1, 1). All eight are needed because a
      // turned box has other extremes along the parent's axes.
      for (int c = 0; c < 8; ++c) {
        const CPoint3D sign((c & 1) ? 1 : -1, (c & 2) ? 1 : -1, (c & 4) ? 1 : -1);
        CPoint3D corner;
        k->localPosition_.orientation.Rotate(Times(sign, k->bounds_.halfSize), corner);
        corner += centre;
        if (!any) {
          lo = hi = corner;
          any = true;
        }
        for (int a = 0; a < 3; ++a) {
          lo[a] = std::fmin(lo[a], corner[a]);
          hi[a] = std::fmax(hi[a], corner[a]);
        }
      }
    }
    const CPoint3D s = Safe(localPosition_.Scale());
    if (any) {
      lo = Times(lo, s);
      hi = Times(hi, s);
    } else {
      // With no counted child the box is as wide as the scale and lies around the origin; a
      // primitive replaces it with its own extents below.
      lo = s * -0.5;
      hi = s * 0.5;
    }
    if (IsPrimitive()) {
      for (int a = 0; a < 3; ++a) {
        // A negative scale swaps the ends, hence fmin and fmax. With scale -2 and half extent 0.5,
        // e1 is 1 and e2 is -1.
        const double e1 = -s[a] * halfExtents_[a], e2 = s[a] * halfExtents_[a];
        const double ownLo = std::fmin(e1, e2), ownHi = std::fmax(e1, e2);
        lo[a] = any ? std::fmin(lo[a], ownLo) : ownLo;
        hi[a] = any ? std::fmax(hi[a], ownHi) : ownHi;
      }
    }
    for (int a = 0; a < 3; ++a) {
      bounds_.centre[a] = (lo[a] + hi[a]) / 2.0;
      // A negative scale can leave lo above hi: 2 and -6 give the centre -2 and the half size 4.
      bounds_.halfSize[a] = std::fabs((hi[a] - lo[a]) / 2.0);
    }
    stateFlags_ |= kStateBounds;
  }
}

// ---------------------------------------------------------------------------
// Frames.

void BvCmpnt::LocalToWorld(BvCmpntPosition& out, const BvCmpntPosition& record, const BvCmpnt* stop) {
  BvCmpntPosition copy = record;
  BvCmpnt* nearest = LayerParent(this);
  if (!nearest) {
    out = copy;
    return;
  }
  if (!stop) {
    // Validate the nearest ancestor's world position top down, each step
    // from an ancestor whose own parent chain is already valid, so that
    // deep trees are walked without recursion.
    while (!(nearest->stateFlags_ & kStateWorldPosition)) {
      // Each round makes the topmost stale ancestor valid, so three stale levels take three
      // rounds. Validating one calls back into this method, but its own nearest ancestor is valid
      // by then and the nesting ends there.
      BvCmpnt* top = nearest;
      for (BvCmpnt* up = LayerParent(top); up && !(up->stateFlags_ & kStateWorldPosition); up = LayerParent(up))
        top = up;
      top->ValidateTransforms(kStateWorldPosition);
    }
    copy.Concatenate(nearest->worldPosition_);
  } else {
    // With a stop the local placements are joined one by one, up to but not including it, since
    // the kept world positions also hold everything above the stop. A stop that is not an ancestor
    // lets the walk run to the root.
    for (BvCmpnt* a = links.parent; a && a != stop; a = a->links.parent) {
      if (a->layer_ != layer_) continue;
      a->ValidateTransforms(kStateLocalPosition);
      copy.Concatenate(a->localPosition_);
    }
  }
  out = copy;
}

void BvCmpnt::WorldToLocal(BvCmpntPosition& out, const BvCmpntPosition& world, bool ownFrame) {
  // Without ownFrame the result is what the component's own local position would be, in the frame
  // of its nearest ancestor on the layer; with no such ancestor, local and world are the same.
  BvCmpnt* frame = ownFrame ? this : LayerParent(this);
  BvCmpntPosition copy = world;
  if (frame) {
    frame->ValidateTransforms(kStateWorldPosition);
    copy.MakeRelativeTo(frame->worldPosition_);
  }
  out = copy;
}

void BvCmpnt::GetPositionIn(BvCmpntPosition& out, const BvCmpnt* reference) {
  if (reference) {
    ValidateTransforms(kStateLocalPosition);
    LocalToWorld(out, localPosition_, reference);
  } else {
    ValidateTransforms(kStateWorldPosition);
    out = worldPosition_;
  }
}

void BvCmpnt::LocalPointToWorld(CPoint3D& out, const CPoint3D& point, const BvCmpnt* stop, bool translate) {
  CPoint3D p = point;
  // Unlike LocalToWorld, this starts with the component's own placement. A valid world position
  // covers all that lies above, so it ends the walk; with a stop it cannot be used, as it would go
  // past it.
  for (BvCmpnt* r = this; r && r != stop; r = r->links.parent) {
    if (r->layer_ != layer_) continue;
    if (!stop && (r->stateFlags_ & kStateWorldPosition)) {
      p = Apply(r->worldPosition_, p, translate);
      break;
    }
    r->ValidateTransforms(kStateLocalPosition);
    p = Apply(r->localPosition_, p, translate);
  }
  out = p;
}

void BvCmpnt::WorldPointToLocal(CPoint3D& out, const CPoint3D& world, bool ownScale) {
  // Root first, in batches of the (up to) 16 topmost components not yet
  // processed: no recursion and no allocation whatever the depth.
  CPoint3D p = world;
  BvCmpnt* chain[kLayerChainSize];
  const BvCmpnt* stop = nullptr;
  for (;;) {
    // chain[0] is the lowest component of the batch and chain[n - 1] the topmost, so the inner
    // loop runs backwards. The next batch begins below chain[0], until the component itself has
    // been processed.
    const int n = LayerChain(stop, layer_, chain);
    if (n == 0) break;
    for (int i = n - 1; i >= 0; --i) {
      BvCmpnt* q = chain[i];
      q->ValidateTransforms(kStateLocalPosition);
      CPoint3D turned;
      q->localPosition_.orientation.RotateInverse(p - q->localPosition_.Position(), turned);
      p = turned;
      if (q != this || ownScale) {
        // Division by scale and half extent leaves 1 at the surface of the component's own
        // extents: with scale 2 and half extent 4, 8 becomes 4 and then 1. Without ownScale this
        // step is skipped for the component itself but still done for its ancestors.
        p = Over(p, Safe(q->localPosition_.Scale()));
        // A flat axis (half extent 0) stays undivided.
        for (int a = 0; a < 3; ++a)
          if (q->halfExtents_[a] != 0.0) p[a] /= q->halfExtents_[a];
      }
    }
    stop = chain[0];
    if (stop == this) break;
  }
  out = p;
}

// The input is relative to the parent, so the component's own orientation plays no part. Without a
// stop the nearest ancestor's world orientation already includes those above it and one product is
// enough.
void BvCmpnt::LocalOrientationToWorld(CQuaternion& q, const BvCmpnt* stop) {
  CQuaternion result = q;
  for (BvCmpnt* a = links.parent; a && a != stop; a = a->links.parent) {
    if (a->layer_ != layer_) continue;
    if (!stop) {
      a->ValidateTransforms(kStateWorldPosition);
      CQuaternion turned;
      a->worldPosition_.orientation.Multiply(result, turned);
      result = turned;
      break;
    }
    a->ValidateTransforms(kStateLocalPosition);
    CQuaternion turned;
    a->localPosition_.orientation.Multiply(result, turned);
    result = turned;
  }
  q = result;
}

// Expects a point already in the component's axes and relative to its position: just the scale and
// half extents are divided out, as in the last step of WorldPointToLocal.
void BvCmpnt::PointToUnitFrame(CPoint3D& point) {
  ValidateTransforms(kStateLocalPosition);
  point = Over(point, Safe(localPosition_.Scale()));
  for (int a = 0; a < 3; ++a)
    if (halfExtents_[a] != 0.0) point[a] /= halfExtents_[a];
}

// ---------------------------------------------------------------------------
// Boxes.

void BvCmpnt::GetBoundingBox(BvCmpntBox& out, bool keepScaled, double grow, double minimum) {
  ValidateTransforms(kStateBounds);
  BvCmpntBox box = bounds_;
  for (int a = 0; a < 3; ++a) {
    // Grow and minimum apply while the box still has its own scale, so they are in the parent's
    // units: half size 3 with grow 1 and scale 2 comes out as 2 when unscaled.
    if (grow > 0.0) box.halfSize[a] += grow;
    if (minimum > 0.0 && box.halfSize[a] < minimum) box.halfSize[a] = minimum;
  }
  if (!keepScaled) {
    const CPoint3D s = Safe(localPosition_.Scale());
    box.centre = Over(box.centre, s);
    box.halfSize = Over(box.halfSize, s);
  }
  out = box;
}

void BvCmpnt::ValidateWorldBox() {
  constexpr uint32_t kBoxValid = kStateLocalPosition | kStateWorldPosition | kStateBounds | kStateWorldBox;
  // All four flags are tested, so clearing any one of the three inputs makes the box stale even
  // though kStateWorldBox itself stays set.
  if ((stateFlags_ & kBoxValid) == kBoxValid) return;
  // The world position stands for the frames above: any move of an
  // ancestor on the layer makes it stale.
  ValidateTransforms(kStateLocalPosition | kStateWorldPosition | kStateBounds);
  BvCmpntPosition box;
  box.orientation = localPosition_.orientation;
  const CQuaternion& q = box.orientation;
  if (q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w != 0.0) box.orientation.Normalize();
  box.anglesKept = 0;
  // The box is written as a placement whose scale is its full size, so LocalToWorld can carry it
  // up like a local position.
  box.SetScale(bounds_.halfSize * 2.0);
  CPoint3D turned;
  box.orientation.Rotate(bounds_.centre, turned);
  box.SetPosition(localPosition_.Position() + turned);
  BvCmpntPosition world;
  LocalToWorld(world, box, nullptr);
  worldBox_.centre = world.Position();
  worldBox_.size = world.Scale();
  worldBox_.orientation = world.orientation;
  stateFlags_ |= kStateWorldBox;
}

void BvCmpnt::GetOrientedBox(BvCmpntPosition& out) {
  ValidateWorldBox();
  BvCmpntPosition box;
  box.SetPosition(worldBox_.centre);
  box.SetScale(worldBox_.size);
  box.orientation = worldBox_.orientation;
  box.anglesKept = 0;
  out = box;
}

void BvCmpnt::BuildCollisionBox(double grow, CPoint3D& centre, CPoint3D& half, CQuaternion& orientation,
                                double minimum) {
  ValidateWorldBox();
  centre = worldBox_.centre;
  half = worldBox_.size * 0.5;
  for (int a = 0; a < 3; ++a) {
    if (grow > 0.0) half[a] += grow;
    if (minimum > 0.0 && half[a] < minimum) half[a] = minimum;
  }
  orientation = worldBox_.orientation;
}

CPoint3D BvCmpnt::GetCubePointOfBox(const BvCmpntBox& box, int index) {
  return Times(CubeDirection(index), box.halfSize) + box.centre;
}

void BvCmpnt::GetCubePoint(double grow, CPoint3D& out, int index) {
  ValidateTransforms(kStateBounds);
  const CPoint3D s = Safe(localPosition_.Scale());
  CPoint3D half = bounds_.halfSize;
  if (grow > 0.0) half += CPoint3D(grow, grow, grow);
  // The bounds include the component's scale; dividing it out gives a point that the world
  // transform, which applies the scale again, puts in the right place.
  out = Over(Times(CubeDirection(index), half), s) + Over(bounds_.centre, s);
}

int BvCmpnt::FindNearestCubePoint(double reach, const CPoint3D& point, uint32_t mask, CPoint3D& direction) {
  CPoint3D centre, half;
  CQuaternion q;
  BuildCollisionBox(reach, centre, half, q, 1.0);
  int best = -1;
  if (half.LengthSquared() > (point - centre).LengthSquared()) {
    ValidateTransforms(kStateWorldTransform);
    CMatrix4D world;
    worldPosition_.ToTransform(world);
    // Points farther off than sqrt(10) times reach do not count: for a reach of 2 the squared
    // limit is 40. The strict comparison lets the lowest index win a tie.
    double bestDistance = 10.0 * reach * reach;
    for (int i = 0; i < 27; ++i) {
      if (!(mask & (1u << i))) continue;
      CPoint3D local, w;
      GetCubePoint(reach, local, i);
      world.TransformPoint(local, w);
      const double d = (w - point).LengthSquared();
      if (d < bestDistance) {
        bestDistance = d;
        best = i;
      }
    }
  }
  // The direction is zero for no match and also for index 13, the centre, so the returned index
  // tells the two apart.
  direction = best < 0 ? CPoint3D() : CubeDirection(best);
  return best;
}

// ---------------------------------------------------------------------------
// Hit tests.

int BvCmpnt::HitTest(const CRay3D& ray, int32_t layer, double grow, double minimum, CPoint3D& point,
                     CPoint3D& normal) {
  // On another layer point and normal are left as they were; on a miss RayBox sets them to zero.
  if (layer != layer_) return -1;
  CPoint3D centre, half;
  CQuaternion q;
  BuildCollisionBox(grow, centre, half, q, minimum);
  return RayBox(ray, centre, half, q, point, normal);
}

int BvCmpnt::HitTestAxisHandles(double h, const CRay3D& ray, LayerId layer, CPoint3D& point, int& cubeIndex) {
  point = CPoint3D();
  cubeIndex = -1;
  if (layer != layer_) return -1;
  ValidateTransforms(kStateWorldPosition);
  // The handles stand at the component's world position, not at the centre of its box, which
  // supplies just the orientation.
  const CPoint3D origin = worldPosition_.Position();
  CPoint3D centre, half;
  CQuaternion q;
  BuildCollisionBox(0.0, centre, half, q, 0.0);
  double t = ray.direction.Dot(origin - ray.start);
  if (t < 0.0) t = 0.0;
  // 169 is 13 squared. The farthest corner of a handle lies 7 + 5.5 = 12.5 h along its axis and
  // 1.8 h to both sides, about 12.76 h away, so no handle reaches outside this sphere.
  if ((ray.PointAt(t) - origin).LengthSquared() > 169.0 * h * h) return -1;

  struct Handle {
    CPoint3D offset, half;
    int index;
  };
  const double a = 1.8 * h, b = 5.5 * h, o = 7.0 * h;
  // 22, 16 and 14 are the cube indices of +z, +y and +x, in the order of the handles here. Each
  // handle runs from 1.5 h to 12.5 h along its axis, leaving the middle free.
  const Handle handles[3] = {{{0, 0, o}, {a, a, b}, 22}, {{0, o, 0}, {a, b, a}, 16}, {{o, 0, 0}, {b, a, a}, 14}};
  int best = -1;
  double bestDistance = 0.0;
  for (const Handle& handle : handles) {
    CPoint3D turned, hit, normal;
    q.Rotate(handle.offset, turned);
    const int face = RayBox(ray, origin + turned, handle.half, q, hit, normal);
    if (face < 0) continue;
    const double d = (hit - ray.start).LengthSquared();
    if (best >= 0 && !(d < bestDistance)) continue;
    best = face;
    bestDistance = d;
    point = hit;
    cubeIndex = handle.index;
  }
  return best;
}

bool BvCmpnt::GetDepthRangeInRect(const CMatrix4D& viewProjection, const CMatrix4D& depth, int width, int height,
                                  double range[2], const BvRect& rect) {
  ValidateTransforms(kStateLocalPosition | kStateWorldPosition | kStateWorldTransform | kStateBounds);
  CMatrix4D world;
  worldPosition_.ToTransform(world);
  const CPoint3D half = Over(bounds_.halfSize, Safe(localPosition_.Scale()));
  const double* m = viewProjection.m;
  const double* d = depth.m;
  bool any = false;
  for (int c = 0; c < 8; ++c) {
    const CPoint3D sign((c & 1) ? 1 : -1, (c & 2) ? 1 : -1, (c & 4) ? 1 : -1);
    CPoint3D w;
    world.TransformPoint(bounds_.centre + Times(sign, half), w);
    const double cx = m[0] * w.x + m[4] * w.y + m[8] * w.z + m[12];
    const double cy = m[1] * w.x + m[5] * w.y + m[9] * w.z + m[13];
    const double cw = m[3] * w.x + m[7] * w.y + m[11] * w.z + m[15];
    if (cw == 0.0) continue;
    // Maps -1 to 1 onto the picture: in a width of 800, 0.5 becomes 600. The y axis is turned
    // over, so +1 is the top row.
    const int sx = static_cast<int>((cx / cw + 1.0) * (width * 0.5));
    const int sy = static_cast<int>(height - (cy / cw + 1.0) * (height * 0.5));
    // Just the corners that fall inside the rectangle count, with right and bottom excluded; if
    // none does, range is left unset and the result is false.
    if (sx < rect.left || sx >= rect.right || sy < rect.top || sy >= rect.bottom) continue;
    const double z = d[2] * w.x + d[6] * w.y + d[10] * w.z + d[14];
    if (!any) {
      range[0] = range[1] = z;
      any = true;
    }
    range[0] = std::fmin(range[0], z);
    range[1] = std::fmax(range[1], z);
  }
  return any;
}

bool BvCmpnt::HasShownLeaf(bool includeSelf) {
  if (links.firstChild) {
    const bool shownOnly = IsComponent() || HasOwningComponent();
    for (BvCmpnt* k = links.firstChild; k; k = k->links.next)
      if (k->layer_ == layer_ && k->IsReady() && (!shownOnly || k->IsVisible()) && k->HasShownLeaf(true)) return true;
    return false;
  }
  if (!includeSelf || !IsReady()) return false;
  const bool mustBeVisible = (links.parent && links.parent->IsComponent()) || HasOwningComponent();
  return !mustBeVisible || IsVisible();
}

// ---------------------------------------------------------------------------
// Changes.

void BvCmpnt::InvalidateBounds(bool includeSelf) {
  NoteComponentMoved(this);
  for (BvCmpnt* n = includeSelf ? this : links.parent; n; n = n->links.parent) {
    if (n->layer_ != layer_) continue;
    n->stateFlags_ &= ~kStateBounds;
    n->NormaliseStateFlags();
  }
}

void BvCmpnt::InvalidateGraphics() {
  if (host_) host_->InvalidateSubtree(this);
}

void BvCmpnt::RefreshChildTransforms() {
  NoteComponentMoved(this);
  // Done before the world flags are cleared below: a descendant holding just a world position
  // would otherwise have neither valid, and ValidateTransforms would then take its old local
  // position as the truth.
  for (BvCmpnt* n = links.firstChild; n; n = NextBelow(n, this))
    if (n->layer_ == layer_ && !(n->stateFlags_ & kStateLocalPosition)) n->ValidateTransforms(kStateLocalPosition);
  stateFlags_ &= ~(kStateWorldTransform | kStateLocalTransform | kStateGraphicsBuilt);
  NormaliseStateFlags();
  for (BvCmpnt* n = links.firstChild; n; n = NextBelow(n, this)) {
    if (n->layer_ != layer_) continue;
    n->stateFlags_ &= ~(kStateWorldPosition | kStateWorldTransform | kStateGraphicsBuilt);
    n->NormaliseStateFlags();
  }
  InvalidateGraphics();
}

void BvCmpnt::LocalPositionChanged() {
  // InvalidateBounds(true), then RefreshChildTransforms, in one pass: the
  // move is noted once, the children are walked only when there are any.
  NoteComponentMoved(this);
  for (BvCmpnt* n = this; n; n = n->links.parent)
    if (n->layer_ == layer_) n->stateFlags_ = Normalised(n->stateFlags_ & ~kStateBounds);
  if (links.firstChild) {
    for (BvCmpnt* n = links.firstChild; n; n = NextBelow(n, this))
      if (n->layer_ == layer_ && !(n->stateFlags_ & kStateLocalPosition)) n->ValidateTransforms(kStateLocalPosition);
  }
  stateFlags_ = Normalised(stateFlags_ & ~(kStateWorldTransform | kStateLocalTransform | kStateGraphicsBuilt));
  if (links.firstChild) {
    for (BvCmpnt* n = links.firstChild; n; n = NextBelow(n, this)) {
      if (n->layer_ != layer_) continue;
      n->stateFlags_ = Normalised(n->stateFlags_ & ~(kStateWorldPosition | kStateWorldTransform | kStateGraphicsBuilt));
    }
  }
  // Marks the subtree's graphics for rebuilding; the flags changed below
  // are none that the marking reads.
  InvalidateGraphics();
  // The component's own world position goes stale last, because the pass over the children may
  // have needed it to work out their local positions.
  stateFlags_ = Normalised((stateFlags_ & ~(kStateWorldPosition | kStateLocalTransform | kStateBounds)) |
                           kStateLocalPosition);
}

// ---------------------------------------------------------------------------
// Setters.

void BvCmpnt::SetLocalPosition(double x, double y, double z) {
  bvcmp::TreeHostHold hold(host_);
  // A world setter may have left the local position stale, and this call replaces one part of it,
  // so the others must be current first.
  ValidateLocalPosition();
  // Called before the write, so descendants that hold just a world position get their local one
  // against the old placement and then move along with the component. The setters below that
  // change part of the placement keep the same order.
  LocalPositionChanged();
  localPosition_.SetPosition({x, y, z});
}

void BvCmpnt::MoveLocalPosition(const CPoint3D& by) {
  bvcmp::TreeHostHold hold(host_);
  ValidateLocalPosition();
  const CPoint3D to = localPosition_.Position() + by;
  LocalPositionChanged();
  localPosition_.SetPosition(to);
}

void BvCmpnt::SetLocalScale(double x, double y, double z) {
  bvcmp::TreeHostHold hold(host_);
  ValidateLocalPosition();
  LocalPositionChanged();
  localPosition_.SetScale({x, y, z});
}

void BvCmpnt::SetLocalQuaternion(const CQuaternion& q) {
  bvcmp::TreeHostHold hold(host_);
  ValidateLocalPosition();
  LocalPositionChanged();
  localPosition_.SetQuaternion(q, false);
}

void BvCmpnt::SetLocalEuler(double ax, double ay, double az) {
  bvcmp::TreeHostHold hold(host_);
  ValidateLocalPosition();
  LocalPositionChanged();
  localPosition_.SetEuler(ax, ay, az);
}

void BvCmpnt::RotateLocal(const CQuaternion& r, const CPoint3D& pivot, bool absolute, bool pivotRelative) {
  bvcmp::TreeHostHold hold(host_);
  ValidateLocalPosition();
  LocalPositionChanged();
  localPosition_.Rotate(r, pivot, absolute, pivotRelative);
}

void BvCmpnt::RotateLocalAboutAxis(double angle, const CPoint3D& axis, const CPoint3D& pivot) {
  bvcmp::TreeHostHold hold(host_);
  ValidateLocalPosition();
  LocalPositionChanged();
  localPosition_.RotateAboutAxis(angle, axis, pivot);
}

void BvCmpnt::SetLocalPositionRecord(const BvCmpntPosition& position) {
  bvcmp::TreeHostHold hold(host_);
  // The whole record is replaced, so the old one need not be valid. The world bits are cleared at
  // once, since they belonged to the old placement.
  localPosition_ = position;
  stateFlags_ = (stateFlags_ | kStateLocalPosition) &
                ~(kStateWorldPosition | kStateWorldTransform | kStateLocalTransform);
  LocalPositionChanged();
}

void BvCmpnt::InterpolateLocalPosition(const BvCmpntPosition& start, const BvCmpntPosition& end, double t, bool arc) {
  bvcmp::TreeHostHold hold(host_);
  BvCmpntPosition::Interpolate(localPosition_, t, start, end, arc);
  stateFlags_ = (stateFlags_ | kStateLocalPosition) &
                ~(kStateWorldPosition | kStateWorldTransform | kStateLocalTransform);
  LocalPositionChanged();
}

namespace {
// The flags after a world setter: the world position is the truth.
uint32_t WorldIsTruth(uint32_t flags) {
  // The local position is then worked back on demand by ValidateTransforms, and the transforms and
  // bounds go stale with it.
  return (flags & ~(kStateLocalPosition | kStateWorldTransform | kStateLocalTransform | kStateBounds)) |
         kStateWorldPosition;
}
}  // namespace

void BvCmpnt::SetWorldPosition(double x, double y, double z) {
  bvcmp::TreeHostHold hold(host_);
  // Just the point is replaced, so the world scale and orientation have to be current before it.
  // SetWorldPositionRecord replaces the whole record and does without this step.
  ValidateTransforms(kStateWorldPosition);
  InvalidateBounds(true);
  RefreshChildTransforms();
  worldPosition_.SetPosition({x, y, z});
  stateFlags_ = WorldIsTruth(stateFlags_);
  NormaliseStateFlags();
  InvalidateGraphics();
}

void BvCmpnt::SetWorldScale(double x, double y, double z) {
  bvcmp::TreeHostHold hold(host_);
  ValidateTransforms(kStateWorldPosition);
  InvalidateBounds(true);
  RefreshChildTransforms();
  worldPosition_.SetScale({x, y, z});
  stateFlags_ = WorldIsTruth(stateFlags_);
  NormaliseStateFlags();
  InvalidateGraphics();
}

void BvCmpnt::SetWorldPositionRecord(const BvCmpntPosition& position) {
  bvcmp::TreeHostHold hold(host_);
  InvalidateBounds(true);
  RefreshChildTransforms();
  worldPosition_ = position;
  stateFlags_ = WorldIsTruth(stateFlags_);
  NormaliseStateFlags();
  InvalidateGraphics();
}

void BvCmpnt::SetLayer(LayerId layer, bool force) {
  bvcmp::TreeHostHold hold(host_);
  if (layer == layer_ && !force) return;
  NoteGeometryChange();
  // Which ancestor a local position is relative to depends on the layer, so every stale one in the
  // subtree is worked out while the old layer is still set.
  for (BvCmpnt* n = this; n; n = NextBelow(n, this)) n->ValidateTransforms(kStateLocalPosition);
  InvalidateBounds(true);
  for (BvCmpnt* n = this; n; n = NextBelow(n, this)) {
    const LayerId old = n->layer_;
    n->layer_ = layer;
    for (BvCmpnt* a = n; a; a = a->links.parent) {
      if (a->layer_ != layer) continue;
      a->stateFlags_ &= ~kStateBounds;
      a->NormaliseStateFlags();
    }
    n->RefreshChildTransforms();
    n->stateFlags_ = (n->stateFlags_ & ~(kStateWorldPosition | kStateLocalTransform | kStateBounds)) |
                     kStateLocalPosition;
    n->NormaliseStateFlags();
    n->InvalidateGraphics();
    if (host_) host_->MarkLayerDirty(old);
  }
  // In the loop the children of a component may still have had their old layer when it was
  // refreshed, and were then passed over; now the whole subtree is on the new one.
  RefreshChildTransforms();
  InvalidateGraphics();
}

// ---------------------------------------------------------------------------
// Validated copies.

void BvCmpnt::GetWorldTransform(CMatrix4D& out) {
  ValidateTransforms(kStateWorldTransform);
  worldPosition_.ToTransform(out);
}

BvCmpntPosition BvCmpnt::GetWorldPositionRecord() {
  ValidateTransforms(kStateWorldPosition);
  return worldPosition_;
}

BvCmpntPosition BvCmpnt::GetLocalPositionRecord() {
  ValidateLocalPosition();
  return localPosition_;
}

CPoint3D BvCmpnt::GetLocalScale() {
  ValidateLocalPosition();
  // The scale as stored, so a zero stays zero; the small-factor rule of Safe is applied where a
  // scale is used for calculating.
  return localPosition_.Scale();
}
