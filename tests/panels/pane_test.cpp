// The pane as a real window (offscreen): views, layout, toolbar, commands,
// status bar, entry box, help and the presets popup, with views that record
// what the pane asks of them.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QCoreApplication>
#include <QCursor>
#include <QKeyEvent>
#include <QImage>
#include <QWidget>
#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "document/pellmarkdoc.h"
#include "graphics/view/viewcontext.h"
#include "panels/pane/cmpntpanel.h"
#include "panels/pane/presets.h"
#include "panels/view/viewsettings.h"
#include "recording_view.h"
#include "settings/options/appoptions.h"
#include "ui/uitest.h"

namespace bvpnl {
namespace {

// Every view the pane makes here is a RecordingView, so a test can read back what the pane asked
// of it. Options, panel settings and document settings belong to the process, not to the pane, and
// have to be put back for the next test.
class PaneTest : public uitest::UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    // Has to be in place before a pane is created, since View() casts without checking.
    SetPaneViewFactory([](BvCmpntPanel&) { return std::make_unique<RecordingView>(); });
    // SetViewCount stores its count in this option, so a count left by another test would
    // otherwise decide how many views a new pane starts with.
    theAppOptions.Pnl3DViews.Set(1);
    bvdoc::Settings().lockCamera = false;
  }
  void TearDown() override {
    // The window goes first, then the object, and only then the factory that made its views. A
    // test that has already destroyed its pane leaves pane_ null.
    if (pane_) pane_->DestroyWindow();
    pane_.reset();
    SetPaneViewFactory(nullptr);
    bvdoc::Settings().lockCamera = false;
    UiTest::TearDown();
  }
  // The pane stays owned by the fixture, and a second call replaces it, which ends the earlier
  // reference. A failed Create is reported by EXPECT because ASSERT cannot be used in a function
  // that returns a value.
  BvCmpntPanel& Make(bool is3D, int width = 600, int height = 400) {
    pane_ = std::make_unique<BvCmpntPanel>(L"3D: Panel");
    pane_->SetIs3DPane(is3D);
    EXPECT_TRUE(pane_->Create(nullptr, RECT{0, 0, width, height}));
    // The argument runs the other way round from is3D: 1 is the 2D panel, 0 the 3D one.
    pane_->Set2DMode(is3D ? 0 : 1);
    pane_->ShowWindow(SW_SHOW);
    return *pane_;
  }
  // Also works for a view that the current count hides, as the view count test does with View(1)
  // after going back to one.
  RecordingView& View(unsigned i) { return *static_cast<RecordingView*>(pane_->GetView(i)); }
  // SendMessage returns after the command has been handled, so its effects can be checked on the
  // next line.
  void Command(int id) { pane_->SendMessage(WM_COMMAND, static_cast<uint32_t>(id)); }

  std::unique_ptr<BvCmpntPanel> pane_;
};

// In the command lists -1 is the badge, which is a disabled button, and 0 is a separator. The 2D
// panel drops 9435 and 9650 from the end and keeps 9431 visible but disabled.
TEST_F(PaneTest, ToolbarFollowsThePanelKind) {
  BvCmpntPanel& pane = Make(true);
  EXPECT_EQ(pane.ToolBar().Commands(), (std::vector<int>{-1, 0, 9649, 0, 0, 9433, 9431, 9432, 0, 0, 9435, 0, 9650}));
  EXPECT_FALSE(pane.ToolBar().IsEnabled(-1));
  EXPECT_TRUE(pane.ToolBar().IsEnabled(9431));
  pane.Set2DMode(1);
  EXPECT_EQ(pane.ToolBar().Commands(), (std::vector<int>{-1, 0, 9649, 0, 0, 9433, 9431, 9432, 0, 0}));
  EXPECT_FALSE(pane.ToolBar().IsEnabled(9431));
  EXPECT_EQ(View(0).kind, 1);

  bvdoc::Settings().lockCamera = true;
  // This command rebuilds the toolbar, which is when the camera lock takes effect on the buttons.
  Command(9438);
  EXPECT_EQ(pane.ToolBar().Commands(), (std::vector<int>{-1, 0}));
}

// The hidden collision icon has state 0 after every rebuild, and the 3D
// collision setting follows it: record and option; a locked option keeps
// its value.
TEST_F(PaneTest, Rebuilding3DSetsTheCollisionSettingToTheIconsState) {
  BvCmpntPanel& pane = Make(true);
  for (bool locked : {false, true}) {
    // Neither starting value is 0, so a 0 afterwards can only come from the rebuild.
    for (int collision : {1, 2}) {
      SCOPED_TRACE(testing::Message() << "locked " << locked << ", collision " << collision);
      theAppOptions.Pnl3DCollision.Set(collision);
      UpdatePanelSettings(kPanel3D, [&](PanelSettings& s) { s.collision = collision; });
      // Locked only after the value is set, because a locked option keeps what it has.
      theAppOptions.Pnl3DCollision.SetLocked(locked);
      Command(9438);
      // The settings record drops to 0 whether or not the option is locked; the lock protects the
      // stored option alone.
      EXPECT_EQ(GetPanelSettings(kPanel3D).collision, 0);
      EXPECT_EQ(theAppOptions.Pnl3DCollision.Get(), locked ? collision : 0);
      // Unlocked again so that the next round can set its own starting value.
      theAppOptions.Pnl3DCollision.SetLocked(false);
    }
  }
  // The 2D pane's rebuild leaves it alone.
  theAppOptions.Pnl3DCollision.Set(2);
  pane.Set2DMode(1);
  EXPECT_EQ(theAppOptions.Pnl3DCollision.Get(), 2);
  // Option and record outlive this test; both are left at the same value.
  theAppOptions.Pnl3DCollision.Set(1);
  UpdatePanelSettings(kPanel3D, [](PanelSettings& s) { s.collision = 1; });
}

TEST_F(PaneTest, ViewCountLayoutAndTheOption) {
  BvCmpntPanel& pane = Make(true, 900, 400);
  // A single view has no border; it gets one as soon as it has neighbours.
  EXPECT_FALSE(View(0).border);
  pane.SetViewCount(3);
  EXPECT_EQ(pane.ViewCount(), 3u);
  EXPECT_EQ(theAppOptions.Pnl3DViews.Get(), 3);
  EXPECT_TRUE(View(0).border);
  // Equal thirds side by side, between the toolbar and the status bar.
  const RECT a = View(0).ViewWindow().GetWindowRect(), b = View(1).ViewWindow().GetWindowRect();
  // 900 / 3 = 300, so the second view starts where the first ends.
  EXPECT_EQ(a.Width(), 300);
  EXPECT_EQ(b.left, 300);
  EXPECT_EQ(a.top, pane.ToolBar().FixedHeight());
  EXPECT_EQ(a.bottom, 400 - NewStatusBar::kHeight);
  // A view added later takes over the panel kind of those already there.
  EXPECT_EQ(View(1).kind, View(0).kind);

  // 2D goes back to one view and stores it; back in 3D one view stays.
  pane.Set2DMode(1);
  EXPECT_EQ(pane.ViewCount(), 1u);
  // Going to 2D writes 1 over the stored 3, which is why the return to 3D does not bring three
  // views back.
  EXPECT_EQ(theAppOptions.Pnl3DViews.Get(), 1);
  // The surplus view is hidden, not destroyed, so it can still be asked.
  EXPECT_FALSE(View(1).ViewWindow().IsWindowVisible());
  pane.Set2DMode(0);
  EXPECT_EQ(pane.ViewCount(), 1u);

  // Counts outside 1 to 4 are brought to the nearer end: 9 gives 4 and 0 gives 1.
  pane.SetViewCount(9);
  EXPECT_EQ(pane.ViewCount(), 4u);
  pane.SetViewCount(0);
  EXPECT_EQ(pane.ViewCount(), 1u);

  // A locked option keeps its value while the count changes.
  theAppOptions.Pnl3DViews.SetLocked(true);
  pane.SetViewCount(2);
  EXPECT_EQ(pane.ViewCount(), 2u);
  // The 1 was stored by SetViewCount(0) above; the pane itself now shows two views.
  EXPECT_EQ(theAppOptions.Pnl3DViews.Get(), 1);
  theAppOptions.Pnl3DViews.SetLocked(false);
}

TEST_F(PaneTest, ToolCommandsReachEveryView) {
  BvCmpntPanel& pane = Make(true, 600, 400);
  pane.SetViewCount(2);
  Command(9431);  // orbit
  EXPECT_EQ(View(0).tool, kToolOrbit);
  EXPECT_EQ(View(1).tool, kToolOrbit);
  Command(9649);  // back to interact, with orbit's drag kind
  EXPECT_EQ(View(0).tool, kToolInteract);
  // On the way back to interact the views are also told which drag the saved camera tool does,
  // here orbit.
  EXPECT_EQ(View(1).handleCursor, kDragOrbit);
  Command(9649);  // and to orbit again
  EXPECT_EQ(View(1).tool, kToolOrbit);

  pane.Set2DMode(1);
  // The 2D button is disabled, but the command can still arrive as a message; the pane then hands
  // its views zoom, as a 2D panel does not orbit.
  Command(9431);
  EXPECT_EQ(View(0).tool, kToolZoom);

  // Perspective toggles only in 3D.
  View(0).context.perspective = 0;
  Command(9435);
  EXPECT_EQ(View(0).context.perspective, 0);
  pane.Set2DMode(0);
  Command(9435);
  EXPECT_EQ(View(0).context.perspective, 1);
}

TEST_F(PaneTest, EntryBoxHandsItsTextToTheCurrentView) {
  BvCmpntPanel& pane = Make(true, 600, 400);
  // Measured before the box appears, because the box pushes the status bar's left edge to the
  // right by its own width.
  const int statusLeft = pane.StatusBar().GetWindowRect().left;
  pane.ShowEntryBox(true);
  // The flag is static, shared by all panes, so hiding the box has to clear it again.
  EXPECT_TRUE(BvCmpntPanel::TypedValueFlag());
  EXPECT_TRUE(pane.EntryBoxShown());
  EXPECT_EQ(pane.StatusBar().GetWindowRect().left, statusLeft + kEntryBoxWidth);
  pane.EntryBox().SetText(L"1,2,3");
  // Raises the line edit's signal directly, so the test needs neither keyboard focus nor a real
  // key press.
  QMetaObject::invokeMethod(pane.EntryBox().Widget(), "returnPressed");
  ASSERT_EQ(View(0).typed.size(), 1u);
  EXPECT_EQ(View(0).typed[0], L"1,2,3");
  pane.ShowEntryBox(false);
  EXPECT_FALSE(pane.EntryBoxShown());
  EXPECT_FALSE(BvCmpntPanel::TypedValueFlag());
}

TEST_F(PaneTest, HelpTopicByPanel) {
  BvCmpntPanel& pane = Make(true);
  std::vector<std::pair<uint32_t, std::wstring>> opened;
  pane.SetHelpHandler([&](uint32_t context, const std::wstring& topic) { opened.emplace_back(context, topic); });
  // The result 1 says the help request was handled here. WM_HELP and command 15181 reach the same
  // handler, and the panel kind at that moment picks the topic.
  EXPECT_EQ(pane.SendMessage(WM_HELP), 1);
  pane.Set2DMode(1);
  Command(15181);
  ASSERT_EQ(opened.size(), 2u);
  EXPECT_EQ(opened[0], std::make_pair(138086u, std::wstring(L"System_Panel")));
  EXPECT_EQ(opened[1], std::make_pair(138085u, std::wstring(L"Dashboard_Panel")));
}

// F1 pressed in the pane opens the pane's help and never the main window's
// accelerator; pressed elsewhere it goes to the accelerator.
TEST_F(PaneTest, F1InThePaneIsItsHelpBeforeTheAccelerators) {
  // Stands in for the main window and notes the commands that reach it. A call with a CmdUI only
  // asks for a command's state, so it is not counted.
  class Frame : public bvui::Window {
   public:
    bool OnCmdMsg(uint32_t id, int, bvui::CmdUI* ui) override {
      if (ui == nullptr) commands.push_back(id);
      return true;
    }
    std::vector<uint32_t> commands;
  } frame;
  ASSERT_TRUE(frame.Create(nullptr, RECT{0, 0, 700, 400}));
  const AcceleratorTable accelerators = {{FVIRTKEY, VK_F1, 57667}};
  frame.SetAccelerators(&accelerators);
  // Made by hand instead of with Make, because the pane has to be a child of this frame for the
  // key to have a way up to the accelerators.
  pane_ = std::make_unique<BvCmpntPanel>(L"3D: Panel");
  pane_->SetIs3DPane(true);
  ASSERT_TRUE(pane_->Create(&frame, RECT{0, 0, 600, 400}));
  pane_->Set2DMode(0);
  // A sibling in the 100 pixels right of the pane: under the same frame, yet outside the pane.
  bvui::Window elsewhere;
  ASSERT_TRUE(elsewhere.Create(&frame, RECT{600, 0, 700, 400}));
  frame.ShowWindow(SW_SHOW);
  std::vector<uint32_t> opened;
  pane_->SetHelpHandler([&](uint32_t context, const std::wstring&) { opened.push_back(context); });
  // Delivers the press straight to the given window and returns when it has been dealt with,
  // whichever window has the focus.
  auto f1 = [](bvui::Window& w) {
    QKeyEvent press(QEvent::KeyPress, Qt::Key_F1, Qt::NoModifier);
    QCoreApplication::sendEvent(w.Widget(), &press);
  };
  // In a view, in the pane itself, then outside it.
  f1(View(0).ViewWindow());
  f1(*pane_);
  EXPECT_EQ(opened, (std::vector<uint32_t>{138086u, 138086u}));
  // Checked before the press outside the pane, so a command noted so far could only have come from
  // inside it.
  EXPECT_TRUE(frame.commands.empty());
  f1(elsewhere);
  EXPECT_EQ(opened.size(), 2u);
  EXPECT_EQ(frame.commands, std::vector<uint32_t>{57667});
  // The frame is local to this test and is the pane's parent, so the pane has to go before it
  // does; TearDown then finds no pane.
  pane_->DestroyWindow();
  pane_.reset();
}

TEST_F(PaneTest, StatusBarPaintsGreyWithWhiteTextInItsSecondPane) {
  BvCmpntPanel& pane = Make(true, 600, 400);
  NewStatusBar& bar = pane.StatusBar();
  bar.SetPaneText(1, L"X: 12.50  Y: 3.25  Z: 0.00");
  const QImage image = bar.Widget()->grab().toImage();
  const RECT text = bar.TextPaneRect();
  // The start values describe an empty range. If no white pixel is found, the position check below
  // fails as well: in a bar of 20 it would compare 22 with 20.
  int white = 0, top = image.height(), bottom = -1;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) {
      const QRgb p = image.pixel(x, y);
      if (x < text.left) {
        EXPECT_EQ(p & 0xFFFFFF, 0xC0C0C0u) << x << "," << y;
      }
      // The grey of the bar is 192 in each channel and stays well below 240, and so do the fainter
      // blended edges of the letters; only nearly pure white counts.
      if (qRed(p) > 240 && qGreen(p) > 240 && qBlue(p) > 240) {
        ++white;
        top = std::min(top, y);
        bottom = std::max(bottom, y);
      }
    }
  EXPECT_GT(white, 10);
  // The text stands at the top of the bar (a 14-pixel font in a bar of
  // 20): more grey below it than above.
  EXPECT_LE(top + 2, image.height() - 1 - bottom) << top << " to " << bottom;
}

TEST_F(PaneTest, PresetsPopupTurnsTheCurrentViewsCamera) {
  // A camera already in the reference orientation stays, with its history
  // pushed all the same.
  BvCmpntGfxCtxt fresh(nullptr);
  // False means that the camera had nowhere to move.
  EXPECT_FALSE(ApplyCameraMove(fresh, 0, CQuaternion()));
  EXPECT_EQ(fresh.historyCount, 1);

  BvCmpntPanel& pane = Make(true);
  Command(9650);
  ASSERT_NE(pane.PresetsPopup(), nullptr);
  BvCmpntGfxCtxt& c = View(0).context;
  // Read before the move, as a preset may change only the direction of the eye, not its distance
  // from the target.
  const double distance = c.GetViewDistance();
  pane.PresetsPopup()->SendMessage(WM_COMMAND, kCameraMoveFirst + 6);
  // Choosing a preset closes the popup, which is why it is opened again for the undo.
  EXPECT_EQ(pane.PresetsPopup(), nullptr);
  // The camera moves in a transition; finishing it here makes the eye's position final before it
  // is measured.
  c.CompleteTransition();
  CPoint3D d;
  // The preset turns the world as seen by the camera, so the inverse turn gives the direction from
  // target to eye in world coordinates. It has length 1, hence the division by the distance below.
  PresetTurn(6).RotateInverse(CPoint3D(0, 0, 1), d);
  const CPoint3D eye = c.GetEye() - c.GetTarget();
  EXPECT_NEAR(eye.Length(), distance, 1e-6);
  EXPECT_NEAR(eye.x / distance, d.x, 1e-6);
  EXPECT_NEAR(eye.y / distance, d.y, 1e-6);
  EXPECT_NEAR(eye.z / distance, d.z, 1e-6);

  // The history steps back to where the camera was.
  Command(9650);
  pane.PresetsPopup()->SendMessage(WM_COMMAND, kCameraUndo);
  c.CompleteTransition();
  // The camera began straight along z from its target, so the whole distance is in z again.
  EXPECT_NEAR(c.GetEye().z - c.GetTarget().z, distance, 1e-6);

  // With the camera lock the popup does not open.
  bvdoc::Settings().lockCamera = true;
  Command(9650);
  EXPECT_EQ(pane.PresetsPopup(), nullptr);
}

TEST_F(PaneTest, PresetsPopupIsATopLevelWindowUnderTheToolbar) {
  BvCmpntPanel& pane = Make(true);
  // Moved off the screen's corner so that a mix-up of client and screen coordinates would show in
  // the popup's top edge.
  pane.Widget()->move(40, 30);
  QCursor::setPos(200, 100);
  Command(9650);
  bvui::Window* popup = pane.PresetsPopup();
  ASSERT_NE(popup, nullptr);
  EXPECT_TRUE(popup->Widget()->isWindow());
  const RECT r = popup->GetWindowRect();
  EXPECT_EQ(r.top, pane.ClientToScreen(POINT{0, 0}).y + pane.ToolBar().FixedHeight());
  // The popup hangs under the toolbar but follows the pointer sideways, 32 pixels to its left. The
  // pointer's position is read back instead of assumed.
  EXPECT_EQ(r.left, QCursor::pos().x() - 32);
  // Every button shows its picture, no number.
  for (int id = kCameraMoveFirst; id < kCameraMoveFirst + kCameraMoveCount; ++id) {
    auto* button = qobject_cast<QAbstractButton*>(popup->GetDlgItem(id)->Widget());
    ASSERT_NE(button, nullptr) << id;
    EXPECT_FALSE(button->icon().isNull()) << id;
    EXPECT_TRUE(button->text().isEmpty()) << id;
  }
  // A sample of the other buttons: the first and fourth recall button and undo.
  for (int id : {kPresetRecallFirst, kPresetRecallFirst + 3, kCameraUndo}) {
    auto* button = qobject_cast<QAbstractButton*>(popup->GetDlgItem(id)->Widget());
    ASSERT_NE(button, nullptr) << id;
    EXPECT_FALSE(button->icon().isNull()) << id;
    EXPECT_TRUE(button->text().isEmpty()) << id;
  }
  // Hiding the pane closes it.
  pane.ShowWindow(SW_HIDE);
  EXPECT_EQ(pane.PresetsPopup(), nullptr);
}

TEST_F(PaneTest, ViewsWriteTheWorldPointIntoTheStatusBar) {
  BvCmpntPanel& pane = Make(true);
  // The text has two decimals and no exponent, even for a million. 0.005 is rounded to 0.01, while
  // -0.004 becomes zero but keeps its minus sign.
  const struct {
    CPoint3D point;
    const wchar_t* text;
  } cases[] = {{CPoint3D(12.5, -3.25, 0), L"12.50, -3.25, 0.00"}, {CPoint3D(1e6, 0.005, -0.004), L"1000000.00, 0.01, -0.00"}};
  for (const auto& c : cases) {
    static_cast<PanelViewHost&>(pane).SetStatusText(StatusCoordinates(c.point));
    EXPECT_EQ(pane.StatusBar().PaneText(1), c.text);
  }
  // Coordinates go to the second pane only; the first stays empty.
  EXPECT_EQ(pane.StatusBar().PaneText(0), L"");
}

TEST_F(PaneTest, StoreMenuOnlyOverAPresetButton) {
  Make(true);
  Command(9650);
  auto* popup = static_cast<CPresetViewsMenu*>(pane_->PresetsPopup());
  ASSERT_NE(popup, nullptr);
  bvui::Window* preset2 = popup->GetDlgItem(kPresetRecallFirst + 2);
  ASSERT_NE(preset2, nullptr);
  const RECT r = preset2->GetWindowRect();
  // The button's rectangle is relative to the popup, while the pick takes a screen point, hence
  // the conversion.
  EXPECT_TRUE(popup->PickStoreTarget(popup->ClientToScreen(POINT{r.left + 5, r.top + 5})));
  EXPECT_EQ(popup->StoreCommand(), 21209);
  // Two pixels above the button there is nothing to store to, so the pick is refused.
  EXPECT_FALSE(popup->PickStoreTarget(popup->ClientToScreen(POINT{r.left, r.top - 2})));
}

}  // namespace
}  // namespace bvpnl
