// The console pane of the main window: one to four console views side by
// side or stacked; each view has a row of tabs (one per console of the
// open document), the console window of the selected tab, a vertical and a
// horizontal scroll bar and a small status bar that says whether the shown
// console accepts input. Each view registers with the console manager and
// turns its change bits into tab rebuilds, scrolling and repaints.
//
// The console window (BvConsolePanelImage) draws the console as text or in
// the memory view from glyph cells, refreshes on a 200 ms timer, and takes
// the user's selection, typing, copy and paste.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>
#include <string>

#include "controls/gtabctrl.h"
#include "controls/imagebutton.h"
#include "panels/console/render.h"
#include "panels/console/rows.h"
#include "ui/gdi/gdi.h"
#include "ui/kit/docking.h"
#include "ui/shell/panes.h"
#include "ui/win/controls.h"
#include "ui/win/window.h"

namespace bvpnl {

class BvConsolePanel;
class BvConsolePanelView;

// Commands of the console window and the views.
namespace concmd {
inline constexpr uint32_t kCopy = 20770;
inline constexpr uint32_t kCopyAlt1 = 769;
inline constexpr uint32_t kCopyAlt2 = 20769;
inline constexpr uint32_t kPaste = 20771;
inline constexpr uint32_t kNewView = 20777;
inline constexpr uint32_t kCloseView = 20778;
inline constexpr uint32_t kSelectAll = 20997;
inline constexpr uint32_t kClear = 21000;
inline constexpr uint32_t kHexadecimal = 21142;
inline constexpr uint32_t kMemoryView = 21144;
inline constexpr uint32_t kRebuildTabs = 15044;
inline constexpr uint32_t kShowPending = 15518;
inline constexpr uint32_t kTabs = 15042;
inline constexpr uint32_t kVerticalBar = 15531;
inline constexpr uint32_t kHorizontalBar = 15530;
inline constexpr uint32_t kHelp = 15181;
}  // namespace concmd

// The pane's help topic.
inline constexpr uint32_t kConsoleHelpContext = 138089;
inline constexpr const wchar_t* kConsoleHelpTopic = L"Data_Console";

// The glyph cells of the console font, made once.
const ConsoleGlyphs& ConsoleFont();

// What a view's change callback leaves for its console window's timer.
struct ConsoleChangeFlags {
  std::atomic<uint8_t> scrollToEnd{0};
  std::atomic<uint8_t> repaint{0};
};

class BvConsolePanelImage : public bvui::Window {
 public:
  static constexpr uintptr_t kTimerId = 0x77726452;
  explicit BvConsolePanelImage(BvConsolePanelView& view);
  ~BvConsolePanelImage() override;

  LRESULT WindowProc(uint32_t msg, WPARAM wparam, LPARAM lparam) override;
  bool PreTranslateMessage(bvui::Window& target, uint32_t msg, WPARAM wparam, LPARAM lparam) override;

  void SelectConsole(int index);
  int ConsoleIndex() const { return consoleIndex_; }
  uint32_t CountLines() const;
  // The timer's work (also for tests, without waiting for it).
  void Tick();
  ConsoleChangeFlags& Flags() { return flags_; }
  ConsoleEditor& Editor() { return editor_; }
  bool CommitNumber();
  // The frame the last paint drew.
  const bvgfx::CImage& LastFrame() const { return frame_; }
  int Widest() const { return widest_; }
  int VisibleLines() const;
  int FullLines() const;
  int VisibleColumns() const;
  // How many times the window has painted.
  int Paints() const { return paints_; }
  static constexpr int kCharWidth = 8;
  static constexpr int kLineHeight = 16;

 private:
  void Paint();
  void OnChar(uint32_t character);
  // Types what was typed while the tree was held by a macro.
  void TypePending();
  void OnCommand(uint32_t command);
  void OnMouse(uint32_t msg, LPARAM lparam);
  void ShowContextMenu(LPARAM lparam);
  ConsoleGeometry Geometry(const bvcon::BvConsoleBuffer* console) const;
  bvcon::BvConsoleBuffer* Shown() const;

  BvConsolePanelView& view_;
  int widest_ = 0;
  int appliedWidth_ = -1;
  int consoleIndex_ = 0;
  bool dragging_ = false;
  int paints_ = 0;
  ConsoleEditor editor_;
  std::vector<uint32_t> typed_;
  ConsoleChangeFlags flags_;
  bvgfx::CImage frame_;
  bvui::gdi::Bitmap shown_;
};

// The status bar of a view: two text panes side by side, the first as wide
// as the view sets it (the rest of the bar is the second); pane 1 carries
// the input notice. The whole bar is the bar face colour; only pane 1's
// text is drawn, in the bar text colour, vertically centred.
class ConsolePanelStatusBar : public bvui::Window {
 public:
  static constexpr int kHeight = 20;
  static constexpr uint32_t kId = 0xE801;
  static constexpr int kPaneCount = 2;
  LRESULT WindowProc(uint32_t msg, WPARAM wparam, LPARAM lparam) override;
  void SetPaneText(int pane, const std::wstring& text);
  std::wstring PaneText(int pane) const { return pane >= 0 && pane < kPaneCount ? text_[pane] : std::wstring(); }
  void SetNotice(const std::wstring& text) { SetPaneText(1, text); }
  const std::wstring& Notice() const { return text_[1]; }
  void SetFirstPaneWidth(int width);
  int FirstPaneWidth() const { return firstWidth_; }
  // A pane's rectangle in client coordinates (empty for another index).
  RECT PaneRect(int pane) const;

 private:
  void Paint();
  std::wstring text_[kPaneCount];
  int firstWidth_ = 24;
};

class BvConsolePanelView : public bvui::Window {
 public:
  // `helpButton`: the view shows the pane's help button.
  BvConsolePanelView(BvConsolePanel& pane, bool helpButton);
  ~BvConsolePanelView() override;
  LRESULT WindowProc(uint32_t msg, WPARAM wparam, LPARAM lparam) override;

  void RebuildTabs();
  void ApplyTab();
  void ShowConsole(int index, bool now);
  void Layout();
  BvConsolePanelImage& Image() { return *image_; }
  bvctl::GTabCtrl& Tabs() { return tabs_; }
  bvui::ScrollBar& VerticalBar() { return vbar_; }
  bvui::ScrollBar& HorizontalBar() { return hbar_; }
  ConsolePanelStatusBar& StatusBar() { return status_; }
  // The help button at the left end of the status bar (the first view's
  // only, made at its first layout).
  bool HasHelpButton() const { return hasHelpButton_; }
  bvctl::CImageButton& HelpButton() { return help_; }
  BvConsolePanel& Pane() { return pane_; }
  bool PreTranslateMessage(bvui::Window& target, uint32_t msg, WPARAM wparam, LPARAM lparam) override;
  // Scroll codes of either bar (line and page steps both move by a page);
  // kScrollToPosition takes `position`.
  enum : uint16_t {
    kScrollLineUp = 0,
    kScrollLineDown = 1,
    kScrollPageUp = 2,
    kScrollPageDown = 3,
    kScrollToPosition = 4,
    kScrollTrack = 5,
    kScrollTop = 6,
    kScrollBottom = 7,
  };
  void OnScroll(bool vertical, uint16_t code, int position);
  // The bar's last position (maximum - page + 1).
  static int LastPosition(const bvui::ScrollBar& bar);

  static void Changed(uintptr_t window, uint32_t handle, uint32_t bits);

 private:
  void OnCreate();
  void OnDestroy();

  BvConsolePanel& pane_;
  std::unique_ptr<BvConsolePanelImage> image_;
  int pendingTab_ = -1;
  ConsolePanelStatusBar status_;
  bvctl::CImageButton help_;
  bool hasHelpButton_ = false;
  bvctl::GTabCtrl tabs_;
  bvui::ScrollBar vbar_{true};
  bvui::ScrollBar hbar_{false};
  std::shared_ptr<ConsoleChangeFlags> flagsLink_;
  bool registered_ = false;
};

// The main frame reaches the pane as a bvshell::PanelBar: the run mode
// reaches it at every start and stop of a simulation.
class BvConsolePanel : public bvshell::PanelBar {
 public:
  static constexpr int kMaxViews = 4;
  BvConsolePanel();
  explicit BvConsolePanel(std::wstring title);
  ~BvConsolePanel() override;
  LRESULT WindowProc(uint32_t msg, WPARAM wparam, LPARAM lparam) override;

  void LayoutViews();
  void NewView();
  void CloseView(BvConsolePanelView* view);
  void ResetViews();
  // A simulation started (1) or stopped (0): the views repaint.
  void SetRunMode(int flag) override;
  // F1 in the pane or a window inside it is taken here, before the main
  // window's accelerators, and comes as the help request of its window.
  bool PreTranslateMessage(bvui::Window& target, uint32_t msg, WPARAM wparam, LPARAM lparam) override;
  // Opens the pane's help topic (through the handler when one is set, else
  // through the application).
  void OpenHelp();
  void SetHelpHandler(std::function<void(uint32_t, const std::wstring&)> handler) { help_ = std::move(handler); }
  uint32_t ViewCount() const { return viewCount_; }
  BvConsolePanelView* GetView(int slot) const { return slot >= 0 && slot < kMaxViews ? views_[size_t(slot)].get() : nullptr; }
  bool SideBySide() const { return sideBySide_; }

 private:
  std::array<std::unique_ptr<BvConsolePanelView>, kMaxViews> views_;
  uint32_t viewCount_ = 0;
  std::wstring title_;
  bool sideBySide_ = true;
  std::function<void(uint32_t, const std::wstring&)> help_;
};

// The main frame's console pane; null for other panes.
std::unique_ptr<bvkit::DockingBar> MakeConsoleBar(int pane);

}  // namespace bvpnl
