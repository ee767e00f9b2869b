// Events on a panel read by the component manager: probes loaded with the
// panel (their event bindings come from the archive) record every macro
// run; the manager's real dispatcher delivers posts in their order and
// native priority, throttles redraws, follows claims, walks scopes, runs
// timers by due time and tells a pending callback once when its component
// is purged.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "archive/archive.h"
#include "archive/archmapper.h"
#include "components/events/events.h"
#include "components/manager/dispatcherevents.h"
#include "components/model/kinds.h"
#include "../model/load_doubles.h"
#include "platform/sys/clock.h"
#include "platform/sys/file.h"
#include "support/event_doubles.h"
#include "support/hosted_manager.h"

namespace {

using cmpnttest::RecordingCmpnt;

cmpnttest::Recorder* g_recorder = nullptr;

// A component of class "probe" that records its macro runs.
class ProbeCmpnt : public RecordingCmpnt {
 public:
  ProbeCmpnt() : RecordingCmpnt(*g_recorder, "") {}
  const char* GetArchiveClass() const override { return "probe"; }
};

class ProbeMapper : public CBvArchiveMapper {
 public:
  ProbeMapper() : CBvArchiveMapper("component", ";probe;") {}

 protected:
  CBvArchiveObj* CreateObject() override { return new ProbeCmpnt; }
};

// A probe element with event bindings ("group/name=macro" pairs).
std::string Probe(const std::string& name, const std::vector<std::string>& bindings) {
  std::string events;
  for (const std::string& b : bindings) {
    const size_t slash = b.find('/'), eq = b.find('=');
    events += "<event class='" + b.substr(0, slash) + "' event='" + b.substr(slash + 1, eq - slash - 1) +
              "' target='" + b.substr(eq + 1) + "'/>";
  }
  return "<component class_type='probe' codename='" + name + "'" + cmpnttest::kPlace +
         "><properties/><values/><events>" + events + "</events><apis/><variables/></component>";
}

class PanelEvents : public ::testing::Test {
 protected:
  void SetUp() override {
    g_recorder = &recorder;
    CBvArchiveMapper::ClearLookup();
    RegisterBuiltInEvents();
    std::string bytes;
    ASSERT_TRUE(bvcmp::ReadWholeFile(BELVOR_TEST_DATA_DIR "/components/panel.xml", bytes));
    const size_t from = bytes.find("<root>") + 6, to = bytes.rfind("</root>");
    std::string panel = bytes.substr(from, to - from);
    // "deep" inside the group g1 after its pack; "a", "b" and "c" last
    // below the root. "c" handles nothing itself.
    const std::vector<std::string> all = {"Mouse/Click=OnClick", "System/User=OnUser",
                                          "Graphics/Redraw=OnRedraw", "Components/Property=OnProperty",
                                          "Connection/AnChange=OnAnChange"};
    const std::string pack =
        "visible=\"0\" interactive=\"0\"><properties/><values/><events/><apis/><variables/></component>";
    const size_t packEnd = panel.find(pack);
    ASSERT_NE(packEnd, std::string::npos);
    panel.insert(packEnd + pack.size(), Probe("deep", all));
    panel.insert(panel.rfind("</component>"), Probe("a", all) + Probe("b", all) + Probe("c", {}));
    const std::string xml = "<root><components>" + panel + "</components></root>";
    CBvArchive archive;
    ASSERT_TRUE(archive.AttachBuffer(xml.c_str(), CBvArchive::kLoad));
    man->Serialize(archive);
    ASSERT_NE(man->GetRoot(), nullptr);
    for (const char* path : {"panel.g1.deep", "panel.a", "panel.b", "panel.c"}) {
      probes.push_back(dynamic_cast<ProbeCmpnt*>(man->FindByPath(path)));
      ASSERT_NE(probes.back(), nullptr) << path;
    }
    deep = probes[0], a = probes[1], b = probes[2], c = probes[3];
    // Reading the panel posts it one redraw; every probe bound to it runs
    // it once before the tests start from a calm panel.
    ASSERT_TRUE(recorder.WaitFor(3)) << ::testing::PrintToString(recorder.Names());
    {
      ScopedLock hold(man->TreeLock());
      EXPECT_EQ(recorder.Count(), 3u);
    }
  }
  void TearDown() override {
    man.reset();
    g_recorder = nullptr;
    CBvArchiveMapper::ClearLookup();
  }

  BvEventDispatcher& Dispatcher() { return static_cast<bvcmp::DispatcherEvents&>(man->Events()).Dispatcher(); }
  // The "component.macro" names of the runs recorded from `from` on.
  std::vector<std::string> NamesFrom(size_t from) {
    const std::vector<std::string> names = recorder.Names();
    return std::vector<std::string>(names.begin() + std::min(from, names.size()), names.end());
  }
  std::vector<std::string> ComponentsFrom(size_t from) {
    std::vector<std::string> out;
    const std::vector<cmpnttest::MacroRun> runs = recorder.Runs();
    for (size_t i = from; i < runs.size(); ++i) out.push_back(runs[i].component);
    return out;
  }

  ProbeMapper mapper;
  cmpnttest::Recorder recorder;
  cmpnttest::LoadHostDouble loads;
  std::unique_ptr<BvCmpntMan> man = std::make_unique<testsupport::HostedManager>(bvcmp::RealDispatcher());
  std::vector<ProbeCmpnt*> probes;
  ProbeCmpnt* deep = nullptr;
  ProbeCmpnt* a = nullptr;
  ProbeCmpnt* b = nullptr;
  ProbeCmpnt* c = nullptr;

  BvEventObject* const click = FindEvent("Mouse", "Click");
  BvEventObject* const user = FindEvent("System", "User");
  BvEventObject* const redraw = FindEvent("Graphics", "Redraw");
  BvEventObject* const property = FindEvent("Components", "Property");
  BvEventObject* const anChange = FindEvent("Connection", "AnChange");
};

TEST_F(PanelEvents, PostsRunInOrderWithQueuedMessagesBeforeNativeEventsInTheirPriority) {
  const size_t from = recorder.Count();
  {
    // The message worker waits for the tree lock while everything is
    // posted, through the manager's builder.
    ScopedLock hold(man->TreeLock());
    for (BvEventObject* e : {redraw, property, property, anChange}) EXPECT_TRUE(Dispatcher().Post(0, a, e, ""));
    EXPECT_TRUE(Dispatcher().Post(0, a, click, "%d", {1}));
    EXPECT_TRUE(Dispatcher().Post(0, a, click, "%d", {2}));
    EXPECT_EQ(man->GetPending(a), bvcmp::kNativeRedraw | bvcmp::kNativeProperty | bvcmp::kNativeAnChange);
    EXPECT_FALSE(man->HasNoQueued(a));
    EXPECT_EQ(&Dispatcher().Messages(), static_cast<BvEventMessages*>(man.get()));
  }
  ASSERT_TRUE(recorder.WaitFor(from + 5));
  EXPECT_EQ(NamesFrom(from),
            (std::vector<std::string>{"a.OnClick", "a.OnClick", "a.OnProperty", "a.OnAnChange", "a.OnRedraw"}));
  EXPECT_EQ(recorder.Runs()[from + 1].args, std::vector<std::string>{"2"});
}

struct TraceCount {
  static void Hook(uint32_t, BvCmpnt*, BvEventObject*, uint32_t, BVE_Var*, uint32_t, const BVE_Var*, uint32_t,
                   uint32_t kind, uint32_t, void* user) {
    if (kind == bvcmp::kTracePosted) ++static_cast<TraceCount*>(user)->posted;
  }
  int posted = 0;
};

TEST_F(PanelEvents, APanelRedrawReachesEveryComponentOnceAndIsThrottledWhilePending) {
  TraceCount trace;
  Dispatcher().SetTraceHook(&TraceCount::Hook, &trace);
  // Past the 10 ms since the redraw that loading posted.
  bvsys::Sleep(11);
  const size_t from = recorder.Count();
  {
    ScopedLock hold(man->TreeLock());
    Dispatcher().PostThrottled(true, man->GetRoot(), redraw);
    const int first = trace.posted;
    // Each component of the panel with a redraw handler: the three probes
    // and the components loaded without bindings are skipped.
    EXPECT_EQ(first, 3);
    // Pending (and within 10 ms): dropped, for the subtree and for one.
    Dispatcher().PostThrottled(true, man->GetRoot(), redraw);
    Dispatcher().PostThrottled(false, a, redraw);
    EXPECT_EQ(trace.posted, first);
  }
  ASSERT_TRUE(recorder.WaitFor(from + 3));
  {
    ScopedLock hold(man->TreeLock());
    EXPECT_EQ(recorder.Count(), from + 3);
  }
  Dispatcher().ClearTraceHook();
  std::vector<std::string> names = NamesFrom(from);
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"a.OnRedraw", "b.OnRedraw", "deep.OnRedraw"}));
}

TEST_F(PanelEvents, AClaimSendsTheEventsOfAComponentToItsClaimant) {
  const size_t from = recorder.Count();
  c->SetEventRedirect(click, b->GetHandle());
  // By handle through the expression machine's view of the manager.
  man->Post(man->FindEvent(L"Mouse", L"Click"), c->GetHandle());
  ASSERT_TRUE(recorder.WaitFor(from + 1));
  uint32_t result = 0;
  b->result = 9;
  EXPECT_TRUE(Dispatcher().SendWithResult(0, c, click, &result, ""));
  EXPECT_EQ(result, 9u);
  // Released: c handles nothing, the post answers true and runs nothing.
  c->SetEventRedirect(click, 0);
  EXPECT_TRUE(Dispatcher().Post(0, c, click, ""));
  EXPECT_TRUE(Dispatcher().Post(0, a, click, ""));
  ASSERT_TRUE(recorder.WaitFor(from + 3));
  EXPECT_EQ(NamesFrom(from), (std::vector<std::string>{"b.OnClick", "b.OnClick", "a.OnClick"}));
}

TEST_F(PanelEvents, BroadcastsWalkTheLoadedTreeInTheirScope) {
  struct Case {
    int32_t scope;
    std::vector<uint32_t> results;  // deep, a, b
    std::vector<std::string> runs;
    uint32_t out;
  };
  // Pre-order over the panel: deep (in g1) comes before a and b.
  const std::vector<Case> cases = {
      {0x27, {0, 5, 0}, {"deep", "a"}, 5},
      {0x17, {1, 0, 1}, {"deep", "a"}, 0},
      {-1, {1, 0, 1}, {"deep", "a", "b"}, 1},
      {0x02, {0, 0, 0}, {"a", "b"}, 0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.scope);
    for (size_t i = 0; i < 3; ++i) probes[i]->result = k.results[i];
    const size_t from = recorder.Count();
    uint32_t out = 77;
    ASSERT_TRUE(Dispatcher().BroadcastNow(0, nullptr, k.scope, user, &out, ""));
    EXPECT_EQ(ComponentsFrom(from), k.runs);
    EXPECT_EQ(out, k.out);
  }
  // Queued, step by step: the root's children before the group's.
  const size_t from = recorder.Count();
  ASSERT_TRUE(Dispatcher().Broadcast(3, nullptr, -1, user, "%d", {6}));
  ASSERT_TRUE(recorder.WaitFor(from + 3));
  EXPECT_EQ(ComponentsFrom(from), (std::vector<std::string>{"a", "b", "deep"}));
  EXPECT_EQ(recorder.Runs().back().args, std::vector<std::string>{"6"});
}

struct CallbackLog {
  static void Callback(BvEventDispatcher&, BvEventQueueItem&, uint32_t fired) {
    (fired ? instance->fired : instance->dropped)++;
  }
  static inline CallbackLog* instance = nullptr;
  int fired = 0;
  int dropped = 0;
};

TEST_F(PanelEvents, TimersRunByDueTimeAndAPurgedComponentsCallbackIsToldOnce) {
  CallbackLog log;
  CallbackLog::instance = &log;
  const size_t from = recorder.Count();
  {
    ScopedLock hold(man->TreeLock());
    EXPECT_TRUE(Dispatcher().PostDelayed(0, a, click, 50, ""));
    EXPECT_TRUE(Dispatcher().PostDelayed(0, b, click, 10, ""));
    EXPECT_TRUE(Dispatcher().PostCallback(0, deep, &CallbackLog::Callback, 60000, ""));
  }
  ASSERT_TRUE(recorder.WaitFor(from + 2));
  EXPECT_EQ(NamesFrom(from), (std::vector<std::string>{"b.OnClick", "a.OnClick"}));
  // The group holding "deep" goes to the garbage bin and is purged.
  man->MoveToGarbage(deep->Parent());
  man->GarbagePurge();
  EXPECT_EQ(log.dropped, 1);
  EXPECT_EQ(log.fired, 0);
  EXPECT_EQ(man->FindByPath("panel.g1"), nullptr);
  CallbackLog::instance = nullptr;
}

}  // namespace
