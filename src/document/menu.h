// The main menu of an open project: the menu resource trimmed to what the
// project lets the user do, with each command's shortcut after a tab. Pure
// functions over the menu tree of the language library.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "platform/sys/resfile.h"
#include "uiseam/commands.h"

namespace bvdoc {

// Menu and accelerator resources of the main window.
inline constexpr uint32_t kProjectMenu = 189;
inline constexpr uint32_t kNoProjectMenu = 347;
inline constexpr uint32_t kMainAccelerators = 347;

// The commands the trimming looks for are cmd:: (uiseam/commands.h).

// The document's four rows of command pairs: each row gives the second
// command of each of the six commands 9182, 9183, 9184, 9185, 9187 and
// 9326 (0: none).
struct CommandPair {
  uint32_t command;
  uint32_t second;
};
inline constexpr uint32_t kPairedCommands[6] = {9182, 9183, 9184, 9185, 9187, 9326};
inline constexpr uint32_t kCommandPairSeconds[4][6] = {
    {0, 0, 0, 0, 0, 0},
    {9582, 9583, 9584, 9585, 9586, 9587},
    {9581, 0, 0, 0, 0, 0},
    {9581, 9583, 9584, 9585, 9586, 9587},
};
// The pair of command `column` (0 to 5) in `row` (0 to 3); {0, 0} outside.
constexpr CommandPair CommandPairAt(int row, int column) {
  if (row < 0 || row >= 4 || column < 0 || column >= 6) return {0, 0};
  return {kPairedCommands[column], kCommandPairSeconds[row][column]};
}

// What the trimming depends on.
struct MenuRules {
  int32_t panes[5] = {0, 6, 0, 0, 0};  // the pane modes, in bvdoc::MainPane order
  int32_t playback = 0;
  bool fixedProject = false;
  bool testDebug = false;
};

// True when the menu or one of its submenus holds the command.
bool MenuHolds(const std::vector<bvsys::ResMenuItem>& menu, uint32_t id);
// Trims the menu and, recursively, its submenus: with playback mode 3 every
// submenu that holds the run command goes; in the fixed-project mode the
// close and open commands and the top-level submenu of the recent files go;
// the View items of panes whose mode is not 0 to 2 go (the console's and
// the recorder's also without the test-debug option); run, pause and stop
// go as the playback mode says.
void TrimMenu(std::vector<bvsys::ResMenuItem>& menu, const MenuRules& rules);
// Appends a tab and the shortcut text to every command item whose text has
// no tab yet and whose command has a shortcut.
void AppendShortcutTexts(std::vector<bvsys::ResMenuItem>& menu,
                         const std::map<uint32_t, std::wstring>& shortcuts);

}  // namespace bvdoc
