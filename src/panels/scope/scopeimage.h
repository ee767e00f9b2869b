// BvScopePanelImage: the data recorder's picture, a child window of the
// pane (BvScopePanel) right of its name column and below its time ruler. A
// 100 ms timer brings every stream's ring up to the current simulation
// tick and draws a whole frame through the drawing context on the pane's
// own view slots (the same off-screen surfaces as the panel views); the
// finished frame is presented to the window, whose paint only shows the
// newest one.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>

#include "graphics/cmpnt/text3d.h"
#include "graphics/context/immediate.h"
#include "graphics/view/viewcontext.h"
#include "panels/scope/scopehover.h"
#include "panels/scope/scoperender.h"
#include "platform/gl/surfacehost.h"
#include "ui/gdi/gdi.h"
#include "ui/win/window.h"

namespace bvscope {
class BvScopeManager;
}

namespace bvpnl {

class BvScopePanel;

// The open project's simulation state as the picture reads it.
ScopeSimState ProjectSimState();

class BvScopePanelImage : public bvui::Window, public bvgl::SurfaceHost {
 public:
  static constexpr uintptr_t kTimerId = 0x77726452;
  static constexpr uint32_t kPeriodMs = 100;
  static constexpr int kSlots = 8;

  // Makes the window over the owner's client area and starts the timer.
  explicit BvScopePanelImage(BvScopePanel* owner);
  ~BvScopePanelImage() override;

  LRESULT WindowProc(uint32_t msg, WPARAM wparam, LPARAM lparam) override;

  // One frame: samples, draws and presents (nothing without a recorder or
  // a surface).
  void DrawFrame();
  // A marker drag handed over by the pane at image x.
  void BeginMarkerDrag(int marker, int x);

  // ---- bvgl::SurfaceHost ----
  bvgl::ClientSize GetClientSize() const override;
  void Present(const bvgfx::CImage& frame) override;

  // What the picture reads besides the recorder (tests replace them).
  void SetSimSource(std::function<ScopeSimState()> source) { simSource_ = std::move(source); }
  // The simulation's state as the picture reads it now.
  ScopeSimState SimState() const { return simSource_ ? simSource_() : ScopeSimState(); }
  void SetHover(ScopeHover* hover) { hover_ = hover; }
  void SetManagerSource(std::function<bvscope::BvScopeManager*()> source) { managerSource_ = std::move(source); }
  bvscope::BvScopeManager* Manager() const;

  const bvui::gdi::Bitmap& LastFrame() const { return frame_; }
  uint64_t FrameCount() const { return frames_; }
  int DrawnStreams() const { return drawnStreams_; }
  uint64_t Now() const { return now_; }

  double markerTimes[2] = {0, 0};
  uint32_t markerHighlight = 0;
  int dragMarker = -1;
  int dragOriginX = 0;
  double dragOriginTime = 0;
  bool mouseTracked = false;

 private:
  void ReleaseSlots();
  void OnMouseMove(int x, int y);

  BvScopePanel* owner_;
  std::unique_ptr<GfxContextImmediate> gc_;
  std::array<std::unique_ptr<BvCmpntGfxCtxt>, kSlots> slots_;
  std::array<std::unique_ptr<BvText3D>, kSlots> texts_;
  std::array<bvgl::ClientSize, kSlots> slotSizes_{};
  bool initialised_ = false;
  uint64_t now_ = 0;
  int drawnStreams_ = 0;
  int mouseX_ = 0, mouseY_ = 0;
  ScopeFrameRenderer renderer_;
  DispatcherHover programHover_;
  ScopeHover* hover_ = &programHover_;
  std::function<ScopeSimState()> simSource_ = &ProjectSimState;
  std::function<bvscope::BvScopeManager*()> managerSource_;
  bvui::gdi::Bitmap frame_;
  uint64_t frames_ = 0;
};

}  // namespace bvpnl
