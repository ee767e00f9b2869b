// The panel view's camera navigation: the wheel, camera drags with the
// orbit, pan and zoom tools (moved in 16 ms steps of timer 1), the zoom
// rectangle, the zoom drag of the second overlay button and the axis snaps.
// Mouse messages reach OnCameraMouse first; what it leaves goes to the
// view's other input.
#include <cmath>
#include <cstdlib>

#include "archive/archvalue.h"
#include "base/lock/timedlock.h"
#include "components/graphics/mangfx.h"
#include "components/manager/cmpntman.h"
#include "graphics/view/viewcontext.h"
#include "panels/view/panelimage.h"

namespace {

constexpr uint32_t kViewLockWaitMs = 500;
constexpr uint32_t kDragPeriodMs = 16;

// Tries the manager's task lock, under which the graphics task reads the
// camera, for 500 ms; the camera change goes ahead either way.
class TryTaskLock {
 public:
  // A null manager leaves entered_ false, so the destructor never reaches through the null
  // pointer. The same flag prevents an unlock after a wait that timed out.
  explicit TryTaskLock(BvCmpntMan* manager) : manager_(manager) {
    if (manager_ != nullptr) entered_ = manager_->TaskLock().TryEnter(kViewLockWaitMs);
  }
  ~TryTaskLock() {
    if (entered_) manager_->TaskLock().Unlock();
  }
  // A copy would release the same lock a second time.
  TryTaskLock(const TryTaskLock&) = delete;
  TryTaskLock& operator=(const TryTaskLock&) = delete;

 private:
  BvCmpntMan* manager_;
  bool entered_ = false;
};

bool IsCameraTool(int tool) {
  return tool == bvpnl::kToolOrbit || tool == bvpnl::kToolPan || tool == bvpnl::kToolZoom;
}

bool IsCameraDrag(int mode) {
  // The tool numbers double as drag modes, so m_nDragMode can be compared with them directly. A
  // pending press is not included; callers test cameraDrag_.pending beside this.
  return mode == bvpnl::kViewDragZoomRect || mode == bvpnl::kToolOrbit || mode == bvpnl::kToolPan ||
         mode == bvpnl::kToolZoom;
}

// The macros keep the sign, which matters while the mouse is captured: a point 10 pixels left of
// the window gives -10, not 65526.
CPoint2D ClientPoint(LPARAM lparam) { return CPoint2D(GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)); }

}  // namespace

void BvCmpntPanelImage::WheelZoom(double amount) {
  if (m_pPanel != nullptr && m_pPanel->CameraLocked()) return;
  TryTaskLock lock(manager_);
  if (amount == 0 || m_pCtxt == nullptr) return;
  bvpnl::WheelZoomEnv env;
  // Shift comes from the stored key flags, so a caller must have put the current flags in
  // cameraDrag_.keys before calling. The function takes the task lock itself.
  env.shift = cameraDrag_.shift();
  env.manager = manager_;
  env.layer = GetPanelKind();
  bvpnl::WheelZoom(*m_pCtxt, amount, env);
  AskForFrame();
}

bool BvCmpntPanelImage::SnapToHotspot(int type) {
  if (m_pPanel != nullptr && m_pPanel->CameraLocked()) return false;
  if (m_pCtxt == nullptr) return false;
  const CQuaternion base = GetPlacement().orientation;
  bool done = false;
  {
    // The block ends the lock before a frame is asked for. The result is false for a locked
    // camera, a missing context or a type outside 1 to 3.
    TryTaskLock lock(manager_);
    done = bvpnl::SnapToAxis(*m_pCtxt, type, base);
  }
  if (done) AskForFrame();
  return done;
}

void BvCmpntPanelImage::StartZoomDrag(POINT client) {
  if (m_pPanel != nullptr && m_pPanel->CameraLocked()) return;
  if (m_pCtxt == nullptr) return;
  input_.ForgetPress();
  SetCapture();
  // All three points start equal, so the first timer step sees no movement. This drag skips the
  // pending stage and its threshold and is a zoom at once.
  cameraDrag_.press = cameraDrag_.drag = cameraDrag_.cursor = CPoint2D(client.x, client.y);
  // Marks the drag as ours, so that OnCameraMouse takes the moves and the release that follow.
  cameraDrag_.own = true;
  {
    std::lock_guard<std::mutex> hold(stateLock_);
    m_nDragMode = bvpnl::kToolZoom;
  }
  SetViewCursor(-1);
  SetTimer(kTimerDrag, kDragPeriodMs);
}

void BvCmpntPanelImage::CameraDragStep() {
  if (m_pPanel != nullptr && m_pPanel->CameraLocked()) {
    // A camera locked in mid-drag stops the stepping, but the drag mode stays set until the button
    // is released.
    KillTimer(kTimerDrag);
    return;
  }
  if (!IsCameraDrag(m_nDragMode)) return;
  CameraStep(m_nDragMode, cameraDrag_.keys, cameraDrag_.press, cameraDrag_.drag, cameraDrag_.cursor);
  // The next step must cover only new movement. With the cursor at 100, 110 and then 115, the
  // steps are 10 and 5; without this line the second would be 15.
  cameraDrag_.drag = cameraDrag_.cursor;
}

void BvCmpntPanelImage::CameraStep(int mode, uint32_t keys, const CPoint2D& press, const CPoint2D& from,
                                   const CPoint2D& cursor) {
  // Removes the timer flag so the mode compares equal to the plain numbers: 0x1011 becomes 17.
  mode &= ~bvpnl::kViewDragTimerStep;
  if (m_pPanel != nullptr && m_pPanel->CameraLocked()) return;
  if (m_pCtxt == nullptr) return;
  const double dx = cursor.x - from.x, dy = cursor.y - from.y;
  if (mode == bvpnl::kViewDragZoomRect) {
    // The renderer draws the rectangle; the camera waits for the release.
    {
      // The rectangle is shared with the renderer, so its four values change together under
      // stateLock_.
      std::lock_guard<std::mutex> hold(stateLock_);
      m_zoomRect[0] = press.x;
      m_zoomRect[1] = press.y;
      m_zoomRect[2] = cursor.x;
      m_zoomRect[3] = cursor.y;
    }
    AskForFrame();
  } else if (mode == bvpnl::kToolZoom) {
    // Eight pixels down are one notch toward the user.
    if (dy != 0) {
      // WheelZoom reads Shift from cameraDrag_.keys, so this step's flags are lent to it for the
      // call and the stored ones put back. Twenty pixels down give 2.5 notches away from the
      // target. No lock is held here, as WheelZoom takes its own.
      const uint32_t saved = cameraDrag_.keys;
      cameraDrag_.keys = keys;
      WheelZoom(dy * 0.125);
      cameraDrag_.keys = saved;
    }
  } else if (mode == bvpnl::kToolOrbit || mode == bvpnl::kToolPan) {
    if (dx != 0 || dy != 0) {
      TryTaskLock lock(manager_);
      if (mode == bvpnl::kToolOrbit) {
        bvpnl::OrbitStep(*m_pCtxt, dx, dy, (keys & MK_SHIFT) != 0);
      } else {
        bvpnl::PanStep(*m_pCtxt, dx, dy, cursor);
      }
    }
    AskForFrame();
  }
}

bool BvCmpntPanelImage::OnCameraMouse(uint32_t msg, WPARAM wparam, LPARAM lparam) {
  const bool locked = m_pPanel != nullptr && m_pPanel->CameraLocked();
  switch (msg) {
    case WM_MOUSEWHEEL: {
      // Only the low word holds key flags; the high word is the wheel delta. They are stored
      // before the zoom because WheelZoom reads Shift from them.
      cameraDrag_.keys = LOWORD(wparam);
      if (locked) return true;
      if (m_pCtxt != nullptr) {
        // The wheel's point is on the screen; the zoom drifts toward it.
        const POINT at = ScreenToClient(POINT{GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)});
        TryTaskLock lock(manager_);
        m_pCtxt->SetMouseRayAt(at.x, at.y);
      }
      // Only the sign of the delta counts: one message is one notch, so a delta of -240 zooms out
      // by 1, just as -120 does.
      WheelZoom(GET_WHEEL_DELTA_WPARAM(wparam) < 0 ? 1.0 : -1.0);
      return true;
    }
    case WM_LBUTTONDOWN: {
      // Returning false passes the press on to the view's other input, both for other tools and
      // while a drag is already under way.
      if (!IsCameraTool(m_nToolMode) || m_nDragMode != bvpnl::kViewDragNone) return false;
      cameraDrag_.keys = static_cast<uint32_t>(wparam);
      if (locked || m_pCtxt == nullptr) return true;
      cameraDrag_.press = cameraDrag_.drag = cameraDrag_.cursor = ClientPoint(lparam);
      cameraDrag_.pending = true;
      cameraDrag_.own = true;
      {
        std::lock_guard<std::mutex> hold(stateLock_);
        m_nDragMode = bvpnl::kViewDragPending;
      }
      SetCapture();
      return true;
    }
    case WM_MOUSEMOVE: {
      // Drags started by the other input have own false and are left to it, even when their mode
      // is a camera mode.
      if (!cameraDrag_.pending && !(cameraDrag_.own && IsCameraDrag(m_nDragMode))) return false;
      cameraDrag_.keys = static_cast<uint32_t>(wparam);
      cameraDrag_.cursor = ClientPoint(lparam);
      if (cameraDrag_.pending) {
        const CPoint2D& p = cameraDrag_.press;
        // Both axes must stay under the threshold: a move of (2, 2) is still a press, while (3, 0)
        // starts the drag.
        if (std::fabs(cameraDrag_.cursor.x - p.x) < bvpnl::kViewDragThreshold &&
            std::fabs(cameraDrag_.cursor.y - p.y) < bvpnl::kViewDragThreshold)
          return true;
        // Locked: the press stays pending until its release ends it.
        if (locked) return true;
        cameraDrag_.pending = false;
        {
          std::lock_guard<std::mutex> hold(stateLock_);
          // The zoom tool draws a rectangle; for orbit and pan the tool number is itself the drag
          // mode.
          m_nDragMode = m_nToolMode == bvpnl::kToolZoom ? bvpnl::kViewDragZoomRect : m_nToolMode;
        }
        // A camera drag outside a run can be stepped back from.
        if (m_pPanel == nullptr || !m_pPanel->RunMode()) {
          TryTaskLock lock(manager_);
          // Reached once per drag, since pending has just been cleared, so one step back undoes
          // the whole drag.
          m_pCtxt->PushCameraHistory();
        }
        SetViewCursor(-1);
        SetTimer(kTimerDrag, kDragPeriodMs);
      }
      // The rectangle follows every move message. The other modes only record the cursor here and
      // leave the camera to the timer steps.
      if (m_nDragMode == bvpnl::kViewDragZoomRect) {
        CameraStep(m_nDragMode, cameraDrag_.keys, cameraDrag_.press, cameraDrag_.drag, cameraDrag_.cursor);
        cameraDrag_.drag = cameraDrag_.cursor;
      }
      return true;
    }
    case WM_LBUTTONUP: {
      if (!cameraDrag_.pending && !(cameraDrag_.own && IsCameraDrag(m_nDragMode))) return false;
      cameraDrag_.keys = static_cast<uint32_t>(wparam);
      EndCameraDrag(POINT{GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)});
      return true;
    }
    default:
      return false;
  }
}

void BvCmpntPanelImage::EndCameraDrag(POINT release) {
  KillTimer(kTimerDrag);
  ReleaseCapture();
  // The mode and the pending flag must be read before they are reset below. A click that never
  // became a drag ends with the pending mode, so it reaches CameraDragEnded but zooms nothing.
  const int mode = m_nDragMode;
  const bool wasCamera = IsCameraDrag(mode) || cameraDrag_.pending;
  cameraDrag_.pending = false;
  cameraDrag_.own = false;
  {
    std::lock_guard<std::mutex> hold(stateLock_);
    m_nDragMode = bvpnl::kViewDragNone;
  }
  if (wasCamera) CameraDragEnded(mode, cameraDrag_.press, CPoint2D(release.x, release.y));
}

void BvCmpntPanelImage::CameraDragEnded(int mode, const CPoint2D& press, const CPoint2D& release) {
  const bool locked = m_pPanel != nullptr && m_pPanel->CameraLocked();
  if (!locked && mode == bvpnl::kViewDragZoomRect && m_nToolMode == bvpnl::kToolZoom && m_pCtxt != nullptr) {
    BvRect rect;
    // The drag may run in any direction: press (200, 50) and release (40, 120) give left 40, right
    // 200, top 50, bottom 120.
    rect.left = static_cast<int>(std::fmin(press.x, release.x));
    rect.right = static_cast<int>(std::fmax(press.x, release.x));
    rect.top = static_cast<int>(std::fmin(press.y, release.y));
    rect.bottom = static_cast<int>(std::fmax(press.y, release.y));
    CPoint2D depths(0, 0);
    bool zoom = true;
    if (m_pCtxt->perspective != 0) {
      // Only a rectangle over components of the layer has a depth to fit.
      double range[2] = {0, 0};
      // With perspective, a false result leaves the camera where it was. An orthographic view
      // skips this query and zooms with depths (0, 0).
      zoom = manager_ != nullptr && manager_->Gfx().GetRectDepthRange(this, GetPanelKind(), rect, range);
      depths = CPoint2D(range[0], range[1]);
    }
    if (zoom) {
      TryTaskLock lock(manager_);
      bvpnl::ZoomToRectangle(*m_pCtxt, press, release, depths, GetPanelKind() == bvpnl::kPanel3D);
    }
  }
  if (manager_ != nullptr) {
    // The views that follow the camera (the refresh message) catch up.
    manager_->Gfx().RequestRedraw(false);
    manager_->PurgeDeadViews();
  }
  SetViewCursor(-1);
  AskForFrame();
}
