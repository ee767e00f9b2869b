/*
 * Keeps a view's drawing surface, recorded lists and matrices in step with its camera and window
 * size. MakeCurrent, AttachWindow and ShareLists create the surface on demand from the owner
 * window's client size. Camera changes reach the matrices through UpdateView or
 * UpdateViewFromOrientation, size and blend changes through SetViewSize; these paths end in
 * UpdateMatrices, which refreshes the combined matrix, its inverse and the corner rays. The static
 * matrix builders work from their arguments alone.
 */
#include "graphics/view/viewcontext.h"

#include <cmath>

#include "graphics/context/gfxcontext.h"
#include "graphics/context/surface.h"

namespace {

// The magnitude below which a divisor is replaced by its sign times `limit`
// (+ for 0).
double AtLeast(double value, double limit) {
  if (std::fabs(value) >= limit) return value;
  return value < 0 ? -limit : limit;
}

// The scale elements m0 and m5 of the blended projection.
void ScaleTerms(double p, double distance, double width, double height, double fieldOfView, double& m0,
                double& m5) {
  const double q = 1.0 - p;
  const double f = 1.0 / std::tan(fieldOfView * bvgeom::kPi / 360.0);
  const double a = width / height;
  // m0 equals f * (q + p * distance) / distance, and w at the target plane is q + p * distance, so
  // the scale there is f / distance for every p. With 45 degrees f is 2.414; at distance 300, x =
  // 124.3 meets the window edge whatever the blend.
  m0 = f * q / distance + f * p;
  m5 = a * f * q / distance + a * f * p;
}

bool ValidSlot(int slot) { return slot >= 0 && slot < BvCmpntGfxCtxt::kListSlots; }

}  // namespace

BvCmpntGfxCtxt::BvCmpntGfxCtxt(bvgl::SurfaceHost* owner) : ownerWindow(owner), ownerWindowCopy(owner) {
  start.eye = CPoint3D(0, 0, 300);
  current = destination = start;
  CompleteTransition();
  UpdateView();
  // Comes after UpdateView because its UpdateMatrices(false) needs the view and leaves inverseView
  // alone; it also replaces the products formed before the projection was computed.
  SetViewSize(128, 128);
}

BvCmpntGfxCtxt::~BvCmpntGfxCtxt() {
  ReleaseLists();
  delete surface;
  surface = nullptr;
}

// --- Surface ---

bool BvCmpntGfxCtxt::ClientSize(bvgl::SurfaceHost* window, int& width, int& height) const {
  if (window == nullptr) window = ownerWindow;
  // The outputs stay untouched here, so callers that ignore the result keep the stored surface
  // size.
  if (window == nullptr) return false;
  const bvgl::ClientSize size = window->GetClientSize();
  width = size.width;
  height = size.height;
  return true;
}

bool BvCmpntGfxCtxt::MakeCurrent(GfxContext& gc, bool create) {
  if (surface == nullptr) surface = gc.CreateGfxWindow();
  if (surface == nullptr) return false;
  if (!surfaceCreated) {
    if (!create) return false;
    ClientSize(nullptr, surfaceWidth, surfaceHeight);
    // The flags go in as a request and are read back after Create, so a later creation starts from
    // what this one left.
    surface->pixelFlags = surfaceFlags;
    surfaceCreated = surface->Create(ownerWindow, surfaceWidth, surfaceHeight, false);
    surfaceFlags = surface->pixelFlags;
  }
  if (surface->resizePending) {
    surface->resizePending = false;
    // The window's client size replaces the size given to SetSurfaceSize; that one stands only
    // when there is no owner window.
    ClientSize(nullptr, surfaceWidth, surfaceHeight);
    surface->Resize(surfaceWidth, surfaceHeight);
  }
  // This local hides the camera member of the same name.
  const bool current = surface->MakeCurrent(&gc);
  // The drawing state is set up on the first surface made current, never
  // without a current GL context.
  if (current && !initialised) {
    GetGLVersion();
    gc.InitState(farLimit);
    initialised = true;
  }
  return current;
}

void BvCmpntGfxCtxt::SetSurfaceSize(int width, int height) {
  if (width == surfaceWidth && height == surfaceHeight) return;
  surfaceWidth = width;
  surfaceHeight = height;
  if (surface != nullptr) surface->resizePending = true;
}

bool BvCmpntGfxCtxt::ResizeAndMakeCurrent(GfxContext& gc, int width, int height) {
  SetSurfaceSize(width, height);
  return MakeCurrent(gc, true);
}

void BvCmpntGfxCtxt::AttachWindow(GfxContext& gc, bvgl::SurfaceHost* window) {
  // A surface that is not owned or not yet created is kept, and Create is called on that same
  // object for the new window.
  if (surface != nullptr && surfaceCreated && ownsSurface) {
    delete surface;
    surface = nullptr;
    surfaceCreated = false;
  }
  // Makes the next successful MakeCurrent run InitState for the new surface.
  initialised = false;
  ownerWindow = ownerWindowCopy = window;
  if (surface == nullptr) surface = gc.CreateGfxWindow();
  if (surface == nullptr) return;
  ClientSize(nullptr, surfaceWidth, surfaceHeight);
  surface->pixelFlags = surfaceFlags;
  surfaceCreated = surface->Create(window, surfaceWidth, surfaceHeight, false);
  surfaceFlags = surface->pixelFlags;
}

bool BvCmpntGfxCtxt::ShareLists(GfxContext& gc, BvCmpntGfxCtxt* other, bool multisample) {
  if (surface == nullptr) surface = gc.CreateGfxWindow();
  if (surface == nullptr || other == nullptr || other->surface == nullptr) return false;
  if (!surfaceCreated) {
    ClientSize(nullptr, surfaceWidth, surfaceHeight);
    surface->pixelFlags = surfaceFlags;
    surfaceCreated = surface->Create(ownerWindow, surfaceWidth, surfaceHeight, multisample);
    surfaceFlags = surface->pixelFlags;
  }
  return surface->ShareLists(other->surface);
}

void BvCmpntGfxCtxt::ReleaseCurrent() {
  if (surface != nullptr) surface->ReleaseCurrent();
}

void BvCmpntGfxCtxt::SwapBuffers() {
  if (surface != nullptr) surface->SwapBuffers();
}

void BvCmpntGfxCtxt::DestroySurface() {
  if (surface != nullptr) surface->Destroy();
  surfaceCreated = false;
}

// The leading :: selects the free function; without it the method would call itself.
int BvCmpntGfxCtxt::GetGLVersion() { return ::GetGLVersion(); }

void BvCmpntGfxCtxt::InitState(GfxContext& gc) { gc.InitState(farLimit); }

// --- List slots ---

int BvCmpntGfxCtxt::RecreateList(GfxContext& gc, int slot) {
  if (!ValidSlot(slot)) return 0;
  // Must run before listContext changes to gc, because the old id belongs to the context that made
  // it.
  if (listSlots[slot] != 0 && listContext != nullptr)
    listContext->DeleteList(static_cast<int>(listSlots[slot]));
  listContext = &gc;
  listSlots[slot] = static_cast<uint32_t>(gc.GenList());
  return static_cast<int>(listSlots[slot]);
}

int BvCmpntGfxCtxt::GetList(GfxContext& gc, int slot, bool create) {
  if (!ValidSlot(slot)) return 0;
  if (create && listSlots[slot] == 0) return RecreateList(gc, slot);
  return static_cast<int>(listSlots[slot]);
}

void BvCmpntGfxCtxt::DeleteList(int slot) {
  if (!ValidSlot(slot) || listSlots[slot] == 0) return;
  if (listContext != nullptr) listContext->DeleteList(static_cast<int>(listSlots[slot]));
  listSlots[slot] = 0;
}

void BvCmpntGfxCtxt::ReleaseLists() {
  for (int slot = 0; slot < kListSlots; ++slot) DeleteList(slot);
}

void BvCmpntGfxCtxt::BeginList(GfxContext& gc, int id) {
  // Id 0 means no list, so nothing is recorded; the flag later given to EndList must then be
  // false.
  if (id != 0) gc.NewList(id);
}

void BvCmpntGfxCtxt::EndList(GfxContext& gc, bool flag) {
  if (flag) gc.EndList();
}

// --- Projection and matrices ---

void BvCmpntGfxCtxt::SetViewSize(double width, double height) {
  viewWidth = width > 0 ? width : 1;
  viewHeight = height > 0 ? height : 1;
  const double distance = (current.target - current.eye).Length();
  // Any nonzero blend, even 0.01, takes the perspective limits.
  if (perspective != 0) {
    nearLimit = perspectiveNear;
    farLimit = perspectiveFar;
  } else {
    nearLimit = orthoNear;
    farLimit = orthoFar;
  }
  ComputeProjection(&projection, &farLessProjection, perspective, viewWidth, viewHeight, distance, nearLimit,
                    farLimit, fieldOfView);
  // Only the projection changed, so the inverse view still holds.
  UpdateMatrices(false);
}

void BvCmpntGfxCtxt::SetPerspective(double p) {
  if (p == perspective) return;
  perspective = p;
  SetViewSize(viewWidth, viewHeight);
}

void BvCmpntGfxCtxt::ComputeProjection(CMatrix4D* projectionOut, CMatrix4D* farLess, double p, double width,
                                       double height, double distance, double nearValue, double farValue,
                                       double fov) {
  const double q = 1.0 - p;
  double d = q == 0.0 ? 1.0 : distance;
  d = AtLeast(d, 0.001);
  const double depth = AtLeast(nearValue - farValue, 0.001);
  height = AtLeast(height, 0.001);
  CMatrix4D m;
  ScaleTerms(p, d, width, height, fov, m.m[0], m.m[5]);
  // These two give w = q - p * z: constant 1 at p = 0, and the distance in front of the eye at p =
  // 1.
  m.m[11] = -p;
  m.m[15] = q;
  if (projectionOut != nullptr) {
    // depth is normally negative. With near 2 and far 10000 it is -9998; at p = 1, m[10] is
    // -1.0004 and m[14] is -4.0008, which puts z = -2 at device depth -1 and z = -10000 at 1.
    m.m[10] = p * (nearValue + farValue) / depth + 2.0 * q / depth;
    m.m[14] = p * 2.0 * farValue * nearValue / depth + q * (nearValue + farValue) / depth;
    *projectionOut = m;
  }
  if (farLess != nullptr) {
    // At p = 1 the near plane still maps to -1 (near 2: 1.9998 - 3.9998 = -2, over w = 2), while
    // depth approaches 0.9999 and never reaches 1. At p = 0 the range runs from z = 1 to z =
    // -19999.
    m.m[10] = -0.0001 * q - 0.9999 * p;
    m.m[14] = -0.9999 * q - 1.9999 * nearValue * p;
    *farLess = m;
  }
}

void BvCmpntGfxCtxt::GetWindowProjection(CMatrix4D& out, bool farLess) const {
  out.SetIdentity();
  out.m[0] = 2.0 / viewWidth;
  out.m[5] = 2.0 / viewHeight;
  // Both branches use the depth terms ComputeProjection gives at p = 0.
  if (farLess) {
    out.m[10] = -0.0001;
    out.m[14] = -0.9999;
  } else {
    out.m[10] = -2.0 / (farLimit - nearLimit);
    out.m[14] = -(nearLimit + farLimit) / (farLimit - nearLimit);
  }
}

void BvCmpntGfxCtxt::UpdateMatrices(bool withInverseView) {
  CMatrix4D::Multiply(viewProjection, projection, view);
  viewProjection.GetInverse(inverseViewProjection);
  if (withInverseView) view.GetInverse(inverseView);
  // Recomputed with every matrix change, since RayFromPoint relies on them instead of inverting.
  // The corners go round the window, so opposite ones are two indices apart.
  RayFromWindowPoint(0, 0, 0, cornerRays[0]);
  RayFromWindowPoint(viewWidth, 0, 0, cornerRays[1]);
  RayFromWindowPoint(viewWidth, viewHeight, 0, cornerRays[2]);
  RayFromWindowPoint(0, viewHeight, 0, cornerRays[3]);
}

void BvCmpntGfxCtxt::UpdateView() {
  // An eye at the origin leaves a pure rotation in lookRotation; the real eye enters through the
  // translation below.
  LookAtTransform(lookRotation, CPoint3D(), current.target - current.eye, CPoint3D(0, 1, 0));
  CMatrix4D translation;
  translation.SetTranslation(-current.eye);
  CMatrix4D::Multiply(view, lookRotation, translation);
  current.orientation.FromRotation(view);
  destination.orientation = current.orientation;
  UpdateMatrices(true);
  viewCamera = current;
}

void BvCmpntGfxCtxt::UpdateViewFromOrientation() {
  current.orientation.ToRotation(&lookRotation);
  CMatrix4D translation;
  translation.SetTranslation(-current.eye);
  CMatrix4D::Multiply(view, lookRotation, translation);
  const double distance = AtLeast((current.target - current.eye).Length(), 0.0001);
  const double height = viewHeight == 0 ? 1.0 : viewHeight;
  double m0, m5;
  // Of the projection's terms only m[0] and m[5] depend on the camera distance, so they are
  // patched in both matrices and the depth terms from SetViewSize stay.
  ScaleTerms(perspective, 1.0 - perspective == 0.0 ? 1.0 : distance, viewWidth, height, fieldOfView, m0, m5);
  projection.m[0] = farLessProjection.m[0] = m0;
  projection.m[5] = farLessProjection.m[5] = m5;
  UpdateMatrices(true);
  viewCamera = current;
}

void BvCmpntGfxCtxt::LookAtTransform(CMatrix4D& out, const CPoint3D& eye, const CPoint3D& target,
                                     const CPoint3D& up) {
  CPoint3D forward = target - eye;
  forward.Normalize();
  CPoint3D side;
  side.Cross(forward, up);
  // Looking straight along `up`, as with forward (0, -1, 0) and up (0, 1, 0), gives no side
  // vector, so another perpendicular stands in.
  if (side.IsZero()) {
    CPoint3D other;
    forward.Perpendicular(0, other);
    side.Cross(forward, other);
  }
  CPoint3D upward;
  upward.Cross(side, forward);
  CMatrix4D rotation;
  // The rows are the view axes in world coordinates. Looking from (0, 0, 300) to the origin, they
  // are x, y and z, the identity.
  for (int c = 0; c < 3; ++c) {
    rotation.At(0, c) = side[c];
    rotation.At(1, c) = upward[c];
    rotation.At(2, c) = -forward[c];
  }
  CMatrix4D translation;
  translation.SetTranslation(-eye);
  CMatrix4D::Multiply(out, rotation, translation);
}

void BvCmpntGfxCtxt::ViewFromOrientation(CMatrix4D& out, const CPoint3D& eye, const CQuaternion& orientation) {
  CMatrix4D rotation, translation;
  orientation.ToRotation(&rotation);
  translation.SetTranslation(-eye);
  CMatrix4D::Multiply(out, rotation, translation);
}

void BvCmpntGfxCtxt::PlaneProjection(CMatrix4D& out, const CPlane3D& plane, const CPoint3D& direction) {
  CPoint3D l = direction;
  l.Normalize();
  const double along = -plane.normal.Dot(l);
  // A direction parallel to the plane never meets it; k = 0 then leaves the identity.
  const double k = along == 0.0 ? 0.0 : 1.0 / along;
  const double distance = plane.point.Length();
  out.SetIdentity();
  // Builds x + k * l * (N·x - distance). For N = (0, 1, 0), distance 0 and direction (0, -1, 0), k
  // is 1 and (3, 5, 2) goes to (3, 0, 2).
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) out.At(r, c) += k * l[r] * plane.normal[c];
    out.At(r, 3) = -k * l[r] * distance;
  }
}
