// The mouse and keyboard side of a panel view: a left-button press over a
// component of a running panel starts a component drag (the component's
// "Mouse" "Click", "Drag" and "Release" events, posted through the event
// dispatcher so that the macros run on its message worker, never on the
// interface thread), presses on the navigation hotspots, the pending press
// that becomes a camera drag after 3 pixels, the mouse state the
// simulation's mouse calls read, the settling of a placed component, the
// keys and the context menu.
//
// A drag keeps the components it took by handle, not by pointer: a
// component removed before the release is not found again and receives
// nothing more, and nothing reaches a component that is gone.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "components/graphics/picking.h"
#include "components/model/position.h"
#include "graphics/geometry/point.h"
#include "graphics/geometry/ray.h"
#include "graphics/view/viewcontext.h"
#include "panels/pane/panerules.h"
#include "panels/view/viewcamera.h"
#include "ui/win/types.h"
#include "uiseam/commands.h"

class BvCmpnt;
class BvCmpntMan;
class BvCmpntPanelImage;
class BvEventDispatcher;
class BvEventObject;

namespace bvpnl {

// The text of the context menu's first command (the others show the text
// of their own command's id).
inline constexpr uint32_t kStrResetCamera = 20957;

// One component taken by a press.
struct HitRecord {
  uint32_t handle = 0;  // the component the hit test returned
  BvCmpntPosition world;
  CPoint3D planePoint;
  CPoint3D planeNormal;
  double pickDistance = 0;
  CPoint3D grab;
};

// The nearest hotspot whose square (centre +- radius, truncated) holds the
// point; a hotspot of kind 4 never takes a press. 0 when none does.
int ChooseHotspot(const std::vector<BvCmpntGfxCtxt::OverlayPoint>& points, int x, int y);

// An entry of the context menu: empty text with id -1 is a separator.
struct MenuEntry {
  std::wstring text;
  int32_t command = 0;
  uint32_t flags = 0;
};
// The context menu model: the separator, then the camera entries unless
// the camera is locked, then Properties unless the properties pane mode is
// 7. Fewer than 2 entries: no menu.
std::vector<MenuEntry> BuildContextMenu(bool cameraLocked, int propertiesPaneMode);

// The toolbar command a key posts (0: none); held keys (not the first
// press, or a repeat count other than 1) post nothing.
uint32_t KeyCommand(uint32_t key, LPARAM keyData);

class ViewInput {
 public:
  explicit ViewInput(BvCmpntPanelImage& view) : view_(view) {}

  // ---- window messages -------------------------------------------------------------
  void OnLButtonDown(WPARAM flags, int x, int y);
  void OnLButtonUp(WPARAM flags, int x, int y);
  void OnLButtonDblClk(WPARAM flags, int x, int y);
  void OnMouseMove(WPARAM flags, int x, int y);
  // True when the key was handled (no default processing).
  bool OnKeyDown(uint32_t key, LPARAM keyData);
  void OnContextMenu(int screenX, int screenY);
  // Timer 1.
  void OnDragTimer();
  // The view's press timer: the presses and releases that wait for the
  // component tree (see Wait) are made once it is had, in order.
  void OnWaitTimer();
  // Presses and releases that wait for the component tree.
  size_t Waiting() const { return waiting_.size(); }

  // ---- drags ---------------------------------------------------------------------------
  void BeginDrag(int mode, const CPoint3D& point, bool sendClick);
  void DragTo(int mode, WPARAM flags, double x, double y, double z);
  void EndDrag();
  void PrepareHit(HitRecord& record);

  // ---- the mouse state -----------------------------------------------------------------
  void UpdateMouseState(double x, double y, const bvcmp::HitPoint& hit);
  void UpdateMouseStateAtCursor();

  // Settles a component just placed in the view: onto the table (3D view
  // with a table lock) and out of what it overlaps.
  void PlaceComponent(BvCmpnt* component);

  // ---- typed coordinates ------------------------------------------------------------------
  // The axis one typed number moves the taken components along, or turns
  // them about in cursor mode 256; (0, 0, 0) when there is none. A press
  // clears it.
  const CPoint3D& HandleAxis() const { return handleAxis_; }
  void SetHandleAxis(const CPoint3D& axis) { handleAxis_ = axis; }
  bool HandleAxisSet() const { return handleAxis_.x != 0 || handleAxis_.y != 0 || handleAxis_.z != 0; }
  // A drag that takes no component starts (the zoom drag of the overlay
  // button): the components of the last press are let go and the handle
  // axis is cleared.
  void ForgetPress() {
    hits_.clear();
    handleAxis_ = CPoint3D();
  }
  // The drag step of coordinates typed in cursor mode `mode` (the view's
  // handle-cursor word): the step at the window point (0, 0, 0), then the
  // taken components placed by the numbers, measured from where they were
  // at the press. Three numbers are a world position; one number is a
  // distance along the handle axis, or in mode 256 a turn in degrees about
  // it (about the view's axis when there is none).
  void TypedDragStep(int mode, const std::vector<double>& values);
  // The components of the last press that are still in the panel, in order.
  std::vector<BvCmpnt*> HitComponents() const;

  const std::vector<HitRecord>& Hits() const { return hits_; }
  const CPoint3D& PressPoint() const { return ptPress_; }
  const CPoint3D& DragPoint() const { return ptDrag_; }
  const CRay3D& PickRay() const { return rayPick_; }
  // The last context menu built (empty when none was shown).
  const std::vector<MenuEntry>& LastMenu() const { return menu_; }
  int LastHotspot() const { return lastHotspot_; }

  // ---- what the camera navigation supplies -----------------------------------------------
  // A press on a hotspot of kind 1 to 3 (not called while the camera is
  // locked).
  std::function<void(int kind)> hotspotSnap;
  // One step of a camera drag mode (17, 18, 19, 3, with kViewDragTimerStep
  // added on timer steps).
  std::function<void(int mode, WPARAM flags, double x, double y, double z)> cameraStep;
  // The end of a camera drag mode.
  std::function<void(int mode)> cameraEnd;
  // Shows the context menu (the default pops up the model at the point).
  std::function<void(const std::vector<MenuEntry>& entries, int screenX, int screenY)> showMenu;

 private:
  BvCmpntMan* Manager() const;
  BvEventDispatcher* Dispatcher() const;
  bool RunMode() const;
  // The pick ray through a window point (the manager's camera state for it).
  CRay3D RayAt(double x, double y);
  bvcmp::HitPoint HitAt(double x, double y, bool includeAll);
  // The component of a record when it is still in the panel, else null.
  BvCmpnt* Resolve(const HitRecord& record) const;
  // Posts "Mouse" `event` to the receiver of each record with the point
  // where `ray` meets the record's drag plane.
  void PostToHits(BvEventObject* event, bool followSurface);
  void SetDragMode(int mode);
  void PopupMenu(const std::vector<MenuEntry>& entries, int screenX, int screenY);
  // A press that takes components, or the release that lets them go, needs
  // the component tree; while a macro keeps it longer than the interface
  // thread waits (treewait.h) the button waits with what follows it, and
  // the view's press timer makes them once the tree is free, so that no
  // click or release is lost. At most kMostWaiting wait; more are dropped.
  struct WaitingButton {
    bool down;
    WPARAM flags;
    int x, y;
  };
  static constexpr size_t kMostWaiting = 256;
  void Wait(bool down, WPARAM flags, int x, int y);

  BvCmpntPanelImage& view_;
  std::vector<HitRecord> hits_;
  CPoint3D ptPress_;
  CPoint3D ptDrag_;
  CRay3D rayPress_;
  CRay3D rayPick_;
  double lastX_ = 0, lastY_ = 0;
  WPARAM lastFlags_ = 0;
  bool captured_ = false;
  std::vector<MenuEntry> menu_;
  int lastHotspot_ = 0;
  CPoint3D handleAxis_;
  std::vector<WaitingButton> waiting_;
  bool replaying_ = false;
};

}  // namespace bvpnl
