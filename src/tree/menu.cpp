/*
 * Holds a tree of menu items, cuts it down to what two menus share, and turns it into popup menus.
 * Callers add items at the top level or through the list that GetItemList finds for a path; Merge
 * then narrows the top level, and FillMenu walks the tree recursively. Popups made for sub-items
 * are owned by their items, so clearing, merging or refilling the model destroys them.
 */
#include "tree/menu.h"

#include "document/pellmarkdoc.h"
#include "ui/shell/pellmarkapp.h"
#include "ui/win/menu.h"

namespace bvtree {

namespace {

// Works depth first, so the popups of inner items are released before the popup of the item that
// holds them.
void RemoveItems(MacroTreeMenuList& list) {
  for (MacroTreeMenuItem& item : list) {
    if (!item.items.empty()) RemoveItems(item.items);
    item.subMenu.reset();
  }
  list.clear();
}

}  // namespace

MacroTreeMenuItem::MacroTreeMenuItem(const MacroTreeMenuItem& other)
    : text(other.text), flags(other.flags), id(other.id), items(other.items) {}

MacroTreeMenuItem& MacroTreeMenuItem::operator=(const MacroTreeMenuItem& other) {
  if (this != &other) {
    text = other.text;
    flags = other.flags;
    id = other.id;
    // The old popup was made from the old sub-items and would no longer match the list assigned
    // next.
    subMenu.reset();
    items = other.items;
  }
  return *this;
}

// Defined here because unique_ptr needs the complete bvui::Menu to delete it, and the header only
// declares that class.
MacroTreeMenuItem::~MacroTreeMenuItem() = default;

CMacroTreeMenu::~CMacroTreeMenu() {
  RemoveAll();
  context_ = 0;
}

int CMacroTreeMenu::AddItem(const wchar_t* text, uint32_t id, uint32_t flags) {
  items_.emplace_back(text ? std::wstring(text) : std::wstring(), id, flags);
  return static_cast<int>(items_.size()) - 1;
}

MacroTreeMenuList& CMacroTreeMenu::GetItemList(const wchar_t* path) {
  if (!path) return items_;
  const std::wstring p(path);
  MacroTreeMenuItem* current = nullptr;
  size_t start = 0;
  while (start <= p.size()) {
    size_t end = p.find_first_of(L",;:", start);
    if (end == std::wstring::npos) end = p.size();
    // Empty names are skipped, so doubled, leading or trailing separators do not change the path.
    if (end > start) {
      const std::wstring name = p.substr(start, end - start);
      MacroTreeMenuList& list = current ? current->items : items_;
      MacroTreeMenuItem* found = nullptr;
      for (MacroTreeMenuItem& item : list)
        if (item.text == name) {
          found = &item;
          break;
        }
      if (!found) return items_;
      current = found;
    }
    start = end + 1;
  }
  return current ? current->items : items_;
}

int CMacroTreeMenu::GetItemCount(const wchar_t* path) { return static_cast<int>(GetItemList(path).size()); }

void CMacroTreeMenu::GetItem(const wchar_t* path, int index, MacroTreeMenuItem& item) {
  MacroTreeMenuList& list = GetItemList(path);
  if (index < 0 || static_cast<size_t>(index) >= list.size()) return;
  item = list[static_cast<size_t>(index)];
}

MacroTreeMenuItem& CMacroTreeMenu::ItemAt(int index) {
  if (index >= 0 && static_cast<size_t>(index) < items_.size()) return items_[static_cast<size_t>(index)];
  static MacroTreeMenuItem empty;
  // Reset on each such call, because callers get a writable reference and an earlier caller's
  // changes would otherwise show up.
  empty = MacroTreeMenuItem();
  return empty;
}

void CMacroTreeMenu::RemoveAll() { RemoveItems(items_); }

void CMacroTreeMenu::Merge(const CMacroTreeMenu& other) {
  MacroTreeMenuList result;
  for (const MacroTreeMenuItem& mine : items_) {
    MacroTreeMenuItem copy(mine);
    // Only the common commands below 128 take part, and what is marked to
    // be kept; separators (id -1) go unless so marked.
    if (copy.id >= 128 && !(copy.flags & kMenuKeepMerged)) continue;
    for (const MacroTreeMenuItem& theirs : other.items_) {
      if (theirs.id != copy.id) continue;
      // Enabled survives only if both items carry kMenuMultiple and the other one is enabled too.
      // For example, flags 0x07 here against 0x06 there lose enabled and multiple and end as 0x04,
      // since both have kMenuAnyTime.
      const bool multipleEnabled = (theirs.flags & kMenuMultiple) && (theirs.flags & kMenuEnabled) &&
                                   (copy.flags & kMenuMultiple);
      if (!multipleEnabled) copy.flags &= ~kMenuEnabled;
      if (!(theirs.flags & kMenuMultiple)) copy.flags &= ~kMenuMultiple;
      if (!(theirs.flags & kMenuAnyTime)) copy.flags &= ~kMenuAnyTime;
      result.push_back(copy);
    }
  }
  // The old items can go only now, since the result was copied from them.
  RemoveItems(items_);
  items_ = std::move(result);
}

int CMacroTreeMenu::FillMenu(bvui::Menu& menu, MacroTreeMenuList& list, bool simulating) {
  for (MacroTreeMenuItem& item : list) {
    // With flags 0x02 an item is greyed during a simulation; with 0x06 it stays usable.
    bool greyed = (item.flags & kMenuAnyTime) ? !(item.flags & kMenuEnabled)
                                               : !(item.flags & kMenuEnabled) || simulating;
    uint32_t state = item.flags & kMenuChecked ? MF_CHECKED : 0u;
    if (!item.items.empty()) {
      item.subMenu = std::make_unique<bvui::Menu>();
      FillMenu(*item.subMenu, item.items, simulating);
      menu.AppendPopup(state | (greyed ? MF_GRAYED : 0u), *item.subMenu, item.text);
      continue;
    }
    // Reached only by items without sub-items, so this flag has no effect on a popup entry.
    if (item.flags & kMenuAlwaysGreyed) greyed = true;
    if (item.text.empty())
      menu.AppendMenu(MF_SEPARATOR, 0, {});
    else
      menu.AppendMenu(MF_STRING | state | (greyed ? MF_GRAYED : 0u), item.id, item.text);
  }
  return static_cast<int>(list.size());
}

int CMacroTreeMenu::FillMenu(bvui::Menu& menu, MacroTreeMenuList& list) {
  // The state is read once here and handed down, so all levels of the menu are greyed by the same
  // answer.
  return FillMenu(menu, list, ProjectSimulating());
}

int CMacroTreeMenu::FillMenu(bvui::Menu& menu) { return FillMenu(menu, items_); }

bool ProjectSimulating() {
  const bvshell::CPellmarkApp* app = bvshell::CPellmarkApp::Current();
  const CPellmarkDoc* doc = app ? app->GetProjectDoc() : nullptr;
  return doc && doc->IsSimulating();
}

}  // namespace bvtree
