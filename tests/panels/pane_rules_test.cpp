// The pane's rules without windows: layout, view count, typed values, the
// toolbar's icon table and tool commands, the preset turns, pane modes.
#include <gtest/gtest.h>

#include <cmath>
#include <map>

#include "panels/pane/panerules.h"

namespace bvpnl {
namespace {

PaneLayoutInput Area(int width, int height, unsigned views, bool sideBySide = true) {
  PaneLayoutInput in;
  in.width = width;
  in.height = height;
  in.toolbarHeight = 30;
  in.statusHeight = 20;
  in.viewCount = views;
  in.sideBySide = sideBySide;
  return in;
}

TEST(PaneLayout, ViewsTileTheAreaBetweenToolbarAndStatusBar) {
  struct Case {
    const char* name;
    PaneLayoutInput in;
    std::vector<PaneRect> views;
  };
  // The view area is the height less 30 (toolbar) and 20 (status bar).
  const Case cases[] = {
      {"one view", Area(400, 350, 1), {{0, 30, 400, 300}}},
      {"thirds side by side", Area(900, 350, 3), {{0, 30, 300, 300}, {300, 30, 300, 300}, {600, 30, 300, 300}}},
      {"thirds of an odd width", Area(100, 100, 3), {{0, 30, 33, 50}, {33, 30, 33, 50}, {66, 30, 34, 50}}},
      {"2 x 2 in a square", Area(300, 350, 4), {{0, 30, 150, 150}, {150, 30, 150, 150}, {0, 180, 150, 150},
                                                {150, 180, 150, 150}}},
      {"four in a row when three times as wide", Area(900, 350, 4),
       {{0, 30, 225, 300}, {225, 30, 225, 300}, {450, 30, 225, 300}, {675, 30, 225, 300}}},
      {"stacked when tall", Area(200, 650, 2), {{0, 30, 200, 300}, {0, 330, 200, 300}}},
  };
  for (const Case& c : cases) {
    const PaneLayout layout = ComputePaneLayout(c.in);
    EXPECT_EQ(layout.views, c.views) << c.name;
  }
}

TEST(PaneLayout, SplitDirectionHasHysteresis) {
  struct Case {
    int width, height;  // of the view area
    bool before, after;
  };
  const Case cases[] = {
      {300, 300, true, true},    // square: either direction stays
      {300, 300, false, false},
      {300, 390, true, true},    // taller, yet below 4/3: stays side by side
      {300, 401, true, false},   // beyond 4/3: stacks
      {390, 300, false, false},  // wider, yet below 4/3: stays stacked
      {401, 300, false, true},   // beyond 4/3: side by side
  };
  for (const Case& c : cases) {
    const PaneLayout layout = ComputePaneLayout(Area(c.width, c.height + 50, 2, c.before));
    EXPECT_EQ(layout.sideBySide, c.after) << c.width << " x " << c.height << " from " << c.before;
  }
}

TEST(PaneLayout, ToolbarSlideStatusBarAndEntryBox) {
  PaneLayoutInput in = Area(400, 350, 1);
  in.toolSlide = -5;  // counts as 0
  PaneLayout layout = ComputePaneLayout(in);
  EXPECT_EQ(layout.toolbar, (PaneRect{0, 0, 400, 30}));
  EXPECT_EQ(layout.views.front().y, 30);
  // The status bar leaves a square of its own height free at the left.
  EXPECT_EQ(layout.status, (PaneRect{20, 330, 380, 20}));
  EXPECT_EQ(layout.statusFirstPaneWidth, 220);
  EXPECT_EQ(layout.entryBox, (PaneRect{0, 330, 120, 20}));

  in.toolSlide = 10;
  in.entryBoxShown = true;
  layout = ComputePaneLayout(in);
  EXPECT_EQ(layout.toolbar, (PaneRect{0, -10, 400, 30}));
  EXPECT_EQ(layout.views.front(), (PaneRect{0, 20, 400, 310}));
  EXPECT_EQ(layout.status, (PaneRect{140, 330, 260, 20}));
  EXPECT_EQ(layout.statusFirstPaneWidth, 100);

  // A pane too small for its bars gets empty views and a pane of 24.
  layout = ComputePaneLayout(Area(100, 10, 1));
  EXPECT_EQ(layout.views.front().height, 0);
  EXPECT_EQ(layout.statusFirstPaneWidth, 24);
}

TEST(PaneLayout, ViewCountIsKeptToOneToFour) {
  const std::pair<unsigned, unsigned> cases[] = {{0, 1}, {1, 1}, {2, 2}, {3, 3}, {4, 4}, {9, 4}, {~0u, 4}};
  for (auto [requested, count] : cases) EXPECT_EQ(ClampViewCount(requested), count) << requested;
}

TEST(TypedValue, AcceptsWhatTheDragModeTakes) {
  struct Case {
    const wchar_t* text;
    int mode;
    bool axis;
    std::optional<std::vector<double>> numbers;
  };
  using V = std::vector<double>;
  const Case cases[] = {
      {L"1.5", 256, false, V{1.5}},
      {L"", 256, false, V{0}},
      {L",,,", 256, false, V{0}},
      {L"  -2e1", 256, false, V{-20}},
      {L"1,2", 256, false, std::nullopt},
      {L"1,2,3", 32, false, V{1, 2, 3}},
      {L",,1,,2,3,", 32, false, V{1, 2, 3}},
      {L"1,2", 32, true, std::nullopt},
      {L"4", 32, false, std::nullopt},
      {L"4", 32, true, V{4}},
      {L"1,2,3,4", 32, false, std::nullopt},
      {L"1x", 256, false, std::nullopt},
      {L"1 ", 256, false, std::nullopt},
      {L"abc", 256, false, std::nullopt},
  };
  for (const Case& c : cases) {
    const auto numbers = ParseTypedValue(c.text, c.mode, c.axis);
    EXPECT_EQ(numbers, c.numbers) << "\"" << std::wstring(c.text).size() << "\" mode " << c.mode;
  }
}

// The image each command's button shows.
std::map<int, int> Images(const PanelIconTable& table) {
  std::map<int, int> images;
  for (const BvCmpntPanelIcon& icon : table.Icons())
    if (!icon.IsSeparator()) images[icon.commandId] = icon.Image();
  return images;
}

TEST(PanelToolbar, ImageIndexesIn3DAnd2D) {
  const std::map<int, int> in3D = {{-1, 1},    {9649, 2},  {9427, 3},  {9428, 7},  {9429, 11},
                                   {9430, 15}, {9433, 19}, {9431, 20}, {9432, 21}, {9437, 22},
                                   {9439, 26}, {9435, 27}, {9440, 28}, {9434, 29}, {9650, 31}};
  EXPECT_EQ(Images(BuildPanelIcons(true, false)), in3D);
  // 2D: the badge shows its first image, and without the perspective
  // button the records after 9439 start one image earlier.
  std::map<int, int> in2D = in3D;
  in2D[-1] = 0;
  in2D.erase(9435);
  for (int command : {9440, 9434, 9650}) --in2D[command];
  EXPECT_EQ(Images(BuildPanelIcons(false, false)), in2D);
}

// The visible buttons: commands, 0 for a separator, negative when disabled.
std::vector<int> Visible(bool is3D, bool lock) {
  std::vector<int> out;
  for (const PanelButton& b : PanelButtons(BuildPanelIcons(is3D, lock), is3D))
    out.push_back(b.separator ? 0 : (b.enabled ? b.commandId : -std::abs(b.commandId)));
  return out;
}

TEST(PanelToolbar, VisibleSets) {
  // The badge is a disabled button (-1); separators of hidden groups stay.
  EXPECT_EQ(Visible(true, false), (std::vector<int>{-1, 0, 9649, 0, 0, 9433, 9431, 9432, 0, 0, 9435, 0, 9650}));
  EXPECT_EQ(Visible(false, false), (std::vector<int>{-1, 0, 9649, 0, 0, 9433, -9431, 9432, 0, 0}));
  EXPECT_EQ(Visible(true, true), (std::vector<int>{-1, 0}));
  EXPECT_EQ(Visible(false, true), (std::vector<int>{-1, 0}));
}

TEST(PanelToolbar, TableOperations) {
  PanelIconTable table = BuildPanelIcons(true, false);
  EXPECT_EQ(table.IndexOf(9433), 5);
  EXPECT_EQ(table.IndexOf(9433, true), 9);
  EXPECT_EQ(table.IndexOf(4242), -1);
  ASSERT_NE(table.Find(9649), nullptr);
  EXPECT_EQ(table.Find(9649)->textId, 229u);
  EXPECT_EQ(table.Find(4242), nullptr);
  const auto before = table.Icons().size();
  table.SetVisible(4242, true);
  table.SetState(4242, 3);
  EXPECT_EQ(table.Icons().size(), before);
}

TEST(PanelToolbar, ToolCommands) {
  ToolState state;
  // The interact toggle goes to the saved camera tool (pan at first) and back.
  ToolChange change = ApplyToolCommand(9649, false, kToolInteract, state);
  EXPECT_EQ(change.tool, kToolPan);
  EXPECT_FALSE(change.resetHandleCursor);
  change = ApplyToolCommand(9649, false, change.tool, state);
  EXPECT_EQ(change.tool, kToolInteract);
  EXPECT_TRUE(change.resetHandleCursor);

  // Orbit: 2D views take zoom instead; the toggle returns to orbit.
  change = ApplyToolCommand(9431, false, kToolInteract, state);
  EXPECT_EQ(change.tool, kToolOrbit);
  EXPECT_EQ(change.tool2D, kToolZoom);
  EXPECT_EQ(state.savedDragKind, kDragOrbit);
  ApplyToolCommand(9649, false, kToolOrbit, state);
  change = ApplyToolCommand(9649, false, kToolInteract, state);
  EXPECT_EQ(change.tool, kToolOrbit);
  EXPECT_EQ(change.tool2D, kToolZoom);

  change = ApplyToolCommand(9432, false, kToolInteract, state);
  EXPECT_EQ(change.tool, kToolZoom);
  EXPECT_EQ(state.savedDragKind, kDragZoom);

  // With the camera lock every tool command is the interact tool.
  ToolState locked;
  for (int command : {9649, 9431, 9432, 9433}) {
    change = ApplyToolCommand(command, true, kToolInteract, locked);
    EXPECT_EQ(change.tool, kToolInteract) << command;
    EXPECT_EQ(locked.savedTool, kToolPan) << command;
  }
}

TEST(PanelToolbar, CheckMarks) {
  EXPECT_EQ(ToolCommandChecked(9431, true, kToolOrbit), true);
  EXPECT_EQ(ToolCommandChecked(9432, true, kToolOrbit), false);
  EXPECT_EQ(ToolCommandChecked(9649, true, kToolInteract), true);
  for (int command : {9431, 9432, 9433}) {
    EXPECT_EQ(ToolCommandChecked(command, false, kToolOrbit), false) << command;
    EXPECT_EQ(ToolCommandChecked(command, false, kToolPan), false) << command;
  }
  EXPECT_EQ(ToolCommandChecked(9649, false, kToolInteract), std::nullopt);
}

TEST(CameraPresets, TurnTable) {
  const double r3 = 1.0 / std::sqrt(3.0);
  struct Case {
    int type;
    CPoint3D z, x;  // where the turn takes the z and x axes (x unset: not checked)
  };
  const Case cases[] = {
      {0, {0, 0, 1}, {1, 0, 0}},  {1, {0, 0, -1}, {-1, 0, 0}}, {2, {0, 1, 0}, {1, 0, 0}},
      {3, {0, 1, 0}, {-1, 0, 0}}, {4, {0, 1, 0}, {0, 0, -1}},  {5, {0, 1, 0}, {0, 0, 1}},
      // Isometric: the eye ends equally far along each axis before the
      // 45-degree turn about z.
      {6, {0, std::sqrt(2.0) * r3, r3}, {0, 0, 0}},
  };
  for (const Case& c : cases) {
    const CQuaternion q = PresetTurn(c.type);
    EXPECT_NEAR(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w, 1.0, 1e-12) << c.type;
    CPoint3D z, x;
    q.Rotate(CPoint3D(0, 0, 1), z);
    q.Rotate(CPoint3D(1, 0, 0), x);
    EXPECT_NEAR(z.x, c.z.x, 1e-12) << c.type;
    EXPECT_NEAR(z.y, c.z.y, 1e-12) << c.type;
    EXPECT_NEAR(z.z, c.z.z, 1e-12) << c.type;
    if (c.x.x == 0 && c.x.y == 0 && c.x.z == 0) continue;
    EXPECT_NEAR(x.x, c.x.x, 1e-12) << c.type;
    EXPECT_NEAR(x.y, c.x.y, 1e-12) << c.type;
    EXPECT_NEAR(x.z, c.x.z, 1e-12) << c.type;
  }
}


}  // namespace
}  // namespace bvpnl
