// Panel views end to end on Mesa's software renderer (LP_NUM_THREADS=2
// unless set), offscreen: a panel of N box shapes in one or four 800 x 600
// views (BvCmpntPanelImage with its default 3D settings: background,
// lighting mode 2, origin cross), each frame drawn by RenderView as the
// graphics task does, handed to the view and painted by its window.
//   BM_PanelViewFrame/N/V: counters fps (frames a second of each view:
//     drawing, read-back, hand-over and paint of all V views) and
//     handover_share, the part of a frame spent reading the frame back,
//     handing it over and painting it (measured by the same steps on their
//     own, without drawing), and readback_share, the part of it before
//     painting.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QWidget>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <vector>

#include "components/events/events.h"
#include "components/graphics/mangfx.h"
#include "components/graphics/primitives.h"
#include "components/manager/cmpntman.h"
#include "components/model/kinds.h"
#include "graphics/context/gfxcontext.h"
#include "panel_view_host.h"
#include "panels/view/panelimage.h"
#include "support/hosted_manager.h"
#include "support/shape_panels.h"
#include "ui/win/app.h"

namespace {

constexpr int kWidth = 800, kHeight = 600;
constexpr double kSpacing = 40, kSize = 24;

using benchview::Host;

bvui::InterfaceApp& App() { return benchview::App("bench_panel_view"); }

void BM_PanelViewFrame(benchmark::State& state) {
  setenv("LP_NUM_THREADS", "2", 0);
  App();
  RegisterBuiltInEvents();
  auto man = std::make_unique<testsupport::HostedManager>();
  const int count = static_cast<int>(state.range(0));
  const double reach = shapepanels::AddShapeGrid(*man, count, kSize, kSpacing).reach;
  bvcmp::ManagerGfx& gfx = man->Gfx();

  bvui::Window frame;
  frame.Create(nullptr, RECT{0, 0, kWidth, kHeight});
  frame.ShowWindow(SW_SHOW);
  Host host;
  host.window = &frame;
  host.manager = man.get();
  {
    const int viewCount = static_cast<int>(state.range(1));
    std::vector<std::unique_ptr<BvCmpntPanelImage>> views;
    for (int i = 0; i < viewCount; ++i) views.push_back(std::make_unique<BvCmpntPanelImage>(&host));
    QCoreApplication::processEvents();
    gfx.RequestRedraw(true);
    gfx.RunPass();
    // The task, which the views let run, has nothing more to draw: the
    // frames below are drawn here.
    for (auto& view : views) {
      BvCmpntGfxCtxt* context = view->GetContext();
      if (context == nullptr || gfx.LayerList(0, 0) == 0 || view->GetClientSize().width != kWidth) {
        state.SkipWithError(context == nullptr         ? "no view context"
                            : gfx.LayerList(0, 0) == 0 ? "no GL surface"
                                                       : "no view size");
        return;
      }
      context->current.eye = context->destination.eye = CPoint3D(0, -0.9 * reach, 1.1 * reach);
      context->SetPerspective(1);
      context->UpdateView();
    }

    auto paint = [&](BvCmpntPanelImage& view) {
      QCoreApplication::processEvents();
      view.Widget()->repaint();
    };
    double readbacks = 0;
    auto handover = [&](BvCmpntPanelImage& view) {
      BvCmpntGfxCtxt* context = view.GetContext();
      const auto r0 = std::chrono::steady_clock::now();
      context->MakeCurrent(gfx.Context(), false);
      context->SwapBuffers();
      context->ReleaseCurrent();
      readbacks += std::chrono::duration<double>(std::chrono::steady_clock::now() - r0).count();
      paint(view);
    };
    for (auto& view : views) {
      gfx.RenderView(view.get(), 0);
      paint(*view);
    }
    readbacks = 0;
    double frames = 0, handovers = 0;
    for (auto _ : state) {
      const auto t0 = std::chrono::steady_clock::now();
      for (auto& view : views) {
        gfx.RenderView(view.get(), 0);
        paint(*view);
      }
      const auto t1 = std::chrono::steady_clock::now();
      for (auto& view : views) handover(*view);
      const auto t2 = std::chrono::steady_clock::now();
      frames += std::chrono::duration<double>(t1 - t0).count();
      handovers += std::chrono::duration<double>(t2 - t1).count();
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["fps"] = n / frames;
    state.counters["handover_share"] = handovers / frames;
    // Of that: reading back and handing over, the rest is painting.
    state.counters["readback_share"] = readbacks / frames;
  }
  man.reset();
}
BENCHMARK(BM_PanelViewFrame)
    ->Args({500, 1})
    ->Args({5000, 1})
    ->Args({500, 4})
    ->Args({5000, 4})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
