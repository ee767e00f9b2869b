/*
 * Turns the view's mouse, key and menu messages into component events, camera steps and mouse
 * state. A press picks what lies under the mouse and starts a drag mode; moves and a timer feed
 * DragTo, which posts drag events or calls the camera callbacks; the release ends the mode. Picked
 * components are kept as handles and looked up again under the component-tree lock before each
 * use. When a press or release can't get that lock it is queued, and a timer replays the queue in
 * order. Typed coordinates and the placing of a component take the same lock.
 */
#include "panels/view/viewinput.h"

#include <cmath>
#include <optional>

#include "base/lock/timedlock.h"
#include "components/events/dispatcher.h"
#include "components/events/events.h"
#include "components/graphics/collision.h"
#include "components/graphics/mangfx.h"
#include "components/handles/handles.h"
#include "components/manager/cmpntman.h"
#include "components/model/cmpnt.h"
#include "components/model/kinds.h"
#include "components/model/treewait.h"
#include "panels/view/panelimage.h"
#include "platform/sys/keyboard.h"
#include "ui/language/library.h"
#include "ui/win/menu.h"

namespace bvpnl {

namespace {

// 2^-22, about 2.4e-7: differences below this on an axis count as no change.
constexpr double kTiny = 1.0 / (1 << 22);
constexpr double kPickTolerance = 1.0;
constexpr int kViewDragTimer = 1;
constexpr uint32_t kViewDragTimerMs = 16;
constexpr uint32_t kViewDragLockMs = 500;
constexpr int kPlaceSteps = 100;
// How often a press that waits for the component tree tries it again.
constexpr uint32_t kWaitTimerMs = 10;

bool Differs(const CPoint3D& a, const CPoint3D& b) {
  return std::fabs(a.x - b.x) >= kTiny || std::fabs(a.y - b.y) >= kTiny || std::fabs(a.z - b.z) >= kTiny;
}

// Where the ray meets the plane; the ray's start when they are parallel.
CPoint3D OnPlane(const CRay3D& ray, const CPoint3D& point, const CPoint3D& normal) {
  double t = 0;
  if (ray.IntersectPlane(CPlane3D(point, normal), t) != 1) t = 0;
  return ray.PointAt(t);
}

// A component still in the panel tree (not removed, not in the garbage).
bool InPanel(BvCmpntMan& manager, BvCmpnt* component) {
  const BvCmpnt* root = manager.GetRoot();
  for (BvCmpnt* c = component; c != nullptr; c = c->Parent())
    if (c == root) return true;
  return false;
}

}  // namespace

// The smallest depth below 100 wins, and of equal depths the first. Centre and size are cut to
// whole pixels and the edges belong to the square: centre 10.9 with size 5.7 covers 5 to 15. Gives
// 0 when no point is under the mouse.
int ChooseHotspot(const std::vector<BvCmpntGfxCtxt::OverlayPoint>& points, int x, int y) {
  double best = 100.0;
  int chosen = 0;
  for (const BvCmpntGfxCtxt::OverlayPoint& p : points) {
    if (!(p.depth < best) || p.kind == 4) continue;
    const int r = static_cast<int>(p.size);
    const int cx = static_cast<int>(p.x), cy = static_cast<int>(p.y);
    if (x >= cx - r && x <= cx + r && y >= cy - r && y <= cy + r) {
      chosen = p.kind;
      best = p.depth;
    }
  }
  return chosen;
}

std::vector<MenuEntry> BuildContextMenu(bool cameraLocked, int propertiesPaneMode) {
  std::vector<MenuEntry> entries;
  entries.push_back({L"", -1, 0});
  if (!cameraLocked) {
    entries.push_back({bvui::LoadString(kStrResetCamera), int32_t(cmd::kLookAtOrigin), 2});
    entries.push_back({bvui::LoadString(cmd::kCameraBack), int32_t(cmd::kCameraBack), 2});
    entries.push_back({bvui::LoadString(cmd::kZoomOut), int32_t(cmd::kZoomOut), 2});
  }
  if (propertiesPaneMode != 7)
    entries.push_back({bvui::LoadString(cmd::kShowProperties), int32_t(cmd::kShowProperties), 2});
  // With the camera locked and pane mode 7 only the separator is left; an empty list tells
  // OnContextMenu to show nothing.
  if (entries.size() < 2) entries.clear();
  return entries;
}

uint32_t KeyCommand(uint32_t key, LPARAM keyData) {
  const auto data = static_cast<uint32_t>(keyData);
  // The repeat count is 1 and the key was up before: the first press only.
  if ((data & 0xFFFF) != 1 || (data & 0x40000000u) != 0) return 0;
  switch (key) {
    case 'L': return cmd::kPanelTurnDown;
    case 'M': return cmd::kPanelTurnLeft;
    case 'R': return cmd::kPanelTurnUp;
    case 'S': return cmd::kPanelTurnRight;
    default: return 0;
  }
}

// ---------------------------------------------------------------------------
// Helpers.

BvCmpntMan* ViewInput::Manager() const { return view_.manager_; }

BvEventDispatcher* ViewInput::Dispatcher() const {
  BvCmpntMan* manager = Manager();
  return manager != nullptr ? manager->Dispatcher() : nullptr;
}

bool ViewInput::RunMode() const { return view_.m_pPanel != nullptr && view_.m_pPanel->RunMode(); }

CRay3D ViewInput::RayAt(double x, double y) {
  BvCmpntMan* manager = Manager();
  return manager != nullptr ? manager->Gfx().GetViewRay(&view_, x, y) : CRay3D();
}

bvcmp::HitPoint ViewInput::HitAt(double x, double y, bool includeAll) {
  bvcmp::HitPoint hit;
  BvCmpntMan* manager = Manager();
  if (manager == nullptr) return hit;
  const CRay3D ray = RayAt(x, y);
  bvcmp::HitTestNearest(*manager, view_.GetPanelKind(), ray, includeAll, hit, 0.0, kPickTolerance);
  return hit;
}

// The handle is looked up each time because a component may leave the tree during a drag. Null for
// a handle that names nothing or a component outside the panel tree; callers skip such records.
// The callers hold the tree lock while they use the result.
BvCmpnt* ViewInput::Resolve(const HitRecord& record) const {
  BvCmpntMan* manager = Manager();
  if (manager == nullptr || record.handle == 0) return nullptr;
  BvCmpnt* component = CmpntFromHandle(record.handle);
  return component != nullptr && InPanel(*manager, component) ? component : nullptr;
}

void ViewInput::SetDragMode(int mode) { view_.SetDragMode(mode); }

// ---------------------------------------------------------------------------
// The left button.

void ViewInput::OnLButtonDown(WPARAM flags, int x, int y) {
  // Once a button event waits, later ones must queue behind it, or a release could overtake its
  // press. Events replayed by OnWaitTimer pass this test.
  if (!replaying_ && !waiting_.empty()) {
    Wait(true, flags, x, y);
    return;
  }
  // The drag timer repeats its step with these values, and UpdateMouseState reads the buttons from
  // the flags.
  lastX_ = x;
  lastY_ = y;
  lastFlags_ = flags;
  BvCmpntMan* manager = Manager();
  if (view_.m_pCtxt == nullptr && manager != nullptr)
    view_.m_pCtxt = manager->Gfx().GetViewCtxt(&view_, 1000);
  if (view_.m_pCtxt == nullptr || manager == nullptr) return;
  handleAxis_ = CPoint3D();
  if (view_.m_pPanel != nullptr && view_.m_pPanel->EntryBoxShown()) view_.m_pPanel->ShowEntryBox(false);
  if (view_.IsWindow() && !view_.HasFocus()) view_.SetFocus();
  // A new press while a drag is still on drops the old one without EndDrag, so neither a release
  // event nor cameraEnd follows from it.
  if (view_.m_nDragMode != kViewDragNone) {
    if (captured_) view_.ReleaseCapture();
    captured_ = false;
    view_.KillTimer(kViewDragTimer);
    SetDragMode(kViewDragNone);
  }
  RayAt(x, y);

  // Kinds 1 to 3 are hotspots: a press there captures nothing and picks nothing, and goes on as a
  // pending drag.
  lastHotspot_ = ChooseHotspot(view_.OverlayPoints(), x, y);
  const bool onHotspot = lastHotspot_ >= 1 && lastHotspot_ <= 3;
  if (onHotspot && !(view_.m_pPanel != nullptr && view_.m_pPanel->CameraLocked()) && hotspotSnap)
    hotspotSnap(lastHotspot_);

  const bool run = RunMode();
  // The pick and the press's posts go under one hold of the tree.
  std::optional<bvcmp::TreeHold> tree;
  if (!onHotspot && run) {
    // The hold lasts to the end of the method. BeginDrag and PostToHits take the lock again inside
    // it, so it has to allow nested holds by one thread. If it is busy the whole press is queued
    // before any capture or pick, and the replay starts from the top.
    tree.emplace(manager->TreeLock());
    if (!*tree) {
      Wait(true, flags, x, y);
      return;
    }
  }
  bvcmp::HitPoint hit;
  if (!onHotspot && run) hit = HitAt(x, y, false);
  hits_.clear();
  int mode = kViewDragPending;
  bool click = false;
  if (!onHotspot) {
    view_.SetCapture();
    captured_ = true;
    // Only the interact tool in run mode fills hits_. With other tools it stays empty, which is
    // what lets DragTo start a camera drag in run mode.
    if (run && view_.m_nToolMode == kToolInteract) {
      if (hit.component != nullptr) {
        HitRecord record;
        record.handle = hit.component->GetHandle();
        record.planePoint = hit.point;
        record.planeNormal = hit.normal;
        hits_.push_back(record);
        // The mouse state has to describe the pressed component before BeginDrag posts the click.
        UpdateMouseState(x, y, hit);
      }
    }
    // This case starts as a component drag at once, even with nothing hit; the others stay pending
    // until the mouse has moved far enough.
    if (view_.m_nToolMode == kToolInteract && run) {
      click = true;
      mode = kViewDragComponent;
    }
  }
  BeginDrag(mode, CPoint3D(x, y, 0), click);
}

// Expects hits_ to be filled already. It stores the press point and rays, sets the mode, and then
// prepares each hit, since the click event uses the grab point that PrepareHit works out.
void ViewInput::BeginDrag(int mode, const CPoint3D& point, bool sendClick) {
  BvCmpntMan* manager = Manager();
  if (view_.m_pCtxt == nullptr || manager == nullptr) return;
  RayAt(point.x, point.y);
  ptPress_ = CPoint3D(point.x, point.y, 0);
  rayPress_ = rayPick_ = manager->Gfx().GetDefaultRay();
  ptDrag_ = ptPress_;
  SetDragMode(mode);
  if (hits_.empty() && view_.m_pPanel != nullptr && view_.m_pPanel->EntryBoxShown())
    view_.m_pPanel->ShowEntryBox(false);
  // While a macro keeps the tree the press takes nothing with it.
  bvcmp::TreeHold tree(manager->TreeLock());
  if (!tree) {
    // With no hits, the later drag and release posts of this press go to nobody, so no component
    // gets a drag without its click.
    hits_.clear();
    return;
  }
  for (HitRecord& record : hits_) PrepareHit(record);
  if (sendClick) PostToHits(MouseEvent(MouseEventKind::kClick), false);
}

void ViewInput::PrepareHit(HitRecord& record) {
  BvCmpnt* component = Resolve(record);
  if (component == nullptr) return;
  component->ValidateTransforms(bvcmp::kStateWorldPosition);
  record.world = component->GetWorldPositionRecord();
  // A zero normal means no surface is known; the plane then goes through the component's own
  // position and faces along the view axis.
  if (record.planeNormal.x == 0 && record.planeNormal.y == 0 && record.planeNormal.z == 0) {
    record.planePoint = record.world.Position();
    record.planeNormal = view_.m_pCtxt != nullptr ? view_.m_pCtxt->GetViewAxis() : CPoint3D(0, 0, 1);
  }
  // Distance along the ray to the plane: for the plane z = 0 with normal (0, 0, 1), start (0, 0,
  // 10) and direction (0, 0, -1), it is -10 / -1 = 10. A ray parallel to the plane gives 0, which
  // avoids the division and puts the grab at the ray's start.
  const double along = record.planeNormal.Dot(rayPick_.direction);
  record.pickDistance = along == 0 ? 0 : record.planeNormal.Dot(record.planePoint - rayPick_.start) / along;
  record.grab = rayPick_.PointAt(record.pickDistance);
}

void ViewInput::PostToHits(BvEventObject* event, bool followSurface) {
  BvCmpntMan* manager = Manager();
  BvEventDispatcher* dispatcher = Dispatcher();
  if (manager == nullptr || dispatcher == nullptr || event == nullptr) return;
  bvcmp::TreeHold tree(manager->TreeLock());
  // Without the lock the event is dropped here; OnLButtonDown and OnLButtonUp take the lock
  // beforehand so that clicks and releases can be queued instead.
  if (!tree) return;
  const bool click = event == MouseEvent(MouseEventKind::kClick);
  for (HitRecord& record : hits_) {
    BvCmpnt* component = Resolve(record);
    if (component == nullptr) continue;
    BvCmpnt* part = nullptr;
    // The receiver of the event may differ from the part that was touched. The part's handle and
    // coordinates go into the event; with no part named, the hit component stands for it.
    BvCmpnt* receiver = component->FollowRedirect(part);
    if (receiver == nullptr) continue;
    if (part == nullptr) part = component;
    // When the ray meets a face with another normal, the drag plane moves to that face and the
    // grab is worked out again. When it misses the part the old plane stays, so the drag goes on
    // beyond the component's edge.
    if (followSurface) {
      CPoint3D point, normal;
      if (part->HitTest(rayPick_, view_.GetPanelKind(), 0.0, 1.0, point, normal) >= 0 &&
          Differs(normal, record.planeNormal)) {
        record.planePoint = point;
        record.planeNormal = normal;
        PrepareHit(record);
      }
    }
    // A click reports the point grabbed at the press; drag and release follow the current ray on
    // the stored plane.
    const CPoint3D world = click ? record.grab : OnPlane(rayPick_, record.planePoint, record.planeNormal);
    CPoint3D local;
    part->WorldPointToLocal(local, world, false);
    const uint32_t handle = part->GetHandle();
    dispatcher->Post(handle, receiver, event, "%h %e %e %e", {handle, local.x, local.y, local.z});
  }
}

void ViewInput::OnMouseMove(WPARAM flags, int x, int y) {
  lastX_ = x;
  lastY_ = y;
  lastFlags_ = flags;
  BvCmpntMan* manager = Manager();
  view_.tips_.OnMove(x, y);
  if (view_.m_nDragMode != kViewDragNone) {
    DragTo(view_.m_nDragMode, flags, x, y, ptDrag_.z);
  } else {
    // Set again on each move outside a drag, so the hover timer runs out only after the mouse has
    // rested for 750 ms.
    if (view_.IsWindow()) view_.SetTimer(BvCmpntPanelImage::kTimerHover, 750);
    RayAt(x, y);
  }
  if (manager != nullptr && view_.m_pPanel != nullptr) {
    const CPoint3D p = manager->GetMouseState().position.Position();
    view_.m_pPanel->SetStatusText(StatusCoordinates(p));
  }
  if (!RunMode()) view_.SetViewCursor(-1);
  UpdateMouseStateAtCursor();
}

// The timer passes the drag mode with kViewDragTimerStep added. Pending and component drags are
// compared with the full mode, so timer steps pass them by; the camera modes are compared without
// the flag, and cameraStep gets the full mode to tell the two apart.
void ViewInput::DragTo(int mode, WPARAM flags, double x, double y, double z) {
  BvCmpntMan* manager = Manager();
  if (manager == nullptr) return;
  // A camera step holds the view lock (it goes on when the lock stays busy:
  // the graphics task holds it for a frame at most). A component drag only
  // posts, under the component-tree lock alone.
  const bool locked = mode != kViewDragComponent && manager->TaskLock().TryEnter(kViewDragLockMs);
  if (view_.m_pCtxt != nullptr) {
    const int base = mode & ~kViewDragTimerStep;
    if (mode == kViewDragPending) {
      const double dx = x - ptPress_.x, dy = y - ptPress_.y;
      // The press becomes a drag at a distance of 3 pixels: (2, 2) gives 8 and stays pending, (3,
      // 0) gives 9 and starts.
      if (dx * dx + dy * dy >= 9) {
        const int tool = view_.m_nToolMode;
        // A drag with the zoom tool draws the zoom rectangle instead of zooming directly.
        const int toolMode = tool == kViewDragZoom ? kViewDragZoomRect : tool;
        if (RunMode()) {
          // In run mode a camera tool moves the camera only when the press holds no component.
          if (tool != kToolInteract && hits_.empty()) SetDragMode(toolMode);
        } else if (tool != kToolInteract) {
          // Pushed before the first camera step, so the history holds the camera as it was at the
          // press.
          view_.m_pCtxt->PushCameraHistory();
          SetDragMode(toolMode);
        } else if ((flags & MK_CONTROL) != 0) {
          SetDragMode(kViewDragPan);
        }
        view_.SetViewCursor(-1);
        if (view_.IsWindow()) view_.SetTimer(kViewDragTimer, kViewDragTimerMs);
      }
    } else if (mode == kViewDragComponent) {
      // The ray must be renewed before the post, because PostToHits projects the drag point from
      // rayPick_.
      rayPick_ = RayAt(x, y);
      ptDrag_ = CPoint3D(x, y, z);
      PostToHits(MouseEvent(MouseEventKind::kDrag), true);
    } else if (base == kViewDragZoomRect || base == kViewDragOrbit || base == kViewDragPan ||
               base == kViewDragZoom) {
      // Runs before ptDrag_ is moved below, so the previous point is still there during the step.
      if (cameraStep) cameraStep(mode, flags, x, y, z);
    } else if (mode == 256 || mode == 32) {
      if (view_.m_pPanel != nullptr) view_.m_pPanel->ShowEntryBox(true);
    }
    if (std::fabs(x - ptDrag_.x) >= kTiny || std::fabs(y - ptDrag_.y) >= kTiny) {
      rayPick_ = RayAt(x, y);
      ptDrag_ = CPoint3D(x, y, z);
    }
  }
  if (locked) manager->TaskLock().Unlock();
}

void ViewInput::OnDragTimer() {
  if (view_.m_nDragMode == kViewDragNone) return;
  // Repeats the step at the last mouse position, so a camera drag can go on while the mouse rests.
  // The step may end the drag, hence the second test before the timer is set again.
  DragTo(view_.m_nDragMode + kViewDragTimerStep, lastFlags_, lastX_, lastY_, ptDrag_.z);
  if (view_.m_nDragMode != kViewDragNone && view_.IsWindow())
    view_.SetTimer(kViewDragTimer, kViewDragTimerMs);
}

void ViewInput::OnLButtonUp(WPARAM flags, int x, int y) {
  if (!replaying_ && !waiting_.empty()) {
    Wait(false, flags, x, y);
    return;
  }
  BvCmpntMan* manager = Manager();
  std::optional<bvcmp::TreeHold> tree;
  // Only a component drag with hits has a release to post. If the tree is busy the release waits
  // with the drag still on, since PostToHits would otherwise drop it.
  if (manager != nullptr && view_.m_nDragMode == kViewDragComponent && !hits_.empty()) {
    tree.emplace(manager->TreeLock());
    if (!*tree) {
      Wait(false, flags, x, y);
      return;
    }
  }
  lastX_ = x;
  lastY_ = y;
  lastFlags_ = flags;
  // Point and ray must be those of the release before EndDrag posts it.
  ptDrag_ = CPoint3D(x, y, ptDrag_.z);
  rayPick_ = RayAt(x, y);
  UpdateMouseStateAtCursor();
  EndDrag();
}

void ViewInput::EndDrag() {
  // The mode is kept in a local because the view is already back to no drag when cameraEnd or the
  // release event goes out. A pending drag ends without either.
  const int mode = view_.m_nDragMode;
  if (mode == kViewDragNone) return;
  if (captured_) view_.ReleaseCapture();
  captured_ = false;
  view_.KillTimer(kViewDragTimer);
  SetDragMode(kViewDragNone);
  if (mode == kViewDragZoomRect || mode == kViewDragOrbit || mode == kViewDragPan || mode == kViewDragZoom) {
    if (cameraEnd) cameraEnd(mode);
  } else if (mode == kViewDragComponent) {
    PostToHits(MouseEvent(MouseEventKind::kRelease), false);
  }
}

void ViewInput::Wait(bool down, WPARAM flags, int x, int y) {
  // A button event beyond kMostWaiting is dropped; the timer is set all the same, so the queue
  // gets worked off.
  if (waiting_.size() < kMostWaiting) waiting_.push_back(WaitingButton{down, flags, x, y});
  if (view_.IsWindow()) view_.SetTimer(BvCmpntPanelImage::kTimerPress, kWaitTimerMs);
}

void ViewInput::OnWaitTimer() {
  // Stopped first so that it fires once per try; a try that finds the tree busy sets it again.
  view_.KillTimer(BvCmpntPanelImage::kTimerPress);
  if (waiting_.empty()) return;
  BvCmpntMan* manager = Manager();
  if (manager == nullptr) {
    waiting_.clear();
    return;
  }
  bvcmp::TreeHold tree(manager->TreeLock());
  if (!tree) {
    if (view_.IsWindow()) view_.SetTimer(BvCmpntPanelImage::kTimerPress, kWaitTimerMs);
    return;
  }
  std::vector<WaitingButton> taken;
  // The queue is emptied before the replay, so a handler that queues again doesn't change the
  // vector being walked. The hold above stays until the last event is replayed.
  taken.swap(waiting_);
  replaying_ = true;
  for (const WaitingButton& b : taken) {
    if (b.down)
      OnLButtonDown(b.flags, b.x, b.y);
    else
      OnLButtonUp(b.flags, b.x, b.y);
  }
  replaying_ = false;
}

void ViewInput::OnLButtonDblClk(WPARAM, int x, int y) {
  if (view_.IsWindow() && !view_.HasFocus()) view_.SetFocus();
  RayAt(x, y);
}

// ---------------------------------------------------------------------------
// Typed coordinates.

std::vector<BvCmpnt*> ViewInput::HitComponents() const {
  std::vector<BvCmpnt*> out;
  BvCmpntMan* manager = Manager();
  if (manager == nullptr) return out;
  bvcmp::TreeHold tree(manager->TreeLock());
  // An empty result can also mean that the tree was busy. The hold ends on return, so a caller
  // that uses the pointers needs a hold of its own.
  if (!tree) return out;
  for (const HitRecord& record : hits_)
    if (BvCmpnt* component = Resolve(record)) out.push_back(component);
  return out;
}

void ViewInput::TypedDragStep(int mode, const std::vector<double>& values) {
  DragTo(mode, 0, 0, 0, 0);
  BvCmpntMan* manager = Manager();
  // Three values are a world position; one value is an angle in degrees in mode 256, otherwise a
  // distance along the axis. Other counts change nothing.
  if (manager == nullptr || (values.size() != 1 && values.size() != 3)) return;
  CPoint3D axis = handleAxis_;
  const bool turn = mode == 256 && values.size() == 1;
  if (turn && !HandleAxisSet())
    axis = view_.m_pCtxt != nullptr ? view_.m_pCtxt->GetViewAxis() : CPoint3D(0, 0, 1);
  // One number without an axis has nothing to go along.
  if (values.size() == 1 && axis.Normalize() == 0) return;
  bvcmp::TreeHold tree(manager->TreeLock());
  if (!tree) return;
  for (const HitRecord& record : hits_) {
    BvCmpnt* component = Resolve(record);
    if (component == nullptr) continue;
    // Starts from the position PrepareHit stored, not the current one, so typed values don't add
    // up: 5 and then 7 along an axis ends 7 from the start, not 12.
    BvCmpntPosition position = record.world;
    if (values.size() == 3) {
      position.SetPosition(CPoint3D(values[0], values[1], values[2]));
    } else if (turn) {
      // The axis is a world direction; the turn is about the component's
      // own place, in its own frame.
      CQuaternion back;
      position.orientation.Conjugate(back);
      CPoint3D local;
      back.Rotate(axis, local);
      position.RotateAboutAxis(values[0] * M_PI / 180.0, local, position.Position());
    } else {
      position.SetPosition(record.world.Position() + axis * values[0]);
    }
    component->SetWorldPositionRecord(position);
  }
}

// ---------------------------------------------------------------------------
// The mouse state.

void ViewInput::UpdateMouseState(double x, double y, const bvcmp::HitPoint& hit) {
  BvCmpntMan* manager = Manager();
  if (manager == nullptr) return;
  // Built from lastFlags_, so callers set that first. Left is 4 and right is 1; both held give 5.
  uint32_t buttons = 0;
  if ((lastFlags_ & MK_LBUTTON) != 0) buttons |= 4;
  if ((lastFlags_ & MK_RBUTTON) != 0) buttons |= 1;
  manager->Gfx().SetMouseContext(&view_, x, y, hit, buttons);
  // Focus and position are read back from the graphics side after it took the hit, so both hold
  // the same values.
  const bvcmp::ManagerGfx::MouseContext context = manager->Gfx().GetMouseContext();
  BvMouseState state;
  state.focus = context.handle;
  state.position = context.position;
  state.side = hit.face;
  state.buttons = buttons;
  state.x = x;
  state.y = y;
  manager->SetMouseState(state);
  // With diagnostic flag 4 set, each update of the mouse state also redraws the layer.
  if (view_.m_pPanel != nullptr && (view_.m_pPanel->DiagnosticFlags() & 4) != 0) {
    manager->MarkLayerDirty(view_.GetPanelKind());
    manager->RaiseRedrawRequest();
  }
}

void ViewInput::UpdateMouseStateAtCursor() {
  const bvcmp::HitPoint hit = HitAt(lastX_, lastY_, !RunMode());
  UpdateMouseState(lastX_, lastY_, hit);
}

// ---------------------------------------------------------------------------
// Keys and the context menu.

bool ViewInput::OnKeyDown(uint32_t key, LPARAM keyData) {
  if (key == VK_ESCAPE) {
    // Escape ends a drag just as a release at the last mouse position would. It still returns
    // false, so the window's default handling gets the key too.
    if (view_.m_nDragMode != kViewDragNone)
      OnLButtonUp(0, static_cast<int>(lastX_), static_cast<int>(lastY_));
    return false;
  }
  if (key == 0x2E) return true;  // Delete: nothing
  if (key == 'L' || key == 'M' || key == 'R' || key == 'S') {
    const uint32_t command = KeyCommand(key, keyData);
    if (command != 0 && view_.m_pPanel != nullptr) view_.m_pPanel->PostPaneCommand(command);
    // Taken even when KeyCommand gives 0, so the repeats of a held key don't reach the default
    // handling.
    return true;
  }
  return false;
}

void ViewInput::OnContextMenu(int screenX, int screenY) {
  // A drag is ended before the menu opens. The menu position is in screen pixels while OnLButtonUp
  // wants client pixels, hence the conversion.
  if (view_.m_nDragMode != kViewDragNone) {
    const POINT p =
        view_.IsWindow() ? view_.ScreenToClient(POINT{screenX, screenY}) : POINT{screenX, screenY};
    OnLButtonUp(0, p.x, p.y);
  }
  const bool locked = view_.m_pPanel != nullptr && view_.m_pPanel->CameraLocked();
  const int props = view_.m_pPanel != nullptr ? view_.m_pPanel->PropertiesPaneMode() : 0;
  menu_ = BuildContextMenu(locked, props);
  if (menu_.empty()) return;
  // An installed showMenu replaces the popup; it gets the same entries and screen position.
  if (showMenu) {
    showMenu(menu_, screenX, screenY);
  } else {
    PopupMenu(menu_, screenX, screenY);
  }
}

void ViewInput::PopupMenu(const std::vector<MenuEntry>& entries, int screenX, int screenY) {
  if (!view_.IsWindow()) return;
  bvui::Menu menu;
  for (const MenuEntry& entry : entries) {
    if (entry.command == -1)
      menu.AppendMenu(MF_SEPARATOR, 0, {});
    else
      menu.AppendMenu(MF_STRING, static_cast<uint32_t>(entry.command), entry.text);
  }
  // The entries' states are the view's rules (BuildContextMenu), not asked
  // for again.
  bvui::ShowPopupMenu(menu, TPM_NONOTIFY, screenX, screenY, view_);
}

// ---------------------------------------------------------------------------
// Placing a component.

void ViewInput::PlaceComponent(BvCmpnt* component) {
  BvCmpntMan* manager = Manager();
  if (manager == nullptr || component == nullptr) return;
  bvcmp::TreeHold tree(manager->TreeLock());
  // With the tree busy the component stays where it is.
  if (!tree) return;
  component->ValidateTransforms(bvcmp::kStateWorldPosition);
  CPoint3D p = component->GetWorldPositionRecord().Position();
  const CPoint3D p0 = p;
  const int32_t layer = view_.GetPanelKind();
  const int32_t tableLock = view_.GetTableLock();
  if (layer == kPanel3D && tableLock != 0 &&
      (component->Parent() == nullptr || component->Parent()->IsRoot())) {
    const double a = bvcmp::TableClearance(component);
    // With table lock 1 a component is only raised: a clearance of -2 leaves it alone, while
    // another nonzero lock value lowers it by 2.
    if (a != 0 && (a >= 0 || tableLock != 1)) {
      p.z += a;
      component->SetWorldPosition(p.x, p.y, p.z);
    }
  }
  const CPoint3D up(0, 0, 1);
  CPoint3D d = bvcmp::CollideSubtreeWithLayer(component, layer, manager->GetRoot(), nullptr, &up, false);
  // Nothing in the way: the place found so far, with the table shift, stands.
  if (d.x == 0 && d.y == 0 && d.z == 0) return;
  p = p + d;
  component->SetWorldPosition(p.x, p.y, p.z);
  // The direction covers the table shift and the first push together. If they cancel out, such as
  // 2 down and 2 up, there is no direction and the search ends.
  CPoint3D u = p - p0;
  if (u.Normalize() == 0) return;
  // A push can run the component into another one, so it is repeated along the same direction
  // until the push is negligible on each axis. The step limit ends the loop when no free place
  // turns up; the last position then stays.
  for (int i = 0; i < kPlaceSteps; ++i) {
    d = bvcmp::CollideSubtreeWithLayer(component, layer, manager->GetRoot(), nullptr, &u, false);
    if (std::fabs(d.x) < kTiny && std::fabs(d.y) < kTiny && std::fabs(d.z) < kTiny) break;
    p = p + d;
    component->SetWorldPosition(p.x, p.y, p.z);
  }
}

}  // namespace bvpnl

// ---------------------------------------------------------------------------
// The view's mouse, key and focus messages.

bool BvCmpntPanelImage::InputMessage(uint32_t msg, WPARAM wparam, LPARAM lparam, LRESULT& result) {
  // True means the message is done and result holds the answer; false leaves it to the caller.
  result = 0;
  const int x = GET_X_LPARAM(lparam), y = GET_Y_LPARAM(lparam);
  switch (msg) {
    case WM_LBUTTONDOWN:
      m_ptMouse = POINT{x, y};
      input_.OnLButtonDown(wparam, x, y);
      return true;
    case WM_LBUTTONUP:
      m_ptMouse = POINT{x, y};
      input_.OnLButtonUp(wparam, x, y);
      return true;
    case WM_LBUTTONDBLCLK: input_.OnLButtonDblClk(wparam, x, y); return true;
    case WM_MOUSEMOVE:
      m_ptMouse = POINT{x, y};
      input_.OnMouseMove(wparam, x, y);
      return true;
    case WM_KEYDOWN:
      if (input_.OnKeyDown(static_cast<uint32_t>(wparam), lparam)) return true;
      // A key the input handler didn't take goes to the base window, whose answer is passed on.
      result = bvui::Window::WindowProc(msg, wparam, lparam);
      return true;
    case WM_CONTEXTMENU: input_.OnContextMenu(x, y); return true;
    case WM_SETFOCUS:
      // The base window handles the focus change before the panel hears of it.
      result = bvui::Window::WindowProc(msg, wparam, lparam);
      if (m_pPanel != nullptr) m_pPanel->ViewFocused(*this);
      return true;
    case kMsgPasteStep: OnPasteStep(); return true;
    case WM_KILLFOCUS:
      if (btnOverlayA_ && btnOverlayA_->IsWindow()) btnOverlayA_->ShowWindow(SW_HIDE);
      if (btnOverlayB_ && btnOverlayB_->IsWindow()) btnOverlayB_->ShowWindow(SW_HIDE);
      result = bvui::Window::WindowProc(msg, wparam, lparam);
      return true;
    default: return false;
  }
}

void BvCmpntPanelImage::OnPasteStep() {
  // Counts down one per step and clears the two maps on the step that finds 0: from a depth of 2
  // that is the third step.
  if (m_nPasteDepth != 0) {
    --m_nPasteDepth;
  } else {
    m_mapPastePos.clear();
    m_mapPasteName.clear();
  }
  if (manager_ != nullptr) {
    bool forgot = false;
    {
      // The lock covers only this read. It is released before ForgetNamedPlacement and the redraw,
      // which therefore run without it; a std::mutex must not be locked twice by one thread.
      std::lock_guard<std::mutex> hold(stateLock_);
      forgot = m_placement.active && !m_placement.name.empty();
    }
    if (forgot) {
      ForgetNamedPlacement();
      if (m_pPanel != nullptr) m_pPanel->RedrawViews();
    }
  }
  if (btnOverlayA_ && btnOverlayA_->IsWindow()) btnOverlayA_->ShowWindow(SW_HIDE);
}
