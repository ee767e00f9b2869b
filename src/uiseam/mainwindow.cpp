#include "uiseam/mainwindow.h"

#include <mutex>

namespace {

// Held while a post goes through and while the side is changed: a side
// taken out is no longer called once SetMainWindowCommands returns.
std::mutex& CommandsMutex() {
  static std::mutex mutex;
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
  std::lock_guard hold(CommandsMutex());
  return g_commands;
}

bool PostMainWindowCommand(uint32_t command) {
  std::lock_guard hold(CommandsMutex());
  return g_commands != nullptr && g_commands->PostCommand(command);
}
