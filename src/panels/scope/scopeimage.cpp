/*
 * Runs the recorder's picture from a repeating timer: a tick on a visible window samples the
 * manager, renders into the first free surface slot and swaps it. Present stores the finished
 * frame and invalidates, so WM_PAINT needs no drawing context and just copies that bitmap. Mouse
 * messages change the pointer position and marker times that the next frame reads, while panning
 * and zooming are passed to the owning pane. Slots and texts depend on gc_, so teardown has to go
 * through ReleaseSlots, which frees gc_ last.
 */
#include "panels/scope/scopeimage.h"

#include <algorithm>

#include "base/text/convert.h"
#include "device/picdevice.h"
#include "document/pellmarkdoc.h"
#include "instruments/scope/manager.h"
#include "panels/scope/scopepanel.h"
#include "panels/scope/scoperules.h"
#include "settings/options/appoptions.h"
#include "ui/shell/pellmarkapp.h"

namespace bvpnl {

// Sets present only once a simulating document and its device are both found; DrawFrame tests that
// flag before it takes the time or samples the tables.
ScopeSimState ProjectSimState() {
  ScopeSimState state;
  bvshell::CPellmarkApp* app = bvshell::CPellmarkApp::Current();
  CPellmarkDoc* doc = app ? app->GetProjectDoc() : nullptr;
  if (!doc || !doc->IsSimulating()) return state;
  PMPICDevice* device = doc->GetDevice();
  if (!device) return state;
  state.present = true;
  state.now = device->GetTimeStamp();
  state.ports = device->GetPortTable();
  state.analogs = device->GetAdcTable();
  return state;
}

BvScopePanelImage::BvScopePanelImage(BvScopePanel* owner) : owner_(owner) {
  const std::wstring engine = theAppOptions.GfxEngine.Get();
  gc_.reset(GfxContext::Create(Utf16ToUtf8(engine).c_str()));
  if (owner_ && owner_->IsWindow()) {
    Create(owner_, owner_->GetClientRect(), 0, L"CScopeWindow");
    UpdateWindow();
  }
  SetTimer(kTimerId, kPeriodMs);
}

// DestroyWindow can bring WM_DESTROY and with it a second ReleaseSlots, which then finds null
// slots and a null gc_ and does nothing more to them.
BvScopePanelImage::~BvScopePanelImage() {
  ReleaseSlots();
  DestroyWindow();
}

bvscope::BvScopeManager* BvScopePanelImage::Manager() const {
  return managerSource_ ? managerSource_() : bvscope::CurrentScopeManager();
}

void BvScopePanelImage::ReleaseSlots() {
  if (IsWindow()) KillTimer(kTimerId);
  for (int i = 0; i < kSlots; ++i) {
    if (!slots_[i]) continue;
    // Display lists can be freed only while their context is current. If MakeCurrent fails, the
    // list release is skipped but the text, surface and slot still go.
    const bool current = gc_ && slots_[i]->MakeCurrent(*gc_, false);
    if (current) slots_[i]->ReleaseLists();
    if (texts_[i]) texts_[i]->Clear();
    texts_[i].reset();
    if (current) slots_[i]->ReleaseCurrent();
    slots_[i]->DestroySurface();
    slots_[i].reset();
  }
  gc_.reset();
}

bvgl::ClientSize BvScopePanelImage::GetClientSize() const {
  const RECT r = GetClientRect();
  return {r.right - r.left, r.bottom - r.top};
}

void BvScopePanelImage::Present(const bvgfx::CImage& frame) {
  frame_.AssignFrame(frame);
  // Frames that arrive before the next paint replace one another, so the count can run ahead of
  // what was shown.
  ++frames_;
  Invalidate();
}

void BvScopePanelImage::DrawFrame() {
  bvscope::BvScopeManager* manager = Manager();
  const unsigned band = BandHeight();
  const ScopeSimState sim = SimState();
  // Sampling comes before the context and size checks, so streams are still fed when nothing can
  // be drawn. Without a simulation now_ keeps its last tick.
  if (sim.present) {
    now_ = sim.now;
    if (manager) manager->Sample(sim.ports, sim.analogs, now_);
  }
  if (!manager || !gc_) return;
  const bvgl::ClientSize size = GetClientSize();
  if (size.width <= 0 || size.height <= 0) return;

  // Slots are built on demand: a later one comes into being only when MakeCurrent has refused
  // those before it.
  int used = -1;
  for (int i = 0; i < kSlots && used < 0; ++i) {
    if (!slots_[i]) {
      slots_[i] = std::make_unique<BvCmpntGfxCtxt>(this);
      texts_[i] = std::make_unique<BvText3D>(gc_.get(), "Tahoma", 90);
      // A new slot needs the fixed drawing state below set again.
      initialised_ = false;
    }
    // Cached sizes start at zero and size is positive here, so a fresh slot is sized on first use.
    if (slotSizes_[i].width != size.width || slotSizes_[i].height != size.height) {
      slots_[i]->SetSurfaceSize(size.width, size.height);
      slotSizes_[i] = size;
    }
    if (slots_[i]->MakeCurrent(*gc_, true)) used = i;
  }
  if (used < 0) return;
  GfxContext& gc = *gc_;
  if (!initialised_) {
    gc.Disable(GL_CULL_FACE);
    gc.Disable(GL_DEPTH_TEST);
    gc.Color3d(1, 1, 1);
    gc.PolygonMode(GL_FILL);
    gc.Disable(GL_LIGHTING);
    gc.Disable(GL_LINE_STIPPLE);
    gc.Disable(GL_FOG);
    gc.LineWidth(1);
    initialised_ = true;
  }
  ScopeFrameInputs in;
  in.width = size.width;
  in.height = size.height;
  in.band = band;
  in.mouseX = mouseX_;
  in.mouseY = mouseY_;
  in.mouseInside = mouseTracked || (owner_ && owner_->MouseInside());
  if (owner_) {
    in.scrollPosition = owner_->VerticalPosition();
    in.scrollPage = owner_->VerticalPage();
  }
  in.markers[0] = markerTimes[0];
  in.markers[1] = markerTimes[1];
  in.markerHighlight = markerHighlight;
  in.faceColour = bvui::gdi::GetSysColor(bvui::gdi::COLOR_BTNFACE) & 0xFFFFFF;
  in.now = now_;
  in.sim = sim;
  in.hover = hover_;
  drawnStreams_ = renderer_.DrawFrame(gc, texts_[used].get(), *manager, in);
  gc.Flush();
  slots_[used]->SwapBuffers();
  slots_[used]->ReleaseCurrent();
}

void BvScopePanelImage::BeginMarkerDrag(int marker, int x) {
  if (marker < 0 || marker > 1) return;
  bvscope::BvScopeManager* manager = Manager();
  const double half = ShownHalfSpan(manager);
  const double offset = manager ? manager->GetTimeOffset() : 0;
  // Marker times count back from now. A marker outside the view is pulled to the nearer edge
  // first: with offset -500 and half 1000 the range is 500 to 2500, so a marker at 0 starts from
  // 500. The inner max keeps the upper bound from falling below the lower one, which clamp
  // requires.
  markerTimes[marker] = std::clamp(markerTimes[marker], -offset, std::max(-offset, 2 * half - offset));
  dragOriginTime = markerTimes[marker];
  dragMarker = marker;
  dragOriginX = x;
  SetCapture();
}

void BvScopePanelImage::OnMouseMove(int x, int y) {
  mouseX_ = x;
  mouseY_ = y;
  mouseTracked = true;
  if (dragMarker < 0) return;
  // One byte per marker: 0x3 for marker 0, 0x300 for marker 1.
  markerHighlight = 3u << (8 * dragMarker);
  const double half = ShownHalfSpan(Manager());
  const int w = GetClientSize().width;
  // Moving left makes the time larger: from x 300 to 250 in a 500 wide picture with half 1000 adds
  // 200. The floor of 0 stops a marker at the present.
  if (w > 0) markerTimes[dragMarker] = std::max(0.0, double(dragOriginX - x) / w * 2 * half + dragOriginTime);
  if (owner_) owner_->InvalidateStrip();
}

LRESULT BvScopePanelImage::WindowProc(uint32_t msg, WPARAM wparam, LPARAM lparam) {
  switch (msg) {
    case WM_TIMER:
      if (wparam == kTimerId) {
        // A hidden window skips the whole of DrawFrame, its sampling included.
        if (IsWindowVisible()) DrawFrame();
        return 0;
      }
      break;
    case WM_PAINT:
      if (ActivePainter()) {
        bvui::gdi::PaintDC dc(*this);
        if (frame_.IsNull())
          dc.FillSolidRect(GetClientRect(), bvui::gdi::GetSysColor(bvui::gdi::COLOR_BTNFACE));
        else
          dc.DrawBitmap(0, 0, frame_);
      }
      return 0;
    case WM_DESTROY:
      ReleaseSlots();
      break;
    case WM_MOUSEMOVE:
      OnMouseMove(GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam));
      return 0;
    case WM_MOUSELEAVE:
      mouseTracked = false;
      return 0;
    case WM_LBUTTONDOWN:
      SetFocus();
      // The pane owns the view, so it takes the capture and does the panning.
      if (dragMarker < 0 && owner_) owner_->BeginPanDrag();
      return 0;
    case WM_LBUTTONUP:
      if (dragMarker >= 0) {
        dragMarker = -1;
        ReleaseCapture();
        if (owner_) owner_->RefreshStatusText();
      }
      return 0;
    case WM_MOUSEWHEEL:
      if (mouseTracked && Manager() && owner_) owner_->WheelZoom(GET_WHEEL_DELTA_WPARAM(wparam), mouseX_);
      return 0;
    case WM_KEYDOWN:
      if (owner_ && (wparam == 0x26 || wparam == 0x28)) owner_->WheelZoom(wparam == 0x26 ? -1 : 1, mouseX_);
      return 0;
    default:
      break;
  }
  return bvui::Window::WindowProc(msg, wparam, lparam);
}

}  // namespace bvpnl
