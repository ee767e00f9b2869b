/*
 * Holds a tree of items, lays the visible ones out in rows, paints them and turns mouse and key
 * input into selection, expansion, scrolling and notifications. Items are owned by a map keyed by
 * handle and linked to each other by plain pointers. Changes mark the layout dirty, and the next
 * query for a row or width rebuilds it. Notifications run foreign code in the middle of an
 * operation, so several methods keep the handle and look the item up again afterwards. Scroll bars
 * and scroll position are kept in step by ScrollTo and UpdateScrollBars.
 */
#include "ui/win/treectrl.h"

#include <QApplication>
#include <QFontMetrics>
#include <QScrollBar>
#include <QStyleHints>
#include <algorithm>

#include "base/text/names.h"
#include "ui/gdi/gdi.h"
#include "ui/win/internal/windowwidget.h"
#include "ui/win/messagemap.h"

namespace bvui {

namespace {

// Stored state bits: the caret is the control's own, not a bit.
constexpr uint32_t kStoredStates = ~TVIS_FOCUSED;
constexpr int kStateIconWidth = 16;
constexpr int kLabelPadding = 2;
constexpr int kLineStep = 16;       // pixels of one horizontal scroll line
constexpr int kTypeAheadMs = 1000;  // typing within this long extends the search

gdi::Font TreeFont() {
  gdi::Font font;
  font.face = L"Tahoma";
  font.points = 8;
  return font;
}

}  // namespace

// A node of the tree. The parent points to its first child and siblings form a doubly linked list,
// so finding the last child means walking that list. The pointers own nothing; the unique_ptr in
// items_ does, and erasing the handle there frees the node.
struct TreeCtrl::Item {
  HTREEITEM handle;
  Item* parent = nullptr;
  Item* first_child = nullptr;
  Item* next = nullptr;
  Item* prev = nullptr;
  std::wstring text;
  int image = 0;
  int selected_image = 0;
  uint32_t state = 0;
  LPARAM data = 0;
  // The layout's: the row in visible order (-1: hidden) and the label's
  // width (-1: to be measured).
  int row = -1;
  int width = -1;
  Item* LastChild() const {
    // Null when there are no children.
    Item* c = first_child;
    while (c && c->next) c = c->next;
    return c;
  }
  bool Expanded() const { return state & TVIS_EXPANDED; }
};

// The control's widget: the window's own, which also records the keyboard's
// shift and control keys of each key message and leaves the context menu
// of a right press to the control (it sends it after NM_RCLICK).
class TreeWidget : public WindowWidget {
 public:
  TreeWidget(TreeCtrl& tree, QWidget* parent) : WindowWidget(tree, parent), tree_(&tree) {
    setAttribute(Qt::WA_OpaquePaintEvent);
  }
  // Called when the control goes away before its widget, so that later events of the widget do not
  // reach a destroyed control.
  void Forget() { tree_ = nullptr; }

 protected:
  void keyPressEvent(QKeyEvent* e) override {
    // Recorded before the base class handles the key, because OnKey asks KeyState for the control
    // key while the message is being handled.
    Record(e->modifiers());
    WindowWidget::keyPressEvent(e);
  }
  void keyReleaseEvent(QKeyEvent* e) override {
    // The released key itself is up now, whatever its event says.
    Qt::KeyboardModifiers mods = e->modifiers();
    if (e->key() == Qt::Key_Shift) mods &= ~Qt::ShiftModifier;
    if (e->key() == Qt::Key_Control) mods &= ~Qt::ControlModifier;
    Record(mods);
    WindowWidget::keyReleaseEvent(e);
  }
  void contextMenuEvent(QContextMenuEvent* e) override {
    // OnTrackRelease sends the menu message for a right click itself. Passing this event on too
    // would ask for the menu twice; a menu asked for by the keyboard still goes through.
    if (e->reason() == QContextMenuEvent::Mouse) return;
    WindowWidget::contextMenuEvent(e);
  }
  void resizeEvent(QResizeEvent* e) override {
    // The bars are placed for the new size before the base class goes on with the event.
    if (tree_) tree_->UpdateScrollBars();
    WindowWidget::resizeEvent(e);
  }

 private:
  void Record(Qt::KeyboardModifiers mods) {
    if (tree_) tree_->SetKeyModifiers(mods & Qt::ShiftModifier, mods & Qt::ControlModifier);
  }
  TreeCtrl* tree_;
};

TreeCtrl::TreeCtrl() = default;

TreeCtrl::~TreeCtrl() {
  // The widget and the scroll bars hold a pointer to this object. Both ties are cut before
  // DestroyWindow, so that a resize or a value change during the teardown does not call into it.
  if (auto* w = dynamic_cast<TreeWidget*>(Widget())) w->Forget();
  if (vbar_) QObject::disconnect(vbar_, nullptr, nullptr, nullptr);
  if (hbar_) QObject::disconnect(hbar_, nullptr, nullptr, nullptr);
  DestroyWindow();
}

QWidget* TreeCtrl::CreateWidget(QWidget* parent) {
  auto* widget = new TreeWidget(*this, parent);
  vbar_ = new QScrollBar(Qt::Vertical, widget);
  hbar_ = new QScrollBar(Qt::Horizontal, widget);
  vbar_->hide();
  hbar_->hide();
  // The bars report both the user's moves and the values UpdateScrollBars sets. The flag lets the
  // second kind pass without effect; otherwise a half-updated bar would scroll the tree.
  QObject::connect(vbar_, &QScrollBar::valueChanged, widget, [this](int v) {
    if (!syncing_bars_) ScrollTo(v, left_px_);
  });
  QObject::connect(hbar_, &QScrollBar::valueChanged, widget, [this](int v) {
    if (!syncing_bars_) ScrollTo(top_row_, v);
  });
  const QFontMetrics metrics(TreeFont().ToQFont());
  // A row leaves 4 pixels beyond the font's height and is at least 18 high: a font height of 13
  // gives 18, one of 16 gives 20.
  item_height_ = std::max(metrics.height() + 4, 18);
  return widget;
}

void TreeCtrl::CaptureMouse() {
  // The offscreen platform of the tests cannot grab; the widget has the
  // mouse's events while a button is held anyway.
  if (IsWindowVisible() && QGuiApplication::platformName() != QLatin1String("offscreen")) SetCapture();
}

void TreeCtrl::ReleaseMouseCapture() {
  // A grab held by another widget is left alone.
  if (Widget() && QWidget::mouseGrabber() == Widget()) ReleaseCapture();
}

int TreeCtrl::DragDistanceX() { return QGuiApplication::styleHints()->startDragDistance(); }
int TreeCtrl::DragDistanceY() { return QGuiApplication::styleHints()->startDragDistance(); }

// Answers from the modifiers TreeWidget recorded with the last key event, for shift and control;
// other keys read as up.
bool TreeCtrl::KeyState(uint32_t vk) const {
  if (vk == VK_SHIFT) return shift_down_;
  if (vk == VK_CONTROL) return control_down_;
  return false;
}

// ---- Items ----------------------------------------------------------------------

TreeCtrl::Item* TreeCtrl::Find(HTREEITEM h) const {
  if (!h) return nullptr;
  auto it = items_.find(h);
  return it == items_.end() ? nullptr : it->second.get();
}

HTREEITEM TreeCtrl::InsertItem(const std::wstring& text, HTREEITEM parent, HTREEITEM after) {
  return InsertItem(text, 0, 0, parent, after);
}

HTREEITEM TreeCtrl::InsertItem(const std::wstring& text, int image, int selectedImage, HTREEITEM parent,
                               HTREEITEM after) {
  Item* parent_item = nullptr;
  if (parent && parent != TVI_ROOT) {
    parent_item = Find(parent);
    // An unknown parent or a bad place ends the call before anything is created, so a failed
    // insert leaves the tree as it was.
    if (!parent_item) return nullptr;
  }
  Item* first = parent_item ? parent_item->first_child : first_root_;
  Item* prev = nullptr;  // insert after this one (null: first)
  if (after == TVI_FIRST) {
    prev = nullptr;
  } else if (after == TVI_LAST || !after) {
    prev = first;
    while (prev && prev->next) prev = prev->next;
  } else if (after == TVI_SORT) {
    // Goes on past siblings that compare less or equal and stops at the first greater one: "b"
    // lands between "a" and "c", and an equal text goes after the ones already there. This relies
    // on the siblings being in order already. The comparison is by character code, so capitals
    // come before small letters.
    for (Item* c = first; c && c->text.compare(text) <= 0; c = c->next) prev = c;
  } else {
    prev = Find(after);
    // The item to insert after must be a child of the same parent, or the sibling list would join
    // two branches.
    if (!prev || prev->parent != parent_item) return nullptr;
  }
  // Serials count up and are not given out again, so a stale handle cannot come to mean a newer
  // item. Stopping here keeps real handles below the one that stands for the root.
  if (next_serial_ >= TVI_ROOT.Serial()) return nullptr;
  auto owned = std::make_unique<Item>();
  Item* item = owned.get();
  item->handle = HTREEITEM(next_serial_++);
  item->text = text;
  item->image = image;
  item->selected_image = selectedImage;
  item->parent = parent_item;
  item->prev = prev;
  // Links forward and back have to agree: the new item takes over its predecessor's successor, or
  // the old first child when it goes to the front. The successor's back link follows below.
  if (prev) {
    item->next = prev->next;
    prev->next = item;
  } else {
    item->next = first;
    if (parent_item)
      parent_item->first_child = item;
    else
      first_root_ = item;
  }
  if (item->next) item->next->prev = item;
  items_.emplace(item->handle, std::move(owned));
  Changed();
  return item->handle;
}

// Takes the item out of its sibling list with its children still attached. Its parent pointer
// stays set, but nothing in the tree leads to it any more.
void TreeCtrl::Unlink(Item* item) {
  if (item->prev)
    item->prev->next = item->next;
  else if (item->parent)
    item->parent->first_child = item->next;
  else
    first_root_ = item->next;
  if (item->next) item->next->prev = item->prev;
  item->prev = item->next = nullptr;
}

// Deletes from the leaves up, so children are reported before their parent. The loop reads
// first_child anew on each round, since the recursion runs notification handlers.
void TreeCtrl::DeleteTree(Item* item) {
  while (item->first_child) {
    Item* child = item->first_child;
    Unlink(child);
    DeleteTree(child);
  }
  const HTREEITEM handle = item->handle;
  NMTREEVIEW nm;
  // Copied before the item is freed: the notification goes out after the erase, and its handler
  // still needs lParam to release what belongs to the item. The handle in it can no longer be
  // looked up.
  FillItem(item, TVIF_HANDLE | TVIF_PARAM, nm.itemOld);
  if (caret_ == handle) caret_ = nullptr;
  if (drop_ == handle) drop_ = nullptr;
  items_.erase(handle);
  // rows_ may still hold a pointer to the freed item, so it has to be rebuilt before it is read
  // again.
  layout_dirty_ = true;
  if (IsWindow()) SendNotify(nm.hdr, TVN_DELETEITEMW);
}

bool TreeCtrl::DeleteItem(HTREEITEM h) {
  if (h == TVI_ROOT) return DeleteAllItems();
  Item* item = Find(h);
  if (!item) return false;
  // The caret moves off the items that go first, as a user would see it.
  auto inside = [this, item] {
    // Walks up from the caret, so this is true for the item itself and for everything below it. No
    // caret gives false.
    for (const Item* p = Find(caret_); p; p = p->parent)
      if (p == item) return true;
    return false;
  };
  if (inside()) {
    // The caret goes to the next sibling, else the previous one, else the parent. Deleting the
    // middle of three children selects the third; deleting an only child selects its parent.
    const Item* to = item->next ? item->next : item->prev ? item->prev : item->parent;
    SelectCaret(to ? to->handle : HTREEITEM(), TVC_UNKNOWN);
    // A handler may have refused the move. The deletion goes on regardless, so the caret is
    // dropped rather than left on a dying item. Looking h up first keeps the lambda from using an
    // item already freed.
    if (Find(h) && inside()) caret_ = nullptr;
  }
  if (!(item = Find(h))) return true;  // a handler deleted it
  Unlink(item);
  layout_dirty_ = true;
  DeleteTree(item);
  Changed();
  top_row_ = std::clamp(top_row_, 0, std::max(0, VisibleRows() - 1));
  return true;
}

bool TreeCtrl::DeleteAllItems() {
  // Cleared first, so emptying the tree sends delete notifications but no selection changes.
  caret_ = nullptr;
  drop_ = nullptr;
  // Takes the current first root on each round instead of holding a next pointer, which a handler
  // could make stale.
  while (first_root_) {
    Item* root = first_root_;
    Unlink(root);
    layout_dirty_ = true;
    DeleteTree(root);
  }
  top_row_ = left_px_ = 0;
  press_ = {};
  Changed();
  return true;
}

bool TreeCtrl::ItemHasChildren(HTREEITEM h) const {
  const Item* item = Find(h);
  return item && item->first_child;
}

HTREEITEM TreeCtrl::GetNextItem(HTREEITEM h, uint32_t code) const {
  auto handle = [](const Item* i) { return i ? i->handle : HTREEITEM(); };
  switch (code) {
    case TVGN_ROOT: return handle(first_root_);
    case TVGN_CARET: return caret_;
    case TVGN_DROPHILITE: return drop_;
    case TVGN_FIRSTVISIBLE: return ItemAtRow(top_row_);
    // This is the last row of the expanded tree, which may lie far below the part on the screen.
    case TVGN_LASTVISIBLE: return ItemAtRow(VisibleRows() - 1);
    default: break;
  }
  const Item* item = Find(h);
  // Without an item there is one meaningful step: the child of nothing, or of TVI_ROOT, is the
  // first root.
  if (!item) return code == TVGN_CHILD && (!h || h == TVI_ROOT) ? handle(first_root_) : nullptr;
  switch (code) {
    case TVGN_NEXT: return handle(item->next);
    case TVGN_PREVIOUS: return handle(item->prev);
    case TVGN_PARENT: return handle(item->parent);
    case TVGN_CHILD: return handle(item->first_child);
    case TVGN_NEXTVISIBLE: {
      if (RowOf(item) < 0) return nullptr;
      if (item->Expanded() && item->first_child) return item->first_child->handle;
      // With no open children, the next row belongs to the nearest of the item and its ancestors
      // that has a following sibling. For the last child of A, with B after A, that is B.
      for (const Item* i = item; i; i = i->parent)
        if (i->next) return i->next->handle;
      return nullptr;
    }
    case TVGN_PREVIOUSVISIBLE: {
      if (RowOf(item) < 0) return nullptr;
      if (!item->prev) return handle(item->parent);
      // The row above is the deepest last open descendant of the previous sibling; for a first
      // child it was the parent, handled above.
      const Item* i = item->prev;
      while (i->Expanded() && i->first_child) i = i->LastChild();
      return i->handle;
    }
    default: return nullptr;
  }
}

// Writes the fields named by mask and leaves the others as they were. The focused bit is not
// stored in the item but worked out here from the caret and the window's focus.
void TreeCtrl::FillItem(const Item* item, uint32_t mask, TVITEMW& out) const {
  out.mask = mask | TVIF_HANDLE;
  out.hItem = item->handle;
  if (mask & TVIF_TEXT) out.pszText = item->text;
  if (mask & TVIF_IMAGE) out.iImage = item->image;
  if (mask & TVIF_SELECTEDIMAGE) out.iSelectedImage = item->selected_image;
  if (mask & TVIF_PARAM) out.lParam = item->data;
  if (mask & TVIF_CHILDREN) out.cChildren = item->first_child ? 1 : 0;
  if (mask & TVIF_STATE) {
    out.state = item->state | (caret_ == item->handle && HasFocus() ? TVIS_FOCUSED : 0);
    out.stateMask = 0xFFFF;
  }
}

bool TreeCtrl::GetItem(TVITEMW& record) const {
  const Item* item = Find(record.hItem);
  if (!item) return false;
  // FillItem overwrites stateMask, so the caller's is saved first. A mask of 0 is taken as a
  // request for all 16 low bits.
  const uint32_t stateMask = record.stateMask;
  FillItem(item, record.mask, record);
  if (record.mask & TVIF_STATE) {
    record.stateMask = stateMask ? stateMask : 0xFFFF;
    record.state &= record.stateMask;
  }
  return true;
}

bool TreeCtrl::SetItem(const TVITEMW& record) {
  Item* item = Find(record.hItem);
  if (!item) return false;
  if (record.mask & TVIF_TEXT) {
    item->text = record.pszText;
    // Drops the cached width, which LabelWidth then measures again; the same goes for a change of
    // boldness below.
    item->width = -1;
  }
  if (record.mask & TVIF_IMAGE) item->image = record.iImage;
  if (record.mask & TVIF_SELECTEDIMAGE) item->selected_image = record.iSelectedImage;
  if (record.mask & TVIF_PARAM) item->data = record.lParam;
  if (record.mask & TVIF_STATE) {
    const uint32_t mask = record.stateMask & kStoredStates;
    // Bits outside the mask keep their value: state 0x2040 with a new 0x1000 under mask 0xF000
    // becomes 0x1040. Setting the selected bit this way does not move the caret; SelectCaret does
    // that.
    item->state = (item->state & ~mask) | (record.state & mask);
    if (mask & TVIS_BOLD) item->width = -1;
  }
  Changed();
  return true;
}

uint32_t TreeCtrl::GetItemState(HTREEITEM h, uint32_t mask) const {
  TVITEMW record;
  record.hItem = h;
  record.mask = TVIF_STATE;
  record.stateMask = mask;
  return GetItem(record) ? record.state : 0;
}

bool TreeCtrl::SetItemState(HTREEITEM h, uint32_t state, uint32_t mask) {
  TVITEMW record;
  record.hItem = h;
  record.mask = TVIF_STATE;
  record.state = state;
  record.stateMask = mask;
  return SetItem(record);
}

std::wstring TreeCtrl::GetItemText(HTREEITEM h) const {
  const Item* item = Find(h);
  return item ? item->text : std::wstring();
}

bool TreeCtrl::SetItemText(HTREEITEM h, const std::wstring& text) {
  TVITEMW record;
  record.hItem = h;
  record.mask = TVIF_TEXT;
  record.pszText = text;
  return SetItem(record);
}

LPARAM TreeCtrl::GetItemData(HTREEITEM h) const {
  const Item* item = Find(h);
  return item ? item->data : 0;
}

bool TreeCtrl::SetItemData(HTREEITEM h, LPARAM data) {
  TVITEMW record;
  record.hItem = h;
  record.mask = TVIF_PARAM;
  record.lParam = data;
  return SetItem(record);
}

bool TreeCtrl::SetItemImage(HTREEITEM h, int image, int selectedImage) {
  TVITEMW record;
  record.hItem = h;
  record.mask = TVIF_IMAGE | TVIF_SELECTEDIMAGE;
  record.iImage = image;
  record.iSelectedImage = selectedImage;
  return SetItem(record);
}

// ---- Notifications -----------------------------------------------------------------

bool TreeCtrl::OnReflectNotify(NMHDR*, LRESULT*) { return false; }

// Offers the notification to the control itself, then to the parent. With nobody to ask the answer
// is 0, which the callers take as consent, so a tree without a parent still selects and expands.
LRESULT TreeCtrl::SendNotify(NMHDR& hdr, int32_t code) {
  hdr.hwndFrom = GetSafeHwnd();
  hdr.idFrom = GetDlgCtrlID();
  hdr.code = code;
  LRESULT result = 0;
  if (OnReflectNotify(&hdr, &result)) return result;
  Window* parent = GetParent();
  if (!parent || !parent->IsWindow()) return 0;
  return parent->SendMessage(WM_NOTIFY, GetDlgCtrlID(), reinterpret_cast<LPARAM>(&hdr));
}

LRESULT TreeCtrl::NotifyItem(int32_t code, HTREEITEM h, bool inNew, POINT drag) {
  NMTREEVIEW nm;
  TVITEMW& record = inNew ? nm.itemNew : nm.itemOld;
  record.mask = TVIF_HANDLE | TVIF_PARAM;
  record.hItem = h;
  record.lParam = GetItemData(h);
  nm.ptDrag = drag;
  return SendNotify(nm.hdr, code);
}

// ---- Caret, expansion, scrolling ------------------------------------------------------

bool TreeCtrl::SelectCaret(HTREEITEM h, uint32_t action) {
  Item* item = Find(h);
  if (h && !item) return false;
  // Selecting the present caret succeeds without any notification.
  if (h == caret_) return true;
  NMTREEVIEW nm;
  nm.action = action;
  if (const Item* old = Find(caret_)) FillItem(old, TVIF_HANDLE | TVIF_STATE | TVIF_PARAM, nm.itemOld);
  if (item) FillItem(item, TVIF_HANDLE | TVIF_STATE | TVIF_PARAM, nm.itemNew);
  // Before the window exists the handle is null and the notifications are skipped, but the caret
  // still moves.
  const HWND self = GetSafeHwnd();
  if (self && SendNotify(nm.hdr, TVN_SELCHANGINGW)) return false;
  // The handler may have destroyed the window and this object with it, so the saved handle is
  // tested before any member is touched.
  if (self && !bvui::IsWindow(self)) return false;
  item = Find(h);  // a handler may have deleted it
  if (h && !item) return false;
  // The caret is looked up again, because the handler may have moved it or deleted its item.
  if (Item* old = Find(caret_)) old->state &= ~TVIS_SELECTED;
  caret_ = h;
  if (item) {
    item->state |= TVIS_SELECTED;
    EnsureVisible(h);
  }
  Invalidate();
  NMTREEVIEW done;
  done.action = action;
  // The old item is reported as it was before the change, with its selected bit still as filled in
  // above.
  done.itemOld = nm.itemOld;
  if (item) FillItem(item, TVIF_HANDLE | TVIF_STATE | TVIF_PARAM, done.itemNew);
  if (self) SendNotify(done.hdr, TVN_SELCHANGEDW);
  return true;
}

bool TreeCtrl::Select(HTREEITEM h, uint32_t code) {
  switch (code) {
    case TVGN_CARET: return SelectCaret(h, TVC_UNKNOWN);
    case TVGN_DROPHILITE: {
      // A null handle is allowed and just clears the highlight; an unknown one leaves the present
      // highlight alone.
      if (h && !Find(h)) return false;
      if (Item* old = Find(drop_)) old->state &= ~TVIS_DROPHILITED;
      drop_ = h;
      if (Item* item = Find(h)) item->state |= TVIS_DROPHILITED;
      Invalidate();
      return true;
    }
    case TVGN_FIRSTVISIBLE: {
      const Item* item = Find(h);
      const int row = item ? RowOf(item) : -1;
      if (row < 0) return false;
      // ScrollTo limits the row so that the last page stays filled, so an item near the end may
      // not reach the top.
      ScrollTo(row, left_px_);
      return true;
    }
    default: return false;
  }
}

// Opens or closes an item that has children; without children it returns false. The parent can
// refuse beforehand and is told afterwards.
bool TreeCtrl::Expand(HTREEITEM h, uint32_t code) {
  Item* item = Find(h);
  if (!item || !item->first_child) return false;
  const uint32_t action = code & (TVE_TOGGLE | TVE_COLLAPSERESET);
  bool open = item->Expanded();
  // TVE_TOGGLE is the collapse and expand bits together, so it is compared as a whole and tested
  // before either bit alone.
  if ((action & TVE_TOGGLE) == TVE_TOGGLE)
    open = !open;
  else if (action & TVE_EXPAND)
    open = true;
  else if (action & (TVE_COLLAPSE | TVE_COLLAPSERESET))
    open = false;
  else
    return false;
  if (open == item->Expanded()) return true;
  // For a toggle, handlers are told the direction it works out to, not the toggle itself.
  const uint32_t told = (action & TVE_TOGGLE) == TVE_TOGGLE ? (open ? TVE_EXPAND : TVE_COLLAPSE) : action;
  NMTREEVIEW nm;
  nm.action = told;
  FillItem(item, TVIF_HANDLE | TVIF_STATE | TVIF_PARAM, nm.itemNew);
  const HWND self = GetSafeHwnd();
  if (self && SendNotify(nm.hdr, TVN_ITEMEXPANDINGW)) return false;
  if (self && !bvui::IsWindow(self)) return false;
  // The handler may have deleted the item or its children. Handlers may also add children at this
  // point, and the expansion then shows them.
  if (!(item = Find(h)) || !item->first_child) return false;
  if (open) {
    // TVIS_EXPANDEDONCE stays set when the item is collapsed later, so it tells whether the item
    // was ever opened here.
    item->state |= TVIS_EXPANDED | TVIS_EXPANDEDONCE;
    layout_dirty_ = true;
  } else {
    item->state &= ~TVIS_EXPANDED;
    layout_dirty_ = true;
    // The caret does not stay hidden: it moves to the collapsed item.
    bool hidden = false;
    for (const Item* p = Find(caret_); p; p = p->parent)
      if (p->parent == item) hidden = true;
    if (hidden) SelectCaret(h, TVC_UNKNOWN);
  }
  Changed();
  // Collapsing can leave fewer rows than the old scroll position, so the top row is brought back
  // within them.
  top_row_ = std::clamp(top_row_, 0, std::max(0, VisibleRows() - 1));
  if (Item* now = Find(h)) {
    NMTREEVIEW done;
    done.action = told;
    FillItem(now, TVIF_HANDLE | TVIF_STATE | TVIF_PARAM, done.itemNew);
    if (self) SendNotify(done.hdr, TVN_ITEMEXPANDEDW);
  }
  return true;
}

bool TreeCtrl::EnsureVisible(HTREEITEM h) {
  Item* item = Find(h);
  if (!item) return false;
  // Handles are kept rather than pointers, since the handlers that Expand runs may delete items.
  std::vector<HTREEITEM> closed;
  for (Item* p = item->parent; p; p = p->parent)
    if (!p->Expanded()) closed.push_back(p->handle);
  // The list was gathered from the inside out, so going backwards opens the outermost ancestor
  // first.
  for (auto it = closed.rbegin(); it != closed.rend(); ++it) Expand(*it, TVE_EXPAND);
  if (!(item = Find(h))) return false;
  const int row = RowOf(item);
  // An ancestor whose expansion was refused keeps the item hidden.
  if (row < 0) return false;
  const int fit = std::max(1, static_cast<int>(GetVisibleCount()));
  // Scrolls no further than needed. With 10 rows fitting and row 0 on top, row 12 gives a new top
  // of 3, which shows rows 3 to 12; a row already in view leaves the scroll alone.
  int top = top_row_;
  if (row < top)
    top = row;
  else if (row >= top + fit)
    top = row - fit + 1;
  if (top != top_row_) ScrollTo(top, left_px_);
  return true;
}

int TreeCtrl::Depth(const Item* item) const {
  int depth = 0;
  for (const Item* p = item->parent; p; p = p->parent) ++depth;
  return depth;
}

int TreeCtrl::RowOf(const Item* item) const {
  EnsureLayout();
  return item->row;
}

HTREEITEM TreeCtrl::ItemAtRow(int row) const {
  EnsureLayout();
  if (row < 0 || row >= static_cast<int>(rows_.size())) return nullptr;
  return rows_[row]->handle;
}

int TreeCtrl::VisibleRows() const {
  EnsureLayout();
  return static_cast<int>(rows_.size());
}

void TreeCtrl::SetItemHeight(int height) {
  // The height is a divisor in GetVisibleCount and HitTest, so it must not become 0.
  item_height_ = std::max(height, 1);
  Changed();
}

void TreeCtrl::SetIndent(int indent) {
  indent_ = std::max(indent, 4);
  Changed();
}

void TreeCtrl::SetImageStrip(const QImage& strip, int width) {
  images_ = strip.convertToFormat(QImage::Format_ARGB32);
  // Magenta is the strip's transparent colour.
  for (int y = 0; y < images_.height(); ++y) {
    auto* row = reinterpret_cast<QRgb*>(images_.scanLine(y));
    for (int x = 0; x < images_.width(); ++x)
      if ((row[x] & 0xFFFFFF) == 0xFF00FF) row[x] = 0;
  }
  // A width of 0 means square images: a strip 64 by 16 then holds four of 16 pixels. An
  // image_width_ of 0 means that there are no images, and labels keep no room for them.
  image_width_ = images_.isNull() ? 0 : (width > 0 ? width : images_.height());
  Changed();
}

void TreeCtrl::ApplyStyle() { Changed(); }

// Marks the layout and the bars instead of working them out, so a run of inserts with no query in
// between costs one walk.
void TreeCtrl::Changed() {
  layout_dirty_ = true;
  bars_dirty_ = true;
  Invalidate();
}

// One walk in visible order gives every row and the widest label; the
// scroll bars follow.
void TreeCtrl::EnsureLayout() const {
  if (layout_dirty_) {
    layout_dirty_ = false;
    // Items the walk does not reach, those under a collapsed ancestor, keep -1, which RowOf's
    // callers read as hidden.
    for (auto& [handle, item] : items_) item->row = -1;
    rows_.clear();
    content_width_ = 0;
    for (Item* i = first_root_; i;) {
      i->row = static_cast<int>(rows_.size());
      rows_.push_back(i);
      content_width_ = std::max(content_width_, LabelLeft(i) + LabelWidth(i));
      if (i->Expanded() && i->first_child) {
        i = i->first_child;
        continue;
      }
      while (i && !i->next) i = i->parent;
      if (i) i = i->next;
    }
  }
  if (bars_dirty_ && Widget()) {
    // Cleared before the call, because UpdateScrollBars asks for rows and widths and so comes back
    // into this method. Without a widget the mark stays set for later.
    bars_dirty_ = false;
    const_cast<TreeCtrl*>(this)->UpdateScrollBars();
  }
}

int TreeCtrl::Border() const { return (GetStyle() & WS_BORDER) ? 1 : 0; }

RECT TreeCtrl::ContentRect() const {
  RECT r = GetClientRect();
  const int b = Border();
  r = {r.left + b, r.top + b, r.right - b, r.bottom - b};
  // isHidden tells whether the bar itself was hidden, so a bar that is wanted counts even while
  // the window is not on the screen yet.
  if (vbar_ && !vbar_->isHidden()) r.right -= vbar_->sizeHint().width();
  if (hbar_ && !hbar_->isHidden()) r.bottom -= hbar_->sizeHint().height();
  r.right = std::max(r.right, r.left);
  r.bottom = std::max(r.bottom, r.top);
  return r;
}

unsigned TreeCtrl::GetVisibleCount() const {
  // Counts whole rows: 100 pixels at a height of 18 give 5. It can be 0, which is why the
  // scrolling code uses at least 1.
  return static_cast<unsigned>(std::max(0, ContentRect().Height() / item_height_));
}

// The label's x in content coordinates, before scrolling. With an indent of 19, a child of a root
// with lines at the root is at level 2: 2 * 19 + 2 = 40, then 56 with check boxes and 74 with
// images 16 wide. HitTest takes the same steps back from the label.
int TreeCtrl::LabelLeft(const Item* item) const {
  const uint32_t style = GetStyle();
  int level = Depth(item);
  if (style & TVS_LINESATROOT && style & (TVS_HASLINES | TVS_HASBUTTONS)) ++level;
  int x = level * indent_ + 2;
  if (style & TVS_CHECKBOXES) x += kStateIconWidth;
  if (image_width_) x += image_width_ + 2;
  return x;
}

int TreeCtrl::LabelWidth(const Item* item) const {
  if (item->width < 0) {
    gdi::Font font = TreeFont();
    if (item->state & TVIS_BOLD) font.weight = gdi::FW_BOLD;
    const QFontMetrics metrics(font.ToQFont());
    // Measuring text is slow, so the width is kept in the item; the cast lets this const method
    // fill that cache.
    const_cast<Item*>(item)->width =
        metrics.horizontalAdvance(QString::fromStdWString(item->text)) + 2 * kLabelPadding;
  }
  return item->width;
}

int TreeCtrl::ContentWidth() const {
  EnsureLayout();
  return content_width_;
}

bool TreeCtrl::GetItemRect(HTREEITEM h, RECT* rect, bool textOnly) const {
  const Item* item = Find(h);
  if (!item || !rect) return false;
  const int row = RowOf(item);
  if (row < 0) return false;
  const int b = Border();
  // Items scrolled out of view still get a rectangle: row 3 with row 5 on top lies two rows above
  // the content. Failure is for unknown and hidden items.
  const int top = b + (row - top_row_) * item_height_;
  if (textOnly) {
    const int left = b + LabelLeft(item) - left_px_;
    *rect = {left, top, left + LabelWidth(item), top + item_height_};
  } else {
    *rect = {b, top, ContentRect().right, top + item_height_};
  }
  return true;
}

HTREEITEM TreeCtrl::HitTest(POINT p, uint32_t* flags) const {
  uint32_t f = 0;
  HTREEITEM found;
  const RECT client = ContentRect();
  // A point outside the content yields no item, and a corner sets two flags at once.
  if (p.y < client.top)
    f |= TVHT_ABOVE;
  else if (p.y >= client.bottom)
    f |= TVHT_BELOW;
  if (p.x < client.left)
    f |= TVHT_TOLEFT;
  else if (p.x >= client.right)
    f |= TVHT_TORIGHT;
  if (!f) {
    const Item* item = Find(ItemAtRow(top_row_ + (p.y - client.top) / item_height_));
    if (!item) {
      f = TVHT_NOWHERE;
    } else {
      found = item->handle;
      const uint32_t style = GetStyle();
      // The scroll offset is added so that x compares directly with LabelLeft.
      const int x = p.x - client.left + left_px_;
      int label = LabelLeft(item);
      const int image_left = label - (image_width_ ? image_width_ + 2 : 0);
      const int state_left = image_left - (style & TVS_CHECKBOXES ? kStateIconWidth : 0);
      const int depth =
          Depth(item) + (style & TVS_LINESATROOT && style & (TVS_HASLINES | TVS_HASBUTTONS) ? 1 : 0);
      const int button_left = (depth - 1) * indent_;
      // The zones are tested from right to left, so each test needs just its left edge. With the
      // label at 74, images of 16 and check boxes, the icon starts at 56, the check box at 40, and
      // the button's column runs from 19 to 38.
      if (x >= label + LabelWidth(item))
        f = TVHT_ONITEMRIGHT;
      else if (x >= label)
        f = TVHT_ONITEMLABEL;
      else if (x >= image_left && image_width_)
        f = TVHT_ONITEMICON;
      else if (x >= state_left && style & TVS_CHECKBOXES)
        f = TVHT_ONITEMSTATEICON;
      else if (depth > 0 && style & TVS_HASBUTTONS && item->first_child && x >= button_left &&
               x < button_left + indent_)
        f = TVHT_ONITEMBUTTON;
      else
        f = TVHT_ONITEMINDENT;
      if (style & TVS_FULLROWSELECT && f == TVHT_ONITEMRIGHT) f = TVHT_ONITEMLABEL;
    }
  }
  if (flags) *flags = f;
  return found;
}

// The place where scroll requests from bars, keys, wheel and messages meet. Callers may pass
// values beyond either end, since both are clamped here; an unchanged position returns without
// repainting.
void TreeCtrl::ScrollTo(int top_row, int left_px) {
  const int fit = std::max(1, static_cast<int>(GetVisibleCount()));
  const int rows = VisibleRows();
  top_row = std::clamp(top_row, 0, std::max(0, rows - fit));
  const int width = ContentWidth();
  left_px =
      (GetStyle() & TVS_NOHSCROLL) ? 0 : std::clamp(left_px, 0, std::max(0, width - ContentRect().Width()));
  if (top_row == top_row_ && left_px == left_px_) return;
  top_row_ = top_row;
  left_px_ = left_px;
  UpdateScrollBars();
  Invalidate();
}

void TreeCtrl::UpdateScrollBars() {
  if (!vbar_ || !hbar_ || !Widget()) return;
  // Cleared before EnsureLayout, which would otherwise call this method again.
  bars_dirty_ = false;
  EnsureLayout();
  // Setting a range or a value makes the bars emit valueChanged; the flag keeps that from
  // scrolling until both bars are consistent.
  syncing_bars_ = true;
  const int b = Border();
  RECT client = GetClientRect();
  client = {client.left + b, client.top + b, client.right - b, client.bottom - b};
  const int vw = vbar_->sizeHint().width(), hh = hbar_->sizeHint().height();
  const int rows = VisibleRows();
  const int width = ContentWidth();
  bool need_v = rows * item_height_ > client.Height();
  bool need_h = !(GetStyle() & TVS_NOHSCROLL) && width > client.Width() - (need_v ? vw : 0);
  // Each bar takes room from the other. Five rows of 18 need 90 pixels and fit in 100, but not in
  // the 84 left by a horizontal bar 16 high. No third test is needed, as need_h is already true
  // here.
  if (need_h && !need_v) need_v = rows * item_height_ > client.Height() - hh;
  vbar_->setVisible(need_v);
  hbar_->setVisible(need_h);
  // Read after the bars are shown or hidden, because ContentRect subtracts the ones in use.
  const RECT content = ContentRect();
  const int fit = std::max(1, content.Height() / item_height_);
  top_row_ = std::clamp(top_row_, 0, std::max(0, rows - fit));
  // Without a horizontal bar the content returns to the left edge, since the user would have no
  // bar to bring it back.
  left_px_ = need_h ? std::clamp(left_px_, 0, std::max(0, width - content.Width())) : 0;
  if (need_v) {
    vbar_->setGeometry(client.right - vw, client.top, vw, client.Height() - (need_h ? hh : 0));
    vbar_->setRange(0, std::max(0, rows - fit));
    vbar_->setPageStep(fit);
    vbar_->setValue(top_row_);
  }
  if (need_h) {
    hbar_->setGeometry(client.left, client.bottom - hh, client.Width() - (need_v ? vw : 0), hh);
    hbar_->setRange(0, std::max(0, width - content.Width()));
    hbar_->setPageStep(std::max(1, content.Width()));
    hbar_->setSingleStep(kLineStep);
    hbar_->setValue(left_px_);
  }
  syncing_bars_ = false;
}

void TreeCtrl::DrawDragBand(const RECT& rect) {
  has_band_ = true;
  band_ = rect;
  Invalidate();
}

void TreeCtrl::EraseDragBand() {
  if (!has_band_) return;
  has_band_ = false;
  Invalidate();
}

// ---- Painting --------------------------------------------------------------------

void TreeCtrl::Paint() {
  EnsureLayout();
  gdi::PaintDC dc(*this);
  const RECT content = ContentRect();
  const gdi::COLORREF window = gdi::GetSysColor(gdi::COLOR_WINDOW);
  const gdi::COLORREF text = gdi::GetSysColor(gdi::COLOR_WINDOWTEXT);
  const QPalette palette = QApplication::palette();
  const gdi::COLORREF highlight = gdi::FromQColor(palette.color(QPalette::Active, QPalette::Highlight));
  const gdi::COLORREF highlight_text =
      gdi::FromQColor(palette.color(QPalette::Active, QPalette::HighlightedText));
  const gdi::COLORREF inactive = gdi::FromQColor(palette.color(QPalette::Inactive, QPalette::Button));
  // Fills the whole client area, because nothing else clears it: WM_ERASEBKGND just answers 1 and
  // the widget is marked as painting opaquely.
  dc.FillSolidRect(GetClientRect(), window);
  const uint32_t style = GetStyle();
  const bool focused = HasFocus();
  const bool lines_at_root = style & TVS_LINESATROOT && style & (TVS_HASLINES | TVS_HASBUTTONS);
  dc.SetBkMode(gdi::TRANSPARENT);
  // The rows are drawn in content coordinates, inside the border.
  QPainter& painter = dc.Painter();
  painter.save();
  painter.setClipRect(content.left, content.top, content.Width(), content.Height());
  painter.translate(content.left, content.top);
  // One more than the whole rows, for the row cut off at the bottom.
  const int fit = static_cast<int>(GetVisibleCount()) + 1;
  for (int r = 0; r < fit; ++r) {
    const Item* item = Find(ItemAtRow(top_row_ + r));
    if (!item) break;
    const int top = r * item_height_, mid = top + item_height_ / 2;
    const int depth = Depth(item) + (lines_at_root ? 1 : 0);
    // Lines: to the parent's column and on to the next sibling.
    if (style & TVS_HASLINES) {
      dc.SelectPen({gdi::PS_DOT, 1, gdi::RGB(128, 128, 128)});
      if (depth > 0) {
        const int cx = (depth - 1) * indent_ + indent_ / 2 - left_px_;
        // The first root has nothing above it, so its line starts at the middle of the row; a last
        // sibling's line ends there.
        dc.MoveTo(cx, (item->prev || item->parent) ? top : mid);
        dc.LineTo(cx, item->next ? top + item_height_ : mid);
        dc.MoveTo(cx, mid);
        dc.LineTo(cx + indent_ / 2, mid);
      }
      // Continues the lines of ancestors that have further siblings below this row. At depth 3 the
      // item's own column is 2, its parent's 1 and its grandparent's 0.
      int column = depth - 2;
      for (const Item* p = item->parent; p && column >= 0; p = p->parent, --column)
        if (p->next) {
          const int cx = column * indent_ + indent_ / 2 - left_px_;
          dc.MoveTo(cx, top);
          dc.LineTo(cx, top + item_height_);
        }
    }
    if (style & TVS_HASBUTTONS && item->first_child && depth > 0) {
      const int cx = (depth - 1) * indent_ + indent_ / 2 - left_px_;
      dc.SelectPen({gdi::PS_SOLID, 1, gdi::RGB(128, 128, 128)});
      dc.SelectBrush({window, false});
      // The box is 9 pixels wide, from cx - 4 to cx + 4; a collapsed item gets the upright stroke
      // that turns the minus into a plus.
      dc.Rectangle(cx - 4, mid - 4, cx + 5, mid + 5);
      dc.SelectPen({gdi::PS_SOLID, 1, text});
      dc.MoveTo(cx - 2, mid);
      dc.LineTo(cx + 3, mid);
      if (!item->Expanded()) {
        dc.MoveTo(cx, mid - 2);
        dc.LineTo(cx, mid + 3);
      }
    }
    int x = LabelLeft(item) - left_px_;
    if (image_width_) {
      const bool selected = item->state & TVIS_SELECTED;
      const int index = selected ? item->selected_image : item->image;
      const int image_x = x - image_width_ - 2;
      // An index outside the strip draws nothing, though its room stays empty: in a strip 64 wide
      // with images of 16, index 3 fits and 4 does not.
      if (index >= 0 && (index + 1) * image_width_ <= images_.width())
        dc.Painter().drawImage(QPoint(image_x, top + (item_height_ - images_.height()) / 2), images_,
                               QRect(index * image_width_, 0, image_width_, images_.height()));
    }
    RECT label{x, top, x + LabelWidth(item), top + item_height_};
    if (style & TVS_FULLROWSELECT) label.right = content.Width();
    const bool shown_selected = item->state & (TVIS_SELECTED | TVIS_DROPHILITED);
    gdi::COLORREF colour = text;
    // Without focus the selection shows just under TVS_SHOWSELALWAYS, and then in the inactive
    // colour with ordinary text. A drop target gets the full highlight in either case.
    if (shown_selected && (focused || style & TVS_SHOWSELALWAYS || item->state & TVIS_DROPHILITED)) {
      const bool active = focused || item->state & TVIS_DROPHILITED;
      dc.FillSolidRect({label.left, label.top + 1, label.right, label.bottom - 1},
                       active ? highlight : inactive);
      if (active) colour = highlight_text;
    }
    if (item->state & TVIS_CUT) colour = gdi::RGB(128, 128, 128);
    gdi::Font font = TreeFont();
    if (item->state & TVIS_BOLD) font.weight = gdi::FW_BOLD;
    dc.SelectFont(font);
    dc.SetTextColor(colour);
    RECT text_rect{label.left + kLabelPadding, label.top, label.right, label.bottom};
    dc.DrawText(item->text, text_rect,
                gdi::DT_LEFT | gdi::DT_VCENTER | gdi::DT_SINGLELINE | gdi::DT_NOPREFIX);
    if (focused && item->handle == caret_) {
      dc.SelectPen({gdi::PS_DOT, 1, text});
      dc.SelectBrush({0, true});
      dc.Rectangle(label.left, label.top + 1, label.right, label.bottom - 1);
    }
  }
  painter.restore();
  if (style & WS_BORDER) {
    dc.SelectPen({gdi::PS_SOLID, 1, gdi::RGB(128, 128, 128)});
    dc.SelectBrush({0, true});
    const RECT client = GetClientRect();
    dc.Rectangle(client.left, client.top, client.right, client.bottom);
  }
  if (has_band_) {
    // The band's border inverts what is under it.
    painter.save();
    painter.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
    painter.setPen(QPen(Qt::white, 1));
    painter.setBrush(Qt::NoBrush);
    // Drawn after the translation is undone, so the band is in client coordinates, unlike the
    // rows.
    painter.drawRect(band_.left, band_.top, std::max(band_.Width(), 0), std::max(band_.Height(), 0));
    painter.restore();
  }
}

// ---- Messages ---------------------------------------------------------------------

LRESULT TreeCtrl::WindowProc(uint32_t msg, WPARAM wparam, LPARAM lparam) {
  if (msg == WM_NOTIFY) return Window::WindowProc(msg, wparam, lparam);
  if (const MessageMap* map = GetMessageMap(); map && map->FindMessage(msg))
    return Window::WindowProc(msg, wparam, lparam);
  return DefTreeProc(msg, wparam, lparam);
}

LRESULT TreeCtrl::DefTreeProc(uint32_t msg, WPARAM wparam, LPARAM lparam) {
  const POINT point{GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)};
  switch (msg) {
    case WM_PAINT: Paint(); return 0;
    case WM_ERASEBKGND: return 1;
    // Asks a dialog to leave arrow keys and characters to the tree instead of using them to move
    // between controls.
    case WM_GETDLGCODE: return DLGC_WANTARROWS | DLGC_WANTCHARS;
    case WM_SIZE: UpdateScrollBars(); return 0;
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN: OnPress(msg, wparam, point); return 0;
    case WM_MOUSEMOVE: OnTrackMove(wparam, point); return 0;
    case WM_LBUTTONUP:
    case WM_RBUTTONUP: OnTrackRelease(); return 0;
    case WM_LBUTTONDBLCLK: {
      uint32_t flags = 0;
      const HTREEITEM item = HitTest(point, &flags);
      NMHDR hdr;
      // A nonzero answer means that the parent dealt with the double click, and the item then
      // keeps its state.
      if (SendNotify(hdr, NM_DBLCLK) == 0 && item && (flags & (TVHT_ONITEM | TVHT_ONITEMBUTTON)))
        Expand(item, TVE_TOGGLE);
      return 0;
    }
    case WM_RBUTTONDBLCLK: {
      NMHDR hdr;
      SendNotify(hdr, NM_RDBLCLK);
      return 0;
    }
    case WM_CANCELMODE: EndTracking(); return 0;
    case WM_SETFOCUS: {
      Invalidate();
      NMHDR hdr;
      SendNotify(hdr, NM_SETFOCUS);
      return 0;
    }
    case WM_KILLFOCUS: {
      EndTracking();
      Invalidate();
      NMHDR hdr;
      SendNotify(hdr, NM_KILLFOCUS);
      return 0;
    }
    case WM_KEYDOWN: OnKey(static_cast<uint32_t>(wparam)); return 0;
    case WM_CHAR: OnChar(static_cast<wchar_t>(wparam)); return 0;
    case WM_CONTEXTMENU:
      // As a child window does by default: the parent shows the menu.
      return GetParent() && GetParent()->IsWindow() ? GetParent()->SendMessage(msg, wparam, lparam) : 0;
    case WM_VSCROLL: {
      const int fit = std::max(1, static_cast<int>(GetVisibleCount()));
      int top = top_row_;
      switch (LOWORD(wparam)) {
        case SB_LINEUP: --top; break;
        case SB_LINEDOWN: ++top; break;
        case SB_PAGEUP: top -= fit; break;
        case SB_PAGEDOWN: top += fit; break;
        case SB_THUMBPOSITION:
        case SB_THUMBTRACK: top = static_cast<int16_t>(HIWORD(wparam)); break;
        case SB_TOP: top = 0; break;
        // One past the last row on purpose; ScrollTo brings it back to the last full page.
        case SB_BOTTOM: top = VisibleRows(); break;
        default: break;
      }
      ScrollTo(top, left_px_);
      return 0;
    }
    case WM_HSCROLL: {
      const int page = std::max(kLineStep, ContentRect().Width());
      int left = left_px_;
      switch (LOWORD(wparam)) {
        case SB_LINELEFT: left -= kLineStep; break;
        case SB_LINERIGHT: left += kLineStep; break;
        case SB_PAGELEFT: left -= page; break;
        case SB_PAGERIGHT: left += page; break;
        case SB_THUMBPOSITION:
        case SB_THUMBTRACK: left = static_cast<int16_t>(HIWORD(wparam)); break;
        case SB_TOP: left = 0; break;
        case SB_BOTTOM: left = ContentWidth(); break;
        default: break;
      }
      ScrollTo(top_row_, left);
      return 0;
    }
    case WM_MOUSEWHEEL: {
      const int steps = GET_WHEEL_DELTA_WPARAM(wparam) / WHEEL_DELTA;
      // Three rows per notch, upwards for a positive delta: a delta of 240 is two notches and
      // moves six rows up.
      ScrollTo(top_row_ - 3 * steps, left_px_);
      return 0;
    }
    default: return Window::DefWindowProc(msg, wparam, lparam);
  }
}

void TreeCtrl::OnPress(uint32_t msg, WPARAM, POINT point) {
  const bool right = msg == WM_RBUTTONDOWN;
  uint32_t flags = 0;
  const HTREEITEM item = HitTest(point, &flags);
  const HWND self = GetSafeHwnd();
  if (!HasFocus()) SetFocus();
  if (!right && item && (flags & TVHT_ONITEMBUTTON)) {
    Expand(item, TVE_TOGGLE);
    // A press on the button is finished here: it neither moves the caret nor starts a click or a
    // drag.
    return;
  }
  const bool on_item =
      item && (flags & TVHT_ONITEM || (GetStyle() & TVS_FULLROWSELECT && flags & TVHT_ONITEMRIGHT));
  if (!right && on_item) {
    if (GetStyle() & TVS_CHECKBOXES && flags & TVHT_ONITEMSTATEICON) {
      // The check box: the state image index in bits 12 to 15, 1 clear, 2 checked.
      const uint32_t state = GetItemState(item, 0xF000);
      // Only the checked index turns into clear; an item with no state image yet becomes checked.
      // The qualified call runs this class's method even where a derived class has its own.
      TreeCtrl::SetItemState(item, (state == 0x2000 ? 0x1000u : 0x2000u), 0xF000);
    }
    SelectCaret(item, TVC_BYMOUSE);
    if (!bvui::IsWindow(self)) return;
  }
  press_.active = true;
  press_.right = right;
  // A press beside the items is tracked too, with no item: its release still sends a click, but it
  // cannot start a drag. A right press remembers its item without moving the caret.
  press_.item = on_item ? item : HTREEITEM();
  press_.point = point;
  CaptureMouse();
}

void TreeCtrl::OnTrackMove(WPARAM, POINT point) {
  if (!press_.active) return;
  // The mouse has to go beyond the distance on one axis: with a distance of 10, a move of 10 is
  // still a click and 11 starts a drag.
  if (std::abs(point.x - press_.point.x) <= DragDistanceX() &&
      std::abs(point.y - press_.point.y) <= DragDistanceY())
    return;
  const Press press = press_;
  // Tracking ends before the notification, so the handler is free to capture the mouse for its own
  // drag, and the later button release sends no click.
  EndTracking();
  // The item may have been deleted since the press.
  if (press.item && IsItem(press.item) && !(GetStyle() & TVS_DISABLEDRAGDROP))
    NotifyItem(press.right ? TVN_BEGINRDRAGW : TVN_BEGINDRAGW, press.item, true, press.point);
}

void TreeCtrl::OnTrackRelease() {
  if (!press_.active) return;
  const Press press = press_;
  EndTracking();
  NMHDR hdr;
  const HWND self = GetSafeHwnd();
  const LRESULT answer = SendNotify(hdr, press.right ? NM_RCLICK : NM_CLICK);
  // A nonzero answer to NM_RCLICK means that the click was dealt with and no menu is wanted.
  if (press.right && answer == 0 && bvui::IsWindow(self) && GetParent()) {
    // The context menu goes to the parent (the default handling of a window
    // passes it on) at the press's place on the screen.
    const POINT screen = ClientToScreen(press.point);
    GetParent()->SendMessage(WM_CONTEXTMENU, self, PointToLParam(screen.x, screen.y));
  }
}

void TreeCtrl::EndTracking() {
  if (!press_.active) return;
  // Reset before the release, so that a message caused by losing the capture finds the tracking
  // already over.
  press_ = {};
  ReleaseMouseCapture();
}

// Typing finds an item: the next visible one (after the caret, around to
// the top) whose text starts with what was typed lately, case aside; the
// same letter again steps on through the items that start with it.
void TreeCtrl::OnChar(wchar_t ch) {
  // Control characters such as Enter, Escape and Backspace are not part of a name.
  if (ch < 0x20 || ch == 0x7F) return;
  const auto now = std::chrono::steady_clock::now();
  if (now - typed_at_ > std::chrono::milliseconds(kTypeAheadMs)) typed_.clear();
  typed_at_ = now;
  const std::wstring letter(1, ch);
  // True while the text typed so far is one letter repeated and the new one is that letter again.
  // After "b", another "b" looks for "b" beyond the caret, while "a" makes the prefix "ba" and
  // starts at the caret item itself.
  const bool repeat = !typed_.empty() && bvtext::SameName(typed_, std::wstring(typed_.size(), typed_[0])) &&
                      bvtext::SameName(std::wstring_view(typed_).substr(0, 1), letter);
  typed_ += ch;
  if (FindTyped(repeat ? letter : typed_, !repeat && typed_.size() > 1)) return;
  // Nothing starts so: the letter starts a new search.
  if (typed_.size() > 1) {
    typed_ = letter;
    FindTyped(typed_, false);
  }
}

bool TreeCtrl::FindTyped(const std::wstring& prefix, bool fromCaret) {
  // Brings the layout up to date, on which the direct reads of row and rows_ below rely.
  const int rows = VisibleRows();
  if (rows == 0) return false;
  const Item* caret = Find(caret_);
  // A longer prefix may still be the caret item's; otherwise the search
  // starts after it.
  const int at = caret ? caret->row : -1;  // -1 also for a hidden caret
  const int begin = at < 0 ? 0 : at + (fromCaret ? 0 : 1);
  for (int k = 0; k < rows; ++k) {
    // Wraps past the end: with 5 rows and the caret on row 3, a search beginning after it tries 4,
    // 0, 1, 2 and last 3 itself.
    const Item* item = rows_[(begin + k) % rows];
    if (bvtext::NameStartsWith(item->text, prefix)) {
      if (item->handle != caret_) SelectCaret(item->handle, TVC_BYKEYBOARD);
      // A match counts as found even when it is the caret already or the move was refused, so
      // OnChar keeps the typed text.
      return true;
    }
  }
  return false;
}

void TreeCtrl::OnKey(uint32_t vk) {
  NMTVKEYDOWN nm;
  nm.wVKey = static_cast<uint16_t>(vk);
  const HWND self = GetSafeHwnd();
  // The parent hears of the key before the tree acts on it. The answer is not used, but the window
  // may be gone afterwards.
  SendNotify(nm.hdr, TVN_KEYDOWN);
  if (!bvui::IsWindow(self)) return;
  if (KeyState(VK_CONTROL)) {
    // With control held the keys scroll and leave the caret where it is.
    switch (vk) {
      case VK_UP: DefTreeProc(WM_VSCROLL, SB_LINEUP, 0); return;
      case VK_DOWN: DefTreeProc(WM_VSCROLL, SB_LINEDOWN, 0); return;
      case VK_PRIOR: DefTreeProc(WM_VSCROLL, SB_PAGEUP, 0); return;
      case VK_NEXT: DefTreeProc(WM_VSCROLL, SB_PAGEDOWN, 0); return;
      case VK_HOME: DefTreeProc(WM_VSCROLL, SB_TOP, 0); return;
      case VK_END: DefTreeProc(WM_VSCROLL, SB_BOTTOM, 0); return;
      case VK_LEFT: DefTreeProc(WM_HSCROLL, SB_LINELEFT, 0); return;
      case VK_RIGHT: DefTreeProc(WM_HSCROLL, SB_LINERIGHT, 0); return;
      // Other keys with control held go on to the ordinary handling below.
      default: break;
    }
  }
  Item* caret = Find(caret_);
  const int fit = std::max(1, static_cast<int>(GetVisibleCount()));
  // Ignores an empty handle, which is what the neighbour and row queries give at either end and in
  // an empty tree.
  auto move_to = [this](HTREEITEM to) {
    if (to) SelectCaret(to, TVC_BYKEYBOARD);
  };
  switch (vk) {
    case VK_UP: move_to(caret ? GetPrevVisibleItem(caret_) : GetFirstVisibleItem()); break;
    case VK_DOWN: move_to(caret ? GetNextVisibleItem(caret_) : GetFirstVisibleItem()); break;
    case VK_HOME: move_to(GetRootItem()); break;
    case VK_END: move_to(ItemAtRow(VisibleRows() - 1)); break;
    // A page keeps one row in common: with 10 rows fitting, the caret goes from row 25 to 16, and
    // Page Down takes it from 25 to 34. Both stop at the first or last row.
    case VK_PRIOR: move_to(ItemAtRow(std::max(0, (caret ? RowOf(caret) : 0) - fit + 1))); break;
    case VK_NEXT: {
      const int rows = VisibleRows();
      move_to(ItemAtRow(std::min(rows - 1, (caret ? RowOf(caret) : 0) + fit - 1)));
      break;
    }
    case VK_LEFT:
      // Left first closes an open item, then goes to the parent, and at a closed root scrolls
      // sideways. Right mirrors this: open, then first child, then scroll.
      if (caret && caret->Expanded() && caret->first_child)
        Expand(caret_, TVE_COLLAPSE);
      else if (caret && caret->parent)
        move_to(caret->parent->handle);
      else
        ScrollTo(top_row_, left_px_ - kLineStep);
      break;
    case VK_RIGHT:
      if (caret && caret->first_child && !caret->Expanded())
        Expand(caret_, TVE_EXPAND);
      else if (caret && caret->first_child)
        move_to(caret->first_child->handle);
      else
        ScrollTo(top_row_, left_px_ + kLineStep);
      break;
    case VK_ADD:
      if (caret) Expand(caret_, TVE_EXPAND);
      break;
    case VK_SUBTRACT:
      if (caret) Expand(caret_, TVE_COLLAPSE);
      break;
    case VK_RETURN: {
      NMHDR hdr;
      SendNotify(hdr, NM_RETURN);
      break;
    }
    case VK_SPACE:
      if (caret && GetStyle() & TVS_CHECKBOXES) {
        const uint32_t state = GetItemState(caret_, 0xF000);
        TreeCtrl::SetItemState(caret_, (state == 0x2000 ? 0x1000u : 0x2000u), 0xF000);
      }
      break;
    default: break;
  }
}

}  // namespace bvui
