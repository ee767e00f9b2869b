// A row of tabs with the classic tab control's rules, painted plainly or by
// a derived class: items with a text and state bits, the current tab, the
// item rectangles laid out left to right in the control's font, and the
// TCM_ messages that read them. A press on another tab, or Left and Right
// while the control has the focus, makes it current and tells the parent
// (WM_COMMAND with the control id and TCN_SELCHANGE, the tab control's
// handle in lparam, as TabCtrl of controls.h does). A tab made current by
// the program notifies nobody.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ui/gdi/gdi.h"
#include "ui/win/controls.h"
#include "ui/win/messagemap.h"
#include "ui/win/window.h"

namespace bvui {

inline constexpr uint32_t TCM_FIRST = 0x1300;
inline constexpr uint32_t TCM_GETITEMCOUNT = TCM_FIRST + 4;
inline constexpr uint32_t TCM_DELETEITEM = TCM_FIRST + 8;
inline constexpr uint32_t TCM_DELETEALLITEMS = TCM_FIRST + 9;
inline constexpr uint32_t TCM_GETITEMRECT = TCM_FIRST + 10;  // wparam the tab, lparam a RECT*
inline constexpr uint32_t TCM_GETCURSEL = TCM_FIRST + 11;
inline constexpr uint32_t TCM_SETCURSEL = TCM_FIRST + 12;
// Item states.
inline constexpr uint32_t TCIS_BUTTONPRESSED = 0x0001;
inline constexpr uint32_t TCIS_HIGHLIGHTED = 0x0002;

class OwnerTabCtrl : public Window {
  BV_DECLARE_MESSAGE_MAP()

 public:
  // Inserts a tab before `index` (at the end when past it); its index. The
  // first tab becomes current.
  int InsertItem(int index, const std::wstring& text);
  bool DeleteItem(int index);
  void DeleteAllItems();
  int GetItemCount() const { return static_cast<int>(items_.size()); }
  std::wstring GetItemText(int index) const;
  void SetItemText(int index, const std::wstring& text);
  // The state bits of `mask`.
  uint32_t GetItemState(int index, uint32_t mask) const;
  void SetItemState(int index, uint32_t mask, uint32_t state);
  int GetCurSel() const { return current_; }
  // The tab before; -1 for an index that names no tab (nothing changes).
  int SetCurSel(int index);
  // False for an index that names no tab. The tabs are laid out once the
  // window exists.
  bool GetItemRect(int index, RECT& rect) const;
  // The tab under a client point, or -1.
  int HitTest(POINT point) const;
  // The font the tabs are measured and drawn in.
  void SetFont(const gdi::Font& font);
  const gdi::Font& GetFont() const { return font_; }
  // The height of the row of tabs (measured in the font: 0 before the
  // window exists).
  int RowHeight() const;

 protected:
  LRESULT OnCreate(WPARAM, LPARAM);
  LRESULT OnPaint(WPARAM, LPARAM);

 private:
  LRESULT OnGetItemCount(WPARAM, LPARAM) { return GetItemCount(); }
  LRESULT OnDeleteItem(WPARAM index, LPARAM) { return DeleteItem(static_cast<int>(index)); }
  LRESULT OnDeleteAllItems(WPARAM, LPARAM);
  LRESULT OnGetItemRect(WPARAM index, LPARAM rect);
  LRESULT OnGetCurSel(WPARAM, LPARAM) { return current_; }
  LRESULT OnSetCurSel(WPARAM index, LPARAM) { return SetCurSel(static_cast<int>(index)); }
  LRESULT OnLButtonDown(WPARAM, LPARAM);
  LRESULT OnKeyDown(WPARAM, LPARAM);
  LRESULT OnFocus(WPARAM, LPARAM);
  void Layout();
  void UserSelect(int index);

  struct Item {
    std::wstring text;
    uint32_t state = 0;
    RECT rect;
  };
  std::vector<Item> items_;
  int current_ = -1;
  gdi::Font font_{L"Tahoma", 8};
};

}  // namespace bvui
