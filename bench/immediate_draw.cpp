// Triangles drawn through the immediate drawing context (a normal, a colour
// and three vertices per triangle, a batch ended every 64 triangles) against
// a plain glDrawArrays loop drawing the same batches from prebuilt arrays of
// doubles, on the same GL context and the same 256 x 256 frame target (Mesa's
// software renderer when there is no GPU). Both are timed to the end of the
// rendering (glFinish). Counter `ratio` = our time / the plain loop's time.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <random>
#include <vector>

#include "graphics/context/gfxcontext.h"
#include "graphics/context/immediate.h"
#include "graphics/context/surface.h"
#include "platform/gl/glapi.h"

namespace {

constexpr int kBatch = 64;  // triangles between Begin and End

struct Triangle {
  CPoint3D normal;
  CPoint4D colour;
  CPoint3D corners[3];
};

// Small triangles spread over the view, each with its own normal and colour.
std::vector<Triangle> MakeTriangles(int count) {
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> where(-0.95, 0.95), size(-0.05, 0.05), unit(0, 1);
  std::vector<Triangle> triangles(static_cast<size_t>(count));
  for (Triangle& t : triangles) {
    const CPoint3D centre(where(rng), where(rng), 0);
    t.normal = CPoint3D(size(rng), size(rng), 1);
    t.normal.Normalize();
    t.colour = CPoint4D(unit(rng), unit(rng), unit(rng), 1);
    // Counter-clockwise, so that back-face culling keeps them.
    t.corners[0] = centre + CPoint3D(-0.04, -0.03, size(rng));
    t.corners[1] = centre + CPoint3D(0.04, -0.03, size(rng));
    t.corners[2] = centre + CPoint3D(0, 0.04, size(rng));
  }
  return triangles;
}

// The same triangles as the immediate context's arrays hold them: per vertex
// a position, a normal and a colour.
struct Arrays {
  std::vector<CPoint3D> vertices, normals;
  std::vector<CPoint4D> colours;
};

Arrays MakeArrays(const std::vector<Triangle>& triangles) {
  Arrays a;
  for (const Triangle& t : triangles) {
    for (const CPoint3D& corner : t.corners) {
      a.vertices.push_back(corner);
      a.normals.push_back(t.normal);
      a.colours.push_back(t.colour);
    }
  }
  return a;
}

void DrawImmediate(GfxContext& context, const std::vector<Triangle>& triangles) {
  for (size_t first = 0; first < triangles.size(); first += kBatch) {
    const size_t last = std::min(triangles.size(), first + kBatch);
    context.Begin(GL_TRIANGLES);
    for (size_t i = first; i < last; ++i) {
      const Triangle& t = triangles[i];
      context.Normal3d(t.normal.x, t.normal.y, t.normal.z);
      context.Color4dv(t.colour);
      for (const CPoint3D& p : t.corners) context.Vertex3d(p.x, p.y, p.z);
    }
    context.End();
  }
}

void DrawPlain(const Arrays& a) {
  const bvgl::GlApi& gl = bvgl::Gl();
  gl.EnableClientState(GL_VERTEX_ARRAY);
  gl.EnableClientState(GL_NORMAL_ARRAY);
  gl.EnableClientState(GL_COLOR_ARRAY);
  const size_t vertices = a.vertices.size();
  for (size_t first = 0; first < vertices; first += 3 * kBatch) {
    const GLsizei count = static_cast<GLsizei>(std::min<size_t>(3 * kBatch, vertices - first));
    gl.VertexPointer(3, GL_DOUBLE, 0, a.vertices.data() + first);
    gl.NormalPointer(GL_DOUBLE, 0, a.normals.data() + first);
    gl.ColorPointer(4, GL_DOUBLE, 0, a.colours.data() + first);
    gl.DrawArrays(GL_TRIANGLES, 0, count);
  }
  gl.DisableClientState(GL_VERTEX_ARRAY);
  gl.DisableClientState(GL_NORMAL_ARRAY);
  gl.DisableClientState(GL_COLOR_ARRAY);
}

void BM_ImmediateDraw(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  CHiddenWindow window;
  window.Create(256, 256);
  std::unique_ptr<GfxContextImmediate> context(GfxContext::Create("glhw"));
  std::unique_ptr<GfxWindow> surface(context->CreateGfxWindow());
  if (!surface->Create(&window, 256, 256, false) || !surface->MakeCurrent(context.get())) {
    state.SkipWithError("no GL surface");
    return;
  }
  context->InitState(1000);
  const std::vector<Triangle> triangles = MakeTriangles(count);
  const Arrays arrays = MakeArrays(triangles);
  const bvgl::GlApi& gl = bvgl::Gl();

  // Warm both paths up (shader variants, buffer storage) before timing.
  DrawImmediate(*context, triangles);
  DrawPlain(arrays);
  gl.Finish();

  double ours = 0, plain = 0;
  for (auto _ : state) {
    context->Clear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    gl.Finish();
    const auto t0 = std::chrono::steady_clock::now();
    DrawImmediate(*context, triangles);
    gl.Finish();
    const auto t1 = std::chrono::steady_clock::now();
    context->Clear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    gl.Finish();
    const auto t2 = std::chrono::steady_clock::now();
    DrawPlain(arrays);
    gl.Finish();
    const auto t3 = std::chrono::steady_clock::now();
    const double mine = std::chrono::duration<double>(t1 - t0).count();
    ours += mine;
    plain += std::chrono::duration<double>(t3 - t2).count();
    state.SetIterationTime(mine);
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["triangles/s"] = count * n / ours;
  state.counters["plain_triangles/s"] = count * n / plain;
  state.counters["ratio"] = ours / plain;
  surface->ReleaseCurrent();
}

// 10 x the triangles should take 10 x the time.
BENCHMARK(BM_ImmediateDraw)
    ->Arg(6400)
    ->Arg(64000)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->MinTime(1.0);

}  // namespace
