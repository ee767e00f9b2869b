// One view of a component panel: a child window of the panel pane that shows
// the 3D or the 2D panel of the component tree.
//
// The view does not draw on the interface thread. The component manager's
// graphics task draws it (ManagerGfx::RenderView on the task's own drawing
// context), calling the view's Render at fixed points of the frame, and
// hands the finished frame to Present; the view keeps the newest frame
// under a lock of its own and asks its window to repaint, and the window
// paints that frame. The interface thread never waits for the graphics
// task: a resize, a setting or a camera change only marks the view's layer
// changed, and the task draws it at its next pass.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "components/graphics/gfxwnd.h"
#include "components/manager/cmpntman.h"
#include "components/model/position.h"
#include "graphics/geometry/matrix.h"
#include "graphics/view/viewcontext.h"
#include "panels/render/panelrender.h"
#include "panels/view/panelhost.h"
#include "panels/view/viewcamera.h"
#include "panels/view/viewinput.h"
#include "panels/view/viewsettings.h"
#include "panels/view/viewtips.h"
#include "ui/gdi/gdi.h"
#include "ui/win/window.h"
#include "uiseam/commands.h"

class BvCmpnt;
class BvCmpntMan;
class CBvArchive;

namespace bvui {
class Cursor;
class ToolTipCtrl;
}  // namespace bvui

class BvCmpntPanelImage : public bvui::Window, public CGfxWnd, public bvcmp::ViewWindow {
 public:
  // Window timers.
  static constexpr uintptr_t kTimerOverlay = 3;   // 100 ms
  static constexpr uintptr_t kTimerResize = 4;    // 1000 ms after creation, 150 ms after a resize
  static constexpr uintptr_t kTimerRedraw = 5;    // 16 ms
  static constexpr uintptr_t kTimerDrag = 1;      // 16 ms while a drag is under way
  static constexpr uintptr_t kTimerTipFade = 2;   // 50 ms while a tooltip fades
  static constexpr uintptr_t kTimerHover = 6;     // 750 ms after the mouse last moved
  static constexpr uintptr_t kTimerPress = 7;     // 10 ms while a press waits for the component tree
  static constexpr int kCursorCount = 11;
  // Posted to the view when a new frame is waiting to be painted.
  static constexpr uint32_t kMsgFrameReady = WM_APP + 0x150;
  // Posted to the view when a step of a paste has ended.
  static constexpr uint32_t kMsgPasteStep = WM_APP + 0x151;

  // A paste position: where an item was copied from and where it goes.
  struct PastePos {
    BvCmpntPosition from;
    BvCmpntPosition to;
  };

  // Builds the view and creates its window inside the pane's window. A
  // window or drawing context that cannot be made is reported (CreateError)
  // and the view shows nothing.
  explicit BvCmpntPanelImage(bvpnl::PanelViewHost* panel);
  ~BvCmpntPanelImage() override;

  // ---- CGfxWnd ----------------------------------------------------------------------
  void SerializeSettings(CBvArchive& archive) override;
  bool Render(GfxContext& gc, BvCmpntGfxCtxt* context, int step) override;
  void RequestRepaint() override;
  int32_t GetLayer() const override { return m_nPanelKind.load(); }
  bool IsShown() const override { return shown_.load(); }
  bvgl::ClientSize GetClientSize() const override;
  void Present(const bvgfx::CImage& frame) override;

  // ---- bvcmp::ViewWindow ----------------------------------------------------------------
  bool IsWindow() const override { return bvui::Window::IsWindow(); }
  void PostRegisteredMessage(const wchar_t* name, uintptr_t wParam, intptr_t lParam) override;

  // Clears the background-ready flag and the detail level the lights were
  // built for: the next frame rebuilds both.
  void OnContextReset() override;
  // Atomically counts a redraw request (any thread).
  void RequestRedraw() { m_nRedrawRequests.fetch_add(1); }
  int32_t GetPanelKind() const { return m_nPanelKind.load(); }
  void SetPanelKind(int32_t kind);
  bool IsVisible() const { return shown_.load(); }
  BvCmpntGfxCtxt* GetContext() const { return m_pCtxt; }
  bvpnl::PanelViewHost* GetPanel() const { return m_pPanel; }
  // Why the window or its drawing context could not be made (empty: made).
  const std::wstring& CreateError() const { return createError_; }

  // ---- settings by panel kind ----------------------------------------------------------
  int32_t GetShadows() const;
  int32_t GetLighting() const;
  int32_t GetBrightness() const;
  int32_t GetCollision() const;
  int32_t GetGridSubdivisions() const;
  bool GetRuler() const;
  bool GetWireframe() const;
  uint32_t GetBackColour() const;
  std::wstring GetBackImage() const;
  uint32_t GetTableColour() const;
  double GetTableSize() const;
  int32_t GetTableLock() const;
  void GetGridColours(uint32_t& axis, uint32_t& minor, uint32_t& major) const;
  CPoint3D GetGridArea() const;
  bool GetShowGrid() const { return m_bShowGrid.load(); }
  void SetShowGrid(bool on);
  int32_t GetHandleCursor() const { return m_nHandleCursor; }
  bool IsResizing() const { return m_bResizing.load(); }

  // ---- settings archive ----------------------------------------------------------------
  void SerializeCameraKeys(CBvArchive& archive);
  void SetPerspective(double value);

  // ---- cursors ---------------------------------------------------------------------------
  // Sets the cursor for a mode (-1: from the drag mode, the Control key and
  // the tool); false when no cursor applies.
  bool SetViewCursor(int mode);
  const bvui::Cursor* CursorEntry(int index) const;
  const bvui::Cursor* CurrentCursor() const { return currentCursor_; }

  // ---- paste positions ---------------------------------------------------------------------
  void UpdatePastePos(const std::string& key, const BvCmpntPosition& position);
  void EndPaste();
  std::map<std::string, PastePos> m_mapPastePos;
  std::map<std::string, std::string> m_mapPasteName;
  int m_nPasteDepth = 0;

  // ---- state the input handling and the pane change ----------------------------------------
  int m_nHandleCursor = 32;
  int m_nToolMode = 18;
  int m_nDragMode = 0;
  double m_zoomRect[4] = {};
  bool m_bControlDown = false;
  POINT m_ptMouse{};
  // What the drag handling gives the pane's coordinate entry: whether the
  // view has a handle axis, its drag step with typed numbers, and the
  // components of the last press. The view fills them from its mouse
  // handling (ViewInput); unset: no axis, no step, no components.
  struct TypedEntryHooks {
    std::function<bool()> handleAxisSet;
    std::function<void(int mode, const std::vector<double>& values)> dragStep;
    std::function<std::vector<BvCmpnt*>()> hitComponents;
  };
  TypedEntryHooks typedEntry;
  // The placement preview (see bvpnl::Placement).
  void SetPlacement(const bvpnl::Placement& placement);
  bvpnl::Placement GetPlacement() const;
  // 3D views only: pushes the camera history, then the record starts over
  // (no name, origin, unit scale, no turn) with its active flag `active`.
  void ResetPlacement(bool active);
  // The active flag, for a 3D view with a drawing context.
  bool IsPlacementActive() const;

  // ---- setters of the kind's settings (viewsetters.h; viewsetters.cpp) -----------------
  void SetShadows(int32_t value);
  void SetLighting(int32_t value);
  void SetBrightness(int32_t value);
  void SetAliasing(int32_t value);
  void SetWireframe(int32_t value);
  void SetRuler(int32_t value);
  void SetGrid(bool shown, uint32_t axis, uint32_t minor, uint32_t major);
  void SetLocks(int32_t gridLock, int32_t objectLock);
  void SetGridSubdivisions(int32_t n);
  void SetCollision(int32_t value);
  void SetGridArea(double x, double y, double z);
  void SetTableSize(double size);
  void SetTableLock(int32_t value);
  void SetTable(int32_t style, uint32_t colour, const std::wstring& image);
  void SetBackground(int32_t style, uint32_t colour, const std::wstring& image);
  // The program-wide detail level, under the component manager's lock.
  void SetDetail(int32_t detail);

  // ---- camera navigation (viewcamera.h; viewcamerainput.cpp) ------------------------------
  // Zooms along the view axis by `amount` notches (refused while the camera
  // is locked; the task lock is tried for 500 ms).
  void WheelZoom(double amount);
  // Turns the view to look along axis hotspot `type` (1 to 3) of the
  // placement orientation; false when refused.
  bool SnapToHotspot(int type);
  // Starts the zoom drag of the second overlay button at a client point.
  void StartZoomDrag(POINT client);
  // One step of timer 1 of the view's own camera drag.
  void CameraDragStep();
  bvpnl::CameraDrag& CameraDragState() { return cameraDrag_; }
  // One step of camera drag `mode` (17 orbit, 18 pan, 19 zoom, 3 zoom
  // rectangle; the timer step's bit is ignored) for the mouse at `cursor`
  // after the camera last followed it to `from`; `keys` are the mouse
  // message's key flags (MK_SHIFT). Whatever tracks the drag calls it, then
  // takes `cursor` as the next `from`.
  void CameraStep(int mode, uint32_t keys, const CPoint2D& press, const CPoint2D& from, const CPoint2D& cursor);
  // The end of camera drag `mode` released at `release`: a zoom rectangle
  // of the zoom tool fits the camera to it; the views are refreshed.
  void CameraDragEnded(int mode, const CPoint2D& press, const CPoint2D& release);

  // ---- commands (viewcommands.h; viewcommands.cpp) ---------------------------------------
  // True when the view takes the command (whether or not it changed anything).
  bool OnViewCommand(uint32_t id);
  // The tooltip picture the frames draw (level 0: none).
  void SetTipPicture(const bvpnl::TipPicture& tip);
  bvpnl::TipPicture GetTipPicture() const;
  // The texture a graphic tooltip's component draws into (graphics task).
  BvCmpntGfxTexture& TipTexture() { return renderer_.TipTexture(); }
  // The overlay points of the last 3D frame (a copy).
  std::vector<BvCmpntGfxCtxt::OverlayPoint> OverlayPoints() const;

  // ---- mouse and keys (viewinput.h, viewtips.h) ---------------------------------------------
  bvpnl::ViewInput& Input() { return input_; }
  bvpnl::ViewTips& Tips() { return tips_; }
  // Settles a component the pane has just placed in this view.
  void PlaceComponent(BvCmpnt* component) { input_.PlaceComponent(component); }
  void SetDragMode(int mode);
  // The end of a paste step: the paste positions are dropped after the
  // last, a named placement starts over, the overlay button hides.
  void OnPasteStep();

  // The frame last painted (for tests and captures).
  bvui::gdi::Bitmap LastPaintedFrame() const;
  uint64_t PresentedFrames() const { return presented_.load(); }

  bvui::ToolTipCtrl* ToolTip() const { return tooltip_.get(); }
  bvui::Window& OverlayButtonA() { return *btnOverlayA_; }
  bvui::Window& OverlayButtonB() { return *btnOverlayB_; }

 protected:
  LRESULT WindowProc(uint32_t msg, WPARAM wparam, LPARAM lparam) override;

 private:
  int OnCreate();
  void OnPaint();
  void OnSize(int width, int height);
  void OnTimer(uintptr_t id);
  void BuildCursors();
  // Marks the view's layer changed so that the graphics task draws it.
  void AskForFrame();
  // An active placement preview with a name starts over: no name, at the
  // origin, unit scale, no turn.
  void ForgetNamedPlacement();
  bvpnl::FrameInputs TakeFrameInputs();

  // The mouse side reads and moves the view's state.
  friend class bvpnl::ViewInput;
  friend class bvpnl::ViewTips;
  // Mouse, key and focus messages; true when handled (`result` set).
  bool InputMessage(uint32_t msg, WPARAM wparam, LPARAM lparam, LRESULT& result);

  bvpnl::PanelViewHost* m_pPanel = nullptr;
  BvCmpntMan* manager_ = nullptr;
  BvCmpntGfxCtxt* m_pCtxt = nullptr;
  std::atomic<int32_t> m_nRedrawRequests{0};
  std::atomic<int32_t> m_nPanelKind{-1};
  std::atomic<bool> m_bShowGrid{false};
  std::atomic<bool> m_bResizing{true};
  std::atomic<bool> m_bLoadingSettings{false};
  std::atomic<bool> shown_{false};
  std::atomic<int> clientWidth_{0}, clientHeight_{0};
  std::wstring createError_;

  // The state the drawing reads, written on the interface thread.
  mutable std::mutex stateLock_;
  bvpnl::Placement m_placement;
  bvpnl::TipPicture tipPicture_;

  bvpnl::CameraDrag cameraDrag_;
  // Mouse messages of camera navigation; false leaves them to other input.
  bool OnCameraMouse(uint32_t msg, WPARAM wparam, LPARAM lparam);
  void EndCameraDrag(POINT release);
  void RedrawAfterSetting();

  bvpnl::PanelRenderer renderer_;
  // What the frame being drawn reads (graphics task only).
  bvpnl::FrameInputs frame_;

  // The hand-over of finished frames.
  mutable std::mutex frameLock_;
  bvui::gdi::Bitmap pending_;
  bvui::gdi::Bitmap painted_;
  bvui::gdi::Bitmap spare_;
  bool framePending_ = false;
  bool framePosted_ = false;
  std::atomic<uint64_t> presented_{0};

  std::unique_ptr<bvui::Window> btnOverlayA_, btnOverlayB_;
  std::unique_ptr<bvui::ToolTipCtrl> tooltip_;
  std::array<std::unique_ptr<bvui::Cursor>, kCursorCount> ownCursors_;
  std::array<const bvui::Cursor*, kCursorCount> m_hCursors{};
  const bvui::Cursor* currentCursor_ = nullptr;
  bvpnl::ViewTips tips_{*this};
  bvpnl::ViewInput input_{*this};
};
