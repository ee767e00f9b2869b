// The main frame's rules as pure functions: the main toolbar by playback
// mode, the pane mode rules, the pane and menu commands, the child frame's
// commands during a run, and the start page's shortened paths and fonts.
#include <gtest/gtest.h>

#include <QFontDatabase>
#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "ui/shell/childframe.h"
#include "ui/shell/mainframe.h"
#include "ui/shell/panes.h"
#include "ui/shell/startpage.h"
#include "ui/uitest.h"

namespace {

using namespace bvshell;

TEST(MainFrameRules, MainToolbarFollowsThePlaybackMode) {
  const std::vector<uint32_t> always{9455, 57602, 9454};
  struct Case {
    int mode;
    std::vector<uint32_t> alsoRemoved;
    bool visible;
  } cases[] = {
      {0, {}, true},
      {1, {9681}, true},
      {2, {9680}, true},
      {3, {9679, 9680, 9681}, false},
      {4, {}, true},  // an unknown mode keeps every button
  };
  for (const Case& c : cases) {
    const MainToolbarPlan plan = PlanMainToolbar(c.mode);
    std::vector<uint32_t> expected = always;
    expected.insert(expected.end(), c.alsoRemoved.begin(), c.alsoRemoved.end());
    std::vector<uint32_t> removed = plan.removed;
    std::sort(removed.begin(), removed.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(removed, expected) << "mode " << c.mode;
    EXPECT_EQ(plan.visible, c.visible) << "mode " << c.mode;
  }
}

TEST(PaneRules, ShowRequestsByModeAndTestDebug) {
  using bvdoc::kPane2D, bvdoc::kPane3D, bvdoc::kPaneConsole, bvdoc::kPaneRecorder, bvdoc::kPaneProperties;
  struct Case {
    MainPane pane;
    int mode;
    bool show, testDebug, shown;
  } cases[] = {
      // Panels and properties: the user decides in modes 0 to 2; always shown in 3 to 6.
      {kPane2D, 0, false, false, false},
      {kPane2D, 0, true, false, true},
      {kPane3D, 2, false, true, false},
      {kPane3D, 5, false, false, true},  // hiding a pane that is always shown shows it
      {kPaneProperties, 6, false, false, true},
      {kPaneProperties, 1, true, false, true},
      // Console and data scope: only with test and debug mode on.
      {kPaneConsole, 4, true, false, false},  // showing hides it without test and debug
      {kPaneConsole, 4, false, true, true},   // hiding shows it with test and debug
      {kPaneConsole, 0, true, false, false},
      {kPaneConsole, 0, true, true, true},
      {kPaneRecorder, 0, false, true, false},
      {kPaneRecorder, 3, false, false, false},
      {kPaneRecorder, 6, true, true, true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(PaneShowRequest(c.pane, c.mode, c.show, c.testDebug), c.shown)
        << "pane " << c.pane << " mode " << c.mode << " show " << c.show << " test/debug " << c.testDebug;
  for (int mode = 0; mode <= 7; ++mode) {
    EXPECT_EQ(PaneUserMayHide(mode), mode <= 2) << mode;
    EXPECT_EQ(PaneExists(mode), mode != 7) << mode;
  }
}

// What the user may do with a bar in each mode: the console and the other
// panes close only in modes 0 to 2; modes 2 and 5 (and 6 for the panels)
// never float; modes 1 and 4 neither dock nor toggle floating, which on a
// floating bar would dock it.
TEST(PaneRules, AbilitiesByMode) {
  using bvdoc::kPane2D, bvdoc::kPaneConsole, bvdoc::kPaneProperties;
  struct Case {
    MainPane pane;
    int mode;
    PaneAbilities abilities;  // float, close, dock
  } cases[] = {
      {kPaneConsole, 0, {true, true, true}},    {kPaneConsole, 1, {false, true, false}},
      {kPaneConsole, 2, {false, true, true}},   {kPaneConsole, 3, {true, false, true}},
      {kPaneConsole, 4, {false, false, false}}, {kPaneConsole, 5, {false, false, true}},
      {kPaneConsole, 6, {true, false, true}},   {kPane2D, 6, {false, false, true}},
      {kPaneProperties, 4, {false, false, false}},
  };
  for (const Case& c : cases) {
    const PaneAbilities got = PaneAbilitiesOf(c.pane, c.mode);
    EXPECT_EQ(got, c.abilities) << "pane " << c.pane << " mode " << c.mode << ": float " << got.mayFloat << " close "
                                << got.mayClose << " dock " << got.mayDock;
  }
}

TEST(PaneRules, ConstantsOfThePanes) {
  struct Case {
    MainPane pane;
    std::string name;
    uint32_t id;
    int alignment;
  } cases[] = {
      {bvdoc::kPane2D, "Panel2D", 7005, bvkit::kAlignRight},      {bvdoc::kPane3D, "Panel3D", 7004, bvkit::kAlignRight},
      {bvdoc::kPaneConsole, "Console", 7002, bvkit::kAlignBottom}, {bvdoc::kPaneRecorder, "DataScope", 7003, bvkit::kAlignBottom},
      {bvdoc::kPaneProperties, "Properties", 9391, bvkit::kAlignRight},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PaneConstantsOf(c.pane).name, c.name);
    EXPECT_EQ(PaneConstantsOf(c.pane).barId, c.id) << c.name;
    EXPECT_EQ(PaneConstantsOf(c.pane).alignment, c.alignment) << c.name;
  }
}

TEST(MainFrameRules, PaneCommandsAndMenuStates) {
  const std::pair<uint32_t, int> panes[] = {
      {7013, bvdoc::kPane2D},       {7014, bvdoc::kPane3D},       {7017, bvdoc::kPaneConsole},
      {7018, bvdoc::kPaneRecorder}, {7019, bvdoc::kPaneProperties}, {7113, bvdoc::kPane2D},
      {7114, bvdoc::kPane3D},       {7119, bvdoc::kPaneProperties}, {7015, -1},
      {7116, -1},                   {7012, -1},                   {9679, -1},
  };
  for (const auto& [command, pane] : panes) EXPECT_EQ(PaneOfCommand(command), pane) << command;

  // The data-scope toggle and command 7121 are enabled only while test and
  // debug mode is off.
  struct Case {
    uint32_t command;
    bool testDebug;
    std::optional<bool> enabled;
  } cases[] = {
      {7114, true, false}, {7118, false, true}, {7118, true, false},    {7121, false, true},
      {7121, true, false},  {9346, false, true},  {7113, true, std::nullopt}, {9679, false, std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(FrameMenuItemEnabled(c.command, c.testDebug), c.enabled) << c.command;
}

TEST(ChildFrameRules, RangeDisabledWhileRunning) {
  struct Case {
    uint32_t command;
    bool document, running;
    std::optional<bool> enabled;
  } cases[] = {
      {9197, true, true, false},          {9214, true, true, false},           {9205, true, false, true},
      {9205, false, false, std::nullopt}, {9196, true, true, std::nullopt}, {9215, true, true, std::nullopt},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ChildFrameCommandEnabled(c.command, c.document, c.running), c.enabled) << c.command;
}

TEST(StartPageRules, PathsShortenedInTheMiddle) {
  // One pixel per character.
  const auto measure = [](const std::wstring& text) { return static_cast<int>(text.size()); };
  struct Case {
    std::wstring path;
    int width;
    std::wstring shown;
  } cases[] = {
      {L"/home/ann/plant.bscada", 40, L"/home/ann/plant.bscada"},
      {L"/home/ann/projects/plant.bscada", 25, L"/home/ann.../plant.bscada"},
      {L"/home/ann/projects/plant.bscada", 16, L".../plant.bscada"},
      {L"/home/ann/projects/plant.bscada", 15, L"plant.bscad..."},
      {L"/home/ann/projects/plant.bscada", 10, L"plant.b..."},
      {L"/a/verylongname.bscada", 3, L"..."},
      {L"plain.bscada", 8, L"plain..."},
  };
  for (const Case& c : cases) {
    const std::wstring shown = CompactPath(c.path, c.width, measure);
    EXPECT_EQ(shown, c.shown) << "width " << c.width;
    EXPECT_LE(measure(shown), std::max(c.width, 3));
  }
}

TEST(StartPageRules, MissingFaceFallsBackToAnInstalledOne) {
  uitest::App();
  const bvui::gdi::Font missing = StartPageFont(L"No Such Face Anywhere", 12);
  EXPECT_TRUE(QFontDatabase::hasFamily(QString::fromStdWString(missing.face)));
  EXPECT_EQ(missing.points, 12);
  const QString installed = QFontDatabase::families().value(0);
  ASSERT_FALSE(installed.isEmpty());
  const bvui::gdi::Font bold = StartPageFont(installed.toStdWString(), 15, true);
  EXPECT_EQ(bold.face, installed.toStdWString());
  EXPECT_EQ(bold.weight, bvui::gdi::FW_BOLD);
}

}  // namespace
