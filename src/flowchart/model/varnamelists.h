// The names of the project's global variables for pick lists: a combo box's
// list and a menu, kept as plain models that the widgets show.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace bvflow {

// The entries of a combo box's list, in order.
struct NameListModel {
  std::vector<std::wstring> items;
};

// The index of the first entry that begins with `prefix`, ignoring case
// (every entry begins with an empty prefix); -1 when there is none.
int32_t FindItemByPrefix(const NameListModel& list, const std::wstring& prefix);

// The string items of a menu, in order, each with its command id.
struct NameMenuModel {
  struct Item {
    uint32_t commandId = 0;
    std::wstring text;
  };
  std::vector<Item> items;
};

}  // namespace bvflow

// Replaces the list with the qualified names of the panel's variables and
// constants that are not hidden, in the order of the panel's variable map (a
// string's name without subscripts).
void FillVariableCombo(bvflow::NameListModel& combo);

// Sorts the names of the panel's variables that are not hidden and that the
// flags admit (constants, other variables, names without an owner, names
// with one) ascending ignoring case, and appends them to the menu with the
// command id of their position in that order plus 1, after the items the
// menu already holds.
void AppendVariableMenu(bvflow::NameMenuModel& menu, bool withConstants, bool withVariables,
                        bool withoutOwner, bool withOwner);
