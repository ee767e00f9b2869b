// The camera reaches the screen: a panel view over tests/data/components/
// shapes.xml, drawn by the component manager's running graphics task on
// Mesa (offscreen), is moved by the wheel, an orbit drag with the view's own
// timer and a camera preset; each change shows in the frames the view
// paints, where the view matrix the task drew with puts the shapes.
#include <gtest/gtest.h>

#include <QImage>

#include <cmath>
#include <cstdint>

#include "base/lock/timedlock.h"
#include "components/manager/cmpntman.h"
#include "components/model/kinds.h"
#include "graphics/view/viewcontext.h"
#include "panels/view/panelimage.h"
#include "panels/view/viewcamera.h"
#include "panels/view/viewcommands.h"
#include "panels/view/viewsettings.h"
#include "ui/win/types.h"
#include "view_fixture.h"

namespace {

using viewtest::kHeight;
using viewtest::kWidth;

// A pixel whose red channel leads clearly (the red box, lit).
bool Reddish(QRgb p) { return qRed(p) >= 120 && qGreen(p) <= qRed(p) - 60 && qBlue(p) <= qRed(p) - 60; }

int RedPixels(const QImage& image) {
  int n = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      if (Reddish(image.pixel(x, y))) ++n;
  return n;
}

double Apart(const CPoint2D& a, const CPoint2D& b) { return std::hypot(a.x - b.x, a.y - b.y); }

LPARAM At(int x, int y) { return static_cast<LPARAM>((static_cast<uint32_t>(y) << 16) | static_cast<uint32_t>(x)); }

class CameraOnScreen : public viewtest::ViewFixture {
 protected:
  void SetUp() override {
    ViewFixture::SetUp();
    ASSERT_NO_FATAL_FAILURE(LoadShapes());
    ASSERT_NO_FATAL_FAILURE(OpenView());
    view->m_nToolMode = bvpnl::kToolInteract;
    first = NextPaintedFrame();
    firstRed = WindowPoint("RedBox");
  }

  // The red box shows where the drawn view matrix puts it.
  void ExpectRedBoxAt(const QImage& shown, const CPoint2D& at) {
    ASSERT_TRUE(at.x >= 0 && at.x < shown.width() && at.y >= 0 && at.y < shown.height()) << at.x << "," << at.y;
    const QRgb p = shown.pixel(int(at.x), int(at.y));
    EXPECT_TRUE(Reddish(p)) << qRed(p) << "," << qGreen(p) << "," << qBlue(p) << " at " << at.x << "," << at.y;
  }

  // Waits until the camera has reached where it is going.
  void WaitForTheCamera() {
    ASSERT_TRUE(uitest::RunUntil([&] {
      ScopedLock task(man->TaskLock());
      return view->GetContext()->progress == 1.0;
    }, 20000));
  }

  void Wheel(int delta) {
    const POINT screen = view->ClientToScreen(POINT{kWidth / 2, kHeight / 2});
    const WPARAM w = static_cast<WPARAM>(static_cast<uint16_t>(static_cast<int16_t>(delta))) << 16;
    EXPECT_EQ(view->SendMessage(WM_MOUSEWHEEL, w, At(screen.x, screen.y)), 1);
  }

  QImage first;
  CPoint2D firstRed;
};

TEST_F(CameraOnScreen, TheWheelZoomsWhatIsDrawn) {
  ExpectRedBoxAt(first, firstRed);
  const int before = RedPixels(first);
  ASSERT_GT(before, 100);
  // Toward the user: the eye goes back, the box shrinks toward the middle.
  for (int notch = 0; notch < 4; ++notch) Wheel(-120);
  WaitForTheCamera();
  const QImage out = NextPaintedFrame();
  const CPoint2D red = WindowPoint("RedBox");
  const CPoint2D middle(kWidth / 2.0, kHeight / 2.0);
  EXPECT_LT(Apart(red, middle), Apart(firstRed, middle) - 10);
  ExpectRedBoxAt(out, red);
  EXPECT_LT(RedPixels(out), before * 3 / 4);
  // And away from the user it comes back nearer.
  for (int notch = 0; notch < 4; ++notch) Wheel(120);
  WaitForTheCamera();
  const QImage in = NextPaintedFrame();
  EXPECT_GT(RedPixels(in), RedPixels(out) * 5 / 4);
  ExpectRedBoxAt(in, WindowPoint("RedBox"));
}

TEST_F(CameraOnScreen, AnOrbitDragTurnsWhatIsDrawn) {
  view->m_nToolMode = bvpnl::kToolOrbit;
  view->SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, At(60, 120));
  // Past the drag threshold the view's timer steps the camera, once for
  // each move it sees.
  int x = 60;
  for (int move = 0; move < 5; ++move) {
    double eye = 0;
    {
      ScopedLock task(man->TaskLock());
      eye = view->GetContext()->destination.eye.x;
    }
    x += 40;
    view->SendMessage(WM_MOUSEMOVE, MK_LBUTTON, At(x, 120));
    ASSERT_EQ(view->m_nDragMode, bvpnl::kViewDragOrbit);
    ASSERT_TRUE(uitest::RunUntil([&] {
      ScopedLock task(man->TaskLock());
      return std::fabs(view->GetContext()->destination.eye.x - eye) > 1;
    }, 20000));
  }
  view->SendMessage(WM_LBUTTONUP, 0, At(x, 120));
  WaitForTheCamera();
  const QImage turned = NextPaintedFrame();
  const CPoint2D red = WindowPoint("RedBox");
  EXPECT_GT(Apart(red, firstRed), 10);
  ExpectRedBoxAt(turned, red);
  {
    // What is drawn is the camera the task stepped to: the eye is the
    // drawn view's origin.
    ScopedLock task(man->TaskLock());
    const BvCmpntGfxCtxt& c = *view->GetContext();
    const CMatrix4D& inverse = c.GetInverseView();
    EXPECT_NEAR((CPoint3D(inverse.m[12], inverse.m[13], inverse.m[14]) - c.GetEye()).Length(), 0, 1e-6);
    EXPECT_NEAR(c.GetEye().Length(), 400, 1e-6);
  }
}

TEST_F(CameraOnScreen, APresetAnimatesTheDrawnViewBackToItsCamera) {
  view->SendMessage(WM_COMMAND, cmd::kStorePresetFirst + 4);
  // Looked at from elsewhere, then back through the preset.
  {
    ScopedLock task(man->TaskLock());
    view->GetContext()->PanCamera(90, bvpnl::kCameraMinimum, CPoint3D(-1, 0, 0), true, true);
  }
  WaitForTheCamera();
  const QImage panned = NextPaintedFrame();
  const CPoint2D away = WindowPoint("RedBox");
  EXPECT_GT(Apart(away, firstRed), 40);
  ExpectRedBoxAt(panned, away);
  EXPECT_FALSE(Reddish(panned.pixel(int(firstRed.x), int(firstRed.y))));

  view->SendMessage(WM_COMMAND, cmd::kRecallPresetFirst + 4);
  // The recall is animated: the frames drawn on the way show the box
  // between the two places.
  bool between = false;
  ASSERT_TRUE(uitest::RunUntil([&] {
    man->MarkLayerDirty(view->GetLayer());
    const CPoint2D now = WindowPoint("RedBox");
    if (Apart(now, away) > 2 && Apart(now, firstRed) > 2) between = true;
    ScopedLock task(man->TaskLock());
    return view->GetContext()->progress == 1.0;
  }, 20000));
  EXPECT_TRUE(between);
  const QImage back = NextPaintedFrame();
  EXPECT_NEAR(Apart(WindowPoint("RedBox"), firstRed), 0, 1e-6);
  ExpectRedBoxAt(back, firstRed);
  EXPECT_FALSE(Reddish(back.pixel(int(away.x), int(away.y))));
}

}  // namespace
