// Windows of the program: each has a handle (HWND) and a message procedure,
// and is shown by a Qt widget whose events arrive as window messages.
//
// A window class derives from Window and declares its message map (see
// messagemap.h); WindowProc runs the map and falls back to DefWindowProc.
// Windows live on the interface thread (the Qt application's thread) and
// are made, used and destroyed there. Messages reach them from anywhere:
//   SendMessage  on the interface thread calls the procedure at once; from
//                another thread it waits until the interface thread has
//                handled the message (0 when the window is gone)
//   PostMessage  from any thread queues the message and wakes the Qt event
//                loop; messages of one sender arrive in the order posted.
//                A message whose window is gone when its turn comes is
//                dropped, never delivered.
// Timers (SetTimer) send WM_TIMER and end with their window.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/sys/keyboard.h"
#include "ui/win/types.h"

class QWidget;
class QPainter;
class QTimer;

namespace bvui {

class MessageMap;
class CmdUI;
class Cursor;

class Window {
 public:
  Window();
  virtual ~Window();
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  // Makes the window: a child of `parent` (null: a top-level window) at
  // `rect` in the parent's client coordinates, with the control id `id`.
  // Sends WM_CREATE; a handler that answers -1 undoes the creation and
  // Create returns false. A window that exists already is not made again.
  bool Create(Window* parent, const RECT& rect, uint32_t id = 0, const std::wstring& text = {});
  // The same with window styles: WS_POPUP makes a top-level window without
  // a caption (with a parent given, the parent's popup, which closes when
  // the user clicks outside it; with WS_EX_TOOLWINDOW set before, a window
  // the parent owns, which closes only when told and stays hidden until
  // shown); WS_BORDER gives it a thin grey frame.
  bool CreateEx(uint32_t style, Window* parent, const RECT& rect, uint32_t id = 0, const std::wstring& text = {});
  // Sends WM_DESTROY, ends the window's timers, forgets its handle (so
  // posted messages still queued for it are dropped) and destroys the
  // widget and the child windows. Nothing happens when there is no window.
  void DestroyWindow();

  HWND GetSafeHwnd() const { return hwnd_; }
  bool IsWindow() const { return hwnd_ != 0; }
  uint32_t GetDlgCtrlID() const { return id_; }
  Window* GetParent() const { return parent_; }
  // The child window with the control id, or null.
  Window* GetDlgItem(uint32_t id) const;
  // The windows whose parent this window is, in the order they were made.
  std::vector<Window*> GetChildWindows() const;

  // The message procedure; the base runs the message map, then
  // DefWindowProc.
  virtual LRESULT WindowProc(uint32_t msg, WPARAM wparam, LPARAM lparam);
  // The default handling: WM_CLOSE destroys the window, WM_COMMAND routes
  // through OnCmdMsg, a key F1 sends WM_HELP, WM_HELP goes on to the
  // parent; every other message answers 0.
  LRESULT DefWindowProc(uint32_t msg, WPARAM wparam, LPARAM lparam);
  // The help request of the key F1: WM_HELP to this window with its
  // control id and handle.
  void SendHelpRequest();
  // A key message on its way to `target` (this window or one inside it),
  // before the accelerators of the windows see it: true consumes it. The
  // base consumes nothing. See PreTranslateKeyMessage.
  virtual bool PreTranslateMessage(Window& target, uint32_t msg, WPARAM wparam, LPARAM lparam);
  LRESULT SendMessage(uint32_t msg, WPARAM wparam = 0, LPARAM lparam = 0);
  bool PostMessage(uint32_t msg, WPARAM wparam = 0, LPARAM lparam = 0);

  // Command routing: a command (code 0 or 1) runs the map's handler for the
  // id; with `ui` set (command-UI update) the map's update handler runs.
  // True when a handler was found. Frames override this to route on to
  // their active view or document first.
  virtual bool OnCmdMsg(uint32_t id, int code, CmdUI* ui);

  // Timers: WM_TIMER with the id every `period_ms`. Setting an id that runs
  // restarts it. 0 when the window does not exist.
  uintptr_t SetTimer(uintptr_t id, uint32_t period_ms);
  bool KillTimer(uintptr_t id);
  bool HasTimer(uintptr_t id) const;

  // The window's styles, with WS_VISIBLE while the window is not hidden
  // itself (its parent may be).
  uint32_t GetStyle() const;
  // Takes styles away and adds others: WS_BORDER at any time, the styles
  // of a control kind (ES_RIGHT) where it has them; WS_POPUP counts only
  // before the window is made.
  void ModifyStyle(uint32_t remove, uint32_t add);
  // The extended styles (WS_EX_TOOLWINDOW counts only before the window is
  // made).
  uint32_t GetExStyle() const { return ex_style_; }
  void ModifyStyleEx(uint32_t remove, uint32_t add) { ex_style_ = (ex_style_ & ~remove) | add; }

  // Geometry, text, state.
  void MoveWindow(const RECT& rect, bool repaint = true);
  RECT GetClientRect() const;
  RECT GetWindowRect() const;  // in the parent's client coordinates
  POINT ClientToScreen(POINT p) const;
  POINT ScreenToClient(POINT p) const;
  bool ShowWindow(int command);
  bool IsWindowVisible() const;
  // Enables or disables the window; a change of its own state sends it
  // WM_ENABLE (wparam 1 enabled, 0 disabled).
  void EnableWindow(bool enable);
  bool IsWindowEnabled() const;
  void SetWindowText(const std::wstring& text);
  std::wstring GetWindowText() const;
  void SetFocus();
  bool HasFocus() const;
  // Whether the focus is in this window or in a window or control inside it.
  bool ContainsFocus() const;
  // Brings the window's top-level window to the front and activates it.
  void SetForegroundWindow();
  // A top-level window's place (see WINDOWPLACEMENT); setting it places the
  // frame's corner and sizes the client, then shows the window maximised
  // or normal.
  WINDOWPLACEMENT GetWindowPlacement() const;
  void SetWindowPlacement(const WINDOWPLACEMENT& placement);
  void Invalidate();
  void UpdateWindow();
  void SetCapture();
  void ReleaseCapture();

  // Accepting files dropped from the desktop (WM_DROPFILES).
  void DragAcceptFiles(bool accept);
  // The cursor shown over the window's client area (null: the arrow).
  void SetCursor(const Cursor* cursor);
  // The accelerator table the window translates keys with (it and the
  // windows inside it, for keys their controls leave alone): a key of the
  // table becomes WM_COMMAND with code 1 instead of WM_KEYDOWN.
  void SetAccelerators(const ::AcceleratorTable* table) { accelerators_ = table; }
  const ::AcceleratorTable* Accelerators() const { return accelerators_; }

  // The widget that shows the window (null before Create), for layouts and
  // the docking kit.
  QWidget* Widget() const { return widget_; }
  // The painter of the WM_PAINT being handled (null outside one).
  QPainter* ActivePainter() const { return painter_; }

  // The window of a handle, on the interface thread; null when it is gone.
  static Window* FromHandle(HWND hwnd);
  // The window that shows `widget` (or its nearest ancestor that is a
  // window), or null.
  static Window* FromWidget(const QWidget* widget);

 protected:
  virtual const MessageMap* GetMessageMap() const;
  // Makes the widget. The base makes the layer's own widget, which turns its
  // events into messages; controls make a Qt control instead.
  virtual QWidget* CreateWidget(QWidget* parent);
  // Called after the widget exists and before WM_CREATE.
  virtual void PreCreate() {}
  // Shows the styles on the widget, when it is made and when they change;
  // a control kind shows its own besides.
  virtual void ApplyStyle();
  // Called when WM_DESTROY has been handled and the handle is gone.
  virtual void PostNcDestroy() {}

 private:
  friend class WindowWidget;
  friend class WindowAccess;

  void ForgetWidget();

  // Read from any thread (PostMessage, SendMessage); written on the
  // interface thread alone, as the window is made and destroyed.
  std::atomic<HWND> hwnd_{0};
  uint32_t id_ = 0;
  Window* parent_ = nullptr;
  QWidget* widget_ = nullptr;
  QPainter* painter_ = nullptr;
  const ::AcceleratorTable* accelerators_ = nullptr;
  uint32_t style_ = 0;
  uint32_t ex_style_ = 0;
  std::map<uintptr_t, std::unique_ptr<QTimer>> timers_;
  bool destroying_ = false;
};

// Messages by handle.
LRESULT SendMessage(HWND hwnd, uint32_t msg, WPARAM wparam = 0, LPARAM lparam = 0);
// False when the handle names no window at the time of the call.
bool PostMessage(HWND hwnd, uint32_t msg, WPARAM wparam = 0, LPARAM lparam = 0);
bool IsWindow(HWND hwnd);

// The mouse pointer's position on the screen.
POINT GetCursorPos();
// The window that has the keyboard focus (the window of the focused
// control), or null when no window of the program has it.
Window* GetFocus();
// The innermost window of the layer under a point of the screen, or null.
Window* WindowFromPoint(POINT screen);
// The work areas of the monitors (each monitor less the desktop's bars),
// the primary monitor's first; empty without a screen.
std::vector<RECT> MonitorWorkAreas();
// The work area of the monitor under the point; none when no monitor is
// there.
std::optional<RECT> MonitorWorkAreaAt(POINT screen);
// The wait cursor over every window of the program while on.
void ShowWaitCursor(bool on);

// Runs `task` on the interface thread, in order with posted messages (a task
// posted before the interface thread's event loop runs waits for it).
void RunOnInterfaceThread(std::function<void()> task);
// True on the thread of the Qt application (the interface thread).
bool OnInterfaceThread();

// The application's hooks on the way of messages to windows (null: none).
// KeyFilter sees each key message (WM_KEYDOWN, WM_KEYUP) a window is about
// to get from the keyboard, before its accelerators; true consumes it.
using KeyFilter = bool (*)(Window& target, uint32_t msg, WPARAM wparam, LPARAM lparam);
void SetKeyFilter(KeyFilter filter);
KeyFilter CurrentKeyFilter();
// The way of a key message from the keyboard to `target` before the
// accelerators: the application's key filter (WM_KEYDOWN and WM_KEYUP),
// then the PreTranslateMessage of the target and of each window around it,
// innermost first. True when one of them consumed the message.
bool PreTranslateKeyMessage(Window& target, uint32_t msg, WPARAM wparam, LPARAM lparam);
// WindowErrorHandler is told when a message procedure that an event or the
// posted queue called throws; its answer is the message's result and the
// program goes on. Without one the exception goes on.
using WindowErrorHandler = LRESULT (*)(uint32_t msg);
void SetWindowErrorHandler(WindowErrorHandler handler);
WindowErrorHandler CurrentWindowErrorHandler();
// The window's procedure as events and the queue call it: an exception goes
// to the error handler.
LRESULT DispatchToWindow(Window& window, uint32_t msg, WPARAM wparam, LPARAM lparam);

}  // namespace bvui
