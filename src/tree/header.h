// The title strip above a tree view that shows values in columns: the
// column titles and widths, one flat cell per column, moved sideways with
// the columns. It does not react to the mouse; the focus goes on to the
// tool's current view.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ui/win/messagemap.h"
#include "ui/win/window.h"

namespace bvtree {

class MacroTreeToolHost;

inline constexpr uint32_t kTreeHeaderId = 4663;

class MacroTreeHeader : public bvui::Window {
 public:
  // The most columns a header keeps.
  static constexpr uint32_t kMaxColumns = 256;

  explicit MacroTreeHeader(MacroTreeToolHost* tool) : tool_(tool) {}
  ~MacroTreeHeader() override;

  // Makes the header hidden, with the control id 4663.
  bool Create(bvui::Window* parent, const RECT& rect);

  // Where column 0 starts in the client area (0 or negative when scrolled).
  void SetOrigin(int x, int y = 0);
  int GetOriginX() const { return originX_; }

  // Empty, or 0, for a column that is not shown or has none stored.
  std::wstring GetColumnTitle(uint32_t index) const;
  int GetColumnWidth(uint32_t index) const;
  // The sum of the first n widths (n limited to the columns shown and the
  // widths stored; 0xFFFFFFFF: all).
  int GetColumnsWidth(uint32_t n = 0xFFFFFFFFu) const;
  uint32_t GetColumnCount() const { return columnCount_; }
  // 0 and 1 give one column.
  void SetColumnCount(uint32_t n);
  void SetColumnWidth(uint32_t index, int width);
  // Makes at least index + 1 columns.
  void SetColumnTitle(uint32_t index, const std::wstring& text);

  // The cells as painted: left and right edge of each shown column.
  std::vector<std::pair<int, int>> CellEdges() const;

  BV_DECLARE_MESSAGE_MAP()
  LRESULT OnPaint(WPARAM, LPARAM);
  LRESULT OnSetFocus(WPARAM, LPARAM);

  MacroTreeToolHost* tool_;
  std::vector<std::wstring> titles_;
  std::vector<int> widths_;
  uint32_t columnCount_ = 1;
  int originX_ = 0;
  int originY_ = 0;
};

}  // namespace bvtree
