// Text labels that component macros put into the panel: a text drawn at a
// position (or at the box of a tracked component or managed position),
// always facing the camera, optionally at a fixed size in pixels, over
// everything, or pushed to the face of its box that faces the camera.
// Setters hold the component-tree lock, as the drawing does.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "components/model/position.h"
#include "graphics/geometry/point.h"

class BvCmpntGfx;
class GfxContext;
class BvCmpntGfxCtxt;
class BvCmpntMan;

namespace bvcmp {

// 0xAABBGGRR as red, green, blue and alpha = 1 - AA / 255.
CPoint4D OverlayColour(uint32_t word);

class BvCmpntLabelText {
 public:
  enum : uint32_t { VMode_NoScale = 1, VMode_NoClip = 2, VMode_AdjustBox = 4 };
  // The renderer's flags: centred both ways, cells inset.
  static constexpr uint32_t kTextFlags = 389;

  // Registered with the manager's graphics, which draws it.
  explicit BvCmpntLabelText(BvCmpntMan& manager);
  ~BvCmpntLabelText();
  BvCmpntLabelText(const BvCmpntLabelText&) = delete;
  BvCmpntLabelText& operator=(const BvCmpntLabelText&) = delete;

  // Copies the panel position of the handle's object; follows it when
  // `track` is set.
  void SetTracked(uint32_t handle, bool track);
  void SetPosition(const BvCmpntPosition& position);
  void SetText(const std::string& text);
  // Added to the anchor turned by the position's orientation.
  void SetOffset(const CPoint3D& offset);
  CPoint3D Offset();
  // The handle followed, 0 for none.
  uint32_t Tracked();
  void SetScale(double width, double height);
  void SetColors(uint32_t fore, uint32_t back);
  // mode = set | (mode & ~clear); a change of the box bit recomputes the
  // push at the next draw.
  void SetViewMode(uint32_t clear, uint32_t set);
  void SetVisible(bool visible);
  void SetLayer(int32_t layer);
  void UpdateLayer();
  void Update();
  // The position after the box adjustment for the last camera point.
  BvCmpntPosition GetPosition();

  void Draw(GfxContext& gc, int32_t layer, BvCmpntGfx& gfx, const BvCmpntGfxCtxt& view);

  // The manager is going while the label lives on (its owner holds it):
  // the label no longer reaches it, not even when it ends.
  void Orphan() { orphaned_.store(true); }
  bool Orphaned() const { return orphaned_.load(); }

  uint32_t ViewMode() const { return mode_; }
  bool Visible() const { return visible_; }
  const std::string& Text() const { return text_; }
  const CPoint4D& Fore() const { return fore_; }
  const CPoint4D& Back() const { return back_; }
  double WidthScale() const { return widthScale_; }
  double HeightScale() const { return heightScale_; }
  bool RefreshPending() const { return refresh_; }
  const CPoint3D& Push() const { return push_; }
  int32_t Layer() const { return layer_; }

 private:
  // Moves the anchor onto the box face towards the camera point.
  void AdjustBox(bool force, const CPoint3D& camera);

  BvCmpntMan& manager_;
  uint32_t tracked_ = 0;
  BvCmpntPosition position_;
  CPoint3D offset_;
  CPoint3D push_;
  CPoint3D lastCamera_;
  CPoint4D back_{1, 1, 1, 0};
  CPoint4D fore_{0, 0, 0, 0};
  std::string text_;
  double widthScale_ = 1, heightScale_ = 1;
  int32_t layer_ = 0;
  uint32_t mode_ = 0;
  bool visible_ = true;
  bool refresh_ = false;
  std::atomic<bool> orphaned_{false};
};

}  // namespace bvcmp
