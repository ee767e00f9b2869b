// The flat tab control: its font, how it draws its tabs, and what it tells
// its parent.
#include "controls/gtabctrl.h"

#include "controls/colourtheme.h"
#include "controltest.h"

namespace {

using bvctl::GTabCtrl;
using ctltest::Parent;

class GTabCtrlTest : public uitest::UiTest {
 protected:
  void SetUp() override {
    uitest::UiTest::SetUp();
    ASSERT_TRUE(parent_.Create(nullptr, {0, 0, 300, 60}));
  }
  void TearDown() override {
    parent_.DestroyWindow();
    uitest::UiTest::TearDown();
  }
  Parent parent_;
};

QColor Q(bvui::gdi::COLORREF c) { return QColor(bvui::gdi::ToQColor(c).rgb()); }

TEST_F(GTabCtrlTest, FontFollowsTheScreensResolution) {
  struct Case {
    int dpi, height;
  } cases[] = {{96, 16}, {144, 24}, {120, 20}, {72, 12}};
  for (const Case& c : cases) {
    GTabCtrl tabs(c.dpi);
    EXPECT_EQ(tabs.GetFont().pixel_height, c.height) << c.dpi;
    EXPECT_EQ(tabs.GetFont().face, L"Arial");
  }
  // The screen's: the interface's contexts are at 96 pixels per inch.
  GTabCtrl screen;
  ASSERT_TRUE(screen.Create(&parent_, {0, 0, 100, 30}, 402));
  EXPECT_EQ(screen.DpiScale(), 1.0f);
  EXPECT_EQ(screen.GetFont().pixel_height, 16);
}

TEST_F(GTabCtrlTest, TabsAreFramedPressedOnesSilverAndTheCurrentOneOutlined) {
  GTabCtrl tabs(96);
  ASSERT_TRUE(tabs.Create(&parent_, {0, 0, 300, 40}, 400));
  EXPECT_EQ(tabs.InsertItem(0, L"One"), 0);
  EXPECT_EQ(tabs.InsertItem(1, L"Two"), 1);
  EXPECT_EQ(tabs.InsertItem(2, L"Three"), 2);
  tabs.SetItemState(1, bvui::TCIS_BUTTONPRESSED, bvui::TCIS_BUTTONPRESSED);
  tabs.SetCurSel(2);
  EXPECT_EQ(tabs.SendMessage(bvui::TCM_GETCURSEL), 2);
  EXPECT_EQ(tabs.SendMessage(bvui::TCM_GETITEMCOUNT), 3);
  RECT one{}, two{}, three{};
  ASSERT_TRUE(tabs.SendMessage(bvui::TCM_GETITEMRECT, 0, reinterpret_cast<LPARAM>(&one)));
  ASSERT_TRUE(tabs.GetItemRect(1, two));
  ASSERT_TRUE(tabs.GetItemRect(2, three));
  EXPECT_EQ(one.right, two.left);

  const QImage shot = ctltest::Shot(tabs);
  const auto theme = bvctl::ThemeColours();
  EXPECT_EQ(tabs.TabsRight(), three.right);
  const int mid = (one.top + one.bottom) / 2;
  // A plain tab: its frame in the shadow colour.
  EXPECT_EQ(ctltest::Pixel(shot, one.left, mid), Q(theme.shadow));
  // The pressed tab: no frame; its text in silver.
  EXPECT_EQ(ctltest::Pixel(shot, (two.left + two.right) / 2, two.top), Q(theme.face));
  bool silver = false;
  for (int y = two.top; y < two.bottom; ++y)
    for (int x = two.left + 1; x < two.right - 1; ++x)
      silver |= ctltest::Pixel(shot, x, y) == QColor(192, 192, 192);
  EXPECT_TRUE(silver);
  // The current tab: a two-pixel outline on its top.
  EXPECT_EQ(ctltest::Pixel(shot, (three.left + three.right) / 2, three.top), Q(theme.shadow));
  EXPECT_EQ(ctltest::Pixel(shot, (three.left + three.right) / 2, three.top + 1), Q(theme.shadow));
  EXPECT_EQ(ctltest::Pixel(shot, (one.left + one.right) / 2, one.top + 1), Q(theme.face));
  // The line under the row runs on to the right edge.
  EXPECT_EQ(ctltest::Pixel(shot, 295, three.bottom - 1), Q(theme.shadow));
  EXPECT_EQ(ctltest::Pixel(shot, 295, three.bottom + 2), Q(theme.face));

  // Without tabs: the face colour only.
  tabs.DeleteAllItems();
  const QImage empty = ctltest::Shot(tabs);
  EXPECT_EQ(tabs.TabsRight(), 0);
  for (const QPoint p : {QPoint(0, 0), QPoint(150, 20), QPoint(299, 39)})
    EXPECT_EQ(ctltest::Pixel(empty, p.x(), p.y()), Q(theme.face));
}

TEST_F(GTabCtrlTest, PickingATabTellsTheParent) {
  GTabCtrl tabs(96);
  ASSERT_TRUE(tabs.Create(&parent_, {0, 0, 300, 40}, 401));
  tabs.InsertItem(0, L"First");
  tabs.InsertItem(1, L"Second");
  EXPECT_EQ(tabs.GetCurSel(), 0);
  RECT second{};
  tabs.GetItemRect(1, second);
  ctltest::Click(tabs.Widget(), QPoint(second.left + 3, second.top + 3));
  EXPECT_EQ(tabs.GetCurSel(), 1);
  // The current tab again: nothing new.
  ctltest::Click(tabs.Widget(), QPoint(second.left + 3, second.top + 3));
  ctltest::Key(tabs.Widget(), Qt::Key_Left);
  EXPECT_EQ(tabs.GetCurSel(), 0);
  ctltest::Key(tabs.Widget(), Qt::Key_Left);  // at the first tab already
  const auto commands = parent_.Of(WM_COMMAND);
  ASSERT_EQ(commands.size(), 2u);
  for (const auto& m : commands) {
    EXPECT_EQ(m.wparam, MAKEWPARAM(401, bvui::TCN_SELCHANGE));
    EXPECT_EQ(static_cast<HWND>(m.lparam), tabs.GetSafeHwnd());
  }
  // Made current by the program: nobody is told.
  EXPECT_EQ(tabs.SendMessage(bvui::TCM_SETCURSEL, 1), 0);
  EXPECT_EQ(tabs.SetCurSel(5), -1);
  EXPECT_EQ(parent_.Of(WM_COMMAND).size(), 2u);
}

}  // namespace
