// The 3D context of one view: its drawing surface, sixteen slots of recorded
// lists, the camera with its history and animated transitions, the
// projection and view matrices with their inverses, pick rays from window
// points, the view's overlay points and a few view-level decorations.
//
// One context serves each panel view, the component manager's off-screen
// target and each of the data-scope and console panes. Its owner window is a
// surface host (platform/gl/surfacehost.h): a window of the interface layer,
// or, off-screen, a CHiddenWindow. Everything it draws goes through the
// drawing context its caller passes; its list slots are made on one and
// deleted there.
//
// Camera. A camera is an orientation (the rotation from world to view
// coordinates), an eye and a target; the view matrix is the rotation
// followed by the translation by -eye, and the viewer looks along -z of view
// space with +y up. The current camera is what is drawn, the destination
// camera where the camera is going, the start camera the current one when
// the transition began. Every camera operation completes a running
// transition first, changes the destination and starts a new transition;
// AnimateStep, called once a tick by the component manager's graphics task,
// moves the current camera 0.1 of the way (in double precision, so an
// animated transition interpolates on ten calls and completes on the
// eleventh). A ring of ten cameras keeps the history for undo.
//
// Projection. A perspective amount p blends the orthographic projection (0)
// with the perspective one (1); the field of view (45 degrees) is horizontal,
// and the orthographic scale makes the plane through the target appear at the
// size it has in perspective. The far-less projection replaces the depth rows
// so that nothing is clipped at the far plane.
//
// Picking: the rays through the four window corners are computed with the
// matrices; RayFromPoint blends them, so a pick costs no matrix inversion.
//
// Other names of these operations, as the panel view's side knows them:
//   SetViewMode         BeginTransition
//   RestoreCamera       CompleteTransition
//   ZoomCamera          SetEye
//   OrbitCamera         MoveEye
//   OrbitAroundTarget   OrbitEye
//   PanByDrag           PanByPixels
//   LookAt              CentreOn
//   BuildLookAt         LookAtTransform
//   PixelProjection     GetWindowProjection
//   CollectOverlayPoints GetOverlayPoints
//   DrawBackground      DrawFloor
//   DrawLink            DrawArrow
//   DrawCrossLines      DrawCrosshair
//   DrawQuad4           DrawQuad
//   DrawFrameQuad       DrawGreyQuad
//   DrawBoxMarker       GfxDrawOrientedBox (decorations.h)
//
// The context holds no lock: its users (the panel views on the interface
// thread and the component manager's graphics task) hold the component
// manager's lock and make the wanted surface current before drawing.
#pragma once

#include <cstdint>
#include <vector>

#include "graphics/geometry/matrix.h"
#include "graphics/geometry/plane.h"
#include "graphics/geometry/point.h"
#include "graphics/geometry/quaternion.h"
#include "graphics/geometry/ray.h"
#include "platform/gl/surfacehost.h"

class GfxContext;
class GfxWindow;

class BvCmpntGfxCtxt {
 public:
  static constexpr int kListSlots = 16;
  static constexpr int kHistory = 10;

  struct Camera {
    CQuaternion orientation;
    CPoint3D eye;
    CPoint3D target;
  };

  // A clickable mark drawn in the view, as the panel view hit-tests it.
  struct OverlayPoint {
    int32_t kind = 0;
    double x = 0;      // window x
    double y = 0;      // window y
    double depth = 0;  // 0 at the near plane, 1 at the far plane
    double size = 0;   // pixels
  };

  explicit BvCmpntGfxCtxt(bvgl::SurfaceHost* ownerWindow);
  ~BvCmpntGfxCtxt();
  BvCmpntGfxCtxt(const BvCmpntGfxCtxt&) = delete;
  BvCmpntGfxCtxt& operator=(const BvCmpntGfxCtxt&) = delete;

  // --- Surface ---

  // Makes the view's surface current for `gc` (the program's drawing
  // context): the surface is made on first use and created on the owner
  // window (with its client size) only when `create` is set; a pending
  // resize is applied; the first success sets up the drawing state
  // (InitState with the far limit). False when the surface is not created
  // and `create` is not set, or when making it current fails.
  bool MakeCurrent(GfxContext& gc, bool create);
  // Stores the size and marks the surface for resizing when it differs.
  void SetSurfaceSize(int width, int height);
  bool ResizeAndMakeCurrent(GfxContext& gc, int width, int height);
  // Draws into another window from now on: an owned, created surface is
  // destroyed first; the new one is created on the window at once.
  void AttachWindow(GfxContext& gc, bvgl::SurfaceHost* window);
  // Creates the surface if needed and shares lists and textures with the
  // other context's surface.
  bool ShareLists(GfxContext& gc, BvCmpntGfxCtxt* other, bool multisample);
  GfxWindow* GetSurface() const { return surface; }
  void ReleaseCurrent();
  void SwapBuffers();
  void DestroySurface();
  // The OpenGL version, major x 100 + minor, cached for the process.
  static int GetGLVersion();
  void InitState(GfxContext& gc);

  // --- List slots (indices above 15 give 0 and do nothing) ---
  //
  // The lists are made on the context given; deleting one, and the view's
  // end, delete it on the context the lists were last made on.

  int RecreateList(GfxContext& gc, int slot);
  int GetList(GfxContext& gc, int slot, bool create);
  void DeleteList(int slot);
  void ReleaseLists();
  static void BeginList(GfxContext& gc, int id);
  static void EndList(GfxContext& gc, bool flag);

  // --- Projection and matrices ---

  void SetViewSize(double width, double height);
  void SetPerspective(double p);
  void GetViewSize(double& width, double& height) const {
    width = viewWidth;
    height = viewHeight;
  }
  // The blended projection (see the header) for the arguments alone; either
  // output may be null.
  static void ComputeProjection(CMatrix4D* projection, CMatrix4D* farLess, double p, double width, double height,
                                double distance, double nearLimit, double farLimit, double fieldOfView);
  // The projection of window-space drawing: pixels, origin at the centre.
  void GetWindowProjection(CMatrix4D& out, bool farLess) const;
  // Window-space drawing on the current context: pushes the window
  // projection and an identity model-view; PopWindowSpace restores both.
  void PushWindowSpace(GfxContext& gc) const;
  static void PopWindowSpace(GfxContext& gc);
  void UpdateMatrices(bool withInverseView);
  // The view from the current eye and target (up +y); the orientation
  // follows it.
  void UpdateView();
  // The view from the current orientation and eye, with the projection's
  // scale for the current distance.
  void UpdateViewFromOrientation();

  const CMatrix4D& GetProjection() const { return projection; }
  const CMatrix4D& GetViewProjection() const { return viewProjection; }
  const CMatrix4D& GetInverseViewProjection() const { return inverseViewProjection; }
  const CMatrix4D& GetView() const { return view; }
  const CMatrix4D& GetInverseView() const { return inverseView; }
  const CPoint3D& GetEye() const { return current.eye; }
  const CPoint3D& GetTarget() const { return current.target; }
  const CQuaternion& GetOrientation() const { return current.orientation; }
  double GetViewDistance() const { return (current.target - current.eye).Length(); }
  CPoint3D GetViewAxis() const { return CPoint3D(inverseView.m[8], inverseView.m[9], inverseView.m[10]); }
  CPlane3D GetTargetPlane() const { return CPlane3D(current.target, GetViewAxis()); }
  CRay3D GetViewRay() const { return CRay3D(current.eye, current.target); }

  // rotation · translation(-eye) of a viewer at `eye` looking at `target`.
  static void LookAtTransform(CMatrix4D& out, const CPoint3D& eye, const CPoint3D& target, const CPoint3D& up);
  static void ViewFromOrientation(CMatrix4D& out, const CPoint3D& eye, const CQuaternion& orientation);
  // Projects points along `direction` onto the plane N·x = |P|.
  static void PlaneProjection(CMatrix4D& out, const CPlane3D& plane, const CPoint3D& direction);

  // --- Camera ---

  void PushCameraHistory();
  bool UndoCamera();
  void BeginTransition(bool animateOn, bool keepDistanceOn);
  void CompleteTransition();
  bool AnimateStep();
  // The graphics task's camera step, once a pass for each view: advances a
  // running transition (AnimateStep) and, after it or after any other
  // change of the current camera (a transition completed or a camera set
  // outright between two passes), builds the view matrix from the current
  // camera (UpdateViewFromOrientation). True when the view changed and is
  // to be drawn again.
  bool StepCamera();
  void UpdateOrientation(const CPlane3D* constraint);
  // Sets the destination eye to `point`, kept at least `minimum` from the
  // destination target; starts no transition.
  void SetEyeAtLeast(double minimum, const CPoint3D& point);
  void SetEye(const CPoint3D& point, double minimum, bool force, bool noAnimation, const CPlane3D* constraint);
  void MoveEye(double amount, double minimum, const CPoint3D& direction, bool keep, bool towardCursor);
  void OrbitEye(double amount, double minimum, const CPoint3D& direction);
  void PanCamera(double amount, double minimum, const CPoint3D& direction, bool moveEye, bool noAnimation);
  void PanByPixels(const CPoint2D& offset, const CPoint2D& point, double nearLimit);
  void CentreOn(double minimum, const CPoint3D& point);
  void SetOrientation(const CQuaternion& q, bool noAnimation);
  void SetCamera(const CPoint3D& eye, const CPoint3D& target, const CQuaternion& q, bool noAnimation);
  void SetCameraValues(double qx, double qy, double qz, double qw, double ex, double ey, double ez, double tx,
                       double ty, double tz);
  void ZoomToRays(bool perspective, bool free, double minimum, const CPoint2D& depths, const CRay3D& r1,
                  const CRay3D& r2, const CRay3D& r3, const CRay3D& r4);

  // --- Window points and rays ---

  void RayFromWindowPoint(double x, double y, double depth, CRay3D& out) const;
  void RayFromPoint(double x, double y, CRay3D& out) const;
  void WorldToWindow(const CPoint3D& p, CPoint2D& out) const;
  void ClipToWindow(const CPoint4D& clip, CPoint3D& out) const;
  static void ClipToWindow(const CPoint4D& clip, int width, int height, CPoint3D& out);
  void WindowToDevice(double x, double y, double depth, CPoint3D& out) const;
  void WindowToDeviceNear(double x, double y, CPoint3D& out) const;
  void SetMouseRay(const CRay3D& ray) { mouseRay = ray; }
  void SetMouseRayAt(double x, double y) { RayFromWindowPoint(x, y, 0, mouseRay); }
  const CRay3D& GetMouseRay() const { return mouseRay; }
  const std::vector<OverlayPoint>& GetOverlayPoints() const { return overlayPoints; }
  void SetOverlayPoints(const std::vector<OverlayPoint>& points) { overlayPoints = points; }

  // --- Frame set-up and view drawing (on the context given) ---

  // The scene's state: matrices (after a size check against the surface,
  // or without one the window, null for the owner), viewport, and the
  // usual enables.
  void ApplyProjection(GfxContext& gc, bvgl::SurfaceHost* window);
  // The state of dashed outlines drawn over the scene.
  void ApplyOutlineState(GfxContext& gc, bvgl::SurfaceHost* window);
  static void SetStipple(GfxContext& gc);
  void DrawFloor(GfxContext& gc, const CPoint3D& centre, const CPoint2D& size, uint32_t colour, bool noBlend);
  void DrawGrid(GfxContext& gc, const CPoint3D& spacing, int majorEvery, uint32_t centreColour,
                uint32_t minorColour, uint32_t majorColour, double extent);
  void DrawArrow(GfxContext& gc, const CPoint3D& from, const CPoint3D& to, CQuaternion rotations[2],
                 const CPoint3D& fromColour, const CPoint3D& toColour, bool useCache);
  void DrawCrosshair(GfxContext& gc, double x, double y);
  void DrawAxisLines(GfxContext& gc, const CPoint3D& point);
  static void DrawCross(GfxContext& gc, double size, const CPoint3D& point);
  static void DrawQuad(GfxContext& gc, const CPoint3D corners[4], const uint32_t* colours);
  static void DrawGreyQuad(GfxContext& gc, const CPoint3D corners[4]);

  // --- Fields (read by the panel view) ---

  bvgl::SurfaceHost* ownerWindow = nullptr;
  bvgl::SurfaceHost* ownerWindowCopy = nullptr;
  GfxWindow* surface = nullptr;
  int32_t surfaceWidth = 0, surfaceHeight = 0;
  bool initialised = false;
  bool ownsSurface = true;
  uint32_t listSlots[kListSlots] = {};
  CRay3D mouseRay;
  CRay3D cornerRays[4];
  bool animate = false, keepDistance = false;
  double progress = 1.0;
  Camera start, current, destination;
  Camera history[kHistory];
  int32_t historyIndex = -1;
  int32_t historyCount = 0;
  double viewWidth = 128, viewHeight = 128;
  double fieldOfView = 45;
  double nearLimit = -10000, farLimit = 10000;
  double orthoNear = -10000, orthoFar = 10000;
  double perspectiveNear = 2, perspectiveFar = 10000;
  double perspective = 0;
  CMatrix4D projection, farLessProjection, lookRotation, view, inverseView, viewProjection, inverseViewProjection;
  std::vector<OverlayPoint> overlayPoints;
  uint32_t surfaceFlags = 15;

 private:
  // The client size of `window` (the owner for null); false without one.
  bool ClientSize(bvgl::SurfaceHost* window, int& width, int& height) const;
  // The view size follows the size of the surface the frame draws on (the
  // window's client size, before the surface is made).
  void FollowWindowSize(bvgl::SurfaceHost* window);
  // Matrices and viewport of a frame.
  void LoadMatrices(GfxContext& gc);
  // `direction` in view coordinates turned into world coordinates with the
  // start camera's orientation.
  CPoint3D StartDirection(const CPoint3D& direction) const;

  bool surfaceCreated = false;
  // The context the list slots' lists were made on.
  GfxContext* listContext = nullptr;
  // The current camera as the view matrix was last built from it.
  Camera viewCamera;
};
