// The view context's frame set-up and view-level drawing.
#include <algorithm>
#include <cmath>

#include "graphics/context/gfxcontext.h"
#include "graphics/view/decorations.h"
#include "graphics/view/viewcontext.h"

namespace {

// A floor tile's side: size / 8, doubled while below 256 and at most twice.
double TileSide(double size) {
  double side = size / 8;
  // A size of 1000 starts at 125 and doubles to 250 and then 500, giving two tiles a side; 1600
  // stops at 400, giving four; 4000 stays at 500, giving eight.
  for (int i = 0; i < 2 && side < 256; ++i) side *= 2;
  return side;
}

}  // namespace

void BvCmpntGfxCtxt::FollowWindowSize(bvgl::SurfaceHost* window) {
  int width = 0, height = 0;
  // With a surface, the size it was made current at, which followed the
  // window's client size then: the window may be resized on the interface
  // thread while a frame is drawn, and the viewport and the projection are
  // to match the surface they draw on, not a size read a moment later.
  if (surfaceCreated && surfaceWidth > 0 && surfaceHeight > 0) {
    width = surfaceWidth;
    height = surfaceHeight;
  } else if (!ClientSize(window, width, height)) {
    // Without a surface or a readable client size the last view size stays in force.
    return;
  }
  if (width != viewWidth || height != viewHeight) SetViewSize(width, height);
}

// Uses viewWidth, viewHeight and projection, so FollowWindowSize has to run first. Leaves the
// modelview matrix selected, which later matrix calls act on.
void BvCmpntGfxCtxt::LoadMatrices(GfxContext& gc) {
  gc.MatrixMode(GL_PROJECTION);
  gc.LoadMatrixd(projection);
  gc.Viewport(static_cast<int>(viewWidth), static_cast<int>(viewHeight));
  gc.MatrixMode(GL_MODELVIEW);
  gc.LoadMatrixd(view);
}

// Sets each state outright instead of pushing it, so it also ends what ApplyOutlineState began:
// stipple off, line width 1, and lighting, depth test and fog on again.
void BvCmpntGfxCtxt::ApplyProjection(GfxContext& gc, bvgl::SurfaceHost* window) {
  FollowWindowSize(window);
  LoadMatrices(gc);
  gc.Disable(GL_CULL_FACE);
  gc.Color4dv(CPoint4D(1, 1, 1, 1));
  gc.PolygonMode(GL_FILL);
  gc.AlphaFunc(0.0625);
  gc.Enable(GL_ALPHA_TEST);
  gc.Enable(GL_TEXTURE_2D);
  gc.Enable(GL_LIGHTING);
  gc.Enable(GL_DEPTH_TEST);
  gc.Enable(GL_FOG);
  gc.Disable(GL_LINE_STIPPLE);
  gc.LineWidth(1);
}

void BvCmpntGfxCtxt::ApplyOutlineState(GfxContext& gc, bvgl::SurfaceHost* window) {
  FollowWindowSize(window);
  LoadMatrices(gc);
  gc.Disable(GL_CULL_FACE);
  gc.Color3d(0, 1, 1);
  gc.PolygonMode(GL_FILL);
  gc.Disable(GL_LIGHTING);
  gc.Disable(GL_NORMALIZE);
  gc.Enable(GL_LINE_STIPPLE);
  // One pixel drawn in every four.
  gc.LineStipple(1, 0x1111);
  gc.Disable(GL_DEPTH_TEST);
  gc.Disable(GL_FOG);
  gc.LineWidth(2);
}

// Eight pixels drawn, then eight skipped. Sets the pattern only; it shows while GL_LINE_STIPPLE is
// enabled, as ApplyOutlineState leaves it.
void BvCmpntGfxCtxt::SetStipple(GfxContext& gc) { gc.LineStipple(1, 0x00FF); }

void BvCmpntGfxCtxt::DrawFloor(GfxContext& gc, const CPoint3D& centre, const CPoint2D& size, uint32_t colour,
                               bool noBlend) {
  // Element 14 is the z translation, which in the inverse of the view matrix is the eye's height.
  const double eyeZ = inverseView.m[14];
  // With the eye within half a unit of z = 0 the floor is seen nearly edge-on, so the tiles are
  // drawn as outlines; white floors and noBlend ones stay filled.
  const bool outline = !noBlend && eyeZ >= -0.5 && eyeZ <= 0.5 && colour != 0xFFFFFFFFu;
  gc.Disable(GL_LIGHTING);
  gc.Disable(GL_CULL_FACE);
  if (!outline && !noBlend) {
    gc.Enable(GL_BLEND);
    gc.BlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    // The caller's alpha is replaced: 160 of 255 seen from below, 80 of 255 from above.
    colour = (colour & 0x00FFFFFFu) | (eyeZ < 0 ? 0xA0000000u : 0x50000000u);
  }
  gc.ColorPacked(colour);

  const double w = size.x, h = size.y;
  // An empty or negative size draws no tile, yet the state below is still reset.
  if (w > 0 && h > 0) {
    // Tile sides are the size divided by a power of two, so the steps add
    // up exactly.
    const double tw = TileSide(w), th = TileSide(h);
    for (double y = -h / 2; y < h / 2; y += th) {
      for (double x = -w / 2; x < w / 2; x += tw) {
        // Corners relative to the centre, counter-clockwise.
        const CPoint2D corners[4] = {{x, y}, {x + tw, y}, {x + tw, y + th}, {x, y + th}};
        if (outline) {
          gc.Begin(GL_LINE_LOOP);
          for (const CPoint2D& p : corners) gc.Vertex3d(centre.x + p.x, centre.y + p.y, centre.z);
        } else {
          // Strip order: both lower corners, then both upper ones.
          gc.Begin(GL_TRIANGLE_STRIP);
          // Gives triangles 0-1-3 and 1-3-2, which cover the tile; plain corner order would
          // overlap them and leave a gap at the left edge.
          for (int i : {0, 1, 3, 2}) {
            const CPoint2D& p = corners[i];
            // Texture coordinates span the whole floor, not each tile: at width 1000, x = -500
            // gives 0 and x = 0 gives 0.5.
            gc.TexCoord2d((w / 2 + p.x) / w, (h / 2 + p.y) / h);
            gc.Vertex3d(centre.x + p.x, centre.y + p.y, centre.z);
          }
        }
        gc.End();
      }
    }
  }
  // An outline leaves blending and the depth test as the caller had them; a filled floor forces
  // the depth test on. Lighting and culling stay off either way.
  if (!outline) {
    gc.Disable(GL_BLEND);
    gc.Enable(GL_DEPTH_TEST);
  }
}

void BvCmpntGfxCtxt::DrawGrid(GfxContext& gc, const CPoint3D& spacing, int majorEvery, uint32_t centreColour,
                              uint32_t minorColour, uint32_t majorColour, double extent) {
  GfxDrawGrid(gc, current.eye, current.target, spacing, majorEvery, centreColour, minorColour, majorColour,
              extent);
}

// With useCache the rotations are read as the caller left them, so they must come from an earlier
// call without it, made under the same view axis.
void BvCmpntGfxCtxt::DrawArrow(GfxContext& gc, const CPoint3D& from, const CPoint3D& to,
                               CQuaternion rotations[2], const CPoint3D& fromColour, const CPoint3D& toColour,
                               bool useCache) {
  const CPoint3D axis = GetViewAxis();
  CPoint3D head = from - to;
  // The barbs are half the arrow's length, at most 10: an arrow of 6 gets barbs of 3, one of 50
  // gets 10.
  const double length = std::min(head.Length() / 2, 10.0);
  head.Normalize();
  head *= length;
  if (!useCache) {
    // Turning 22.5 degrees to either side about the view axis opens the head towards the viewer.
    rotations[0].SetAxisAngle(axis, bvgeom::kPi / 8);
    rotations[1].SetAxisAngle(axis, -bvgeom::kPi / 8);
  }
  CPoint3D barbs[2];
  rotations[0].Rotate(head, barbs[0]);
  rotations[1].Rotate(head, barbs[1]);
  gc.Normal3dv(axis);
  gc.Begin(GL_LINES);
  gc.Color3dv(fromColour);
  gc.Vertex3dv(from);
  gc.Color3dv(toColour);
  gc.Vertex3dv(to);
  // Each line runs from the first colour at its start to the second: the
  // barbs start at the tip.
  for (const CPoint3D& barb : barbs) {
    gc.Color3dv(fromColour);
    gc.Vertex3dv(to);
    gc.Color3dv(toColour);
    gc.Vertex3dv(to + barb);
  }
  gc.End();
}

// Saves both matrices, so each call needs a matching PopWindowSpace.
void BvCmpntGfxCtxt::PushWindowSpace(GfxContext& gc) const {
  CMatrix4D window;
  GetWindowProjection(window, false);
  gc.MatrixMode(GL_PROJECTION);
  gc.PushMatrix();
  gc.LoadMatrixd(window);
  gc.MatrixMode(GL_MODELVIEW);
  gc.PushMatrix();
  gc.LoadIdentity();
}

void BvCmpntGfxCtxt::PopWindowSpace(GfxContext& gc) {
  gc.MatrixMode(GL_PROJECTION);
  gc.PopMatrix();
  gc.MatrixMode(GL_MODELVIEW);
  gc.PopMatrix();
}

void BvCmpntGfxCtxt::DrawCrosshair(GfxContext& gc, double x, double y) {
  PushWindowSpace(gc);
  gc.Disable(GL_FOG);
  gc.Disable(GL_LIGHTING);
  gc.Normal3d(0, 0, 1);
  // One unit nearer the eye than -farLimit.
  const double w = viewWidth, h = viewHeight, z = 1 - farLimit;
  gc.Begin(GL_LINES);
  // Window y runs down from the top, while this space is centred with y up: in an 800 by 600 view,
  // (100, 50) puts the lines at x = -300 and y = 250.
  gc.Vertex3d(-w, h / 2 - y, z);
  gc.Vertex3d(w, h / 2 - y, z);
  gc.Vertex3d(x - w / 2, -h, z);
  gc.Vertex3d(x - w / 2, h, z);
  gc.End();
  // Switched on regardless of their state before the call.
  gc.Enable(GL_LIGHTING);
  gc.Enable(GL_FOG);
  PopWindowSpace(gc);
}

// Lines run from the point in the positive directions only, each in eight equal segments up to
// farLimit.
void BvCmpntGfxCtxt::DrawAxisLines(GfxContext& gc, const CPoint3D& point) {
  const double step = farLimit / 8;
  for (int axis = 0; axis < 3; ++axis) {
    gc.Begin(GL_LINE_STRIP);
    for (int i = 0; i <= 8; ++i) {
      CPoint3D p = point;
      p[axis] += step * i;
      gc.Vertex3dv(p);
    }
    gc.End();
  }
}

// Size is the full length of each line, so 4 reaches 2 either side of the point.
void BvCmpntGfxCtxt::DrawCross(GfxContext& gc, double size, const CPoint3D& point) {
  gc.Begin(GL_LINES);
  for (int axis = 0; axis < 3; ++axis) {
    CPoint3D a = point, b = point;
    a[axis] -= size / 2;
    b[axis] += size / 2;
    gc.Vertex3dv(a);
    gc.Vertex3dv(b);
  }
  gc.End();
}

void BvCmpntGfxCtxt::DrawQuad(GfxContext& gc, const CPoint3D corners[4], const uint32_t* colours) {
  GfxDrawQuadLoop(gc, corners[0], corners[1], corners[2], corners[3], colours);
}

void BvCmpntGfxCtxt::DrawGreyQuad(GfxContext& gc, const CPoint3D corners[4]) {
  // Set as the current colour because no corner colours are passed on.
  gc.Color3d(80 / 255.0, 80 / 255.0, 80 / 255.0);
  DrawQuad(gc, corners, nullptr);
}
