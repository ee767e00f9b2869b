// The grid and appearance pages: their controls change the settings of the
// view's panel kind through the view's setters (offscreen; a view without
// a component manager is enough).
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QSlider>
#include <memory>

#include "panels/pane/cmpntpanel.h"
#include "panels/pane/settingspages.h"
#include "panels/view/panelimage.h"
#include "panels/view/viewsettings.h"
#include "recording_view.h"
#include "settings/options/appoptions.h"
#include "ui/uitest.h"
#include "uiseam/appmessagebox.h"

namespace bvpnl {
namespace {

// The Qt controls behind the page's windows, driven as the user drives them.
template <class Q>
Q* QtOf(bvui::Window* control) {
  // The result is null when the page has no such control and also when its widget is of another Qt
  // class. The helpers below dereference it unchecked, so a test for an absent control compares
  // the page's accessor with nullptr instead of driving it.
  return control != nullptr ? qobject_cast<Q*>(control->Widget()) : nullptr;
}
// click() toggles a check box and emits its signals as a mouse click would, so two calls on the
// same box cancel out.
void Click(bvui::Window* box) { QtOf<QAbstractButton>(box)->click(); }
void Type(bvui::Window* edit, const QString& text) { QtOf<QLineEdit>(edit)->setText(text); }
// QSlider clamps the position to its range and emits valueChanged only on a change, so sliding to
// the position already held tells the page nothing.
void Slide(bvui::Window* slider, int position) { QtOf<QSlider>(slider)->setValue(position); }
// Picks an item by its data, not its row. findData gives -1 for a value that no item carries, and
// setting index -1 leaves the combo with no selection.
void Choose(bvui::Window* combo, int data) {
  QComboBox* box = QtOf<QComboBox>(combo);
  box->setCurrentIndex(box->findData(QVariant::fromValue<qulonglong>(static_cast<qulonglong>(data))));
}

// The least a view needs from its pane: no window, no manager, run mode off and the camera free. A
// test varies only `kind`, through Open.
class HostDouble : public PanelViewHost {
 public:
  bvui::Window* HostWindow() override { return nullptr; }
  int32_t FirstViewKind() const override { return kind; }
  BvCmpntMan* Manager() override { return nullptr; }
  bool RunMode() const override { return false; }
  bool CameraLocked() const override { return false; }
  void RedrawViews() override { ++redraws; }
  int32_t kind = kPanel3D;
  int redraws = 0;
};

class SettingsPages : public uitest::UiTest {
 protected:
  // The panel settings and theAppOptions are global, so both are reset here and again in TearDown.
  // Otherwise a value set by one test would become the next one's starting state, and the checks
  // that click once and expect a fixed result would fail.
  void SetUp() override {
    UiTest::SetUp();
    previousBoxes = SetMessageBoxBackend(&boxes);
    ResetPanelSettingsForTest();
    theAppOptions.ResetAll();
  }
  // The view goes first, while its host and the message box double are still in place. The
  // previous backend must be put back before `boxes` dies with the fixture, or the global pointer
  // would dangle.
  void TearDown() override {
    view.reset();
    SetMessageBoxBackend(previousBoxes);
    ResetPanelSettingsForTest();
    theAppOptions.ResetAll();
    UiTest::TearDown();
  }
  // The kind is set before the view is built, so the host already answers with it during
  // construction. A second call destroys the earlier view, and references to that one dangle.
  BvCmpntPanelImage& Open(int32_t kind) {
    host.kind = kind;
    view = std::make_unique<BvCmpntPanelImage>(&host);
    return *view;
  }

  HeadlessMessageBox boxes;
  MessageBoxBackend* previousBoxes = nullptr;
  HostDouble host;
  // Declared after `host`, so it is destroyed before the host whose address it was given.
  std::unique_ptr<BvCmpntPanelImage> view;
};

TEST_F(SettingsPages, GridPageSetsLocksAreaGridAndSubdivisions) {
  BvCmpntPanelImage& v = Open(kPanel3D);
  GridSettingsPage page(v);
  Click(page.Check(pagectl::kGridLock));  // on by default: now off
  Click(page.Check(pagectl::kTableLock));
  // A copy taken at this moment: later changes don't reach it, which is why the checks further
  // down call GetPanelSettings again.
  PanelSettings s = GetPanelSettings(kPanel3D);
  EXPECT_FALSE(s.gridLock);
  // The checked table lock is stored as 2, not 1, and the application option carries the same
  // number.
  EXPECT_EQ(s.tableLock, 2);
  EXPECT_EQ(theAppOptions.Pnl3DGridLock.Peek(), 0);
  EXPECT_EQ(theAppOptions.Pnl3DTableLock.Peek(), 2);

  Type(page.Edit(pagectl::kAreaX), QStringLiteral("1 in"));
  // The typed unit is converted to millimetres: 1 in = 25.4.
  EXPECT_DOUBLE_EQ(GetPanelSettings(kPanel3D).gridArea.x, 25.4);
  // A spin step rewrites the edit as its length less delta / 10.
  page.Spin(pagectl::kSpinX, 4);
  // 25.4 - 4 / 10 = 25.0, written back with three decimals and without the inch unit typed before.
  EXPECT_EQ(page.Edit(pagectl::kAreaX)->GetText(), L"25.000");
  EXPECT_DOUBLE_EQ(GetPanelSettings(kPanel3D).gridArea.x, 25.0);

  page.SetColour(pagectl::kMinorColour, 0x123456);
  Click(page.Check(pagectl::kShowGrid));
  EXPECT_TRUE(v.GetShowGrid());
  EXPECT_EQ(GetPanelSettings(kPanel3D).gridMinorColour, 0x123456u);
  EXPECT_EQ(theAppOptions.Pnl3DGridMinCol.Peek(), 0x123456);

  Slide(page.Slider(pagectl::kSubdivisions), 4);
  EXPECT_EQ(GetPanelSettings(kPanel3D).gridSubdivisions, 4);
}

TEST_F(SettingsPages, GridPageOfA2DViewHasNoTableLockAndNoDepth) {
  BvCmpntPanelImage& v = Open(kPanel2D);
  GridSettingsPage page(v);
  EXPECT_EQ(page.Check(pagectl::kTableLock), nullptr);
  // The depth edit exists on a 2D page too, but typing in it changes neither kind: 2D keeps its 0
  // and 3D its 10.
  Type(page.Edit(pagectl::kAreaZ), QStringLiteral("30"));
  EXPECT_EQ(GetPanelSettings(kPanel2D).gridArea.z, 0);
  EXPECT_EQ(GetPanelSettings(kPanel3D).gridArea.z, 10);
}

TEST_F(SettingsPages, AppearancePageSetsItsSettings) {
  BvCmpntPanelImage& v = Open(kPanel3D);
  unsigned viewCount = 0;
  // The second callback takes the place of a file dialog and returns the same name whatever it is
  // asked. `viewCount` is captured by reference and declared before the page, so it outlives it.
  AppearanceSettingsPage page(v, [&](unsigned n) { viewCount = n; },
                              [](int, const std::wstring&) { return std::wstring(L"stone.bmp"); });
  Slide(page.Slider(pagectl::kBrightness), 3);
  // Both brightness checks fit position * 256 / 10 with the fraction dropped: 3 gives 76.8, stored
  // as 76, and 10 gives 256.
  EXPECT_EQ(GetPanelSettings(kPanel3D).brightness, 76);
  Slide(page.Slider(pagectl::kBrightness), 10);
  EXPECT_EQ(GetPanelSettings(kPanel3D).brightness, 256);

  Choose(page.Combo(pagectl::kShadows), 2);
  EXPECT_EQ(GetPanelSettings(kPanel3D).shadows, 2);

  // Chosen by row here: row 2 reports 3 views, one more than the row.
  QtOf<QComboBox>(page.Combo(pagectl::kViewCount))->setCurrentIndex(2);
  EXPECT_EQ(viewCount, 3u);

  // Counted just before the click, so only a box raised by switching anti-aliasing on makes the
  // difference of one.
  const size_t shown = boxes.Boxes().size();
  Click(page.Check(pagectl::kAliasing));
  EXPECT_TRUE(GetPanelSettings(kPanel3D).antiAliasing);
  EXPECT_EQ(boxes.Boxes().size(), shown + 1);

  // An image style shows the image box; the browse result lands in it.
  Choose(page.Combo(pagectl::kBackground), 3);
  EXPECT_EQ(GetPanelSettings(kPanel3D).backgroundStyle, 3);
  // isHidden() tells whether the widget itself was hidden, so the check doesn't depend on the
  // page's parents being on screen, as isVisible() would.
  EXPECT_FALSE(page.Control(pagectl::kBackImage)->Widget()->isHidden());
  EXPECT_TRUE(page.Control(pagectl::kBackColourLabel)->Widget()->isHidden());
  page.Browse(pagectl::kBackBrowse);
  EXPECT_EQ(GetPanelSettings(kPanel3D).backgroundImage, L"stone.bmp");
  page.SetColour(pagectl::kBackColour, 0x00FF00);
  EXPECT_EQ(GetPanelSettings(kPanel3D).backgroundColour, 0x00FF00u);

  Slide(page.Slider(pagectl::kTableSize), 120);
  EXPECT_EQ(GetPanelSettings(kPanel3D).tableSize, 120);
  Slide(page.Slider(pagectl::kDetail), 5);
  // The detail level is read without a panel kind: it is one value, not part of a kind's settings.
  EXPECT_EQ(GetDetailLevel(), 5);
}

TEST_F(SettingsPages, AppearancePageOfA2DViewKeepsTheTableAndHasTheRuler) {
  BvCmpntPanelImage& v = Open(kPanel2D);
  // Null callbacks will do because this test touches neither the view count nor a browse button.
  AppearanceSettingsPage page(v, nullptr, nullptr);
  EXPECT_EQ(page.Combo(pagectl::kTable), nullptr);
  EXPECT_EQ(page.Slider(pagectl::kTableSize), nullptr);
  Click(page.Check(pagectl::kRuler));
  EXPECT_FALSE(GetPanelSettings(kPanel2D).ruler);
  EXPECT_EQ(theAppOptions.Pnl2DRuler.Peek(), 0);
  Click(page.Check(pagectl::kWireframe));
  EXPECT_TRUE(GetPanelSettings(kPanel2D).wireframe);
  EXPECT_FALSE(GetPanelSettings(kPanel3D).wireframe);
}

}  // namespace
}  // namespace bvpnl

namespace bvpnl {
namespace {

class IconPage : public uitest::UiTest {
 protected:
  // The factory is global; left in place, it would hand recording views to panes of later tests.
  void TearDown() override {
    SetPaneViewFactory(nullptr);
    UiTest::TearDown();
  }
};

TEST_F(IconPage, ChoosingAToolItemSetsEveryViewsToolAndTheIconsState) {
  SetPaneViewFactory([](BvCmpntPanel&) {
    auto view = std::make_unique<RecordingView>();
    view->tool = 1;
    return view;
  });
  BvCmpntPanel pane(L"2D: Panel");
  pane.SetIs3DPane(false);
  ASSERT_TRUE(pane.Create(nullptr, RECT{0, 0, 300, 200}));
  pane.Set2DMode(1);
  const int orbitIndex = pane.Icons().IndexOf(cmd::kPanelOrbit, true);
  // A negative index must stop the test here, since it is cast to unsigned and shifted into the
  // item data below.
  ASSERT_GE(orbitIndex, 0);
  IconListPage page(pane);
  // The item data packs the icon's index from bit 20 up and the item's number, 17, below it. The
  // icon's state becomes 17 % 8 = 1.
  page.AddItem(L"orbit", (static_cast<uint32_t>(orbitIndex) << 20) | 17);
  page.AddItem(L"beyond the table", (999u << 20) | 18);
  QtOf<QListWidget>(page.List())->setCurrentRow(0);
  // A 2D view takes zoom for orbit.
  EXPECT_EQ(static_cast<RecordingView*>(pane.GetView(0))->tool, kToolZoom);
  EXPECT_EQ(pane.Icons().Find(cmd::kPanelOrbit)->state, 17 % 8);
  // Index 999 has no icon, so choosing this row must leave the tool as the first row set it.
  QtOf<QListWidget>(page.List())->setCurrentRow(1);
  EXPECT_EQ(static_cast<RecordingView*>(pane.GetView(0))->tool, kToolZoom);
  pane.DestroyWindow();
}

}  // namespace
}  // namespace bvpnl
