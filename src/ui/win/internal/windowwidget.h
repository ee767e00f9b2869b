// The layer's own widget: turns the Qt events of one window into its
// messages. Dialogs and other window kinds derive from it.
#pragma once

#include <QApplication>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QUrl>
#include <QWheelEvent>
#include <QWidget>

#include "ui/win/dropfiles.h"
#include "ui/win/internal/keys.h"
#include "ui/win/window.h"

namespace bvui {

// A message may detach the window while a handler runs, so handlers test window_ again after a
// message before they use it.
class WindowWidget : public QWidget {
 public:
  WindowWidget(Window& window, QWidget* parent) : QWidget(parent), window_(&window) {
    // Moves arrive with no button held too; otherwise WM_MOUSEMOVE would come only while dragging.
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
  }
  void Detach() { window_ = nullptr; }

 protected:
  // Runs the window's procedure at once and returns its result; 0 when the widget is detached or
  // the window is not live.
  LRESULT Send(uint32_t msg, WPARAM w = 0, LPARAM l = 0) {
    return window_ && window_->IsWindow() ? DispatchToWindow(*window_, msg, w, l) : 0;
  }

  void paintEvent(QPaintEvent*) override {
    if (!window_) return;
    QPainter painter(this);
    // The painter exists only during this call, so the window borrows it for WM_PAINT. The earlier
    // one is put back for a paint nested in another, unless the message detached the window.
    QPainter* previous = window_->painter_;
    window_->painter_ = &painter;
    Send(WM_PAINT);
    if (window_) window_->painter_ = previous;
  }
  void resizeEvent(QResizeEvent*) override {
    // Width in the low word, height in the high word, 16 bits each: 800 by 600 gives 800 and 600.
    Send(WM_SIZE, SIZE_RESTORED, MAKELPARAM(static_cast<uint16_t>(width()), static_cast<uint16_t>(height())));
  }
  void moveEvent(QMoveEvent*) override { Send(WM_MOVE, 0, PointToLParam(x(), y())); }
  void showEvent(QShowEvent*) override { Send(WM_SHOWWINDOW, 1); }
  void hideEvent(QHideEvent*) override { Send(WM_SHOWWINDOW, 0); }
  void focusInEvent(QFocusEvent*) override { Send(WM_SETFOCUS); }
  void focusOutEvent(QFocusEvent*) override { Send(WM_KILLFOCUS); }
  void closeEvent(QCloseEvent* e) override {
    // The procedure decides; the default handling destroys the window.
    e->ignore();
    Send(WM_CLOSE);
  }
  void changeEvent(QEvent* e) override {
    // Losing the activation, lparam is the window that has it now (0 when
    // none of the program's has); the high word of wparam is set while the
    // window is minimised.
    if (e->type() == QEvent::ActivationChange && isWindow()) {
      const bool active = isActiveWindow();
      const Window* other = active ? nullptr : Window::FromWidget(QApplication::activeWindow());
      Send(WM_ACTIVATE, MAKEWPARAM(active ? WA_ACTIVE : WA_INACTIVE, isMinimized() ? 1 : 0),
           other ? static_cast<LPARAM>(other->GetSafeHwnd()) : 0);
    }
    QWidget::changeEvent(e);
  }

  // The button states are those after the event: a left press includes MK_LBUTTON, the release of
  // that button does not.
  static WPARAM MouseKeys(Qt::MouseButtons buttons, Qt::KeyboardModifiers mods) {
    WPARAM w = 0;
    if (buttons & Qt::LeftButton) w |= MK_LBUTTON;
    if (buttons & Qt::RightButton) w |= MK_RBUTTON;
    if (buttons & Qt::MiddleButton) w |= MK_MBUTTON;
    if (mods & Qt::ShiftModifier) w |= MK_SHIFT;
    if (mods & Qt::ControlModifier) w |= MK_CONTROL;
    return w;
  }
  // The casts cut towards zero: 10.7 becomes 10, and -0.5 becomes 0.
  static LPARAM Point(const QPointF& p) { return PointToLParam(static_cast<int>(p.x()), static_cast<int>(p.y())); }

  void Mouse(QMouseEvent* e, uint32_t left, uint32_t right, uint32_t middle) {
    // button() is the one that changed, not those held. Other buttons, such as back and forward,
    // send nothing.
    const uint32_t msg = e->button() == Qt::LeftButton    ? left
                         : e->button() == Qt::RightButton ? right
                         : e->button() == Qt::MiddleButton ? middle
                                                           : 0;
    if (msg) Send(msg, MouseKeys(e->buttons(), e->modifiers()), Point(e->position()));
  }
  void mousePressEvent(QMouseEvent* e) override { Mouse(e, WM_LBUTTONDOWN, WM_RBUTTONDOWN, WM_MBUTTONDOWN); }
  void mouseReleaseEvent(QMouseEvent* e) override { Mouse(e, WM_LBUTTONUP, WM_RBUTTONUP, WM_MBUTTONUP); }
  // Qt sends this in place of the second press, so a double click arrives as down, up, double
  // click, up. The middle button gets a plain second down instead.
  void mouseDoubleClickEvent(QMouseEvent* e) override {
    Mouse(e, WM_LBUTTONDBLCLK, WM_RBUTTONDBLCLK, WM_MBUTTONDOWN);
  }
  void mouseMoveEvent(QMouseEvent* e) override {
    const HWND self = window_ ? window_->GetSafeHwnd() : 0;
    // The cursor message goes before the move. It may detach the window, which the next Send
    // checks for itself.
    Send(WM_SETCURSOR, self, MAKELPARAM(HTCLIENT, static_cast<uint16_t>(WM_MOUSEMOVE)));
    Send(WM_MOUSEMOVE, MouseKeys(e->buttons(), e->modifiers()), Point(e->position()));
  }
  void leaveEvent(QEvent*) override { Send(WM_MOUSELEAVE); }
  void wheelEvent(QWheelEvent* e) override {
    const int delta = e->angleDelta().y();
    // The delta goes through int16_t to keep its sign in the high word: -120 is stored as 65416,
    // and a receiver must read it back as a signed 16-bit value.
    const WPARAM w = MAKEWPARAM(static_cast<uint16_t>(MouseKeys(e->buttons(), e->modifiers())),
                                static_cast<uint16_t>(static_cast<int16_t>(delta)));
    // Screen coordinates, unlike the client coordinates of the other mouse messages.
    Send(WM_MOUSEWHEEL, w, Point(e->globalPosition()));
  }
  void contextMenuEvent(QContextMenuEvent* e) override {
    Send(WM_CONTEXTMENU, window_ ? window_->GetSafeHwnd() : 0, PointToLParam(e->globalPos().x(), e->globalPos().y()));
  }
  void keyPressEvent(QKeyEvent* e) override {
    const uint32_t vk = detail::VirtualKeyOf(e);
    // The program's way first (the key filter, the pre-translation of the
    // windows around, their accelerators), unless a control inside had the
    // key first and it was routed there.
    if (vk && window_ && !detail::WasRouted(e, this) && detail::RouteKeyEvent(*window_, e, this)) return;
    // Reached with no window when the widget is detached, as the routing above is then skipped.
    if (!window_) return;
    const bool alt = e->modifiers() & Qt::AltModifier;
    const LPARAM l = e->isAutoRepeat() ? LPARAM(detail::kKeyDataRepeat) : LPARAM(detail::kKeyDataPress);
    // A key without a virtual-key code, such as é, skips this message but can still give WM_CHAR
    // below.
    if (vk) Send(alt ? WM_SYSKEYDOWN : WM_KEYDOWN, vk, l);
    // Tested again because the key message may have detached the window. With Alt held no
    // characters are sent.
    if (!alt && window_) {
      const QString text = e->text();
      // Of the control characters below 0x20 only Enter, Backspace, Tab and Escape pass: the 0x03
      // of Ctrl+C is dropped. A character outside the 16-bit range arrives as two messages, one
      // for each surrogate.
      for (QChar c : text)
        if (c.unicode() >= 0x20 || c == QChar('\r') || c == QChar('\b') || c == QChar('\t') || c == QChar(0x1B))
          Send(WM_CHAR, c.unicode(), l);
    }
  }
  void keyReleaseEvent(QKeyEvent* e) override {
    const uint32_t vk = detail::VirtualKeyOf(e);
    if (vk && window_ && !detail::WasRouted(e, this) && detail::RouteKeyEvent(*window_, e, this)) return;
    // Routing may have detached the window, so it is tested once more.
    if (vk && window_)
      Send((e->modifiers() & Qt::AltModifier) ? WM_SYSKEYUP : WM_KEYUP, vk, LPARAM(detail::kKeyDataRelease));
  }
  void dragEnterEvent(QDragEnterEvent* e) override {
    // Links of any kind may enter; whether a local file is among them is settled at the drop.
    if (e->mimeData()->hasUrls()) e->acceptProposedAction();
  }
  void dropEvent(QDropEvent* e) override {
    // The record lives on this stack frame and the message carries its address. That works because
    // Send returns only after the window has handled it; a receiver that needs the paths later
    // must copy them.
    DropFiles drop;
    for (const QUrl& url : e->mimeData()->urls())
      if (url.isLocalFile()) drop.files.push_back(url.toLocalFile().toStdWString());
    if (drop.files.empty()) return;
    drop.point = {static_cast<int>(e->position().x()), static_cast<int>(e->position().y())};
    e->acceptProposedAction();
    Send(WM_DROPFILES, reinterpret_cast<WPARAM>(&drop));
  }
  bool event(QEvent* e) override {
    if (e->type() == QEvent::ToolTip && window_ && window_->IsWindow()) {
      // The tooltip control of the window answers it (tooltip.h).
      if (detail::HandleToolTipEvent(*window_, e)) return true;
    }
    return QWidget::event(e);
  }

 private:
  // Not owned; null once Detach has been called.
  Window* window_;
};

}  // namespace bvui
