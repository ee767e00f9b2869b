/*
 * Menus built by hand go through TrimMenu or AppendShortcutTexts, both of which change the menu
 * they are given, and the outcome is compared with what should remain. For trimming, Shape
 * flattens the whole tree into one string, so a single comparison covers order, nesting and
 * removed entries. The shortcut test looks at the item texts instead, since Shape leaves command
 * texts out.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "document/menu.h"

namespace {

using bvdoc::MenuRules;

bvsys::ResMenuItem Item(uint32_t id, const char* text = "x") { return {0, id, text, {}}; }
bvsys::ResMenuItem Popup(const char* text, std::vector<bvsys::ResMenuItem> items) {
  return {bvsys::kMenuPopup, 0, text, std::move(items)};
}

// The shape of the project menu: File, Simulation, View, Help.
std::vector<bvsys::ResMenuItem> ProjectMenu() {
  namespace c = ::cmd;
  return {Popup("File", {Item(c::kFileOpen), Item(c::kFileClose), Item(c::kRecentFirst), Item(c::kExit)}),
          Popup("Simulation", {Item(c::kRun), Item(c::kPause), Item(c::kStop)}),
          Popup("View", {Item(c::kView2D), Item(c::kView3D), Item(c::kViewConsole), Item(c::kViewRecorder),
                         Item(c::kViewProperties), Popup("More", {Item(c::kView2D)})}),
          Popup("Help", {Item(c::kAbout)})};
}

// Every command id left, in menu order, popups by their first letter.
std::string Shape(const std::vector<bvsys::ResMenuItem>& menu) {
  // A popup whose items are all gone still prints, as "M()", which tells it apart from a popup
  // that was removed itself.
  std::string out;
  for (const bvsys::ResMenuItem& item : menu) {
    if (item.flags & bvsys::kMenuPopup)
      out += item.text.substr(0, 1) + "(" + Shape(item.items) + ")";
    else
      out += std::to_string(item.id) + " ";
  }
  return out;
}

TEST(MenuTrimming, FollowsPaneModesPlaybackAndFixedProject) {
  struct Case {
    const char* what;
    MenuRules rules;
    const char* expected;
  };
  // With these two settings the first case keeps every item of ProjectMenu; the other cases each
  // depart from this baseline.
  MenuRules all;
  all.panes[1] = 0;
  all.testDebug = true;
  // The change is applied to a copy, so no case sees the settings of another.
  auto with = [&](auto change) {
    MenuRules r = all;
    change(r);
    return r;
  };
  const Case cases[] = {
      {"everything offered", all,
       "F(9454 57602 57616 57665 )S(9679 9680 9681 )V(7113 7114 7117 7118 7119 M(7113 ))H(57664 )"},
      {"panes always shown or absent lose their items, also in submenus", with([](MenuRules& r) {
         // Values 6, 3 and 7 take out 7113, 7114 and 7119. The nested 7113 goes too, but its popup
         // stays, now empty.
         r.panes[0] = 6;
         r.panes[1] = 3;
         r.panes[4] = 7;
       }),
       "F(9454 57602 57616 57665 )S(9679 9680 9681 )V(7117 7118 M())H(57664 )"},
      {"without the test-debug option no console or recorder item",
       with([](MenuRules& r) { r.testDebug = false; }),
       "F(9454 57602 57616 57665 )S(9679 9680 9681 )V(7113 7114 7119 M(7113 ))H(57664 )"},
      {"playback 1: no stop", with([](MenuRules& r) { r.playback = 1; }),
       "F(9454 57602 57616 57665 )S(9679 9680 )V(7113 7114 7117 7118 7119 M(7113 ))H(57664 )"},
      {"playback 2: no pause", with([](MenuRules& r) { r.playback = 2; }),
       "F(9454 57602 57616 57665 )S(9679 9681 )V(7113 7114 7117 7118 7119 M(7113 ))H(57664 )"},
      {"playback 3: the menu holding run goes", with([](MenuRules& r) { r.playback = 3; }),
       "F(9454 57602 57616 57665 )V(7113 7114 7117 7118 7119 M(7113 ))H(57664 )"},
      {"fixed project: the menu of the recent files goes", with([](MenuRules& r) { r.fixedProject = true; }),
       "S(9679 9680 9681 )V(7113 7114 7117 7118 7119 M(7113 ))H(57664 )"},
  };
  for (const Case& c : cases) {
    // Trimming edits the menu in place, so each case needs a new one.
    std::vector<bvsys::ResMenuItem> menu = ProjectMenu();
    bvdoc::TrimMenu(menu, c.rules);
    EXPECT_EQ(Shape(menu), c.expected) << c.what;
  }
}

// The same rule removes the File popup of ProjectMenu, which also has close and exit items; here
// even the recent entry survives.
TEST(MenuTrimming, FixedProjectWithoutCloseKeepsTheFileMenu) {
  std::vector<bvsys::ResMenuItem> menu = {Popup("File", {Item(cmd::kFileOpen), Item(cmd::kRecentFirst)})};
  MenuRules rules;
  rules.fixedProject = true;
  bvdoc::TrimMenu(menu, rules);
  EXPECT_EQ(Shape(menu), "F(9454 57616 )");
}

TEST(MenuShortcuts, AppendedOnceToCommandsWithAShortcut) {
  std::vector<bvsys::ResMenuItem> menu = {Popup(
      "Sim",
      {Item(9679, "&Run"), Item(9680, "&Pause\tP"), {bvsys::kMenuSeparator, 0, "", {}}, Item(9681, "Stop")})};
  const std::map<uint32_t, std::wstring> shortcuts = {{9679, L"F5"}, {9680, L"F6"}};
  bvdoc::AppendShortcutTexts(menu, shortcuts);
  // The second call must change nothing: after the first, "&Run\tF5" already contains a tab and is
  // left alone.
  bvdoc::AppendShortcutTexts(menu, shortcuts);
  EXPECT_EQ(menu[0].items[0].text, "&Run\tF5");
  EXPECT_EQ(menu[0].items[1].text, "&Pause\tP");  // a text with a tab keeps it
  EXPECT_EQ(menu[0].items[2].text, "");
  EXPECT_EQ(menu[0].items[3].text, "Stop");
}

}  // namespace
