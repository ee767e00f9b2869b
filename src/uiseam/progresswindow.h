// The progress window now on screen, as message boxes see it.
//
// One process-wide value: the window of the background-task progress dialog
// while it is up, and a counter of the message boxes that are hiding it. The
// dialog sets it when it opens (possibly on a background task's thread) and
// clears it when it closes; message boxes hide the window while they are up.
#pragma once

// What a message box needs of the progress window.
class ProgressWindowHandle {
 public:
  virtual ~ProgressWindowHandle() = default;
  virtual void HideWindow() = 0;
  virtual void ShowWindow() = 0;
};

// Sets the handle and resets the counter to 0.
void SetProgressWindow(ProgressWindowHandle* window);
// Clears the handle and the counter. Once it returns, no message box calls
// the window any more, so the caller may destroy it.
void ClearProgressWindow();
ProgressWindowHandle* CurrentProgressWindow();
int ProgressWindowHideCount();

// Used by the message-box wrapper around each box it shows: the first box
// hides the window, the last one to close shows it again. A window cleared in
// the meantime is left alone.
void ProgressWindowBoxOpened();
void ProgressWindowBoxClosed();
