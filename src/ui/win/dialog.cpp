/*
 * Builds dialogs from templates as Qt widgets and drives them with the classic window messages.
 * DoModal, CreateModeless and CreateChild all go through Make, which finds the template, creates
 * the window and its controls and sends WM_INITDIALOG; the callers then show the result. A
 * control's signal becomes WM_COMMAND to the dialog, where WindowProc offers it to OnCmdMsg before
 * it treats ids 1 and 2 as OK and Cancel. EndDialog records result_ and ended_ and, by loop_,
 * either stops the loop DoModal is running or hides the window.
 */
#include "ui/win/dialog.h"

#include <algorithm>

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QEventLoop>
#include <QFont>
#include <QGroupBox>
#include <QIcon>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QPixmap>
#include <QPointer>
#include <QSignalBlocker>
#include <QPushButton>
#include <QRadioButton>

#include "base/text/convert.h"
#include "ui/language/library.h"
#include "ui/win/internal/windowwidget.h"
#include "ui/win/messagemap.h"

namespace bvui {

// ---- Controls --------------------------------------------------------------------

void ControlWindow::Notify(QWidget* widget, uint16_t code) {
  // Found through the widget, so a control that is gone sends nothing.
  Window* self = Window::FromWidget(widget);
  Window* parent = self ? self->GetParent() : nullptr;
  if (parent && parent->IsWindow())
    parent->SendMessage(WM_COMMAND, MAKEWPARAM(static_cast<uint16_t>(self->GetDlgCtrlID()), code),
                        static_cast<LPARAM>(self->GetSafeHwnd()));
}

QWidget* ControlWindow::CreateWidget(QWidget* parent) {
  using K = bvsys::ResControlKind;
  QWidget* w = nullptr;
  switch (kind_) {
    case K::kEdit: {
      auto* edit = new QLineEdit(parent);
      // textChanged also fires when SetText changes the text, so the parent gets EN_CHANGE for the
      // program's changes as well as the user's.
      QObject::connect(edit, &QLineEdit::textChanged, edit, [edit] { Notify(edit, EN_CHANGE); });
      QObject::connect(edit, &QLineEdit::returnPressed, edit, [edit] { Notify(edit, EN_RETURN); });
      w = edit;
      break;
    }
    case K::kButton:
    case K::kDefaultButton:
    case K::kCheckBox: {
      QAbstractButton* button = kind_ == K::kCheckBox ? static_cast<QAbstractButton*>(new QCheckBox(parent))
                                                      : new QPushButton(parent);
      if (auto* push = qobject_cast<QPushButton*>(button)) {
        // With autoDefault on, a button could become the default by taking the focus; DialogWidget
        // looks for the default button when Enter is pressed.
        push->setAutoDefault(false);
        push->setDefault(kind_ == K::kDefaultButton);
      }
      // clicked, unlike toggled, does not fire for setChecked, so SetCheck notifies nobody.
      QObject::connect(button, &QAbstractButton::clicked, button, [button] { Notify(button, BN_CLICKED); });
      w = button;
      break;
    }
    case K::kRadioButton: {
      auto* radio = new QRadioButton(parent);
      QObject::connect(radio, &QAbstractButton::clicked, radio, [radio] { Notify(radio, BN_CLICKED); });
      w = radio;
      break;
    }
    case K::kDropList: {
      auto* list = new QComboBox(parent);
      list->setEditable(false);
      // activated comes from the user's pick alone, even when the same item is picked again, so
      // filling the list or SetCurSel sends nothing.
      QObject::connect(list, &QComboBox::activated, list, [list] { Notify(list, CBN_SELCHANGE); });
      w = list;
      break;
    }
    case K::kGroupBox: w = new QGroupBox(parent); break;
    case K::kPicture:
    case K::kStatic:
    default: {
      auto* label = new QLabel(parent);
      label->setWordWrap(kind_ == K::kStatic);
      label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
      w = label;
      break;
    }
  }
  return w;
}

void ControlWindow::SetText(const std::wstring& text) {
  QWidget* w = Widget();
  const QString t = QString::fromStdWString(text);
  // The widget's class decides where the text goes. Push buttons, check boxes and radio buttons
  // share the QAbstractButton branch; a drop list matches none and is left as it is.
  if (auto* e = qobject_cast<QLineEdit*>(w)) e->setText(t);
  else if (auto* b = qobject_cast<QAbstractButton*>(w)) b->setText(t);
  else if (auto* l = qobject_cast<QLabel*>(w)) l->setText(t);
  else if (auto* g = qobject_cast<QGroupBox*>(w)) g->setTitle(t);
}

std::wstring ControlWindow::GetText() const {
  QWidget* w = Widget();
  if (auto* e = qobject_cast<QLineEdit*>(w)) return e->text().toStdWString();
  if (auto* b = qobject_cast<QAbstractButton*>(w)) return b->text().toStdWString();
  if (auto* l = qobject_cast<QLabel*>(w)) return l->text().toStdWString();
  if (auto* g = qobject_cast<QGroupBox*>(w)) return g->title().toStdWString();
  return {};
}

void ControlWindow::SetImage(const QImage& image) {
  auto* b = qobject_cast<QAbstractButton*>(Widget());
  if (!b) return;
  // A null image takes the icon away but does not bring back the text that an earlier picture
  // replaced.
  b->setIcon(image.isNull() ? QIcon() : QIcon(QPixmap::fromImage(image)));
  if (!image.isNull()) {
    b->setIconSize(image.size());
    b->setText(QString());
  }
}

void ControlWindow::SetImage(const gdi::Bitmap& image) { SetImage(image.Image()); }

void ControlWindow::SetFont(const gdi::Font& font) {
  if (QWidget* w = Widget()) w->setFont(font.ToQFont());
}

void ControlWindow::SetColours(gdi::COLORREF text, gdi::COLORREF background) {
  QWidget* w = Widget();
  if (!w) return;
  // Starts from the widget's own palette so that the other colour roles stay as they are.
  QPalette palette = w->palette();
  palette.setColor(QPalette::Base, gdi::ToQColor(background));
  palette.setColor(QPalette::Text, gdi::ToQColor(text));
  w->setPalette(palette);
}

int ControlWindow::TextWidth(const std::wstring& text) const {
  const QWidget* w = Widget();
  // Measured in the widget's present font, so SetFont has to come first.
  return w ? w->fontMetrics().horizontalAdvance(QString::fromStdWString(text)) : 0;
}

SIZE ControlWindow::GetIdealSize() const {
  const QWidget* w = Widget();
  if (!w) return {};
  const QSize hint = w->sizeHint();
  return {hint.width(), hint.height()};
}

void ControlWindow::SetTipText(const std::wstring& tip) {
  if (QWidget* w = Widget()) w->setToolTip(QString::fromStdWString(tip));
}

void ControlWindow::ApplyStyle() {
  Window::ApplyStyle();
  // Both properties are set afresh on each call, so clearing ES_PASSWORD or ES_RIGHT brings back
  // plain or left-aligned text.
  if (auto* edit = qobject_cast<QLineEdit*>(Widget())) {
    edit->setAlignment((GetStyle() & ES_RIGHT) ? Qt::AlignRight : Qt::AlignLeft | Qt::AlignVCenter);
    edit->setEchoMode((GetStyle() & ES_PASSWORD) ? QLineEdit::Password : QLineEdit::Normal);
  }
}

void ControlWindow::SetSel(int start, int end) {
  auto* edit = qobject_cast<QLineEdit*>(Widget());
  if (!edit) return;
  const int length = static_cast<int>(edit->text().size());
  // Both ends are clamped to the text and a negative end means its end. In "abc", (0, -1) selects
  // all three characters, (1, 10) selects from 1 to 3, and (5, 5) puts the caret at 3.
  const int from = std::clamp(start, 0, length);
  const int to = end < 0 ? length : std::clamp(end, 0, length);
  if (from == to) {
    edit->setCursorPosition(to);
    return;
  }
  // The caret ends at `to`: setSelection's length runs from `from` to it.
  edit->setSelection(from, to - from);
}

void ControlWindow::SetCheck(bool on) {
  auto* b = qobject_cast<QAbstractButton*>(Widget());
  if (!b) return;
  // A radio button of a group is unchecked only with the group's rule off
  // for the moment (checking one unchecks the others by that rule).
  const bool exclusive = b->autoExclusive();
  if (!on && exclusive) b->setAutoExclusive(false);
  b->setChecked(on);
  if (!on && exclusive) b->setAutoExclusive(true);
}

bool ControlWindow::GetCheck() const {
  auto* b = qobject_cast<QAbstractButton*>(Widget());
  return b && b->isChecked();
}

int ControlWindow::AddString(const std::wstring& text) {
  auto* list = qobject_cast<QComboBox*>(Widget());
  if (!list) return -1;
  // Qt selects the first item added to an empty list by itself; a caller that wants no selection
  // calls SetCurSel(-1) afterwards.
  list->addItem(QString::fromStdWString(text));
  return list->count() - 1;
}

void ControlWindow::ResetContent() {
  if (auto* list = qobject_cast<QComboBox*>(Widget())) list->clear();
}

int ControlWindow::GetCount() const {
  auto* list = qobject_cast<QComboBox*>(Widget());
  return list ? list->count() : 0;
}

int ControlWindow::GetCurSel() const {
  auto* list = qobject_cast<QComboBox*>(Widget());
  return list ? list->currentIndex() : -1;
}

void ControlWindow::SetCurSel(int index) {
  auto* list = qobject_cast<QComboBox*>(Widget());
  if (!list) return;
  const QSignalBlocker quiet(list);
  // With three items, 0 to 2 select and anything else clears the selection.
  list->setCurrentIndex(index >= 0 && index < list->count() ? index : -1);
}

// ---- Dialog -------------------------------------------------------------------------

namespace {

// The dialog's own widget: a window of its own kind, where Escape is
// Cancel and Enter the default button.
class DialogWidget : public WindowWidget {
 public:
  DialogWidget(Window& dialog, QWidget* parent, bool child) : WindowWidget(dialog, parent) {
    // Qt::Dialog makes the widget a top-level window even with a parent, so a child page must not
    // get it.
    if (!child) setWindowFlags(Qt::Dialog);
    // A click on the dialog's bare surface does not take the focus away from a control.
    setFocusPolicy(Qt::NoFocus);
  }

 protected:
  void keyPressEvent(QKeyEvent* e) override {
    Window* dialog = Window::FromWidget(this);
    if (!dialog) return;
    if (e->key() == Qt::Key_Escape) {
      // Sent as a command rather than calling OnCancel, so a handler for id 2 is asked first, as
      // with a Cancel button.
      dialog->SendMessage(WM_COMMAND, MAKEWPARAM(2, BN_CLICKED), 0);
      return;
    }
    if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
      // Without a default button Enter means OK. With a default button of id 7 it sends command 7;
      // if several are default, the last one found counts.
      uint16_t id = 1;
      for (QPushButton* b : findChildren<QPushButton*>())
        if (b->isDefault())
          if (Window* w = Window::FromWidget(b)) id = static_cast<uint16_t>(w->GetDlgCtrlID());
      dialog->SendMessage(WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), 0);
      return;
    }
    WindowWidget::keyPressEvent(e);
  }
};

}  // namespace

Dialog::Dialog(uint32_t template_id, Window* parent) : template_id_(template_id), owner_(parent) {}

Dialog::~Dialog() {
  if (loop_) loop_->exit(0);
  DestroyWindow();
}

// child_ is read here, which is why Make sets it before it calls Create.
QWidget* Dialog::CreateWidget(QWidget* parent) { return new DialogWidget(*this, parent, child_); }

bool Dialog::Make(Window* child_of) {
  // A window that exists is kept: its controls are not rebuilt and WM_INITDIALOG is not sent
  // again.
  if (IsWindow()) return true;
  // A template already held wins over the id, and a loaded one is copied and kept for the next
  // time the window is made.
  if (!template_ && template_id_) {
    if (const bvsys::ResDialog* t = LoadDialogTemplate(template_id_)) template_ = *t;
  }
  // An id that cannot be loaded is a failure, while a dialog with neither id nor template gets a
  // bare one without controls.
  if (!template_ && template_id_) return false;
  const bvsys::ResDialog t = template_.value_or(bvsys::ResDialog{200, 100, 0, 9, "", "", {}});
  // Top-level: the owner is only the window the dialog is centred on and
  // that is disabled while it runs. A child is a page inside its parent.
  child_ = child_of != nullptr;
  // The template's styles (a child's hook may change them as it is made).
  ModifyStyle(~0u, t.style & ~(WS_POPUP | WS_VISIBLE));
  if (!Create(child_of, {0, 0, t.width, t.height}, template_id_, Utf8ToUtf16(t.caption))) return false;
  QWidget* w = Widget();
  // Only a dialog of its own is fixed to the template's size; a page has to follow the rectangle
  // its host gives it.
  if (!child_) w->setFixedSize(t.width, t.height);
  if (!t.font.empty()) w->setFont(QFont(QString::fromStdString(t.font), t.points));
  if (!child_ && owner_ && owner_->Widget()) {
    // Centre on centre: for an owner centred at (500, 400), a 200 by 100 dialog goes to (400,
    // 350).
    const QPoint centre = owner_->Widget()->mapToGlobal(owner_->Widget()->rect().center());
    w->move(centre.x() - t.width / 2, centre.y() - t.height / 2);
  }
  controls_.clear();
  for (const bvsys::ResControl& c : t.controls) {
    auto control = std::make_unique<ControlWindow>(c.kind);
    // A control that cannot be made is left out and the dialog goes on without it; Control then
    // returns null for its id.
    if (!control->Create(this, {c.x, c.y, c.x + c.width, c.y + c.height}, c.id)) continue;
    // The control is not yet in controls_, so an EN_CHANGE handler set off by this text does not
    // find it through Control.
    control->SetText(Utf8ToUtf16(c.text));
    controls_.push_back(std::move(control));
  }
  // Reset before WM_INITDIALOG, because OnInitDialog may call EndDialog; resetting afterwards
  // would lose its result.
  ended_ = false;
  result_ = 0;
  SendMessage(WM_INITDIALOG);
  return true;
}

intptr_t Dialog::DoModal() {
  if (!Make()) return -1;
  // Remembered so that an owner that was already disabled, by another dialog for instance, is not
  // enabled when this one ends.
  const bool owner_enabled = owner_ && owner_->IsWindow() && owner_->IsWindowEnabled();
  if (owner_enabled) owner_->EnableWindow(false);
  QWidget* w = Widget();
  w->setWindowModality(Qt::ApplicationModal);
  // If OnInitDialog has already ended the dialog, it is never shown and its result is returned at
  // once.
  if (!ended_) {
    w->show();
    QEventLoop loop;
    loop_ = &loop;
    // Asked again because EndDialog may have been called during show(); an exit() before exec()
    // would not stop the loop.
    if (!ended_) loop.exec(QEventLoop::DialogExec);
    loop_ = nullptr;
  }
  // The owner is enabled before the dialog goes away, since a disabled window cannot be activated
  // in its place. It is checked again because it may have been destroyed while the loop ran.
  if (owner_enabled && owner_->IsWindow()) owner_->EnableWindow(true);
  const intptr_t result = result_;
  // From here on Control finds nothing, so entries must be read while the dialog is up, in OnOK
  // for instance, and not after DoModal returns.
  controls_.clear();
  DestroyWindow();
  return result;
}

bool Dialog::CreateModeless() {
  if (!Make()) return false;
  Widget()->show();
  return true;
}

bool Dialog::CreateChild(Window& parent) {
  if (!parent.IsWindow() || !Make(&parent)) return false;
  Widget()->show();
  return true;
}

void Dialog::EndDialog(intptr_t result) {
  // Both are set before the loop is told to stop. exit() only asks it to, so the rest of the
  // calling handler still runs.
  result_ = result;
  ended_ = true;
  if (loop_) {
    loop_->exit(0);
  } else if (IsWindow() && Widget()) {
    // Without a loop the window is only hidden; it and its controls remain until it is destroyed.
    Widget()->hide();
  }
}

ControlWindow* Dialog::Control(uint32_t id) const {
  // The pointer returned belongs to controls_ and is good only until that list is cleared.
  for (const auto& c : controls_)
    if (c->GetDlgCtrlID() == id) return c.get();
  return nullptr;
}

void Dialog::SetDlgItemText(uint32_t id, const std::wstring& text) {
  if (ControlWindow* c = Control(id)) c->SetText(text);
}

std::wstring Dialog::GetDlgItemText(uint32_t id) const {
  ControlWindow* c = Control(id);
  return c ? c->GetText() : std::wstring();
}

void Dialog::NextDlgCtrl(WPARAM target, bool handle) {
  // With `handle` set, target is the window to focus; otherwise 0 means the next control and
  // anything else the previous one.
  if (handle) {
    if (Window* w = Window::FromHandle(static_cast<HWND>(target))) w->SetFocus();
    return;
  }
  // focusWidget also knows the control that last had the focus while the window is inactive; if
  // there is none, the step starts from the dialog itself.
  QWidget* focus = Widget() ? Widget()->focusWidget() : nullptr;
  if (!focus) focus = Widget();
  if (!focus) return;
  QWidget* next = target == 0 ? focus->nextInFocusChain() : focus->previousInFocusChain();
  if (next) next->setFocus(target == 0 ? Qt::TabFocusReason : Qt::BacktabFocusReason);
}

LRESULT Dialog::WindowProc(uint32_t msg, WPARAM wparam, LPARAM lparam) {
  switch (msg) {
    case WM_INITDIALOG: {
      // The map may handle it; the virtual runs in any case.
      Window::WindowProc(msg, wparam, lparam);
      return OnInitDialog() ? 1 : 0;
    }
    case WM_NEXTDLGCTL:
      NextDlgCtrl(wparam, LOWORD(static_cast<uintptr_t>(lparam)) != 0);
      return 0;
    case WM_CLOSE:
      // Closing a dialog is Cancel unless its map says otherwise.
      if (const MessageMap* map = GetMessageMap(); map && map->FindMessage(WM_CLOSE))
        return Window::WindowProc(msg, wparam, lparam);
      // Virtual, so a subclass's cancel work also runs when the window is closed by its caption
      // button.
      OnCancel();
      return 0;
    case WM_COMMAND: {
      const uint32_t id = LOWORD(wparam);
      // A command that is handled here stops here: a handler for id 1 or 2 has to call OnOK or
      // OnCancel itself if the dialog is to end.
      if (OnCmdMsg(id, HIWORD(wparam), nullptr)) return 0;
      // The notification code is not looked at, so ids 1 and 2 should be kept for buttons: any
      // unhandled notification from such a control counts as OK or Cancel.
      if (id == 1) OnOK();
      else if (id == 2) OnCancel();
      return 0;
    }
    default: return Window::WindowProc(msg, wparam, lparam);
  }
}

}  // namespace bvui
