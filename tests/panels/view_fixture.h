// What the panel view's end-to-end tests share: a top-level window in the
// pane's place with a double of the pane, a component manager whose
// graphics task draws on Mesa's software renderer (offscreen), and a view
// looking down on the panel.
#pragma once

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QImage>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "base/lock/timedlock.h"
#include "components/events/events.h"
#include "components/graphics/mangfx.h"
#include "components/manager/cmpntman.h"
#include "components/model/cmpnt.h"
#include "panels/view/panelhost.h"
#include "panels/view/panelimage.h"
#include "panels/view/viewsettings.h"
#include "support/hosted_manager.h"
#include "support/shape_panels.h"
#include "ui/uitest.h"
#include "uiseam/appmessagebox.h"

namespace viewtest {

inline constexpr int kWidth = 320, kHeight = 240;

// The pane: answers what the tests set and notes what the views ask.
class HostDouble : public bvpnl::PanelViewHost {
 public:
  bvui::Window* HostWindow() override { return window; }
  int32_t FirstViewKind() const override { return firstKind; }
  BvCmpntMan* Manager() override { return manager; }
  bool RunMode() const override { return runMode.load(); }
  bool CameraLocked() const override { return locked.load(); }
  void RedrawViews() override { ++redraws; }
  void PostPaneCommand(uint32_t command) override { commands.push_back(command); }
  void SetStatusText(const std::wstring& text) override { status = text; }

  bvui::Window* window = nullptr;
  BvCmpntMan* manager = nullptr;
  int32_t firstKind = bvpnl::kPanel3D;
  std::atomic<bool> runMode{false};
  std::atomic<bool> locked{false};
  std::atomic<int> redraws{0};
  std::vector<uint32_t> commands;
  std::wstring status;
};

class ViewFixture : public uitest::UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    previousBoxes = SetMessageBoxBackend(&boxes);
    bvpnl::ResetPanelSettingsForTest();
    RegisterBuiltInEvents();
    frame = std::make_unique<bvui::Window>();
    ASSERT_TRUE(frame->Create(nullptr, RECT{0, 0, kWidth, kHeight}));
    frame->ShowWindow(SW_SHOW);
    host.window = frame.get();
  }
  void TearDown() override {
    CloseAll();
    SetMessageBoxBackend(previousBoxes);
    UiTest::TearDown();
  }

  // The view, the manager and the window go, in that order.
  void CloseAll() {
    view.reset();
    man.reset();
    frame.reset();
  }

  // The panel tests/data/components/shapes.xml in a new manager, all of it
  // to be drawn.
  void LoadShapes() {
    man = std::make_unique<testsupport::HostedManager>();
    host.manager = man.get();
    ASSERT_TRUE(shapepanels::LoadPanelFile(*man, BELVOR_TEST_DATA_DIR "/components/shapes.xml"));
    man->Gfx().RequestRedraw(true);
  }

  // `view`, looking down on the panel from 400 above the origin, drawn by
  // the running graphics task.
  void OpenView() {
    view = std::make_unique<BvCmpntPanelImage>(&host);
    ASSERT_TRUE(view->CreateError().empty());
    BvCmpntGfxCtxt* context = view->GetContext();
    ASSERT_NE(context, nullptr);
    {
      ScopedLock task(man->TaskLock());
      context->current.eye = context->destination.eye = CPoint3D(0, 0, 400);
      context->current.target = context->destination.target = CPoint3D(0, 0, 0);
      context->SetPerspective(1);
      context->UpdateView();
    }
    man->ResumeGfxTask();
  }

  // Waits for a frame of `shown` (the fixture's view for null) painted
  // after everything asked so far, at the view's size.
  QImage NextPaintedFrame(BvCmpntPanelImage* shown = nullptr) {
    BvCmpntPanelImage& v = shown != nullptr ? *shown : *view;
    // A frame in flight may predate the change: wait for the one after it.
    const uint64_t seen = v.PresentedFrames();
    EXPECT_TRUE(uitest::RunUntil([&] {
      man->MarkLayerDirty(v.GetLayer());
      return v.PresentedFrames() > seen + 1;
    }, 60000));
    const bvgl::ClientSize size = v.GetClientSize();
    EXPECT_TRUE(uitest::RunUntil([&] {
      const QImage painted = v.LastPaintedFrame().Image();
      return !painted.isNull() && painted.width() == size.width && painted.height() == size.height;
    }, 60000));
    QCoreApplication::processEvents();
    return v.LastPaintedFrame().Image();
  }

  // Where the origin of a component shows in `view`.
  CPoint2D WindowPoint(const char* name) {
    CMatrix4D world;
    {
      ScopedLock tree(man->TreeLock());
      man->FindByName(name)->GetWorldTransform(world);
    }
    CPoint2D at;
    ScopedLock task(man->TaskLock());
    view->GetContext()->WorldToWindow(CPoint3D(world.m[12], world.m[13], world.m[14]), at);
    return at;
  }

  HeadlessMessageBox boxes;
  MessageBoxBackend* previousBoxes = nullptr;
  std::unique_ptr<BvCmpntMan> man;
  std::unique_ptr<bvui::Window> frame;
  HostDouble host;
  std::unique_ptr<BvCmpntPanelImage> view;
};

}  // namespace viewtest
