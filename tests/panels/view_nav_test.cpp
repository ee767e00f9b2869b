// Camera navigation and the view commands end to end: a panel view over
// tests/data/components/shapes.xml in a component manager whose graphics
// task runs (offscreen, Mesa). The wheel zooms by its step (toward a
// surface met on the view axis), the camera lock refuses camera moves but
// not the presets, the commands act on the camera, the layer and the
// properties pane; and pictures of a pane's view at the sizes of the
// capture table.
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>

#include "archive/archive.h"
#include "components/events/events.h"
#include "components/graphics/mangfx.h"
#include "components/manager/cmpntman.h"
#include "components/model/cmpnt.h"
#include "components/model/kinds.h"
#include "graphics/context/modelexport.h"
#include "graphics/mesh/meshmodel.h"
#include "graphics/view/viewcontext.h"
#include "panels/pane/cmpntpanel.h"
#include "panels/view/panelimage.h"
#include "panels/view/viewcamera.h"
#include "panels/view/viewcommands.h"
#include "panels/view/viewsettings.h"
#include "settings/options/appoptions.h"
#include "support/shape_panels.h"
#include "ui/uitest.h"
#include "uiseam/appmessagebox.h"
#include "view_fixture.h"

namespace {

using viewtest::kHeight;
using viewtest::kWidth;

// Counts the calls, so a test can tell a command that reached the pane once from one that missed
// it or reached it twice.
class PropertiesDouble : public bvpnl::PropertiesPaneAccess {
 public:
  void ShowPropertiesPane() override { ++shown; }
  int shown = 0;
};

// A copy of the camera's values, taken under the task lock, so tests can compare positions later
// without holding the lock.
struct Camera {
  CPoint3D eye, target;
  CQuaternion orientation;
};

// Each test opens a view over the loaded shapes, drives it with window messages or direct calls,
// and reads the result through Settled. The tests turn the camera lock on and off through
// host.locked.
class ViewNavigation : public viewtest::ViewFixture {
 protected:
  void SetUp() override {
    ViewFixture::SetUp();
    // A fatal failure in LoadShapes leaves just that function; the macro makes SetUp return as
    // well, and googletest then skips the test's body but still runs TearDown.
    ASSERT_NO_FATAL_FAILURE(LoadShapes());
  }
  void TearDown() override {
    // The views go first: left to the vector's destructor they would outlive CloseAll and the
    // base's TearDown.
    views.clear();
    CloseAll();
    // The view's setters change the program's options too.
    bvpnl::ResetPanelSettingsForTest();
    // These options outlive the fixture, so values left here would reach the next test in the same
    // process.
    theAppOptions.ResetAll();
    ViewFixture::TearDown();
  }

  // The returned reference stays good when further views are opened, because the vector moves its
  // pointers and not the views. googletest's ASSERT macros need a void function, so failures here
  // are recorded with EXPECT and a null context is checked by hand.
  BvCmpntPanelImage& OpenView(const CPoint3D& eye, const CPoint3D& target) {
    views.push_back(std::make_unique<BvCmpntPanelImage>(&host));
    BvCmpntPanelImage& view = *views.back();
    EXPECT_TRUE(view.CreateError().empty());
    view.SetPanelKind(bvpnl::kPanel3D);
    view.ShowWindow(SW_SHOW);
    BvCmpntGfxCtxt* c = view.GetContext();
    EXPECT_NE(c, nullptr);
    if (c != nullptr) {
      // The context is shared with the graphics task, so the whole camera set-up happens under one
      // lock, held to the end of the block.
      ScopedLock task(man->TaskLock());
      c->SetViewSize(kWidth, kHeight);
      c->SetPerspective(1);
      c->SetCamera(eye, target, c->GetOrientation(), true);
      c->CompleteTransition();
      c->UpdateView();
      // With start, current and destination equal no move is left under way, so a test begins from
      // the eye and target it passed.
      c->destination = c->start = c->current;
      c->UpdateMatrices(true);
    }
    return view;
  }

  // The camera the view is going to (transitions completed).
  Camera Settled(BvCmpntPanelImage& view) {
    // Reading has an effect: a move under way is finished first, so the next command starts from
    // its end. The copy returned is complete before the lock is released.
    ScopedLock task(man->TaskLock());
    BvCmpntGfxCtxt* c = view.GetContext();
    c->CompleteTransition();
    return {c->current.eye, c->current.target, c->current.orientation};
  }

  void Wheel(BvCmpntPanelImage& view, int delta) {
    // WM_MOUSEWHEEL carries screen coordinates, unlike the button and move messages, so the middle
    // of the view is converted first.
    const POINT screen = view.ClientToScreen(POINT{kWidth / 2, kHeight / 2});
    // The signed delta belongs in the high word. Passing through 16 bits stops the sign from
    // spreading: -120 becomes 0xFF88, and w becomes 0xFF880000 with no key flags in the low word.
    const WPARAM w = static_cast<WPARAM>(static_cast<uint16_t>(static_cast<int16_t>(delta))) << 16;
    // y goes in the high word and x in the low one; cutting x to 16 bits keeps a negative screen
    // position from overwriting y.
    const LPARAM l = static_cast<LPARAM>((static_cast<uint32_t>(static_cast<uint16_t>(screen.y)) << 16) |
                                         static_cast<uint16_t>(screen.x));
    EXPECT_EQ(view.SendMessage(WM_MOUSEWHEEL, w, l), 1);
  }

  // SendMessage returns after the view has handled the command, so a test can check the outcome on
  // the next line.
  void Command(BvCmpntPanelImage& view, uint32_t id) { view.SendMessage(WM_COMMAND, id); }

  std::vector<std::unique_ptr<BvCmpntPanelImage>> views;
};

// Distance from eye to target, the measure of zoom in these tests.
double Length(const Camera& c) { return (c.eye - c.target).Length(); }

TEST_F(ViewNavigation, TheWheelZoomsByItsStep) {
  BvCmpntPanelImage& view = OpenView(CPoint3D(0, 0, 400), CPoint3D(0, 0, 0));
  // Toward the user: away from the target by 400/8 - 5/8.
  Wheel(view, -120);
  EXPECT_NEAR(Length(Settled(view)), 400 + bvpnl::WheelStep(400, 5), 1e-6);
  // Away from the user with nothing on the axis: closer by the target's step.
  const double before = Length(Settled(view));
  // The step is taken from the new distance, so a notch out and a notch in do not cancel. With the
  // formula above, 400 grows by 49.375 to 449.375, and the way back is 444.375 / 8 = 55.546875,
  // which ends at 393.828125.
  Wheel(view, 120);
  EXPECT_NEAR(Length(Settled(view)), before - bvpnl::WheelStep(before, 5), 1e-6);
}

TEST_F(ViewNavigation, TheWheelZoomsTowardASurfaceNearerThanTheTarget) {
  // Looking down at the red box from 400 above the panel, with the target
  // 400 below it: the step is taken from the box's top, not the target.
  BvCmpntPanelImage& view = OpenView(CPoint3D(-120, 50, 400), CPoint3D(-120, 50, -400));
  Wheel(view, 120);
  // The eye starts at 400 and the target lies at -400, so 800 less the new distance is how far the
  // eye came in.
  const double moved = 800 - Length(Settled(view));
  // A step measured from the target would fail this bound, while the lower bound of 8 catches a
  // wheel that hardly moved the camera.
  EXPECT_LT(moved, bvpnl::WheelStep(800, 5) - 10);
  EXPECT_GE(moved, 8);
}

// The wheel's tolerance makes thin boxes at least 2 wide on each side; a
// box already wider is not grown: an axis passing a unit beside the red
// box's edge misses it, and the step is the target's.
TEST_F(ViewNavigation, TheWheelsToleranceIsALeastHalfExtentNotAGrowth) {
  const struct {
    double x;
    bool hits;
  } cases[] = {{-100.5, true}, {-99, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.x);
    // Drops the view of the previous round, so one view is open at a time; the reference taken in
    // that round has already gone out of scope.
    views.clear();
    BvCmpntPanelImage& view = OpenView(CPoint3D(c.x, 50, 400), CPoint3D(c.x, 50, -400));
    Wheel(view, 120);
    const double moved = 800 - Length(Settled(view));
    if (c.hits) {
      EXPECT_LT(moved, bvpnl::WheelStep(800, 5) - 10);
    } else {
      // On a miss the step must match the target's exactly, not merely be larger than in the other
      // case.
      EXPECT_NEAR(moved, bvpnl::WheelStep(800, 5), 1e-6);
    }
  }
}

TEST_F(ViewNavigation, TheCameraLockRefusesMovesButNotPresets) {
  BvCmpntPanelImage& view = OpenView(CPoint3D(0, 0, 400), CPoint3D(10, 20, 0));
  const Camera start = Settled(view);
  host.locked = true;
  // An accepted zoom drag clears the handle axis, as the overlay button's test shows. The axis is
  // set here so that its survival proves the refused command left it alone.
  view.Input().SetHandleAxis(CPoint3D(0, 0, 1));
  Wheel(view, -120);
  for (uint32_t id : {cmd::kLookAtOrigin, cmd::kZoomOut, cmd::kCameraBack, cmd::kRecentre, cmd::kZoomDrag})
    Command(view, id);
  const Camera after = Settled(view);
  // The wheel and the zoom out would change the eye's z of 400, and looking at the origin would
  // take the target's x from 10 to 0, so these two coordinates are enough to reveal a move.
  EXPECT_EQ(after.eye.z, start.eye.z);
  EXPECT_EQ(after.target.x, start.target.x);
  EXPECT_EQ(view.m_nDragMode, 0);
  EXPECT_TRUE(view.Input().HandleAxisSet());
  EXPECT_FALSE(view.SnapToHotspot(3));

  Command(view, cmd::kStorePresetFirst + 2);
  // The 10 is this view's target x, so storing works although the camera is locked.
  EXPECT_EQ(bvpnl::GetCameraKeys()[2].target.x, 10);
  Command(view, cmd::kRecallPresetFirst);
  // Slot 0 still holds its default with the eye at z 300, since the store above went to slot 2. A
  // z of 400 would mean that the lock had refused the recall.
  EXPECT_NEAR(Settled(view).eye.z, 300, 1e-9);
}

TEST_F(ViewNavigation, StepBackReturnsToTheCameraBeforeLookAt) {
  BvCmpntPanelImage& view = OpenView(CPoint3D(30, 0, 400), CPoint3D(10, 20, 0));
  const Camera start = Settled(view);
  Command(view, cmd::kLookAtOrigin);
  const Camera looked = Settled(view);
  // Checks that the camera really left its target at (10, 20, 0); otherwise the step back would
  // have nothing to undo.
  EXPECT_NEAR(looked.target.Length(), 0, 1e-9);
  Command(view, cmd::kCameraBack);
  const Camera back = Settled(view);
  EXPECT_NEAR((back.eye - start.eye).Length(), 0, 1e-6);
  EXPECT_NEAR((back.target - start.target).Length(), 0, 1e-6);
}

TEST_F(ViewNavigation, ZoomOutMovesTheEyeBackByTheViewWidth) {
  BvCmpntPanelImage& view = OpenView(CPoint3D(0, 0, 100), CPoint3D(0, 0, 0));
  Command(view, cmd::kZoomOut);
  double w = 0, h = 0;
  view.GetContext()->GetViewSize(w, h);
  // The view width replaces the old distance of 100 and is not added to it; the lower limit of 1
  // covers a very narrow view.
  EXPECT_NEAR(Length(Settled(view)), std::max(1.0, w), 1e-6);
}

TEST_F(ViewNavigation, PresetsAreSharedByThe3DViews) {
  BvCmpntPanelImage& first = OpenView(CPoint3D(5, 6, 200), CPoint3D(1, 2, 0));
  BvCmpntPanelImage& second = OpenView(CPoint3D(0, 0, 400), CPoint3D(0, 0, 0));
  Command(first, cmd::kStorePresetFirst + 3);
  // The second view recalls what the first one stored, so a table kept per view would fail the
  // comparisons below.
  Command(second, cmd::kRecallPresetFirst + 3);
  const Camera a = Settled(first), b = Settled(second);
  EXPECT_NEAR((a.eye - b.eye).Length(), 0, 1e-9);
  EXPECT_NEAR((a.target - b.target).Length(), 0, 1e-9);
  EXPECT_TRUE(a.orientation.NearlyEqual(b.orientation));

  // A 2D view neither stores nor recalls.
  const bvpnl::CameraKeyTable keys = bvpnl::GetCameraKeys();
  second.SetPanelKind(bvpnl::kPanel2D);
  Command(second, cmd::kStorePresetFirst + 3);
  EXPECT_EQ(bvpnl::GetCameraKeys()[3].eye.x, keys[3].eye.x);
  Command(second, cmd::kRecallPresetFirst);
  // The second view stands at x 5 from the shared preset. Slot 0 has its eye on the z axis, so a
  // recall would have taken x to 0.
  EXPECT_NEAR(Settled(second).eye.x, b.eye.x, 1e-9);
}

TEST_F(ViewNavigation, LayerCommandsTouchOnlyTheViewsLayer) {
  BvCmpntPanelImage& view = OpenView(CPoint3D(0, 0, 400), CPoint3D(0, 0, 0));
  // The panel kind decides which layer the commands reach: the magenta box belongs to the 2D panel
  // and the red one to the 3D panel.
  view.SetPanelKind(bvpnl::kPanel2D);
  BvCmpnt* magenta = man->FindByName("MagentaBox");
  BvCmpnt* red = man->FindByName("RedBox");
  Command(view, cmd::kDisableLayer);
  EXPECT_FALSE(magenta->IsPickable());
  EXPECT_TRUE(red->IsPickable());
  // The magenta box is made pickable again before the kind changes, so the last check can show
  // that disabling the 3D layer left it alone.
  Command(view, cmd::kEnableLayer);
  EXPECT_TRUE(magenta->IsPickable());
  view.SetPanelKind(bvpnl::kPanel3D);
  Command(view, cmd::kDisableLayer);
  EXPECT_FALSE(red->IsPickable());
  EXPECT_TRUE(magenta->IsPickable());
}

TEST_F(ViewNavigation, RecentreMovesTheLayerByThePanelsBoxCentre) {
  BvCmpntPanelImage& view = OpenView(CPoint3D(0, 0, 400), CPoint3D(0, 0, 0));
  BvCmpnt* red = man->FindByName("RedBox");
  BvCmpntBox box;
  // The box is read before the command, because moving the components moves the box too.
  man->GetRoot()->GetBoundingBox(box, true, 0, 0);
  const CPoint3D before = red->GetWorldPositionRecord().Position();
  Command(view, cmd::kRecentre);
  const CPoint3D after = red->GetWorldPositionRecord().Position();
  // The shift is minus the centre: with a centre x of 10, a component at -120 would go to -130.
  // Depth is not checked.
  EXPECT_NEAR(after.x, before.x - box.centre.x, 1e-9);
  EXPECT_NEAR(after.y, before.y - box.centre.y, 1e-9);
}

TEST_F(ViewNavigation, ShowPropertiesGoesToThePane) {
  BvCmpntPanelImage& view = OpenView(CPoint3D(0, 0, 400), CPoint3D(0, 0, 0));
  PropertiesDouble pane;
  // The double lives on this test's stack, so the previous access is put back before the function
  // ends. The check in between is left until after that.
  bvpnl::PropertiesPaneAccess* previous = bvpnl::SetPropertiesPaneAccess(&pane);
  Command(view, cmd::kShowProperties);
  bvpnl::SetPropertiesPaneAccess(previous);
  EXPECT_EQ(pane.shown, 1);
  // Without a pane the command does nothing.
  Command(view, cmd::kShowProperties);
}

TEST_F(ViewNavigation, OrbitDragMovesTheCameraInTimerSteps) {
  BvCmpntPanelImage& view = OpenView(CPoint3D(0, 0, 300), CPoint3D(0, 0, 0));
  // The tool mode picks the kind of camera drag that a left press begins.
  view.m_nToolMode = bvpnl::kToolOrbit;
  // Packs client coordinates as the mouse messages carry them, x in the low word and y in the high
  // one; it suits non-negative values.
  auto at = [](int x, int y) { return static_cast<LPARAM>((static_cast<uint32_t>(y) << 16) | static_cast<uint32_t>(x)); };
  view.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, at(100, 100));
  EXPECT_EQ(view.m_nDragMode, bvpnl::kViewDragPending);
  // One pixel each way is too little to count as a drag, so the press stays pending; the 40 pixels
  // of the next move are enough.
  view.SendMessage(WM_MOUSEMOVE, MK_LBUTTON, at(101, 101));
  EXPECT_EQ(view.m_nDragMode, bvpnl::kViewDragPending);
  view.SendMessage(WM_MOUSEMOVE, MK_LBUTTON, at(140, 100));
  EXPECT_EQ(view.m_nDragMode, bvpnl::kToolOrbit);
  // Moves change nothing until the timer steps.
  EXPECT_NEAR(Settled(view).eye.x, 0, 1e-9);
  // Calls the step directly instead of waiting for the timer, so the test does not depend on time.
  view.CameraDragStep();
  const Camera moved = Settled(view);
  EXPECT_GT(std::fabs(moved.eye.x), 1);
  // An orbit turns the eye round the target, so the distance of 300 must survive the step.
  EXPECT_NEAR(Length(moved), 300, 1e-6);
  view.SendMessage(WM_LBUTTONUP, 0, at(140, 100));
  EXPECT_EQ(view.m_nDragMode, 0);
  // The drag can be stepped back from.
  Command(view, cmd::kCameraBack);
  // One step back undoes the drag and returns to the camera from before the press.
  EXPECT_NEAR(Settled(view).eye.x, 0, 1e-6);

  // With the camera locked a press starts nothing.
  host.locked = true;
  view.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, at(100, 100));
  EXPECT_EQ(view.m_nDragMode, 0);
  // Locked between the press and the drag: the release still ends it.
  host.locked = false;
  // The press comes while the camera is free and leaves a pending drag; the lock then meets a move
  // long enough to start it. The release must clear the mode, or the view would stay in a drag
  // with no button down.
  view.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, at(100, 100));
  host.locked = true;
  view.SendMessage(WM_MOUSEMOVE, MK_LBUTTON, at(150, 100));
  view.SendMessage(WM_LBUTTONUP, 0, at(150, 100));
  EXPECT_EQ(view.m_nDragMode, 0);
  EXPECT_NEAR(Settled(view).eye.x, 0, 1e-6);
}

TEST_F(ViewNavigation, ZoomRectangleOverEmptySpaceKeepsThePerspectiveCamera) {
  BvCmpntPanelImage& view = OpenView(CPoint3D(0, 0, 300), CPoint3D(0, 0, 0));
  view.m_nToolMode = bvpnl::kToolZoom;
  const Camera start = Settled(view);
  auto at = [](int x, int y) { return static_cast<LPARAM>((static_cast<uint32_t>(y) << 16) | static_cast<uint32_t>(x)); };
  // The top-right corner holds no component.
  view.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, at(300, 5));
  // A square of 15 by 15 pixels, large enough to become a zoom rectangle and not a click.
  view.SendMessage(WM_MOUSEMOVE, MK_LBUTTON, at(315, 20));
  EXPECT_EQ(view.m_nDragMode, bvpnl::kViewDragZoomRect);
  view.SendMessage(WM_LBUTTONUP, 0, at(315, 20));
  const Camera after = Settled(view);
  // With nothing inside the rectangle there is nothing to fit, so the eye must stay where it was.
  EXPECT_NEAR((after.eye - start.eye).Length(), 0, 1e-9);
  EXPECT_EQ(view.m_nDragMode, 0);
}

// ---- pictures of a pane's view ---------------------------------------------------------------

// A pane view with a camera of its own looking down at the panel.
class CameraView : public bvpnl::PaneView {
 public:
  // Sets the camera up without a lock, as nothing else can know the context before the constructor
  // ends. Finishing the transition means the first picture shows the final camera.
  CameraView() {
    context.SetViewSize(kWidth, kHeight);
    context.SetPerspective(1);
    context.SetCamera(CPoint3D(0, 0, 400), CPoint3D(0, 0, 0), CQuaternion(), true);
    context.CompleteTransition();
  }
  // The window is a single pixel in size; the captures still get the sizes they ask for, up to
  // 1000 by 800.
  bool CreateView(bvpnl::BvCmpntPanel& pane) override { return window_.Create(&pane, RECT{0, 0, 1, 1}); }
  bvui::Window& ViewWindow() override { return window_; }
  int GetPanelKind() const override { return 0; }
  void SetPanelKind(int) override {}
  void CopySettingsFrom(PaneView&) override {}
  void SetBorder(bool) override {}
  int ToolMode() const override { return 1; }
  void SetToolMode(int) override {}
  void SetHandleCursor(int) override {}
  BvCmpntGfxCtxt* GfxContext() override { return &context; }
  void ApplyTypedValue(const std::wstring&) override {}
  CQuaternion PlacementOrientation() const override { return CQuaternion(); }
  // GfxContext hands out this member's address, so that pointer is valid as long as the view
  // exists.
  BvCmpntGfxCtxt context{nullptr};

 private:
  bvui::Window window_;
};

class CapturePane : public bvpnl::BvCmpntPanel {
 public:
  using BvCmpntPanel::BvCmpntPanel;
  // Gives the pane the fixture's manager, which it does not own; a test sets the pointer before it
  // creates or captures the pane.
  BvCmpntMan* Manager() override { return manager; }
  BvCmpntMan* manager = nullptr;
};

// Pixels that look red (the red box) in a 32-bit picture.
int RedPixels(const bvgfx::CImage& image) {
  int n = 0;
  for (int y = 0; y < image.GetHeight(); ++y)
    for (int x = 0; x < image.GetWidth(); ++x) {
      const uint32_t p = image.GetPixel32(x, y);
      const int r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, b = p & 0xFF;
      // Red must be bright and more than twice each other channel: 200, 32, 32 counts, while the
      // grey 200, 200, 200 does not, whatever its brightness.
      if (r > 100 && g < r / 2 && b < r / 2) ++n;
    }
  return n;
}

TEST_F(ViewNavigation, CapturesAtTheTablesSizes) {
  // The factory is shared by the panes of the program, so it is set before the pane is created and
  // taken away at the end of the test.
  bvpnl::SetPaneViewFactory([](bvpnl::BvCmpntPanel&) { return std::make_unique<CameraView>(); });
  CapturePane pane(L"3D: Panel");
  pane.manager = man.get();
  ASSERT_TRUE(pane.Create(nullptr, RECT{0, 0, 400, 300}));
  pane.Set2DMode(0);
  man->ResumeGfxTask();
  // The panel is drawn once the task has built it.
  bvgfx::CImage image;
  // A capture can succeed before the shapes are built, so the wait asks for red pixels as well as
  // for success.
  ASSERT_TRUE(uitest::RunUntil([&] { return pane.CaptureImage(100, 100, image) && RedPixels(image) > 0; }, 60000));
  // Covers a square, a very small picture, one larger than the 400 by 300 pane, and strongly wide
  // and tall shapes. One image object serves them all, so each capture must also replace the size
  // left by the last.
  const std::pair<int, int> sizes[] = {{100, 100}, {24, 24}, {1000, 800}, {300, 100}, {100, 300}};
  for (auto [w, h] : sizes) {
    SCOPED_TRACE(testing::Message() << w << " x " << h);
    EXPECT_TRUE(pane.CaptureImage(w, h, image));
    EXPECT_EQ(image.GetWidth(), w);
    EXPECT_EQ(image.GetHeight(), h);
    EXPECT_GT(RedPixels(image), 0);
  }
  // Sizes below 1 are refused at once with the empty picture.
  EXPECT_FALSE(pane.CaptureImage(0, 0, image));
  // A width of 8 shows that the refused call replaced the 100 by 300 picture of the last round
  // instead of leaving it there.
  EXPECT_EQ(image.GetWidth(), 8);
  EXPECT_FALSE(pane.CaptureImage(-5, 40, image));
  pane.DestroyWindow();
  bvpnl::SetPaneViewFactory(nullptr);
}

TEST_F(ViewNavigation, APaneWithoutViewsGivesAnEmptyPicture) {
  // Set explicitly, so the result does not depend on which tests ran earlier; the pane is never
  // created either.
  bvpnl::SetPaneViewFactory(nullptr);
  CapturePane pane(L"3D: Panel");
  pane.manager = man.get();
  bvgfx::CImage image;
  EXPECT_FALSE(pane.CaptureImage(-1, -1, image));
  EXPECT_EQ(image.GetWidth(), 8);
  EXPECT_EQ(image.GetHeight(), 8);
  EXPECT_EQ(image.GetPixel32(4, 4), 0u);
}

}  // namespace

namespace {

// Binary mode keeps the bytes as stored. A file that cannot be opened gives an empty string.
std::string ReadWhole(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The "model" element ExportViewMesh stores, read back.
std::unique_ptr<BvMeshModel> ExportedModel(bvpnl::BvCmpntPanel& pane, int slot, bool& exported) {
  // The process id keeps test processes running side by side from sharing a file. Calls within one
  // process reuse the name, as the file is removed each time.
  const std::filesystem::path path =
      std::filesystem::temp_directory_path() / ("belvor-viewmesh-" + std::to_string(::getpid()) + ".xml");
  {
    // The storing archive lives in its own block and is closed there, so the file is complete
    // before it is read back.
    CBvArchive archive;
    archive.EnableFileAccess();
    EXPECT_TRUE(archive.Open(path.string(), CBvArchive::kStore));
    exported = pane.ExportViewMesh(archive, 0, slot);
    archive.Close();
  }
  const std::string text = ReadWhole(path);
  // Removed before the early return below, so an export that failed leaves no file behind.
  std::filesystem::remove(path);
  auto model = std::make_unique<BvMeshModel>();
  // Callers get an empty model rather than null and learn of the failure through the flag.
  if (!exported) return model;
  CBvArchive archive;
  // The buffer is a local declared before the archive, so it outlives the loading.
  EXPECT_TRUE(archive.AttachBuffer(text.data(), text.size(), CBvArchive::kLoad));
  CBvArchiveBlock block(archive, "model");
  model->Serialize(archive);
  return model;
}

TEST_F(ViewNavigation, ExportsTheViewsLayerAsOneMergedModel) {
  bvpnl::SetPaneViewFactory([](bvpnl::BvCmpntPanel&) { return std::make_unique<CameraView>(); });
  CapturePane pane(L"3D: Panel");
  pane.manager = man.get();
  ASSERT_TRUE(pane.Create(nullptr, RECT{0, 0, 400, 300}));
  pane.Set2DMode(0);
  man->ResumeGfxTask();
  // The raw export of the layer once the task has built it.
  GfxMeshLists raw;
  // An export may succeed with no faces while the shapes are still being built, so the wait asks
  // for both.
  ASSERT_TRUE(uitest::RunUntil([&] { return man->Gfx().RequestModelExport(0, false, raw) && !raw.faces.empty(); },
                               60000));
  bool exported = false;
  const std::unique_ptr<BvMeshModel> model = ExportedModel(pane, -1, exported);
  ASSERT_TRUE(exported);
  // Merging joins equal points but drops no face, so the face count must match the raw lists.
  EXPECT_EQ(model->GetFaceCount(), raw.faces.size());
  EXPECT_GT(model->GetVertexCount(), 0u);
  // Strictly fewer vertices prove that points were shared: a rectangle listed as two triangles has
  // six corners but needs four points.
  EXPECT_LT(model->GetVertexCount(), raw.vertices.size());
  EXPECT_LE(model->GetNormalCount(), raw.normals.size());
  EXPECT_EQ(model->GetSkippedCount(), 0u);
  // A GUID as text is 32 hexadecimal digits and four hyphens.
  EXPECT_EQ(model->GetGuid().size(), 36u);
  // Every export gets a GUID of its own; a slot out of range is slot 0.
  bool again = false;
  const std::unique_ptr<BvMeshModel> second = ExportedModel(pane, 9, again);
  ASSERT_TRUE(again);
  EXPECT_NE(second->GetGuid(), model->GetGuid());
  EXPECT_EQ(second->GetVertexCount(), model->GetVertexCount());
  pane.DestroyWindow();
  bvpnl::SetPaneViewFactory(nullptr);

  CapturePane empty(L"3D: Panel");
  empty.manager = man.get();
  // Starts as true, so the false checked below must have come from the export itself.
  bool none = true;
  ExportedModel(empty, 0, none);
  EXPECT_FALSE(none);
}

TEST_F(ViewNavigation, ZoomRectangleOverAComponentFitsTheCameraToIt) {
  BvCmpntPanelImage& view = OpenView(CPoint3D(0, 0, 400), CPoint3D(0, 0, 0));
  view.m_nToolMode = bvpnl::kToolZoom;
  const Camera start = Settled(view);
  CPoint2D red;
  {
    ScopedLock task(man->TaskLock());
    // Finds the pixel where the red box is drawn, so the rectangle follows the view's projection
    // instead of fixed pixel numbers.
    view.GetContext()->WorldToWindow(CPoint3D(-120, 50, 0), red);
  }
  auto at = [](double x, double y) {
    return static_cast<LPARAM>((static_cast<uint32_t>(y) << 16) | static_cast<uint32_t>(x));
  };
  // The rectangle reaches 40 pixels to each side of that pixel, a square of 80.
  view.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, at(red.x - 40, red.y - 40));
  view.SendMessage(WM_MOUSEMOVE, MK_LBUTTON, at(red.x + 40, red.y + 40));
  view.SendMessage(WM_LBUTTONUP, 0, at(red.x + 40, red.y + 40));
  const Camera after = Settled(view);
  // Closer, and looking at the red box.
  EXPECT_LT(Length(after), Length(start));
  // The tolerance of 20 asks that the camera look at the box, not at its exact position; the old
  // target x of 0 is far outside it.
  EXPECT_NEAR(after.target.x, -120, 20);
  EXPECT_NEAR(after.target.y, 50, 20);
}

TEST_F(ViewNavigation, TheDragTimerStopsOnceTheCameraIsLocked) {
  BvCmpntPanelImage& view = OpenView(CPoint3D(0, 0, 300), CPoint3D(0, 0, 0));
  view.m_nToolMode = bvpnl::kToolPan;
  auto at = [](int x, int y) { return static_cast<LPARAM>((static_cast<uint32_t>(y) << 16) | static_cast<uint32_t>(x)); };
  view.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, at(100, 100));
  view.SendMessage(WM_MOUSEMOVE, MK_LBUTTON, at(120, 100));
  // The rest has meaning only while a drag is running: without one, the camera would stay still
  // even if the lock were ignored.
  ASSERT_EQ(view.m_nDragMode, bvpnl::kToolPan);
  const Camera start = Settled(view);
  host.locked = true;
  // Moves the mouse 40 pixels across and 30 down from the last point, so a step that ignored the
  // lock would show in the horizontal or the vertical coordinate below.
  view.SendMessage(WM_MOUSEMOVE, MK_LBUTTON, at(160, 130));
  // Delivers the timer's message by hand, which takes the same path as a real tick without the
  // wait.
  view.SendMessage(WM_TIMER, BvCmpntPanelImage::kTimerDrag);
  const Camera after = Settled(view);
  EXPECT_EQ(after.eye.x, start.eye.x);
  EXPECT_EQ(after.target.y, start.target.y);
  view.SendMessage(WM_LBUTTONUP, 0, at(160, 130));
  EXPECT_EQ(view.m_nDragMode, 0);
}

}  // namespace

namespace {

TEST_F(ViewNavigation, ViewSettersRedrawThePaneWhenTheirSettingIsDrawn) {
  BvCmpntPanelImage& view = OpenView(CPoint3D(0, 0, 300), CPoint3D(0, 0, 0));
  struct Row {
    const char* name;
    std::function<void()> set;
    bool redraw;
  };
  // The rows run in this order on one view, and their values stay: the checks after the loop rely
  // on the grid, the colour 0x112233 and the table size of 80.
  const Row rows[] = {
      {"shadows", [&] { view.SetShadows(1); }, true},
      {"grid", [&] { view.SetGrid(true, 1, 2, 3); }, true},
      {"locks", [&] { view.SetLocks(0, 1); }, false},
      {"collision", [&] { view.SetCollision(2); }, false},
      {"table lock", [&] { view.SetTableLock(2); }, false},
      {"table size", [&] { view.SetTableSize(80); }, true},
      {"background", [&] { view.SetBackground(0, 0x112233, L""); }, true},
  };
  for (const Row& r : rows) {
    const int before = host.redraws.load();
    r.set();
    // Compares two truths, so a missing redraw and a needless one both fail; how many redraws a
    // setter asks for is left open.
    EXPECT_EQ(host.redraws.load() > before, r.redraw) << r.name;
  }
  EXPECT_TRUE(view.GetShowGrid());
  EXPECT_EQ(view.GetBackColour(), 0x112233u);
  view.SetPanelKind(bvpnl::kPanel2D);
  const int before = host.redraws.load();
  view.SetTableSize(10);
  view.SetTable(1, 2, L"x");
  EXPECT_EQ(host.redraws.load(), before);
  // Still the 80 from the loop: the 10 given while the view showed the 2D panel did not reach the
  // 3D record.
  EXPECT_EQ(bvpnl::GetPanelSettings(bvpnl::kPanel3D).tableSize, 80);
}

TEST_F(ViewNavigation, ResetPlacementIsFor3DViewsAndCanBeSteppedBackFrom) {
  BvCmpntPanelImage& view = OpenView(CPoint3D(0, 0, 300), CPoint3D(0, 0, 0));
  bvpnl::Placement named;
  named.active = true;
  named.name = "Pump";
  named.position = CPoint3D(1, 2, 3);
  view.SetPlacement(named);
  // The argument becomes the new active state, and the name and position are cleared with it.
  view.ResetPlacement(false);
  bvpnl::Placement p = view.GetPlacement();
  EXPECT_FALSE(p.active);
  EXPECT_TRUE(p.name.empty());
  EXPECT_EQ(p.position.x, 0);
  EXPECT_FALSE(view.IsPlacementActive());
  view.ResetPlacement(true);
  EXPECT_TRUE(view.IsPlacementActive());
  // Each of the two resets leaves an entry in the camera history, which is what stepping back
  // uses.
  EXPECT_GE(view.GetContext()->historyCount, 2);

  view.SetPanelKind(bvpnl::kPanel2D);
  view.SetPlacement(named);
  view.ResetPlacement(false);
  EXPECT_EQ(view.GetPlacement().name, "Pump");
  // The placement set just above has its active flag on, yet a 2D view answers that none is
  // active.
  EXPECT_FALSE(view.IsPlacementActive());
}

}  // namespace

namespace {

TEST_F(ViewNavigation, TheZoomDragOfTheOverlayButtonZoomsWithVerticalMovement) {
  BvCmpntPanelImage& view = OpenView(CPoint3D(0, 0, 400), CPoint3D(0, 0, 0));
  view.Input().SetHandleAxis(CPoint3D(1, 0, 0));
  // The command starts the drag with no button press, and with no pending stage before it.
  Command(view, cmd::kZoomDrag);
  ASSERT_EQ(view.m_nDragMode, bvpnl::kToolZoom);
  EXPECT_FALSE(view.Input().HandleAxisSet());
  // 16 pixels down are two notches toward the user.
  bvpnl::CameraDrag& drag = view.CameraDragState();
  // Places the cursor in the drag's own state, since no real mouse moves here; drag.drag is the
  // point the camera last followed.
  drag.cursor = CPoint2D(drag.drag.x, drag.drag.y + 16);
  view.SendMessage(WM_TIMER, BvCmpntPanelImage::kTimerDrag);
  // Both notches are measured from the distance of 400: with a step of 49.375 the result is
  // 498.75, while taking the second from the new distance would give about 504.92.
  EXPECT_NEAR(Length(Settled(view)), 400 + 2 * bvpnl::WheelStep(400, 5), 1e-6);
  // The camera follows the mouse from there: no movement, no zoom.
  view.SendMessage(WM_TIMER, BvCmpntPanelImage::kTimerDrag);
  EXPECT_NEAR(Length(Settled(view)), 400 + 2 * bvpnl::WheelStep(400, 5), 1e-6);
  view.SendMessage(WM_LBUTTONUP, 0, 0);
  EXPECT_EQ(view.m_nDragMode, 0);
}

}  // namespace

namespace {

// The steps as any drag tracker calls them: each from where the camera last
// followed the mouse, the timer's bit ignored.
TEST_F(ViewNavigation, CameraStepsFollowTheMouseFromTheLastPoint) {
  BvCmpntPanelImage& view = OpenView(CPoint3D(0, 0, 300), CPoint3D(0, 0, 0));
  const CPoint2D press(100, 100);
  // The arguments after the keys are the press, the last point followed and the mouse now, so this
  // pans by 30 pixels.
  view.CameraStep(bvpnl::kToolPan | bvpnl::kViewDragTimerStep, 0, press, press, CPoint2D(130, 100));
  const Camera panned = Settled(view);
  EXPECT_GT(std::fabs(panned.target.x), 1);
  EXPECT_NEAR(Length(panned), 300, 1e-6);
  // No movement since the last point: no change.
  view.CameraStep(bvpnl::kToolPan, 0, press, CPoint2D(130, 100), CPoint2D(130, 100));
  EXPECT_EQ(Settled(view).target.x, panned.target.x);
  // Orbit with Shift turns the view about the eye.
  view.CameraStep(bvpnl::kToolOrbit, MK_SHIFT, press, CPoint2D(130, 100), CPoint2D(130, 140));
  const Camera looked = Settled(view);
  // The eye stays and the target swings round it, the reverse of a plain orbit.
  EXPECT_NEAR((looked.eye - panned.eye).Length(), 0, 1e-9);
  EXPECT_GT((looked.target - panned.target).Length(), 1);
  // Locked: nothing.
  host.locked = true;
  // A move of 70 by 60 pixels would change the target's y clearly if the lock were not asked.
  view.CameraStep(bvpnl::kToolPan, 0, press, CPoint2D(130, 140), CPoint2D(200, 200));
  EXPECT_EQ(Settled(view).target.y, looked.target.y);
}

}  // namespace
