// The data recorder pane in the running program: the example project
// opened through the application and run, with the pane docked in the main
// window. The pane shows a recorder of the test's own (two groups of traces,
// markers and a packet) so that its picture holds still while the project
// runs; under an X server a picture of the pane is compared with the
// stored one.
#include <gtest/gtest.h>

#include <QCursor>
#include <QDockWidget>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <QWindow>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include "app/wiring.h"
#include "base/text/convert.h"
#include "document/pellmarkdoc.h"
#include "instruments/scope/group.h"
#include "instruments/scope/manager.h"
#include "instruments/scope/stream.h"
#include "panels/scope/scopepanel.h"
#include "settings/profile/profilestore.h"
#include "support/quiet_app.h"
#include "support/screenshot.h"
#include "ui/shell/mainframe.h"
#include "ui/shell/pellmarkapp.h"
#include "ui/uitest.h"
#include "uiseam/appmessagebox.h"

namespace bvpnl {
namespace {

class ScopeInProgram : public uitest::UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    if (QGuiApplication::platformName() == QLatin1String("xcb") && QGuiApplication::primaryScreen())
      QCursor::setPos(QGuiApplication::primaryScreen()->geometry().bottomRight());
    ASSERT_TRUE(quiet_.Prepare("belvor-scope"));
    // The program's services: the run compiles and runs the example's
    // macros with the simulation calls.
    bvapp::InstallProgramServices();
    ASSERT_TRUE(quiet_.Start());
    app_ = quiet_.app.get();
    ASSERT_NE(app_->OpenDocumentFile(Utf8ToUtf16(BELVOR_EXAMPLE_PACKAGE)), nullptr);
    Fill();
  }
  void TearDown() override {
    if (CPellmarkDoc* doc = app_ ? app_->GetProjectDoc() : nullptr) doc->StopSimulation();
    if (BvScopePanel* pane = Pane()) {
      pane->SetManagerSource(nullptr);
      if (pane->Image()) pane->Image()->SetSimSource(&ProjectSimState);
    }
    quiet_.End();
    app_ = nullptr;
    UiTest::TearDown();
  }
  BvScopePanel* Pane() {
    return app_ ? dynamic_cast<BvScopePanel*>(app_->GetMainWnd()->GetPaneBar(bvdoc::kPaneRecorder)) : nullptr;
  }
  // Two groups: a ports stream with square steps and two analog ones (a
  // sine and a ramp) on a dark group; a slow square on a light one.
  void Fill() {
    // The pane's step when fully zoomed out (a change of step empties the
    // rings).
    recorder_.SetSampleStep(SampleStep(kZoomMin));
    recorder_.SetChip(bvscope::ChipShape{4, 4, 8});
    bvscope::BvScopeGroup* dark = recorder_.AddGroup(L"Tank", 0);
    dark->SetBackColor(0x302820);
    bvscope::BvScopeStream* clock = dark->AddStream(L"Pump");
    clock->AddPort(1 | (8u << 17), 0xFF, false, false);
    clock->SetLineColor(0x40FF40);
    bvscope::BvScopeStream* sine = dark->AddStream(L"Level");
    sine->SetLineColor(0x40C0FF);
    bvscope::BvScopeStream* ramp = dark->AddStream(L"Flow");
    ramp->SetLineColor(0xFF8080);
    bvscope::BvScopeGroup* light = recorder_.AddGroup(L"Valve", 0);
    light->SetBackColor(0xE0E0D0);
    bvscope::BvScopeStream* slow = light->AddStream(L"Open");
    slow->AddPort(2 | (8u << 17), 0xFF, false, false);
    slow->SetLineColor(0x2020A0);
    for (int i = 0; i < 512; ++i) {
      clock->Ring().Push((i / 24) % 2);
      sine->Ring().Push(0.5 + 0.4 * std::sin(i / 40.0));
      ramp->Ring().Push((i % 128) / 128.0);
      slow->Ring().Push((i / 100) % 2);
    }
  }

  bvscope::BvScopeManager recorder_;
  testsupport::QuietApp quiet_;
  bvshell::CPellmarkApp* app_ = nullptr;
};

TEST_F(ScopeInProgram, TheExampleDocksItsDataRecorderPaneByItsMode) {
  BvScopePanel* pane = Pane();
  ASSERT_NE(pane, nullptr);
  ASSERT_TRUE(uitest::RunUntil([&] { return pane->IsBarVisible(); }, 5000));
  ASSERT_NE(pane->Image(), nullptr);
  // Mode 3: docked, may float, may not be closed.
  EXPECT_FALSE(pane->IsFloating());
  const auto features = pane->Dock()->features();
  EXPECT_FALSE(features & QDockWidget::DockWidgetClosable);
  EXPECT_TRUE(features & QDockWidget::DockWidgetFloatable);
  // Docked at the bottom beside the console, it keeps the height it was
  // made with and half the width: the picture has room for its bands.
  const int third = app_->GetMainWnd()->Widget()->width() / 3;
  EXPECT_TRUE(uitest::RunUntil([&] { return pane->Dock()->width() > third; }, 5000)) << pane->Dock()->width();
  EXPECT_EQ(pane->Dock()->height(), pane->DockedHeight());
  EXPECT_GT(pane->Image()->GetClientSize().height, 0);
}

TEST_F(ScopeInProgram, Screenshot) {
  if (QGuiApplication::platformName() != QLatin1String("xcb")) {
    if (std::getenv("BELVOR_REQUIRE_DISPLAY")) FAIL() << "no X server";
    GTEST_SKIP() << "needs an X server";
  }
  QWidget* main = app_->GetMainWnd()->Widget();
  ASSERT_TRUE(uitest::Exposed(main));
  CPellmarkDoc* doc = app_->GetProjectDoc();
  ASSERT_NE(doc, nullptr);
  BvScopePanel* pane = Pane();
  ASSERT_NE(pane, nullptr);
  ASSERT_TRUE(uitest::RunUntil([&] { return pane->Widget()->isVisible(); }, 5000));
  // The test's recorder, with the clock held at tick 0.
  pane->SetManagerSource([this] { return &recorder_; });
  BvScopePanelImage* image = pane->Image();
  image->SetSimSource([] { return ScopeSimState(); });
  ASSERT_TRUE(doc->StartSimulation()) << (quiet_.boxes.Boxes().empty() ? std::string() : Utf16ToUtf8(quiet_.boxes.Boxes()[0].text));
  pane->OnCommand(scopecmd::kNewest);
  const double span = recorder_.GetSampleStep() * 512.0;
  image->markerTimes[0] = span * 0.25;
  image->markerTimes[1] = span * 0.6;
  bvscope::BvScopePacket packet;
  packet.start = static_cast<uint64_t>(-static_cast<int64_t>(span * 0.45));
  packet.duration = static_cast<uint32_t>(span * 0.1);
  packet.end = packet.start + packet.duration;
  packet.zoomFilter = 0xFFFFFFFF;
  recorder_.GetGroupAt(0)->GetStreamAt(0)->Packets().Insert(packet);
  pane->SendMessage(BvScopePanel::kMsgNotice, 1, 0);
  const uint64_t frames = image->FrameCount();
  ASSERT_TRUE(uitest::RunUntil([&] { return image->FrameCount() >= frames + 2; }, 5000));
  EXPECT_EQ(image->DrawnStreams(), 4);
  const QImage window = shottest::Grab(main);

  const QRect area(pane->Widget()->mapTo(main, QPoint(0, 0)), pane->Widget()->size());
  shottest::Compare(window.copy(area), "panels", "scope-pane");
}

}  // namespace
}  // namespace bvpnl
