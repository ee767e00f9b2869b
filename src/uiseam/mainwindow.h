// The main window's commands as the layers below the interface post them:
// a macro's call that brings a pane forward (the panels, the console, the
// data recorder) posts the pane's command to the main window and goes on
// without waiting for the interface thread.
//
// The shell installs the main window's side once the window is up and takes
// it out before the window goes; without one a post does nothing. A post
// and the installation exclude each other, so a post never reaches a window
// that is being taken down.
#pragma once

#include <cstdint>

// Posts a command to the main window (as its menu would send it).
class MainWindowCommands {
 public:
  virtual ~MainWindowCommands() = default;
  // Queues the command for the main window; false when it could not be
  // queued (no window).
  virtual bool PostCommand(uint32_t command) = 0;
};

// Installs the main window's side and returns the previous one; null takes
// it out. It must outlive its installation.
MainWindowCommands* SetMainWindowCommands(MainWindowCommands* commands);
MainWindowCommands* CurrentMainWindowCommands();

// Posts the command through the installed side; false without one.
bool PostMainWindowCommand(uint32_t command);
