// Plain shapes drawn together: a run of opaque, untextured primitive shapes
// recorded as a few merged batches instead of one list call each.
//
// DrawCmd draws a plain shape as: push the matrix, unbind the texture, take
// blending off (counted), set normalising, multiply by the transform, set
// the fill colour, call the kind's solid list, put blending back and pop
// the matrix. The run records the same state once and every solid's
// batches with each vertex already placed by its transform and each normal
// turned by the transform's inverse transpose (not normalised, so that
// GL_NORMALIZE off lights them as the transform would), so that eye-space
// positions and normals, and with them lighting, fog, culling and depth,
// are those of the separate calls. Batches keep their modes and their
// order: consecutive batches of points, lines, triangles or quads merge in
// the recorded list, strips and fans stay batches of their own.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "graphics/cmpnt/cmpntgfx.h"
#include "graphics/context/gfxcontext.h"

namespace {

using Cmd = BvCmpntGfxCmd;

// The inverse transpose of the upper 3 x 3 of a column-major matrix, as
// three columns; false when it has no inverse.
bool NormalMatrix(const CMatrix4D& t, double n[9]) {
  const double* m = t.m;
  // a(r, c) = m[c * 4 + r]
  const double a00 = m[0], a10 = m[1], a20 = m[2];
  const double a01 = m[4], a11 = m[5], a21 = m[6];
  const double a02 = m[8], a12 = m[9], a22 = m[10];
  const double c00 = a11 * a22 - a12 * a21, c01 = a12 * a20 - a10 * a22, c02 = a10 * a21 - a11 * a20;
  const double c10 = a02 * a21 - a01 * a22, c11 = a00 * a22 - a02 * a20, c12 = a01 * a20 - a00 * a21;
  const double c20 = a01 * a12 - a02 * a11, c21 = a02 * a10 - a00 * a12, c22 = a00 * a11 - a01 * a10;
  const double det = a00 * c00 + a01 * c01 + a02 * c02;
  if (!(det != 0) || !std::isfinite(det)) return false;
  // inverse(A) = cofactor(A)^T / det, so inverse(A)^T = cofactor(A) / det:
  // element (r, c) of the result is c(r, c) / det.
  const double k = 1 / det;
  // Column-major: n[c * 3 + r].
  n[0] = c00 * k, n[1] = c10 * k, n[2] = c20 * k;
  n[3] = c01 * k, n[4] = c11 * k, n[5] = c21 * k;
  n[6] = c02 * k, n[7] = c12 * k, n[8] = c22 * k;
  return true;
}

// What makes a command a plain shape besides its fill and placing: a
// primitive shape without children, texture or outline.
bool PlainCommand(const Cmd& cmd) {
  const uint32_t kind = cmd.kind;
  if (!Cmd::IsShape(kind) || Cmd::IsText(kind) || cmd.firstChild != nullptr) return false;
  if (cmd.texture.GetTextureName() != 0) return false;
  // No outline (DrawCmd's test).
  return !(cmd.lineColour.x >= 0 && cmd.lineWidth > 0x1p-22);
}

bool SameBits(const CPoint4D& a, const CPoint4D& b) { return std::memcmp(&a, &b, sizeof a) == 0; }
bool SameBits(const CMatrix4D& a, const CMatrix4D& b) { return std::memcmp(a.m, b.m, sizeof a.m) == 0; }

}  // namespace

const BvCmpntGfx::PlainGeometry* BvCmpntGfx::PlainGeometryOf(int kind) {
  if (!Cmd::IsShape(static_cast<uint32_t>(kind))) return nullptr;
  const int list = SolidList(kind);
  if (list == 0) return nullptr;
  PlainGeometry& g = plainGeometry[kind - static_cast<int>(kFirstShape)];
  if (g.list != list) {
    g.list = list;
    const auto* base = dynamic_cast<const GfxContextBase*>(&gc);
    g.plain = base != nullptr && base->ReadPlainBatches(list, g.batches);
    size_t vertices = 0;
    for (const GfxContextBase::PlainBatch& b : g.batches) vertices += b.vertices.size();
    if (vertices > kPlainShapeVertices) g.plain = false;
    if (!g.plain) g.batches.clear();
    ++plainStamp;
  }
  return g.plain ? &g : nullptr;
}

bool BvCmpntGfx::GetPlainShape(const BvCmpntGfxCmd& cmd, const CMatrix4D& transform, PlainShape& out) {
  const uint32_t kind = cmd.kind;
  if (!PlainCommand(cmd)) return false;
  // Drawn with blending off and its solid drawn at all.
  if (!(cmd.fillColour.w == 1.0) || !(cmd.fillColour.x >= 0)) return false;
  const double* m = transform.m;
  if (m[3] != 0 || m[7] != 0 || m[11] != 0 || m[15] != 1) return false;
  for (int i = 0; i < 16; ++i)
    if (!std::isfinite(m[i])) return false;
  if (transform.IsMirrored()) return false;
  double n[9];
  if (!NormalMatrix(transform, n)) return false;
  if (PlainGeometryOf(static_cast<int>(kind)) == nullptr) return false;
  out.kind = static_cast<int>(kind);
  out.normalise = cmd.normalise != 0;
  out.fill = cmd.fillColour;
  out.transform = transform;
  return true;
}

bool BvCmpntGfx::SamePlainShape(const PlainShape& a, const PlainShape& b) {
  return a.kind == b.kind && a.normalise == b.normalise && SameBits(a.fill, b.fill) &&
         SameBits(a.transform, b.transform);
}

bool BvCmpntGfx::IsPlainShape(const BvCmpntGfxCmd& cmd, const CMatrix4D& transform, const PlainShape& known) {
  // The fill and placing are those `known` was taken with, bit for bit, so
  // they pass GetPlainShape's tests as they did; the solid is still plain
  // while its list is the one read.
  return static_cast<int>(cmd.kind) == known.kind && (cmd.normalise != 0) == known.normalise && PlainCommand(cmd) &&
         SameBits(cmd.fillColour, known.fill) && SameBits(transform, known.transform) &&
         PlainGeometryOf(known.kind) != nullptr;
}

void BvCmpntGfx::DrawPlainShapes(const PlainShape* shapes, size_t count) {
  if (count == 0) return;
  gc.BindTexture(0);
  gc.DisableCounted(GL_BLEND);
  // The batch being gathered: drawn as one when the mode changes, when a
  // state is set between, or after a strip, loop or fan (which cannot be
  // joined to the next).
  // A batch whose vertices all have one colour is drawn in that colour
  // without a colour for each vertex (`colours` stays empty until a second
  // colour comes).
  int mode = -1;
  std::vector<CPoint3D> vertices, normals;
  std::vector<CPoint4D> colours;
  CPoint4D colour;
  vertices.reserve(std::min<size_t>(count * 24, 1u << 16));
  normals.reserve(vertices.capacity());
  // The colour of the next `k` vertices (called before they are added).
  size_t coloured = 0;
  const auto add = [&](const CPoint4D& c, size_t k) {
    if (coloured == 0) {
      colour = c;
    } else if (colours.empty() && !(c.x == colour.x && c.y == colour.y && c.z == colour.z && c.w == colour.w)) {
      colours.assign(coloured, colour);
    }
    if (!colours.empty()) colours.insert(colours.end(), k, c);
    coloured += k;
  };
  const auto draw = [&] {
    if (!vertices.empty()) {
      if (colours.empty()) gc.Color4dv(colour);
      gc.DrawArrays(mode, vertices.data(), colours.empty() ? nullptr : colours.data(), normals.data(),
                    static_cast<int>(vertices.size()));
    }
    vertices.clear();
    normals.clear();
    colours.clear();
    coloured = 0;
    mode = -1;
  };
  int normalising = -1, culling = -1;
  for (size_t i = 0; i < count; ++i) {
    const PlainShape& s = shapes[i];
    const int want = s.normalise ? 1 : 0;
    if (want != normalising) {
      draw();
      if (want != 0) {
        gc.Enable(GL_NORMALIZE);
      } else {
        gc.Disable(GL_NORMALIZE);
      }
      normalising = want;
    }
    const PlainGeometry* g = PlainGeometryOf(s.kind);
    double n[9];
    if (g == nullptr || !NormalMatrix(s.transform, n)) continue;
    const double* m = s.transform.m;
    for (const GfxContextBase::PlainBatch& b : g->batches) {
      // A setting the run has already made is not made again, so that the
      // batches around it are drawn as one.
      if (b.cull != -1 && b.cull != culling) {
        draw();
        if (b.cull != 0) {
          gc.Enable(GL_CULL_FACE);
        } else {
          gc.Disable(GL_CULL_FACE);
        }
        culling = b.cull;
      }
      if (b.mode != mode) draw();
      mode = b.mode;
      const size_t base = vertices.size(), k = b.vertices.size();
      if (b.colours.empty()) {
        add(s.fill, k);
      } else {
        for (const CPoint4D& c : b.colours) add(c, 1);
      }
      vertices.resize(base + k);
      normals.resize(base + k);
      CPoint3D* to = vertices.data() + base;
      CPoint3D* turned = normals.data() + base;
      const CPoint3D* from = b.vertices.data();
      const CPoint3D* normal = b.normals.data();
      for (size_t v = 0; v < k; ++v) {
        const CPoint3D& q = normal[v];
        turned[v] = CPoint3D(n[0] * q.x + n[3] * q.y + n[6] * q.z, n[1] * q.x + n[4] * q.y + n[7] * q.z,
                             n[2] * q.x + n[5] * q.y + n[8] * q.z);
        const CPoint3D& p = from[v];
        to[v] = CPoint3D(m[0] * p.x + m[4] * p.y + m[8] * p.z + m[12], m[1] * p.x + m[5] * p.y + m[9] * p.z + m[13],
                         m[2] * p.x + m[6] * p.y + m[10] * p.z + m[14]);
      }
      if (b.mode != GL_POINTS && b.mode != GL_LINES && b.mode != GL_TRIANGLES && b.mode != GL_QUADS) draw();
    }
  }
  draw();
  // The current colour the last shape's calls leave.
  gc.Color4dv(shapes[count - 1].fill);
  gc.EnableCounted(GL_BLEND);
}
