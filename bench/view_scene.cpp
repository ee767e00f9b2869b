// A 3D view's frame of shape components: the scene double's component
// trees (a shape of seven kinds in turn, each with its outline) drawn with
// BvCmpntGfx::DrawCmd into a 640 x 480 view on Mesa's software renderer
// (LP_NUM_THREADS=2 unless set), against the same triangles and lines drawn
// by a plain client-array loop: per component glPushMatrix, glMultMatrixd
// and glDrawArrays of each batch that the shape's lists hold, taken once
// from the recording stand-in for OpenGL. Both are timed to the end of the
// rendering (glFinish).
//
// Counters: fps (our frames per second), ratio = our frame time / the plain
// loop's.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <map>
#include <memory>
#include <vector>

#include "graphics/cmpnt/cmpntgfx.h"
#include "graphics/context/gfxcontext.h"
#include "graphics/context/immediate.h"
#include "graphics/context/surface.h"
#include "graphics/view/decorations.h"
#include "graphics/view/viewcontext.h"
#include "platform/gl/glapi.h"
#include "support/gfxscene.h"
#include "support/glrecorder.h"

namespace {

constexpr int kWidth = 640, kHeight = 480;

// One batch of a shape as OpenGL received it.
struct Batch {
  GLenum mode = 0;
  int count = 0;
  std::vector<double> vertices, normals, colours, texCoords;
};

// The batches that drawing one command of each kind sends to OpenGL, in the
// command's own coordinates.
std::map<uint32_t, std::vector<Batch>> CaptureBatches(const GfxSceneDouble& scene) {
  std::map<uint32_t, std::vector<Batch>> out;
  GlRecorder recorder;
  GfxContextImmediate context(false);
  context.LoadExtensions();
  {
    BvCmpntGfx gfx(context);
    gfx.EnsureShapeTables();
    for (BvCmpntGfxCmd* root : scene.roots) {
      BvCmpntGfxCmd* child = root->firstChild;
      if (child == nullptr || out.count(child->kind) != 0) continue;
      gfx.PrepareCmd(child);
      recorder.TakeDraws();
      const CMatrix4D identity;
      gfx.DrawCmd(root, child, &identity, false);
      std::vector<Batch>& batches = out[child->kind];
      for (auto& d : recorder.TakeDraws()) {
        Batch b;
        b.mode = d.mode;
        b.count = d.count;
        b.vertices = std::move(d.vertices);
        b.normals = std::move(d.normals);
        b.colours = std::move(d.colours);
        batches.push_back(std::move(b));
      }
    }
  }
  return out;
}

void DrawPlain(const GfxSceneDouble& scene, const std::map<uint32_t, std::vector<Batch>>& batches) {
  const bvgl::GlApi& gl = bvgl::Gl();
  gl.EnableClientState(GL_VERTEX_ARRAY);
  for (const BvCmpntGfxCmd* root : scene.roots) {
    const BvCmpntGfxCmd* child = root->firstChild;
    CMatrix4D placed;
    CMatrix4D::Multiply(placed, root->transform, child->transform);
    gl.PushMatrix();
    gl.MultMatrixd(placed.m);
    const double fill[4] = {child->fillColour.x, child->fillColour.y, child->fillColour.z,
                            child->fillColour.w};
    gl.Color4dv(fill);
    for (const Batch& b : batches.at(child->kind)) {
      gl.VertexPointer(3, GL_DOUBLE, 0, b.vertices.data());
      if (!b.normals.empty()) {
        gl.EnableClientState(GL_NORMAL_ARRAY);
        gl.NormalPointer(GL_DOUBLE, 0, b.normals.data());
      }
      if (!b.colours.empty()) {
        gl.EnableClientState(GL_COLOR_ARRAY);
        gl.ColorPointer(4, GL_DOUBLE, 0, b.colours.data());
      }
      gl.DrawArrays(b.mode, 0, b.count);
      if (!b.normals.empty()) gl.DisableClientState(GL_NORMAL_ARRAY);
      if (!b.colours.empty()) gl.DisableClientState(GL_COLOR_ARRAY);
    }
    gl.PopMatrix();
  }
  gl.DisableClientState(GL_VERTEX_ARRAY);
}

void BM_ViewScene(benchmark::State& state) {
  setenv("LP_NUM_THREADS", "2", 0);
  const int components = static_cast<int>(state.range(0));
  GfxSceneDouble scene(components, 40, 24, false);
  const auto batches = CaptureBatches(scene);

  CHiddenWindow window;
  window.Create(kWidth, kHeight);
  std::unique_ptr<GfxContextImmediate> context(GfxContext::Create("glhw"));
  BvCmpntGfxCtxt view(&window);
  if (!view.MakeCurrent(*context, true)) {
    state.SkipWithError("no GL surface");
    return;
  }
  BvCmpntGfx gfx(*context);
  gfx.EnsureShapeTables();
  gfx.PrebuildShapes();
  // The whole grid of components in view, seen at a slant.
  const double reach = 40 * std::sqrt(static_cast<double>(components));
  view.SetViewSize(kWidth, kHeight);
  view.current.eye = view.destination.eye = CPoint3D(0, -0.9 * reach, 1.1 * reach);
  view.SetPerspective(1);
  view.UpdateView();
  const bvgl::GlApi& gl = bvgl::Gl();
  auto begin = [&] {
    GfxClearFrame(*context, 200, 210, 220);
    view.ApplyProjection(*context, nullptr);
    context->Enable(GL_LIGHTING);
  };

  // Warm both paths up before timing.
  begin();
  scene.Draw(gfx, false);
  begin();
  DrawPlain(scene, batches);
  gl.Finish();

  double ours = 0, plain = 0;
  for (auto _ : state) {
    begin();
    gl.Finish();
    const auto t0 = std::chrono::steady_clock::now();
    scene.Draw(gfx, false);
    gl.Finish();
    const auto t1 = std::chrono::steady_clock::now();
    begin();
    gl.Finish();
    const auto t2 = std::chrono::steady_clock::now();
    DrawPlain(scene, batches);
    gl.Finish();
    const auto t3 = std::chrono::steady_clock::now();
    const double mine = std::chrono::duration<double>(t1 - t0).count();
    ours += mine;
    plain += std::chrono::duration<double>(t3 - t2).count();
    state.SetIterationTime(mine);
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["fps"] = n / ours;
  state.counters["plain_fps"] = n / plain;
  state.counters["ratio"] = ours / plain;
  gfx.ReleaseGl();
  view.ReleaseCurrent();
}

// 10 x the components should take about 10 x the time.
BENCHMARK(BM_ViewScene)->Arg(500)->Arg(5000)->Unit(benchmark::kMillisecond)->UseManualTime()->MinTime(1.0);

}  // namespace
