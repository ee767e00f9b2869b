#include "uiseam/progresswindow.h"

#include "base/lock/timedlock.h"

namespace {

// The handle is an object here, not a window id that outlives its window, so
// setting, clearing and calling it share one lock: a window is never called
// after ClearProgressWindow has returned. The window is called with the lock
// held, and what it calls in turn (the interface's visibility hook) may set
// or clear the window on the same thread: a re-entrant lock. Never
// destroyed: a background task may still close its window at exit.
TimedLock& WindowLock() {
  static TimedLock& lock = *new TimedLock;
  return lock;
}
ProgressWindowHandle* g_window = nullptr;
int g_counter = 0;

}  // namespace

void SetProgressWindow(ProgressWindowHandle* window) {
  ScopedLock lock(WindowLock());
  g_window = window;
  g_counter = 0;
}

void ClearProgressWindow() {
  ScopedLock lock(WindowLock());
  g_window = nullptr;
  g_counter = 0;
}

ProgressWindowHandle* CurrentProgressWindow() {
  ScopedLock lock(WindowLock());
  return g_window;
}

int ProgressWindowHideCount() {
  ScopedLock lock(WindowLock());
  return g_counter;
}

void ProgressWindowBoxOpened() {
  ScopedLock lock(WindowLock());
  if (g_window && ++g_counter == 1) g_window->HideWindow();
}

void ProgressWindowBoxClosed() {
  ScopedLock lock(WindowLock());
  if (g_window && g_counter > 0 && --g_counter == 0) g_window->ShowWindow();
}
