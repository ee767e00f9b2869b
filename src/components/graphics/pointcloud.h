// Point clouds: a set of points, or a height-map grid of points stored as
// triangle strips, that component macros create and the manager draws on
// the cloud's layer as points, joined lines or a lit surface.
//
// The data lives in block arrays: blocks of 32760 elements, so that large
// clouds need no single huge allocation; each draw call covers a run
// inside one block. Every setter holds the component-tree lock, as the
// drawing does; a setter that runs out
// of memory leaves the cloud as it was.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <new>
#include <vector>

#include "components/model/position.h"
#include "graphics/geometry/matrix.h"
#include "graphics/geometry/point.h"

class BvCmpntMan;
class GfxContext;

namespace bvcmp {

template <typename T>
class BvBlockArray {
 public:
  static constexpr size_t kBlock = 32760;
  static constexpr size_t kReserve = 512;

  size_t Size() const { return size_; }
  size_t Capacity() const { return capacity_; }
  // Grows the capacity to at least n; throws std::bad_alloc, keeping what
  // was reserved before.
  void Reserve(size_t n) {
    while (capacity_ < n) {
      const size_t wanted = n - capacity_ + kReserve;
      if (!blocks_.empty() && blocks_.back().size() < kBlock) {
        std::vector<T>& last = blocks_.back();
        const size_t grown = std::min(kBlock, last.size() + wanted);
        capacity_ += grown - last.size();
        last.resize(grown);
      } else {
        blocks_.emplace_back(std::min(kBlock, wanted));
        capacity_ += blocks_.back().size();
      }
    }
  }
  void Resize(size_t n) {
    Reserve(n);
    size_ = n;
  }
  T& operator[](size_t i) { return blocks_[i / kBlock][i % kBlock]; }
  const T& operator[](size_t i) const { return blocks_[i / kBlock][i % kBlock]; }
  // Elements from i on that lie in i's block.
  size_t RunFrom(size_t i) const { return kBlock - i % kBlock; }
  const T* At(size_t i) const { return &(*this)[i]; }

 private:
  std::vector<std::vector<T>> blocks_;
  size_t capacity_ = 0;
  size_t size_ = 0;
};

class BvCmpntPointCloud {
 public:
  enum Mode : uint32_t { Mode_Point = 0, Mode_Line = 1, Mode_Solid = 2 };
  static constexpr uint32_t kNormalsValid = 1, kPointColours = 2;

  // Registered with the manager's graphics, which draws it.
  explicit BvCmpntPointCloud(BvCmpntMan& manager);
  ~BvCmpntPointCloud();
  BvCmpntPointCloud(const BvCmpntPointCloud&) = delete;
  BvCmpntPointCloud& operator=(const BvCmpntPointCloud&) = delete;

  // Follows the object of a component or managed-position handle: drawn
  // in its world frame, on its component's layer (0: the own position).
  void SetTracked(uint32_t handle);
  // The handle followed, 0 for none.
  uint32_t Tracked();
  // Stops following; the record's scale factors are halved.
  void SetPosCopy(const BvCmpntPosition& position);
  // The tracked object's panel position, else the own position.
  BvCmpntPosition GetPos();
  void SetMode(uint32_t mode);
  void SetPointLight(bool on);
  void SetVisible(bool on);
  void SetLayer(int32_t layer);
  // The tracked object's component's layer, else the own layer.
  int32_t GetLayer();
  // Marks the cloud's layer for repainting.
  void Update();

  // Each false when memory ran out (the cloud unchanged).
  bool SetPoints(const float* x, const float* y, const float* z, size_t step, size_t count);
  bool SetGrid(const float* x, const float* y, const float* z, size_t step, int width, size_t count);
  bool SetGridFlat(const CPoint3D& origin, const CPoint3D& xStep, const CPoint3D& yStep, int width, int height);
  void SetGridPoint(int column, int row, const CPoint3D& point);
  void SetGridColor(int column, int row, uint32_t colour);
  void SetColor(uint32_t colour);
  // One colour a point (a grid point's colour to both its strip vertices);
  // other counts are stretched. Without values it only switches per-point
  // colours on, filled with the whole colour.
  bool SetColors(const uint32_t* values, size_t count);
  // Maps the values onto -1 to 1 around 0; the centre and range before.
  static void UnitScale(float* values, size_t step, size_t count, double& centre, double& range);

  // Draws on `gc` (its surface current) when on `layer`.
  void Draw(GfxContext& gc, int32_t layer);

  // The manager is going while the cloud lives on (its owner holds it):
  // the cloud no longer reaches it, not even when it ends.
  void Orphan() { orphaned_.store(true); }
  bool Orphaned() const { return orphaned_.load(); }

  // Read by tests (the caller holds the tree lock).
  uint32_t Mode() const { return mode_; }
  bool PointLight() const { return pointLight_; }
  bool Visible() const { return visible_; }
  int32_t Layer() const { return layer_; }
  const BvCmpntPosition& OwnPosition() const { return position_; }
  size_t Count() const { return count_; }
  size_t Stride() const { return stride_; }
  uint32_t State() const { return state_; }
  const CPoint3D& Point(size_t i) const { return points_[i]; }
  const CPoint4D& Colour(size_t i) const { return colours_[i]; }
  const CPoint3D& Normal(size_t i) const { return normals_[i]; }
  const CPoint4D& WholeColour() const { return whole_; }
  // Makes the normals of the whole cloud (as a draw would).
  bool ComputeNormals();

 private:
  bool FillColours();
  void GridNormal(size_t vertex);
  CPoint3D GridPoint(long row, long column) const;

  // The layer and transform of the tracked object (the caller holds the
  // tree lock); false when nothing is tracked.
  bool FollowTracked();

  BvCmpntMan& manager_;
  uint32_t tracked_ = 0;
  BvCmpntPosition position_;
  CMatrix4D transform_;
  CMatrix4D baseScale_;
  uint32_t mode_ = Mode_Point;
  bool pointLight_ = false;
  CPoint4D whole_{0, 0, 0, 1};
  BvBlockArray<CPoint3D> points_;
  BvBlockArray<CPoint3D> normals_;
  BvBlockArray<CPoint4D> colours_;
  size_t count_ = 0;
  size_t stride_ = 0;
  int32_t layer_ = 0;
  bool visible_ = true;
  uint32_t state_ = 0;
  std::atomic<bool> orphaned_{false};
};

}  // namespace bvcmp
