// CMainFrame: the program's main window. It carries the main toolbar, whose
// run, pause and stop buttons follow the project's playback mode, a hidden
// spare toolbar, two hidden toolbars that only supply command images, a
// status bar of six panes, the five main panes, the start page, and the
// child frames in which the start page or the open project's panel fill the
// client area. It routes commands to the application and the project
// document, refuses to close while a simulation cannot be stopped, and
// titles itself after the project.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "document/parts.h"
#include "ui/kit/docking.h"
#include "ui/shell/childframe.h"
#include "ui/shell/msghooks.h"
#include "ui/shell/notices.h"
#include "ui/shell/panes.h"
#include "ui/shell/startpage.h"
#include "ui/win/menu.h"
#include "ui/win/window.h"
#include "uiseam/commands.h"

class BvBackTask;
class CPellmarkDoc;

namespace bvshell {

class CPellmarkApp;

// Resource and command ids of the frame.
namespace frameid {
inline constexpr uint32_t kMainToolbar = 347, kMainToolbarImages = 256;
inline constexpr uint32_t kSpareToolbar = 187, kSpareToolbarId = 16066;
inline constexpr uint32_t kImageToolbar1 = 9598, kImageBitmap1 = 175, kImageBitmap1Hot = 176;
inline constexpr uint32_t kImageToolbar2 = 124;
inline constexpr uint32_t kReadyText = 21246;
inline constexpr uint32_t kAutoStartText = 7124;
// The frame's menu and accelerator table (the menu without a project).
inline constexpr uint32_t kFrameResource = 347;
// The run states the status bar's second pane shows.
inline constexpr uint32_t kRunningText = 21247, kPausedText = 21248;
}  // namespace frameid

// Where the main window goes: `stored` is the placement of the last run
// (none: the window has not been placed yet). The normal rectangle (from
// the frame's corner, the client's size) fits the work area of the screen
// it lies on most (the nearest when it lies on none; `workAreas` the
// primary screen's first): moved inside, shrunk to fit; without a stored
// placement it is centred at 1024 x 768, or smaller to fit, and the window
// opens maximised.
struct WindowPlacement {
  RECT normal{0, 0, 0, 0};
  bool maximised = true;
};
WindowPlacement PlaceMainWindow(const std::optional<WindowPlacement>& stored, const std::vector<RECT>& workAreas);

// The File menu's recent projects: the item of the first recent-file
// command becomes one item per file ("&1 path", commands cmd::kRecentFirst
// on); with no file it stays as it is. `width`: the most characters a path shows
// (longer ones lose the middle of their folders).
void ExpandRecentFiles(bvui::Menu& menu, const std::vector<std::wstring>& files, size_t width = 60);

// What ResetMainToolbar does for a playback mode: the commands it removes
// from the loaded toolbar and whether the bar stays shown.
struct MainToolbarPlan {
  std::vector<uint32_t> removed;
  bool visible = true;
};
MainToolbarPlan PlanMainToolbar(int playbackMode);

// The pane of a pane command (from cmd::kShowPaneFirst or
// cmd::kTogglePaneFirst: + 0 2D panel, + 1 3D panel, + 4 console, + 5 data
// scope, + 6 properties), or -1.
int PaneOfCommand(uint32_t command);

// The state a menu item of the frame's menus takes whatever else says:
// cmd::kView3D greyed; cmd::kViewRecorder and cmd::kViewDebugPane enabled
// only with test and debug mode on; cmd::kViewAlwaysOn enabled. No value:
// the command's own update decides.
std::optional<bool> FrameMenuItemEnabled(uint32_t command, bool testDebug);

class CMainFrame : public bvui::Window, public bvdoc::DocumentFrame {
 public:
  // How long closing waits for a running simulation's task to end.
  static constexpr uint32_t kStopWaitMs = 5000;
  // How long the automatic start counts down.
  static constexpr uint32_t kAutoStartMs = 3000;

  explicit CMainFrame(CPellmarkApp& app);
  ~CMainFrame() override;

  bool Create();
  LRESULT WindowProc(uint32_t msg, WPARAM wparam, LPARAM lparam) override;
  bool OnCmdMsg(uint32_t id, int code, bvui::CmdUI* ui) override;

  // ---- bars --------------------------------------------------------------------------------
  bvkit::ToolBar& MainToolbar() { return mainBar_; }
  bvkit::ToolBar& SpareToolbar() { return spareBar_; }
  bvkit::StatusBar& StatusBar() { return status_; }
  bvkit::DockingFrame& Kit() { return kit_; }
  int TabImageBase() const { return tabImageBase_; }
  // Enables the toolbar buttons and status indicators after their commands'
  // states (the idle update).
  void UpdateCommandUI();
  // What the application's key rules read of the frame: whether the open
  // project runs, how many panes there are, whether the console pane has
  // the focus.
  KeyState KeyRoutingState() const;
  // The window's placement now (its normal rectangle and whether it is
  // maximised), and the one of the profile ("WindowPlacement").
  WindowPlacement CurrentPlacement() const;
  static std::optional<WindowPlacement> StoredPlacement();
  void SavePlacement() const;
  // Places the window as PlaceMainWindow says and shows it.
  void ShowPlaced();

  // ---- panes -------------------------------------------------------------------------------
  void CreatePanes();
  // The application opened `doc` (the open document from now on).
  void OnProjectOpened(CPellmarkDoc& doc);
  const std::vector<std::unique_ptr<PaneManager>>& Panes() const { return panes_; }
  bvkit::DockingBar* GetPaneBar(MainPane pane) const;
  bvkit::DockingBar* GetPanel2DBar() const { return GetPaneBar(bvdoc::kPane2D); }
  bvkit::DockingBar* GetPanel3DBar() const { return GetPaneBar(bvdoc::kPane3D); }
  bvkit::DockingBar* GetPropertiesPane() const { return GetPaneBar(bvdoc::kPaneProperties); }
  PaneManager* GetPropertiesPaneManager() const {
    return panes_.size() >= bvdoc::kMainPaneCount ? panes_[bvdoc::kPaneProperties].get() : nullptr;
  }
  // Makes the bars of panes of a later kind (null: the empty panes).
  void SetPaneBarFactory(PaneBarFactory factory) { paneFactory_ = std::move(factory); }

  // ---- start page and hosted panel ------------------------------------------------------------
  CDockableStartPage* StartPage() const { return startPage_.get(); }
  CChildFrame* StartPageHost() const { return startHost_.get(); }
  CChildFrame* PanelHost() const { return panelHost_.get(); }
  int HostedKind() const { return hostedKind_; }
  void UpdateStartPageRecentFiles();

  // ---- the simulation ------------------------------------------------------------------------
  // Waits at most `timeout_ms` for a running simulation's task to end. The
  // commands that arrive meanwhile stay queued and run afterwards. False
  // (the user told which task did not stop) when it still runs.
  bool WaitForSimulationStop(uint32_t timeout_ms = kStopWaitMs);
  // Once per project that asks for it: a progress window for the count-down,
  // then the run command.
  void AutoStartSimulation();
  // The idle pass's request: the automatic start runs from the window's
  // queue, when it is due.
  void RequestAutoStart();
  void SetAutoStartDelay(uint32_t ms) { autoStartMs_ = ms; }
  void OnUpdateFrameTitle();

  // ---- bvdoc::DocumentFrame -----------------------------------------------------------------
  bool LoadMenu(uint32_t id, std::vector<bvsys::ResMenuItem>& menu) override;
  bool LoadBitmap(uint32_t id, bvgfx::CImage& image) override;
  const AcceleratorTable* LoadAccelerators(uint32_t id) override;
  void SetMenu(const std::vector<bvsys::ResMenuItem>& menu) override;
  void ResetMainToolbar() override;
  bool HasPanes() const override { return !panes_.empty(); }
  void CreatePaneWindows() override;
  void DestroyPanes() override;
  void ShowPane(MainPane pane) override;
  void HostPanel(MainPane pane) override;
  void CloseHostedPanel() override;
  void* Window() override { return this; }
  void BringToTop() override;
  void Repaint() override { Invalidate(); }
  void SetWaitCursor(bool on) override;
  void HideStartPage() override;
  void ShowStartPage() override;
  void AddRecentFile(const std::wstring& path) override;
  bool FixedProjectMode() const override;
  void SetRunMode(bool run) override;
  std::vector<int32_t> PanelLayers() const override;
  // The panel views are the windows of the component manager's view slots.
  bool HasPanelView(int slot) const override;
  void ReadPanelSettings(int slot, CBvArchive& archive) override;
  void AfterLoad(int slot) override;
  // The menu the bar shows (the recent projects expanded).
  const bvui::Menu& Menu() const { return shownMenu_; }

 private:
  // Removes the main toolbar's buttons the playback mode does without and
  // shows or hides the bar (the bar holds every button of its resource).
  void ApplyMainToolbarPlan();
  int OnCreate();
  void OnClose();
  bool OnFrameCommand(uint32_t id);
  // The state of a command the frame or the document knows; false when
  // neither knows it.
  bool UpdateCommandState(uint32_t id, bvui::CmdUI& ui);
  void OnDropFiles(WPARAM drop);
  std::unique_ptr<CChildFrame> MakeChildFrame(bvkit::DockingBar& bar);
  CPellmarkDoc* Document() const;
  bool TestDebug() const;
  // Fills the menu bar from the menu set, with the recent projects of now.
  void FillMenuBar();
  // The status bar after the project's run and the keyboard's locks.
  void UpdateStatusBar();

  CPellmarkApp& app_;
  bvkit::DockingFrame kit_;
  bvkit::ToolBar mainBar_, spareBar_, imageBar1_, imageBar2_;
  bvkit::StatusBar status_;
  std::vector<std::unique_ptr<PaneManager>> panes_;
  PaneBarFactory paneFactory_;
  std::unique_ptr<CDockableStartPage> startPage_;
  std::unique_ptr<CChildFrame> startHost_;
  std::unique_ptr<CChildFrame> panelHost_;
  int hostedKind_ = 0;
  int tabImageBase_ = 0;
  uint32_t autoStartMs_ = kAutoStartMs;
  bool autoStarting_ = false;
  // The automatic start's count-down while it shows, and a close asked for
  // meanwhile (the count-down ends at once and the window closes after it).
  BvBackTask* countDown_ = nullptr;
  bool closeAfterCountDown_ = false;
  // The menu as set, and as shown (the recent projects in it).
  bvui::Menu menu_, shownMenu_;
  AcceleratorTable accelerators_;
  std::unique_ptr<bvshell::NoticeForwarder> notices_;
  // Set when a project has loaded; its automatic start clears it.
  bool autoStartArmed_ = false;
  bool autoStartPosted_ = false;
};

// The active project view: the project is shown by its panels and no
// project view is ever made, so there is none.
class CPellmarkView;
CPellmarkView* GetActiveProjectView();

// Passes the mouse-wheel message being handled by `caller` on to the docking
// bar under `screen`: true when a docking bar of the main window lies under
// it (the message went to the window under the point).
bool ForwardWheelToDockingBar(bvui::Window& caller, POINT screen, WPARAM wparam, LPARAM lparam);

}  // namespace bvshell
