// BvCmpntPanel: the docking pane of the 2D or the 3D component panel. It
// holds up to four panel views side by side or in a grid, the panel's
// component toolbar across its top (CCmpntPanelToolBar, built from an icon
// table), its grey status bar across the bottom (NewStatusBar), a
// coordinate entry box in the bottom-left corner, and the camera presets
// popup (CPresetViewsMenu). The main frame's pane managers make it through
// bvshell::PanelBar; the document sets its run mode.
//
// Views are reached through PaneView, so that the pane is laid out and
// driven the same way whatever draws inside a view.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "panels/pane/panerules.h"
#include "panels/view/panelhost.h"
#include "ui/shell/panes.h"
#include "ui/win/controls.h"
#include "ui/win/dialog.h"
#include "ui/win/window.h"
#include "graphics/geometry/point.h"
#include "graphics/geometry/quaternion.h"
#include "platform/gfx/bitmap.h"

class BvCmpntMan;
class BvCmpntGfxCtxt;
class CBvArchive;

namespace bvpnl {

class BvCmpntPanel;

// The pane's component manager: the open project's (null when none).
BvCmpntMan* PaneManagerOfProject();

// One view of the pane as the pane drives it.
class PaneView {
 public:
  virtual ~PaneView() = default;
  // Makes the view's window as a child of the pane.
  virtual bool CreateView(BvCmpntPanel& pane) = 0;
  virtual bvui::Window& ViewWindow() = 0;
  // 0: the 3D panel; 1: the 2D panel.
  virtual int GetPanelKind() const = 0;
  virtual void SetPanelKind(int kind) = 0;
  virtual void CopySettingsFrom(PaneView& other) = 0;
  virtual void SetBorder(bool on) = 0;
  virtual int ToolMode() const = 0;
  virtual void SetToolMode(int mode) = 0;
  virtual void SetHandleCursor(int word) = 0;
  // The view's drawing context (null before it has one).
  virtual BvCmpntGfxCtxt* GfxContext() = 0;
  virtual void ApplyTypedValue(const std::wstring& text) = 0;
  // The orientation of the view's placement record (identity while reset),
  // the reference of the presets popup's camera moves.
  virtual CQuaternion PlacementOrientation() const = 0;
  // The view's own commands (preset recall 21214 + i and store 21207 + i)
  // reach it as WM_COMMAND on its window.
};

// Makes the views of a pane instead of the panel view windows (tests).
using PaneViewFactory = std::function<std::unique_ptr<PaneView>(BvCmpntPanel& pane)>;
void SetPaneViewFactory(PaneViewFactory factory);

// The status bar of the pane: grey, its second pane's text in white.
class NewStatusBar : public bvui::Window {
 public:
  static constexpr uint32_t kId = 0xE801;
  LRESULT WindowProc(uint32_t msg, WPARAM wparam, LPARAM lparam) override;
  void SetPaneText(size_t index, const std::wstring& text);
  std::wstring PaneText(size_t index) const { return index < 2 ? text_[index] : std::wstring(); }
  void SetFirstPaneWidth(int width);
  int FirstPaneWidth() const { return firstWidth_; }
  // The rectangle of pane 1 in client coordinates.
  RECT TextPaneRect() const;
  static constexpr int kHeight = 20;

 private:
  void Paint();
  std::wstring text_[2];
  int firstWidth_ = 24;
};

// The toolbar across the pane's top: buttons built from the icon table,
// each sending its command to the pane.
class CCmpntPanelToolBar : public bvui::ToolBarCtrl {
 public:
  // Rebuilds the buttons (images of toolbar resource 140 in table order).
  void SetButtons(const std::vector<PanelButton>& buttons, const PanelIconTable& table);
  void SetChecked(int command, bool checked) { CheckButton(command, checked); }
  bool IsChecked(int command) const { return IsButtonChecked(command); }
  bool IsEnabled(int command) const { return IsButtonEnabled(command); }
  int m_nMode = -1;
};

class BvCmpntPanel : public bvshell::PanelBar, public PanelViewHost {
 public:
  BvCmpntPanel();
  explicit BvCmpntPanel(std::wstring title);
  ~BvCmpntPanel() override;

  LRESULT WindowProc(uint32_t msg, WPARAM wparam, LPARAM lparam) override;
  bool OnCmdMsg(uint32_t id, int code, bvui::CmdUI* ui) override;
  // F1 pressed in the pane or a window inside it is taken here, before the
  // main window's accelerators: the pane's help comes as the help request
  // of the window with the focus. Other keys go their way.
  bool PreTranslateMessage(bvui::Window& target, uint32_t msg, WPARAM wparam, LPARAM lparam) override;

  // ---- bvshell::PanelBar ---------------------------------------------------------------------
  void Set2DMode(int is2D) override;
  bool PanelHasFocus() const override { return HasFocus(); }
  void SetRunMode(int flag) override;
  int32_t FirstViewLayer() const override { return GetView(0) ? GetView(0)->GetPanelKind() : -1; }

  // ---- PanelViewHost -------------------------------------------------------------------------
  bvui::Window* HostWindow() override { return this; }
  int32_t FirstViewKind() const override;
  BvCmpntMan* Manager() override { return PaneManagerOfProject(); }
  bool RunMode() const override { return m_nRunMode == 1; }
  bool CameraLocked() const override;
  void RedrawViews() override;

  void SetIs3DPane(bool on) { m_bIs3DPane = on; }
  bool Is3DPane() const { return m_bIs3DPane; }
  void SetViewCount(unsigned n);
  unsigned ViewCount() const { return m_nViewCount; }
  void RecalcLayout();
  void RebuildToolbar(bool is3D);
  void NotePendingRedraw() { ++m_nPendingRedraw; }
  int PendingRedraws() const { return m_nPendingRedraw; }
  bool HasFocus() const;
  PaneView* GetView(unsigned i) const { return i < 4 ? m_views[i].get() : nullptr; }
  void SetCurrentView(const PaneView* view);
  unsigned CurrentViewIndex() const { return m_nCurrentView; }
  PaneView* CurrentView() const;
  void ShowEntryBox(bool show) override;
  bool EntryBoxShown() const override;
  void SetStatusText(const std::wstring& text) override { m_statusBar.SetPaneText(1, text); }
  void PostPaneCommand(uint32_t command) override { PostMessage(WM_COMMAND, command); }
  void ViewFocused(bvui::Window& view) override;
  int PropertiesPaneMode() const override;
  bool SideBySide() const { return m_bSideBySide; }
  const PanelIconTable& Icons() const { return m_icons; }
  // Stores the state of the command's icon record (nothing when absent).
  void SetIconState(int command, int state) { m_icons.SetState(command, state); }
  const ToolState& Tools() const { return m_tools; }
  CCmpntPanelToolBar& ToolBar() { return m_toolbar; }
  NewStatusBar& StatusBar() { return m_statusBar; }
  bvui::ControlWindow& EntryBox() { return m_entryBox; }
  // The tool slide of the panel view 0 shows.
  int ToolSlide() const;
  // The help topic the pane opens (command cmd::kHelp and F1).
  HelpTopic Help() const;
  // Sets the help opener (without one: the application's help).
  void SetHelpHandler(std::function<void(uint32_t, const std::wstring&)> handler) { help_ = std::move(handler); }
  // Opens the presets popup (command 9650); the popup, while it shows.
  void OpenPresetsPopup();
  bvui::Window* PresetsPopup() const;
  // `fromPopup`: the popup closes itself from one of its messages.
  void ClosePresetsPopup(bool fromPopup = false);

  // ---- pictures and meshes of the current view (panecapture.cpp) ------------------------------
  // The picture of the current view (slot 0 when the index is out of range)
  // at width x height (-1: the view's client size), rendered by the
  // component manager. Without a view, or for a size below 1: an empty
  // picture (8 for a side of -1 or below 1) and false.
  bool CaptureImage(int width, int height, bvgfx::CImage& image);
  // The picture of layer `layer` seen by the camera given (viewcapture.h).
  bool RenderScaled(int width, int height, const CQuaternion& orientation, const CPoint3D& eye, double distance,
                    double perspective, int32_t layer, bvgfx::CImage& image);
  // Stores what the view in `slot` shows (-1: the current view; outside 0
  // to 3: slot 0) as one "model" element, duplicates merged, with a new
  // GUID. False without a view there or when the manager exports nothing.
  bool ExportViewMesh(CBvArchive& archive, int flag, int slot);

  // The typed-value flag every pane shares.
  static bool TypedValueFlag();
  static void SetTypedValueFlag(bool on);

 private:
  int OnCreate();
  void OnDestroy();
  void OnToolCommand(int command);
  void OnUpdateToolCommand(bvui::CmdUI& ui);
  void OnPerspective();
  void OnUpdatePerspective(bvui::CmdUI& ui);
  void OnHelp();
  void PrepareView(unsigned slot);
  void MarkLayerDirty(PaneView& view);
  bool MakeView(unsigned slot, PaneView* copyFrom);
  void OnEntryReturn();

  std::wstring m_strTitle = L"test";
  ToolState m_tools;
  int m_nPendingRedraw = 0;
  NewStatusBar m_statusBar;
  bvui::ControlWindow m_entryBox{bvsys::ResControlKind::kEdit};
  bool m_entryBoxMade = false;
  std::array<std::unique_ptr<PaneView>, 4> m_views;
  CCmpntPanelToolBar m_toolbar;
  PanelIconTable m_icons;
  int m_nRunMode = 0;
  unsigned m_nCurrentView = 0;
  unsigned m_nViewCount = 1;
  bool m_bSideBySide = true;
  bool m_bIs3DPane = true;
  std::unique_ptr<bvui::Window> m_popup;
  std::function<void(uint32_t, const std::wstring&)> help_;
};

// Tries the component manager's lock for 500 ms and leaves it at the end
// when it was entered; the work goes on either way, since the graphics task
// only reads what the interface thread changes under it.
class TryManagerLock {
 public:
  TryManagerLock();
  ~TryManagerLock();
  TryManagerLock(const TryManagerLock&) = delete;
  TryManagerLock& operator=(const TryManagerLock&) = delete;
  bool Entered() const { return entered_; }

 private:
  BvCmpntMan* man_;
  bool entered_ = false;
};

// The bar the main frame makes for a pane: a BvCmpntPanel for the two
// panels, the data recorder's BvScopePanel for the data scope, null for
// the others.
std::unique_ptr<bvkit::DockingBar> MakePanelBar(bvdoc::MainPane pane);

}  // namespace bvpnl
