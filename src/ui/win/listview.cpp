/*
 * Implements a list with columns that is driven by Win32 list-view messages and drawn with Qt.
 * Members that change the list pack their arguments into LVM_ messages; WindowProc hands these to
 * private helpers, which change the shared items_, columns_, top_ and anchor_ and ask for a
 * repaint. Mouse and keyboard selection both go through SelectByUser to ChangeState, which asks
 * the parent before a change and tells it afterwards. A virtual list keeps row states here but
 * fetches its texts through AskText. Notifications run the parent's code in the middle of an
 * operation, so ChangeState, Delete and Paint check their row again afterwards.
 */
#include "ui/win/listview.h"

#include <QColor>
#include <QFontMetrics>
#include <QPainter>
#include <QPalette>
#include <QWidget>
#include <algorithm>
#include <cstdlib>

#include "platform/sys/keyboard.h"
#include "ui/win/cursor.h"
#include "ui/win/internal/windowwidget.h"

namespace bvui {

namespace {

// The room beside a text in its cell, and in the header's title.
constexpr int kTextPad = 12;
// How near the right edge of a column title the mouse grabs it.
constexpr int kEdgeGrab = 4;

// Labels are users' texts: case folds by Unicode's rules, whatever the
// locale.
bool SameTextIgnoringCase(const std::wstring& label, const std::wstring& text, bool prefix) {
  // With `prefix` an empty `text` matches any label; without it, only an empty label.
  const QString a = QString::fromStdWString(label), b = QString::fromStdWString(text);
  return prefix ? a.startsWith(b, Qt::CaseInsensitive) : a.compare(b, Qt::CaseInsensitive) == 0;
}

QString ToQ(const std::wstring& text) { return QString::fromStdWString(text); }

}  // namespace

// The list's widget keeps the modifiers of the key being handled, so that
// the keys select as the modifiers held with them say.
class ListViewWidget : public WindowWidget {
 public:
  ListViewWidget(ListView& list, QWidget* parent) : WindowWidget(list, parent), list_(list) {}

 protected:
  void keyPressEvent(QKeyEvent* e) override {
    // The flags hold only while the base handler runs, which is when KeyDown reads them. A
    // WM_KEYDOWN sent outside this call therefore counts as a key without modifiers.
    list_.shiftHeld_ = e->modifiers() & Qt::ShiftModifier;
    list_.ctrlHeld_ = e->modifiers() & Qt::ControlModifier;
    WindowWidget::keyPressEvent(e);
    list_.shiftHeld_ = list_.ctrlHeld_ = false;
  }

 private:
  ListView& list_;
};

// ---- ListHeader ------------------------------------------------------------------------------

LRESULT ListHeader::WindowProc(uint32_t msg, WPARAM wparam, LPARAM lparam) {
  switch (msg) {
    case HDM_GETITEMCOUNT:
      return static_cast<LRESULT>(list_.columns_.size());
    case WM_PAINT:
      Paint();
      return 0;
    // Adds up the widths from the left and tests the edge of a title before its body, so a press
    // close to an edge on either side drags instead of clicking. With widths 100 and 80, x = 97
    // and x = 103 both drag column 0, while x = 150 clicks column 1.
    case WM_LBUTTONDOWN: {
      const int x = GET_X_LPARAM(lparam);
      int right = 0;
      for (size_t c = 0; c < list_.columns_.size(); ++c) {
        const int left = right;
        right += list_.columns_[c].width;
        if (std::abs(x - right) <= kEdgeGrab) {
          dragging_ = static_cast<int>(c);
          dragStart_ = x;
          dragWidth_ = list_.columns_[c].width;
          // Capture keeps the moves and the release coming here when the pointer leaves the header
          // during a drag.
          SetCapture();
          return 0;
        }
        if (x >= left && x < right) {
          NMLISTVIEW record;
          record.iSubItem = static_cast<int>(c);
          record.ptAction = {x, GET_Y_LPARAM(lparam)};
          list_.Notify(LVN_COLUMNCLICK, record);
          return 0;
        }
      }
      return 0;
    }
    case WM_MOUSEMOVE: {
      const int x = GET_X_LPARAM(lparam);
      // The width is worked out from the press, not from the previous move, so clamping at 0
      // leaves no error behind when the pointer comes back. A column 100 wide, grabbed at x = 98
      // and pulled to x = 130, becomes 100 + 130 - 98 = 132. The index is tested again because
      // columns_ may have changed since the press.
      if (dragging_ >= 0 && static_cast<size_t>(dragging_) < list_.columns_.size()) {
        list_.SetColumnWidth(dragging_, std::max(0, dragWidth_ + x - dragStart_));
        return 0;
      }
      // Over the edge of a title the pointer shows that it may be dragged.
      bool edge = false;
      int right = 0;
      for (const ListView::Column& c : list_.columns_) {
        right += c.width;
        edge = edge || std::abs(x - right) <= kEdgeGrab;
      }
      SetCursor(edge ? LoadStandardCursor(IDC_SIZEWE) : nullptr);
      return 0;
    }
    case WM_LBUTTONUP:
      if (dragging_ >= 0) {
        dragging_ = -1;
        ReleaseCapture();
      }
      return 0;
    default:
      return Window::WindowProc(msg, wparam, lparam);
  }
}

void ListHeader::Paint() {
  QPainter* p = ActivePainter();
  if (!p || !Widget()) return;
  const QPalette& pal = Widget()->palette();
  const int h = Widget()->height();
  p->fillRect(Widget()->rect(), pal.color(QPalette::Button));
  p->setPen(pal.color(QPalette::ButtonText));
  int x = 0;
  for (const ListView::Column& c : list_.columns_) {
    const QRect cell(x, 0, c.width, h);
    // The clip keeps a long title out of the next column. It is lifted again before the separator
    // is drawn.
    p->setClipRect(cell);
    p->drawText(cell.adjusted(kTextPad / 2, 0, -kTextPad / 2, 0), Qt::AlignVCenter | Qt::AlignLeft, ToQ(c.title));
    p->setClipping(false);
    p->setPen(pal.color(QPalette::Mid));
    // The separator takes the last pixel of the column itself, so the cells need no gap between
    // them.
    p->drawLine(x + c.width - 1, 2, x + c.width - 1, h - 3);
    p->setPen(pal.color(QPalette::ButtonText));
    x += c.width;
  }
  p->setPen(pal.color(QPalette::Mid));
  p->drawLine(0, h - 1, Widget()->width(), h - 1);
}

// ---- ListView --------------------------------------------------------------------------------

ListView::ListView() = default;

ListView::~ListView() {
  // The header goes with the window; its object must outlive the widget.
  DestroyWindow();
}

QWidget* ListView::CreateWidget(QWidget* parent) { return new ListViewWidget(*this, parent); }

void ListView::PreCreate() {
  // Paint fills the whole rectangle itself, so Qt need not clear it first.
  Widget()->setAutoFillBackground(false);
  header_ = std::make_unique<ListHeader>(*this);
  header_->Create(this, {0, 0, Widget()->width(), HeaderHeight()}, 0);
  // Neither child takes the focus, so the keys stay with the list after a click on a title or on
  // the scroll bar.
  header_->Widget()->setFocusPolicy(Qt::NoFocus);
  scroll_ = std::make_unique<ScrollBar>(true);
  // The bar starts empty and hidden. ScrollTo gives it its place and shows it once the rows no
  // longer fit.
  scroll_->Create(this, {0, 0, 0, 0}, 0);
  scroll_->Widget()->setFocusPolicy(Qt::NoFocus);
  scroll_->ShowWindow(SW_HIDE);
}

int ListView::HeaderHeight() const {
  return Widget() ? QFontMetrics(Widget()->font()).height() + 8 : 0;
}

// Without a widget the answer is 1 and not 0, because row heights are used as divisors.
int ListView::RowHeight() const { return Widget() ? QFontMetrics(Widget()->font()).height() + 4 : 1; }

int ListView::TextWidth(const std::wstring& text) const {
  return Widget() ? QFontMetrics(Widget()->font()).horizontalAdvance(ToQ(text)) : 0;
}

int ListView::VisibleRows() const {
  if (!Widget()) return 0;
  // Counts whole rows only: a height of 200 with a header of 24 and rows of 20 gives 176 / 20 = 8.
  // The minimum of 1 lets paging move even in a window too low for one row.
  return std::max(1, (Widget()->height() - HeaderHeight()) / RowHeight());
}

int ListView::HitTest(POINT point) const {
  if (!Widget() || point.y < HeaderHeight() || point.x < 0) return -1;
  // With top_ = 10, a header of 24 and rows of 20, y = 75 gives 10 + 51 / 20 = row 12. The column
  // widths play no part, so a point to the right of the last column still hits its row; a point
  // below the last row gives -1.
  const int row = top_ + (point.y - HeaderHeight()) / RowHeight();
  return row < static_cast<int>(items_.size()) ? row : -1;
}

// Has to run after a change of size or of the number of rows, since both change how far the list
// can scroll. Passing top_ back to ScrollTo keeps the position where it is still valid and pulls
// it into range where it is not.
void ListView::Layout() {
  if (!Widget()) return;
  if (header_ && header_->Widget()) header_->MoveWindow({0, 0, Widget()->width(), HeaderHeight()});
  ScrollTo(top_);
}

void ListView::ScrollTo(int top) {
  const int count = static_cast<int>(items_.size()), rows = VisibleRows();
  // The limit keeps the last page full: 50 rows with 8 visible allow top_ to reach 42. A list that
  // fits stays at 0. Nothing is repainted here; callers such as Scroll and EnsureVisible do that.
  top_ = std::clamp(top, 0, std::max(0, count - rows));
  if (!scroll_ || !scroll_->Widget() || !Widget()) return;
  const bool needed = count > rows;
  if (needed) {
    const int width = scroll_->Widget()->sizeHint().width();
    scroll_->MoveWindow({Widget()->width() - width, HeaderHeight(), Widget()->width(), Widget()->height()});
    // By Win32's rule a range of 0 to count - 1 with a page of `rows` ends the thumb at count -
    // rows, the same limit as the clamp above.
    scroll_->SetScrollInfo(0, count - 1, rows, top_);
  }
  if (needed != scroll_->IsWindowVisible() && (needed || !scroll_->Widget()->isHidden()))
    scroll_->ShowWindow(needed ? SW_SHOW : SW_HIDE);
}

void ListView::Scroll(int code) {
  const int rows = VisibleRows();
  switch (code) {
    // Win32 gives the LEFT and RIGHT codes the same values as the UP and DOWN ones, so these cases
    // serve a vertical bar. None of them checks its target, because ScrollTo clamps it.
    case SB_LINELEFT: ScrollTo(top_ - 1); break;
    case SB_LINERIGHT: ScrollTo(top_ + 1); break;
    case SB_PAGELEFT: ScrollTo(top_ - rows); break;
    case SB_PAGERIGHT: ScrollTo(top_ + rows); break;
    case SB_THUMBTRACK:
    case SB_THUMBPOSITION: ScrollTo(scroll_ ? scroll_->TrackPos() : top_); break;
    case SB_TOP: ScrollTo(0); break;
    // The row count lies beyond the limit on purpose; the clamp turns it into the start of the
    // last page.
    case SB_BOTTOM: ScrollTo(static_cast<int>(items_.size())); break;
    default: return;
  }
  Repaint();
}

void ListView::Repaint() {
  // While redrawing is off, changes are only recorded. WM_SETREDRAW makes up for them with one
  // repaint when it turns drawing on again.
  if (!redraw_) return;
  Invalidate();
  // The header is a window of its own, so a changed title or width would not show there if only
  // the list were invalidated.
  if (header_) header_->Invalidate();
}

void ListView::EnsureVisible(int item) {
  if (item < 0 || item >= static_cast<int>(items_.size())) return;
  const int rows = VisibleRows();
  if (item < top_) ScrollTo(item);
  // Puts the item on the last whole row: with 8 rows visible, item 10 gives top_ = 3, which shows
  // rows 3 to 10. An item already in view leaves the position alone.
  if (item >= top_ + rows) ScrollTo(item - rows + 1);
  Repaint();
}

// Fills in the sender's fields and returns the parent's answer. The parent's code runs before this
// returns and may add or remove rows, so callers must not trust an index or a reference into
// items_ across the call. Without a live parent the result is 0, which ChangeState takes as
// consent.
LRESULT ListView::Notify(int32_t code, NMLISTVIEW& record) {
  Window* parent = GetParent();
  if (!parent || !parent->IsWindow()) return 0;
  record.hdr.hwndFrom = GetSafeHwnd();
  record.hdr.idFrom = GetDlgCtrlID();
  record.hdr.code = code;
  return parent->SendMessage(WM_NOTIFY, GetDlgCtrlID(), reinterpret_cast<LPARAM>(&record));
}

// Changes only the bits in `mask`: a row that is selected and focused, given state 0 and mask
// LVIS_SELECTED, stays focused. Returns true without notifying anyone if nothing would change, and
// false for a row outside the list or a change the parent refuses.
bool ListView::ChangeState(int item, uint32_t state, uint32_t mask) {
  if (item < 0 || item >= static_cast<int>(items_.size())) return false;
  const uint32_t before = items_[item].state;
  const uint32_t after = (before & ~mask) | (state & mask);
  if (after == before) return true;
  NMLISTVIEW record;
  record.iItem = item;
  record.uOldState = before;
  record.uNewState = after;
  record.uChanged = LVIF_STATE;
  record.lParam = items_[item].param;
  // Any answer but 0 refuses the change, and the row keeps its state.
  if (Notify(LVN_ITEMCHANGING, record) != 0) return false;
  // The parent may have changed the list meanwhile.
  if (item >= static_cast<int>(items_.size())) return false;
  // One focused item, and with LVS_SINGLESEL one selected item: the others
  // lose the state first.
  const uint32_t only = LVIS_FOCUSED | ((GetStyle() & LVS_SINGLESEL) ? LVIS_SELECTED : 0u);
  // Holds only the exclusive states this row did not have before. The nested calls below pass
  // state 0, so they gain nothing themselves and the recursion stops after one level.
  const uint32_t gained = after & ~before & only;
  if (gained)
    for (int other = 0; other < static_cast<int>(items_.size()); ++other)
      if (other != item && (items_[other].state & gained)) ChangeState(other, 0, gained);
  if (item >= static_cast<int>(items_.size())) return false;
  // Computed from the row's present state and not from `after`, because the notifications above
  // may have changed its other bits in the meantime.
  items_[item].state = (items_[item].state & ~mask) | (state & mask);
  record.uOldState = before;
  record.uNewState = items_[item].state;
  Notify(LVN_ITEMCHANGED, record);
  Repaint();
  return true;
}

int ListView::Insert(const LVITEMW& in) {
  if (in.iSubItem != 0 || in.iItem < 0) return -1;
  // A position past the end appends: 99 in a list of 3 rows becomes 3. Negative positions and
  // subitems were refused above with -1.
  const int index = std::clamp(in.iItem, 0, static_cast<int>(items_.size()));
  Item item;
  item.texts.emplace_back((in.mask & LVIF_TEXT) && in.pszText ? in.pszText : L"");
  // Only the selected and focused bits are kept, and only where stateMask names them. They are
  // stored directly, without LVN_ITEMCHANGING or LVN_ITEMCHANGED, and the same goes for a row that
  // loses the focus below.
  if (in.mask & LVIF_STATE) item.state = in.state & in.stateMask & (LVIS_SELECTED | LVIS_FOCUSED);
  if (in.mask & LVIF_IMAGE) item.image = in.iImage;
  if (in.mask & LVIF_PARAM) item.param = in.lParam;
  // A new focused item takes the focus from the one that had it.
  if (item.state & LVIS_FOCUSED)
    for (Item& other : items_) other.state &= ~LVIS_FOCUSED;
  items_.insert(items_.begin() + index, std::move(item));
  // The anchor follows its row: an insert at 2 moves an anchor of 2 or 5 to 3 or 6. An unset
  // anchor is -1, below any index, and stays unset.
  if (anchor_ >= index) ++anchor_;
  NMLISTVIEW record;
  record.iItem = index;
  record.lParam = items_[index].param;
  Notify(LVN_INSERTITEM, record);
  Layout();
  Repaint();
  return index;
}

bool ListView::Delete(int item) {
  if (item < 0 || item >= static_cast<int>(items_.size())) return false;
  NMLISTVIEW record;
  record.iItem = item;
  record.lParam = items_[item].param;
  // Sent while the row still exists, so the parent can read it and release whatever belongs to its
  // param.
  Notify(LVN_DELETEITEM, record);
  if (item >= static_cast<int>(items_.size())) return false;
  items_.erase(items_.begin() + item);
  // Deleting the anchor row leaves no anchor, and an anchor further down moves up with its row. No
  // other row inherits the focus or the selection.
  if (anchor_ == item) anchor_ = -1;
  else if (anchor_ > item) --anchor_;
  Layout();
  Repaint();
  return true;
}

// Searches after `start`, so -1 begins at the first row. A row must have all the wanted states,
// and with none wanted the next row matches. The flags can be compared with the states directly
// because Win32 gives LVNI_FOCUSED and LVNI_SELECTED the values of LVIS_FOCUSED and LVIS_SELECTED.
int ListView::NextItem(int start, uint32_t flags) const {
  const uint32_t wanted = flags & (LVNI_SELECTED | LVNI_FOCUSED);
  for (int i = std::max(start + 1, 0); i < static_cast<int>(items_.size()); ++i)
    if ((items_[i].state & wanted) == wanted) return i;
  return -1;
}

int ListView::Find(int start, const LVFINDINFOW& info) const {
  const int count = static_cast<int>(items_.size());
  const int first = std::max(start + 1, 0);
  const std::wstring wanted = info.psz ? info.psz : L"";
  const auto matches = [&](int i) {
    // A search by param wins over the text flags. LVFI_PARTIAL alone is enough for a text search,
    // and only the label in column 0 is compared.
    if (info.flags & LVFI_PARAM) return items_[i].param == info.lParam;
    if (info.flags & (LVFI_STRING | LVFI_PARTIAL))
      return SameTextIgnoringCase(ItemText(i, 0), wanted, (info.flags & LVFI_PARTIAL) != 0);
    return false;
  };
  for (int i = first; i < count; ++i)
    if (matches(i)) return i;
  // The second pass ends with the starting row itself: from row 4 of 10 the order is 5 to 9, then
  // 0 to 4. The min keeps a start beyond the end inside the list.
  if (info.flags & LVFI_WRAP)
    for (int i = 0; i < std::min(first, count); ++i)
      if (matches(i)) return i;
  return -1;
}

// Measures the text of each row, so a virtual list asks its owner for all of them. With the header
// included, `column` must be a valid index, which LVM_SETCOLUMNWIDTH checks first.
int ListView::FitWidth(int column, bool withHeader) const {
  int widest = 0;
  for (int i = 0; i < static_cast<int>(items_.size()); ++i)
    widest = std::max(widest, TextWidth(ItemText(i, column)));
  widest += kTextPad;
  if (withHeader) {
    widest = std::max(widest, TextWidth(columns_[column].title) + kTextPad);
    // The last column fills what is left of the control's width.
    if (column + 1 == static_cast<int>(columns_.size()) && Widget()) {
      int left = 0;
      for (int c = 0; c < column; ++c) left += columns_[c].width;
      // In a control 400 wide whose earlier columns take 250, the last column gets at least 150.
      widest = std::max(widest, Widget()->width() - left);
    }
  }
  return widest;
}

void ListView::CopyText(const std::wstring& text, LVITEMW& out) const {
  if (!out.pszText || out.cchTextMax <= 0) return;
  // Leaves room for the closing zero: a buffer of 5 receives "Mond" from "Monday". A missing or
  // empty buffer is left untouched.
  const size_t n = std::min(text.size(), static_cast<size_t>(out.cchTextMax - 1));
  std::copy_n(text.begin(), n, out.pszText);
  out.pszText[n] = 0;
}

// False means the notification was not handled here, so AskText passes it on to the parent. An
// override that supplies the text itself returns true.
bool ListView::OnReflectedNotify(NMHDR*, LRESULT*) { return false; }

// Paint reads CLR_DEFAULT as the palette's text colour; an override returns a COLORREF for a cell
// that should differ.
uint32_t ListView::OnGetCellTextColor(int, int) { return CLR_DEFAULT; }

void ListView::AskText(int item, int column, LVITEMW& out) const {
  // An owner that writes nothing thus gives an empty text instead of what the buffer held before.
  if (out.pszText && out.cchTextMax > 0) out.pszText[0] = 0;
  NMLVDISPINFOW record;
  record.hdr.hwndFrom = GetSafeHwnd();
  record.hdr.idFrom = GetDlgCtrlID();
  record.hdr.code = LVN_GETDISPINFOW;
  record.item.mask = LVIF_TEXT;
  record.item.iItem = item;
  record.item.iSubItem = column;
  // The owner writes straight into the caller's buffer, so nothing is copied afterwards.
  record.item.pszText = out.pszText;
  record.item.cchTextMax = out.cchTextMax;
  // Asking for a text changes nothing the caller sees.
  auto* self = const_cast<ListView*>(this);
  LRESULT result = 0;
  if (!self->OnReflectedNotify(&record.hdr, &result))
    if (Window* parent = self->GetParent(); parent && parent->IsWindow())
      parent->SendMessage(WM_NOTIFY, GetDlgCtrlID(), reinterpret_cast<LPARAM>(&record));
  // Whatever the owner did, the buffer ends within its size.
  if (out.pszText && out.cchTextMax > 0) out.pszText[out.cchTextMax - 1] = 0;
}

std::wstring ListView::ItemText(int item, int column) const {
  if (item < 0 || item >= static_cast<int>(items_.size()) || column < 0) return {};
  if (!OwnerData()) {
    const std::vector<std::wstring>& texts = items_[item].texts;
    // A row holds texts only up to the last column that was set; anything beyond reads as empty.
    return static_cast<size_t>(column) < texts.size() ? texts[column] : std::wstring();
  }
  // A text that fills the buffer may go on: ask again with more room.
  for (size_t size = 256;; size *= 2) {
    std::vector<wchar_t> buffer(size, 0);
    LVITEMW out;
    out.pszText = buffer.data();
    out.cchTextMax = static_cast<int>(size);
    AskText(item, column, out);
    const std::wstring text(buffer.data());
    // A text of 255 characters just fills the first buffer, since 255 + 1 is not below 256, so it
    // is asked for again with 512. The doubling stops at 65536, where a longer text is returned
    // cut, so an owner that fills any buffer cannot keep the loop going.
    if (text.size() + 1 < size || size >= (size_t{1} << 16)) return text;
  }
}

LRESULT ListView::WindowProc(uint32_t msg, WPARAM wparam, LPARAM lparam) {
  // Taken before the message is handled. Loops that run to `count` while the parent is being
  // notified depend on ChangeState to turn down rows that have gone by then.
  const int count = static_cast<int>(items_.size());
  switch (msg) {
    case LVM_GETITEMCOUNT:
      return count;
    case LVM_GETSELECTEDCOUNT:
      return std::count_if(items_.begin(), items_.end(), [](const Item& i) { return i.state & LVIS_SELECTED; });
    case LVM_GETHEADER:
      return header_ ? static_cast<LRESULT>(header_->GetSafeHwnd()) : 0;
    case LVM_GETTOPINDEX:
      return top_;
    case LVM_INSERTITEMW:
      return lparam ? Insert(*reinterpret_cast<const LVITEMW*>(lparam)) : -1;
    case LVM_DELETEITEM:
      return Delete(static_cast<int>(wparam)) ? 1 : 0;
    case LVM_SETITEMCOUNT: {
      // Only a virtual list has rows without texts of their own.
      if (!OwnerData()) return 1;
      const int wanted = std::max(0, static_cast<int>(static_cast<intptr_t>(wparam)));
      // Rows that remain keep their selection and focus. An anchor among the removed rows is
      // dropped.
      items_.resize(static_cast<size_t>(wanted));
      if (anchor_ >= wanted) anchor_ = -1;
      if (!(static_cast<uint32_t>(lparam) & LVSICF_NOSCROLL)) top_ = std::min(top_, wanted);
      Layout();
      Repaint();
      return 1;
    }
    case LVM_DELETEALLITEMS: {
      NMLISTVIEW record;
      // One notification stands for the whole list, sent while the rows are still there;
      // LVN_DELETEITEM is not sent for each of them.
      Notify(LVN_DELETEALLITEMS, record);
      items_.clear();
      top_ = 0;
      anchor_ = -1;
      Layout();
      Repaint();
      return 1;
    }
    case LVM_INSERTCOLUMNW: {
      if (!lparam) return -1;
      const auto& in = *reinterpret_cast<const LVCOLUMNW*>(lparam);
      const int index = std::clamp(static_cast<int>(wparam), 0, static_cast<int>(columns_.size()));
      Column column;
      if ((in.mask & LVCF_TEXT) && in.pszText) column.title = in.pszText;
      if (in.mask & LVCF_WIDTH) column.width = std::max(0, in.cx);
      if (in.mask & LVCF_FMT) column.fmt = in.fmt;
      // Existing texts must shift with the columns after this: a row with a, b, c and a new column
      // 1 becomes a, empty, b, c. Rows too short to reach the new column need no change, as their
      // missing texts read as empty.
      columns_.insert(columns_.begin() + index, std::move(column));
      // The items' texts move with their columns (the label stays column 0).
      if (index > 0)
        for (Item& item : items_)
          if (static_cast<size_t>(index) <= item.texts.size()) item.texts.insert(item.texts.begin() + index, L"");
      Repaint();
      return index;
    }
    case LVM_SETCOLUMNW: {
      const size_t c = static_cast<size_t>(wparam);
      if (!lparam || c >= columns_.size()) return 0;
      const auto& in = *reinterpret_cast<const LVCOLUMNW*>(lparam);
      if (in.mask & LVCF_TEXT) columns_[c].title = in.pszText ? in.pszText : L"";
      if (in.mask & LVCF_WIDTH) columns_[c].width = std::max(0, in.cx);
      if (in.mask & LVCF_FMT) columns_[c].fmt = in.fmt;
      Repaint();
      return 1;
    }
    case LVM_GETCOLUMNWIDTH: {
      const size_t c = static_cast<size_t>(wparam);
      return c < columns_.size() ? columns_[c].width : 0;
    }
    case LVM_SETCOLUMNWIDTH: {
      const size_t c = static_cast<size_t>(wparam);
      if (c >= columns_.size()) return 0;
      // The width travels as a signed 16-bit value in the low word. Reading it back with its sign
      // keeps the special negative widths apart from real ones: 0xFFFE becomes -2, which is
      // LVSCW_AUTOSIZE_USEHEADER. Other negative widths end up as 0.
      const int width = static_cast<int>(static_cast<int16_t>(LOWORD(static_cast<uintptr_t>(lparam))));
      columns_[c].width = width == LVSCW_AUTOSIZE            ? FitWidth(static_cast<int>(c), false)
                          : width == LVSCW_AUTOSIZE_USEHEADER ? FitWidth(static_cast<int>(c), true)
                                                              : std::max(0, width);
      Repaint();
      return 1;
    }
    case LVM_SETITEMSTATE: {
      if (!lparam) return 0;
      const auto& in = *reinterpret_cast<const LVITEMW*>(lparam);
      const int item = static_cast<int>(static_cast<intptr_t>(wparam));
      if (item == -1) {
        bool all = true;
        // ChangeState stands before `&& all`, so the remaining rows are still tried after one
        // refusal. The result is 1 only if all of them agreed.
        for (int i = 0; i < static_cast<int>(items_.size()); ++i) all = ChangeState(i, in.state, in.stateMask) && all;
        return all ? 1 : 0;
      }
      return ChangeState(item, in.state, in.stateMask) ? 1 : 0;
    }
    case LVM_GETITEMSTATE: {
      const int item = static_cast<int>(wparam);
      return item >= 0 && item < count ? static_cast<LRESULT>(items_[item].state & static_cast<uint32_t>(lparam)) : 0;
    }
    case LVM_GETNEXTITEM:
      return NextItem(static_cast<int>(static_cast<intptr_t>(wparam)), static_cast<uint32_t>(lparam));
    case LVM_FINDITEMW:
      return lparam ? Find(static_cast<int>(static_cast<intptr_t>(wparam)), *reinterpret_cast<const LVFINDINFOW*>(lparam))
                    : -1;
    case LVM_SETITEMTEXTW: {
      const int item = static_cast<int>(wparam);
      // A virtual list's texts are its owner's.
      if (!lparam || item < 0 || item >= count || OwnerData()) return 0;
      const auto& in = *reinterpret_cast<const LVITEMW*>(lparam);
      if (in.iSubItem < 0) return 0;
      std::vector<std::wstring>& texts = items_[item].texts;
      // Grows the row just far enough: subitem 3 on a row with one text makes four, the ones
      // between being empty.
      if (static_cast<size_t>(in.iSubItem) >= texts.size()) texts.resize(in.iSubItem + 1);
      texts[in.iSubItem] = in.pszText ? in.pszText : L"";
      Repaint();
      return 1;
    }
    case LVM_GETITEMTEXTW: {
      const int item = static_cast<int>(wparam);
      if (!lparam || item < 0 || item >= count) return 0;
      auto& out = *reinterpret_cast<LVITEMW*>(lparam);
      if (OwnerData()) {
        if (out.iSubItem < 0) return 0;
        AskText(item, out.iSubItem, out);
        // The length does not count the closing zero. AskText has made sure there is one, so the
        // buffer can be read as a string.
        return out.pszText && out.cchTextMax > 0 ? static_cast<LRESULT>(std::wstring(out.pszText).size()) : 0;
      }
      const std::vector<std::wstring>& texts = items_[item].texts;
      const std::wstring text = out.iSubItem >= 0 && static_cast<size_t>(out.iSubItem) < texts.size()
                                    ? texts[out.iSubItem]
                                    : std::wstring();
      CopyText(text, out);
      return out.pszText && out.cchTextMax > 0 ? static_cast<LRESULT>(std::min<size_t>(text.size(), out.cchTextMax - 1))
                                               : 0;
    }
    case LVM_GETITEMW: {
      if (!lparam) return 0;
      auto& out = *reinterpret_cast<LVITEMW*>(lparam);
      if (out.iItem < 0 || out.iItem >= count) return 0;
      // This reference must not be used after AskText, whose owner may change items_ and leave it
      // dangling.
      const Item& item = items_[out.iItem];
      // Only the fields named in the mask are written; the caller's other fields keep their
      // values.
      if (out.mask & LVIF_STATE) out.state = item.state & out.stateMask;
      if (out.mask & LVIF_IMAGE) out.iImage = item.image;
      if (out.mask & LVIF_PARAM) out.lParam = item.param;
      if ((out.mask & LVIF_TEXT) && OwnerData())
        AskText(out.iItem, std::max(0, out.iSubItem), out);
      else if (out.mask & LVIF_TEXT)
        CopyText(out.iSubItem >= 0 && static_cast<size_t>(out.iSubItem) < item.texts.size() ? item.texts[out.iSubItem]
                                                                                               : std::wstring(),
                 out);
      return 1;
    }
    case LVM_ENSUREVISIBLE:
      EnsureVisible(static_cast<int>(wparam));
      return 1;
    case WM_SETREDRAW:
      redraw_ = wparam != 0;
      // Qt's own updates are held back as well, so a repaint it would start by itself does not
      // show a half-filled list.
      if (Widget()) Widget()->setUpdatesEnabled(redraw_);
      if (redraw_) Repaint();
      return 0;
    case WM_DESTROY:
      // A list made again starts empty.
      items_.clear();
      columns_.clear();
      top_ = 0;
      anchor_ = -1;
      redraw_ = true;
      return Window::WindowProc(msg, wparam, lparam);
    case WM_SIZE:
      Layout();
      return Window::WindowProc(msg, wparam, lparam);
    case WM_PAINT:
      Paint();
      return 0;
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
      // The focus decides the colour of the selection and whether the dotted frame is drawn, so
      // both changes need a repaint.
      Repaint();
      return Window::WindowProc(msg, wparam, lparam);
    case WM_MOUSEWHEEL: {
      const int delta = static_cast<int16_t>(HIWORD(wparam));
      // One notch is WHEEL_DELTA and moves three rows. Turning towards the user gives a negative
      // delta: -240 / 120 * 3 = -6, so top_ grows by 6.
      ScrollTo(top_ - delta / WHEEL_DELTA * 3);
      Repaint();
      return 0;
    }
    case WM_VSCROLL:
      Scroll(LOWORD(wparam));
      return 0;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK: {
      SetFocus();
      const POINT point{GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)};
      const int row = HitTest(point);
      // A double click leaves the selection as its first press made it and only notifies the
      // parent.
      if (msg == WM_LBUTTONDOWN) {
        if (row >= 0) {
          SelectByUser(row, (wparam & MK_SHIFT) != 0, (wparam & MK_CONTROL) != 0, (wparam & MK_CONTROL) != 0);
        } else if (!(wparam & MK_CONTROL)) {
          // A click on empty space clears the selection unless Ctrl is held. The focused row stays
          // focused.
          for (int i = 0; i < count; ++i) ChangeState(i, 0, LVIS_SELECTED);
        }
      }
      // Sent after the selection has changed, so the parent reads the new state. iItem is -1 for a
      // click beside the rows.
      NMLISTVIEW record;
      record.iItem = row;
      record.ptAction = point;
      Notify(msg == WM_LBUTTONDOWN ? NM_CLICK : NM_DBLCLK, record);
      return 0;
    }
    case WM_KEYDOWN: {
      // The parent hears of the key before KeyDown acts on it, so it still sees the old selection
      // and focus.
      NMLVKEYDOWN record;
      record.hdr.hwndFrom = GetSafeHwnd();
      record.hdr.idFrom = GetDlgCtrlID();
      record.hdr.code = LVN_KEYDOWN;
      record.wVKey = static_cast<uint16_t>(wparam);
      if (Window* parent = GetParent(); parent && parent->IsWindow())
        parent->SendMessage(WM_NOTIFY, GetDlgCtrlID(), reinterpret_cast<LPARAM>(&record));
      KeyDown(static_cast<uint32_t>(wparam));
      return Window::WindowProc(msg, wparam, lparam);
    }
    default:
      return Window::WindowProc(msg, wparam, lparam);
  }
}

// Chooses among four ways to select. Shift takes the range from the anchor, `toggle` flips one
// row, `ctrl` alone moves just the focus, and with none of them the row becomes the only selected
// one. Toggling and plain selection set the anchor for a later range.
void ListView::SelectByUser(int item, bool shift, bool ctrl, bool toggle) {
  const int count = static_cast<int>(items_.size());
  if (item < 0 || item >= count) return;
  const bool single = GetStyle() & LVS_SINGLESEL;
  // With a single selection there are no ranges or toggles, so modifiers are dropped and the plain
  // case below applies.
  if (single) shift = ctrl = toggle = false;
  if (shift && anchor_ >= 0 && anchor_ < count) {
    // The anchor stays put, so the next Shift click spans anew from the same row: with anchor 3, a
    // click on 6 selects 3 to 6, and one on 1 then selects 1 to 3 and drops 4 to 6. With Ctrl held
    // too, rows outside the range keep their selection.
    const int low = std::min(anchor_, item), high = std::max(anchor_, item);
    for (int i = 0; i < count; ++i)
      if ((i < low || i > high) && !ctrl) ChangeState(i, 0, LVIS_SELECTED);
    for (int i = low; i <= high; ++i) ChangeState(i, LVIS_SELECTED, LVIS_SELECTED);
    ChangeState(item, LVIS_FOCUSED, LVIS_FOCUSED);
  } else if (toggle) {
    const uint32_t now = items_[item].state & LVIS_SELECTED;
    ChangeState(item, (now ? 0 : LVIS_SELECTED) | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    anchor_ = item;
  } else if (ctrl) {
    ChangeState(item, LVIS_FOCUSED, LVIS_FOCUSED);
  } else {
    for (int i = 0; i < count; ++i)
      if (i != item) ChangeState(i, 0, LVIS_SELECTED);
    ChangeState(item, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    anchor_ = item;
  }
  EnsureVisible(item);
}

void ListView::KeyDown(uint32_t vk) {
  const int count = static_cast<int>(items_.size());
  // The cases below count on at least one row; with none, count - 1 would be -1.
  if (count == 0) return;
  const bool shift = shiftHeld_, ctrl = ctrlHeld_;
  int focused = NextItem(-1, LVNI_FOCUSED);
  // One row less than the window shows, so a row of the old page stays in view: 8 visible rows
  // move the focus by 7.
  const int page = std::max(1, VisibleRows() - 1);
  int target = -1;
  switch (vk) {
    case VK_UP:
      target = focused < 0 ? 0 : std::max(0, focused - 1);
      break;
    case VK_DOWN:
      target = focused < 0 ? 0 : std::min(count - 1, focused + 1);
      break;
    case VK_HOME:
      target = 0;
      break;
    case VK_END:
      target = count - 1;
      break;
    case VK_PRIOR:
      target = std::max(0, (focused < 0 ? 0 : focused) - page);
      break;
    case VK_NEXT:
      target = std::min(count - 1, (focused < 0 ? 0 : focused) + page);
      break;
    case VK_SPACE:
      if (focused < 0) return;
      // Space alone makes the focused row the only selected one; with Ctrl it flips that row and
      // leaves the others.
      SelectByUser(focused, false, ctrl, ctrl);
      return;
    case 'A':
      if (ctrl && !(GetStyle() & LVS_SINGLESEL)) {
        // Only the selection changes; focus and anchor stay where they were.
        for (int i = 0; i < count; ++i) ChangeState(i, LVIS_SELECTED, LVIS_SELECTED);
      }
      return;
    default:
      return;
  }
  // A range begun with Shift starts at the row that had the focus before the move. With row 4
  // focused and no anchor, Shift+Down sets the anchor to 4 and selects 4 and 5.
  if (shift && anchor_ < 0) anchor_ = focused < 0 ? target : focused;
  // No key here toggles, so Ctrl with an arrow moves the focus without touching the selection, and
  // Ctrl+Space can then pick the row.
  SelectByUser(target, shift, ctrl, false);
}

void ListView::Paint() {
  QPainter* p = ActivePainter();
  if (!p || !Widget()) return;
  const QPalette& pal = Widget()->palette();
  const QRect all = Widget()->rect();
  p->fillRect(all, pal.color(QPalette::Base));
  // The list's frame (the header covers its top edge).
  p->setPen(pal.color(QPalette::Mid));
  p->drawRect(all.adjusted(0, 0, -1, -1));
  const int top = HeaderHeight(), rowHeight = RowHeight();
  const bool focus = Widget()->hasFocus();
  // Without the focus, and without LVS_SHOWSELALWAYS, the selection is not drawn, though the rows
  // keep it.
  const bool showSelection = focus || (GetStyle() & LVS_SHOWSELALWAYS);
  int total = 0;
  for (const Column& c : columns_) total += c.width;
  // Runs to the bottom of the widget and not to VisibleRows, so a row that only partly fits is
  // drawn too.
  for (int row = top_, y = top; row < static_cast<int>(items_.size()) && y < all.height(); ++row, y += rowHeight) {
    // Copied, because ItemText below may run the owner's code and a reference into items_ might
    // not survive it.
    const uint32_t state = items_[row].state;
    const bool selected = (state & LVIS_SELECTED) && showSelection;
    const QRect line(0, y, std::max(total, 0), rowHeight);
    if (selected) p->fillRect(line, focus ? pal.color(QPalette::Highlight) : pal.color(QPalette::Midlight));
    int x = 0;
    for (size_t c = 0; c < columns_.size(); ++c) {
      const QRect cell(x, y, columns_[c].width, rowHeight);
      x += columns_[c].width;
      const std::wstring label = ItemText(row, static_cast<int>(c));
      // The owner may have changed the list while it answered.
      if (row >= static_cast<int>(items_.size())) return;
      if (label.empty()) continue;
      // On a highlighted row the palette's colour wins and the override is not asked. Otherwise a
      // COLORREF has red in its lowest byte, so 0x0000FF is drawn as QColor(255, 0, 0).
      const uint32_t colour = selected && focus ? CLR_DEFAULT : OnGetCellTextColor(row, static_cast<int>(c));
      if (selected && focus) p->setPen(pal.color(QPalette::HighlightedText));
      else if (colour == CLR_DEFAULT) p->setPen(pal.color(QPalette::Text));
      else p->setPen(QColor(colour & 0xFF, (colour >> 8) & 0xFF, (colour >> 16) & 0xFF));
      // The padding is split between both sides. In a column narrower than the padding this width
      // turns negative, so the eliding below limits it to 0.
      const QRect text = cell.adjusted(kTextPad / 2, 0, -kTextPad / 2, 0);
      p->setClipRect(cell);
      p->drawText(text, Qt::AlignVCenter | Qt::AlignLeft,
                  QFontMetrics(Widget()->font()).elidedText(ToQ(label), Qt::ElideRight, std::max(0, text.width())));
      // Lifted so that the next row's fill and the focus frame, which span all columns, are not
      // cut to this cell.
      p->setClipping(false);
    }
    if ((state & LVIS_FOCUSED) && focus) {
      QPen pen(pal.color(QPalette::Text));
      pen.setStyle(Qt::DotLine);
      p->setPen(pen);
      p->setBrush(Qt::NoBrush);
      p->drawRect(line.adjusted(0, 0, -1, -1));
    }
  }
}

// ---- members ---------------------------------------------------------------------------------

int ListView::InsertColumn(int column, const std::wstring& title, int width) {
  LVCOLUMNW c;
  c.mask = LVCF_TEXT | LVCF_WIDTH;
  // The title need only live through the call, as the handler copies it into its Column.
  c.pszText = title.c_str();
  c.cx = width;
  return static_cast<int>(SendMessage(LVM_INSERTCOLUMNW, static_cast<WPARAM>(column), reinterpret_cast<LPARAM>(&c)));
}

int ListView::InsertItem(int item, const std::wstring& label) {
  LVITEMW in;
  in.mask = LVIF_TEXT;
  in.iItem = item;
  // LVITEMW wants a writable pointer, hence the copy. The list stores a string of its own, so the
  // copy may go when this returns.
  std::wstring copy = label;
  in.pszText = copy.data();
  return static_cast<int>(SendMessage(LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&in)));
}

bool ListView::SetItemText(int item, int subItem, const std::wstring& text) {
  LVITEMW in;
  in.iSubItem = subItem;
  std::wstring copy = text;
  in.pszText = copy.data();
  return SendMessage(LVM_SETITEMTEXTW, static_cast<WPARAM>(item), reinterpret_cast<LPARAM>(&in)) != 0;
}

std::wstring ListView::GetItemText(int item, int subItem) const { return ItemText(item, subItem); }

std::wstring ListView::GetColumnTitle(int column) const {
  return column >= 0 && static_cast<size_t>(column) < columns_.size() ? columns_[column].title : std::wstring();
}

int ListView::VerticalScrollBarWidth() const {
  // Taken from the size hint, so the width is known even while the bar is hidden.
  return scroll_ && scroll_->Widget() ? scroll_->Widget()->sizeHint().width() : 0;
}

uint32_t ListView::ListTextColour() const {
  if (!Widget()) return 0;
  const QColor c = Widget()->palette().color(QPalette::Text);
  // Packs the colour as a COLORREF, the reverse of the unpacking in Paint: red 0x20, green 0x40
  // and blue 0x60 give 0x604020.
  return static_cast<uint32_t>(c.red()) | (static_cast<uint32_t>(c.green()) << 8) |
         (static_cast<uint32_t>(c.blue()) << 16);
}

int ListView::GetItemCount() const { return static_cast<int>(items_.size()); }

uint32_t ListView::GetItemState(int item, uint32_t mask) const {
  return item >= 0 && item < static_cast<int>(items_.size()) ? items_[item].state & mask : 0;
}

bool ListView::SetItemState(int item, uint32_t state, uint32_t mask) {
  LVITEMW in;
  in.state = state;
  in.stateMask = mask;
  // An item of -1 survives the cast to WPARAM and back, and changes all rows.
  return SendMessage(LVM_SETITEMSTATE, static_cast<WPARAM>(item), reinterpret_cast<LPARAM>(&in)) != 0;
}

bool ListView::DeleteItem(int item) { return SendMessage(LVM_DELETEITEM, static_cast<WPARAM>(item)) != 0; }

bool ListView::DeleteAllItems() { return SendMessage(LVM_DELETEALLITEMS) != 0; }

int ListView::GetColumnWidth(int column) const {
  return column >= 0 && static_cast<size_t>(column) < columns_.size() ? columns_[column].width : 0;
}

bool ListView::SetColumnWidth(int column, int width) {
  // The width must fit in 16 bits with its sign. The two casts keep a negative one inside the low
  // word: -1 is sent as 0xFFFF and read back as -1, which asks for LVSCW_AUTOSIZE.
  return SendMessage(LVM_SETCOLUMNWIDTH, static_cast<WPARAM>(column),
                     MAKELPARAM(static_cast<uint16_t>(static_cast<int16_t>(width)), 0)) != 0;
}

}  // namespace bvui
