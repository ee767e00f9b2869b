// The tree control: items in a hierarchy, each with a text, pictures, a
// 32-bit value and state bits, one caret item (the item the control calls
// selected, which the keyboard moves), expanding and collapsing, hit tests
// and the item rectangles, drawn through the layer's device context and fed
// by the window's messages.
//
// It tells its parent the classic way, WM_NOTIFY with a record:
//   TVN_SELCHANGINGW / TVN_SELCHANGEDW  the caret moves (a nonzero answer to
//                                       the first keeps it where it is)
//   TVN_ITEMEXPANDINGW / TVN_ITEMEXPANDEDW  an item opens or closes (a
//                                       nonzero answer to the first stops it)
//   TVN_BEGINDRAGW / TVN_BEGINRDRAGW    a press on an item turns into a drag
//   TVN_DELETEITEMW                     an item goes
//   TVN_KEYDOWN                         a key reaches the control
//   NM_CLICK, NM_RCLICK, NM_DBLCLK, NM_RETURN, NM_SETFOCUS, NM_KILLFOCUS
// Each notification is offered to the control itself first (OnReflectNotify,
// the way a control handles its own notifications); unless it consumes it,
// the parent then receives it.
//
// Item handles are numbers that are not reused: a handle kept after its
// item is deleted names nothing, and every operation given it does nothing.
#pragma once

#include <chrono>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include <QPointer>
#include <QScrollBar>

#include "ui/win/window.h"

// An item of a tree control; null names no item.
class HTREEITEM {
 public:
  constexpr HTREEITEM() = default;
  constexpr HTREEITEM(std::nullptr_t) {}
  explicit constexpr HTREEITEM(uint32_t serial) : serial_(serial) {}
  constexpr uint32_t Serial() const { return serial_; }
  explicit constexpr operator bool() const { return serial_ != 0; }
  constexpr auto operator<=>(const HTREEITEM&) const = default;

 private:
  uint32_t serial_ = 0;
};

struct HTREEITEMHash {
  size_t operator()(HTREEITEM h) const { return h.Serial(); }
};

// Where InsertItem puts an item: as a root item, first or last among its
// siblings, or in the sorted order of their texts.
inline constexpr HTREEITEM TVI_ROOT{0xFFFF0000u};
inline constexpr HTREEITEM TVI_FIRST{0xFFFF0001u};
inline constexpr HTREEITEM TVI_LAST{0xFFFF0002u};
inline constexpr HTREEITEM TVI_SORT{0xFFFF0003u};

// Messages the tree control answers besides the common ones.
inline constexpr uint32_t WM_CANCELMODE = 0x001F;
inline constexpr uint32_t WM_GETDLGCODE = 0x0087;
inline constexpr LRESULT DLGC_WANTARROWS = 0x0001;
inline constexpr LRESULT DLGC_WANTTAB = 0x0002;
inline constexpr LRESULT DLGC_WANTALLKEYS = 0x0004;
inline constexpr LRESULT DLGC_WANTCHARS = 0x0080;
// Scroll codes of WM_VSCROLL (the same numbers as the horizontal ones).
inline constexpr int SB_LINEUP = 0;
inline constexpr int SB_LINEDOWN = 1;
inline constexpr int SB_PAGEUP = 2;
inline constexpr int SB_PAGEDOWN = 3;
inline constexpr int SB_HORZ = 0;
inline constexpr int SB_VERT = 1;

// Item record fields (TVITEMW::mask).
inline constexpr uint32_t TVIF_TEXT = 0x0001;
inline constexpr uint32_t TVIF_IMAGE = 0x0002;
inline constexpr uint32_t TVIF_PARAM = 0x0004;
inline constexpr uint32_t TVIF_STATE = 0x0008;
inline constexpr uint32_t TVIF_HANDLE = 0x0010;
inline constexpr uint32_t TVIF_SELECTEDIMAGE = 0x0020;
inline constexpr uint32_t TVIF_CHILDREN = 0x0040;

// Item states.
inline constexpr uint32_t TVIS_FOCUSED = 0x0001;
inline constexpr uint32_t TVIS_SELECTED = 0x0002;
inline constexpr uint32_t TVIS_CUT = 0x0004;
inline constexpr uint32_t TVIS_DROPHILITED = 0x0008;
inline constexpr uint32_t TVIS_BOLD = 0x0010;
inline constexpr uint32_t TVIS_EXPANDED = 0x0020;
inline constexpr uint32_t TVIS_EXPANDEDONCE = 0x0040;

// GetNextItem relations.
inline constexpr uint32_t TVGN_ROOT = 0x0000;
inline constexpr uint32_t TVGN_NEXT = 0x0001;
inline constexpr uint32_t TVGN_PREVIOUS = 0x0002;
inline constexpr uint32_t TVGN_PARENT = 0x0003;
inline constexpr uint32_t TVGN_CHILD = 0x0004;
inline constexpr uint32_t TVGN_FIRSTVISIBLE = 0x0005;
inline constexpr uint32_t TVGN_NEXTVISIBLE = 0x0006;
inline constexpr uint32_t TVGN_PREVIOUSVISIBLE = 0x0007;
inline constexpr uint32_t TVGN_DROPHILITE = 0x0008;
inline constexpr uint32_t TVGN_CARET = 0x0009;
inline constexpr uint32_t TVGN_LASTVISIBLE = 0x000A;

// Expand actions.
inline constexpr uint32_t TVE_COLLAPSE = 0x0001;
inline constexpr uint32_t TVE_EXPAND = 0x0002;
inline constexpr uint32_t TVE_TOGGLE = 0x0003;
inline constexpr uint32_t TVE_COLLAPSERESET = 0x8000;

// What moved the caret (NMTREEVIEW::action of the selection notices).
inline constexpr uint32_t TVC_UNKNOWN = 0;
inline constexpr uint32_t TVC_BYMOUSE = 1;
inline constexpr uint32_t TVC_BYKEYBOARD = 2;

// Hit-test flags.
inline constexpr uint32_t TVHT_NOWHERE = 0x0001;
inline constexpr uint32_t TVHT_ONITEMICON = 0x0002;
inline constexpr uint32_t TVHT_ONITEMLABEL = 0x0004;
inline constexpr uint32_t TVHT_ONITEMINDENT = 0x0008;
inline constexpr uint32_t TVHT_ONITEMBUTTON = 0x0010;
inline constexpr uint32_t TVHT_ONITEMRIGHT = 0x0020;
inline constexpr uint32_t TVHT_ONITEMSTATEICON = 0x0040;
inline constexpr uint32_t TVHT_ONITEM = TVHT_ONITEMICON | TVHT_ONITEMLABEL | TVHT_ONITEMSTATEICON;
inline constexpr uint32_t TVHT_ABOVE = 0x0100;
inline constexpr uint32_t TVHT_BELOW = 0x0200;
inline constexpr uint32_t TVHT_TORIGHT = 0x0400;
inline constexpr uint32_t TVHT_TOLEFT = 0x0800;

// Control styles (CreateEx, ModifyStyle).
inline constexpr uint32_t TVS_HASBUTTONS = 0x0001;
inline constexpr uint32_t TVS_HASLINES = 0x0002;
inline constexpr uint32_t TVS_LINESATROOT = 0x0004;
inline constexpr uint32_t TVS_EDITLABELS = 0x0008;
inline constexpr uint32_t TVS_DISABLEDRAGDROP = 0x0010;
inline constexpr uint32_t TVS_SHOWSELALWAYS = 0x0020;
inline constexpr uint32_t TVS_CHECKBOXES = 0x0100;
inline constexpr uint32_t TVS_TRACKSELECT = 0x0200;
inline constexpr uint32_t TVS_FULLROWSELECT = 0x1000;
inline constexpr uint32_t TVS_NOHSCROLL = 0x8000;

// Notification codes (and the common NM_ ones of types.h).
inline constexpr int32_t TVN_KEYDOWN = -412;
inline constexpr int32_t TVN_SELCHANGINGW = -450;
inline constexpr int32_t TVN_SELCHANGEDW = -451;
inline constexpr int32_t TVN_ITEMEXPANDINGW = -454;
inline constexpr int32_t TVN_ITEMEXPANDEDW = -455;
inline constexpr int32_t TVN_BEGINDRAGW = -456;
inline constexpr int32_t TVN_BEGINRDRAGW = -457;
inline constexpr int32_t TVN_DELETEITEMW = -458;

// An item's fields, read or written by `mask`.
struct TVITEMW {
  uint32_t mask = 0;
  HTREEITEM hItem;
  uint32_t state = 0;
  uint32_t stateMask = 0;
  std::wstring pszText;
  int iImage = 0;
  int iSelectedImage = 0;
  int cChildren = 0;  // read only: 1 when the item has children
  LPARAM lParam = 0;
};

// The record of the tree notifications.
struct NMTREEVIEWW {
  NMHDR hdr;
  uint32_t action = 0;
  TVITEMW itemOld;
  TVITEMW itemNew;
  POINT ptDrag;
};
using NMTREEVIEW = NMTREEVIEWW;

struct NMTVKEYDOWN {
  NMHDR hdr;
  uint16_t wVKey = 0;
  uint32_t flags = 0;
};

namespace bvui {

class TreeCtrl : public Window {
 public:
  TreeCtrl();
  ~TreeCtrl() override;

  // Items. InsertItem answers the new item, or null when the parent or the
  // item to insert after is not an item of this tree.
  HTREEITEM InsertItem(const std::wstring& text, HTREEITEM parent = TVI_ROOT, HTREEITEM after = TVI_LAST);
  HTREEITEM InsertItem(const std::wstring& text, int image, int selectedImage, HTREEITEM parent = TVI_ROOT,
                       HTREEITEM after = TVI_LAST);
  // Deletes the item and everything below it (TVN_DELETEITEMW for each,
  // children first). When the caret goes with them it moves to the next
  // sibling, else the previous one, else the parent.
  bool DeleteItem(HTREEITEM item);
  bool DeleteAllItems();
  unsigned GetCount() const { return static_cast<unsigned>(items_.size()); }
  bool IsItem(HTREEITEM item) const { return Find(item) != nullptr; }

  HTREEITEM GetNextItem(HTREEITEM item, uint32_t code) const;
  HTREEITEM GetRootItem() const { return GetNextItem(nullptr, TVGN_ROOT); }
  HTREEITEM GetChildItem(HTREEITEM item) const { return GetNextItem(item, TVGN_CHILD); }
  HTREEITEM GetNextSiblingItem(HTREEITEM item) const { return GetNextItem(item, TVGN_NEXT); }
  HTREEITEM GetPrevSiblingItem(HTREEITEM item) const { return GetNextItem(item, TVGN_PREVIOUS); }
  HTREEITEM GetParentItem(HTREEITEM item) const { return GetNextItem(item, TVGN_PARENT); }
  HTREEITEM GetFirstVisibleItem() const { return GetNextItem(nullptr, TVGN_FIRSTVISIBLE); }
  HTREEITEM GetNextVisibleItem(HTREEITEM item) const { return GetNextItem(item, TVGN_NEXTVISIBLE); }
  HTREEITEM GetPrevVisibleItem(HTREEITEM item) const { return GetNextItem(item, TVGN_PREVIOUSVISIBLE); }
  HTREEITEM GetSelectedItem() const { return caret_; }
  HTREEITEM GetDropHilightItem() const { return drop_; }
  bool ItemHasChildren(HTREEITEM item) const;

  // The fields `mask` names (TVIF_HANDLE is implied); false for no item.
  bool GetItem(TVITEMW& item) const;
  bool SetItem(const TVITEMW& item);
  uint32_t GetItemState(HTREEITEM item, uint32_t mask) const;
  // Sets state bits directly (no notification): the control's own rules
  // for the caret and the expansion are not applied, TVIS_FOCUSED is not a
  // stored bit.
  bool SetItemState(HTREEITEM item, uint32_t state, uint32_t mask);
  std::wstring GetItemText(HTREEITEM item) const;
  bool SetItemText(HTREEITEM item, const std::wstring& text);
  LPARAM GetItemData(HTREEITEM item) const;
  bool SetItemData(HTREEITEM item, LPARAM data);
  bool SetItemImage(HTREEITEM item, int image, int selectedImage);

  // Opens or closes an item with children (TVE_*), asking the parent first
  // (TVN_ITEMEXPANDINGW) and telling it after (TVN_ITEMEXPANDEDW). A
  // collapse that hides the caret moves the caret to the item.
  bool Expand(HTREEITEM item, uint32_t code);
  // TVGN_CARET moves the caret (null: no caret) with the selection
  // notices; the old caret loses its selected bit, the new one gets it and
  // is scrolled into view. TVGN_DROPHILITE marks a drop target,
  // TVGN_FIRSTVISIBLE scrolls the item to the top.
  bool Select(HTREEITEM item, uint32_t code);
  bool SelectItem(HTREEITEM item) { return Select(item, TVGN_CARET); }
  // Opens the item's ancestors and scrolls it into view.
  bool EnsureVisible(HTREEITEM item);

  // The item at a point of the client area and where on it (TVHT_*).
  HTREEITEM HitTest(POINT point, uint32_t* flags = nullptr) const;
  // The item's row (the full width of the control) or, with `textOnly`, its
  // label, in client coordinates; false when a collapsed ancestor hides it.
  bool GetItemRect(HTREEITEM item, RECT* rect, bool textOnly) const;
  int GetItemHeight() const { return item_height_; }
  void SetItemHeight(int height);
  int GetIndent() const { return indent_; }
  void SetIndent(int indent);
  // The rows that fit fully in the control.
  unsigned GetVisibleCount() const;
  // The vertical position counts rows, the horizontal one pixels.
  int GetScrollPos(int bar) const { return bar == SB_VERT ? top_row_ : left_px_; }
  // The area the items are drawn in: the client area less the scroll bars.
  RECT ContentRect() const;

  // The items' pictures: a strip of square pictures `width` wide (0: the
  // strip's height) whose magenta pixels are transparent.
  void SetImageStrip(const QImage& strip, int width = 0);

  // The drag band: a rectangle of the client area framed by inverting the
  // pixels under a one-pixel border, drawn over the items until erased.
  void DrawDragBand(const RECT& rect);
  void EraseDragBand();
  bool HasDragBand() const { return has_band_; }
  RECT DragBand() const { return band_; }

  // Takes and gives back the mouse while a press is followed (where the
  // platform lets a window take it).
  void CaptureMouse();
  void ReleaseMouseCapture();

  // The drag distances: a press becomes a drag once the mouse moves further.
  static int DragDistanceX();
  static int DragDistanceY();

  // The native handling of a message (what the control does with no
  // handler of its own); handlers of derived classes call it for the
  // default processing.
  LRESULT DefTreeProc(uint32_t msg, WPARAM wparam, LPARAM lparam);
  LRESULT WindowProc(uint32_t msg, WPARAM wparam, LPARAM lparam) override;

  // Whether the shift (VK_SHIFT) or control key (VK_CONTROL) was down for
  // the key message being handled, as the keyboard had them then.
  bool KeyState(uint32_t vk) const;

 protected:
  QWidget* CreateWidget(QWidget* parent) override;
  // The control draws its own frame (WS_BORDER) and lays its bars out by
  // its styles.
  void ApplyStyle() override;
  // A notification of the control, offered to it before the parent: true
  // consumes it (its answer in `result`). The base consumes none.
  virtual bool OnReflectNotify(NMHDR* hdr, LRESULT* result);
  // Fills the header (the control's handle and id, `code`) and sends the
  // record to the reflection, then the parent; the answer.
  LRESULT SendNotify(NMHDR& hdr, int32_t code);
  // A tree notification with one item (mask TVIF_HANDLE | TVIF_PARAM) in
  // the new or the old place, every other member zero.
  LRESULT NotifyItem(int32_t code, HTREEITEM item, bool inNew, POINT drag = {});

 private:
  struct Item;
  friend class TreeWidget;

  Item* Find(HTREEITEM h) const;
  void Unlink(Item* item);
  void DeleteTree(Item* item);
  int Depth(const Item* item) const;
  int RowOf(const Item* item) const;  // visible-order row, -1 when hidden
  HTREEITEM ItemAtRow(int row) const;
  int VisibleRows() const;
  int Border() const;                     // the frame's width inside the client area
  int LabelLeft(const Item* item) const;  // content x of the label (with pictures before it)
  int LabelWidth(const Item* item) const;
  int ContentWidth() const;
  void FillItem(const Item* item, uint32_t mask, TVITEMW& out) const;
  bool SelectCaret(HTREEITEM item, uint32_t action);
  // Marks the rows and the scroll bars for layout (made on the next use)
  // and repaints.
  void Changed();
  void EnsureLayout() const;
  void ScrollTo(int top_row, int left_px);
  void UpdateScrollBars();
  void Paint();
  void OnPress(uint32_t msg, WPARAM keys, POINT point);
  void OnTrackMove(WPARAM keys, POINT point);
  void OnTrackRelease();
  void EndTracking();
  void OnKey(uint32_t vk);
  void OnChar(wchar_t ch);
  bool FindTyped(const std::wstring& prefix, bool fromCaret);
  void SetKeyModifiers(bool shift, bool control) {
    shift_down_ = shift;
    control_down_ = control;
  }

  std::unordered_map<HTREEITEM, std::unique_ptr<Item>, HTREEITEMHash> items_;
  Item* first_root_ = nullptr;
  uint32_t next_serial_ = 1;
  HTREEITEM caret_;
  HTREEITEM drop_;
  int item_height_ = 18;
  int indent_ = 19;
  int top_row_ = 0;
  int left_px_ = 0;
  QImage images_;
  int image_width_ = 0;
  QPointer<QScrollBar> vbar_;
  QPointer<QScrollBar> hbar_;
  bool syncing_bars_ = false;
  mutable bool layout_dirty_ = true;
  mutable bool bars_dirty_ = true;
  mutable std::vector<Item*> rows_;
  mutable int content_width_ = 0;
  std::wstring typed_;
  std::chrono::steady_clock::time_point typed_at_;
  bool has_band_ = false;
  RECT band_;
  bool shift_down_ = false;
  bool control_down_ = false;
  // The press being followed by the default handling (a click or a drag).
  struct Press {
    bool active = false;
    bool right = false;
    HTREEITEM item;
    POINT point;
  } press_;
};

}  // namespace bvui
