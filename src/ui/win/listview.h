// The list view control in report view: rows of items under a header of
// columns, each item a label (column 0) and texts of further columns, with
// the selected and focused states, driven by the LVM_ messages and telling
// its parent what changed by WM_NOTIFY with the LVN_ and NM_ codes.
//
// The rules are the classic control's:
//   - rows count from 0; columns are the items of the header control, a
//     child window that answers HDM_GETITEMCOUNT (LVM_GETHEADER);
//   - a change of an item's states first asks the parent (LVN_ITEMCHANGING;
//     a nonzero answer refuses it), then tells it (LVN_ITEMCHANGED);
//   - at most one item has the focused state; with LVS_SINGLESEL at most one
//     is selected;
//   - WM_SETREDRAW FALSE stops painting until WM_SETREDRAW TRUE;
//   - the mouse and the keys select as users know it: a click selects one
//     row, Ctrl toggles, Shift extends from the anchor, the arrows, Home,
//     End and the page keys move the focus (selecting with it unless Ctrl
//     is held), Space selects the focused row, Ctrl+A selects every row.
// With LVS_OWNERDATA (a virtual list) the owner keeps the texts: the list
// holds only the rows' states, its row count is set by LVM_SETITEMCOUNT, and
// it asks for the text of a row as it needs it (to paint it, to answer
// LVM_GETITEMTEXTW) with LVN_GETDISPINFOW, offered first to the list itself
// (a reflected notification, OnReflectedNotify), then to the parent.
// The control paints itself (header, rows, selection, focus frame) on its
// window; it scrolls by rows with the wheel and its scroll bar (shown while
// there are more rows than fit) and keeps the focused row in view.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ui/win/controls.h"
#include "ui/win/window.h"

namespace bvui {

inline constexpr uint32_t WM_SETREDRAW = 0x000B;

inline constexpr uint32_t LVM_FIRST = 0x1000;
inline constexpr uint32_t LVM_GETITEMCOUNT = LVM_FIRST + 4;
inline constexpr uint32_t LVM_DELETEITEM = LVM_FIRST + 8;
inline constexpr uint32_t LVM_DELETEALLITEMS = LVM_FIRST + 9;
inline constexpr uint32_t LVM_GETNEXTITEM = LVM_FIRST + 12;
inline constexpr uint32_t LVM_ENSUREVISIBLE = LVM_FIRST + 19;
inline constexpr uint32_t LVM_GETCOLUMNWIDTH = LVM_FIRST + 29;
inline constexpr uint32_t LVM_SETCOLUMNWIDTH = LVM_FIRST + 30;
inline constexpr uint32_t LVM_GETHEADER = LVM_FIRST + 31;
inline constexpr uint32_t LVM_GETTOPINDEX = LVM_FIRST + 39;
inline constexpr uint32_t LVM_SETITEMSTATE = LVM_FIRST + 43;
inline constexpr uint32_t LVM_SETITEMCOUNT = LVM_FIRST + 47;
inline constexpr uint32_t LVM_GETITEMSTATE = LVM_FIRST + 44;
inline constexpr uint32_t LVM_GETSELECTEDCOUNT = LVM_FIRST + 50;
inline constexpr uint32_t LVM_GETITEMW = LVM_FIRST + 75;
inline constexpr uint32_t LVM_INSERTITEMW = LVM_FIRST + 77;
inline constexpr uint32_t LVM_FINDITEMW = LVM_FIRST + 83;
inline constexpr uint32_t LVM_SETCOLUMNW = LVM_FIRST + 96;
inline constexpr uint32_t LVM_INSERTCOLUMNW = LVM_FIRST + 97;
inline constexpr uint32_t LVM_GETITEMTEXTW = LVM_FIRST + 115;
inline constexpr uint32_t LVM_SETITEMTEXTW = LVM_FIRST + 116;

inline constexpr uint32_t HDM_FIRST = 0x1200;
inline constexpr uint32_t HDM_GETITEMCOUNT = HDM_FIRST + 0;

// Item masks, states, search flags, next-item flags.
inline constexpr uint32_t LVIF_TEXT = 0x0001;
inline constexpr uint32_t LVIF_IMAGE = 0x0002;
inline constexpr uint32_t LVIF_PARAM = 0x0004;
inline constexpr uint32_t LVIF_STATE = 0x0008;
inline constexpr uint32_t LVIS_FOCUSED = 0x0001;
inline constexpr uint32_t LVIS_SELECTED = 0x0002;
inline constexpr uint32_t LVNI_ALL = 0x0000;
inline constexpr uint32_t LVNI_FOCUSED = 0x0001;
inline constexpr uint32_t LVNI_SELECTED = 0x0002;
inline constexpr uint32_t LVFI_PARAM = 0x0001;
inline constexpr uint32_t LVFI_STRING = 0x0002;
inline constexpr uint32_t LVFI_PARTIAL = 0x0008;
inline constexpr uint32_t LVFI_WRAP = 0x0020;
// LVM_SETCOLUMNWIDTH: fit the items' texts; fit the header's text as well
// (the last column then fills what is left of the control's width).
inline constexpr int LVSCW_AUTOSIZE = -1;
inline constexpr int LVSCW_AUTOSIZE_USEHEADER = -2;
inline constexpr uint32_t LVCF_FMT = 0x0001;
inline constexpr uint32_t LVCF_WIDTH = 0x0002;
inline constexpr uint32_t LVCF_TEXT = 0x0004;
// Styles.
inline constexpr uint32_t LVS_SINGLESEL = 0x0004;
inline constexpr uint32_t LVS_SHOWSELALWAYS = 0x0008;
inline constexpr uint32_t LVS_OWNERDATA = 0x1000;
// LVM_SETITEMCOUNT flags: keep the rows already shown as they are; keep the
// scroll position.
inline constexpr uint32_t LVSICF_NOINVALIDATEALL = 0x0001;
inline constexpr uint32_t LVSICF_NOSCROLL = 0x0002;
// A cell's text colour that leaves the list's own.
inline constexpr uint32_t CLR_DEFAULT = 0xFF000000;

// Notification codes (WM_NOTIFY; the common NM_ ones are in types.h).
inline constexpr int32_t LVN_ITEMCHANGING = -100;
inline constexpr int32_t LVN_ITEMCHANGED = -101;
inline constexpr int32_t LVN_INSERTITEM = -102;
inline constexpr int32_t LVN_DELETEITEM = -103;
inline constexpr int32_t LVN_DELETEALLITEMS = -104;
inline constexpr int32_t LVN_COLUMNCLICK = -108;
inline constexpr int32_t LVN_KEYDOWN = -155;
inline constexpr int32_t LVN_GETDISPINFOW = -177;

struct LVITEMW {
  uint32_t mask = 0;
  int iItem = 0;
  int iSubItem = 0;
  uint32_t state = 0;
  uint32_t stateMask = 0;
  // In: the text to set (null: empty). Out (LVM_GETITEMTEXTW,
  // LVM_GETITEMW): a buffer of cchTextMax characters, cut and ended by 0.
  wchar_t* pszText = nullptr;
  int cchTextMax = 0;
  int iImage = 0;
  LPARAM lParam = 0;
};

struct LVCOLUMNW {
  uint32_t mask = 0;
  int fmt = 0;
  int cx = 0;
  const wchar_t* pszText = nullptr;
  int cchTextMax = 0;
  int iSubItem = 0;
};

struct LVFINDINFOW {
  uint32_t flags = 0;
  const wchar_t* psz = nullptr;
  LPARAM lParam = 0;
};

// LVN_ITEMCHANGING, LVN_ITEMCHANGED, LVN_INSERTITEM, LVN_DELETEITEM,
// LVN_COLUMNCLICK (iSubItem the column), NM_CLICK and NM_DBLCLK (iItem -1
// off the rows).
struct NMLISTVIEW {
  NMHDR hdr;
  int iItem = -1;
  int iSubItem = 0;
  uint32_t uNewState = 0;
  uint32_t uOldState = 0;
  uint32_t uChanged = 0;
  POINT ptAction;
  LPARAM lParam = 0;
};

// LVN_GETDISPINFOW: the owner fills item's text buffer (iItem, iSubItem and
// mask LVIF_TEXT say what is asked for).
struct NMLVDISPINFOW {
  NMHDR hdr;
  LVITEMW item;
};

struct NMLVKEYDOWN {
  NMHDR hdr;
  uint16_t wVKey = 0;
  uint32_t flags = 0;
};

class ListView;

// The header of a list view: its columns' titles; its items are the list's
// columns.
class ListHeader : public Window {
 public:
  explicit ListHeader(ListView& list) : list_(list) {}
  LRESULT WindowProc(uint32_t msg, WPARAM wparam, LPARAM lparam) override;

 private:
  void Paint();
  ListView& list_;
  int dragging_ = -1;  // the column whose right edge the mouse drags
  int dragStart_ = 0, dragWidth_ = 0;
};

class ListView : public Window {
 public:
  ListView();
  ~ListView() override;

  LRESULT WindowProc(uint32_t msg, WPARAM wparam, LPARAM lparam) override;

  // The messages as members (each sends its message).
  int InsertColumn(int column, const std::wstring& title, int width);
  int InsertItem(int item, const std::wstring& label);
  bool SetItemText(int item, int subItem, const std::wstring& text);
  std::wstring GetItemText(int item, int subItem) const;
  int GetItemCount() const;
  uint32_t GetItemState(int item, uint32_t mask) const;
  bool SetItemState(int item, uint32_t state, uint32_t mask);
  bool DeleteItem(int item);
  bool DeleteAllItems();
  int GetColumnWidth(int column) const;
  bool SetColumnWidth(int column, int width);
  ListHeader* GetHeaderCtrl() const { return header_.get(); }

  // The layout: the header's height, a row's height, the rows that fit.
  int HeaderHeight() const;
  int RowHeight() const;
  int TopIndex() const { return top_; }
  // The row at a point of the client area, or -1.
  int HitTest(POINT point) const;
  // The width a text takes in the control's font.
  int TextWidth(const std::wstring& text) const;
  // Whether painting is on (WM_SETREDRAW).
  bool RedrawEnabled() const { return redraw_; }
  // The title of a column (empty when there is none).
  std::wstring GetColumnTitle(int column) const;
  // The width of the vertical scroll bar, and the rows' text colour
  // (a COLORREF of the control's palette).
  int VerticalScrollBarWidth() const;
  uint32_t ListTextColour() const;
  // Whether the key being handled came with Ctrl held.
  bool CtrlHeld() const { return ctrlHeld_; }

  // Rows are inserted at an index from 0 (beyond the last: appended); a
  // negative index inserts nothing (LVM_INSERTITEMW answers -1).

 protected:
  QWidget* CreateWidget(QWidget* parent) override;
  void PreCreate() override;
  // A notification the list sends, offered to the list itself first; true
  // when handled (the parent then does not get it), with *result its answer.
  virtual bool OnReflectedNotify(NMHDR* hdr, LRESULT* result);
  // The colour of a cell's text: CLR_DEFAULT for the list's own.
  virtual uint32_t OnGetCellTextColor(int item, int column);

 private:
  friend class ListHeader;
  friend class ListViewWidget;
  struct Item {
    std::vector<std::wstring> texts;  // [0] the label
    uint32_t state = 0;
    int image = 0;
    LPARAM param = 0;
  };
  struct Column {
    std::wstring title;
    int width = 0;
    int fmt = 0;
  };

  LRESULT Notify(int32_t code, NMLISTVIEW& record);
  // Changes the item's states under the mask, asking the parent first;
  // false when it refused or nothing is there.
  bool ChangeState(int item, uint32_t state, uint32_t mask);
  int Insert(const LVITEMW& item);
  bool Delete(int item);
  int NextItem(int start, uint32_t flags) const;
  int Find(int start, const LVFINDINFOW& info) const;
  int FitWidth(int column, bool withHeader) const;
  void CopyText(const std::wstring& text, LVITEMW& out) const;
  // A cell's text: the row's own, or in a virtual list the owner's.
  std::wstring ItemText(int item, int column) const;
  // Asks the owner of a virtual list for a cell's text into `out`.
  void AskText(int item, int column, LVITEMW& out) const;
  bool OwnerData() const { return (GetStyle() & LVS_OWNERDATA) != 0; }
  int VisibleRows() const;
  void EnsureVisible(int item);
  void Repaint();
  void Paint();
  void Layout();
  // The first row shown; the scroll bar follows.
  void ScrollTo(int top);
  void Scroll(int code);
  // The user's selection: a click or a key on `item` with the modifiers.
  void SelectByUser(int item, bool shift, bool ctrl, bool toggle);
  void KeyDown(uint32_t vk);

  std::vector<Item> items_;
  std::vector<Column> columns_;
  std::unique_ptr<ListHeader> header_;
  // Shown while there are more rows than fit.
  std::unique_ptr<ScrollBar> scroll_;
  int top_ = 0;
  int anchor_ = -1;
  bool redraw_ = true;
  // The modifiers held with the key being handled.
  bool shiftHeld_ = false, ctrlHeld_ = false;
};

}  // namespace bvui
