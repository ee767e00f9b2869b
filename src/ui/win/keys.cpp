#include <QDockWidget>
#include <QKeyEvent>
#include <QMenuBar>
#include <QObject>
#include <QPointer>
#include <QWidget>

#include "platform/sys/keyboard.h"
#include "ui/win/accelerators.h"
#include "ui/win/internal/keys.h"
#include "ui/win/internal/windowwidget.h"
#include "ui/win/window.h"

namespace bvui::detail {

uint32_t VirtualKeyOfQtKey(int key) {
  if (key >= Qt::Key_A && key <= Qt::Key_Z) return static_cast<uint32_t>('A' + (key - Qt::Key_A));
  if (key >= Qt::Key_0 && key <= Qt::Key_9) return static_cast<uint32_t>('0' + (key - Qt::Key_0));
  if (key >= Qt::Key_F1 && key <= Qt::Key_F24) return VK_F1 + static_cast<uint32_t>(key - Qt::Key_F1);
  switch (key) {
    case Qt::Key_Backspace: return VK_BACK;
    case Qt::Key_Tab:
    case Qt::Key_Backtab: return VK_TAB;
    case Qt::Key_Return:
    case Qt::Key_Enter: return VK_RETURN;
    case Qt::Key_Shift: return VK_SHIFT;
    case Qt::Key_Control: return VK_CONTROL;
    case Qt::Key_Alt: return VK_MENU;
    case Qt::Key_Pause: return VK_PAUSE;
    case Qt::Key_CapsLock: return VK_CAPITAL;
    case Qt::Key_Escape: return VK_ESCAPE;
    case Qt::Key_Space: return VK_SPACE;
    case Qt::Key_PageUp: return VK_PRIOR;
    case Qt::Key_PageDown: return VK_NEXT;
    case Qt::Key_End: return VK_END;
    case Qt::Key_Home: return VK_HOME;
    case Qt::Key_Left: return VK_LEFT;
    case Qt::Key_Up: return VK_UP;
    case Qt::Key_Right: return VK_RIGHT;
    case Qt::Key_Down: return VK_DOWN;
    case Qt::Key_Print: return VK_SNAPSHOT;
    case Qt::Key_Insert: return VK_INSERT;
    case Qt::Key_Delete: return VK_DELETE;
    case Qt::Key_Menu: return VK_APPS;
    case Qt::Key_NumLock: return VK_NUMLOCK;
    case Qt::Key_ScrollLock: return VK_SCROLL;
    case Qt::Key_Semicolon: return VK_OEM_1;
    case Qt::Key_Plus:
    case Qt::Key_Equal: return VK_OEM_PLUS;
    case Qt::Key_Comma: return VK_OEM_COMMA;
    case Qt::Key_Minus: return VK_OEM_MINUS;
    case Qt::Key_Period: return VK_OEM_PERIOD;
    case Qt::Key_Slash: return VK_OEM_2;
    case Qt::Key_QuoteLeft: return VK_OEM_3;
    case Qt::Key_BracketLeft: return VK_OEM_4;
    case Qt::Key_Backslash: return VK_OEM_5;
    case Qt::Key_BracketRight: return VK_OEM_6;
    case Qt::Key_Apostrophe: return VK_OEM_7;
    default: return 0;
  }
}

uint32_t VirtualKeyOf(const QKeyEvent* event) {
  const int key = event->key();
  if (event->modifiers() & Qt::KeypadModifier) {
    if (key >= Qt::Key_0 && key <= Qt::Key_9) return VK_NUMPAD0 + static_cast<uint32_t>(key - Qt::Key_0);
    switch (key) {
      case Qt::Key_Asterisk: return VK_MULTIPLY;
      case Qt::Key_Plus: return VK_ADD;
      case Qt::Key_Minus: return VK_SUBTRACT;
      case Qt::Key_Period: return VK_DECIMAL;
      case Qt::Key_Slash: return VK_DIVIDE;
      default: break;
    }
  }
  return VirtualKeyOfQtKey(key);
}

namespace {

// The key event routed last and the widget it was routed at. A key a widget
// leaves alone goes on to the widget's parents as the same event object; an
// event that reaches a widget outside that line (another event made at the
// same address) is a new one.
struct RoutedKey {
  const QKeyEvent* event = nullptr;
  int type = 0;
  int key = 0;
  quint64 timestamp = 0;
  bool repeat = false;
  QPointer<const QWidget> receiver;
};
RoutedKey g_routed;

// The window a key for `widget` is routed for: the window around it, when
// its top-level widget is a window's (or a docking bar floating alone). A
// menu that is open, a message box or a file dialog of Qt's own keep their
// keys.
Window* RoutableWindow(QWidget* widget) {
  QWidget* top = widget->window();
  if (Window::FromWidget(top) == nullptr && qobject_cast<QDockWidget*>(top) == nullptr) return nullptr;
  Window* window = Window::FromWidget(widget);
  return window != nullptr && window->IsWindow() ? window : nullptr;
}

class KeyRouter : public QObject {
 public:
  explicit KeyRouter(QObject* parent) : QObject(parent) {}

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease) return false;
    auto* widget = qobject_cast<QWidget*>(watched);
    // A window's own widget routes its keys itself, after the filters of
    // the widget (a panel view's Escape goes first to the view); a menu bar
    // the keyboard walks keeps its keys.
    if (widget == nullptr || dynamic_cast<WindowWidget*>(widget) != nullptr || qobject_cast<QMenuBar*>(widget))
      return false;
    const auto* key = static_cast<const QKeyEvent*>(event);
    if (WasRouted(key, widget)) return false;
    Window* target = RoutableWindow(widget);
    return target != nullptr && RouteKeyEvent(*target, key, widget);
  }
};

}  // namespace

bool WasRouted(const QKeyEvent* event, const QWidget* receiver) {
  const RoutedKey& r = g_routed;
  if (r.event != event || r.type != event->type() || r.key != event->key() || r.timestamp != event->timestamp() ||
      r.repeat != event->isAutoRepeat() || !r.receiver || r.receiver == receiver)
    return false;
  return receiver != nullptr && receiver->isAncestorOf(r.receiver);
}

extern int g_routingModifiers;

namespace {

// The event's modifiers are the message's while it is routed.
class RoutingModifiers {
 public:
  explicit RoutingModifiers(const QKeyEvent* event) : previous_(g_routingModifiers) {
    g_routingModifiers = KeyModifiersOf(event->modifiers().toInt());
  }
  ~RoutingModifiers() { g_routingModifiers = previous_; }
  RoutingModifiers(const RoutingModifiers&) = delete;
  RoutingModifiers& operator=(const RoutingModifiers&) = delete;

 private:
  int previous_;
};

}  // namespace

bool RouteKeyEvent(Window& target, const QKeyEvent* event, const QWidget* receiver) {
  g_routed = {event, event->type(), event->key(), event->timestamp(), event->isAutoRepeat(), receiver};
  const uint32_t vk = VirtualKeyOf(event);
  if (vk == 0) return false;
  const RoutingModifiers modifiers(event);
  const bool alt = event->modifiers() & Qt::AltModifier;
  const HWND hwnd = target.GetSafeHwnd();
  if (event->type() == QEvent::KeyRelease)
    return PreTranslateKeyMessage(target, alt ? WM_SYSKEYUP : WM_KEYUP, vk, kKeyDataRelease);
  if (PreTranslateKeyMessage(target, alt ? WM_SYSKEYDOWN : WM_KEYDOWN, vk,
                             event->isAutoRepeat() ? kKeyDataRepeat : kKeyDataPress))
    return true;
  // A pre-translation may have closed the window.
  Window* still = Window::FromHandle(hwnd);
  if (still == nullptr) return true;
  return TranslateAcceleratorsAround(*still, vk, KeyModifiersOf(event->modifiers().toInt()));
}

QObject* InstallKeyRouter(QObject* application) {
  auto* router = new KeyRouter(application);
  application->installEventFilter(router);
  return router;
}

}  // namespace bvui::detail
