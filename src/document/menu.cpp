/*
 * Edits a menu tree in place by walking it recursively: popups are descended into, command items
 * are matched by id. TrimMenu first applies the pane and playback rules at every level, then the
 * fixed-project rule from the top. AppendShortcutTexts is a separate pass that only changes texts.
 */
#include "document/menu.h"

#include <algorithm>

#include "base/text/convert.h"
#include "document/parts.h"

namespace bvdoc {
namespace {

bool IsPopup(const bvsys::ResMenuItem& item) { return (item.flags & bvsys::kMenuPopup) != 0; }

bool UserControlled(int32_t mode) { return mode >= 0 && mode <= 2; }

// Deletes every command item with the id, in this menu and below.
void DeleteCommand(std::vector<bvsys::ResMenuItem>& menu, uint32_t id) {
  std::erase_if(menu, [id](const bvsys::ResMenuItem& item) { return !IsPopup(item) && item.id == id; });
  for (bvsys::ResMenuItem& item : menu)
    if (IsPopup(item)) DeleteCommand(item.items, id);
}

void Trim(std::vector<bvsys::ResMenuItem>& menu, const MenuRules& rules) {
  // Runs from the back so that erasing entry i does not shift the entries still to be visited.
  for (size_t i = menu.size(); i-- > 0;) {
    if (!IsPopup(menu[i])) continue;
    if (rules.playback == 3 && MenuHolds(menu[i].items, cmd::kRun))
      menu.erase(menu.begin() + static_cast<std::ptrdiff_t>(i));
    else
      Trim(menu[i].items, rules);
  }
  auto drop = [&menu](uint32_t id) {
    std::erase_if(menu, [id](const bvsys::ResMenuItem& item) { return !IsPopup(item) && item.id == id; });
  };
  // With the default modes {0, 6, 0, 0, 0} the 3D item goes, as 6 lies outside 0 to 2, and the 2D
  // item stays.
  if (!UserControlled(rules.panes[kPane2D])) drop(cmd::kView2D);
  if (!UserControlled(rules.panes[kPane3D])) drop(cmd::kView3D);
  if (!UserControlled(rules.panes[kPaneProperties])) drop(cmd::kViewProperties);
  if (!UserControlled(rules.panes[kPaneConsole]) || !rules.testDebug) drop(cmd::kViewConsole);
  if (!UserControlled(rules.panes[kPaneRecorder]) || !rules.testDebug) drop(cmd::kViewRecorder);
  if (rules.playback == 3) drop(cmd::kRun);
  // Mode 1 loses only stop, mode 2 only pause, mode 3 all three commands; other values keep them.
  if (rules.playback == 2 || rules.playback == 3) drop(cmd::kPause);
  if (rules.playback == 1 || rules.playback == 3) drop(cmd::kStop);
}

}  // namespace

bool MenuHolds(const std::vector<bvsys::ResMenuItem>& menu, uint32_t id) {
  return std::any_of(menu.begin(), menu.end(), [id](const bvsys::ResMenuItem& item) {
    return IsPopup(item) ? MenuHolds(item.items, id) : item.id == id;
  });
}

void TrimMenu(std::vector<bvsys::ResMenuItem>& menu, const MenuRules& rules) {
  Trim(menu, rules);
  // Tested after Trim: a menu without the close command keeps its open command and recent files
  // too.
  if (rules.fixedProject && MenuHolds(menu, cmd::kFileClose)) {
    DeleteCommand(menu, cmd::kFileClose);
    DeleteCommand(menu, cmd::kFileOpen);
    std::erase_if(menu, [](const bvsys::ResMenuItem& item) {
      // The search goes to any depth, but the whole top-level popup is erased.
      return IsPopup(item) && MenuHolds(item.items, cmd::kRecentFirst);
    });
  }
}

void AppendShortcutTexts(std::vector<bvsys::ResMenuItem>& menu,
                         const std::map<uint32_t, std::wstring>& shortcuts) {
  for (bvsys::ResMenuItem& item : menu) {
    if (IsPopup(item)) {
      AppendShortcutTexts(item.items, shortcuts);
      continue;
    }
    // Skipping texts that already hold a tab also keeps a second pass from appending the shortcut
    // twice.
    if (item.id == 0 || (item.flags & bvsys::kMenuSeparator) || item.text.find('\t') != std::string::npos)
      continue;
    auto found = shortcuts.find(item.id);
    if (found != shortcuts.end()) item.text += "\t" + Utf16ToUtf8(found->second);
  }
}

}  // namespace bvdoc
