// The panel's drawing through the component manager on Mesa's software
// renderer (LP_NUM_THREADS=2 unless set):
//   BM_RenderView: frames of RenderView for a grid of box shapes in an
//     800 x 600 view, against the same boxes (12 triangles each) drawn by a
//     plain glDrawArrays loop in the same surface; counters fps, plain_fps
//     and ratio = our frame time / the plain loop's.
//   BM_FullRebuild: a full rebuild after every shape changed (each marked
//     for rebuilding); 10 x the shapes should take about 10 x the time.
//   BM_HitTestNearest: the nearest of the shapes under a ray through the
//     grid, against a brute-force loop of ray-box tests over the same
//     boxes (made once, outside the timing); counter ratio.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <vector>

#include "components/events/events.h"
#include "components/graphics/gfxwnd.h"
#include "components/graphics/mangfx.h"
#include "components/graphics/picking.h"
#include "components/graphics/primitives.h"
#include "components/manager/cmpntman.h"
#include "components/model/kinds.h"
#include "graphics/context/gfxcontext.h"
#include "graphics/geometry/collisionbox.h"
#include "graphics/geometry/ray.h"
#include "graphics/view/decorations.h"
#include "graphics/view/viewcontext.h"
#include "platform/gl/glapi.h"
#include "support/hosted_manager.h"
#include "support/shape_panels.h"

namespace {

constexpr int kWidth = 800, kHeight = 600;
constexpr double kSpacing = 40, kSize = 24;

class View : public CGfxWnd {
 public:
  bvgl::ClientSize GetClientSize() const override { return {kWidth, kHeight}; }
  void Present(const bvgfx::CImage& /*frame*/) override {}
  void RequestRepaint() override {}
  int32_t GetLayer() const override { return 0; }
  bool IsShown() const override { return true; }
};

// A panel of `count` red boxes on a square grid, ready to draw.
struct Panel {
  explicit Panel(int count) {
    RegisterBuiltInEvents();
    man = std::make_unique<testsupport::HostedManager>();
    shapepanels::ShapeGrid grid = shapepanels::AddShapeGrid(*man, count, kSize, kSpacing);
    shapes = std::move(grid.shapes);
    reach = grid.reach;
  }

  void MarkAll() {
    for (BvCmpnt* s : shapes) man->InvalidateSubtree(s);
  }

  std::unique_ptr<BvCmpntMan> man;
  std::vector<BvCmpnt*> shapes;
  double reach = 0;
};

// A unit box (half sizes 0.5) as 12 triangles with normals.
void BoxTriangles(std::vector<double>& vertices, std::vector<double>& normals) {
  static const int faces[6][4] = {{0, 1, 2, 3}, {4, 7, 6, 5}, {0, 4, 5, 1}, {1, 5, 6, 2}, {2, 6, 7, 3}, {3, 7, 4, 0}};
  static const double n[6][3] = {{0, 0, -1}, {0, 0, 1}, {0, -1, 0}, {1, 0, 0}, {0, 1, 0}, {-1, 0, 0}};
  auto corner = [](int i, int axis) {
    const int bits[8][3] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}};
    return bits[i][axis] - 0.5;
  };
  for (int f = 0; f < 6; ++f) {
    for (int k : {0, 1, 2, 0, 2, 3}) {
      for (int a = 0; a < 3; ++a) {
        vertices.push_back(corner(faces[f][k], a));
        normals.push_back(n[f][a]);
      }
    }
  }
}

void BM_RenderView(benchmark::State& state) {
  setenv("LP_NUM_THREADS", "2", 0);
  Panel panel(static_cast<int>(state.range(0)));
  bvcmp::ManagerGfx& gfx = panel.man->Gfx();
  View window;
  BvCmpntGfxCtxt* view = gfx.GetViewCtxt(&window, 1000);
  gfx.RequestRedraw(true);
  gfx.RunPass();
  if (view == nullptr || gfx.LayerList(0, 0) == 0) {
    state.SkipWithError("no GL surface");
    return;
  }
  view->SetViewSize(kWidth, kHeight);
  view->current.eye = view->destination.eye = CPoint3D(0, -0.9 * panel.reach, 1.1 * panel.reach);
  view->SetPerspective(1);
  view->UpdateView();

  std::vector<double> vertices, normals;
  BoxTriangles(vertices, normals);
  std::vector<CMatrix4D> placements;
  for (BvCmpnt* s : panel.shapes) {
    CMatrix4D world;
    s->GetWorldTransform(world);
    placements.push_back(world);
  }
  const bvgl::GlApi& gl = bvgl::Gl();
  auto plain = [&] {
    view->MakeCurrent(gfx.Context(), false);
    GfxClearFrame(gfx.Context(), 32, 32, 56);
    view->ApplyProjection(gfx.Context(), nullptr);
    gl.EnableClientState(GL_VERTEX_ARRAY);
    gl.EnableClientState(GL_NORMAL_ARRAY);
    gl.VertexPointer(3, GL_DOUBLE, 0, vertices.data());
    gl.NormalPointer(GL_DOUBLE, 0, normals.data());
    const double red[4] = {1, 0, 0, 1};
    gl.Color4dv(red);
    for (const CMatrix4D& m : placements) {
      gl.PushMatrix();
      gl.MultMatrixd(m.m);
      gl.DrawArrays(GL_TRIANGLES, 0, static_cast<int>(vertices.size() / 3));
      gl.PopMatrix();
    }
    gl.DisableClientState(GL_NORMAL_ARRAY);
    gl.DisableClientState(GL_VERTEX_ARRAY);
    gl.Finish();
    view->SwapBuffers();
    view->ReleaseCurrent();
  };

  gfx.RenderView(&window, 0);
  plain();
  double ours = 0, theirs = 0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    gfx.RenderView(&window, 0);
    const auto t1 = std::chrono::steady_clock::now();
    plain();
    const auto t2 = std::chrono::steady_clock::now();
    const double mine = std::chrono::duration<double>(t1 - t0).count();
    ours += mine;
    theirs += std::chrono::duration<double>(t2 - t1).count();
    state.SetIterationTime(mine);
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["fps"] = n / ours;
  state.counters["plain_fps"] = n / theirs;
  state.counters["ratio"] = ours / theirs;
  gfx.ReleaseViewCtxt(&window);
}
BENCHMARK(BM_RenderView)->Arg(500)->Arg(5000)->Unit(benchmark::kMillisecond)->UseManualTime()->MinTime(1.0);

void BM_FullRebuild(benchmark::State& state) {
  setenv("LP_NUM_THREADS", "2", 0);
  Panel panel(static_cast<int>(state.range(0)));
  bvcmp::ManagerGfx& gfx = panel.man->Gfx();
  gfx.RunPass();
  for (auto _ : state) {
    panel.MarkAll();
    gfx.RequestRedraw(true);
    gfx.RunPass();
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
  // Every shape has its list.
  state.counters["lists"] = static_cast<double>(gfx.LiveListCount());
}
BENCHMARK(BM_FullRebuild)->Arg(500)->Arg(5000)->Unit(benchmark::kMillisecond);

void BM_HitTestNearest(benchmark::State& state) {
  Panel panel(static_cast<int>(state.range(0)));
  // Oriented boxes of the shapes, as their own hit test builds them.
  std::vector<BvCollisionBox> boxes;
  for (BvCmpnt* s : panel.shapes) {
    CPoint3D centre, half;
    CQuaternion q;
    s->BuildCollisionBox(0, centre, half, q, 0);
    BvCollisionBox box;
    box.Build(BvCmpntBox{centre, half}, q);
    box.BuildFaces(false);
    boxes.push_back(box);
  }
  // Rays from above onto shapes spread over the grid.
  std::vector<CRay3D> rays;
  for (size_t i = 0; i < panel.shapes.size(); i += panel.shapes.size() / 16 + 1) {
    CMatrix4D world;
    panel.shapes[i]->GetWorldTransform(world);
    rays.emplace_back(CPoint3D(world.m[12] + 3, world.m[13] - 2, 500), CPoint3D(world.m[12] + 3, world.m[13] - 2, -500));
  }
  size_t r = 0;
  double ours = 0, brute = 0;
  int found = 0;
  for (auto _ : state) {
    const CRay3D& ray = rays[r++ % rays.size()];
    const auto t0 = std::chrono::steady_clock::now();
    bvcmp::HitPoint hit;
    found += bvcmp::HitTestNearest(*panel.man, 0, ray, true, hit, 0, 0) ? 1 : 0;
    const auto t1 = std::chrono::steady_clock::now();
    double nearest = -1;
    for (const BvCollisionBox& box : boxes) {
      int face = 0;
      double t = 0;
      if (ray.IntersectBox(box, &face, &t) && (nearest < 0 || t < nearest)) nearest = t;
    }
    benchmark::DoNotOptimize(nearest);
    const auto t2 = std::chrono::steady_clock::now();
    const double mine = std::chrono::duration<double>(t1 - t0).count();
    ours += mine;
    brute += std::chrono::duration<double>(t2 - t1).count();
    state.SetIterationTime(mine);
  }
  state.counters["ratio"] = ours / brute;
  state.counters["hits"] = found == static_cast<int>(state.iterations()) ? 1 : 0;
}
BENCHMARK(BM_HitTestNearest)->Arg(500)->Arg(5000)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace
