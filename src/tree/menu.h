// The model of a context menu: an ordered tree of items (text, command id,
// flags) that callers fill, that the menus of several selected nodes are
// merged into, and that is finally turned into a popup menu of the
// toolkit. The model lives for one showing.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace bvui {
class Menu;
}

namespace bvtree {

// Item flags.
inline constexpr uint32_t kMenuMultiple = 0x01;      // may stay enabled when menus are merged
inline constexpr uint32_t kMenuEnabled = 0x02;       // without it the item is greyed
inline constexpr uint32_t kMenuAnyTime = 0x04;       // not greyed while the simulation runs
inline constexpr uint32_t kMenuKeepMerged = 0x08;    // kept by merging even with an id of 128 or more
inline constexpr uint32_t kMenuChecked = 0x10;
inline constexpr uint32_t kMenuAlwaysGreyed = 0x20;

struct MacroTreeMenuItem {
  MacroTreeMenuItem() = default;
  MacroTreeMenuItem(const std::wstring& text, uint32_t id, uint32_t flags) : text(text), flags(flags), id(id) {}
  // Copies text, flags, id and the sub-items (deep); a filled sub-menu is
  // not copied.
  MacroTreeMenuItem(const MacroTreeMenuItem& other);
  MacroTreeMenuItem& operator=(const MacroTreeMenuItem& other);
  MacroTreeMenuItem(MacroTreeMenuItem&&) = default;
  MacroTreeMenuItem& operator=(MacroTreeMenuItem&&) = default;
  ~MacroTreeMenuItem();

  std::wstring text;  // empty: a separator
  uint32_t flags = 0;
  uint32_t id = 0;    // -1 for separators
  // The popup menu made for this item by the last fill; only for items with
  // sub-items.
  std::unique_ptr<bvui::Menu> subMenu;
  std::vector<MacroTreeMenuItem> items;
};

using MacroTreeMenuList = std::vector<MacroTreeMenuItem>;

class CMacroTreeMenu {
 public:
  CMacroTreeMenu() = default;
  virtual ~CMacroTreeMenu();
  CMacroTreeMenu(const CMacroTreeMenu&) = delete;
  CMacroTreeMenu& operator=(const CMacroTreeMenu&) = delete;

  // Appends a top-level item; its index. A null text counts as empty.
  int AddItem(const wchar_t* text, uint32_t id, uint32_t flags);
  int AddItem(const std::wstring& text, uint32_t id, uint32_t flags) { return AddItem(text.c_str(), id, flags); }

  // The list a path names: names separated by any of ",;:" walked from the
  // top level through the sub-items of the item of each name (exact,
  // case-sensitive). Null, empty or a name not found: the top-level list.
  MacroTreeMenuList& GetItemList(const wchar_t* path);
  int GetItemCount(const wchar_t* path);
  // Copies the item at the index of the named list into `item`; an index
  // out of range leaves it unchanged.
  void GetItem(const wchar_t* path, int index, MacroTreeMenuItem& item);
  // The top-level item at the index; out of range, one shared empty item.
  MacroTreeMenuItem& ItemAt(int index);
  MacroTreeMenuList& Items() { return items_; }

  void RemoveAll();
  void Clear() {
    RemoveAll();
    context_ = 0;
  }
  void SetContext(uintptr_t value) { context_ = value; }
  uintptr_t GetContext() const { return context_; }

  // Keeps the items of this menu that also stand in the other one (the
  // menus of several selected nodes), with their flags reduced by the
  // other's; see the source for the rules.
  void Merge(const CMacroTreeMenu& other);

  // Appends the items of `list` (the top-level list) to `menu`; the number
  // of items in the list. Items without kMenuAnyTime are greyed while the
  // open project's simulation runs (the three-argument form is told).
  int FillMenu(bvui::Menu& menu, MacroTreeMenuList& list, bool simulating);
  int FillMenu(bvui::Menu& menu, MacroTreeMenuList& list);
  int FillMenu(bvui::Menu& menu);

 private:
  MacroTreeMenuList items_;
  uintptr_t context_ = 0;
};

// Whether the open project's simulation is running (false without one).
bool ProjectSimulating();

}  // namespace bvtree
