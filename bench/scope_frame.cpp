// One frame of the data recorder's picture on Mesa (the software device, as
// LP_NUM_THREADS allows): 8 groups of 8 streams with full rings of changing
// values, and the same with 1,000 packets in view, at a 800 x 600 picture
// with 50-pixel bands. Timed to the end of the rendering (glFinish); the
// goal is a frame well under the 100 ms of the pane's timer (10 ms).
#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <vector>

#include "graphics/context/immediate.h"
#include "graphics/context/surface.h"
#include "graphics/view/viewcontext.h"
#include "instruments/scope/group.h"
#include "instruments/scope/manager.h"
#include "instruments/scope/stream.h"
#include "panels/scope/scoperender.h"
#include "platform/gl/glapi.h"

namespace {

constexpr int kWidth = 800, kHeight = 600;

// 8 groups of 8 streams, each ring full of values that change every third
// sample. Answers the first stream.
bvscope::BvScopeStream* FillRecorder(bvscope::BvScopeManager& manager, unsigned seed) {
  manager.SetSampleStep(1);
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> value(0, 1);
  bvscope::BvScopeStream* first = nullptr;
  for (int g = 0; g < 8; ++g) {
    bvscope::BvScopeGroup* group = manager.AddGroup(L"group", 0);
    for (int s = 0; s < 8; ++s) {
      bvscope::BvScopeStream* stream = group->AddStream(L"stream");
      if (!first) first = stream;
      double v = 0;
      for (int i = 0; i < 600; ++i) {
        if (i % 3 == 0) v = value(rng);
        stream->Ring().Push(v);
      }
    }
  }
  return first;
}

// A hidden window's surface, current on a software context while it lives.
class Surface {
 public:
  Surface() {
    window_.Create(kWidth, kHeight);
    gc_.reset(GfxContext::Create("glsw"));
    view_ = std::make_unique<BvCmpntGfxCtxt>(&window_);
    view_->SetSurfaceSize(kWidth, kHeight);
    current_ = view_->MakeCurrent(*gc_, true);
  }
  ~Surface() {
    if (current_) view_->ReleaseCurrent();
  }
  bool Current() const { return current_; }
  GfxContextImmediate& Gc() { return *gc_; }
  BvCmpntGfxCtxt& View() { return *view_; }

 private:
  CHiddenWindow window_;
  std::unique_ptr<GfxContextImmediate> gc_;
  std::unique_ptr<BvCmpntGfxCtxt> view_;
  bool current_ = false;
};

bvpnl::ScopeFrameInputs FrameInputs() {
  bvpnl::ScopeFrameInputs in;
  in.width = kWidth;
  in.height = kHeight;
  in.band = 50;
  in.scrollPage = kHeight;
  in.now = 100000;
  return in;
}

void BM_ScopeFrame(benchmark::State& state) {
  const int packets = static_cast<int>(state.range(0));
  bvscope::BvScopeManager manager;
  bvscope::BvScopeStream* first = FillRecorder(manager, 3);
  // Packets across the shown span of the first stream (512 ticks).
  for (int i = 0; i < packets; ++i) {
    bvscope::BvScopePacket p;
    p.start = static_cast<uint64_t>(100000 - 512 + i * 512 / std::max(packets, 1));
    p.duration = 1;
    p.end = p.start + 1;
    p.label = "";
    first->Packets().Insert(p);
  }
  Surface surface;
  if (!surface.Current()) {
    state.SkipWithError("no GL surface");
    return;
  }
  bvpnl::ScopeFrameRenderer renderer;
  bvpnl::ScopeFrameInputs in = FrameInputs();
  in.mouseInside = true;
  in.mouseX = 400;
  in.mouseY = 20;
  for (auto _ : state) {
    benchmark::DoNotOptimize(renderer.DrawFrame(surface.Gc(), nullptr, manager, in));
    bvgl::Gl().Finish();
  }
}
BENCHMARK(BM_ScopeFrame)->Arg(0)->Arg(1000)->Unit(benchmark::kMillisecond)->UseRealTime();

// What the pane adds to a running program: the process's CPU time (every
// thread, the renderer's included) of one timer tick's frame, 8 groups of
// 8 full streams, as a share of the timer's 100 ms (goal: under 10 %).
void BM_ScopeFrameCpuShare(benchmark::State& state) {
  bvscope::BvScopeManager manager;
  FillRecorder(manager, 5);
  Surface surface;
  if (!surface.Current()) {
    state.SkipWithError("no GL surface");
    return;
  }
  bvpnl::ScopeFrameRenderer renderer;
  const bvpnl::ScopeFrameInputs in = FrameInputs();
  for (auto _ : state) {
    benchmark::DoNotOptimize(renderer.DrawFrame(surface.Gc(), nullptr, manager, in));
    surface.Gc().Flush();
    surface.View().SwapBuffers();
  }
  // Process CPU time per frame (MeasureProcessCPUTime) over the 100 ms a
  // frame is drawn in.
  state.counters["cpu_share"] = benchmark::Counter(static_cast<double>(state.iterations()) * 0.1,
                                                   benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ScopeFrameCpuShare)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

}  // namespace
