// The manager with the real event dispatcher: a panel read from a
// "components" element gets events sent, posted, broadcast and timed through
// the manager's tree lock, and the manager closes with work still queued.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "archive/archive.h"
#include "components/events/events.h"
#include "components/manager/dispatcherevents.h"
#include "components/model/kinds.h"
#include "../model/load_doubles.h"
#include "platform/sys/file.h"
#include "support/event_doubles.h"
#include "support/hosted_manager.h"

namespace {

using cmpnttest::RecordingCmpnt;

class ManagerDispatch : public ::testing::Test {
 protected:
  void SetUp() override {
    RegisterBuiltInEvents();
    std::string bytes;
    ASSERT_TRUE(bvcmp::ReadWholeFile(BELVOR_TEST_DATA_DIR "/components/panel.xml", bytes));
    const size_t from = bytes.find("<root>") + 6, to = bytes.rfind("</root>");
    const std::string xml = "<root><components>" + bytes.substr(from, to - from) + "</components></root>";
    CBvArchive archive;
    ASSERT_TRUE(archive.AttachBuffer(xml.c_str(), CBvArchive::kLoad));
    man->Serialize(archive);
    ASSERT_NE(man->GetRoot(), nullptr);
    ASSERT_NE(man->GetRoot()->FirstChild(), nullptr);
    // Two probes below the loaded panel: one under the root, one nested in
    // the panel's first component.
    outer = new RecordingCmpnt(recorder, "outer");
    inner = new RecordingCmpnt(recorder, "inner");
    man->LinkChild(outer, man->GetRoot());
    man->LinkChild(inner, man->GetRoot()->FirstChild());
    outer->Bind(click, L"OnClick");
    inner->Bind(click, L"OnClick");
  }

  BvEventDispatcher& Dispatcher() {
    return static_cast<bvcmp::DispatcherEvents&>(man->Events()).Dispatcher();
  }

  cmpnttest::LoadHostDouble loads;
  cmpnttest::Recorder recorder;
  std::unique_ptr<BvCmpntMan> man = std::make_unique<testsupport::HostedManager>(bvcmp::RealDispatcher());
  BvEventObject* const click = FindEvent("Mouse", "Click");
  RecordingCmpnt* outer = nullptr;
  RecordingCmpnt* inner = nullptr;
};

TEST_F(ManagerDispatch, EventsReachTheLoadedPanelThroughEveryRoute) {
  // Through the expression machine's view of the manager: by handle.
  man->Post(reinterpret_cast<BvCmpntMan::EventId>(click), inner->GetHandle());
  ASSERT_TRUE(recorder.WaitFor(1));
  // Sent at once on this thread, under the manager's tree lock.
  uint32_t result = 7;
  outer->result = 42;
  EXPECT_TRUE(Dispatcher().SendWithResult(0, outer, click, &result, "%d", {5}));
  EXPECT_EQ(result, 42u);
  // Broadcast over the whole panel from its root, then timed.
  EXPECT_TRUE(Dispatcher().Broadcast(0, nullptr, bvcmp::kScopeSubtree, click, ""));
  ASSERT_TRUE(recorder.WaitFor(4));
  EXPECT_TRUE(Dispatcher().PostDelayed(0, inner, click, 1, ""));
  ASSERT_TRUE(recorder.WaitFor(5));
  const auto names = recorder.Names();
  EXPECT_EQ(names[0], "inner.OnClick");
  EXPECT_EQ(names[1], "outer.OnClick");
  EXPECT_EQ(names[4], "inner.OnClick");
  // The component lock of the dispatcher is the manager's tree lock.
  EXPECT_EQ(&Dispatcher().ComponentLock(), &man->TreeLock());
}

TEST_F(ManagerDispatch, ClosingWithQueuedWorkEndsTheWorkersWithoutWaiting) {
  // Work queued for later and a redraw of the whole panel are dropped when
  // the manager closes; nothing runs on a deleted component.
  EXPECT_TRUE(Dispatcher().PostDelayed(0, inner, click, 60000, ""));
  for (int i = 0; i < 100; ++i) Dispatcher().Post(0, outer, click, "");
  man.reset();
  EXPECT_LE(recorder.Count(), 100u);
}

}  // namespace
