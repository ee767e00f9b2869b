// Menus: a tree of items (command, popup or separator) that the program
// loads from its resources, changes (removes, enables, checks, appends) and
// shows as a popup or a menu bar. Before a popup opens, each command item
// asks its owner window for its state (command-UI update): a command no
// window handles is shown disabled.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/sys/keyboard.h"
#include "platform/sys/resfile.h"
#include "ui/win/types.h"

class QMenu;
class QMenuBar;
class QWidget;

namespace bvui {

class Window;

class Menu {
 public:
  struct Item {
    uint32_t id = 0;     // command id (0 for separators and popups)
    uint32_t flags = 0;  // MF_GRAYED, MF_CHECKED, MF_POPUP, MF_SEPARATOR
    std::wstring text;   // "&" marks the mnemonic; "\t" starts the key text
    std::unique_ptr<Menu> popup;
  };

  Menu() = default;
  Menu(const Menu& other);
  Menu& operator=(const Menu& other);

  // A menu from its resource form (texts are UTF-8 there).
  static Menu FromResource(const std::vector<bvsys::ResMenuItem>& items);

  int GetMenuItemCount() const { return static_cast<int>(items_.size()); }
  // The command at the position; 0 for a separator, 0xFFFFFFFF for a popup
  // or a position out of range.
  uint32_t GetMenuItemID(int pos) const;
  Menu* GetSubMenu(int pos);
  const Menu* GetSubMenu(int pos) const;
  // The text of an item by command (searching popups too) or by position.
  std::wstring GetMenuString(uint32_t id_or_pos, uint32_t flags) const;
  uint32_t GetMenuState(uint32_t id_or_pos, uint32_t flags) const;  // 0xFFFFFFFF: none
  const Item* FindItem(uint32_t id_or_pos, uint32_t flags) const;

  bool AppendMenu(uint32_t flags, uint32_t id, const std::wstring& text);
  // Appends a popup item with its text showing a copy of `popup` (MF_GRAYED
  // and MF_CHECKED of `flags` apply to the item).
  bool AppendPopup(uint32_t flags, const Menu& popup, const std::wstring& text);
  // Inserts a command or separator item before the position (at the end
  // when it is past the last item); false for a popup.
  bool InsertMenu(uint32_t pos, uint32_t flags, uint32_t id, const std::wstring& text);
  // Removes an item (a popup with its menu). By command it searches popups
  // too and removes the first match.
  bool RemoveMenu(uint32_t id_or_pos, uint32_t flags);
  // Return the previous state (MF_GRAYED / MF_CHECKED), -1 when no item.
  int EnableMenuItem(uint32_t id_or_pos, uint32_t flags);
  int CheckMenuItem(uint32_t id_or_pos, uint32_t flags);

  // Appends "\t" and the key text of each command that has an entry in the
  // table ("Ctrl+O"), to every item of the menu and its popups that has no
  // key text yet.
  void AppendAcceleratorTexts(const AcceleratorTable& table);

  const std::vector<Item>& Items() const { return items_; }

  // Builds the Qt menu of this one. Command items send WM_COMMAND to
  // `owner` (when set) when chosen; before the menu opens, each item's
  // state comes from the owner's command-UI update.
  QMenu* BuildQMenu(QWidget* parent, Window* owner) const;
  // The same as a menu bar.
  void FillMenuBar(QMenuBar* bar, Window* owner) const;

 private:
  Item* Find(uint32_t id_or_pos, uint32_t flags);
  std::vector<Item> items_;
};

// What the status bar and a tooltip tell of a command: the string of the
// command's id holds "prompt\ntip". The prompt is the whole string when it
// has no tip part; the tip is the prompt's first part when there is none.
// The recent-file commands share the first one's string.
std::wstring CommandPrompt(uint32_t id);
std::wstring CommandTip(uint32_t id);

// Shows the menu at the screen point and waits for a choice. With
// TPM_RETURNCMD the chosen command is returned (0 for none) and nothing is
// sent; otherwise the command goes to `owner` as WM_COMMAND and the result
// is nonzero when one was chosen. TPM_RIGHTALIGN, TPM_CENTERALIGN and
// TPM_BOTTOMALIGN, TPM_VCENTERALIGN place the menu's corner at the point.
int TrackPopupMenu(const Menu& menu, uint32_t flags, int x, int y, Window& owner);

// Opens the menu at the screen point and returns at once: the menu stays up
// by itself until the user chooses or closes it, and goes then. A chosen
// command is posted to `owner` as WM_COMMAND (dropped when the owner is gone
// by then). Without TPM_NONOTIFY each item asks the owner for its state
// (command-UI update) just before the menu opens; with it the items keep
// the states the menu gives them.
void ShowPopupMenu(const Menu& menu, uint32_t flags, int x, int y, Window& owner);

// The command-UI state of one command as seen from `owner`.
struct CommandState {
  bool enabled = false;
  int check = 0;
  bool has_text = false;
  std::wstring text;
};
CommandState QueryCommandState(Window& owner, uint32_t id);

}  // namespace bvui
