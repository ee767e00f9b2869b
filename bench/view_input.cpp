// A panel view's mouse, offscreen on Mesa's software renderer
// (LP_NUM_THREADS=2 unless set), the graphics task drawing the view as it
// runs:
//   BM_PressToClickMacro/N: N components on a grid (each a whole component
//     with a box part and a "Mouse" "Click" macro) under one 800 x 600 view
//     with the real event dispatcher and compiled macros. Each iteration
//     presses the left button over a component (WM_LBUTTONDOWN sent to the
//     view) and waits until the component's Click macro runs its first
//     icon (which writes a property, which the manager's property callback
//     sees on the dispatcher's worker); the release follows. Counters p50_ms
//     and p99_ms of that latency, and send_p99_ms, the p99 of the press's
//     own handling on the interface thread (the pick and the post).
//   BM_PickAtPoint/N: one pick of the nearest interactive component under a
//     window point of a view over N box shapes (the view's hit test on a
//     click); compare N = 500, 5000 and 50000 for the growth.
//   BM_PickAtPointWalk/N: the same with the box index off (every component
//     tested in walk order), for comparison.
//   BM_PickAfterMove/N: the same, one component moving before each pick, so
//     that each pick first brings the box index up to date (the cost of a
//     pick while the panel is animated).
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "api_panel.h"
#include "components/graphics/mangfx.h"
#include "components/graphics/picking.h"
#include "components/model/kinds.h"
#include "panel_view_host.h"
#include "panels/view/panelimage.h"
#include "support/hosted_manager.h"
#include "support/shape_panels.h"
#include "ui/win/app.h"

namespace {

constexpr int kWidth = 800, kHeight = 600;
constexpr double kSpacing = 40;

using benchview::Host;

bvui::InterfaceApp& App() { return benchview::App("bench_view_input"); }

int g_side = 1;

// A whole component at its grid place: a box part and a Click macro whose
// first icon counts the click into the property "Hit".
std::string ClickableComponent(int i) {
  const double x = (i % g_side - g_side / 2) * kSpacing, y = (i / g_side - g_side / 2) * kSpacing;
  const std::string place = " x='" + std::to_string(x) + "' y='" + std::to_string(y) +
                            "' z='0' xsz='1' ysz='1' zsz='1' xquat='0' yquat='0' zquat='0' wquat='1'";
  auto param = [](const char* n, const char* t) {
    return std::string("<param name='") + n + "' type='" + t +
           "' description='' isconst='0' isinit='1' usrinit='0' setinit=''/>";
  };
  return "<component class_type='built' codename='c" + std::to_string(i) + "'" + place +
         "><properties><property name='Hit' target='hit' hidden='0' locked='0' typeid='1' "
         "info=''/></properties>"
         "<values><value target='hit' data='0'/></values>"
         "<events><event class='Mouse' event='Click' target='Clicked'/></events><apis/><variables><variable "
         "public='0'><def class_type='variable' name='n' type='s32' description='' isconst='0' isinit='1' "
         "usrinit='0' setinit=''/></variable></variables>"
         "<macros><macro><flowline class_type='flowline' name='Clicked' description=''>" +
         param("clicked", "handle") + param("x", "float") + param("y", "float") + param("z", "float") +
         "<command class_type='calculation' title=''><exp exp='n = n + 1'/><exp "
         "exp='::Component.Property.SetValue(this, &quot;Hit&quot;, "
         "n)'/></command></flowline></macro></macros>"
         "<component class_type='shape' codename='box'" +
         " x='0' y='0' z='0' xsz='24' ysz='24' zsz='24' xquat='0' yquat='0' zquat='0' wquat='1'>"
         "<properties/><values><value target='Shape' "
         "data='0'/></values><events/><apis/><variables/></component>"
         "<definition guid='{BENCH-CLICK-" +
         std::to_string(i) + "}' vmin='1' vmaj='1' visiblename='' description='' expose=''/></component>";
}

// Told on the dispatcher's worker when a macro writes a property.
struct MacroStarts {
  std::mutex lock;
  std::condition_variable changed;
  uint64_t count = 0;
  std::chrono::steady_clock::time_point last;
  static void Callback(uint32_t, BvCmpntMan*, void*, void* user) {
    auto* self = static_cast<MacroStarts*>(user);
    const auto now = std::chrono::steady_clock::now();
    std::lock_guard<std::mutex> hold(self->lock);
    ++self->count;
    self->last = now;
    self->changed.notify_all();
  }
};

double Percentile(std::vector<double> values, double p) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const size_t at = std::min(values.size() - 1, static_cast<size_t>(p * static_cast<double>(values.size())));
  return values[at];
}

// Looks at the grid from above so that all of it is in the view.
bool AimCamera(BvCmpntMan& man, BvCmpntPanelImage& view, double reach) {
  BvCmpntGfxCtxt* context = view.GetContext();
  if (context == nullptr) return false;
  QCoreApplication::processEvents();
  {
    ScopedLock task(man.TaskLock());
    context->current.eye = context->destination.eye = CPoint3D(0, 0, 1.6 * reach);
    context->current.target = context->destination.target = CPoint3D(0, 0, 0);
    context->SetPerspective(1);
    context->UpdateView();
  }
  // A frame drawn with the camera makes the view's size and pick rays. The
  // view takes its size a while after it is made: until then the frames
  // and rays are those of the first size, and window points worked out
  // from them would miss once the size is taken.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  for (;;) {
    man.Gfx().RequestRedraw(true);
    man.Gfx().RenderView(&view, 0);
    QCoreApplication::processEvents();
    double width = 0, height = 0;
    {
      ScopedLock task(man.TaskLock());
      context->GetViewSize(width, height);
    }
    if (width == kWidth && height == kHeight) return view.GetClientSize().width == kWidth;
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

CPoint2D WindowPointOf(BvCmpntMan& man, BvCmpntPanelImage& view, BvCmpnt* c) {
  CMatrix4D world;
  {
    ScopedLock tree(man.TreeLock());
    c->GetWorldTransform(world);
  }
  CPoint2D at;
  ScopedLock task(man.TaskLock());
  view.GetContext()->WorldToWindow(CPoint3D(world.m[12], world.m[13], world.m[14]), at);
  return at;
}

void BM_PressToClickMacro(benchmark::State& state) {
  setenv("LP_NUM_THREADS", "2", 0);
  App();
  const int count = static_cast<int>(state.range(0));
  g_side = static_cast<int>(std::ceil(std::sqrt(static_cast<double>(count))));
  benchapi::Panel panel;
  if (!benchapi::LoadPanel(panel, count, &ClickableComponent)) {
    state.SkipWithError("panel not loaded");
    return;
  }
  BvCmpntMan& man = *panel.man;
  shapepanels::PrepareForDrawing(man);
  MacroStarts starts;
  man.AddUserCallback(&MacroStarts::Callback, &starts, 1);

  bvui::Window frame;
  frame.Create(nullptr, RECT{0, 0, kWidth, kHeight});
  frame.ShowWindow(SW_SHOW);
  Host host;
  host.window = &frame;
  host.manager = &man;
  {
    BvCmpntPanelImage view(&host);
    view.m_nToolMode = 1;
    if (!AimCamera(man, view, kSpacing * g_side)) {
      state.SkipWithError("no view context or size");
      return;
    }
    // Targets spread over the grid.
    std::vector<POINT> targets;
    for (int k = 0; k < 16; ++k) {
      BvCmpnt* c = man.FindByName("c" + std::to_string((k * 7919) % count));
      const CPoint2D at = WindowPointOf(man, view, c);
      targets.push_back(POINT{int(std::lround(at.x)), int(std::lround(at.y))});
    }
    std::vector<double> latencies, sends;
    size_t next = 0;
    bool missed = false;
    for (auto _ : state) {
      const POINT p = targets[next++ % targets.size()];
      uint64_t before;
      {
        std::lock_guard<std::mutex> hold(starts.lock);
        before = starts.count;
      }
      const auto t0 = std::chrono::steady_clock::now();
      view.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, PointToLParam(p.x, p.y));
      sends.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
      std::unique_lock<std::mutex> wait(starts.lock);
      if (!starts.changed.wait_for(wait, std::chrono::seconds(5), [&] { return starts.count > before; })) {
        missed = true;
        break;
      }
      latencies.push_back(std::chrono::duration<double, std::milli>(starts.last - t0).count());
      wait.unlock();
      view.SendMessage(WM_LBUTTONUP, 0, PointToLParam(p.x, p.y));
      QCoreApplication::processEvents();
    }
    if (missed) state.SkipWithError("a click ran no macro within 5 s");
    state.counters["p50_ms"] = Percentile(latencies, 0.50);
    state.counters["p99_ms"] = Percentile(latencies, 0.99);
    state.counters["send_p99_ms"] = Percentile(sends, 0.99);
  }
  man.RemoveUserCallbacks(&MacroStarts::Callback, &starts);
}
BENCHMARK(BM_PressToClickMacro)->Arg(500)->Arg(5000)->Unit(benchmark::kMillisecond)->UseRealTime();

enum class PickMode { Indexed, Walk, AfterMove };

void PickAtPoint(benchmark::State& state, PickMode mode) {
  setenv("LP_NUM_THREADS", "2", 0);
  App();
  RegisterBuiltInEvents();
  auto man = std::make_unique<testsupport::HostedManager>();
  const int count = static_cast<int>(state.range(0));
  const shapepanels::ShapeGrid grid = shapepanels::AddShapeGrid(*man, count, 24, kSpacing);
  bvui::Window frame;
  frame.Create(nullptr, RECT{0, 0, kWidth, kHeight});
  frame.ShowWindow(SW_SHOW);
  Host host;
  host.window = &frame;
  host.manager = man.get();
  {
    BvCmpntPanelImage view(&host);
    if (!AimCamera(*man, view, grid.reach)) {
      state.SkipWithError("no view context or size");
      return;
    }
    std::vector<CRay3D> rays;
    for (int k = 0; k < 16; ++k) {
      const CPoint2D at = WindowPointOf(*man, view, grid.shapes[(k * 7919) % count]);
      rays.push_back(man->Gfx().GetViewRay(&view, at.x, at.y));
    }
    bvcmp::SetPickIndexEnabled(mode != PickMode::Walk);
    // A component in the grid's corner, away from the rays' targets, that
    // steps back and forth.
    BvCmpnt* mover = grid.shapes.back();
    const CPoint3D home = mover->GetLocalPositionRecord().Position();
    size_t next = 0, hits = 0;
    for (auto _ : state) {
      if (mode == PickMode::AfterMove) mover->SetLocalPosition(home.x, home.y, (next % 2) ? 0.0 : 1.0);
      bvcmp::HitPoint hit;
      hits += bvcmp::HitTestNearest(*man, 0, rays[next++ % rays.size()], false, hit, 0.0, 1.0) ? 1 : 0;
      benchmark::DoNotOptimize(hit);
    }
    bvcmp::SetPickIndexEnabled(true);
    state.counters["hit_share"] = static_cast<double>(hits) / static_cast<double>(state.iterations());
  }
  man.reset();
}

void BM_PickAtPoint(benchmark::State& state) { PickAtPoint(state, PickMode::Indexed); }
void BM_PickAtPointWalk(benchmark::State& state) { PickAtPoint(state, PickMode::Walk); }
void BM_PickAfterMove(benchmark::State& state) { PickAtPoint(state, PickMode::AfterMove); }
BENCHMARK(BM_PickAtPoint)->Arg(500)->Arg(5000)->Arg(50000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PickAtPointWalk)->Arg(500)->Arg(5000)->Arg(50000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PickAfterMove)->Arg(500)->Arg(5000)->Arg(50000)->Unit(benchmark::kMicrosecond);

}  // namespace
