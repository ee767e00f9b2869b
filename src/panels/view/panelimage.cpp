/*
 * Runs one view window of a panel: input, painting, overlay buttons, cursors and saved settings.
 * The interface thread handles the messages and paints the newest finished frame. On the graphics
 * side, Render takes a snapshot of the view's state at step 1 and draws from it, then Present
 * stores the finished picture and posts a message that leads to OnPaint. frameLock_ guards the
 * exchange of frame buffers and stateLock_ the state that the snapshot copies, while sizes and
 * simple flags cross between threads as atomics. Changes made here end in AskForFrame, which marks
 * the view's layer dirty rather than drawing.
 */
#include "panels/view/panelimage.h"

#include <algorithm>
#include <cwchar>

#include "archive/archive.h"
#include "components/graphics/mangfx.h"
#include "components/manager/cmpntman.h"
#include "panels/view/viewcursors.h"
#include "panels/view/viewfilter.h"
#include "platform/sys/msgbox.h"
#include "tasks/taskman.h"
#include "ui/gdi/gdi.h"
#include "ui/language/library.h"
#include "ui/win/app.h"
#include "ui/win/cursor.h"
#include "ui/win/tooltip.h"
#include "uiseam/appmessagebox.h"

namespace {

constexpr uint32_t kOverlayTip = 20667;
constexpr uint32_t kMoveCameraTip = 20921;
constexpr uint32_t kBitmapOverlayA1 = 170;
constexpr uint32_t kBitmapOverlayA2 = 171;
constexpr uint32_t kBitmapOverlayB = 172;
constexpr uint32_t kBitmapBadges = 183;

// An overlay button: its bitmap centred on the window colour; a press
// sends its command to the parent at once.
class PanelButton : public bvui::Window {
 public:
  explicit PanelButton(bvui::gdi::Bitmap face) : face_(std::move(face)) {}
  void SetFace(bvui::gdi::Bitmap face) {
    face_ = std::move(face);
    Invalidate();
  }

 protected:
  LRESULT WindowProc(uint32_t msg, WPARAM wparam, LPARAM lparam) override {
    switch (msg) {
      case WM_PAINT:
        // Without an active painter nothing is drawn, but the message still counts as handled.
        if (ActivePainter()) {
          bvui::gdi::PaintDC dc(*this);
          const RECT r = GetClientRect();
          const int w = r.right - r.left, h = r.bottom - r.top;
          dc.FillSolidRect(r, bvui::gdi::GetSysColor(bvui::gdi::COLOR_WINDOW));
          dc.DrawBitmap((w - face_.Width()) / 2, (h - face_.Height()) / 2, face_);
        }
        return 0;
      case WM_LBUTTONDOWN:
        // The control id given at creation is the command itself, so the parent needs no table
        // from buttons to commands.
        if (bvui::Window* parent = GetParent())
          parent->PostMessage(WM_COMMAND, GetDlgCtrlID(), static_cast<LPARAM>(GetSafeHwnd()));
        return 0;
      default:
        return bvui::Window::WindowProc(msg, wparam, lparam);
    }
  }

 private:
  bvui::gdi::Bitmap face_;
};

}  // namespace

// ---------------------------------------------------------------------------
// Construction and destruction.

BvCmpntPanelImage::BvCmpntPanelImage(bvpnl::PanelViewHost* panel) : m_pPanel(panel) {
  // The manager and the kind must be set before Create below, because OnCreate runs during it and
  // needs the manager for the drawing context.
  manager_ = panel != nullptr ? panel->Manager() : nullptr;
  m_nPanelKind.store(panel != nullptr ? panel->FirstViewKind() : -1);
  bvpnl::LoadPanelSettingsOnce();
  renderer_.Invalidate();
  BuildCursors();
  // These functions capture this view, so they must not be called once it is gone. They let the
  // typed entry use the mouse input without knowing its type.
  typedEntry.handleAxisSet = [this] { return input_.HandleAxisSet(); };
  typedEntry.dragStep = [this](int mode, const std::vector<double>& values) {
    input_.TypedDragStep(mode, values);
  };
  typedEntry.hitComponents = [this] { return input_.HitComponents(); };
  // Camera drags the mouse input starts (Control, a pending press that
  // moved) step the camera; a hotspot press turns the view.
  input_.cameraStep = [this](int mode, WPARAM flags, double x, double y, double) {
    CameraStep(mode, static_cast<uint32_t>(flags), CPoint2D(input_.PressPoint().x, input_.PressPoint().y),
               CPoint2D(input_.DragPoint().x, input_.DragPoint().y), CPoint2D(x, y));
  };
  input_.cameraEnd = [this](int mode) {
    CameraDragEnded(mode, CPoint2D(input_.PressPoint().x, input_.PressPoint().y),
                    CPoint2D(input_.DragPoint().x, input_.DragPoint().y));
  };
  input_.hotspotSnap = [this](int kind) { SnapToHotspot(kind); };

  bvui::Window* parent = panel != nullptr ? panel->HostWindow() : nullptr;
  RECT rect{0, 0, 0, 0};
  // The view fills the host's client area; without a host it starts with an empty rectangle.
  if (parent != nullptr) rect = parent->GetClientRect();
  if (!Create(parent, rect, 0, L"CImageWindow")) {
    // A reason already left by OnCreate is more exact and is kept.
    if (createError_.empty()) createError_ = L"The panel view window could not be created.";
  } else {
    bvpnl::InstallViewFilter(*this);
    UpdateWindow();
  }
  // This test stands outside the branch above because OnCreate can leave an error and still let
  // the window be made.
  if (!createError_.empty()) {
    TraceRecordF(__FILE__, __func__, __LINE__, 0, "panel view: %ls", createError_.c_str());
    AppMessageBox(createError_, MB_OK | MB_ICONSTOP);
  }
  // Requests counted while the view was being built are dropped. The first resize tick, a second
  // from now, asks for a frame anyway.
  m_nRedrawRequests.store(0);
  if (IsWindow()) {
    SetTimer(kTimerResize, 1000);
    // Requests for a redraw are only counted; this timer turns them into frames, at most about 60
    // times a second.
    SetTimer(kTimerRedraw, 16);
  }
}

BvCmpntPanelImage::~BvCmpntPanelImage() {
  if (manager_ != nullptr) {
    // Once the context is released no frame of this view is drawn; its
    // textures are then freed by the graphics task, where GL is current.
    manager_->Gfx().ReleaseViewCtxt(this);
    manager_->Gfx().QueueGlRelease(renderer_.TakeGlObjects());
    manager_->RemoveView(this);
  }
  // Cleared before DestroyWindow, so a handler reached by the window's last messages finds null
  // instead of a released context.
  m_pCtxt = nullptr;
  DestroyWindow();
}

int BvCmpntPanelImage::OnCreate() {
  if (manager_ == nullptr) {
    createError_ = L"The panel view has no component manager to draw it.";
    // Zero lets the window creation go on. The constructor then reports the text left in
    // createError_.
    return 0;
  }
  m_pCtxt = manager_->Gfx().GetViewCtxt(this, UINT32_MAX);
  if (m_pCtxt == nullptr) {
    createError_ = L"The panel view could not get a drawing context: all view slots are in use.";
  } else {
    const RECT r = GetClientRect();
    // The graphics task reads its size from these atomics, so they are filled before the task is
    // let run.
    clientWidth_.store(r.right - r.left);
    clientHeight_.store(r.bottom - r.top);
    // The graphics task is made suspended with the manager; a view that
    // can be drawn lets it run.
    manager_->ResumeGfxTask();
  }

  auto a = std::make_unique<PanelButton>(bvui::gdi::LoadBitmap(kBitmapOverlayA1));
  // The button starts hidden and its rectangle only gives its size; OnSize moves it to the right
  // edge.
  if (a->Create(this, RECT{0, 0, 20, 20}, cmd::kOverlayFirst)) a->ShowWindow(SW_HIDE);
  // Kept even if its window could not be made, so later code must ask IsWindow as well as test the
  // pointer.
  btnOverlayA_ = std::move(a);
  auto b = std::make_unique<PanelButton>(bvui::gdi::LoadBitmap(kBitmapOverlayB));
  if (b->Create(this, RECT{8, 8, 28, 28}, cmd::kZoomDrag)) b->ShowWindow(SW_HIDE);
  btnOverlayB_ = std::move(b);

  tooltip_ = std::make_unique<bvui::ToolTipCtrl>(*this);
  // Tool 1 is the view itself and gets no fixed text here, unlike the two buttons.
  tooltip_->AddTool(*this, 1);
  if (btnOverlayB_->IsWindow()) tooltip_->AddTool(*btnOverlayB_, 2, {}, bvui::LoadString(kMoveCameraTip));
  if (btnOverlayA_->IsWindow()) tooltip_->AddTool(*btnOverlayA_, 3, {}, bvui::LoadString(kOverlayTip));

  // Adds one flag and keeps those already set for this view.
  manager_->SetViewFlags(this, manager_->ViewFlags(this) | 1);
  SetTimer(kTimerOverlay, 100);
  DragAcceptFiles(true);
  return 0;
}

void BvCmpntPanelImage::BuildCursors() {
  // Without a running interface the table is not filled here.
  if (!bvui::InterfaceRunning()) return;
  const bvui::gdi::Bitmap strip = bvui::gdi::LoadBitmap(kBitmapBadges);
  const bvui::gdi::Bitmap arrow = bvpnl::ArrowImage();
  for (int entry : {0, 1, 3, 6, 8}) {
    // Entry 1 is composed without the arrow; the other four have it as their base.
    const bvui::gdi::Bitmap picture =
        bvpnl::ComposeCursorImage(entry == 1 ? bvui::gdi::Bitmap() : arrow, strip, entry);
    ownCursors_[entry] = bvui::CreateCursor(picture, 0, 0);
    // ownCursors_ owns the composed cursors and m_hCursors only points at them, so replacing one
    // without the other would leave a dangling pointer.
    m_hCursors[entry] = ownCursors_[entry].get();
  }
  // These entries and the composed ones share no index; together they fill 0 to 10.
  const std::pair<int, uint32_t> resources[] = {{2, 311}, {4, 313}, {5, 312}, {7, 309}, {9, 308}, {10, 310}};
  for (auto [entry, id] : resources) m_hCursors[entry] = bvui::LoadCursor(id);
}

const bvui::Cursor* BvCmpntPanelImage::CursorEntry(int index) const {
  return index >= 0 && index < kCursorCount ? m_hCursors[index] : nullptr;
}

bool BvCmpntPanelImage::SetViewCursor(int mode) {
  bvpnl::CursorState state;
  state.cameraLocked = m_pPanel != nullptr && m_pPanel->CameraLocked();
  state.dragMode = m_nDragMode;
  state.controlDown = m_bControlDown;
  state.toolMode = m_nToolMode;
  state.mouseX = m_ptMouse.x;
  state.mouseY = m_ptMouse.y;
  // The answer depends on the camera lock, the drag, the Control key, the tool and the overlay
  // points near the mouse, so it is worked out afresh on each call.
  const int resolved = bvpnl::ResolveCursorMode(mode, state, OverlayPoints());
  // The result -2 selects entry 0 directly. A negative entry means there is no cursor for the
  // mode: the current one stays and the caller gets false.
  const int entry = resolved == -2 ? 0 : bvpnl::CursorEntryForMode(resolved);
  if (entry < 0) return false;
  currentCursor_ = m_hCursors[entry];
  SetCursor(currentCursor_);
  return true;
}

// ---------------------------------------------------------------------------
// Messages.

LRESULT BvCmpntPanelImage::WindowProc(uint32_t msg, WPARAM wparam, LPARAM lparam) {
  // Camera navigation first; what it leaves is the view's other input.
  if ((msg == WM_MOUSEWHEEL || msg == WM_LBUTTONDOWN || msg == WM_MOUSEMOVE || msg == WM_LBUTTONUP) &&
      OnCameraMouse(msg, wparam, lparam))
    return msg == WM_MOUSEWHEEL ? 1 : 0;
  // A message claimed here never reaches the switch, so a case below runs only for what both input
  // stages passed on.
  if (LRESULT result = 0; InputMessage(msg, wparam, lparam, result)) return result;
  switch (msg) {
    case WM_CREATE:
      return OnCreate();
    case WM_PAINT:
      OnPaint();
      return 0;
    case WM_SIZE:
      OnSize(LOWORD(static_cast<uintptr_t>(lparam)), HIWORD(static_cast<uintptr_t>(lparam)));
      return 0;
    case WM_SHOWWINDOW:
      shown_.store(wparam != 0);
      if (manager_ != nullptr) manager_->Gfx().SetViewShown(this, wparam != 0);
      if (wparam != 0) AskForFrame();
      return 0;
    case WM_TIMER:
      OnTimer(wparam);
      return 0;
    case WM_SETCURSOR:
      // Only the client area uses the view's own cursors; borders and other parts keep the default
      // handling.
      if (LOWORD(static_cast<uintptr_t>(lparam)) == HTCLIENT) {
        SetViewCursor(-1);
        // A nonzero answer stops further processing, which could replace the cursor just set.
        return 1;
      }
      return bvui::Window::WindowProc(msg, wparam, lparam);
    case WM_DROPFILES:
      return 0;
    case WM_COMMAND:
      // Presses of the overlay buttons arrive here, with the command in the low word.
      if (OnViewCommand(LOWORD(static_cast<uintptr_t>(wparam)))) return 0;
      return bvui::Window::WindowProc(msg, wparam, lparam);
    case kMsgFrameReady: {
      // The next frame presented posts again, whether or not this repaint
      // comes before it.
      std::lock_guard<std::mutex> hold(frameLock_);
      framePosted_ = false;
    }
      // The lock has been released by now; OnPaint takes it again to fetch the frame.
      Invalidate();
      return 0;
    default:
      return bvui::Window::WindowProc(msg, wparam, lparam);
  }
}

void BvCmpntPanelImage::OnSize(int width, int height) {
  clientWidth_.store(width);
  clientHeight_.store(height);
  // While this is set GetShadows answers 0, so frames drawn during a resize leave shadows out.
  m_bResizing.store(true);
  // The overlay button keeps to the view's top right corner.
  if (btnOverlayA_ && btnOverlayA_->IsWindow()) {
    const RECT r = btnOverlayA_->GetWindowRect();
    // A 20 pixel button in a view 800 wide goes from 772 to 792, which leaves an 8 pixel margin.
    btnOverlayA_->MoveWindow(RECT{width - 28, 8, width - 28 + (r.right - r.left), 8 + (r.bottom - r.top)}, false);
  }
  // Each size message restarts this timer, so the resizing state ends 150 ms after the last one
  // and not in the middle of a drag.
  if (IsWindow()) SetTimer(kTimerResize, 150);
  AskForFrame();
}

void BvCmpntPanelImage::OnTimer(uintptr_t id) {
  switch (id) {
    case kTimerResize:
      // Timers repeat by themselves, so one that should fire once is stopped first.
      KillTimer(kTimerResize);
      m_bResizing.store(false);
      AskForFrame();
      break;
    case kTimerRedraw:
      // Reading and clearing in one step merges any number of requests into one frame without
      // losing one that arrives at the same moment.
      if (m_nRedrawRequests.exchange(0) > 0) AskForFrame();
      break;
    case kTimerDrag:
      // A drag the camera tools started steps the camera; any other drag
      // is the view's mouse input.
      if (cameraDrag_.own) {
        CameraDragStep();
      } else {
        // For the mouse input each tick is a single shot, whereas the camera branch lets the timer
        // go on.
        KillTimer(kTimerDrag);
        input_.OnDragTimer();
      }
      break;
    case kTimerTipFade:
      KillTimer(kTimerTipFade);
      tips_.OnFadeTimer();
      break;
    case kTimerPress:
      input_.OnWaitTimer();
      break;
    case kTimerHover:
      KillTimer(kTimerHover);
      // No tooltip appears while a drag is under way.
      if (m_nDragMode == 0) tips_.OnHover(m_ptMouse.x, m_ptMouse.y);
      break;
    default:
      break;
  }
}

void BvCmpntPanelImage::SetDragMode(int mode) {
  // TakeFrameInputs reads the mode under the same lock when the graphics task starts a frame.
  std::lock_guard<std::mutex> hold(stateLock_);
  m_nDragMode = mode;
}

void BvCmpntPanelImage::AskForFrame() {
  // The dirty mark is set by panel kind, so it concerns the layer of that kind and not just this
  // window. Without a manager the call does nothing.
  if (manager_ != nullptr) manager_->MarkLayerDirty(m_nPanelKind.load());
}

void BvCmpntPanelImage::OnPaint() {
  {
    std::lock_guard<std::mutex> hold(frameLock_);
    if (framePending_) {
      // The buffers only change places under the lock: the old picture becomes the spare one for
      // Present to refill. The exchange comes before the painter test, so LastPaintedFrame is
      // current even when nothing can be drawn.
      spare_ = std::move(painted_);
      painted_ = std::move(pending_);
      pending_ = bvui::gdi::Bitmap();
      framePending_ = false;
    }
  }
  if (ActivePainter() == nullptr) return;
  bvui::gdi::PaintDC dc(*this);
  // Until the first frame arrives the view is plain black.
  if (painted_.IsNull()) {
    dc.FillSolidRect(RECT{0, 0, clientWidth_.load(), clientHeight_.load()}, bvui::gdi::RGB(0, 0, 0));
    return;
  }
  // No lock is needed to draw, because Present touches only the pending and spare buffers.
  dc.DrawBitmap(0, 0, painted_);
}

bvui::gdi::Bitmap BvCmpntPanelImage::LastPaintedFrame() const {
  std::lock_guard<std::mutex> hold(frameLock_);
  return painted_;
}

// ---------------------------------------------------------------------------
// The graphics task's side.

bvgl::ClientSize BvCmpntPanelImage::GetClientSize() const { return {clientWidth_.load(), clientHeight_.load()}; }

void BvCmpntPanelImage::RequestRepaint() {
  // The graphics task asks from its pass: the view is drawn at once on the
  // task's context. A request from elsewhere waits for the redraw timer.
  if (manager_ == nullptr || bvui::OnInterfaceThread()) {
    RequestRedraw();
    return;
  }
  const bool aa = bvpnl::GetPanelSettings(m_nPanelKind.load()).antiAliasing;
  {
    // The task's pass holds the task lock; the context is the task's to
    // change. A new client size becomes the surface's size before drawing.
    ScopedLock task(manager_->TaskLock());
    if (m_pCtxt != nullptr) {
      const bvgl::ClientSize client = GetClientSize();
      // An empty client area, as in a minimised window, leaves the surface at its last size.
      if (client.width > 0 && client.height > 0) m_pCtxt->SetSurfaceSize(client.width, client.height);
    }
  }
  // The second argument carries the anti-aliasing choice, read from the settings of the view's
  // kind on every request.
  manager_->Gfx().RenderView(this, aa ? 1 : 0);
}

void BvCmpntPanelImage::Present(const bvgfx::CImage& frame) {
  // The frames go round three buffers (painted, pending and spare): a new
  // frame is copied into the spare one, outside the lock.
  bvui::gdi::Bitmap image;
  {
    std::lock_guard<std::mutex> hold(frameLock_);
    image = std::move(spare_);
  }
  // Copying the pixels is the slow part. Outside the lock it cannot hold up a paint, and the
  // buffer belongs to this call alone meanwhile.
  image.AssignFrame(frame);
  bool post = false;
  {
    std::lock_guard<std::mutex> hold(frameLock_);
    // A frame not painted yet is replaced; its buffer is the next spare.
    spare_ = std::move(pending_);
    pending_ = std::move(image);
    framePending_ = true;
    // At most one message is outstanding. If frame B comes before A is painted, B takes its place
    // and the message already posted serves for it.
    if (!framePosted_) post = framePosted_ = true;
  }
  presented_.fetch_add(1);
  if (post && !PostMessage(kMsgFrameReady)) {
    std::lock_guard<std::mutex> hold(frameLock_);
    // After a failed post no message will clear the flag, so it is cleared here. Otherwise no
    // later frame would be announced.
    framePosted_ = false;
  }
}

bvpnl::FrameInputs BvCmpntPanelImage::TakeFrameInputs() {
  bvpnl::FrameInputs in;
  in.kind = m_nPanelKind.load();
  in.settings = bvpnl::GetPanelSettings(in.kind);
  // Taken through GetShadows and not from the settings above, so that a resize switches shadows
  // off.
  in.shadows = GetShadows();
  in.detail = bvpnl::GetDetailLevel();
  in.loadingSettings = m_bLoadingSettings.load();
  in.showGrid = m_bShowGrid.load();
  if (m_pPanel != nullptr) {
    in.runMode = m_pPanel->RunMode();
    in.diagnostics = m_pPanel->DiagnosticFlags();
  }
  // The marker position is fetched only when the host's flags ask for it.
  if ((in.diagnostics & 4u) != 0 && manager_ != nullptr) in.marker = manager_->Gfx().GetMarkerPosition();
  // The lock is taken last and covers plain copying only, so no call to the host or the manager is
  // made while holding it.
  std::lock_guard<std::mutex> hold(stateLock_);
  in.dragMode = m_nDragMode;
  std::copy(std::begin(m_zoomRect), std::end(m_zoomRect), in.zoomRect);
  in.placement = m_placement;
  in.tip = tipPicture_;
  return in;
}

void BvCmpntPanelImage::ForgetNamedPlacement() {
  std::lock_guard<std::mutex> hold(stateLock_);
  // Only a named placement is reset. It stays active but returns to the default position, scale 1
  // and the default orientation; an unnamed one is left alone.
  if (m_placement.active && !m_placement.name.empty()) {
    m_placement.name.clear();
    m_placement.position = CPoint3D();
    m_placement.scale = 1;
    m_placement.orientation = CQuaternion();
  }
}

bool BvCmpntPanelImage::Render(GfxContext& gc, BvCmpntGfxCtxt* context, int step) {
  // Steps 0 to 7 are accepted, and none without a context.
  if (context == nullptr || step > 7) return false;
  if (step == 0) {
    // Step 0 draws nothing. The reset comes before step 1 takes its snapshot, so the new frame
    // already shows it.
    ForgetNamedPlacement();
    return false;
  }
  if (step == 1) {
    // The later steps reuse this snapshot, so a change made by the interface thread during a frame
    // cannot mix two states in one picture; it shows in the next.
    frame_ = TakeFrameInputs();
    // A drawn tooltip: what its component drew since the last frame.
    if (frame_.tip.level != 0 && frame_.tip.graphic) frame_.tipDrawing = tips_.TakeDrawing();
  }
  return renderer_.Render(gc, *context, step, frame_, manager_);
}

void BvCmpntPanelImage::OnContextReset() { renderer_.Invalidate(); }

void BvCmpntPanelImage::SetPanelKind(int32_t kind) {
  // The kind is stored first, so that the request below marks the layer of the new kind.
  m_nPanelKind.store(kind);
  renderer_.Invalidate();
  AskForFrame();
}

// ---------------------------------------------------------------------------
// Settings by kind.

int32_t BvCmpntPanelImage::GetShadows() const {
  return m_bResizing.load() ? 0 : bvpnl::GetPanelSettings(GetPanelKind()).shadows;
}
int32_t BvCmpntPanelImage::GetLighting() const { return bvpnl::GetPanelSettings(GetPanelKind()).lighting; }
int32_t BvCmpntPanelImage::GetBrightness() const { return bvpnl::GetPanelSettings(GetPanelKind()).brightness; }
int32_t BvCmpntPanelImage::GetCollision() const { return bvpnl::GetPanelSettings(GetPanelKind()).collision; }
int32_t BvCmpntPanelImage::GetGridSubdivisions() const {
  return bvpnl::GetPanelSettings(GetPanelKind()).gridSubdivisions;
}
bool BvCmpntPanelImage::GetRuler() const {
  // The ruler exists only in the 2D view; other kinds get false whatever the settings say.
  return GetPanelKind() == bvpnl::kPanel2D && bvpnl::GetPanelSettings(bvpnl::kPanel2D).ruler;
}
bool BvCmpntPanelImage::GetWireframe() const { return bvpnl::GetPanelSettings(GetPanelKind()).wireframe; }
uint32_t BvCmpntPanelImage::GetBackColour() const {
  return bvpnl::GetPanelSettings(GetPanelKind()).backgroundColour;
}
std::wstring BvCmpntPanelImage::GetBackImage() const {
  return bvpnl::GetPanelSettings(GetPanelKind()).backgroundImage;
}
uint32_t BvCmpntPanelImage::GetTableColour() const {
  // A 2D view has no table of its own, so this and the next two methods answer it with fixed
  // values.
  return GetPanelKind() == bvpnl::kPanel2D ? bvpnl::kNoColour
                                           : bvpnl::GetPanelSettings(bvpnl::kPanel3D).tableColour;
}
double BvCmpntPanelImage::GetTableSize() const {
  return GetPanelKind() == bvpnl::kPanel2D ? 100.0 : bvpnl::GetPanelSettings(bvpnl::kPanel3D).tableSize;
}
int32_t BvCmpntPanelImage::GetTableLock() const {
  return GetPanelKind() == bvpnl::kPanel2D ? 2 : bvpnl::GetPanelSettings(bvpnl::kPanel3D).tableLock;
}
void BvCmpntPanelImage::GetGridColours(uint32_t& axis, uint32_t& minor, uint32_t& major) const {
  // One copy of the settings supplies all three colours, so they belong together even if the
  // settings change meanwhile.
  const bvpnl::PanelSettings s = bvpnl::GetPanelSettings(GetPanelKind());
  axis = s.gridAxisColour;
  minor = s.gridMinorColour;
  major = s.gridMajorColour;
}
CPoint3D BvCmpntPanelImage::GetGridArea() const { return bvpnl::GetPanelSettings(GetPanelKind()).gridArea; }

void BvCmpntPanelImage::SetShowGrid(bool on) {
  m_bShowGrid.store(on);
  AskForFrame();
}

// ---------------------------------------------------------------------------
// Placement, overlay points, paste positions.

void BvCmpntPanelImage::SetPlacement(const bvpnl::Placement& placement) {
  {
    // The inner block ends the lock before the frame is asked for, so the manager is not called
    // while it is held.
    std::lock_guard<std::mutex> hold(stateLock_);
    m_placement = placement;
  }
  AskForFrame();
}

void BvCmpntPanelImage::SetTipPicture(const bvpnl::TipPicture& tip) {
  {
    std::lock_guard<std::mutex> hold(stateLock_);
    tipPicture_ = tip;
  }
  AskForFrame();
}

bvpnl::TipPicture BvCmpntPanelImage::GetTipPicture() const {
  std::lock_guard<std::mutex> hold(stateLock_);
  return tipPicture_;
}

bvpnl::Placement BvCmpntPanelImage::GetPlacement() const {
  std::lock_guard<std::mutex> hold(stateLock_);
  return m_placement;
}


std::vector<BvCmpntGfxCtxt::OverlayPoint> BvCmpntPanelImage::OverlayPoints() const {
  return renderer_.OverlayPoints();
}

void BvCmpntPanelImage::UpdatePastePos(const std::string& key, const BvCmpntPosition& position) {
  // Two lookups lead to the entry: the key gives the pasted name, and the name gives its
  // positions. A key missing from either map is ignored, and only the target position changes.
  auto name = m_mapPasteName.find(key);
  if (name == m_mapPasteName.end()) return;
  auto pos = m_mapPastePos.find(name->second);
  if (pos == m_mapPastePos.end()) return;
  pos->second.to = position;
}

void BvCmpntPanelImage::EndPaste() {
  // Pastes can nest. Ending an inner one, say from depth 2 to 1, keeps the maps for the outer one;
  // they are emptied at depth 0, and a surplus call cannot take the depth below that.
  if (m_nPasteDepth > 0) --m_nPasteDepth;
  if (m_nPasteDepth == 0) {
    m_mapPastePos.clear();
    m_mapPasteName.clear();
  }
}

// ---------------------------------------------------------------------------
// The settings archive.

void BvCmpntPanelImage::SetPerspective(double value) {
  if (m_pCtxt != nullptr && manager_ != nullptr) {
    // The graphics task draws with this context, so it is changed only under the task lock, which
    // is released before the pane is told to redraw.
    ScopedLock task(manager_->TaskLock());
    if (m_pCtxt->perspective != value) m_pCtxt->SetPerspective(value);
  }
  if (m_pPanel != nullptr) m_pPanel->RedrawViews();
  AskForFrame();
}

namespace {

constexpr const char* kCameraNames[] = {"xe", "ye", "ze", "xt", "yt", "zt", "xquat", "yquat", "zquat", "wquat"};

double ReadReal(CBvArchive& archive, const char* name) { return archive.ReadAttribute(name).ToDouble(); }

// The ten values of a camera element, in the order of kCameraNames.
void ReadCamera(CBvArchive& archive, CPoint3D& eye, CPoint3D& target, CQuaternion& q) {
  eye.x = ReadReal(archive, "xe");
  eye.y = ReadReal(archive, "ye");
  eye.z = ReadReal(archive, "ze");
  target.x = ReadReal(archive, "xt");
  target.y = ReadReal(archive, "yt");
  target.z = ReadReal(archive, "zt");
  q.x = ReadReal(archive, "xquat");
  q.y = ReadReal(archive, "yquat");
  q.z = ReadReal(archive, "zquat");
  q.w = ReadReal(archive, "wquat");
}

void WriteCamera(CBvArchive& archive, const CPoint3D& eye, const CPoint3D& target, const CQuaternion& q) {
  // These values pair by index with kCameraNames, and ReadCamera uses the same names one by one. A
  // change in order or number must be made in all three places, or saved cameras load wrongly.
  const double values[] = {eye.x, eye.y, eye.z, target.x, target.y, target.z, q.x, q.y, q.z, q.w};
  for (size_t i = 0; i < std::size(values); ++i) archive.WriteAttribute(kCameraNames[i], values[i]);
}

void ShowCriticalError() { AppMessageBox(L"Critical error", MB_OK); }

}  // namespace

void BvCmpntPanelImage::SerializeSettings(CBvArchive& archive) {
  // Any kind but 2D, including the -1 of a view without a kind, is handled as 3D.
  const int32_t kind = GetPanelKind() == bvpnl::kPanel2D ? bvpnl::kPanel2D : bvpnl::kPanel3D;
  const bool is3D = kind == bvpnl::kPanel3D;
  if (archive.IsLoading()) {
    renderer_.Invalidate();
    // Frames started during the load carry this flag in their inputs, so the renderer can tell
    // that the settings are in transition.
    m_bLoadingSettings.store(true);
    // Starts from the current settings, so a field the archive does not hold, such as a missing
    // background block, keeps its value. The three attributes read next fall back to 0 instead.
    bvpnl::PanelSettings s = bvpnl::GetPanelSettings(kind);
    s.shadows = archive.ReadAttribute("shadows", "0").ToInt();
    s.lighting = archive.ReadAttribute("lighting", "0").ToInt();
    s.brightness = archive.ReadAttribute("brightness", "0").ToInt();
    // A 2D view has no stored perspective and is set to 0.
    const double perspective = is3D ? archive.ReadAttribute("perspective", "0").ToDouble() : 0.0;
    if (archive.HasBlock("background") && archive.BeginBlock("background")) {
      s.backgroundColour = archive.ReadAttribute("rgb").ToUnsigned();
      s.backgroundImage = archive.ReadAttribute("img", "").ToString();
      s.backgroundStyle = static_cast<int32_t>(archive.ReadAttribute("style", "0").ToUnsigned());
      archive.EndBlock("background");
    }
    if (is3D && archive.HasBlock("table") && archive.BeginBlock("table")) {
      s.tableColour = archive.ReadAttribute("rgb").ToUnsigned();
      s.tableImage = archive.ReadAttribute("img", "").ToString();
      s.tableStyle = static_cast<int32_t>(archive.ReadAttribute("style", "0").ToUnsigned());
      s.tableSize = archive.ReadAttribute("size").ToDouble();
      archive.EndBlock("table");
    }
    // The settings are stored together before the perspective is set, because that call already
    // makes the pane redraw.
    bvpnl::SetPanelSettings(kind, s);
    SetPerspective(perspective);
    if (m_pCtxt != nullptr && archive.HasBlock("camera") && archive.BeginBlock("camera")) {
      // The archive is read into local copies, and the live camera is changed once, at the end.
      CPoint3D eye = m_pCtxt->GetEye(), target = m_pCtxt->GetTarget();
      CQuaternion q = m_pCtxt->GetOrientation();
      ReadCamera(archive, eye, target, q);
      archive.EndBlock("camera");
      // The four stored numbers need not form a unit quaternion exactly, which a rotation
      // requires.
      q.Normalize();
      // Only the change itself needs the lock. The manager is not tested because a context can
      // only have come from it.
      ScopedLock task(manager_->TaskLock());
      m_pCtxt->SetCamera(eye, target, q, true);
    }
    if (m_pCtxt != nullptr) SerializeCameraKeys(archive);
    m_bLoadingSettings.store(false);
    renderer_.Invalidate();
    AskForFrame();
    return;
  }

  ShowCriticalError();
  const bvpnl::PanelSettings s = bvpnl::GetPanelSettings(kind);
  archive.WriteAttribute("shadows", static_cast<int>(s.shadows));
  archive.WriteAttribute("lighting", static_cast<int>(s.lighting));
  archive.WriteAttribute("brightness", static_cast<int>(s.brightness));
  // Saved for 3D only, matching the load above, with 0 when there is no context to ask.
  if (is3D) archive.WriteAttribute("perspective", m_pCtxt != nullptr ? m_pCtxt->perspective : 0.0);
  archive.BeginBlock("background");
  archive.WriteAttribute("rgb", static_cast<unsigned>(s.backgroundColour));
  archive.WriteAttribute("img", s.backgroundImage);
  archive.WriteAttribute("style", static_cast<unsigned>(s.backgroundStyle));
  archive.EndBlock("background");
  if (is3D) {
    archive.BeginBlock("table");
    archive.WriteAttribute("rgb", static_cast<unsigned>(s.tableColour));
    archive.WriteAttribute("img", s.tableImage);
    archive.WriteAttribute("style", static_cast<unsigned>(s.tableStyle));
    archive.WriteAttribute("size", s.tableSize);
    archive.EndBlock("table");
  }
  // Without a context no camera block is written, and the load above skips a missing one.
  if (m_pCtxt != nullptr) {
    archive.BeginBlock("camera");
    WriteCamera(archive, m_pCtxt->GetEye(), m_pCtxt->GetTarget(), m_pCtxt->GetOrientation());
    archive.EndBlock("camera");
    if (is3D) SerializeCameraKeys(archive);
  }
}

void BvCmpntPanelImage::SerializeCameraKeys(CBvArchive& archive) {
  // Camera keys belong to 3D views, so a 2D view neither reads nor writes them.
  if (GetPanelKind() == bvpnl::kPanel2D) return;
  if (!archive.IsLoading()) {
    ShowCriticalError();
    if (m_pCtxt == nullptr) return;
    const bvpnl::CameraKeyTable keys = bvpnl::GetCameraKeys();
    for (int i = 0; i < bvpnl::kCameraKeys; ++i) {
      // The index is part of the block name, camerakey0 onwards, and loading builds the same
      // names.
      const std::string name = "camerakey" + std::to_string(i);
      archive.BeginBlock(name.c_str());
      WriteCamera(archive, keys[i].eye, keys[i].target, keys[i].orientation);
      archive.EndBlock(name.c_str());
    }
    return;
  }
  bvpnl::CameraKeyTable keys = bvpnl::GetCameraKeys();
  for (int i = 0; i < bvpnl::kCameraKeys; ++i) {
    const std::string name = "camerakey" + std::to_string(i);
    // A key without a block keeps its present value, and the loop goes on to the next.
    if (!archive.HasBlock(name.c_str()) || !archive.BeginBlock(name.c_str())) continue;
    bvpnl::CameraKey& key = keys[i];
    ReadCamera(archive, key.eye, key.target, key.orientation);
    archive.EndBlock(name.c_str());
    // Each key is stored as soon as it is read, so keys already loaded stand even if later ones
    // are missing.
    bvpnl::SetCameraKey(i, key);
  }
}

void BvCmpntPanelImage::PostRegisteredMessage(const wchar_t* name, uintptr_t wParam, intptr_t) {
  // The manager's notice (1) asks nothing of the view (its graphics pass
  // forgets a named placement); 0 ends a step of a paste, handled in turn
  // on the interface thread.
  if (name == nullptr || std::wcscmp(name, bvcmp::kRefreshMessage) != 0) return;
  // Posting returns at once, and the step is handled when the window gets to the message. A view
  // whose window is gone or was never made posts nothing.
  if (wParam == 0 && IsWindow()) PostMessage(kMsgPasteStep);
}
