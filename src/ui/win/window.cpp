/*
 * Puts a handle-and-message window interface on top of Qt widgets. Creating a window makes the
 * widget, registers the object with the pump for a handle and sends WM_CREATE; destroying it
 * undoes this in a fixed order and lets Qt delete the widget later. On the interface thread a sent
 * message runs at once through WindowProc, which looks in the message map and falls back to
 * DefWindowProc; from other threads it goes through the pump. Widgets lead back to their Window by
 * a dynamic property, handles by the pump's register. The free functions offer the same by handle,
 * along with screens, the key filter and the error handler.
 */
#include "ui/win/window.h"

#include <algorithm>
#include <atomic>
#include <exception>

#include <QApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QPainter>
#include <QPointer>
#include <QScreen>
#include <QThread>
#include <QTimer>
#include <QWidget>

#include "ui/win/cursor.h"
#include "ui/win/internal/windowwidget.h"
#include "ui/win/internal/pump.h"
#include "ui/win/messagemap.h"

namespace bvui {

// ---- Window -------------------------------------------------------------------

namespace {

// Dynamic property holding the Window pointer of a widget. Create sets it, ForgetWidget removes
// it, and FromWidget and DestroyWindow read it, so all must use this one name.
const char* const kWindowProperty = "bvui.window";

}  // namespace

Window::Window() = default;

// By now the derived part is gone and calls reach Window's own versions: with a null message map,
// WM_DESTROY finds no derived handler. A class that needs its handler to run must call
// DestroyWindow earlier, after which this call does nothing.
Window::~Window() { DestroyWindow(); }

const MessageMap* Window::GetMessageMap() const { return nullptr; }

QWidget* Window::CreateWidget(QWidget* parent) { return new WindowWidget(*this, parent); }

bool Window::CreateEx(uint32_t style, Window* parent, const RECT& rect, uint32_t id, const std::wstring& text) {
  if (hwnd_) return false;
  // Stored before Create, which reads WS_POPUP from it. WS_VISIBLE is left out because GetStyle
  // works it out from the widget.
  style_ = style & ~WS_VISIBLE;
  return Create(parent, rect, id, text);
}

bool Window::Create(Window* parent, const RECT& rect, uint32_t id, const std::wstring& text) {
  // One object holds one window at a time, and Qt widgets may only be made on the application's
  // thread.
  if (hwnd_ || !OnInterfaceThread()) return false;
  parent_ = parent;
  id_ = id;
  widget_ = CreateWidget(parent && parent->widget_ ? parent->widget_ : nullptr);
  // Must come before the widget is shown, since setWindowFlags hides it. The extended style is
  // read here too, so WS_EX_TOOLWINDOW has to be set before creation to choose Qt::Tool.
  if (style_ & WS_POPUP)
    widget_->setWindowFlags(parent ? ((ex_style_ & WS_EX_TOOLWINDOW) ? Qt::Tool : Qt::Popup) | Qt::FramelessWindowHint
                                   : widget_->windowFlags() | Qt::FramelessWindowHint);
  if (style_ & ~WS_POPUP) ApplyStyle();
  widget_->setProperty(kWindowProperty, QVariant::fromValue(static_cast<void*>(this)));
  // A rectangle with its edges swapped gets size 0: left 10 and right 5 give a width of -5,
  // clamped to 0.
  widget_->setGeometry(rect.left, rect.top, std::max(rect.Width(), 0), std::max(rect.Height(), 0));
  if (!text.empty()) SetWindowText(text);
  // Registration precedes PreCreate and WM_CREATE because SendMessage returns 0 without delivering
  // anything while there is no handle.
  hwnd_ = detail::Pump::Instance().Register(this);
  PreCreate();
  // A WM_CREATE handler refuses the window by returning -1. The window then goes through the full
  // DestroyWindow, so WM_DESTROY and PostNcDestroy still run before the caller gets false. Without
  // a handler the answer is 0 and creation goes on.
  if (SendMessage(WM_CREATE) == -1) {
    DestroyWindow();
    return false;
  }
  // An owned tool window waits to be shown, as a top-level window does.
  const bool tool_window = (style_ & WS_POPUP) && (ex_style_ & WS_EX_TOOLWINDOW);
  if (parent_ && !tool_window) widget_->show();
  return true;
}

void Window::DestroyWindow() {
  if (!hwnd_ || destroying_) return;
  // Stops a second pass when a WM_DESTROY handler calls DestroyWindow again. The handle and widget
  // are still valid while that message is handled.
  destroying_ = true;
  SendMessage(WM_DESTROY);
  while (!timers_.empty()) KillTimer(timers_.begin()->first);
  // Child windows go first, each with its own WM_DESTROY.
  if (widget_) {
    // The list is recursive and taken once, while destroying one child also ends its own
    // descendants. Those have lost the property by the time the loop reaches them and are skipped;
    // QPointer turns null for widgets deleted outright.
    for (QPointer<QWidget> child : widget_->findChildren<QWidget*>()) {
      if (!child) continue;
      // Reads the widget's own property rather than calling FromWidget, which would climb from a
      // plain inner widget to the window around it.
      const QVariant v = child->property(kWindowProperty);
      if (!v.isValid()) continue;
      Window* w = static_cast<Window*>(v.value<void*>());
      if (w != this) w->DestroyWindow();
    }
  }
  detail::Pump::Instance().Unregister(hwnd_);
  hwnd_ = 0;
  ForgetWidget();
  destroying_ = false;
  // Comes last, with the handle, timers and widget already cleared: no member is touched
  // afterwards, so an override may delete the object, and an object that lives on can be created
  // again.
  PostNcDestroy();
}

void Window::ForgetWidget() {
  if (!widget_) return;
  QWidget* widget = widget_;
  // Cleared first, so that events raised by hide() or setParent() below find a Window without a
  // widget.
  widget_ = nullptr;
  // CreateWidget can be overridden to return another widget type, which has no Detach; the cast
  // then gives null.
  if (auto* own = dynamic_cast<WindowWidget*>(widget)) own->Detach();
  // An invalid QVariant removes the property, so FromWidget no longer returns this object while
  // the widget waits for deletion.
  widget->setProperty(kWindowProperty, QVariant());
  widget->hide();
  // The widget may be on the call stack (a handler that destroys its own
  // window): Qt deletes it when control returns to the event loop.
  widget->setParent(nullptr);
  widget->deleteLater();
}

// Searches all depths, so a control nested in a child window is found too. If an id occurs twice,
// the first in Qt's order wins.
Window* Window::GetDlgItem(uint32_t id) const {
  if (!widget_) return nullptr;
  for (QWidget* child : widget_->findChildren<QWidget*>()) {
    Window* w = FromWidget(child);
    if (w && w != this && w->id_ == id && w->IsWindow()) return w;
  }
  return nullptr;
}

std::vector<Window*> Window::GetChildWindows() const {
  std::vector<Window*> children;
  if (!widget_) return children;
  for (QWidget* child : widget_->findChildren<QWidget*>()) {
    Window* w = FromWidget(child);
    // Only direct children count, unlike in GetDlgItem. FromWidget maps inner widgets to their
    // control, so a control with two plain inner widgets turns up three times; the search keeps it
    // to one entry.
    if (w && w != this && w->parent_ == this && w->IsWindow() &&
        std::find(children.begin(), children.end(), w) == children.end())
      children.push_back(w);
  }
  return children;
}

LRESULT Window::WindowProc(uint32_t msg, WPARAM wparam, LPARAM lparam) {
  if (const MessageMap* map = GetMessageMap()) {
    // With a record in lparam, only notify entries are searched, by code and control id; an entry
    // for WM_NOTIFY itself is not consulted. Without a match the message goes on to DefWindowProc.
    if (msg == WM_NOTIFY && lparam) {
      auto* hdr = reinterpret_cast<NMHDR*>(lparam);
      if (const MessageMap::Entry* e = map->FindNotify(hdr->code, static_cast<uint32_t>(hdr->idFrom))) {
        // Stays 0 unless the handler writes an answer through the pointer.
        LRESULT result = 0;
        e->notify(*this, hdr, &result);
        return result;
      }
    } else if (const MessageMap::Entry* e = map->FindMessage(msg)) {
      return e->message(*this, wparam, lparam);
    }
  }
  return DefWindowProc(msg, wparam, lparam);
}

LRESULT Window::DefWindowProc(uint32_t msg, WPARAM wparam, LPARAM lparam) {
  switch (msg) {
    case WM_CLOSE:
      DestroyWindow();
      return 0;
    case WM_COMMAND:
      // The low word is the id and the high word the code: wparam 0x030003E9 gives id 1001 and
      // EN_CHANGE. This is reached only if the map has no entry for WM_COMMAND itself.
      OnCmdMsg(LOWORD(wparam), HIWORD(wparam), nullptr);
      return 0;
    case WM_KEYDOWN:
      if (wparam == VK_F1) SendHelpRequest();
      return 0;
    case WM_HELP:
      // Help climbs parent by parent until a map handles it. The parameters pass unchanged, so the
      // record still names the window where the request began.
      return parent_ && parent_->IsWindow() ? parent_->SendMessage(WM_HELP, wparam, lparam) : 0;
    case WM_SETCURSOR:
      return 0;
    default:
      return 0;
  }
}

void Window::SendHelpRequest() {
  HELPINFO info;
  info.iCtrlId = static_cast<int>(id_);
  info.hItemHandle = hwnd_;
  // The record lives on this stack frame, so a receiver must copy what it wants to keep, and the
  // message must be sent, not posted.
  SendMessage(WM_HELP, 0, reinterpret_cast<LPARAM>(&info));
}

bool Window::PreTranslateMessage(Window&, uint32_t, WPARAM, LPARAM) { return false; }

// Serves two purposes: with a CmdUI it asks for the command's state, without one it runs the
// command. The code is ignored, so a command entry runs for any notification code that comes with
// its id.
bool Window::OnCmdMsg(uint32_t id, int code, CmdUI* ui) {
  const MessageMap* map = GetMessageMap();
  if (!map) return false;
  if (ui) {
    if (const MessageMap::Entry* e = map->FindUpdate(id)) {
      ui->SetHandled();
      e->update(*this, *ui);
      return true;
    }
    // A command with a handler and no update handler stays enabled.
    return map->FindCommand(id) != nullptr;
  }
  (void)code;
  if (const MessageMap::Entry* e = map->FindCommand(id)) {
    e->command(*this, id);
    return true;
  }
  return false;
}

LRESULT Window::SendMessage(uint32_t msg, WPARAM wparam, LPARAM lparam) {
  // A result of 0 can therefore mean no window as well as a handler's answer.
  if (!hwnd_) return 0;
  if (!OnInterfaceThread()) return detail::Pump::Instance().SendAcross(hwnd_, msg, wparam, lparam);
  return WindowProc(msg, wparam, lparam);
}

bool Window::PostMessage(uint32_t msg, WPARAM wparam, LPARAM lparam) {
  // Qualified because the member's name hides the free function. Without a window the handle is 0
  // and the post is refused.
  return bvui::PostMessage(hwnd_, msg, wparam, lparam);
}

uintptr_t Window::SetTimer(uintptr_t id, uint32_t period_ms) {
  if (!hwnd_ || !widget_) return 0;
  // An id already in use keeps its timer and connection, and start() below just restarts it with
  // the new period.
  auto& timer = timers_[id];
  if (!timer) {
    timer = std::make_unique<QTimer>();
    timer->setTimerType(Qt::PreciseTimer);
    const HWND self = hwnd_;
    // By handle: a tick that comes after the window ended finds nothing.
    QObject::connect(timer.get(), &QTimer::timeout, timer.get(), [self, id] {
      // The id is checked as well as the handle, so a tick for a timer that has been killed is
      // dropped.
      if (Window* w = FromHandle(self); w && w->timers_.count(id)) w->SendMessage(WM_TIMER, id);
    });
  }
  // QTimer takes a signed int: 0xFFFFFFFF would turn negative, so it is cut to 0x7FFFFFFF.
  timer->start(static_cast<int>(std::min<uint32_t>(period_ms, 0x7FFFFFFF)));
  return id;
}

bool Window::KillTimer(uintptr_t id) {
  auto it = timers_.find(id);
  if (it == timers_.end()) return false;
  // The timer may be the one whose tick is being handled: Qt deletes it
  // once control returns to the event loop.
  it->second->stop();
  // release() takes the timer from its unique_ptr; otherwise erase() would delete it on the spot.
  it->second.release()->deleteLater();
  timers_.erase(it);
  return true;
}

bool Window::HasTimer(uintptr_t id) const { return timers_.count(id) != 0; }

uint32_t Window::GetStyle() const {
  // isHidden() tells the window's own state, so a shown child of a hidden parent still has
  // WS_VISIBLE, while IsWindowVisible returns false for it.
  return style_ | (widget_ && !widget_->isHidden() ? WS_VISIBLE : 0);
}

void Window::ModifyStyle(uint32_t remove, uint32_t add) {
  const uint32_t before = style_;
  // Bits are removed before others are added, so a bit in both stays set. From 0x00800002,
  // removing WS_BORDER and adding ES_PASSWORD gives 0x00000022. WS_VISIBLE is dropped: showing is
  // left to ShowWindow.
  style_ = ((style_ & ~remove) | add) & ~WS_VISIBLE;
  if (!widget_) return;
  // A made window keeps its kind.
  style_ = (style_ & ~WS_POPUP) | (before & WS_POPUP);
  if (style_ != before) ApplyStyle();
}

void Window::ApplyStyle() {
  if (!widget_) return;
  const bool border = style_ & WS_BORDER;
  // The presence of a style sheet stands for the border, which spares setting it again. The sheet
  // thus belongs to this method: one set elsewhere is cleared here when WS_BORDER is off.
  if (border != !widget_->styleSheet().isEmpty())
    widget_->setStyleSheet(border ? QStringLiteral("border: 1px solid #808080;") : QString());
}

void Window::MoveWindow(const RECT& rect, bool repaint) {
  if (!widget_) return;
  widget_->setGeometry(rect.left, rect.top, std::max(rect.Width(), 0), std::max(rect.Height(), 0));
  if (repaint) widget_->update();
}

RECT Window::GetClientRect() const {
  if (!widget_) return {};
  return {0, 0, widget_->width(), widget_->height()};
}

RECT Window::GetWindowRect() const {
  if (!widget_) return {};
  const QRect g = widget_->geometry();
  // Edges are exclusive: left 10 and width 100 give right 110, where QRect::right() would say 109.
  // For a child the position is relative to its parent, as MoveWindow takes it.
  return {g.left(), g.top(), g.left() + g.width(), g.top() + g.height()};
}

POINT Window::ClientToScreen(POINT p) const {
  if (!widget_) return p;
  const QPoint q = widget_->mapToGlobal(QPoint(p.x, p.y));
  return {q.x(), q.y()};
}

POINT Window::ScreenToClient(POINT p) const {
  if (!widget_) return p;
  const QPoint q = widget_->mapFromGlobal(QPoint(p.x, p.y));
  return {q.x(), q.y()};
}

bool Window::ShowWindow(int command) {
  if (!widget_) return false;
  // The return value is the visibility before the command, not its success.
  const bool was_visible = widget_->isVisible();
  switch (command) {
    case SW_HIDE: widget_->hide(); break;
    case SW_SHOWMAXIMIZED: widget_->showMaximized(); break;
    case SW_RESTORE: widget_->showNormal(); break;
    case SW_SHOWNOACTIVATE:
      widget_->setAttribute(Qt::WA_ShowWithoutActivating, true);
      widget_->show();
      break;
    // SW_SHOW and SW_SHOWNORMAL both end here and leave a maximised window maximised; SW_RESTORE
    // is the one that returns it to normal size.
    default: widget_->show(); break;
  }
  return was_visible;
}

bool Window::IsWindowVisible() const { return widget_ && widget_->isVisible(); }

void Window::EnableWindow(bool enable) {
  if (!widget_) return;
  // WM_ENABLE tells the window when its own state changes (not when a
  // window around it changes).
  const bool was = !widget_->testAttribute(Qt::WA_Disabled);
  widget_->setEnabled(enable);
  if (was != enable) SendMessage(WM_ENABLE, enable ? 1 : 0);
}

bool Window::IsWindowEnabled() const { return widget_ && widget_->isEnabled(); }

void Window::SetWindowText(const std::wstring& text) {
  if (!widget_) return;
  widget_->setWindowTitle(QString::fromStdWString(text));
}

std::wstring Window::GetWindowText() const { return widget_ ? widget_->windowTitle().toStdWString() : std::wstring(); }

void Window::SetFocus() {
  if (widget_) widget_->setFocus(Qt::OtherFocusReason);
}

bool Window::HasFocus() const { return widget_ && widget_->hasFocus(); }

bool Window::ContainsFocus() const {
  const QWidget* focus = QApplication::focusWidget();
  // Qt's isAncestorOf stays within one top-level window, so focus in an owned tool window does not
  // count.
  return widget_ && focus && (focus == widget_ || widget_->isAncestorOf(focus));
}

void Window::SetForegroundWindow() {
  if (!widget_) return;
  QWidget* top = widget_->window();
  top->raise();
  top->activateWindow();
}

WINDOWPLACEMENT Window::GetWindowPlacement() const {
  WINDOWPLACEMENT placement;
  if (!widget_) return placement;
  const QWidget* w = widget_->window();
  placement.showCmd = w->isMaximized() ? SW_SHOWMAXIMIZED : SW_SHOWNORMAL;
  // The client's rectangle while not maximised; the corner moves out by
  // the decorations.
  const QRect client = w->normalGeometry().isValid() ? w->normalGeometry() : w->geometry();
  // With the client at (308, 231) and the frame at (300, 200), the decorations take (8, 31). A
  // normal client of 640 by 480 at that place gives the rectangle 300, 200, 940, 680.
  const QPoint corner = client.topLeft() - (w->geometry().topLeft() - w->frameGeometry().topLeft());
  placement.rcNormalPosition = {corner.x(), corner.y(), corner.x() + client.width(), corner.y() + client.height()};
  return placement;
}

void Window::SetWindowPlacement(const WINDOWPLACEMENT& placement) {
  if (!widget_) return;
  QWidget* w = widget_->window();
  const RECT& normal = placement.rcNormalPosition;
  // The corner places the frame (decorations included), the size the client.
  w->resize(normal.Width(), normal.Height());
  w->move(normal.left, normal.top);
  // Position and size are set first, so a maximised window has a rectangle to return to. Either
  // branch also shows a hidden window.
  if (placement.showCmd == SW_SHOWMAXIMIZED)
    w->showMaximized();
  else
    w->showNormal();
}

void Window::Invalidate() {
  if (widget_) widget_->update();
}

void Window::UpdateWindow() {
  // Paints before returning, whereas Invalidate only schedules a paint that Qt may merge with
  // others.
  if (widget_) widget_->repaint();
}

void Window::SetCapture() {
  if (widget_) widget_->grabMouse();
}

void Window::ReleaseCapture() {
  if (widget_) widget_->releaseMouse();
}

void Window::DragAcceptFiles(bool accept) {
  if (widget_) widget_->setAcceptDrops(accept);
}

void Window::SetCursor(const Cursor* cursor) {
  if (!widget_) return;
  // With a null cursor the widget drops its own and shows its parent's again.
  if (cursor) widget_->setCursor(cursor->Qt());
  else widget_->unsetCursor();
}

Window* Window::FromHandle(HWND hwnd) { return detail::Pump::Instance().Find(hwnd); }

Window* Window::FromWidget(const QWidget* widget) {
  // Climbs to the nearest widget with the property, so a plain widget inside a control yields that
  // control.
  for (const QWidget* w = widget; w; w = w->parentWidget()) {
    const QVariant v = w->property(kWindowProperty);
    if (v.isValid()) return static_cast<Window*>(v.value<void*>());
  }
  return nullptr;
}

// ---- Free functions -------------------------------------------------------------

POINT GetCursorPos() {
  const QPoint p = QCursor::pos();
  return {p.x(), p.y()};
}

Window* GetFocus() {
  const QWidget* focus = QApplication::focusWidget();
  return focus ? Window::FromWidget(focus) : nullptr;
}

Window* WindowFromPoint(POINT screen) {
  QWidget* under = QApplication::widgetAt(screen.x, screen.y);
  return under ? Window::FromWidget(under) : nullptr;
}

namespace {
RECT ToRect(const QRect& r) { return {r.left(), r.top(), r.left() + r.width(), r.top() + r.height()}; }
}  // namespace

std::vector<RECT> MonitorWorkAreas() {
  std::vector<RECT> areas;
  QList<QScreen*> screens = QGuiApplication::screens();
  // The primary screen first: a window that was never placed opens there.
  if (QScreen* primary = QGuiApplication::primaryScreen()) {
    screens.removeAll(primary);
    screens.prepend(primary);
  }
  for (const QScreen* screen : screens) {
    const QRect a = screen->availableGeometry();
    // Screens with an empty work area are left out, so the list can be empty and callers must
    // allow for that.
    if (a.width() > 0 && a.height() > 0) areas.push_back(ToRect(a));
  }
  return areas;
}

std::optional<RECT> MonitorWorkAreaAt(POINT p) {
  // A point outside every screen gives nullopt rather than the nearest screen.
  if (const QScreen* screen = QGuiApplication::screenAt(QPoint(p.x, p.y))) return ToRect(screen->availableGeometry());
  return std::nullopt;
}

void ShowWaitCursor(bool on) {
  // Override cursors form a stack: two calls with true need two with false. A surplus false is
  // ignored.
  if (on)
    QApplication::setOverrideCursor(Qt::WaitCursor);
  else if (QApplication::overrideCursor())
    QApplication::restoreOverrideCursor();
}

bool OnInterfaceThread() {
  QCoreApplication* app = QCoreApplication::instance();
  // Also false before the application object exists, so Create fails then.
  return app && QThread::currentThread() == app->thread();
}

namespace {
// Atomic, so that a thread may read the pointers while another replaces them. Null means none is
// set.
std::atomic<KeyFilter> g_keyFilter{nullptr};
std::atomic<WindowErrorHandler> g_errorHandler{nullptr};
}  // namespace

void SetKeyFilter(KeyFilter filter) { g_keyFilter = filter; }
KeyFilter CurrentKeyFilter() { return g_keyFilter; }

// True means the key was consumed. The filter sees only WM_KEYDOWN and WM_KEYUP; other messages go
// straight to the walk, which asks the target first and then its parents.
bool PreTranslateKeyMessage(Window& target, uint32_t msg, WPARAM wparam, LPARAM lparam) {
  if (msg == WM_KEYDOWN || msg == WM_KEYUP)
    if (const KeyFilter filter = CurrentKeyFilter(); filter && filter(target, msg, wparam, lparam)) return true;
  // A window's pre-translation may close windows: the walk stops once the
  // target or the window just asked is gone.
  const HWND start = target.GetSafeHwnd();
  for (Window* w = &target; w != nullptr; w = w->GetParent()) {
    const HWND hwnd = w->GetSafeHwnd();
    if (w->PreTranslateMessage(target, msg, wparam, lparam)) return true;
    // Checked by the saved handles before GetParent() touches w, which may have been deleted.
    // False can thus also mean that the target is gone.
    if (!IsWindow(hwnd) || !IsWindow(start)) return false;
  }
  return false;
}
void SetWindowErrorHandler(WindowErrorHandler handler) { g_errorHandler = handler; }
WindowErrorHandler CurrentWindowErrorHandler() { return g_errorHandler; }

LRESULT DispatchToWindow(Window& window, uint32_t msg, WPARAM wparam, LPARAM lparam) {
  // Read once, so the handler tested is the one called even if it is replaced meanwhile. Its
  // result becomes the message's result; exceptions not derived from std::exception pass through
  // to the caller.
  const WindowErrorHandler handler = g_errorHandler;
  if (!handler) return window.SendMessage(msg, wparam, lparam);
  try {
    return window.SendMessage(msg, wparam, lparam);
  } catch (const std::exception&) {
    return handler(msg);
  }
}

LRESULT SendMessage(HWND hwnd, uint32_t msg, WPARAM wparam, LPARAM lparam) {
  if (!OnInterfaceThread()) return detail::Pump::Instance().SendAcross(hwnd, msg, wparam, lparam);
  Window* w = Window::FromHandle(hwnd);
  return w ? w->WindowProc(msg, wparam, lparam) : 0;
}

bool PostMessage(HWND hwnd, uint32_t msg, WPARAM wparam, LPARAM lparam) {
  // Handle 0 marks the tasks that RunOnInterfaceThread posts, so no message may use it.
  if (hwnd == 0) return false;
  return detail::Pump::Instance().Post({hwnd, msg, wparam, lparam, nullptr, {}});
}

bool IsWindow(HWND hwnd) { return detail::Pump::Instance().IsLive(hwnd); }

void RunOnInterfaceThread(std::function<void()> task) {
  // Goes through the pump even when called on the interface thread, and Post's result is dropped,
  // so the caller is not told if the task was refused.
  detail::Pump::Instance().Post({0, 0, 0, 0, nullptr, std::move(task)});
}

// ---- Message maps ---------------------------------------------------------------

const MessageMap::Entry* MessageMap::FindMessage(uint32_t msg) const {
  // The map's own entries come before those along base_, so a nearer entry overrides a farther
  // one; within a map the first match wins.
  for (const MessageMap* m = this; m; m = m->base_)
    for (const Entry& e : m->entries_)
      if (e.kind == Kind::kMessage && e.msg == msg) return &e;
  return nullptr;
}

const MessageMap::Entry* MessageMap::FindCommand(uint32_t id) const {
  // Ranges include both ends: 100 to 110 takes 110 but not 111. A single id with its own handler
  // must stand before a range that covers it.
  for (const MessageMap* m = this; m; m = m->base_)
    for (const Entry& e : m->entries_)
      if (e.kind == Kind::kCommand && id >= e.first && id <= e.last) return &e;
  return nullptr;
}

const MessageMap::Entry* MessageMap::FindUpdate(uint32_t id) const {
  // Update entries are separate from command entries; OnCmdMsg turns to FindCommand when none
  // matches.
  for (const MessageMap* m = this; m; m = m->base_)
    for (const Entry& e : m->entries_)
      if (e.kind == Kind::kUpdate && id >= e.first && id <= e.last) return &e;
  return nullptr;
}

const MessageMap::Entry* MessageMap::FindNotify(int32_t code, uint32_t id) const {
  // Here `first` holds the control id. A kAnyControl entry does not give way to a more exact one:
  // listed first, it also takes the code for a control that has its own entry further down.
  for (const MessageMap* m = this; m; m = m->base_)
    for (const Entry& e : m->entries_)
      if (e.kind == Kind::kNotify && e.code == code && (e.first == kAnyControl || e.first == id)) return &e;
  return nullptr;
}

}  // namespace bvui
