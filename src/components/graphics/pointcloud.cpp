/*
 * Turns arrays of coordinates and colours into vertex arrays and draws them with the fixed GL
 * pipeline. The setters store vertices and clear the normals flag; Draw later fills in whatever
 * colours or normals are missing, so that cost falls on the first draw after a change. A stride_
 * of 0 means loose points in one sequence; otherwise stride_ is the vertex count of one triangle
 * strip, and inner grid rows are stored twice, once in each strip they border. FillColours,
 * ComputeNormals, GridPoint, GridNormal and FollowTracked take no lock themselves and rely on
 * their caller holding the tree lock.
 */
#include "components/graphics/pointcloud.h"

#include <algorithm>
#include <cmath>

#include "base/lock/timedlock.h"
#include "components/graphics/mangfx.h"
#include "components/manager/cmpntman.h"
#include "components/model/cmpnt.h"
#include "graphics/context/gfxcontext.h"
#include "platform/gl/gldefs.h"

namespace bvcmp {

namespace {

// 0xAABBGGRR, alpha = 1 - AA / 255.
CPoint4D Unpack(uint32_t word) {
  // For example 0x80FF0000 gives red 0, green 0, blue 1 and alpha 1 - 128/255, about 0.5; a top
  // byte of 0 is fully opaque.
  return CPoint4D(static_cast<float>(word & 0xFF) / 255.0f, static_cast<float>((word >> 8) & 0xFF) / 255.0f,
                  static_cast<float>((word >> 16) & 0xFF) / 255.0f,
                  1.0f - static_cast<float>(word >> 24) / 255.0f);
}

CPoint3D Cross(const CPoint3D& a, const CPoint3D& b) {
  return CPoint3D(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x);
}

// A zero vector comes back unchanged instead of dividing by zero, so a degenerate triangle gets a
// zero normal.
CPoint3D Normalised(const CPoint3D& v) {
  const double length = v.Length();
  return length != 0 ? v * (1 / length) : v;
}

}  // namespace

BvCmpntPointCloud::BvCmpntPointCloud(BvCmpntMan& manager) : manager_(manager) {
  // Halves the coordinates on every axis, so values that UnitScale mapped onto -1 to 1 span one
  // unit, -0.5 to 0.5, before transform_ applies.
  baseScale_.m[0] = baseScale_.m[5] = baseScale_.m[10] = 0.5;
  manager_.Gfx().RegisterPointCloud(this);
}

BvCmpntPointCloud::~BvCmpntPointCloud() {
  // Once orphaned, manager_ may refer to a destroyed object, so this test must come before any use
  // of it.
  if (Orphaned()) return;
  manager_.Gfx().UnregisterPointCloud(this);
  manager_.MarkLayerDirty(layer_);
}

void BvCmpntPointCloud::SetTracked(uint32_t handle) {
  ScopedLock tree(manager_.TreeLock());
  tracked_ = handle;
}

uint32_t BvCmpntPointCloud::Tracked() {
  ScopedLock tree(manager_.TreeLock());
  return tracked_;
}

BvCmpntPosition BvCmpntPointCloud::GetPos() {
  ScopedLock tree(manager_.TreeLock());
  BvCmpntPosition world;
  if (tracked_ != 0 && BvCmpnt::GetWorldBoxPosition(tracked_, world)) return world;
  return position_;
}

int32_t BvCmpntPointCloud::GetLayer() {
  ScopedLock tree(manager_.TreeLock());
  // When the handle no longer resolves, the answer is layer_, which FollowTracked last set from
  // the component.
  if (BvCmpnt* c = tracked_ != 0 ? BvCmpnt::FromHandleOrPosition(tracked_) : nullptr) return c->GetLayer();
  return layer_;
}

// Overwrites layer_ and transform_ with the tracked object's, so anything that depends on them
// must be read after this call.
bool BvCmpntPointCloud::FollowTracked() {
  if (tracked_ == 0) return false;
  // An object that went keeps the last layer and transform.
  if (BvCmpnt* c = BvCmpnt::FromHandleOrPosition(tracked_)) layer_ = c->GetLayer();
  CMatrix4D world;
  if (BvCmpnt::GetWorldTransformOf(tracked_, world)) transform_ = world;
  return true;
}

void BvCmpntPointCloud::SetPosCopy(const BvCmpntPosition& position) {
  ScopedLock tree(manager_.TreeLock());
  // Tracking has to end here, or the next draw would replace transform_ with the tracked object's
  // frame.
  tracked_ = 0;
  position_ = position;
  position_.scaleX /= 2;
  position_.scaleY /= 2;
  position_.scaleZ /= 2;
  position_.ToTransform(transform_);
}

void BvCmpntPointCloud::SetMode(uint32_t mode) {
  ScopedLock tree(manager_.TreeLock());
  mode_ = mode;
}

void BvCmpntPointCloud::SetPointLight(bool on) {
  ScopedLock tree(manager_.TreeLock());
  pointLight_ = on;
}

void BvCmpntPointCloud::SetVisible(bool on) {
  ScopedLock tree(manager_.TreeLock());
  visible_ = on;
}

void BvCmpntPointCloud::SetLayer(int32_t layer) {
  ScopedLock tree(manager_.TreeLock());
  if (layer == layer_) return;
  // The layer being left is marked so that it repaints without the cloud; Update marks the layer
  // the cloud is on now.
  manager_.MarkLayerDirty(layer_);
  layer_ = layer;
}

// The drawing moves the layer after the tracked component: read under the lock.
void BvCmpntPointCloud::Update() {
  ScopedLock tree(manager_.TreeLock());
  manager_.MarkLayerDirty(layer_);
}

// `step` is the distance in elements between samples, so interleaved xyz data uses step 3 with
// three offset pointers. Colours already set stay with their indices, and FillColours later covers
// the added points.
bool BvCmpntPointCloud::SetPoints(const float* x, const float* y, const float* z, size_t step, size_t count) {
  ScopedLock tree(manager_.TreeLock());
  try {
    // The only step that can throw, and it leaves Size() alone; the Resize after it finds the
    // capacity ready, so nothing has changed when false is returned.
    points_.Reserve(count);
  } catch (const std::bad_alloc&) {
    return false;
  }
  points_.Resize(count);
  for (size_t i = 0; i < count; ++i) points_[i] = CPoint3D(x[i * step], y[i * step], z[i * step]);
  count_ = count;
  stride_ = 0;
  state_ &= ~kNormalsValid;
  return true;
}

bool BvCmpntPointCloud::SetGrid(const float* x, const float* y, const float* z, size_t step, int width,
                                size_t count) {
  ScopedLock tree(manager_.TreeLock());
  const size_t d = width > 0 ? static_cast<size_t>(width) : 1;
  // Drops an incomplete last row. With width 3 and count 10 there are 3 rows, hence 2 strips of 6
  // vertices and 12 vertices in all; fewer than two rows give an empty grid.
  const size_t rows = (count - count % d) / d;
  const size_t strips = rows > 0 ? rows - 1 : 0;
  try {
    points_.Reserve((2 * d + 2) * strips);
  } catch (const std::bad_alloc&) {
    return false;
  }
  points_.Resize(2 * d * strips);
  auto point = [&](size_t r, size_t j) {
    const size_t e = (r * d + j) * step;
    return CPoint3D(x[e], y[e], z[e]);
  };
  for (size_t k = 0; k < strips; ++k)
    for (size_t j = 0; j < d; ++j) {
      // Even vertices come from row k and odd ones from row k + 1, the zigzag order a triangle
      // strip needs. The other grid functions depend on this layout.
      points_[k * 2 * d + 2 * j] = point(k, j);
      points_[k * 2 * d + 2 * j + 1] = point(k + 1, j);
    }
  count_ = 2 * d * strips;
  stride_ = 2 * d;
  state_ &= ~kNormalsValid;
  return true;
}

// Here `height` counts strips, not rows of points: width 3 and height 2 give 3 rows of 3 points.
// `width` still counts points.
bool BvCmpntPointCloud::SetGridFlat(const CPoint3D& origin, const CPoint3D& xStep, const CPoint3D& yStep, int width,
                                    int height) {
  ScopedLock tree(manager_.TreeLock());
  const size_t d = width > 0 ? static_cast<size_t>(width) : 1;
  const size_t m = height > 0 ? static_cast<size_t>(height) : 0;
  try {
    points_.Reserve(2 * d * m);
  } catch (const std::bad_alloc&) {
    return false;
  }
  points_.Resize(2 * d * m);
  for (size_t k = 0; k < m; ++k)
    for (size_t j = 0; j < d; ++j) {
      const CPoint3D p = origin + yStep * double(k) + xStep * double(j);
      points_[k * 2 * d + 2 * j] = p;
      points_[k * 2 * d + 2 * j + 1] = p + yStep;
    }
  count_ = 2 * d * m;
  stride_ = 2 * d;
  state_ &= ~kNormalsValid;
  return true;
}

// Reads a grid point from the even vertices of its own strip; the last row starts no strip, so it
// comes from the odd vertices of the strip before. With stride 6 and 2 strips, row 2 column 1 is
// vertex 1 * 6 + 2 + 1 = 9. Rows run from 0 to the strip count, and callers must stay within that.
CPoint3D BvCmpntPointCloud::GridPoint(long row, long column) const {
  const long strips = static_cast<long>(count_ / stride_);
  if (row < strips) return points_[row * stride_ + 2 * column];
  return points_[(row - 1) * stride_ + 2 * column + 1];
}

// Recovers row and column from the vertex number, then crosses the differences between the
// neighbours on either side. Vertex 9 with stride 6 is column 1 of row 2. At an edge the point
// itself stands in for the absent neighbour, giving a one-sided difference.
void BvCmpntPointCloud::GridNormal(size_t vertex) {
  const long strips = static_cast<long>(count_ / stride_);
  const long columns = static_cast<long>(stride_ / 2);
  const long within = static_cast<long>(vertex % stride_);
  const long j = within / 2;
  const long r = static_cast<long>(vertex / stride_) + (within & 1);
  const CPoint3D here = GridPoint(r, j);
  const CPoint3D up = r + 1 <= strips ? GridPoint(r + 1, j) : here;
  const CPoint3D down = r >= 1 ? GridPoint(r - 1, j) : here;
  const CPoint3D right = j + 1 < columns ? GridPoint(r, j + 1) : here;
  const CPoint3D left = j >= 1 ? GridPoint(r, j - 1) : here;
  normals_[vertex] = Normalised(Cross(up - down, right - left));
}

bool BvCmpntPointCloud::ComputeNormals() {
  try {
    normals_.Resize(points_.Size());
  } catch (const std::bad_alloc&) {
    return false;
  }
  if (stride_ != 0) {
    for (size_t v = 0; v < count_; ++v) GridNormal(v);
  } else if (count_ >= 3) {
    // The normal of the triangle on vertices a, a + 1 and a + 2, so a + 2 must be below count_.
    // Inner vertices use the triangle they are the middle of; the two ends borrow the nearest one.
    auto triangle = [this](size_t a) {
      return Normalised(Cross(points_[a + 1] - points_[a], points_[a + 2] - points_[a + 1]));
    };
    normals_[0] = triangle(0);
    for (size_t i = 1; i + 1 < count_; ++i) normals_[i] = triangle(i - 1);
    normals_[count_ - 1] = triangle(count_ - 3);
    // The winding of a triangle strip alternates.
    for (size_t i = 1; i + 1 < count_; i += 2) normals_[i] = normals_[i] * -1.0;
  }
  state_ |= kNormalsValid;
  return true;
}

void BvCmpntPointCloud::SetGridPoint(int column, int row, const CPoint3D& point) {
  ScopedLock tree(manager_.TreeLock());
  if (stride_ == 0 || column < 0 || static_cast<size_t>(column) >= stride_ / 2 || row < 0) return;
  const size_t first = static_cast<size_t>(row) * stride_ + 2 * static_cast<size_t>(column);
  const bool hasFirst = first < count_;
  // The same point in the strip above: with stride 6, column 1 of row 1 is vertex 8 and also
  // vertex 3. Testing the row first keeps the unsigned subtraction from wrapping for row 0. The
  // last row has this copy only.
  const bool hasSecond = row >= 1 && first - stride_ + 1 < count_;
  if (hasFirst) points_[first] = point;
  if (hasSecond) points_[first - stride_ + 1] = point;
  if (state_ & kNormalsValid) {
    if (hasFirst) GridNormal(first);
    if (hasSecond) GridNormal(first - stride_ + 1);
  }
}

bool BvCmpntPointCloud::FillColours() {
  // Per-point colours already present are kept: with 100 colours and 150 points, only 100 to 149
  // take the whole colour. Without the flag, old contents are stale and everything is refilled.
  const size_t from = (state_ & kPointColours) ? std::min(colours_.Size(), count_) : 0;
  if ((state_ & kPointColours) && colours_.Size() >= count_) return true;
  try {
    colours_.Resize(std::max(points_.Size(), count_));
  } catch (const std::bad_alloc&) {
    return false;
  }
  for (size_t i = from; i < count_; ++i) colours_[i] = whole_;
  state_ |= kPointColours;
  return true;
}

void BvCmpntPointCloud::SetGridColor(int column, int row, uint32_t colour) {
  ScopedLock tree(manager_.TreeLock());
  // Filling first gives all other points a defined colour. It happens before the range check, so a
  // call outside the grid still switches per-point colours on.
  if (!FillColours()) return;
  if (stride_ == 0 || column < 0 || static_cast<size_t>(column) >= stride_ / 2 || row < 0) return;
  const size_t first = static_cast<size_t>(row) * stride_ + 2 * static_cast<size_t>(column);
  const CPoint4D c = Unpack(colour);
  if (first < count_) colours_[first] = c;
  if (row >= 1 && first - stride_ + 1 < count_) colours_[first - stride_ + 1] = c;
}

void BvCmpntPointCloud::SetColor(uint32_t colour) {
  ScopedLock tree(manager_.TreeLock());
  whole_ = Unpack(colour);
  // Clearing the flag is enough; the next draw refills the array from whole_.
  state_ &= ~kPointColours;
}

bool BvCmpntPointCloud::SetColors(const uint32_t* values, size_t count) {
  ScopedLock tree(manager_.TreeLock());
  if (count == 0 || values == nullptr) {
    // Nothing to read: per-point colours, each the whole colour.
    state_ &= ~kPointColours;
    return FillColours();
  }
  const size_t size = points_.Size();
  if (size == 0) {
    state_ |= kPointColours;
    return true;
  }
  try {
    colours_.Resize(size);
  } catch (const std::bad_alloc&) {
    return false;
  }
  const float m = static_cast<float>(count);
  if (stride_ != 0) {
    // stride_ + count_ is twice the number of grid points, so one colour per point gives a scale
    // of 0.5. For a 3 by 3 grid, 9 / (6 + 12) = 0.5: vertex 2 takes value 1, and odd vertex 3,
    // moved on by stride_ - 1, takes (3 + 5) * 0.5 = 4, the point below it.
    const float scale = m / static_cast<float>(stride_ + count_);
    for (size_t i = 0; i < size; ++i) {
      const bool odd = (i & 1) != 0;
      size_t index = static_cast<size_t>(static_cast<float>(i + (odd ? stride_ - 1 : 0)) * scale);
      // If an odd vertex's index reaches the end, it uses the colour of the even vertex before it;
      // the clamp below bounds what remains.
      if (index >= count) index = static_cast<size_t>(static_cast<float>(i - (odd ? 1 : 0)) * scale);
      colours_[i] = Unpack(values[std::min(index, count - 1)]);
    }
  } else {
    const float scale = m / static_cast<float>(size);
    for (size_t i = 0; i < size; ++i) {
      const size_t index = static_cast<size_t>(scale * static_cast<float>(i));
      colours_[i] = Unpack(values[std::min(index, count - 1)]);
    }
  }
  // Points added by a later, larger SetPoints are filled with this first colour.
  whole_ = colours_[0];
  state_ |= kPointColours;
  return true;
}

void BvCmpntPointCloud::UnitScale(float* values, size_t step, size_t count, double& centre, double& range) {
  centre = range = 0;
  if (count == 0) return;
  float low = values[0], high = values[0];
  for (size_t i = 0; i < count; ++i) {
    low = std::min(low, values[i * step]);
    high = std::max(high, values[i * step]);
  }
  range = static_cast<double>(high) - low;
  centre = (static_cast<double>(low) + high) / 2;
  // The values 2, 4, 6 have centre 4 and range 4, so factor 0.5 gives -1, 0, 1. Equal values have
  // range 0; factor 1 then maps them all to 0 without a division by zero.
  const double factor = range != 0 ? 2 / range : 1;
  for (size_t i = 0; i < count; ++i) values[i * step] = static_cast<float>((values[i * step] - centre) * factor);
}

void BvCmpntPointCloud::Draw(GfxContext& gc, int32_t layer) {
  if (!visible_) return;
  // Must precede the layer test, since the tracked component may have changed layer since the last
  // draw.
  FollowTracked();
  if (layer != layer_) return;
  if (!FillColours()) return;
  const bool grid = stride_ != 0;
  const bool needNormals = mode_ == Mode_Solid || grid || (mode_ == Mode_Point && pointLight_);
  // Colours and normals are prepared before any GL state changes, so these early returns have
  // nothing to restore.
  if (needNormals && !(state_ & kNormalsValid) && !ComputeNormals()) return;
  gc.PushMatrix();
  gc.MultMatrixd(transform_);
  // Multiplied last and therefore applied to the vertices first, ahead of the cloud's own
  // transform.
  gc.MultMatrixd(baseScale_);
  // With culling off and two-sided lighting on, a surface shows from behind as well; both are put
  // back at the end.
  gc.DisableCounted(GL_CULL_FACE);
  gc.LightModeli(GL_LIGHT_MODEL_TWO_SIDE, 1);

  // Runs inside one block, and with a grid inside one strip.
  auto runs = [&](size_t minimum, auto&& draw) {
    for (size_t c = 0; c < count_;) {
      // At() gives a pointer that is contiguous only within one block. Points, colours and normals
      // share the block size, so one run fits all three. With stride 20000 and count 60000 the
      // runs start at 0, 20000, 32760 and 40000.
      size_t end = std::min(count_, c + points_.RunFrom(c));
      if (grid) end = std::min(end, (c / stride_ + 1) * stride_);
      // Runs too short for one primitive are passed over: 2 vertices for a line, 3 for a triangle.
      if (end - c >= minimum) draw(c, end - c);
      c = end;
    }
  };
  switch (mode_) {
    case Mode_Point:
      gc.PointSize(1.5);
      if (grid || pointLight_) {
        gc.Enable(GL_LIGHTING);
        gc.Enable(GL_NORMALIZE);
        // Each point lit as if its normal ran from the origin through it.
        runs(1, [&](size_t c, size_t n) { gc.DrawArrays(GL_POINTS, points_.At(c), colours_.At(c), points_.At(c), int(n)); });
        gc.Disable(GL_NORMALIZE);
        gc.Disable(GL_LIGHTING);
      } else {
        gc.Disable(GL_LIGHTING);
        runs(1, [&](size_t c, size_t n) { gc.DrawArrays(GL_POINTS, points_.At(c), colours_.At(c), nullptr, int(n)); });
        gc.Enable(GL_LIGHTING);
      }
      break;
    case Mode_Line:
      gc.Disable(GL_LIGHTING);
      gc.LineWidth(1.0);
      runs(2, [&](size_t c, size_t n) {
        // Loose points in line mode do not require normals, so normals_ may be empty here and null
        // is passed instead.
        gc.DrawArrays(GL_LINE_STRIP, points_.At(c), colours_.At(c), grid ? normals_.At(c) : nullptr, int(n));
      });
      gc.Enable(GL_LIGHTING);
      break;
    case Mode_Solid:
      gc.Enable(GL_LIGHTING);
      gc.Enable(GL_NORMALIZE);
      runs(3, [&](size_t c, size_t n) {
        gc.DrawArrays(GL_TRIANGLE_STRIP, points_.At(c), colours_.At(c), normals_.At(c), int(n));
      });
      gc.Disable(GL_NORMALIZE);
      gc.Disable(GL_LIGHTING);
      break;
    default:
      break;
  }
  gc.EnableCounted(GL_CULL_FACE);
  gc.PopMatrix();
  gc.LightModeli(GL_LIGHT_MODEL_TWO_SIDE, 0);
}

}  // namespace bvcmp
