/*
 * Wraps Qt widgets as the classic common controls and turns their signals into window messages.
 * CreateWidget connects a control's signal to a lambda that finds the window from the widget and
 * sends WM_COMMAND, WM_HSCROLL or WM_VSCROLL to its parent; the toolbar connects each button as it
 * is added. Setters block the widget's signals while they work, so that the same connection stays
 * silent when the program makes the change. Items, selections and slider values live in the Qt
 * widget, and without one their getters return 0, -1 or an empty text. The scroll bar keeps its
 * range and position in fields of its own.
 */
#include "ui/win/controls.h"

#include <algorithm>

#include <QAction>
#include <QComboBox>
#include <QIcon>
#include <QListWidget>
#include <QPixmap>
#include <QSignalBlocker>
#include <QScrollBar>
#include <QSlider>
#include <QTabBar>
#include <QToolBar>

#include "ui/language/library.h"

namespace bvui {

namespace {

// WM_COMMAND with `code` from the window shown by `widget` to its parent,
// found through the widget so that a control that is gone sends nothing.
void NotifyParent(QWidget* widget, uint16_t code) {
  // The id goes into the low word and the code into the high word: id 5 with CBN_SELCHANGE (1)
  // gives wparam 0x00010005.
  Window* self = Window::FromWidget(widget);
  Window* parent = self ? self->GetParent() : nullptr;
  if (parent && parent->IsWindow())
    parent->SendMessage(WM_COMMAND, MAKEWPARAM(static_cast<uint16_t>(self->GetDlgCtrlID()), code),
                        static_cast<LPARAM>(self->GetSafeHwnd()));
}

}  // namespace

// ---- ComboBox --------------------------------------------------------------------

QWidget* ComboBox::CreateWidget(QWidget* parent) {
  auto* combo = new QComboBox(parent);
  // currentIndexChanged fires for changes by the program too, so whatever alters the index here
  // must block signals first.
  QObject::connect(combo, &QComboBox::currentIndexChanged, combo, [combo] { NotifyParent(combo, CBN_SELCHANGE); });
  return combo;
}

int ComboBox::AddString(const std::wstring& text) {
  auto* combo = static_cast<QComboBox*>(Widget());
  if (!combo) return -1;
  // Qt selects the first item added to an empty combo box; unblocked, that would reach the parent
  // as a choice by the user.
  const QSignalBlocker quiet(combo);
  combo->addItem(QString::fromStdWString(text));
  return combo->count() - 1;
}

int ComboBox::GetCount() const { return Widget() ? static_cast<QComboBox*>(Widget())->count() : 0; }

void ComboBox::SetItemData(int index, uintptr_t data) {
  if (auto* combo = static_cast<QComboBox*>(Widget())) combo->setItemData(index, QVariant::fromValue<qulonglong>(data));
}

uintptr_t ComboBox::GetItemData(int index) const {
  const auto* combo = static_cast<QComboBox*>(Widget());
  // An index without an item yields an invalid QVariant, which converts to 0, the same answer as
  // for an item that was never given data.
  return combo ? static_cast<uintptr_t>(combo->itemData(index).toULongLong()) : 0;
}

int ComboBox::FindItemData(uintptr_t data) const {
  // Searching for 0 therefore finds the first item without data as well as one whose data is 0.
  for (int i = 0; i < GetCount(); ++i)
    if (GetItemData(i) == data) return i;
  return -1;
}

int ComboBox::GetCurSel() const { return Widget() ? static_cast<QComboBox*>(Widget())->currentIndex() : -1; }

void ComboBox::SetCurSel(int index) {
  auto* combo = static_cast<QComboBox*>(Widget());
  if (!combo) return;
  const QSignalBlocker quiet(combo);
  combo->setCurrentIndex(index);
}

// ---- ListBox ---------------------------------------------------------------------

QWidget* ListBox::CreateWidget(QWidget* parent) {
  auto* list = new QListWidget(parent);
  QObject::connect(list, &QListWidget::currentRowChanged, list, [list] { NotifyParent(list, LBN_SELCHANGE); });
  return list;
}

int ListBox::AddString(const std::wstring& text) {
  auto* list = static_cast<QListWidget*>(Widget());
  if (!list) return -1;
  // The block is on the view and not on its model, so the list still learns of the new row.
  const QSignalBlocker quiet(list);
  list->addItem(QString::fromStdWString(text));
  return list->count() - 1;
}

int ListBox::GetCount() const { return Widget() ? static_cast<QListWidget*>(Widget())->count() : 0; }

void ListBox::SetItemData(int index, uintptr_t data) {
  auto* list = static_cast<QListWidget*>(Widget());
  // item() is null for a row that does not exist, and the data is then dropped.
  if (QListWidgetItem* item = list ? list->item(index) : nullptr)
    item->setData(Qt::UserRole, QVariant::fromValue<qulonglong>(data));
}

uintptr_t ListBox::GetItemData(int index) const {
  const auto* list = static_cast<QListWidget*>(Widget());
  const QListWidgetItem* item = list ? list->item(index) : nullptr;
  return item ? static_cast<uintptr_t>(item->data(Qt::UserRole).toULongLong()) : 0;
}

int ListBox::GetCurSel() const { return Widget() ? static_cast<QListWidget*>(Widget())->currentRow() : -1; }

void ListBox::SetCurSel(int index) {
  auto* list = static_cast<QListWidget*>(Widget());
  if (!list) return;
  const QSignalBlocker quiet(list);
  list->setCurrentRow(index);
}

// ---- TrackBar --------------------------------------------------------------------

QWidget* TrackBar::CreateWidget(QWidget* parent) {
  auto* slider = new QSlider(Qt::Horizontal, parent);
  // Dragging, keys and the wheel all end in valueChanged and are all reported as TB_THUMBPOSITION.
  // The position travels in 16 bits, so a range within 0 to 65535 arrives whole.
  QObject::connect(slider, &QSlider::valueChanged, slider, [slider](int position) {
    Window* self = Window::FromWidget(slider);
    Window* owner = self ? self->GetParent() : nullptr;
    if (owner && owner->IsWindow())
      owner->SendMessage(WM_HSCROLL, MAKEWPARAM(TB_THUMBPOSITION, static_cast<uint16_t>(position)),
                         static_cast<LPARAM>(self->GetSafeHwnd()));
  });
  return slider;
}

void TrackBar::SetRange(int minimum, int maximum) {
  auto* slider = static_cast<QSlider*>(Widget());
  if (!slider) return;
  // A narrower range makes Qt move the value inside it, which would otherwise be reported as a
  // move by the user.
  const QSignalBlocker quiet(slider);
  slider->setRange(minimum, maximum);
}

void TrackBar::SetPos(int position) {
  auto* slider = static_cast<QSlider*>(Widget());
  if (!slider) return;
  const QSignalBlocker quiet(slider);
  // Qt clamps the value to the present range, so SetRange has to come before SetPos.
  slider->setValue(position);
}

int TrackBar::GetPos() const { return Widget() ? static_cast<QSlider*>(Widget())->value() : 0; }

// ---- ScrollBar -------------------------------------------------------------------

QWidget* ScrollBar::CreateWidget(QWidget* parent) {
  auto* bar = new QScrollBar(vertical_ ? Qt::Vertical : Qt::Horizontal, parent);
  // Qt emits actionTriggered after it has moved the slider position but before it takes that as
  // the value, which leaves room to ask the owner and put the slider back.
  QObject::connect(bar, &QAbstractSlider::actionTriggered, bar, [bar](int action) {
    auto* self = dynamic_cast<ScrollBar*>(Window::FromWidget(bar));
    if (!self) return;
    // Stays -1 for an action without a scroll code; the owner is then not told.
    int code = -1;
    switch (action) {
      case QAbstractSlider::SliderSingleStepSub: code = SB_LINELEFT; break;
      case QAbstractSlider::SliderSingleStepAdd: code = SB_LINERIGHT; break;
      case QAbstractSlider::SliderPageStepSub: code = SB_PAGELEFT; break;
      case QAbstractSlider::SliderPageStepAdd: code = SB_PAGERIGHT; break;
      case QAbstractSlider::SliderMove: code = SB_THUMBTRACK; break;
      case QAbstractSlider::SliderToMinimum: code = SB_TOP; break;
      case QAbstractSlider::SliderToMaximum: code = SB_BOTTOM; break;
      default: break;
    }
    // Stored before the message goes out, because the owner reads TrackPos while handling it. With
    // position 10 and page 5, a page step to the right makes this 15. If the owner calls
    // SetPos(15), the bar ends at 15; if it does nothing, the last step below returns the bar to
    // 10.
    self->track_ = bar->sliderPosition();
    Window* owner = self->GetParent();
    if (code >= 0 && owner && owner->IsWindow())
      owner->SendMessage(self->vertical_ ? WM_VSCROLL : WM_HSCROLL, MAKEWPARAM(static_cast<uint16_t>(code), 0),
                         static_cast<LPARAM>(self->GetSafeHwnd()));
    // The owner decides where the bar stands.
    if (Window::FromWidget(bar) == self) bar->setSliderPosition(self->position_);
  });
  return bar;
}

void ScrollBar::Apply() {
  auto* bar = static_cast<QScrollBar*>(Widget());
  if (!bar) return;
  const QSignalBlocker quiet(bar);
  // The last position still shows a full page: 0 to 99 with page 10 ends at 90. A page of 0 counts
  // as 1, and a page longer than the range leaves only the minimum.
  bar->setRange(minimum_, std::max(minimum_, maximum_ - std::max(page_, 1) + 1));
  bar->setPageStep(std::max(page_, 1));
  bar->setSingleStep(std::max(page_, 1));
  // Comes after the range, since Qt clamps the value to the range in force at the time.
  bar->setValue(position_);
}

void ScrollBar::SetScrollInfo(int minimum, int maximum, int page, int position) {
  // The limits are put in order before SetPos clamps against them: a maximum below the minimum is
  // raised to it, and a negative page becomes 0.
  minimum_ = minimum;
  maximum_ = std::max(minimum, maximum);
  page_ = std::max(page, 0);
  SetPos(position);
}

void ScrollBar::SetPos(int position) {
  position_ = std::clamp(position, minimum_, std::max(minimum_, maximum_));
  Apply();
}

// ---- TabCtrl ---------------------------------------------------------------------

QWidget* TabCtrl::CreateWidget(QWidget* parent) {
  auto* tabs = new QTabBar(parent);
  // A click on a tab leaves the keyboard focus where it was.
  tabs->setFocusPolicy(Qt::NoFocus);
  tabs->setExpanding(false);
  tabs->setDrawBase(false);
  QObject::connect(tabs, &QTabBar::currentChanged, tabs, [tabs](int) {
    Window* self = Window::FromWidget(tabs);
    Window* owner = self ? self->GetParent() : nullptr;
    if (owner && owner->IsWindow())
      owner->SendMessage(WM_COMMAND, MAKEWPARAM(static_cast<uint16_t>(self->GetDlgCtrlID()), TCN_SELCHANGE),
                         static_cast<LPARAM>(self->GetSafeHwnd()));
  });
  return tabs;
}

int TabCtrl::InsertItem(int index, const std::wstring& text) {
  auto* tabs = static_cast<QTabBar*>(Widget());
  if (!tabs) return -1;
  // Qt makes the first tab inserted the current one, which would be sent as a change by the user.
  const QSignalBlocker quiet(tabs);
  // An index out of range appends the tab, so the returned index may differ from the one asked
  // for.
  return tabs->insertTab(index, QString::fromStdWString(text));
}

void TabCtrl::DeleteAllItems() {
  auto* tabs = static_cast<QTabBar*>(Widget());
  if (!tabs) return;
  // Removing the current tab makes Qt pick another; without the block the parent would hear of
  // selections that are about to vanish.
  const QSignalBlocker quiet(tabs);
  while (tabs->count() > 0) tabs->removeTab(tabs->count() - 1);
}

int TabCtrl::GetItemCount() const { return Widget() ? static_cast<QTabBar*>(Widget())->count() : 0; }

std::wstring TabCtrl::GetItemText(int index) const {
  return Widget() ? static_cast<QTabBar*>(Widget())->tabText(index).toStdWString() : std::wstring();
}

int TabCtrl::GetCurSel() const { return Widget() ? static_cast<QTabBar*>(Widget())->currentIndex() : -1; }

void TabCtrl::SetCurSel(int index) {
  auto* tabs = static_cast<QTabBar*>(Widget());
  if (!tabs) return;
  const QSignalBlocker quiet(tabs);
  // Qt ignores an index that has no tab, so -1 leaves the current tab selected, unlike in the
  // combo box.
  tabs->setCurrentIndex(index);
}

int TabCtrl::RowHeight() const {
  auto* tabs = static_cast<QTabBar*>(Widget());
  return tabs ? tabs->sizeHint().height() : 0;
}

// ---- ToolBarCtrl -----------------------------------------------------------------

namespace {
// The property that ties an action to its command; ActionOf and Commands read it back.
const char* const kCommandProperty = "toolbarCommand";
}

QWidget* ToolBarCtrl::CreateWidget(QWidget* parent) {
  auto* bar = new QToolBar(parent);
  bar->setMovable(false);
  bar->setFloatable(false);
  bar->setIconSize(QSize(24, 24));
  return bar;
}

QToolBar* ToolBarCtrl::Bar() const { return static_cast<QToolBar*>(Widget()); }

bool ToolBarCtrl::AddBitmap(uint32_t id, int width) {
  // Has to run before AddButton, which copies its picture out of the strip; buttons already added
  // keep theirs.
  strip_ = LoadBitmap(id);
  // With width 0, a strip of 128 by 16 pixels is cut into eight pictures of 16 by 16.
  width_ = width > 0 ? width : strip_.isNull() ? 0 : strip_.height();
  return !strip_.isNull();
}

void ToolBarCtrl::AddButton(int command, int image, const std::wstring& tip, bool enabled) {
  QToolBar* bar = Bar();
  if (!bar) return;
  QIcon icon;
  // The whole picture must lie inside the strip: at width 16 in a strip of 128, picture 7 ends at
  // 128 and is taken, while picture 8 would end at 144 and the button gets no icon.
  if (width_ > 0 && image >= 0 && (image + 1) * width_ <= strip_.width())
    icon = QIcon(QPixmap::fromImage(strip_.copy(image * width_, 0, width_, strip_.height())));
  QAction* action = bar->addAction(icon, QString());
  action->setProperty(kCommandProperty, command);
  action->setObjectName(QStringLiteral("command%1").arg(command));
  action->setEnabled(enabled);
  if (!tip.empty()) action->setToolTip(QString::fromStdWString(tip));
  // The parent is looked up once, here, so a button added while the toolbar has none sends nothing
  // later.
  Window* owner = GetParent();
  if (command != -1 && owner) {
    // The lambda keeps the handle and not the Window pointer, so a press does not dereference the
    // owner object directly.
    const HWND target = owner->GetSafeHwnd();
    QObject::connect(action, &QAction::triggered,
                     [target, command] { bvui::SendMessage(target, WM_COMMAND, static_cast<uint32_t>(command)); });
  }
}

void ToolBarCtrl::AddSeparator() {
  if (QToolBar* bar = Bar()) bar->addSeparator();
}

void ToolBarCtrl::DeleteAllButtons() {
  if (QToolBar* bar = Bar()) bar->clear();
}

QAction* ToolBarCtrl::ActionOf(int command) const {
  if (!Bar()) return nullptr;
  // Separators carry no command property and would read as 0, so they are skipped lest they match
  // command 0.
  for (QAction* action : Bar()->actions())
    if (!action->isSeparator() && action->property(kCommandProperty).toInt() == command) return action;
  return nullptr;
}

void ToolBarCtrl::CheckButton(int command, bool checked) {
  if (QAction* action = ActionOf(command)) {
    // Only a checkable action shows a check. From then on a press also toggles the button, besides
    // sending its command; setChecked itself does not trigger the action and sends nothing.
    action->setCheckable(true);
    action->setChecked(checked);
  }
}

bool ToolBarCtrl::IsButtonChecked(int command) const {
  const QAction* action = ActionOf(command);
  return action && action->isChecked();
}

void ToolBarCtrl::EnableButton(int command, bool enabled) {
  if (QAction* action = ActionOf(command)) action->setEnabled(enabled);
}

bool ToolBarCtrl::IsButtonEnabled(int command) const {
  const QAction* action = ActionOf(command);
  return action && action->isEnabled();
}

std::vector<int> ToolBarCtrl::Commands() const {
  std::vector<int> out;
  if (!Bar()) return out;
  for (QAction* action : Bar()->actions())
    out.push_back(action->isSeparator() ? 0 : action->property(kCommandProperty).toInt());
  return out;
}

int ToolBarCtrl::FixedHeight() const { return Bar() ? Bar()->sizeHint().height() : 0; }

}  // namespace bvui
