// BvScopePanel: the data recorder's docking pane. It holds the picture
// (BvScopePanelImage), a name column with one row per stream, a time ruler
// above the picture, the zoom buttons and slider, the horizontal bar that
// scrolls time and the vertical one that scrolls the rows, the plain status
// bar with the help button, and the row button shown over decodable rows.
// It owns the recorder's view state: the zoom fraction, which becomes the
// recorder's sample step, and the time offset, which the horizontal bar
// sets. The recorder tells it of new and removed streams by a posted
// notice.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "controls/imagebutton.h"
#include "instruments/scope/manager.h"
#include "panels/scope/scopeimage.h"
#include "panels/scope/scoperules.h"
#include "ui/gdi/gdi.h"
#include "ui/kit/docking.h"
#include "ui/shell/panes.h"
#include "ui/win/controls.h"
#include "ui/win/dialog.h"
#include "ui/win/window.h"

namespace bvscope {
class BvScopeStream;
}

namespace bvpnl {

// The pane's status bar: a plain strip in the face colour that shows no
// text (its first pane's text is kept for the pane's refreshes).
class DataScopeStatusBar : public bvui::Window {
 public:
  static constexpr uint32_t kId = 0xE801;
  static constexpr int kHeight = 20;
  LRESULT WindowProc(uint32_t msg, WPARAM wparam, LPARAM lparam) override;
  void SetPaneText(int index, const std::wstring& text) {
    if (index == 0) text_ = text;
  }
  const std::wstring& PaneText() const { return text_; }
  void SetFirstPaneWidth(int width) { firstWidth_ = width; }
  int FirstPaneWidth() const { return firstWidth_; }

 private:
  std::wstring text_;
  int firstWidth_ = 24;
};

// Commands of the pane.
namespace scopecmd {
inline constexpr uint32_t kHelp = 15181;
inline constexpr uint32_t kRowButton = 15617;
inline constexpr uint32_t kDecodeMarkers = 15618;
inline constexpr uint32_t kDecodeRecent = 15619;
inline constexpr uint32_t kClearMarkers = 15629;
inline constexpr uint32_t kClearRecent = 15630;
inline constexpr uint32_t kZoomIn = 15666;
inline constexpr uint32_t kZoomOut = 15667;
inline constexpr uint32_t kSlider = 15668;
inline constexpr uint32_t kOldest = 15669;
inline constexpr uint32_t kNewest = 15670;
inline constexpr uint32_t kMarker0Here = 15671;
inline constexpr uint32_t kMarker1Here = 15672;
inline constexpr uint32_t kRowHeight = 15675;
inline constexpr uint32_t kMarkersOff = 15676;
inline constexpr uint32_t kHorizontalBar = 15530;
inline constexpr uint32_t kVerticalBar = 15531;
}  // namespace scopecmd

class BvScopePanel : public bvkit::DockingBar {
 public:
  // The recorder's notices reach the window as this message.
  static constexpr uint32_t kMsgNotice = WM_APP + 0x119;

  explicit BvScopePanel(std::wstring title = L"Data Recorder");
  ~BvScopePanel() override;
  // The process's pane (null: none).
  static BvScopePanel* Current();

  LRESULT WindowProc(uint32_t msg, WPARAM wparam, LPARAM lparam) override;
  // F1 in the pane or a window inside it asks for the pane's help, before
  // the main window's accelerators; Ctrl+Up and Ctrl+Down zoom the picture.
  bool PreTranslateMessage(bvui::Window& target, uint32_t msg, WPARAM wparam, LPARAM lparam) override;

  // ---- what the picture asks of its pane ----
  bool MouseInside() const { return mouseInside_; }
  int VerticalPosition() const { return vbar_.GetPos(); }
  int VerticalPage() const { return vbar_.Page(); }
  void InvalidateStrip() { Invalidate(); }
  void BeginPanDrag();
  void RefreshStatusText();
  void WheelZoom(int delta, int x);

  // Called by the document when a run stops (0).
  void SetRunState(int state);
  void Layout();
  // The recorder's view (the zoom and the offset of the picture).
  const TimeView& View() const { return view_; }

  BvScopePanelImage* Image() const { return image_.get(); }
  bvui::ScrollBar& HorizontalBar() { return hbar_; }
  bvui::ScrollBar& VerticalBar() { return vbar_; }
  bvui::TrackBar& Slider() { return slider_; }
  DataScopeStatusBar& StatusBar() { return status_; }
  RowTables& Rows() { return rows_; }
  const RECT& RowsRect() const { return rowsRect_; }
  const RECT& RulerRect() const { return rulerRect_; }
  const RECT& StripRect() const { return stripRect_; }
  int MenuRow() const { return menuRow_; }
  void SetMenuRow(int row) { menuRow_ = row; }
  int MenuY() const { return menuY_; }
  void SetMenuY(int y) { menuY_ = y; }
  // The context menu at a screen point (WM_CONTEXTMENU); the items it
  // offered last.
  void OnContextMenu(int screenX, int screenY);
  const std::vector<ScopeMenuItem>& MenuItems() const { return menuItems_; }
  // The button shown over a decodable row (null until first shown).
  bvctl::CImageButton* RowButton() const { return rowButton_ ? rowButton_.get() : nullptr; }
  bool RowButtonShown() const { return rowButton_ && rowButton_->IsWindowVisible(); }
  // What the pointer is over in the top strip (-1 nothing, 0 the centre,
  // 1 or 2 a marker's handle), and the marker whose drag waits to be handed
  // to the picture (-1 none).
  int StripZone() const { return stripZone_; }
  int PendingMarker() const { return pendingMarker_; }
  bool Dragging() const { return dragging_; }
  // Whether row r's stream has port inputs, is decodable and its group's
  // owner takes "DataRecorder"/"Decode".
  bool RowDecodable(int row) const;
  // The recorder the pane drives (the open document's unless replaced).
  bvscope::BvScopeManager* Manager() const;
  void SetManagerSource(std::function<bvscope::BvScopeManager*()> source);
  // The stream of row r counted across groups, null for none; its handle
  // with `handle`.
  bvscope::BvScopeStream* StreamOfRow(int row, uint32_t* handle = nullptr) const;
  // Runs a command of the pane.
  void OnCommand(uint32_t id);
  // The help opener (without one: the application's help).
  void SetHelpHandler(std::function<void(uint32_t, const std::wstring&)> handler) { help_ = std::move(handler); }

 private:
  class Notices : public bvscope::BvScopeView {
   public:
    explicit Notices(BvScopePanel& pane) : pane_(pane) {}
    bool IsAlive() const override { return pane_.IsWindow(); }
    void PostNotice(uint32_t code, uint32_t parameter) override { pane_.PostMessage(kMsgNotice, code, parameter); }

   private:
    BvScopePanel& pane_;
  };

  int OnCreate();
  void OnDestroy();
  void Paint();
  void PaintRuler(bvui::gdi::DC& dc);
  void PaintRows(bvui::gdi::DC& dc);
  void ApplyBar(const BarSetting& bar);
  // The bar set to the view's offset, its page kept.
  void ApplyOffset();
  void ApplyView();
  void OnNotice();
  void Decode(bool markers);
  void ClearPackets(bool markers);
  std::optional<Span> CommandSpan(bool markers, uint64_t& now) const;
  void OnMouseMove(int x, int y);
  void OnLButtonDown(int x, int y);
  void OnLButtonUp();
  void OnMouseLeave();
  void ShowRowButton(int row);
  void HideRowButton();
  bool InStripOrRuler(int x, int y) const;

  std::wstring title_;
  std::unique_ptr<BvScopePanelImage> image_;
  DataScopeStatusBar status_;
  bvctl::CImageButton help_button_;
  bvui::ControlWindow zoomIn_{bvsys::ResControlKind::kButton};
  bvui::ControlWindow zoomOut_{bvsys::ResControlKind::kButton};
  bvui::ControlWindow oldest_{bvsys::ResControlKind::kButton};
  bvui::ControlWindow newest_{bvsys::ResControlKind::kButton};
  bvui::TrackBar slider_;
  bvui::ScrollBar hbar_{false};
  bvui::ScrollBar vbar_{true};
  RECT rowsRect_{};
  RECT rulerRect_{};
  RECT stripRect_{};
  int textHeight_ = 16;
  int nameWidth_ = 96;
  bvui::gdi::Font font_;
  int menuRow_ = -1;
  int menuY_ = 0;
  RowTables rows_;
  TimeView view_;
  bool dragging_ = false;
  int lastX_ = 0;
  int stripZone_ = -1;
  int pendingMarker_ = -1;
  POINT menuPoint_{};
  std::vector<ScopeMenuItem> menuItems_;
  std::unique_ptr<bvctl::CImageButton> rowButton_;
  bool mouseInside_ = false;
  Notices notices_{*this};
  bool registered_ = false;
  std::function<bvscope::BvScopeManager*()> managerSource_;
  std::function<void(uint32_t, const std::wstring&)> help_;
};

// The bar the main frame makes for the data scope pane; null for others.
std::unique_ptr<bvkit::DockingBar> MakeScopeBar(bvdoc::MainPane pane);

}  // namespace bvpnl
