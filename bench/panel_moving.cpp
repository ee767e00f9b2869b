// A panel whose shapes all move, drawn by the running graphics task into
// one 800 x 600 panel view, offscreen on Mesa's software renderer
// (LP_NUM_THREADS=2 unless set):
//   BM_MovingShapesFrames/N: N box shapes on a grid, every one moved (up
//     and down by one unit) every 20 ms by a thread that holds the
//     component tree while it moves them, as a program's position calls
//     do; the task rebuilds the moved shapes' lists, composes the layer and
//     draws the view, which paints what it is handed. Each iteration runs
//     for one second. Counters fps (frames the view was handed a second)
//     and moves_per_s (rounds of moves the mover got through a second).
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <thread>
#include <vector>

#include "base/lock/timedlock.h"
#include "components/events/events.h"
#include "components/graphics/mangfx.h"
#include "components/graphics/primitives.h"
#include "components/manager/cmpntman.h"
#include "components/model/cmpnt.h"
#include "components/model/kinds.h"
#include "panel_view_host.h"
#include "panels/view/panelimage.h"
#include "support/hosted_manager.h"
#include "support/shape_panels.h"
#include "ui/win/app.h"

namespace {

constexpr int kWidth = 800, kHeight = 600;
constexpr double kSpacing = 40, kSize = 24;

void BM_MovingShapesFrames(benchmark::State& state) {
  setenv("LP_NUM_THREADS", "2", 0);
  benchview::App("bench_panel_moving");
  RegisterBuiltInEvents();
  auto man = std::make_unique<testsupport::HostedManager>();
  const int count = static_cast<int>(state.range(0));
  const shapepanels::ShapeGrid grid = shapepanels::AddShapeGrid(*man, count, kSize, kSpacing);
  bvcmp::ManagerGfx& gfx = man->Gfx();

  bvui::Window frame;
  frame.Create(nullptr, RECT{0, 0, kWidth, kHeight});
  frame.ShowWindow(SW_SHOW);
  benchview::Host host;
  host.window = &frame;
  host.manager = man.get();
  {
    BvCmpntPanelImage view(&host);
    QCoreApplication::processEvents();
    BvCmpntGfxCtxt* context = view.GetContext();
    if (context == nullptr) {
      state.SkipWithError("no view context");
      return;
    }
    {
      ScopedLock task(man->TaskLock());
      context->current.eye = context->destination.eye = CPoint3D(0, -0.9 * grid.reach, 1.1 * grid.reach);
      context->SetPerspective(1);
      context->UpdateView();
    }
    gfx.StartTask();
    gfx.ResumeGfxTask();
    gfx.RequestRedraw(true);

    std::vector<CPoint3D> homes;
    for (BvCmpnt* s : grid.shapes) homes.push_back(s->GetLocalPositionRecord().Position());
    std::atomic<bool> stop{false};
    std::atomic<uint64_t> rounds{0};
    std::thread mover([&] {
      auto due = std::chrono::steady_clock::now();
      for (uint64_t round = 0; !stop.load(); ++round) {
        {
          ScopedLock tree(man->TreeLock());
          const double z = (round % 2) ? 1.0 : 0.0;
          for (size_t i = 0; i < grid.shapes.size(); ++i) {
            grid.shapes[i]->SetLocalPosition(homes[i].x, homes[i].y, z);
            man->InvalidateSubtree(grid.shapes[i]);
          }
        }
        gfx.RequestRedraw(false);
        rounds.fetch_add(1);
        due += std::chrono::milliseconds(20);
        std::this_thread::sleep_until(due);
      }
    });
    // Let the first frames through before counting.
    const auto settle = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
    while (std::chrono::steady_clock::now() < settle) {
      QCoreApplication::processEvents();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    double seconds = 0;
    uint64_t frames = 0, moves = 0;
    for (auto _ : state) {
      const uint64_t f0 = view.PresentedFrames(), m0 = rounds.load();
      const auto t0 = std::chrono::steady_clock::now();
      const auto end = t0 + std::chrono::seconds(1);
      while (std::chrono::steady_clock::now() < end) {
        QCoreApplication::processEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
      frames += view.PresentedFrames() - f0;
      moves += rounds.load() - m0;
    }
    stop.store(true);
    mover.join();
    gfx.StopTask();
    state.counters["fps"] = static_cast<double>(frames) / seconds;
    state.counters["moves_per_s"] = static_cast<double>(moves) / seconds;
  }
  man.reset();
}
BENCHMARK(BM_MovingShapesFrames)
    ->Arg(500)
    ->Arg(5000)
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
