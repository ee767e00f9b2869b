// The panel pane in the running program: the example project opened through
// the application shows its panel pane (the 2D panel, pane mode 6) as the
// document window, and under an X server a picture of that pane is compared
// with the stored one.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QCursor>
#include <QDockWidget>
#include <QGuiApplication>
#include <QScreen>
#include <QWindow>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <vector>

#include "archive/archive.h"
#include "base/text/convert.h"
#include "components/graphics/mangfx.h"
#include "components/manager/cmpntman.h"
#include "panels/pane/cmpntpanel.h"
#include "panels/pane/imageview.h"
#include "panels/view/panelimage.h"
#include "settings/profile/profilestore.h"
#include "support/screenshot.h"
#include "ui/shell/mainframe.h"
#include "ui/shell/pellmarkapp.h"
#include "support/quiet_app.h"
#include "ui/uitest.h"
#include "uiseam/appmessagebox.h"

namespace bvpnl {
namespace {

// The application with the program's panel panes, a profile and a data
// folder of its own, and quiet message boxes.
class PanelInProgram : public uitest::UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    // Under an X server the pointer stays off the main window: a mouse
    // over the view would write its point into the status bar.
    if (QGuiApplication::platformName() == QLatin1String("xcb") && QGuiApplication::primaryScreen())
      QCursor::setPos(QGuiApplication::primaryScreen()->geometry().bottomRight());
    ASSERT_TRUE(quiet_.Prepare("belvor-pane"));
    bvshell::SetProgramPaneBarFactory(&MakePanelBar);
    ASSERT_TRUE(quiet_.Start());
    app_ = quiet_.app.get();
    ASSERT_NE(app_->OpenDocumentFile(Utf8ToUtf16(BELVOR_EXAMPLE_PACKAGE)), nullptr);
  }
  void TearDown() override {
    quiet_.End();
    app_ = nullptr;
    bvshell::SetProgramPaneBarFactory(nullptr);
    UiTest::TearDown();
  }
  BvCmpntPanel* Hosted() { return dynamic_cast<BvCmpntPanel*>(app_->GetMainWnd()->GetPanel2DBar()); }

  testsupport::QuietApp quiet_;
  bvshell::CPellmarkApp* app_ = nullptr;
};

TEST_F(PanelInProgram, TheExampleShowsItsPanelPane) {
  // Both panels have their pane; the 2D one is the document window.
  ASSERT_NE(dynamic_cast<BvCmpntPanel*>(app_->GetMainWnd()->GetPanel3DBar()), nullptr);
  BvCmpntPanel* pane = Hosted();
  ASSERT_NE(pane, nullptr);
  EXPECT_FALSE(pane->Is3DPane());
  EXPECT_EQ(app_->GetMainWnd()->HostedKind(), 1);
  ASSERT_TRUE(uitest::RunUntil([&] { return pane->Widget()->isVisible(); }, 5000));
  ASSERT_NE(pane->GetView(0), nullptr);
  EXPECT_TRUE(pane->GetView(0)->ViewWindow().IsWindowVisible());
  EXPECT_EQ(pane->GetView(0)->GetPanelKind(), 1);
  EXPECT_EQ(pane->ToolBar().Commands(), (std::vector<int>{-1, 0, 9649, 0, 0, 9433, 9431, 9432, 0, 0}));
  const RECT view = pane->GetView(0)->ViewWindow().GetWindowRect(), client = pane->GetClientRect();
  EXPECT_EQ(view.Width(), client.Width());
  EXPECT_GT(view.Height(), client.Height() / 2);
  // In pane mode 6 the pane can be neither closed nor floated.
  const auto features = pane->Dock()->features();
  EXPECT_FALSE(features & QDockWidget::DockWidgetClosable);
  EXPECT_FALSE(features & QDockWidget::DockWidgetFloatable);
  // The document's run switches the panes' run mode.
  app_->GetMainWnd()->SetRunMode(true);
  EXPECT_EQ(pane->RunMode(), true);
  EXPECT_EQ(app_->GetMainWnd()->PanelLayers(), (std::vector<int32_t>{1, 0}));
  app_->GetMainWnd()->SetRunMode(false);
  EXPECT_EQ(pane->RunMode(), false);
}

// The document hands the "panel2d"/"panel3d" elements of a project to the
// views by the component manager's view slots: the main frame finds the
// pane's view there and the view reads its settings.
TEST_F(PanelInProgram, ProjectPanelSettingsReachThePanesView) {
  BvCmpntPanel* pane = Hosted();
  ASSERT_NE(pane, nullptr);
  auto* view = dynamic_cast<ImageView*>(pane->GetView(0));
  ASSERT_NE(view, nullptr);
  bvshell::CMainFrame* frame = app_->GetMainWnd();
  int slot = -1;
  for (int i = 0; i < 8; ++i)
    if (frame->HasPanelView(i) && pane->Manager()->Gfx().GetViewWindow(i) == view->Image()) slot = i;
  ASSERT_GE(slot, 0);
  EXPECT_FALSE(frame->HasPanelView(8));
  static const char kSettings[] =
      "<root><panel2d shadows=\"0\" lighting=\"1\" brightness=\"16\">"
      "<background rgb=\"0x203040\" img=\"\" style=\"2\"/></panel2d></root>";
  // The settings records are the process's: the next tests get them back.
  struct Restore {
    PanelSettings saved = GetPanelSettings(kPanel2D);
    ~Restore() { SetPanelSettings(kPanel2D, saved); }
  } restore;
  CBvArchive archive;
  ASSERT_TRUE(archive.AttachBuffer(kSettings, CBvArchive::kLoad));
  ASSERT_TRUE(archive.BeginBlock("panel2d"));
  frame->ReadPanelSettings(slot, archive);
  archive.EndBlock("panel2d");
  EXPECT_EQ(view->Image()->GetBackColour(), 0x203040u);
  EXPECT_EQ(view->Image()->GetLighting(), 1);
  EXPECT_EQ(view->Image()->GetBrightness(), 16);
  // After the load the view builds its background and lights again.
  frame->AfterLoad(slot);
  // Slots without a view are passed over.
  frame->ReadPanelSettings(8, archive);
  frame->AfterLoad(-1);
}

// Shown beside the 2D panel, the 3D panel docks at the right at the width
// its bar was made with, not at the least its toolbar needs.
TEST_F(PanelInProgram, The3DPanelDocksAtAUsableWidth) {
  bvshell::CMainFrame* frame = app_->GetMainWnd();
  auto* pane = dynamic_cast<BvCmpntPanel*>(frame->GetPanel3DBar());
  ASSERT_NE(pane, nullptr);
  ASSERT_FALSE(pane->IsBarVisible());
  frame->SendMessage(WM_COMMAND, 7114);
  ASSERT_TRUE(pane->IsBarVisible());
  ASSERT_FALSE(pane->IsFloating());
  ASSERT_TRUE(uitest::RunUntil([&] { return pane->Widget()->isVisible(); }, 5000));
  QCoreApplication::processEvents();
  EXPECT_GE(pane->Dock()->width(), pane->DockedWidth() - 8);
  EXPECT_GE(pane->Widget()->width(), 200);
  // The hosted 2D panel keeps the rest.
  EXPECT_GT(Hosted()->Widget()->width(), pane->Widget()->width());
}

// The picture the view paints once the panel has settled: the graphics
// task has drawn two frames one after the other at the view's size, and
// they are the same (a frame drawn while the window was still being laid
// out, or before the components were built, is passed over). Null when it
// does not settle.
QImage SettledFrame(BvCmpntPanelImage& view, BvCmpntMan& manager) {
  QImage previous;
  for (int round = 0; round < 100; ++round) {
    const uint64_t seen = view.PresentedFrames();
    const bool drawn = uitest::RunUntil([&] {
      manager.MarkLayerDirty(view.GetLayer());
      return view.PresentedFrames() > seen + 1;
    }, 10000);
    if (!drawn) return {};
    // The last frame presented is painted.
    view.UpdateWindow();
    QCoreApplication::processEvents();
    const QImage painted = view.LastPaintedFrame().Image();
    const bvgl::ClientSize size = view.GetClientSize();
    if (!painted.isNull() && painted.width() == size.width && painted.height() == size.height &&
        painted == previous)
      return painted;
    previous = painted;
  }
  return {};
}

TEST_F(PanelInProgram, Screenshot) {
  if (QGuiApplication::platformName() != QLatin1String("xcb")) {
    if (std::getenv("BELVOR_REQUIRE_DISPLAY")) FAIL() << "no X server";
    GTEST_SKIP() << "needs an X server";
  }
  QWidget* main = app_->GetMainWnd()->Widget();
  ASSERT_TRUE(uitest::Exposed(main));
  BvCmpntPanel* pane = Hosted();
  ASSERT_NE(pane, nullptr);
  // The graphics task has drawn the settled view and the view painted it.
  auto* view = dynamic_cast<ImageView*>(pane->GetView(0));
  ASSERT_NE(view, nullptr);
  ASSERT_FALSE(SettledFrame(*view->Image(), *pane->Manager()).isNull());
  const QImage window = shottest::Grab(main);
  const QRect area(pane->Widget()->mapTo(main, QPoint(0, 0)), pane->Widget()->size());
  shottest::Compare(window.copy(area), "panels", "pane-tank");
}

}  // namespace
}  // namespace bvpnl
