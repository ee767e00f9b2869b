// The life-cycle events of components with the real dispatcher: the
// initialisation of a tree, children before their parent and nothing to the
// root, and a subtree added at run time that "Initialising", "Adding" or
// "Initialise" can refuse.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "components/events/events.h"
#include "components/manager/dispatcherevents.h"
#include "components/model/kinds.h"
#include "components/model/treewalk.h"
#include "support/event_doubles.h"
#include "support/hosted_manager.h"

namespace {

using cmpnttest::RecordingCmpnt;

// A recording component that is a whole component, as the added subtrees'
// components are.
class WholeCmpnt : public RecordingCmpnt {
 public:
  using RecordingCmpnt::RecordingCmpnt;
  bool IsComponent() const override { return true; }
};

class LifeCycle : public ::testing::Test {
 protected:
  void SetUp() override { RegisterBuiltInEvents(); }

  BvEventObject* Event(const char* name) { return FindEvent("Components", name); }
  template <class T = RecordingCmpnt>
  T* Make(const std::string& name, BvCmpnt* parent, std::vector<const char*> bound) {
    auto* c = new T(recorder, name);
    for (const char* event : bound) c->Bind(Event(event), std::wstring(event, event + std::strlen(event)));
    if (parent) man->LinkChild(c, parent);
    return c;
  }

  cmpnttest::Recorder recorder;
  std::unique_ptr<BvCmpntMan> man = std::make_unique<testsupport::HostedManager>(bvcmp::RealDispatcher());
};

TEST_F(LifeCycle, InitialisingRunsChildrenBeforeTheirParentAndSkipsTheRoot) {
  auto* binding = new BvCmpntEv;
  binding->event = Event("Initialise");
  binding->target = L"Initialise";
  man->GetRoot()->Events().Add(binding);
  BvCmpnt* a = Make("a", man->GetRoot(), {"Initialising", "Initialise"});
  Make("a1", a, {"Initialising", "Initialise"});
  RecordingCmpnt* a2 = Make("a2", a, {"Initialising", "Initialise"});
  Make("b", man->GetRoot(), {"Initialise"});
  a2->result = 1;  // refuses: its own "Initialise" is not sent, its parent's are
  // Whatever the dispatcher runs on the root is seen here.
  struct Seen {
    BvCmpnt* root;
    int count = 0;
  } seen{man->GetRoot()};
  BvEventDispatcher& dispatcher = static_cast<bvcmp::DispatcherEvents&>(man->Events()).Dispatcher();
  dispatcher.SetTraceHook(
      [](uint32_t, BvCmpnt* component, BvEventObject*, uint32_t, BVE_Var*, uint32_t, const BVE_Var*, uint32_t,
         uint32_t, uint32_t, void* user) {
        auto* s = static_cast<Seen*>(user);
        if (component == s->root) ++s->count;
      },
      &seen);

  EXPECT_TRUE(man->GetRoot()->RunInitialise(*man));
  dispatcher.ClearTraceHook();
  EXPECT_EQ(seen.count, 0);
  EXPECT_EQ(recorder.Names(), (std::vector<std::string>{"a1.Initialising", "a1.Initialise", "a2.Initialising",
                                                         "a.Initialising", "a.Initialise", "b.Initialise"}));
}

// What AddSubtree answers and does when each step accepts or refuses.
TEST_F(LifeCycle, AddingASubtreeRunsItsSequenceOrIsRefusedAndStaysUnlinked) {
  const struct {
    const char* what;
    std::vector<const char*> bound;  // the subtree root's events
    uint32_t rootResult, guardResult;
    int result;
    std::vector<std::string> sent;  // synchronously, in order
  } cases[] = {
      {"accepted", {"Initialising", "Initialise"}, 0, 0, 0,
       {"part.Initialising", "sub.Initialising", "guard.Adding", "sub.Initialise"}},
      {"refused by Initialising", {"Initialising"}, 1, 0, 2, {"part.Initialising", "sub.Initialising"}},
      {"refused by Adding", {"Initialise"}, 0, 1, 3, {"part.Initialising", "guard.Adding"}},
      {"refused by Initialise after the link", {"Initialise"}, 1, 0, 2,
       {"part.Initialising", "guard.Adding", "sub.Initialise"}},
  };
  RecordingCmpnt* guard = Make("guard", man->GetRoot(), {"Adding", "Added"});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto* sub = Make<WholeCmpnt>("sub", nullptr, c.bound);
    Make("part", sub, {"Initialising"});  // not a whole component: no "Adding" of its own
    sub->result = c.rootResult;
    guard->result = c.guardResult;
    const size_t before = recorder.Count();

    EXPECT_EQ(sub->AddSubtree(*man, man->GetRoot()), c.result);
    // An added subtree is announced by "Added", queued for the broadcast
    // worker after everything sent at once.
    // The added root is numbered among its new parent's children ("sub1").
    const std::string added = sub->GetName();
    EXPECT_TRUE(added.rfind("sub", 0) == 0 && added.size() > 3 && added != "sub") << added;
    std::vector<std::string> expected;
    for (const std::string& e : c.sent) expected.push_back(e.rfind("sub.", 0) == 0 ? added + e.substr(3) : e);
    if (c.result == 0) {
      expected.push_back("guard.Added");
      ASSERT_TRUE(recorder.WaitFor(before + expected.size()));
    }
    std::vector<std::string> names = recorder.Names();
    names.erase(names.begin(), names.begin() + before);
    EXPECT_EQ(names, expected);
    const std::vector<cmpnttest::MacroRun> runs = recorder.Runs();
    for (size_t i = before; i < runs.size(); ++i) {
      if (runs[i].macro == L"Adding" || runs[i].macro == L"Added") {
        EXPECT_EQ(runs[i].args, std::vector<std::string>{std::to_string(sub->GetHandle())});
      }
    }
    if (c.result != 0) {
      EXPECT_EQ(sub->Parent(), nullptr);
      delete sub;
      continue;
    }
    EXPECT_EQ(man->GetRoot()->LastChild(), sub);
    man->DeleteSubtree(sub);
  }
}

// Below an added root that is no whole component every node gets a unique
// name, against the panel and the names given before it; a whole
// component's children keep theirs.
TEST_F(LifeCycle, AnAddedGroupNamesEveryNodeBelowIt) {
  Make("led1", man->GetRoot(), {});
  const auto names = [](BvCmpnt* top) {
    std::vector<std::string> out;
    for (BvCmpnt* n = top; n; n = bvcmp::NextBelow(n, top, true)) out.push_back(n->GetName());
    return out;
  };
  const struct {
    bool wholeRoot;
    std::vector<std::string> expected;  // pre-order
  } cases[] = {
      {false, {"grp1", "led2", "lamp", "knob1", "knob2"}},
      {true, {"grp1", "led", "lamp", "knob", "knob"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.wholeRoot);
    BvCmpnt* grp = c.wholeRoot ? Make<WholeCmpnt>("grp", nullptr, {}) : Make("grp", nullptr, {});
    BvCmpnt* led = Make<WholeCmpnt>("led", grp, {});
    Make("lamp", led, {});
    Make("knob", grp, {});
    Make("knob", grp, {});
    ASSERT_EQ(grp->AddSubtree(*man, man->GetRoot()), 0);
    EXPECT_EQ(names(grp), c.expected);
    man->DeleteSubtree(grp);
  }
}

TEST_F(LifeCycle, ClosedownIsSentAndAnswered) {
  RecordingCmpnt* c = Make("c", man->GetRoot(), {"Closedown"});
  c->result = 4;
  EXPECT_EQ(c->RunClosedown(*man), 4u);
  EXPECT_EQ(recorder.Names(), std::vector<std::string>{"c.Closedown"});
}

}  // namespace
