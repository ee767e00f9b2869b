// The axes gizmo of the 3D views: three arrows and a cube in a corner of the
// view, turned with the camera, with four clickable marks.
#include "graphics/cmpnt/cmpntgfx.h"
#include "graphics/context/gfxcontext.h"
#include "graphics/view/decorations.h"
#include "graphics/view/viewcontext.h"

namespace {

// The gizmo's centre lies this many pixels right of and below the window
// point, this far in front of the viewer; its arrow tips this far out.
constexpr double kOffset = 38;
constexpr double kDepth = 48;
constexpr double kTip = 28;
constexpr double kMarkSize = 8;
constexpr double kArrowLength = 32;
constexpr double kArrowRadius = 2;

}  // namespace

// Draws in a projection of its own where one unit is one pixel, so the constants above keep their
// size on screen at any zoom. The view's width and height must not be 0, and its near and far
// limits must differ, as they are divided by.
void BvCmpntGfx::DrawAxesGizmo(BvCmpntGfxCtxt& view, const CMatrix4D* rotation, double x, double y,
                               const CPoint3D& cubeColour) {
  double w = 0, h = 0;
  view.GetViewSize(w, h);
  gc.Viewport(static_cast<int>(w), static_cast<int>(h));

  CMatrix4D modelView = view.lookRotation;
  if (rotation != nullptr) {
    CMatrix4D turn = *rotation;
    // Only the turn of the given matrix may act; its translation would carry the gizmo out of its
    // corner.
    turn.m[12] = turn.m[13] = turn.m[14] = 0;
    turn.m[15] = 1;
    CMatrix4D::Multiply(modelView, view.lookRotation, turn);
  }
  const double n = view.nearLimit, f = view.farLimit;
  CMatrix4D ortho;
  ortho.m[0] = 2 / w;
  ortho.m[5] = 2 / h;
  ortho.m[10] = -2 / (f - n);
  ortho.m[14] = -(f + n) / (f - n);
  CMatrix4D shift;
  // Window points count from the top left, this space from the middle with y up. For x = y = 0 in
  // an 800 x 600 view the shift is (-362, 262), which lands 38 pixels from the left and top edges.
  shift.SetTranslation(CPoint3D(x + kOffset - w / 2, h / 2 - (y + kOffset), -kDepth));
  CMatrix4D projection;
  CMatrix4D::Multiply(projection, ortho, shift);

  gc.MatrixMode(GL_PROJECTION);
  gc.PushMatrix();
  gc.LoadMatrixd(projection);
  gc.MatrixMode(GL_MODELVIEW);
  gc.PushMatrix();
  gc.LoadMatrixd(modelView);

  CMatrix4D all;
  CMatrix4D::Multiply(all, projection, modelView);
  const struct {
    int kind;
    CPoint3D at;
  } marks[] = {
      {4, CPoint3D()}, {1, CPoint3D(kTip, 0, 0)}, {2, CPoint3D(0, kTip, 0)}, {3, CPoint3D(0, 0, kTip)}};
  // The marks go through the same matrices as the arrows, so they follow the turn. They are
  // appended to the list, which is not emptied here.
  for (const auto& mark : marks) {
    CPoint4D q;
    all.Transform(CPoint4D(mark.at, 1), q);
    BvCmpntGfxCtxt::OverlayPoint point;
    point.kind = mark.kind;
    point.x = (q.x / q.w + 1) * w / 2;
    point.y = h - (q.y / q.w + 1) * h / 2;
    point.depth = (q.z / q.w + 1) / 2;
    point.size = kMarkSize;
    view.overlayPoints.push_back(point);
  }

  gc.PushMatrix();
  for (int capability : {GL_CULL_FACE, GL_LINE_STIPPLE, GL_LIGHTING, GL_NORMALIZE, GL_DEPTH_TEST}) {
    gc.Disable(capability);
  }
  // A black wire outline first, then the solid gizmo over it.
  gc.PolygonMode(GL_LINE);
  gc.Color3d(0, 0, 0);
  DrawAxes(false, cubeColour, kArrowRadius, kArrowLength);
  // Drops the depths of the scene, so that nothing drawn before can hide the solid pass; the gizmo
  // therefore has to come after the scene.
  gc.Clear(GL_DEPTH_BUFFER_BIT);
  gc.Enable(GL_DEPTH_TEST);
  gc.Enable(GL_LIGHTING);
  gc.PolygonMode(GL_FILL);
  DrawAxes(true, cubeColour, kArrowRadius, kArrowLength);
  gc.PopMatrix();
  gc.MatrixMode(GL_PROJECTION);
  gc.PopMatrix();
  gc.MatrixMode(GL_MODELVIEW);
  gc.PopMatrix();
}

// The listed arrow points along z and is turned onto x and y. Uncoloured, everything takes the
// colour current at the call, which gives the black outline. The cube's side is 5 * radius, 10 for
// the gizmo.
void BvCmpntGfx::DrawAxes(bool coloured, const CPoint3D& cubeColour, double radius, double length) {
  const struct {
    CPoint3D colour;
    double degrees;
    CPoint3D axis;
  } arrows[] = {{CPoint3D(0.9, 0.2, 0.1), 90, CPoint3D(0, 1, 0)},
                {CPoint3D(0.2, 0.9, 0.2), 270, CPoint3D(1, 0, 0)},
                {CPoint3D(0.3, 0.9, 1.0), 0, CPoint3D()}};
  for (const auto& arrow : arrows) {
    gc.PushMatrix();
    if (coloured) gc.Color3dv(arrow.colour);
    if (arrow.degrees != 0) {
      CMatrix4D turn;
      turn.SetRotation(arrow.degrees, arrow.axis.x, arrow.axis.y, arrow.axis.z);
      gc.MultMatrixd(turn);
    }
    CallArrowList(length, radius);
    gc.PopMatrix();
  }
  if (coloured) gc.Color4dv(CPoint4D(cubeColour, 1));
  GfxDrawCube(gc, CPoint3D(), CPoint3D(5 * radius, 5 * radius, 5 * radius));
}
