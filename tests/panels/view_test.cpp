// The panel view end to end: the panel tests/data/components/shapes.xml in
// a component manager whose graphics task draws one view on Mesa's software
// renderer and hands the frames to the view's window, which paints them on
// the interface thread (offscreen). Probe pixels show the background, the
// table and the shapes' colours; the settings archive, the view's
// accessors and a view that gets no drawing context.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include <QDragEnterEvent>
#include <QKeyEvent>
#include <QWidget>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>

#include "archive/archive.h"
#include "components/events/events.h"
#include "components/graphics/mangfx.h"
#include "components/graphics/primitives.h"
#include "components/manager/cmpntman.h"
#include "components/model/cmpnt.h"
#include "components/model/kinds.h"
#include "components/model/loadhost.h"
#include "components/model/members.h"
#include "components/model/treewalk.h"
#include "panels/view/panelimage.h"
#include "panels/view/viewfilter.h"
#include "platform/sys/keyboard.h"
#include "settings/options/appoptions.h"
#include "ui/uitest.h"
#include "uiseam/appmessagebox.h"
#include "support/shape_panels.h"
#include "view_fixture.h"

namespace {

using viewtest::kHeight;
using viewtest::kWidth;

struct Rgb {
  int r, g, b;
};

Rgb PixelAt(const QImage& image, int x, int y) {
  const QRgb p = image.pixel(x, y);
  return {qRed(p), qGreen(p), qBlue(p)};
}

bool Near(const Rgb& p, uint32_t packed, int tolerance = 3) {
  return std::abs(p.r - int(packed & 0xFF)) <= tolerance && std::abs(p.g - int((packed >> 8) & 0xFF)) <= tolerance &&
         std::abs(p.b - int((packed >> 16) & 0xFF)) <= tolerance;
}

// A colour as the frame's lights show a surface facing the viewer: every
// channel the packed colour's times one factor, which lighting raises.
testing::AssertionResult Lit(const Rgb& p, uint32_t packed) {
  const int c[3] = {int(packed & 0xFF), int((packed >> 8) & 0xFF), int((packed >> 16) & 0xFF)};
  const double k = double(p.r) / c[0];
  if (k > 1.05 && std::abs(p.g - c[1] * k) <= 3 && std::abs(p.b - c[2] * k) <= 3)
    return testing::AssertionSuccess();
  return testing::AssertionFailure() << p.r << "," << p.g << "," << p.b << " is not lit " << std::hex << packed;
}

// Lit colours keep which channels lead (see the manager's graphics tests).
bool LooksLike(const Rgb& pixel, const Rgb& colour) {
  const int p[3] = {pixel.r, pixel.g, pixel.b}, c[3] = {colour.r, colour.g, colour.b};
  int lowestFull = 255, highestEmpty = 0;
  for (int i = 0; i < 3; ++i) {
    if (c[i] != 0) {
      lowestFull = std::min(lowestFull, p[i]);
    } else {
      highestEmpty = std::max(highestEmpty, p[i]);
    }
  }
  return lowestFull >= 120 && highestEmpty <= lowestFull - 60;
}

class PanelView : public viewtest::ViewFixture {
 protected:
  void SetUp() override {
    ViewFixture::SetUp();
    ASSERT_NO_FATAL_FAILURE(LoadShapes());
  }

};

TEST_F(PanelView, GraphicsTaskDrawsTheViewAndTheWindowPaintsIt) {
  ASSERT_NO_FATAL_FAILURE(OpenView());
  const QImage shown = NextPaintedFrame();
  ASSERT_EQ(shown.width(), kWidth);
  // The 3D background colour of a profile without panel keys.
  for (auto [x, y] : {std::pair{2, 2}, std::pair{kWidth - 3, kHeight - 3}})
    EXPECT_TRUE(Near(PixelAt(shown, x, y), 0x805020)) << x << "," << y;
  const struct {
    const char* name;
    Rgb colour;
  } probes[] = {{"RedBox", {255, 0, 0}}, {"GreenRect", {0, 255, 0}}, {"BlueCylinder", {0, 0, 255}}};
  for (const auto& probe : probes) {
    const CPoint2D at = WindowPoint(probe.name);
    const Rgb p = PixelAt(shown, int(at.x), int(at.y));
    EXPECT_TRUE(LooksLike(p, probe.colour)) << probe.name << " " << p.r << "," << p.g << "," << p.b;
  }
  EXPECT_TRUE(boxes.Boxes().empty());
}

// The graphics task presents frames while the interface thread resizes the
// view, changes its settings and paints: every painted frame is whole and
// the last one has the last size (run under ThreadSanitizer too).
TEST_F(PanelView, FramesHandedOverWhileTheViewChanges) {
  ASSERT_NO_FATAL_FAILURE(OpenView());
  // The first frame makes the view's surface at the first size.
  NextPaintedFrame();
  const int sizes[][2] = {{200, 150}, {kWidth, kHeight}, {97, 61}, {256, 128}};
  for (int round = 0; round < 3; ++round) {
    for (const auto& size : sizes) {
      view->MoveWindow(RECT{0, 0, size[0], size[1]});
      bvpnl::UpdatePanelSettings(bvpnl::kPanel3D, [&](bvpnl::PanelSettings& s) { s.lighting = round; });
      view->SetShowGrid(round % 2 == 0);
      man->MarkLayerDirty(view->GetLayer());
      QCoreApplication::processEvents();
    }
  }
  const uint64_t seen = view->PresentedFrames();
  ASSERT_TRUE(uitest::RunUntil([&] {
    man->MarkLayerDirty(view->GetLayer());
    const QImage painted = view->LastPaintedFrame().Image();
    return view->PresentedFrames() > seen + 1 && painted.width() == 256 && painted.height() == 128;
  }, 60000)) << view->PresentedFrames() - seen << " frames, the last painted " << view->LastPaintedFrame().Image().width() << " x "
      << view->LastPaintedFrame().Image().height() << ", client " << view->GetClientSize().width << " x "
      << view->GetClientSize().height;
}

// The graphics task draws a view only when something it shows changed: a
// still panel gets no new frames, and each kind of change made while it
// stands still (nobody asking the view for a frame) reaches the window: a
// component moved as a macro moves it, the camera, the selection, the
// view's size.
TEST_F(PanelView, AStillPanelIsNotDrawnAgainAndEveryChangeReachesTheWindow) {
  ASSERT_NO_FATAL_FAILURE(OpenView());
  NextPaintedFrame();
  // Still: twenty passes of the task in a row draw no frame (the frames
  // asked for so far come within a few).
  const auto settle = [&] {
    uint64_t seen = view->PresentedFrames(), since = man->Gfx().PassCount();
    return uitest::RunUntil([&] {
      if (view->PresentedFrames() != seen) {
        seen = view->PresentedFrames();
        since = man->Gfx().PassCount();
      }
      return man->Gfx().PassCount() >= since + 20;
    }, 30000);
  };
  ASSERT_TRUE(settle()) << "the view is drawn again and again while nothing changes";

  BvCmpnt* red = man->FindByName("RedBox");
  ASSERT_NE(red, nullptr);
  const CPoint2D before = WindowPoint("RedBox");
  const struct {
    const char* what;
    std::function<void()> change;
  } changes[] = {
      {"a component moved", [&] { red->MoveLocalPosition(CPoint3D(40, 0, 0)); }},
      {"the camera set",
       [&] {
         ScopedLock task(man->TaskLock());
         BvCmpntGfxCtxt* context = view->GetContext();
         context->SetCamera(CPoint3D(10, 0, 400), CPoint3D(10, 0, 0), context->current.orientation, true);
       }},
      {"the selection", [&] { man->Gfx().SetSelection({red->GetHandle()}); }},
      {"the view resized", [&] { view->MoveWindow(RECT{0, 0, kWidth - 40, kHeight - 30}); }},
  };
  for (const auto& c : changes) {
    SCOPED_TRACE(c.what);
    const uint64_t seen = view->PresentedFrames();
    c.change();
    EXPECT_TRUE(uitest::RunUntil([&] { return view->PresentedFrames() > seen; }, 30000)) << "not drawn";
    ASSERT_TRUE(settle());
  }
  // The moved box shows where it went, and no longer where it was.
  const QImage shown = view->LastPaintedFrame().Image();
  ASSERT_EQ(shown.width(), kWidth - 40);
  const CPoint2D after = WindowPoint("RedBox");
  EXPECT_GT(after.x, before.x + 10);
  EXPECT_TRUE(LooksLike(PixelAt(shown, int(after.x), int(after.y)), {255, 0, 0}));
}

// A component property that refers to another component draws a link
// between the two in edit mode, unless the component's automatic links are
// off; in run mode it is hidden.
TEST_F(PanelView, ReferenceBetweenComponentsDrawsALink) {
  BvCmpnt* from = man->FindByName("BlueCylinder");
  {
    ScopedLock tree(man->TreeLock());
    auto* link = new BvCmpntProperty;
    link->isProperty = 1;
    link->typeId = 17;
    link->name = L"Next";
    link->target = L"NEXT";
    from->PropertyRoot().AppendChild(link);
    ASSERT_TRUE(from->InsertProperty(link, "YellowBall"));
  }
  ASSERT_NO_FATAL_FAILURE(OpenView());
  const QImage edit = NextPaintedFrame();
  CPoint2D middle;
  {
    ScopedLock task(man->TaskLock());
    view->GetContext()->WorldToWindow(CPoint3D(80, 50, 0), middle);
  }
  auto linkShows = [&](const QImage& shown) {
    for (int dy = -1; dy <= 1; ++dy) {
      const Rgb p = PixelAt(shown, int(middle.x), int(middle.y) + dy);
      if (!Near(p, 0x805020, 12) && p.r > p.b) return true;
    }
    return false;
  };
  EXPECT_TRUE(linkShows(edit));
  // Switched off on the component, its links go.
  {
    ScopedLock tree(man->TreeLock());
    from->SetAutoLinks(false);
  }
  EXPECT_FALSE(linkShows(NextPaintedFrame()));
  {
    ScopedLock tree(man->TreeLock());
    from->SetAutoLinks(true);
  }
  host.runMode = true;
  EXPECT_FALSE(linkShows(NextPaintedFrame()));
}

TEST_F(PanelView, TableAndBackgroundStyleShowInTheFrame) {
  bvpnl::LoadPanelSettingsOnce();
  bvpnl::UpdatePanelSettings(bvpnl::kPanel3D, [](bvpnl::PanelSettings& s) {
    s.tableSize = 100;
    s.tableColour = 0x306090;
    s.backgroundStyle = 3;
    s.backgroundColour = 0x102030;
  });
  ASSERT_NO_FATAL_FAILURE(OpenView());
  QImage shown = NextPaintedFrame();
  // The table covers the whole view under the shapes.
  for (auto [x, y] : {std::pair{2, 2}, std::pair{kWidth - 3, kHeight - 3}})
    EXPECT_TRUE(Near(PixelAt(shown, x, y), 0x306090, 6)) << x << "," << y;
  const CPoint2D red = WindowPoint("RedBox");
  EXPECT_TRUE(LooksLike(PixelAt(shown, int(red.x), int(red.y)), {255, 0, 0}));

  // Without the table the clear colour shows the background colour, and
  // the style's square in the middle half shows it as the frame's lights
  // light it.
  bvpnl::UpdatePanelSettings(bvpnl::kPanel3D, [](bvpnl::PanelSettings& s) { s.tableSize = 0; });
  shown = NextPaintedFrame();
  for (auto [x, y] : {std::pair{2, 2}, std::pair{kWidth / 2 + 100, kHeight / 2 + 10}})
    EXPECT_TRUE(Near(PixelAt(shown, x, y), 0x102030)) << x << "," << y;
  EXPECT_TRUE(Lit(PixelAt(shown, kWidth / 2, kHeight / 2 + 40), 0x102030));
}

// A background picture covers the style's square; one that cannot be read
// leaves the square in the background colour, lit as the scene is.
TEST_F(PanelView, BackgroundPictureShowsOnTheStylesSolid) {
  const std::string folder = testing::TempDir() + "panel_background";
  std::filesystem::create_directories(folder);
  QImage picture(20, 12, QImage::Format_RGB32);
  picture.fill(QColor(255, 0, 0));
  ASSERT_TRUE(picture.save(QString::fromStdString(folder + "/sky.png")));
  man->SetBaseFolder(std::filesystem::path(folder).wstring());

  bvpnl::LoadPanelSettingsOnce();
  bvpnl::UpdatePanelSettings(bvpnl::kPanel3D, [](bvpnl::PanelSettings& s) {
    s.tableSize = 0;
    s.backgroundStyle = 1;
    s.backgroundColour = 0x102030;
    s.backgroundImage = L"sky.png";
  });
  ASSERT_NO_FATAL_FAILURE(OpenView());
  QImage shown = NextPaintedFrame();
  // The red picture, not the dark blue colour, fills the view to its edges
  // (the lights of a surface facing the viewer take red to its full).
  for (auto [x, y] : {std::pair{0, 0}, std::pair{2, 2}, std::pair{kWidth / 2 + 60, 200}, std::pair{kWidth - 1, kHeight - 1}}) {
    const Rgb p = PixelAt(shown, x, y);
    EXPECT_TRUE(Near(p, 0x0000FF, 8)) << x << "," << y << ": " << p.r << "," << p.g << "," << p.b;
  }
  bvpnl::UpdatePanelSettings(bvpnl::kPanel3D, [](bvpnl::PanelSettings& s) { s.backgroundImage = L"missing.png"; });
  view->OnContextReset();
  shown = NextPaintedFrame();
  EXPECT_TRUE(Lit(PixelAt(shown, 2, 2), 0x102030));
}

// Drags that carry no files show the link cursor and their drop does
// nothing; a file drag goes on to the window.
TEST_F(PanelView, DragsWithoutFilesAreLinkedAndDropNothing) {
  ASSERT_NO_FATAL_FAILURE(OpenView());
  QWidget* widget = view->Widget();
  ASSERT_NE(widget, nullptr);
  QMimeData text;
  text.setText(QStringLiteral("Pump 1"));
  QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction | Qt::LinkAction, &text, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(widget, &enter);
  EXPECT_TRUE(enter.isAccepted());
  EXPECT_EQ(enter.dropAction(), Qt::LinkAction);
  QDropEvent drop(QPointF(10, 10), Qt::CopyAction | Qt::LinkAction, &text, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(widget, &drop);
  EXPECT_FALSE(drop.isAccepted());

  QMimeData files;
  files.setUrls({QUrl::fromLocalFile(QStringLiteral("/tmp/panel.png"))});
  QDragEnterEvent fileEnter(QPoint(10, 10), Qt::CopyAction | Qt::LinkAction, &files, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(widget, &fileEnter);
  EXPECT_TRUE(fileEnter.isAccepted());
  EXPECT_EQ(fileEnter.dropAction(), Qt::CopyAction);
}

// Escape reaches the view's own key handling even when the application's
// key rules would take every key; other keys still meet those rules first.
TEST_F(PanelView, EscapeGoesStraightToTheViewsKeys) {
  struct Keys : bvui::Window {
    std::vector<std::pair<uint32_t, WPARAM>> seen;
    LRESULT WindowProc(uint32_t msg, WPARAM wparam, LPARAM lparam) override {
      if (msg == WM_KEYDOWN || msg == WM_KEYUP) seen.emplace_back(msg, wparam);
      return bvui::Window::WindowProc(msg, wparam, lparam);
    }
  } keys;
  ASSERT_TRUE(keys.Create(frame.get(), RECT{0, 0, 40, 40}));
  ASSERT_TRUE(bvpnl::InstallViewFilter(keys));
  const bvui::KeyFilter previous = bvui::CurrentKeyFilter();
  bvui::SetKeyFilter([](bvui::Window&, uint32_t, WPARAM, LPARAM) { return true; });
  for (int key : {int(Qt::Key_Escape), int(Qt::Key_A)}) {
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
    QCoreApplication::sendEvent(keys.Widget(), &press);
    QCoreApplication::sendEvent(keys.Widget(), &release);
  }
  bvui::SetKeyFilter(previous);
  const std::vector<std::pair<uint32_t, WPARAM>> expected = {{WM_KEYDOWN, VK_ESCAPE}, {WM_KEYUP, VK_ESCAPE}};
  EXPECT_EQ(keys.seen, expected);
}

// A view that goes hands its textures to the graphics task's release queue
// (shadow mapping made its depth texture).
TEST_F(PanelView, ClosingViewQueuesItsTexturesForTheGraphicsTask) {
  bvpnl::LoadPanelSettingsOnce();
  bvpnl::UpdatePanelSettings(bvpnl::kPanel3D, [](bvpnl::PanelSettings& s) {
    s.tableSize = 100;
    s.tableColour = 0x306090;
    s.shadows = 2;
  });
  ASSERT_NO_FATAL_FAILURE(OpenView());
  // Shadows wait for the resize to settle.
  ASSERT_TRUE(uitest::RunUntil([&] { return !view->IsResizing(); }, 10000));
  NextPaintedFrame();
  man->Gfx().StopTask();
  view.reset();
  EXPECT_EQ(man->Gfx().QueuedGlReleases(), 1u);
}

TEST_F(PanelView, ViewWithoutADrawingContextReportsWhyAndShowsNothing) {
  // Every slot taken: the ninth window gets no context.
  std::vector<std::unique_ptr<bvgl::ImageSurfaceHost>> hosts;
  struct Taker : CGfxWnd {
    void RequestRepaint() override {}
    int32_t GetLayer() const override { return 0; }
    bool IsShown() const override { return false; }
    bvgl::ClientSize GetClientSize() const override { return {8, 8}; }
    void Present(const bvgfx::CImage&) override {}
  };
  std::vector<std::unique_ptr<Taker>> takers;
  for (int i = 0; i < bvcmp::ManagerGfx::kViewSlots; ++i) {
    takers.push_back(std::make_unique<Taker>());
    ASSERT_NE(man->Gfx().GetViewCtxt(takers.back().get(), 1000), nullptr);
  }
  view = std::make_unique<BvCmpntPanelImage>(&host);
  EXPECT_EQ(view->GetContext(), nullptr);
  EXPECT_FALSE(view->CreateError().empty());
  ASSERT_EQ(boxes.Boxes().size(), 1u);
  EXPECT_EQ(boxes.Boxes()[0].text, view->CreateError());
  // It is drawn by nobody and paints nothing, and goes without harm.
  man->ResumeGfxTask();
  man->MarkLayerDirty(0);
  QCoreApplication::processEvents();
  EXPECT_EQ(view->PresentedFrames(), 0u);
  view.reset();
  for (auto& t : takers) man->Gfx().ReleaseViewCtxt(t.get());
}

TEST_F(PanelView, AccessorsAnswerForTheViewsKindAndShadowsWaitForTheResize) {
  bvpnl::LoadPanelSettingsOnce();
  bvpnl::UpdatePanelSettings(bvpnl::kPanel3D, [](bvpnl::PanelSettings& s) { s.shadows = 1; });
  bvpnl::UpdatePanelSettings(bvpnl::kPanel2D, [](bvpnl::PanelSettings& s) {
    s.shadows = 2;
    s.tableColour = 0x123456;
  });
  view = std::make_unique<BvCmpntPanelImage>(&host);
  EXPECT_EQ(view->GetPanelKind(), bvpnl::kPanel3D);
  EXPECT_TRUE(view->IsResizing());
  EXPECT_EQ(view->GetShadows(), 0);
  ASSERT_TRUE(uitest::RunUntil([&] { return !view->IsResizing(); }, 5000));
  EXPECT_EQ(view->GetShadows(), 1);
  EXPECT_FALSE(view->GetRuler());
  EXPECT_EQ(view->GetTableSize(), 0);

  // A second view of a pane whose first view shows the 2D panel is 2D.
  host.firstKind = bvpnl::kPanel2D;
  BvCmpntPanelImage second(&host);
  EXPECT_EQ(second.GetPanelKind(), bvpnl::kPanel2D);
  EXPECT_EQ(second.GetTableColour(), bvpnl::kNoColour);
  EXPECT_EQ(second.GetTableSize(), 100);
  EXPECT_EQ(second.GetTableLock(), 2);
  EXPECT_TRUE(second.GetRuler());
  // A resize switches shadows off again until it settles.
  ASSERT_TRUE(uitest::RunUntil([&] { return !second.IsResizing(); }, 5000));
  EXPECT_EQ(second.GetShadows(), 2);
  second.MoveWindow(RECT{0, 0, 100, 90});
  QCoreApplication::processEvents();
  EXPECT_EQ(second.GetShadows(), 0);
  host.firstKind = -1;
  BvCmpntPanelImage first(&host);
  EXPECT_EQ(first.GetPanelKind(), -1);
}

// The element of a "panel3d" as a project stores it.
constexpr const char* kPanel3D = R"(<root><panel3d shadows="2" lighting="1" brightness="-32" perspective="0.25">
  <background rgb="0x112233" img="sky.png" style="4"/>
  <table rgb="4210752" img="" style="1" size="50"/>
  <camera xe="10" ye="20" ze="300" xt="10" yt="20" zt="0" xquat="0" yquat="0" zquat="0" wquat="1"/>
  <camerakey2 xe="1" ye="2" ze="3" xt="4" yt="5" zt="6" xquat="0" yquat="0" zquat="0" wquat="1"/>
  <camerakey7 xe="9" ye="9" ze="9" xt="9" yt="9" zt="9" xquat="0" yquat="0" zquat="0" wquat="1"/>
</panel3d></root>)";

TEST_F(PanelView, SettingsArchiveLoadsTheRecordCameraAndKeys) {
  view = std::make_unique<BvCmpntPanelImage>(&host);
  ASSERT_NE(view->GetContext(), nullptr);
  const bvpnl::PanelSettings before2D = bvpnl::GetPanelSettings(bvpnl::kPanel2D);
  CBvArchive archive;
  ASSERT_TRUE(archive.AttachBuffer(kPanel3D, CBvArchive::kLoad));
  ASSERT_TRUE(archive.BeginBlock("panel3d"));
  view->SerializeSettings(archive);
  archive.EndBlock("panel3d");

  const bvpnl::PanelSettings s = bvpnl::GetPanelSettings(bvpnl::kPanel3D);
  EXPECT_EQ(s.shadows, 2);
  EXPECT_EQ(s.lighting, 1);
  EXPECT_EQ(s.brightness, -32);
  EXPECT_EQ(s.backgroundColour, 0x112233u);
  EXPECT_EQ(s.backgroundImage, L"sky.png");
  EXPECT_EQ(s.backgroundStyle, 4);
  EXPECT_EQ(s.tableColour, 4210752u);
  EXPECT_EQ(s.tableStyle, 1);
  EXPECT_DOUBLE_EQ(s.tableSize, 50);
  EXPECT_DOUBLE_EQ(view->GetContext()->perspective, 0.25);
  EXPECT_EQ(view->GetContext()->destination.eye, CPoint3D(10, 20, 300));
  EXPECT_EQ(view->GetContext()->destination.target, CPoint3D(10, 20, 0));
  // The other panel's record is untouched.
  EXPECT_EQ(bvpnl::GetPanelSettings(bvpnl::kPanel2D).backgroundColour, before2D.backgroundColour);

  // Only the keys present change; "camerakey7" is no key.
  const bvpnl::CameraKeyTable keys = bvpnl::GetCameraKeys(), defaults = bvpnl::DefaultCameraKeys();
  EXPECT_EQ(keys[2].eye, CPoint3D(1, 2, 3));
  EXPECT_EQ(keys[2].target, CPoint3D(4, 5, 6));
  for (int i : {0, 1, 3, 4, 5, 6}) EXPECT_EQ(keys[i].eye, defaults[i].eye) << i;
  for (const auto& key : keys) EXPECT_NE(key.eye, CPoint3D(9, 9, 9));
  EXPECT_TRUE(boxes.Boxes().empty());
}

TEST_F(PanelView, StoringAnnouncesItselfOnceForSettingsAndOnceForTheKeys) {
  view = std::make_unique<BvCmpntPanelImage>(&host);
  const std::string path = testing::TempDir() + "panel_settings_store.xml";
  {
    CBvArchive archive;
    archive.EnableFileAccess();
    ASSERT_TRUE(archive.Open(path, CBvArchive::kStore));
    archive.BeginBlock("panel3d");
    view->SerializeSettings(archive);
    archive.EndBlock("panel3d");
    archive.Close();
  }
  const auto shown = boxes.Boxes();
  ASSERT_EQ(shown.size(), 2u);
  for (const auto& box : shown) EXPECT_EQ(box.text, L"Critical error");
  std::string text;
  ASSERT_TRUE(bvcmp::ReadWholeFile(path, text));
  std::remove(path.c_str());
  EXPECT_NE(text.find("camerakey6"), std::string::npos);
  EXPECT_EQ(text.find("camerakey7"), std::string::npos);
  EXPECT_NE(text.find("perspective"), std::string::npos);
}

TEST(CameraKeys, DefaultsLookFromTheirSidesAtTheOrigin) {
  const bvpnl::CameraKeyTable keys = bvpnl::DefaultCameraKeys();
  // The conjugate of each orientation turns (0, 0, 300) into the eye.
  for (int i = 0; i < bvpnl::kCameraKeys; ++i) {
    const CQuaternion& q = keys[i].orientation;
    const CPoint3D v(0, 0, 300);
    // v' = q* v q for a unit quaternion q (world from camera).
    const CPoint3D u(-q.x, -q.y, -q.z);
    CPoint3D uv;
    uv.Cross(u, v);
    CPoint3D uuv;
    uuv.Cross(u, uv);
    const CPoint3D eye = v + (uv * q.w + uuv) * 2.0;
    EXPECT_NEAR(eye.x, keys[i].eye.x, 1e-6) << i;
    EXPECT_NEAR(eye.y, keys[i].eye.y, 1e-6) << i;
    EXPECT_NEAR(eye.z, keys[i].eye.z, 1e-6) << i;
    EXPECT_EQ(keys[i].target, CPoint3D()) << i;
  }
}

TEST(PanelOptions, ReadOnceByTheFirstView) {
  bvpnl::ResetPanelSettingsForTest();
  const int32_t colour = theAppOptions.Pnl3DBackCol.Get();
  const int32_t detail = theAppOptions.PnlDetail.Get();
  EXPECT_EQ(bvpnl::GetDetailLevel(), 3);
  theAppOptions.Pnl3DBackCol.Set(0x010203);
  theAppOptions.PnlDetail.Set(5);
  EXPECT_TRUE(bvpnl::LoadPanelSettingsOnce());
  EXPECT_EQ(bvpnl::GetPanelSettings(bvpnl::kPanel3D).backgroundColour, 0x010203u);
  EXPECT_EQ(bvpnl::GetPanelSettings(bvpnl::kPanel3D).tableSize, 0);
  EXPECT_EQ(bvpnl::GetDetailLevel(), 5);
  // A later change of the option does not reach the records.
  theAppOptions.Pnl3DBackCol.Set(0x040506);
  EXPECT_FALSE(bvpnl::LoadPanelSettingsOnce());
  EXPECT_EQ(bvpnl::GetPanelSettings(bvpnl::kPanel3D).backgroundColour, 0x010203u);
  theAppOptions.Pnl3DBackCol.Set(colour);
  theAppOptions.PnlDetail.Set(detail);
  bvpnl::ResetPanelSettingsForTest();
}

}  // namespace
