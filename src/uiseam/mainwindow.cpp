#include "uiseam/mainwindow.h"

#include <mutex>
#include <shared_mutex>

namespace {

// Shared by the posts going through (from any thread at once), taken
// alone to change the side: a side taken out is no longer called once
// SetMainWindowCommands returns.
std::shared_mutex& CommandsMutex() {
  static std::shared_mutex mutex;
  return mutex;
}

MainWindowCommands* g_commands = nullptr;

}  // namespace

MainWindowCommands* SetMainWindowCommands(MainWindowCommands* commands) {
  std::lock_guard hold(CommandsMutex());
  MainWindowCommands* previous = g_commands;
  g_commands = commands;
  return previous;
}

MainWindowCommands* CurrentMainWindowCommands() {
  std::shared_lock hold(CommandsMutex());
  return g_commands;
}

bool PostMainWindowCommand(uint32_t command) {
  std::shared_lock hold(CommandsMutex());
  return g_commands != nullptr && g_commands->PostCommand(command);
}
