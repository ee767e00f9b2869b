// The frame window of a tree tool: the tool's views are its children, and
// it carries the horizontal scroll bar with which the views' columns are
// scrolled sideways. It hands the keyboard focus on to the current view.
#pragma once

#include <cstdint>

#include "ui/win/controls.h"
#include "ui/win/messagemap.h"
#include "ui/win/window.h"

namespace bvtree {

class MacroTreeToolHost;

// The width of a vertical scroll bar (and the height of the border's
// horizontal one).
inline constexpr int kScrollBarSize = 16;

// The extent of a view's content for sideways scrolling: the wider of the
// header's columns and the view's own content, plus 96 with more than one
// column, plus a vertical scroll bar when the view scrolls vertically.
int TreeScrollExtent(int columnsWidth, uint32_t columnCount, int contentWidth, bool verticalRange);
// The horizontal offset after a scroll code (SB_LINELEFT .. SB_BOTTOM;
// others leave it) from `offset`, kept within 0 and extent - page. `thumb`
// is where the thumb was dragged to.
int TreeScrollOffset(int code, int thumb, int offset, int extent, int page);

class CMacroTreeBorder : public bvui::Window {
 public:
  explicit CMacroTreeBorder(MacroTreeToolHost* tool) : tool_(tool) {}
  ~CMacroTreeBorder() override;

  bool Create(bvui::Window* parent, uint32_t id, const RECT& rect);

  // The content's extent and the page of the current view as the scroll
  // bar shows them; sets the bar's range.
  void UpdateScrollRange();
  int ScrollPos() const { return bar_.GetPos(); }
  bvui::ScrollBar& Bar() { return bar_; }

 private:
  BV_DECLARE_MESSAGE_MAP()
  LRESULT OnCreate(WPARAM, LPARAM);
  LRESULT OnSize(WPARAM, LPARAM);
  LRESULT OnSetFocus(WPARAM, LPARAM);
  LRESULT OnHScroll(WPARAM, LPARAM);
  int Extent() const;

  MacroTreeToolHost* tool_;
  bvui::ScrollBar bar_{false};
};

}  // namespace bvtree
