// Camera navigation of a panel view: what the wheel, the orbit, pan and
// zoom drags, the zoom rectangle and the axis snaps ask of the view's
// drawing context. The camera itself (eye, target, orientation, history,
// transitions) is the context's; these functions decide the values.
//
// Every function here runs on the interface thread; the callers hold (or
// tried to take) the component manager's task lock, under which the
// graphics task reads the camera.
#pragma once

#include <cstdint>

#include "graphics/geometry/point.h"
#include "graphics/geometry/quaternion.h"
#include "panels/pane/panerules.h"

class BvCmpntGfxCtxt;
class BvCmpntMan;

namespace bvpnl {

// The closest the eye comes to its target in camera moves.
inline constexpr double kCameraMinimum = 5.0;
// Drag modes (m_nDragMode) of a view; the camera drags 17 to 19 are the
// tools' numbers (kToolOrbit, kToolPan, kToolZoom).
inline constexpr int kViewDragNone = 0;
inline constexpr int kViewDragPending = 2;
inline constexpr int kViewDragZoomRect = 3;
inline constexpr int kViewDragOrbit = 17;
inline constexpr int kViewDragPan = 18;
inline constexpr int kViewDragZoom = 19;
inline constexpr int kViewDragComponent = 512;
// A drag step of the timer carries this on top of the drag mode.
inline constexpr int kViewDragTimerStep = 0x1000;
// A press becomes a drag after this many pixels.
inline constexpr int kViewDragThreshold = 3;

// A camera drag of a view: where the button went down, where the camera
// last followed the mouse to, the mouse now and the key flags of the last
// mouse message (MK_SHIFT 4, MK_CONTROL 8).
struct CameraDrag {
  CPoint2D press;
  CPoint2D drag;
  CPoint2D cursor;
  uint32_t keys = 0;
  // A press of a camera tool not yet moved far enough to drag.
  bool pending = false;
  // The drag under way was started by a camera tool or a camera button
  // (not by the view's other mouse input, which steps the camera itself).
  bool own = false;
  bool shift() const { return (keys & 4) != 0; }
};

// What a wheel zoom needs beyond the context.
struct WheelZoomEnv {
  bool shift = false;
  // Null: no hit test (the zoom point is the target).
  BvCmpntMan* manager = nullptr;
  int32_t layer = 0;
};

// The length of one wheel notch when the zoom point is `distance` from the
// eye: an eighth of the distance less an eighth of `nearValue`, between 8
// and 100; 8 close to the zoom point.
double WheelStep(double distance, double nearValue);
// The eye's move along the view axis for `amount` notches (positive: away
// from the target) at eye-target distance `length`. Without Shift the
// distance stays between nearValue / 8 and farValue.
double WheelMove(double amount, double step, double length, double nearValue, double farValue, bool shift);

// Zooms along the view axis by `amount` notches (positive: away from the
// target; negative: toward the surface met on the view axis when it lies
// nearer than the target). Nothing for 0.
void WheelZoom(BvCmpntGfxCtxt& context, double amount, const WheelZoomEnv& env);

// One orbit step for a mouse movement (dx, dy) in pixels. With Shift the
// eye stays and the view turns about it; without, the eye turns about the
// target.
void OrbitStep(BvCmpntGfxCtxt& context, double dx, double dy, bool shift);
// One pan step: the plane through the target follows the mouse.
void PanStep(BvCmpntGfxCtxt& context, double dx, double dy, const CPoint2D& cursor);
// Fits the camera to the rectangle between two window points; `depths` is
// the depth range of what lies inside (0, 0 for an orthographic view).
void ZoomToRectangle(BvCmpntGfxCtxt& context, const CPoint2D& press, const CPoint2D& release,
                     const CPoint2D& depths, bool is3D);

// The orientation (before the base) a press on axis hotspot `type` (1 x,
// 2 y, 3 z) turns the view to: the side of the axis the eye is on, or the
// opposite side when the view already looks from there. `back` is the
// view's back axis in world coordinates (from the target toward the eye).
CQuaternion SnapTurn(int type, const CPoint3D& back, const CQuaternion& base, const CQuaternion& current);
// Turns the camera to look along one axis of `base`, animated. False for a
// type other than 1 to 3.
bool SnapToAxis(BvCmpntGfxCtxt& context, int type, const CQuaternion& base);

// The quaternion of a turn by `angle` about a unit axis.
CQuaternion AxisTurn(const CPoint3D& axis, double angle);

}  // namespace bvpnl
