/*
 * Turns a camera, a box or a packed colour into immediate-mode lines and quads sent to the
 * caller's GfxContext. The grid works out anew on each call, from eye and target, where its planes
 * lie and which of their lines to send. Boxes take two routes: straight ones are built from centre
 * and half size, the wire box reusing the edge function under a pushed matrix, while turned ones
 * first get their corners from BvCollisionBox and pick them through index tables. Matrix pushes
 * are paired with pops, but colours and switched-off capabilities stay as left, so the next
 * drawing must set its own.
 */
#include "graphics/view/decorations.h"

#include <algorithm>
#include <cmath>

#include "graphics/context/gfxcontext.h"

namespace {

CPoint4D Unpacked(uint32_t value) {
  // The top byte is turned round: 0x80 gives alpha (255 - 128) / 255, about 0.5, and 0xFF gives
  // exactly 0, which the grid tests to leave lines out.
  return CPoint4D((value & 0xFF) / 255.0, ((value >> 8) & 0xFF) / 255.0, ((value >> 16) & 0xFF) / 255.0,
                  (255 - (value >> 24)) / 255.0);
}

// Lines a grid family draws at most: a denser grid is finer than any
// screen shows, and a spacing tiny against the extent must not stall the
// frame.
constexpr int kMaxGridSteps = 65536;

// The faces of an oriented box by corner index (BvCollisionBox's numbering).
constexpr int kBoxFaces[6][4] = {{0, 1, 2, 3}, {4, 7, 6, 5}, {7, 3, 2, 6}, {4, 5, 1, 0}, {5, 6, 2, 1}, {4, 0, 3, 7}};

void OrientedCorners(const CQuaternion& q, const BvCmpntBox& box, BvCollisionBox& out) {
  out.Clear();
  out.Build(box, q);
}

}  // namespace

void GfxClearFrame(GfxContext& gc, unsigned red, unsigned green, unsigned blue) {
  gc.SetClearColorRGB(red, green, blue);
  gc.Clear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
}

void GfxClearDepth(GfxContext& gc) { gc.Clear(GL_DEPTH_BUFFER_BIT); }

void GfxDrawGrid(GfxContext& gc, const CPoint3D& eye, const CPoint3D& target, const CPoint3D& spacing,
                 int majorEvery, uint32_t centreColour, uint32_t minorColour, uint32_t majorColour,
                 double extent) {
  CPoint3D v = eye - target;
  const double d = v.Length();
  // With the eye on the target v stays zero, so no axis passes the facing test below and no plane
  // is drawn.
  if (d != 0) v = v / d;
  const double reach = d * extent;
  const CPoint4D colours[3] = {Unpacked(centreColour), Unpacked(minorColour), Unpacked(majorColour)};
  gc.Disable(GL_LIGHTING);

  double centre[3], span[3];
  bool below[3], above[3];
  for (int a = 0; a < 3; ++a) {
    const double s = spacing[a];
    centre[a] = target[a] + s / 4;
    span[a] = reach + s / 4;
    if (s > 0) {
      // Snaps the centre to a multiple of the spacing, so that lines keep their places while the
      // target slides between them. With s = 10, target 27 gives 29.5 and then 20, target 28 gives
      // 30. A reach of 100 gives a span of 102.5, raised to 110, a whole number of steps.
      centre[a] -= std::fmod(centre[a], s);
      span[a] += s - std::fmod(span[a], s);
    }
    below[a] = v[a] < 0.2;
    above[a] = v[a] > -0.2;
  }
  for (int a = 0; a < 3; ++a) {
    // An axis that alone has a spacing gets its lines on both sides, wherever the eye is.
    if (spacing[(a + 1) % 3] == 0 && spacing[(a + 2) % 3] == 0) below[a] = above[a] = true;
  }

  static constexpr int kPatterns[4] = {0x0000, 0x8080, 0x8888, 0x5555};
  // The plane across axis a steps along its two other axes, in axis order.
  static constexpr int kFamilies[3][2] = {{1, 2}, {0, 2}, {0, 1}};
  for (int a = 0; a < 3; ++a) {
    const double facing = std::fabs(v[a]);
    if (!(facing > 0.1)) continue;
    if (facing >= 0.2) {
      gc.Disable(GL_LINE_STIPPLE);
    } else {
      gc.Enable(GL_LINE_STIPPLE);
      // Thins the lines out in four stages between 0.2 and 0.1: 0.18 gives index 3, every second
      // bit, and 0.13 index 1. Index 0, below 0.125, has no bit set, so nothing shows there.
      gc.LineStipple(1, kPatterns[std::clamp(static_cast<int>((facing - 0.1) * 40), 0, 3)]);
    }
    for (int family = 0; family < 2; ++family) {
      const int b = kFamilies[a][family];
      const int c = kFamilies[a][1 - family];
      const double step = spacing[b];
      if (!(step > 0)) continue;
      const double from = centre[c] - (v[c] < 0.2 ? span[c] : 0.0);
      const double to = centre[c] + (v[c] > -0.2 ? span[c] : 0.0);
      auto line = [&](double at) {
        CPoint3D p0, p1;
        p0[a] = p1[a] = centre[a];
        p0[b] = p1[b] = at;
        p0[c] = from;
        p1[c] = to;
        gc.Vertex3dv(p0);
        gc.Vertex3dv(p1);
      };
      gc.LineWidth(2);
      gc.Begin(GL_LINES);
      for (int j = 0; j < kMaxGridSteps; ++j) {
        // Multiplying instead of adding up the step keeps rounding errors from growing with j.
        const double t = j * step;
        if (!(t <= span[b])) break;
        // Major lines are counted from the snapped centre line: with majorEvery = 5 they are the
        // 5th, 10th and so on to either side.
        const int colour = j == 0 ? 0 : (majorEvery <= 0 || j % majorEvery == 0) ? 2 : 1;
        if (colours[colour].w != 0) {
          gc.Color4dv(colours[colour]);
          if (below[b]) line(centre[b] - t);
          if (above[b]) line(centre[b] + t);
        }
        // OpenGL accepts no width change between Begin and End, so the wide centre line gets a
        // batch of its own.
        if (j == 0) {
          gc.End();
          gc.LineWidth(1);
          gc.Begin(GL_LINES);
        }
      }
      gc.End();
    }
  }
}

void GfxDrawBoxEdges(GfxContext& gc, const CPoint3D& c, const CPoint3D& h) {
  const double x0 = c.x - h.x, x1 = c.x + h.x, y0 = c.y - h.y, y1 = c.y + h.y, z0 = c.z - h.z, z1 = c.z + h.z;
  // Six loops of four edges make 24 segments: each of the twelve edges is drawn twice, which shows
  // if the colour is blended.
  for (double z : {z1, z0}) {
    gc.Begin(GL_LINE_LOOP);
    gc.Vertex3d(x0, y0, z);
    gc.Vertex3d(x1, y0, z);
    gc.Vertex3d(x1, y1, z);
    gc.Vertex3d(x0, y1, z);
    gc.End();
  }
  // Each side face from its two corners at z0, counter-clockwise round the
  // box, up to the same two at z1.
  const double sides[4][2][2] = {{{x0, y0}, {x1, y0}}, {{x1, y0}, {x1, y1}}, {{x1, y1}, {x0, y1}}, {{x0, y1}, {x0, y0}}};
  for (const auto& side : sides) {
    gc.Begin(GL_LINE_LOOP);
    gc.Vertex3d(side[0][0], side[0][1], z0);
    gc.Vertex3d(side[1][0], side[1][1], z0);
    gc.Vertex3d(side[1][0], side[1][1], z1);
    gc.Vertex3d(side[0][0], side[0][1], z1);
    gc.End();
  }
}

void GfxDrawCube(GfxContext& gc, const CPoint3D& centre, const CPoint3D& size) {
  const bool moved = !centre.IsZero();
  if (moved) {
    CMatrix4D translation;
    translation.SetTranslation(centre);
    gc.PushMatrix();
    gc.MultMatrixd(translation);
  }
  const CPoint3D h = size * 0.5;
  BvCollisionBox box;
  box.SetCorners(CPoint3D(), h);
  // Front, back, top, bottom, right, left: outward normals, corners
  // counter-clockwise seen from outside.
  static constexpr double kNormals[6][3] = {{0, 0, 1}, {0, 0, -1}, {0, 1, 0}, {0, -1, 0}, {1, 0, 0}, {-1, 0, 0}};
  // Corners 0 to 3 lie at low z and 4 to 7 at high z; corner 6, for example, belongs to the +x, +y
  // and +z faces. The rows must stay in step with kNormals.
  static constexpr int kFaces[6][4] = {{4, 5, 6, 7}, {0, 3, 2, 1}, {3, 7, 6, 2}, {0, 1, 5, 4}, {1, 2, 6, 5}, {0, 4, 7, 3}};
  gc.Begin(GL_QUADS);
  for (int f = 0; f < 6; ++f) {
    gc.Normal3d(kNormals[f][0], kNormals[f][1], kNormals[f][2]);
    for (int corner : kFaces[f]) gc.Vertex3dv(box.corners[corner]);
  }
  gc.End();
  if (moved) gc.PopMatrix();
}

void GfxDrawWireBox(GfxContext& gc, const CMatrix4D& transform, const BvCmpntBox& box, uint32_t colour) {
  gc.PushMatrix();
  gc.MultMatrixd(transform);
  gc.Disable(GL_LIGHTING);
  gc.Disable(GL_NORMALIZE);
  gc.ColorPacked(colour);
  GfxDrawBoxEdges(gc, box.centre, box.halfSize);
  gc.PopMatrix();
}

void GfxDrawOrientedBox(GfxContext& gc, const CQuaternion& q, const BvCmpntBox& box, uint32_t lineColour,
                        uint32_t fillColour) {
  BvCollisionBox corners;
  OrientedCorners(q, box, corners);
  gc.Disable(GL_LIGHTING);
  gc.Disable(GL_NORMALIZE);
  // The value for no fill would unpack to alpha 0, so no visible colour is lost to it. The fill
  // goes first and the outline over it.
  if (fillColour != kGfxNoColour) {
    gc.ColorPacked(fillColour);
    gc.Begin(GL_QUADS);
    for (const auto& face : kBoxFaces)
      for (int corner : face) gc.Vertex3dv(corners.corners[corner]);
    gc.End();
  }
  gc.ColorPacked(lineColour);
  for (const auto& face : kBoxFaces) {
    gc.Begin(GL_LINE_LOOP);
    for (int corner : face) gc.Vertex3dv(corners.corners[corner]);
    gc.End();
  }
}

void GfxDrawBoxDiagonals(GfxContext& gc, const CQuaternion& q, const BvCmpntBox& box, uint32_t colour) {
  BvCollisionBox corners;
  OrientedCorners(q, box, corners);
  gc.Disable(GL_LIGHTING);
  gc.Disable(GL_NORMALIZE);
  gc.ColorPacked(colour);
  gc.Begin(GL_LINES);
  // Each pair joins opposite corners, which share no face in kBoxFaces: corner 0 shares one with
  // 1, 2, 3, 4, 5 and 7, but not with 6.
  static constexpr int kDiagonals[4][2] = {{0, 6}, {1, 7}, {2, 4}, {3, 5}};
  for (const auto& diagonal : kDiagonals) {
    gc.Vertex3dv(corners.corners[diagonal[0]]);
    gc.Vertex3dv(corners.corners[diagonal[1]]);
  }
  gc.End();
}

void GfxDrawQuadLoop(GfxContext& gc, const CPoint3D& p0, const CPoint3D& p1, const CPoint3D& p2,
                     const CPoint3D& p3, const uint32_t* colours) {
  // Row order would cross the quad from p1 to p2, so the last two corners swap, and their colours
  // with them.
  const CPoint3D* order[4] = {&p0, &p1, &p3, &p2};
  static constexpr int kColour[4] = {0, 1, 3, 2};
  gc.Begin(GL_LINE_LOOP);
  for (int i = 0; i < 4; ++i) {
    if (colours != nullptr) gc.ColorPacked(colours[kColour[i]]);
    gc.Vertex3dv(*order[i]);
  }
  gc.End();
}

void GfxCallList(GfxContext& gc, int id) {
  gc.Color3d(1, 1, 1);
  if (id != 0) gc.CallList(id);
}
