// The multi-selection tree: a tree control on which the user selects any
// number of items (control-click toggles one, shift-click and shift-arrows
// select a run, a band dragged over empty space selects the rows it
// covers) while the control's caret stays the one keyboard focus.
//
// Two states per item: focused, the caret (TVIS_FOCUSED, at most one item),
// and selected (TVIS_SELECTED, any number). Every change the control makes
// to the selection goes through the virtual SetItemState, so a derived
// class sees each one and may refuse it. The parent hears of each selection
// change by WM_NOTIFY: TVN_SELCHANGINGW before (a nonzero answer keeps the
// item as it is) and TVN_SELCHANGEDW after, the item in itemNew when it
// becomes selected and in itemOld when it stops being so; NM_CLICK and
// NM_RCLICK end a press, TVN_BEGINDRAGW and TVN_BEGINRDRAGW start a drag.
//
// All selection walks go in visible order (from the first root, item by
// item through the expanded ones), so they see only items the user can.
// With multi-selection off the control is a plain tree control.
#pragma once

#include <memory>
#include <vector>

#include "ui/win/messagemap.h"
#include "ui/win/treectrl.h"

namespace bvctl {

using CTreeItemList = std::vector<HTREEITEM>;

class CMultiTree : public bvui::TreeCtrl {
  BV_DECLARE_MESSAGE_MAP()

 public:
  CMultiTree();
  ~CMultiTree() override;

  // Sets the mode; the previous one. Turning it off leaves the caret item
  // as the only selected item (none, when the caret item is not selected).
  int SetMultiSelect(int on);
  int GetMultiSelect() const { return multiSelect; }

  // Changes the focus and selected bits of an item by the control's rules
  // (see the source); other bits are set directly. In single-selection
  // mode the plain state change. False when the item is none or the parent
  // refused the change.
  virtual bool SetItemState(HTREEITEM item, uint32_t state, uint32_t stateMask);

  // The selected items in visible order; in single-selection mode the first
  // is the caret item.
  HTREEITEM GetFirstSelectedItem() const;
  HTREEITEM GetNextSelectedItem(HTREEITEM item) const;
  int GetSelectedCount() const;
  void GetSelectedItems(CTreeItemList& list) const;

  // Selects the item and makes it the caret (null: clears the selection
  // and answers true).
  bool SelectItem(HTREEITEM item);
  bool SelectItem(HTREEITEM item, int ignored);
  // Moves the focus to the item without selecting it (null: no item keeps
  // the focus); in single-selection mode as SelectItem.
  bool SetFocusItem(HTREEITEM item);
  void ClearSelection();
  void ClearSelectionExcept(HTREEITEM item);
  // Selects the visible items from one end to the other, in whichever
  // order they come; with `clearOthers` the rest are deselected.
  void SelectRange(HTREEITEM first, HTREEITEM last, bool clearOthers);
  // Selects or deselects the children (and, with `recurse`, the expanded
  // descendants) of the item; true when one of them was the caret item.
  bool SelectDescendants(HTREEITEM item, bool select, bool recurse);
  bool IsSelected(HTREEITEM item) const { return GetItemState(item, TVIS_SELECTED) != 0; }
  bool IsExpanded(HTREEITEM item) const { return GetItemState(item, TVIS_EXPANDED) != 0; }
  bool IsDescendant(HTREEITEM item, HTREEITEM ancestor) const;
  uint32_t MergeFocusState(HTREEITEM item, uint32_t state) const;

  // Whether a press is being followed (until it ends as a click or a drag)
  // or a band is being dragged.
  bool IsTrackingPress() const { return press_.active; }
  bool IsBandSelecting() const { return band_.active; }

  LRESULT WindowProc(uint32_t msg, WPARAM wparam, LPARAM lparam) override;

 protected:
  LRESULT OnLButtonDown(WPARAM keys, LPARAM point);
  LRESULT OnRButtonDown(WPARAM keys, LPARAM point);
  LRESULT OnKeyDown(WPARAM key, LPARAM data);
  LRESULT OnSetFocus(WPARAM, LPARAM);
  LRESULT OnKillFocus(WPARAM, LPARAM);
  LRESULT OnGetDlgCode(WPARAM, LPARAM);
  LRESULT OnEraseBkgnd(WPARAM, LPARAM);
  LRESULT OnMouseLeave(WPARAM, LPARAM);
  bool OnReflectNotify(NMHDR* hdr, LRESULT* result) override;

  // Nonzero when multi-selection is on.
  int multiSelect = 1;
  // Where a shift range starts (null: at the caret item).
  HTREEITEM anchor;

 private:
  LRESULT OnButtonDown(uint32_t msg, WPARAM keys, LPARAM lparam);
  void PressSelect(bool left, WPARAM keys, HTREEITEM item);
  void EndPress(bool click);
  void EndPressDragged();
  void BeginBand(bool left, WPARAM keys, POINT point);
  void BandPoint(POINT point);
  void UpdateBand(const RECT& band);
  void EndBand(uint32_t msg, WPARAM wparam, LPARAM lparam);
  void SetSelected(HTREEITEM item, bool on) { SetItemState(item, on ? TVIS_SELECTED : 0, TVIS_SELECTED); }

  struct Press {
    bool active = false;
    bool left = true;
    bool shift = false;
    bool control = false;
    HTREEITEM item;
    POINT point;
  } press_;
  struct Band {
    bool active = false;
    bool left = true;
    bool shift = false;
    bool control = false;
    bool started = false;
    bool drawn = false;
    CTreeItemList before;
    POINT press;  // in content coordinates
    int item_height = 0;
  } band_;
};

// The plain tree of a tree control view.
class CTC : public CMultiTree {
 public:
  ~CTC() override;
};

// A view that shows one CTC over its whole client area (made with the
// styles TVS_HASBUTTONS | TVS_HASLINES | TVS_LINESATROOT |
// TVS_SHOWSELALWAYS and a frame). The view and its tree act as one window: a message
// the view's map does not handle goes on to the tree, and the tree's
// notifications and commands that the view does not handle go on to the
// view's parent.
class CTreeControlView : public bvui::Window {
  BV_DECLARE_MESSAGE_MAP()

 public:
  static constexpr uint32_t kTreeStyle = TVS_HASBUTTONS | TVS_HASLINES | TVS_LINESATROOT | TVS_SHOWSELALWAYS;

  CTreeControlView();
  ~CTreeControlView() override;
  // Dynamic creation: a new view, not yet made.
  static CTreeControlView* CreateObject();

  CTC* GetTree() const { return tree.get(); }
  LRESULT WindowProc(uint32_t msg, WPARAM wparam, LPARAM lparam) override;

 protected:
  // Makes the tree (a new CTC) and its window over the client area; false
  // when the window cannot be made.
  virtual bool CreateTreeControl();
  LRESULT OnCreate(WPARAM, LPARAM);
  LRESULT OnSize(WPARAM, LPARAM);
  LRESULT OnPaint(WPARAM, LPARAM);
  LRESULT OnSetFocus(WPARAM, LPARAM);
  LRESULT OnDestroy(WPARAM, LPARAM);

  // Null until the view's window is made.
  std::unique_ptr<CTC> tree;
};

}  // namespace bvctl
