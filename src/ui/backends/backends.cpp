/*
 * Shows message boxes, the progress window and the crash prompt on the interface thread, and
 * brings the answers back to the thread that asked. InterfaceBackends puts the three back ends in
 * place and takes them out again; message boxes reach QtMessageBox through a queue that is pumped
 * on the interface thread. The progress host and the crash prompt run directly when already on
 * that thread; otherwise they post the work and wait on a shared flag, the crash prompt only up to
 * a time limit. ProgressWindow draws and closes itself by what its BvBackTaskDlg state tells it.
 */
#include "ui/backends/backends.h"

#include <QApplication>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "crash/crashreport.h"
#include "platform/sys/thread.h"
#include "ui/gdi/gdi.h"
#include "ui/gdiplus/gdiplus.h"
#include "ui/language/library.h"
#include "ui/kit/theme.h"
#include "ui/win/app.h"
#include "ui/win/messagemap.h"
#include "uiseam/texts.h"

namespace bvui {

// ---- Message boxes ------------------------------------------------------------------

namespace {

// The innermost open box, or null; ShowCaptioned sets it around exec, on the interface thread.
QMessageBox* g_box = nullptr;

// Pairs a Qt button with the id the caller gets for it, so one table serves both to build the box
// and to translate the click back.
struct ButtonSpec {
  QMessageBox::StandardButton qt;
  int id;
};

// Expects the type already masked with MB_TYPEMASK; a set not listed gets a single OK button.
std::vector<ButtonSpec> ButtonsOf(uint32_t set) {
  using B = QMessageBox;
  switch (set) {
    case MB_OKCANCEL: return {{B::Ok, IDOK}, {B::Cancel, IDCANCEL}};
    case MB_ABORTRETRYIGNORE: return {{B::Abort, IDABORT}, {B::Retry, IDRETRY}, {B::Ignore, IDIGNORE}};
    case MB_YESNOCANCEL: return {{B::Yes, IDYES}, {B::No, IDNO}, {B::Cancel, IDCANCEL}};
    case MB_YESNO: return {{B::Yes, IDYES}, {B::No, IDNO}};
    case MB_RETRYCANCEL: return {{B::Retry, IDRETRY}, {B::Cancel, IDCANCEL}};
    // Qt has no standard Try Again or Continue button, so Retry and Ignore are shown in their
    // place, while the caller still gets IDTRYAGAIN and IDCONTINUE.
    case MB_CANCELTRYCONTINUE: return {{B::Cancel, IDCANCEL}, {B::Retry, IDTRYAGAIN}, {B::Ignore, IDCONTINUE}};
    default: return {{B::Ok, IDOK}};
  }
}

}  // namespace

std::wstring QtMessageBox::Caption() { return LoadStringText(txt::kProgramCaption); }

QMessageBox* QtMessageBox::Current() { return g_box; }

int QtMessageBox::Show(const std::wstring& text, uint32_t type, int help_id) {
  return ShowCaptioned(text, Caption(), type, help_id);
}

int QtMessageBox::ShowCaptioned(const std::wstring& text, const std::wstring& caption, uint32_t type,
                                int /*help_id*/) {
  // The box lives on the stack, so nothing may keep the pointer that Current gives out once this
  // call has returned.
  QMessageBox box;
  box.setWindowTitle(QString::fromStdWString(caption.empty() ? Caption() : caption));
  box.setText(QString::fromStdWString(text));
  switch (type & MB_ICONMASK) {
    case MB_ICONERROR: box.setIcon(QMessageBox::Critical); break;
    case MB_ICONQUESTION: box.setIcon(QMessageBox::Question); break;
    case MB_ICONWARNING: box.setIcon(QMessageBox::Warning); break;
    case MB_ICONINFORMATION: box.setIcon(QMessageBox::Information); break;
    default: box.setIcon(QMessageBox::NoIcon); break;
  }
  const std::vector<ButtonSpec> buttons = ButtonsOf(type & MB_TYPEMASK);
  const int default_id = DefaultButtonOf(type);
  for (const ButtonSpec& b : buttons) {
    QPushButton* button = box.addButton(b.qt);
    if (b.id == default_id) box.setDefaultButton(button);
  }
  // Escape gives Cancel where there is one, else No, else OK (a box with
  // only Yes and No, or Abort, Retry and Ignore, cannot be escaped).
  for (int escape : {IDCANCEL, IDNO, IDOK})
    for (const ButtonSpec& b : buttons)
      if (b.id == escape && !box.escapeButton()) box.setEscapeButton(box.button(b.qt));
  // A splash of start-up stays on top of everything: it makes way for the
  // box (its time was over anyway once the user is asked something).
  for (QWidget* top : QApplication::topLevelWidgets())
    if (top->windowType() == Qt::SplashScreen && top->isVisible()) top->hide();
  // exec runs a nested event loop in which a second box can open. Keeping the previous pointer
  // makes Current name the outer box again once the inner one closes.
  QMessageBox* previous = g_box;
  g_box = &box;
  box.exec();
  g_box = previous;
  // Null when the box was closed without a button; the loop then matches nothing and the fallback
  // at the end answers.
  QAbstractButton* clicked = box.clickedButton();
  for (const ButtonSpec& b : buttons)
    if (clicked && clicked == box.button(b.qt)) return b.id;
  // Without a matching button a plain OK box still reports IDOK; every other set reports IDCANCEL,
  // even one that has no Cancel button.
  return (type & MB_TYPEMASK) == MB_OK ? IDOK : IDCANCEL;
}

// ---- Progress window ------------------------------------------------------------------

namespace {
constexpr uint32_t kProgressTemplate = 1033;
}

// The template is named only if it can be loaded, else 0 is passed on. The state is held by
// reference, so it has to outlive the window.
ProgressWindow::ProgressWindow(BvBackTaskDlg& state, Window* parent)
    : Dialog(LoadDialogTemplate(kProgressTemplate) ? kProgressTemplate : 0, parent), state_(state) {}

bool ProgressWindow::OnInitDialog() {
  QWidget* w = Widget();
  // A tool window without caption or system menu; never erased apart from
  // its own painting.
  w->setWindowFlags(Qt::Tool | Qt::FramelessWindowHint);
  // Qt then leaves the background alone before a paint, which is why Paint has to fill the whole
  // client area itself.
  w->setAttribute(Qt::WA_OpaquePaintEvent, true);
  if (!state_.Message().empty()) SetWindowText(state_.Message());
  // Message boxes hide and show the window from whichever thread shows
  // them; by handle, so a call after the window ended finds nothing. Set
  // before the window becomes the progress window, whose lock orders it.
  const HWND hwnd = GetSafeHwnd();
  state_.on_visibility = [hwnd](bool visible) {
    RunOnInterfaceThread([hwnd, visible] {
      if (Window* w = Window::FromHandle(hwnd)) w->ShowWindow(visible ? SW_SHOWNOACTIVATE : SW_HIDE);
    });
  };
  // The command's end is taken up at once, not at the next tick; a command
  // that ended before the window was up is taken up by the first message.
  const auto tick = [hwnd] {
    RunOnInterfaceThread([hwnd] {
      if (Window* w = Window::FromHandle(hwnd)) w->SendMessage(WM_TIMER, BvBackTaskDlg::kTimerId, 0);
    });
  };
  // The wake goes in before the state's own start-up, so a command that ends from here on can
  // already reach the window.
  state_.SetCommandEndWake(tick);
  state_.OnInitDialog();
  SetTimer(BvBackTaskDlg::kTimerId, BvBackTaskDlg::kTimerPeriodMs);
  // A command that is already over may never call the wake, so the first tick is sent by hand
  // instead of waiting a timer period.
  if (!state_.CommandRunning()) tick();
  return true;
}

// The state decides whether a cancel counts: the window closes only if it reports itself ended
// afterwards, otherwise the request leaves the window open.
void ProgressWindow::OnCancel() {
  state_.OnCancel();
  if (state_.Ended()) EndDialog(IDCANCEL);
}

LRESULT ProgressWindow::WindowProc(uint32_t msg, WPARAM wparam, LPARAM lparam) {
  switch (msg) {
    case WM_TIMER:
      if (wparam == BvBackTaskDlg::kTimerId) {
        if (state_.Ended()) return 0;  // a wake-up and a tick both came
        // True means the command still runs and the arrow needs a repaint; false means it is over,
        // and the timer is stopped before the dialog ends so that no further tick is asked for.
        if (state_.OnTimer()) {
          Invalidate();
        } else {
          KillTimer(BvBackTaskDlg::kTimerId);
          EndDialog(IDOK);
        }
        return 0;
      }
      break;
    case WM_PAINT: Paint(); return 0;
    // Reports the background as erased, so that nothing is cleared ahead of Paint and the turning
    // arrow does not flicker.
    case WM_ERASEBKGND: return 1;
    case WM_DESTROY: KillTimer(BvBackTaskDlg::kTimerId); break;
    default: break;
  }
  return Dialog::WindowProc(msg, wparam, lparam);
}

void ProgressWindow::Paint() {
  // There is a painter only while a paint message is being handled; at other times there is
  // nothing to draw on.
  QPainter* painter = ActivePainter();
  if (!painter) return;
  const RECT client = GetClientRect();
  const bool dark = IsDarkTheme(CurrentTheme());
  gdiplus::Graphics g(*painter);
  g.SetSmoothingMode(gdiplus::SmoothingModeHighQuality);
  g.FillRectangle(gdiplus::SolidBrush(gdiplus::Color(dark ? BvBackTaskDlg::kDarkBackground : BvBackTaskDlg::kLightBackground)),
                  {0, 0, static_cast<float>(client.Width()), static_cast<float>(client.Height())});
  const COLORREF text = ThemeBarColours(ThemeStyle(CurrentTheme())).text;
  g.DrawString(GetWindowText(), gdiplus::Font(L"Arial", BvBackTaskDlg::kMessageSize, gdiplus::FontStyleRegular, gdiplus::UnitPixel),
               gdiplus::PointF{0, 0},
               gdiplus::SolidBrush(gdiplus::Color(gdi::GetRValue(text), gdi::GetGValue(text), gdi::GetBValue(text))));
  // Arc and arrow head come from one geometry computed for the current client size, so they stay
  // joined at whatever size and angle the state gives.
  const BvBackTaskDlg::ArrowGeometry a = state_.Arrow(client.Width(), client.Height());
  const gdiplus::Color grey(BvBackTaskDlg::kArrowColour);
  g.DrawArc(gdiplus::Pen(grey, BvBackTaskDlg::kArrowPenWidth),
            {static_cast<float>(a.square_left), static_cast<float>(a.square_top), static_cast<float>(a.square_size),
             static_cast<float>(a.square_size)},
            static_cast<float>(a.start_degrees), static_cast<float>(a.sweep_degrees));
  g.FillPolygon(gdiplus::SolidBrush(grey), {{static_cast<float>(a.head_x[0]), static_cast<float>(a.head_y[0])},
                                            {static_cast<float>(a.head_x[1]), static_cast<float>(a.head_y[1])},
                                            {static_cast<float>(a.head_x[2]), static_cast<float>(a.head_y[2])}});
}

// The parent must really be a bvui::Window or null, since the cast checks nothing. It is used only
// on the interface thread; a window asked for by a worker gets no parent.
void QtProgressHost::RunModal(BvBackTaskDlg& dlg, void* parent) {
  if (!InterfaceApp::Current()) {
    HeadlessProgressHost().RunModal(dlg, parent);
    return;
  }
  // Run directly here: posting the work and then waiting would block the very thread that has to
  // carry it out.
  if (OnInterfaceThread()) {
    ProgressWindow window(dlg, static_cast<Window*>(parent));
    window.DoModal();
    return;
  }
  // From a worker: the window lives on the interface thread; this thread
  // waits for its end.
  struct Shared {
    std::mutex mutex;
    std::condition_variable cv;
    bool done = false;
  };
  // Shared ownership keeps the mutex alive while the interface thread is still unlocking it, even
  // if the waiting thread has already returned.
  auto shared = std::make_shared<Shared>();
  RunOnInterfaceThread([&dlg, shared] {
    {
      // The inner block destroys the window before done is set. Only then may the caller go on and
      // drop dlg, which the window refers to.
      ProgressWindow window(dlg, nullptr);
      window.DoModal();
    }
    std::lock_guard lock(shared->mutex);
    shared->done = true;
    shared->cv.notify_all();
  });
  // The flag is checked under the lock, so an end that comes before the wait begins is not missed.
  // There is no time limit here, as dlg has to stay valid until the window is gone.
  std::unique_lock lock(shared->mutex);
  shared->cv.wait(lock, [&] { return shared->done; });
}

// ---- Crash prompt ----------------------------------------------------------------------

int QtCrashReportUi::Box(const std::wstring& text, uint32_t type, uint32_t limit_ms, int fallback) {
  if (OnInterfaceThread()) return QtMessageBox().Show(text, type, -1);
  struct Shared {
    std::mutex mutex;
    std::condition_variable cv;
    bool done = false;
    int result = 0;
  };
  // The caller may give up first, so the posted work owns this state jointly and holds its own
  // copy of the text; a late answer is written there and read by no one.
  auto shared = std::make_shared<Shared>();
  RunOnInterfaceThread([shared, text, type] {
    const int r = QtMessageBox().Show(text, type, -1);
    std::lock_guard lock(shared->mutex);
    shared->done = true;
    shared->result = r;
    shared->cv.notify_all();
  });
  std::unique_lock lock(shared->mutex);
  // Times out with the fallback if the interface thread does not answer; the posted box is not
  // withdrawn and may still appear later.
  if (!shared->cv.wait_for(lock, std::chrono::milliseconds(limit_ms), [&] { return shared->done; })) return fallback;
  return shared->result;
}

bool QtCrashReportUi::AskYesNo(const std::wstring& prompt) {
  // No is both the default button and the answer on a time-out, so only a deliberate Yes counts as
  // consent.
  return Box(prompt, MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2, ask_limit_ms_, IDNO) == IDYES;
}

void QtCrashReportUi::Inform(const std::wstring& text) { Box(text, MB_OK | MB_ICONINFORMATION, inform_limit_ms_, IDOK); }

// ---- Installation ------------------------------------------------------------------------

InterfaceBackends::InterfaceBackends() {
  // The wake-up may run after this object is gone: it holds the queue
  // weakly.
  auto self = std::make_shared<std::weak_ptr<InterfaceThreadMessageBox>>();
  // The wake-up is needed to build the queue yet must refer to it, so it captures a holder that is
  // filled in right after. The thread id taken here marks the interface thread, hence the rule
  // about where this object is made.
  queued_ = std::make_shared<InterfaceThreadMessageBox>(boxes_, bvsys::GetCurrentThreadId(), [self] {
    RunOnInterfaceThread([queue = *self] {
      if (auto q = queue.lock()) q->Pump();
    });
  });
  *self = queued_;
  // The previous back ends are kept for the destructor to put back; the crash prompt has none kept
  // and goes back to null.
  previous_boxes_ = SetMessageBoxBackend(queued_.get());
  previous_progress_ = SetProgressDialogHost(&progress_);
  SetCrashReportUi(&crash_);
}

InterfaceBackends::~InterfaceBackends() {
  SetCrashReportUi(nullptr);
  SetProgressDialogHost(previous_progress_);
  SetMessageBoxBackend(previous_boxes_);
  // Released only after the message box back end has been switched away, because that was
  // installed as a raw pointer to this queue.
  queued_.reset();
}

}  // namespace bvui
