// The context menu model: adding items, paths into sub-items, merging the
// menus of several selected nodes, and the popup menu it fills.
#include "tree/menu.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <QAction>
#include <QMenu>

#include "ui/uitest.h"
#include "ui/win/menu.h"

namespace {

using bvtree::CMacroTreeMenu;
using bvtree::MacroTreeMenuItem;

// The id that marks a separator. Its text may be null, which is stored as an empty string.
constexpr uint32_t kSeparator = 0xFFFFFFFFu;

TEST(TreeMenu, AddAndRead) {
  CMacroTreeMenu menu;
  // AddItem returns the index of the new item, counted from 0.
  EXPECT_EQ(menu.AddItem(L"Open", 1, 2), 0);
  EXPECT_EQ(menu.AddItem(nullptr, kSeparator, 0), 1);
  EXPECT_EQ(menu.AddItem(L"Delete", 4, 3), 2);
  EXPECT_EQ(menu.GetItemCount(nullptr), 3);
  EXPECT_EQ(menu.ItemAt(1).text, L"");
  EXPECT_EQ(menu.ItemAt(2).id, 4u);

  // Filled with values no item of the menu has, so that a write by an out of range call would
  // show.
  MacroTreeMenuItem item(L"keep", 77, 9);
  menu.GetItem(nullptr, 3, item);  // out of range: unchanged
  EXPECT_EQ(item.text, L"keep");
  menu.GetItem(nullptr, -1, item);
  EXPECT_EQ(item.id, 77u);
  menu.GetItem(nullptr, 0, item);
  EXPECT_EQ(item.text, L"Open");
  EXPECT_EQ(item.flags, 2u);

  // Out of range: one shared empty item, emptied again on every such call.
  MacroTreeMenuItem& empty = menu.ItemAt(5);
  // Writing here reaches no item of the menu, and the next out of range call wipes it, so callers
  // must not keep anything in this reference.
  empty.text = L"dirty";
  empty.id = 9;
  MacroTreeMenuItem& again = menu.ItemAt(-1);
  EXPECT_EQ(&again, &empty);
  EXPECT_EQ(again.text, L"");
  EXPECT_EQ(again.id, 0u);
  EXPECT_EQ(again.flags, 0u);

  menu.SetContext(1234);
  // Clearing resets the context along with the items.
  menu.Clear();
  EXPECT_EQ(menu.GetItemCount(nullptr), 0);
  EXPECT_EQ(menu.GetContext(), 0u);
}

TEST(TreeMenu, PathLookup) {
  CMacroTreeMenu menu;
  menu.AddItem(L"A", 0, 2);
  menu.AddItem(L"C", 3, 2);
  // Taken only after both top-level items are in, as adding another could move the items and leave
  // the reference dangling.
  MacroTreeMenuItem& a = menu.Items()[0];
  a.items.emplace_back(L"B", 0, 2);
  a.items.emplace_back(L"B2", 11, 2);
  a.items[0].items.emplace_back(L"leaf1", 21, 2);
  a.items[0].items.emplace_back(L"leaf2", 22, 2);
  a.items[0].items.emplace_back(L"leaf3", 23, 2);
  struct Case {
    const wchar_t* path;
    int count;  // 2: the top level
    const wchar_t* first;
  };
  // A path is split at ';', ',' or ':', empty parts are skipped, and names must match in case. A
  // path that does not match falls back to the top level, while an item found without sub-items
  // gives 0: "A;B;leaf1" is 0, "A;B;leaf1;z" is 2. As "A" has two sub-items itself, the count 2
  // alone is ambiguous, and the first text tells the two apart: B when found, A when not.
  const Case cases[] = {
      {nullptr, 2, L"A"},     {L"", 2, L"A"},          {L"A", 2, L"B"},        {L"A;B", 3, L"leaf1"},
      {L"A,B", 3, L"leaf1"},  {L"A:B", 3, L"leaf1"},   {L";;A;;B;", 3, L"leaf1"}, {L"a;B", 2, L"A"},
      {L"A;X", 2, L"A"},      {L"C", 0, nullptr},       {L"A;B;leaf1", 0, nullptr}, {L"A;B;leaf1;z", 2, L"A"},
  };
  for (const Case& c : cases) {
    const wchar_t* shown = c.path ? c.path : L"(null)";
    ASSERT_EQ(menu.GetItemCount(c.path), c.count) << shown;
    // Null marks an item without sub-items, where there is nothing to read.
    if (c.first) {
      MacroTreeMenuItem item;
      menu.GetItem(c.path, 0, item);
      EXPECT_EQ(item.text, c.first) << shown;
    }
  }
}

TEST(TreeMenu, CopyingAnItemIsDeep) {
  MacroTreeMenuItem a(L"A", 1, 2);
  a.items.emplace_back(L"B", 2, 2);
  MacroTreeMenuItem b = a;
  // If the copy shared its sub-items with the original, this would change a's as well.
  b.items[0].text = L"changed";
  EXPECT_EQ(a.items[0].text, L"B");
}

// Two menus and what is left of the first after merging the second into it. Texts are not compared
// here.
struct MergeCase {
  const char* what;
  std::vector<MacroTreeMenuItem> first, second;
  std::vector<std::pair<uint32_t, uint32_t>> expected;  // id, flags
};

TEST(TreeMenu, Merge) {
  // The cases fix the flag bits: 1 allows several nodes, 2 enables, 4 is any-time, 8 keeps ids of
  // 128 and more, 0x10 is checked and 0x20 always greyed. Bits 1 and 2 survive only if both items
  // have bit 1, bit 4 only if both have it, and the higher bits come from this menu. So 0x0A with
  // 2 leaves 0x08: kept, but greyed.
  const MergeCase cases[] = {
      {"with an empty menu nothing is left", {{L"Open", 1, 3}}, {}, {}},
      {"both allow several nodes: enabled", {{L"Five", 5, 3}}, {{L"Five", 5, 3}}, {{5, 3}}},
      {"the other does not allow several: greyed", {{L"Five", 5, 3}}, {{L"Five", 5, 2}}, {{5, 0}}},
      {"this one does not allow several: greyed", {{L"Five", 5, 2}}, {{L"Five", 5, 3}}, {{5, 0}}},
      {"any-time only when both have it", {{L"x", 6, 7}}, {{L"x", 6, 3}}, {{6, 3}}},
      {"checked and always-greyed stay from this menu", {{L"x", 6, 0x33}}, {{L"x", 6, 3}}, {{6, 0x33}}},
      {"ids of 128 and more go", {{L"big", 300, 2}}, {{L"big", 300, 2}}, {}},
      {"unless kept", {{L"big", 300, 0x0A}}, {{L"big", 300, 2}}, {{300, 0x08}}},
      {"kept but missing in the other", {{L"big", 300, 0x0A}}, {{L"other", 301, 2}}, {}},
      {"separators go", {{L"", kSeparator, 0}, {L"a", 1, 3}}, {{L"", kSeparator, 0}, {L"a", 1, 3}}, {{1, 3}}},
      {"an item matching twice comes twice, reduced by both",
       {{L"a", 1, 7}},
       {{L"a", 1, 7}, {L"a", 1, 3}},
       {{1, 7}, {1, 3}}},
      {"order is this menu's", {{L"a", 1, 3}, {L"b", 2, 3}}, {{L"b", 2, 3}, {L"a", 1, 3}}, {{1, 3}, {2, 3}}},
  };
  for (const MergeCase& c : cases) {
    CMacroTreeMenu mine, theirs;
    // Pushed as they are, so the flags reach Merge unchanged.
    for (const auto& i : c.first) mine.Items().push_back(i);
    for (const auto& i : c.second) theirs.Items().push_back(i);
    mine.SetContext(55);
    mine.Merge(theirs);
    std::vector<std::pair<uint32_t, uint32_t>> got;
    for (const auto& i : mine.Items()) got.emplace_back(i.id, i.flags);
    EXPECT_EQ(got, c.expected) << c.what;
    // Merge leaves the context alone even when it removes every item, unlike Clear.
    EXPECT_EQ(mine.GetContext(), 55u) << c.what;
  }
}

TEST(TreeMenu, MergeKeepsTextAndSubItems) {
  CMacroTreeMenu mine, theirs;
  mine.AddItem(L"Mine", 7, 3);
  mine.Items()[0].items.emplace_back(L"sub", 8, 2);
  theirs.AddItem(L"Theirs", 7, 3);
  // Items are matched by id, here 7, so the different texts do not matter.
  mine.Merge(theirs);
  ASSERT_EQ(mine.Items().size(), 1u);
  EXPECT_EQ(mine.Items()[0].text, L"Mine");
  ASSERT_EQ(mine.Items()[0].items.size(), 1u);
  EXPECT_EQ(mine.Items()[0].items[0].text, L"sub");
}

TEST(TreeMenu, FillGreysByFlagsAndSimulation) {
  struct Case {
    uint32_t flags;
    bool simulating;
    bool greyed, checked;
  };
  // Outside simulation an item needs bit 2 to be enabled, and during simulation it needs bit 4. So
  // 2 greys when simulating and 4 greys when not, while 6 works in both. Bit 0x20 greys whatever
  // the others say (0x26), and the check mark of 0x10 does not depend on greying (0x12).
  const Case cases[] = {
      {2, false, false, false},    {2, true, true, false},    {6, false, false, false},
      {6, true, false, false},     {4, false, true, false},   {0, false, true, false},
      {0x16, true, false, true},   {0x22, false, true, false}, {0x26, true, true, false},
      {0x12, true, true, true},
  };
  for (const Case& c : cases) {
    CMacroTreeMenu model;
    model.AddItem(L"Item", 9, c.flags);
    bvui::Menu menu;
    // This form takes the simulation state as an argument, so both states can be tested without a
    // project.
    EXPECT_EQ(model.FillMenu(menu, model.Items(), c.simulating), 1);
    ASSERT_EQ(menu.GetMenuItemCount(), 1);
    // Read by position, so the lookup does not rest on the id that is checked below.
    const uint32_t state = menu.GetMenuState(0, MF_BYPOSITION);
    EXPECT_EQ((state & MF_GRAYED) != 0, c.greyed) << std::hex << c.flags << " " << c.simulating;
    EXPECT_EQ((state & MF_CHECKED) != 0, c.checked) << std::hex << c.flags;
    EXPECT_EQ(menu.GetMenuItemID(0), 9u);
  }
}

TEST(TreeMenu, FillMakesSeparatorsAndPopups) {
  CMacroTreeMenu model;
  model.AddItem(L"Open", 1, 6);
  model.AddItem(L"", 5, 0x26);  // an empty text is a separator whatever else it says
  model.AddItem(L"More", 0, 6);
  model.Items()[2].items.emplace_back(L"First", 11, 6);
  model.Items()[2].items.emplace_back(L"Second", 12, 0x20 | 6);
  model.Items()[2].items.emplace_back(L"Deeper", 0, 2);
  model.Items()[2].items[2].items.emplace_back(L"Deepest", 13, 2);
  bvui::Menu menu;
  // Without a project open, nothing is simulating.
  EXPECT_FALSE(bvtree::ProjectSimulating());
  // Counts the entries of the top level only, not those of the sub-menus.
  EXPECT_EQ(model.FillMenu(menu), 3);
  ASSERT_EQ(menu.GetMenuItemCount(), 3);
  EXPECT_EQ(menu.GetMenuState(1, MF_BYPOSITION) & MF_SEPARATOR, MF_SEPARATOR);
  // The id 5 given in the model is not carried over to the separator.
  EXPECT_EQ(menu.GetMenuItemID(1), 0u);
  const bvui::Menu* more = menu.GetSubMenu(2);
  ASSERT_NE(more, nullptr);
  EXPECT_EQ(menu.GetMenuString(2, MF_BYPOSITION), L"More");
  ASSERT_EQ(more->GetMenuItemCount(), 3);
  EXPECT_EQ(more->GetMenuItemID(0), 11u);
  // The flags work inside sub-menus too: 0x20 greys this item despite its bits 2 and 4.
  EXPECT_EQ(more->GetMenuState(1, MF_BYPOSITION) & MF_GRAYED, MF_GRAYED);
  ASSERT_NE(more->GetSubMenu(2), nullptr);
  EXPECT_EQ(more->GetSubMenu(2)->GetMenuItemID(0), 13u);
  // The popups made by the fill are the items' own until the model goes.
  EXPECT_NE(model.Items()[2].subMenu, nullptr);
  EXPECT_NE(model.Items()[2].items[2].subMenu, nullptr);
  // The popups go with their items, so the sub-menus reached through menu must not be used after
  // this.
  model.RemoveAll();
  EXPECT_EQ(model.GetItemCount(nullptr), 0);

  CMacroTreeMenu empty;
  bvui::Menu none;
  EXPECT_EQ(empty.FillMenu(none), 0);
  EXPECT_EQ(none.GetMenuItemCount(), 0);
}

// A QMenu is a widget and needs a running QApplication, hence the UI fixture in place of a plain
// TEST.
class TreeMenuShown : public uitest::UiTest {};

// The popup menu as shown: greyed items, a greyed sub-menu that does not
// open, and the check marks.
TEST_F(TreeMenuShown, QtMenuTakesTheStates) {
  CMacroTreeMenu model;
  model.AddItem(L"Run", 1, 2);
  model.AddItem(L"Always", 2, 0x16);
  model.AddItem(L"Sub", 0, 2);
  model.Items()[2].items.emplace_back(L"Inner", 3, 6);
  model.AddItem(L"Open sub", 0, 6);
  model.Items()[3].items.emplace_back(L"Inner", 4, 6);
  bvui::Menu menu;
  // Filled as if simulating, so of the items here those with only bit 2 are greyed and those with
  // bit 4 stay enabled.
  model.FillMenu(menu, model.Items(), true);
  // Built without a parent, so the test owns it. It is declared after the model and the menu and
  // therefore destroyed before them.
  std::unique_ptr<QMenu> shown(menu.BuildQMenu(nullptr, nullptr));
  const QList<QAction*> actions = shown->actions();
  ASSERT_EQ(actions.size(), 4);
  EXPECT_FALSE(actions[0]->isEnabled());
  EXPECT_TRUE(actions[1]->isEnabled());
  EXPECT_TRUE(actions[1]->isChecked());
  ASSERT_NE(actions[2]->menu(), nullptr);
  // The sub-menu is still attached; the disabled action is what keeps it from opening.
  EXPECT_FALSE(actions[2]->isEnabled());
  ASSERT_NE(actions[3]->menu(), nullptr);
  EXPECT_TRUE(actions[3]->isEnabled());
}

}  // namespace
