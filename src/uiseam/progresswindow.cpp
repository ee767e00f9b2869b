#include "uiseam/progresswindow.h"

#include <mutex>

namespace {

// The handle is an object here, not a window id that outlives its window, so
// setting, clearing and calling it share one small lock: a window is never
// called after ClearProgressWindow has returned.
std::mutex g_mutex;
ProgressWindowHandle* g_window = nullptr;
int g_counter = 0;

}  // namespace

void SetProgressWindow(ProgressWindowHandle* window) {
  std::lock_guard lock(g_mutex);
  g_window = window;
  g_counter = 0;
}

void ClearProgressWindow() {
  std::lock_guard lock(g_mutex);
  g_window = nullptr;
  g_counter = 0;
}

ProgressWindowHandle* CurrentProgressWindow() {
  std::lock_guard lock(g_mutex);
  return g_window;
}

int ProgressWindowHideCount() {
  std::lock_guard lock(g_mutex);
  return g_counter;
}

void ProgressWindowBoxOpened() {
  std::lock_guard lock(g_mutex);
  if (g_window && ++g_counter == 1) g_window->HideWindow();
}

void ProgressWindowBoxClosed() {
  std::lock_guard lock(g_mutex);
  if (g_window && g_counter > 0 && --g_counter == 0) g_window->ShowWindow();
}
