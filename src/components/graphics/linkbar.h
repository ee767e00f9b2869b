// Link bars that component macros put into the panel: a bar between two
// positions (each copied from a component's box or a managed position, and
// optionally following it), with a cap at either end. Caps and bars are
// flat lines and arrows drawn facing the view, or unit solids (cone,
// sphere, dome, cylinder) scaled to the part's width and height. An end
// can be held off its position by the distance at which the bar leaves the
// end's box or sphere, plus an extra offset.
// Setters hold the component-tree lock, as the drawing does.
#pragma once

#include <atomic>
#include <cstdint>

#include "components/model/position.h"
#include "graphics/geometry/matrix.h"
#include "graphics/geometry/point.h"
#include "graphics/geometry/quaternion.h"

class BvCmpntGfx;
class GfxContext;
class BvCmpntMan;

namespace bvcmp {

// One of the three parts of a bar: the start cap, the bar, the end cap.
struct BvLinkBarPart {
  uint32_t mode = 0;
  CPoint4D colour{1.0, 0.5, 0.2, 1.0};
  // The width was given negative: the solid is drawn turned end for end.
  bool mirrored = false;
  double width = 1.0, height = 1.0;
  uint32_t tracked = 0;
  BvCmpntPosition position;
  // The transform the part's solid was last drawn with.
  CMatrix4D transform;
  double extraOffset = 0;
  double adjustDistance = 0;
  uint32_t adjustment = 2;
};

class BvCmpntLinkBar {
 public:
  enum Part : int { Part_Start = 0, Part_Bar = 1, Part_End = 2 };
  enum Cap : uint32_t {
    Cap_None = 0,
    Cap_Line = 1,
    Cap_Triangle = 2,
    Cap_Cone = 3,
    Cap_Sphere = 4,
    Cap_Dome = 5,
    Cap_Cylinder = 6
  };
  enum Bar : uint32_t { Bar_None = 0, Bar_Line = 1, Bar_Cone = 2, Bar_Cylinder = 3 };
  enum Adjust : uint32_t { Adjust_None = 0, Adjust_Sphere = 1, Adjust_Box = 2 };

  // Registered with the manager's graphics, which draws it.
  explicit BvCmpntLinkBar(BvCmpntMan& manager);
  ~BvCmpntLinkBar();
  BvCmpntLinkBar(const BvCmpntLinkBar&) = delete;
  BvCmpntLinkBar& operator=(const BvCmpntLinkBar&) = delete;

  // The end's position becomes the panel position of the handle's object
  // (kept when the handle names nothing); it follows it when `track` is
  // set. The start recomputes the bar only with `refresh`, the end always.
  void SetStartPos(uint32_t handle, bool track, bool refresh);
  void SetEndPos(uint32_t handle, bool track);
  // How the start (0) or end (2) is held off its position; other parts are
  // ignored.
  void SetAdjustment(int part, uint32_t kind, double offset);
  // Parts other than 0 to 2 are ignored.
  void SetPartMode(int part, uint32_t mode);
  void SetPartColor(int part, uint32_t word);
  // A negative width mirrors the part; the bar's own width also becomes
  // its cross-section.
  void SetPartSize(int part, double width, double height);
  // The part's position after following the ends it tracks (identity for
  // another part).
  BvCmpntPosition GetPartPos(int part);
  void SetVisible(bool visible);
  void SetLayer(int32_t layer);
  // The layer of the start's tracked object, else of the end's.
  void UpdateLayer();
  void Update();

  // Follows the tracked ends (start with `trackStart`, end with
  // `trackEnd`) and, when one moved or with `force`, recomputes the bar
  // and the hold-off distances.
  void Refresh(bool trackStart, bool trackEnd, bool force);
  // Draws the bar when it is on `layer`; `viewDirection` is a unit vector,
  // `wing1` and `wing2` turns about it that open the arrow caps.
  void Draw(GfxContext& gc, int32_t layer, BvCmpntGfx& gfx, const CPoint3D& viewDirection,
            const CQuaternion& wing1, const CQuaternion& wing2);

  // The manager is going while the bar lives on (its owner holds it): the
  // bar no longer reaches it, not even when it ends.
  void Orphan() { orphaned_.store(true); }
  bool Orphaned() const { return orphaned_.load(); }

  // Read by tests and the drawing (the caller holds the tree lock).
  bool Visible() const { return visible_; }
  const BvLinkBarPart& GetPart(int part) const { return parts_[part]; }
  int32_t Layer() const { return layer_; }

 private:
  bool ValidPart(int part) const { return part >= Part_Start && part <= Part_End; }
  // The distance at which a line from the part's position along `d` (a
  // unit vector) leaves its box or sphere.
  static double AdjustDistance(const BvLinkBarPart& part, const CPoint3D& d);
  CPoint3D BarDirection() const;
  void SetEnd(BvLinkBarPart& end, uint32_t handle, bool track);
  void DrawSolid(GfxContext& gc, BvCmpntGfx& gfx, BvLinkBarPart& part, int kind, const CPoint3D& centre,
                 const CPoint3D& scale);

  BvCmpntMan& manager_;
  BvLinkBarPart parts_[3];
  int32_t layer_ = 0;
  bool visible_ = true;
  std::atomic<bool> orphaned_{false};
};

}  // namespace bvcmp
