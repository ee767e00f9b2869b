// The event dispatcher and the component's event handling: messages from
// format letters, sends, posts with their native priority and throttling,
// claims, scopes, timers, removal of components with queued work, the
// trace hook and the collector on the idle message worker.
#include "components/events/dispatcher.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "components/handles/handles.h"
#include "support/event_doubles.h"

using cmpnttest::MacroRun;
using cmpnttest::RecordingCmpnt;

namespace {

BvEventObject* Ev(const char* group, const char* name) {
  RegisterBuiltInEvents();
  BvEventObject* e = FindEvent(group, name);
  EXPECT_NE(e, nullptr) << group << "." << name;
  return e;
}

class Dispatching : public ::testing::Test {
 protected:
  void SetUp() override {
    dispatcher = std::make_unique<BvEventDispatcher>(host);
    host.dispatcher = dispatcher.get();
    root = Make("root");
    host.root = root;
  }
  void TearDown() override {
    dispatcher->Stop();
    delete root;
    host.dispatcher = nullptr;
    dispatcher.reset();
  }

  RecordingCmpnt* Make(const std::string& name, BvCmpnt* parent = nullptr) {
    auto* c = new RecordingCmpnt(rec, name);
    if (parent) host.LinkChild(parent, c, nullptr);
    return c;
  }
  // Deletes a component while no worker is inside a delivery.
  void Delete(BvCmpnt* c) {
    ScopedLock hold(host.TreeLock());
    delete c;
  }

  cmpnttest::EventHostDouble host;
  cmpnttest::InstalledTreeHost installed{&host};
  cmpnttest::Recorder rec;
  std::unique_ptr<BvEventDispatcher> dispatcher;
  RecordingCmpnt* root = nullptr;

  BvEventObject* const click = Ev("Mouse", "Click");
  BvEventObject* const drag = Ev("Mouse", "Drag");
  BvEventObject* const user = Ev("System", "User");
  BvEventObject* const timer = Ev("System", "Timer");
  BvEventObject* const redraw = Ev("Graphics", "Redraw");
  BvEventObject* const property = Ev("Components", "Property");
  BvEventObject* const anChange = Ev("Connection", "AnChange");
};

// ---- messages from format letters ----------------------------------------------------------

struct FormatCase {
  const char* formats;
  std::vector<BvEventArg> values;
  std::vector<uint32_t> types;
  std::vector<std::string> texts;
};

TEST_F(Dispatching, MessagesTakeOneArgumentPerFormatLetter) {
  const std::vector<FormatCase> cases = {
      {"%h %u", {7u, 9u}, {0x420, 0x420}, {"7", "9"}},
      // A letter that names no format uses a position and takes no value.
      {"%q%d", {-5}, {0x820}, {"-5"}},
      {"%x%d", {0xFFFFFFFFu, -1}, {0x420, 0x820}, {"4294967295", "-1"}},
      {"%f %F %e", {1.5f, 2.25, -0.5}, {0x1020, 0x1020, 0x1020}, {"1.500000", "2.250000", "-0.500000"}},
      {"%c%s%w", {"abc", L"d\u00e9f", static_cast<const wchar_t*>(nullptr)},
       {0x20000208u, 0x20000208u, 0x20000208u}, {"abc", "d\xC3\xA9" "f", ""}},
      // Text outside "%" pairs is ignored; at most eight positions.
      {"a%d b %d", {1, 2}, {0x820, 0x820}, {"1", "2"}},
      {"%d%d%d%d%d%d%d%d%d", {1, 2, 3, 4, 5, 6, 7, 8, 9},
       std::vector<uint32_t>(8, 0x820), {"1", "2", "3", "4", "5", "6", "7", "8"}},
      {"%q%q%q%q%q%q%q%q%d", {1}, {}, {}},
      // A value missing from the list gives a zero argument.
      {"%d%u", {4}, {0x820, 0x420}, {"4", "0"}},
      {"%", {}, {}, {}},
      // Numbers around texts keep their order.
      {"%d%c%u%w%f", {-3, "t", 4u, L"w", 0.25f}, {0x820, 0x20000208u, 0x420, 0x20000208u, 0x1020},
       {"-3", "t", "4", "w", "0.250000"}},
  };
  // A posted message keeps its numbers packed until it is read: it reads
  // as the one built at once.
  for (const bool packed : {false, true})
  for (const FormatCase& c : cases) {
    SCOPED_TRACE(c.formats);
    SCOPED_TRACE(packed ? "packed" : "built at once");
    BVE_Var result(0x1020u, 0u);
    // An initializer list cannot be built at run time: pass the values
    // through a message built from the array form of each case.
    const auto build = [&](BvEventArgs values) {
      return packed ? BvEventMsg::BuildPacked(root, 3, click, &result, c.formats, values)
                    : dispatcher->Messages().BuildMessage(root, 3, click, &result, c.formats, values);
    };
    BvEventMsg* message = nullptr;
    switch (c.values.size()) {
      case 0:
        message = build({});
        break;
      case 1:
        message = build({c.values[0]});
        break;
      case 2:
        message = build({c.values[0], c.values[1]});
        break;
      case 3:
        message = build({c.values[0], c.values[1], c.values[2]});
        break;
      case 5:
        message = build({c.values[0], c.values[1], c.values[2], c.values[3], c.values[4]});
        break;
      default:
        message = build({c.values[0], c.values[1], c.values[2], c.values[3], c.values[4], c.values[5], c.values[6],
                         c.values[7], c.values[8]});
    }
    ASSERT_NE(message, nullptr);
    EXPECT_EQ(result.Type(), 0x420u);
    EXPECT_EQ(BvEventMsg::GetResult(message), 0u);
    std::vector<uint32_t> types;
    std::vector<std::string> texts;
    const BvEventMsg& read = *message;
    const uint32_t count = read.ArgCount();
    for (uint32_t i = 0; i < count; ++i) {
      const BVE_Var& v = read.Args()[i];
      std::string text;
      if (v.IsText(false))
        text = v.ToString();
      else
        v.FormatText(text, 0, -1, true);
      types.push_back(v.Type());
      texts.push_back(text);
    }
    EXPECT_EQ(types, c.types);
    EXPECT_EQ(texts, c.texts);
    dispatcher->Messages().ReleaseMessage(message);
  }
}

TEST_F(Dispatching, ArgumentArraysAreCutAtEight) {
  std::vector<BVE_Var> args;
  for (int i = 0; i < 10; ++i) args.emplace_back(i);
  BvEventMsg* message = dispatcher->Messages().BuildMessageArgs(root, 0, click, nullptr, 10, args.data());
  EXPECT_EQ(message->ArgCount(), 8u);
  EXPECT_EQ(message->args[7].GetSigned(0, false, false), 7);
  dispatcher->Messages().ReleaseMessage(message);
}

// ---- sending at once ----------------------------------------------------------------------------

TEST_F(Dispatching, SendRunsTheHandlerBeforeItReturns) {
  root->Bind(click, L"OnClick");
  root->result = 42;
  BVE_Var result;
  ASSERT_TRUE(dispatcher->Send(5, root, click, &result, "%d", {17}));
  ASSERT_EQ(rec.Count(), 1u);
  const MacroRun run = rec.Runs()[0];
  EXPECT_EQ(run.macro, L"OnClick");
  EXPECT_EQ(run.sender, 5u);
  EXPECT_EQ(run.args, std::vector<std::string>{"17"});
  EXPECT_EQ(result.GetUnsigned(0, false), 42u);

  uint32_t out = 99;
  ASSERT_TRUE(dispatcher->SendWithResult(0, root, click, &out, ""));
  EXPECT_EQ(out, 42u);
  // Nothing handles the event: the out value stays.
  out = 99;
  EXPECT_TRUE(dispatcher->SendWithResult(0, root, drag, &out, ""));
  EXPECT_EQ(out, 99u);

  EXPECT_FALSE(dispatcher->Send(0, nullptr, click, nullptr, ""));
  EXPECT_FALSE(dispatcher->Send(0, root, nullptr, nullptr, ""));
  EXPECT_FALSE(dispatcher->SendRaw(0, nullptr, click, nullptr, 0, nullptr));
}

TEST_F(Dispatching, SendRawPassesTheCallersArguments) {
  root->Bind(click, L"OnClick");
  BVE_Var args[2] = {BVE_Var(1u), BVE_Var(std::string("x"))};
  ASSERT_TRUE(dispatcher->SendRaw(8, root, click, nullptr, 2, args));
  ASSERT_EQ(rec.Count(), 1u);
  EXPECT_EQ(rec.Runs()[0].args, (std::vector<std::string>{"1", "x"}));
  EXPECT_EQ(rec.Runs()[0].sender, 8u);
}

TEST_F(Dispatching, ARunMarksItsBindingBusyAndTypesTheResultEvenWhenTheMacroCannotRun) {
  root->Bind(click, L"OnClick");
  bool busyInside = false;
  root->during = [&](RecordingCmpnt& c, const std::wstring&) { c.HasEventHandler(click, 0, busyInside); };
  dispatcher->Send(0, root, click, nullptr, "");
  EXPECT_TRUE(busyInside);
  bool busy = true;
  EXPECT_TRUE(root->HasEventHandler(click, 0, busy));
  EXPECT_FALSE(busy);
  bool untouched = true;
  EXPECT_FALSE(root->HasEventHandler(drag, 0, untouched));
  EXPECT_TRUE(untouched);

  // A component without a runtime binds the event but cannot run a macro.
  auto* plain = new BvCmpnt;
  host.LinkChild(root, plain, nullptr);
  auto* binding = new BvCmpntEv;
  binding->event = click;
  binding->target = L"OnClick";
  plain->Events().Add(binding);
  BVE_Var result(-1);
  ASSERT_TRUE(dispatcher->SendRaw(0, plain, click, &result, 0, nullptr));
  EXPECT_EQ(result.Type(), 0x420u);
  EXPECT_EQ(result.GetUnsigned(0, false), 0xFFFFFFFFu);
  EXPECT_EQ(binding->running, 0);
}

TEST_F(Dispatching, TheCurrentEventOfANestedSendIsTheInnerOne) {
  root->Bind(click, L"OnClick");
  root->Bind(drag, L"OnDrag");
  std::vector<std::string> seen;
  root->during = [&](RecordingCmpnt& c, const std::wstring& macro) {
    if (macro == L"OnClick") dispatcher->Send(0, &c, drag, nullptr, "%d%d", {1, 2});
    uint32_t count = 0;
    BVE_Var* args = nullptr;
    const BvEventObject* current = c.GetCurrentEvent(count, args);
    seen.push_back(current->Name() + std::to_string(count));
  };
  dispatcher->Send(0, root, click, nullptr, "%d", {1});
  EXPECT_EQ(seen, (std::vector<std::string>{"Drag2", "Click1"}));
  uint32_t count = 7;
  BVE_Var dummy;
  BVE_Var* args = &dummy;
  EXPECT_EQ(root->GetCurrentEvent(count, args), nullptr);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(args, nullptr);
}

// ---- posting ----------------------------------------------------------------------------------------

TEST_F(Dispatching, QueuedMessagesRunBeforeNativeEventsInTheirPriority) {
  for (BvEventObject* e : {click, redraw, property, anChange})
    root->Bind(e, L"On" + std::wstring(e->Name().begin(), e->Name().end()));
  {
    // The message worker waits for the lock while everything is posted.
    ScopedLock hold(host.TreeLock());
    EXPECT_TRUE(dispatcher->Post(0, root, redraw, ""));
    EXPECT_TRUE(dispatcher->Post(0, root, property, ""));
    // A second post of a pending native event is dropped, and still true.
    EXPECT_TRUE(dispatcher->Post(0, root, property, ""));
    EXPECT_TRUE(dispatcher->Post(0, root, anChange, ""));
    EXPECT_TRUE(dispatcher->Post(0, root, click, "%d", {1}));
    EXPECT_TRUE(dispatcher->Post(0, root, click, "%d", {2}));
    EXPECT_EQ(dispatcher->Messages().GetPending(root), bvcmp::kNativeRedraw | bvcmp::kNativeProperty | bvcmp::kNativeAnChange);
  }
  ASSERT_TRUE(rec.WaitFor(5));
  EXPECT_EQ(rec.Names(), (std::vector<std::string>{"root.OnClick", "root.OnClick", "root.OnProperty",
                                                   "root.OnAnChange", "root.OnRedraw"}));
  EXPECT_EQ(rec.Runs()[1].args, std::vector<std::string>{"2"});
}

TEST_F(Dispatching, ANativePostMadeWhileItRunsRunsItAgain) {
  root->Bind(property, L"OnProperty");
  int runs = 0;
  int nesting = -1;
  root->during = [&](RecordingCmpnt& c, const std::wstring&) {
    nesting = c.GetPropertyEventNesting();
    if (++runs == 1) dispatcher->Post(0, &c, property, "");
  };
  dispatcher->Post(0, root, property, "");
  ASSERT_TRUE(rec.WaitFor(2));
  // The handler records before it goes on: wait for its end on the lock.
  ScopedLock hold(host.TreeLock());
  EXPECT_EQ(nesting, 1);
  EXPECT_EQ(root->GetPropertyEventNesting(), 0);
}

TEST_F(Dispatching, PostsFollowClaimsAndAnswerFalseWithoutComponentEventOrAfterStop) {
  RecordingCmpnt* a = Make("a", root);
  RecordingCmpnt* b = Make("b", root);
  b->Bind(click, L"OnClick");
  a->SetEventRedirect(click, b->GetHandle());
  ASSERT_TRUE(dispatcher->Post(1, a, click, "%u", {3u}));
  ASSERT_TRUE(rec.WaitFor(1));
  EXPECT_EQ(rec.Names(), std::vector<std::string>{"b.OnClick"});
  // Nothing handles the event: true, nothing queued.
  EXPECT_TRUE(dispatcher->Post(0, a, drag, ""));
  EXPECT_FALSE(dispatcher->Post(0, nullptr, click, ""));
  EXPECT_FALSE(dispatcher->Post(0, a, nullptr, ""));
  dispatcher->Stop();
  EXPECT_FALSE(dispatcher->Post(0, b, click, ""));
  EXPECT_FALSE(dispatcher->Broadcast(0, b, -1, click, ""));
  EXPECT_FALSE(dispatcher->StartTimer(0, b, 0, BVE_Var(1u)));
}

TEST_F(Dispatching, RedrawPostsAreThrottledByTenTicks) {
  root->Bind(redraw, L"OnRedraw");
  RecordingCmpnt* child = Make("child", root);
  child->Bind(redraw, L"OnRedraw");
  const auto pendingAfterPost = [&](uint32_t tick, bool subtree, BvCmpnt* c) {
    ScopedLock hold(host.TreeLock());
    host.tick = tick;
    dispatcher->PostThrottled(subtree, root, redraw);
    return dispatcher->Messages().GetPending(c) != 0;
  };
  EXPECT_TRUE(pendingAfterPost(1000, false, root));
  ASSERT_TRUE(rec.WaitFor(1));
  EXPECT_FALSE(pendingAfterPost(1005, false, root));  // within 10 ticks
  EXPECT_FALSE(pendingAfterPost(1010, false, root));
  EXPECT_TRUE(pendingAfterPost(1011, false, root));
  ASSERT_TRUE(rec.WaitFor(2));
  {
    // Still pending: a post after the 10 ticks is dropped as well.
    ScopedLock hold(host.TreeLock());
    host.tick = 2000;
    dispatcher->PostThrottled(false, root, redraw);
    EXPECT_TRUE(root->IsRedrawPending());
    host.tick = 2020;
    dispatcher->PostThrottled(false, root, redraw);
    EXPECT_EQ(dispatcher->Messages().GetPending(root), bvcmp::kNativeRedraw);
  }
  ASSERT_TRUE(rec.WaitFor(3));
  // The subtree form: the child too, and the whole post is dropped within
  // 10 ticks of the last one of the subtree.
  EXPECT_TRUE(pendingAfterPost(3000, true, child));
  ASSERT_TRUE(rec.WaitFor(5));
  EXPECT_FALSE(pendingAfterPost(3008, true, child));
  EXPECT_EQ(rec.Count(), 5u);
}

TEST_F(Dispatching, TheFirstRedrawMarksItsRunAndChangesTheGraphicsOnce) {
  root->Bind(redraw, L"OnRedraw");
  root->SetStateFlags(root->GetStateFlags() | bvcmp::kStateGraphicsBuilt);
  host.invalidated.clear();
  dispatcher->Send(0, root, redraw, nullptr, "");
  dispatcher->Send(0, root, redraw, nullptr, "");
  EXPECT_EQ(rec.Count(), 2u);
  EXPECT_TRUE(root->GetStateFlags() & bvcmp::kStateRedrawRun);
  ScopedLock hold(host.TreeLock());
  EXPECT_EQ(host.invalidated, std::vector<BvCmpnt*>{root});
}

// ---- claims -------------------------------------------------------------------------------------------

TEST_F(Dispatching, ClaimsKeepTheFirstTargetUntilReleased) {
  RecordingCmpnt* a = Make("a", root);
  a->SetEventRedirect(click, 11);
  a->SetEventRedirect(click, 13);
  EXPECT_EQ(a->GetEventRedirect(click), 11u);
  a->SetEventRedirect(drag, 0);  // releasing what has no entry
  EXPECT_EQ(a->GetClaimCount(), 1);
  a->SetEventRedirect(click, 0);
  EXPECT_EQ(a->GetClaimCount(), 0);
  EXPECT_EQ(a->GetEventRedirect(click), 0u);
  a->SetEventRedirect(click, 13);
  EXPECT_EQ(a->GetEventRedirect(click), 13u);
}

TEST_F(Dispatching, TheHandlerIsFoundAlongClaims) {
  RecordingCmpnt* a = Make("a", root);
  RecordingCmpnt* b = Make("b", root);
  RecordingCmpnt* c = Make("c", root);
  c->Bind(click, L"OnClick");
  struct Case {
    const char* what;
    std::vector<std::pair<RecordingCmpnt*, uint32_t>> claims;
    BvCmpnt* handler;
  };
  const std::vector<Case> cases = {
      {"own binding", {}, c},
      {"chain", {{a, b->GetHandle()}, {b, c->GetHandle()}}, c},
      {"claim of itself", {{a, a->GetHandle()}}, nullptr},
      {"unknown handle", {{a, 0x7FFFFFF1u}}, nullptr},
      {"cycle", {{a, b->GetHandle()}, {b, a->GetHandle()}}, nullptr},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    for (RecordingCmpnt* x : {a, b}) x->SetEventRedirect(click, 0);
    for (auto [from, to] : k.claims) from->SetEventRedirect(click, to);
    BvCmpnt* start = k.claims.empty() ? c : a;
    EXPECT_EQ(start->FindEventHandler(click, 0), k.handler);
  }
}

// ---- scopes -----------------------------------------------------------------------------------------------

TEST_F(Dispatching, BroadcastsAtOnceStopByTheirResult) {
  // root -> a (-> a1), b, c
  RecordingCmpnt* a = Make("a", root);
  RecordingCmpnt* a1 = Make("a1", a);
  RecordingCmpnt* b = Make("b", root);
  RecordingCmpnt* c = Make("c", root);
  for (RecordingCmpnt* x : {root, a, a1, b, c}) x->Bind(user, L"OnUser");
  struct Case {
    int32_t scope;
    BvCmpnt* start;
    std::vector<uint32_t> results;  // root, a, a1, b, c
    std::vector<std::string> runs;
    uint32_t out;
  };
  const std::vector<Case> cases = {
      {0x27, root, {0, 0, 5, 0, 0}, {"root", "a", "a1"}, 5},
      {0x17, root, {1, 2, 3, 0, 1}, {"root", "a", "a1", "b"}, 0},
      {-1, root, {1, 0, 1, 0, 1}, {"root", "a", "a1", "b", "c"}, 1},
      {0x03, nullptr, {0, 0, 0, 0, 0}, {"root", "a", "b", "c"}, 0},
      {0x02, a, {0, 0, 0, 0, 0}, {"a1"}, 0},
      {0x08, a1, {0, 0, 0, 0, 0}, {"a", "root"}, 0},
      {0x28, a1, {0, 4, 0, 0, 0}, {"a"}, 4},
      // With children in scope, ancestors are not run.
      {0x0A, a, {0, 0, 0, 0, 0}, {"a1"}, 0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.scope);
    const std::vector<RecordingCmpnt*> all = {root, a, a1, b, c};
    for (size_t i = 0; i < all.size(); ++i) all[i]->result = k.results[i];
    const size_t before = rec.Count();
    uint32_t out = 77;
    ASSERT_TRUE(dispatcher->BroadcastNow(0, k.start, k.scope, user, &out, ""));
    std::vector<std::string> names;
    const std::vector<MacroRun> runs = rec.Runs();
    for (size_t i = before; i < runs.size(); ++i) names.push_back(runs[i].component);
    EXPECT_EQ(names, k.runs);
    EXPECT_EQ(out, k.out);
  }
}

TEST_F(Dispatching, ARunWithoutResultVariableNeverStops) {
  RecordingCmpnt* a = Make("a", root);
  RecordingCmpnt* b = Make("b", root);
  for (RecordingCmpnt* x : {a, b}) {
    x->Bind(user, L"OnUser");
    x->result = 1;
  }
  ScopedLock hold(host.TreeLock());
  BvEventMsg* message = dispatcher->Messages().BuildMessage(root, 0, user, nullptr, "", {});
  root->RunScoped(*dispatcher, 0x22, *message);
  dispatcher->Messages().ReleaseMessage(message);
  EXPECT_EQ(rec.Names(), (std::vector<std::string>{"a.OnUser", "b.OnUser"}));
}

TEST_F(Dispatching, AQueuedBroadcastReachesTheSubtreeStepByStep) {
  RecordingCmpnt* a = Make("a", root);
  RecordingCmpnt* a1 = Make("a1", a);
  RecordingCmpnt* b = Make("b", root);
  for (RecordingCmpnt* x : {root, a, a1, b}) x->Bind(user, L"OnUser");
  ASSERT_TRUE(dispatcher->Broadcast(4, nullptr, -1, user, "%d", {6}));
  ASSERT_TRUE(rec.WaitFor(4));
  std::vector<std::string> names;
  for (const MacroRun& r : rec.Runs()) {
    names.push_back(r.component);
    EXPECT_EQ(r.args, std::vector<std::string>{"6"});
    EXPECT_EQ(r.sender, 4u);
  }
  EXPECT_EQ(names, (std::vector<std::string>{"root", "a", "b", "a1"}));
}

// A queued broadcast reaches the components a broadcast at once reaches,
// scope by scope (children and descendants without the start among them).
TEST_F(Dispatching, AQueuedBroadcastReachesWhatOneAtOnceReaches) {
  RecordingCmpnt* a = Make("a", root);
  RecordingCmpnt* a1 = Make("a1", a);
  RecordingCmpnt* b = Make("b", root);
  for (RecordingCmpnt* x : {root, a, a1, b}) x->Bind(user, L"OnUser");
  const auto sorted = [this](size_t from) {
    std::vector<std::string> names;
    const std::vector<MacroRun> runs = rec.Runs();
    for (size_t i = from; i < runs.size(); ++i) names.push_back(runs[i].component);
    std::sort(names.begin(), names.end());
    return names;
  };
  for (int32_t scope : {0x07, 0x06, 0x05, 0x03, 0x02, 0x01}) {
    SCOPED_TRACE(scope);
    size_t before = rec.Count();
    ASSERT_TRUE(dispatcher->BroadcastNow(0, root, scope, user, nullptr, ""));
    const std::vector<std::string> atOnce = sorted(before);
    before = rec.Count();
    ASSERT_TRUE(dispatcher->Broadcast(0, root, scope, user, ""));
    ASSERT_TRUE(rec.WaitFor(before + atOnce.size()));
    // Nothing more comes later.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(sorted(before), atOnce);
  }
}

TEST_F(Dispatching, ABroadcastKeepsItsOwnMessageWhenAnEarlierOneIsDropped) {
  RecordingCmpnt* a = Make("a", root);
  RecordingCmpnt* b = Make("b", root);
  a->Bind(click, L"OnClick");
  b->Bind(drag, L"OnDrag");
  b->Bind(click, L"OnClick");
  {
    ScopedLock hold(host.TreeLock());
    dispatcher->Broadcast(0, a, 1, click, "%d", {1});
    dispatcher->Broadcast(0, b, 1, drag, "%d", {2});
    host.UnlinkChild(a);
    delete a;  // drops the first broadcast
  }
  ASSERT_TRUE(rec.WaitFor(1));
  const MacroRun run = rec.Runs()[0];
  EXPECT_EQ(run.component + "." + std::string(run.macro.begin(), run.macro.end()), "b.OnDrag");
  EXPECT_EQ(run.args, std::vector<std::string>{"2"});
}

// Posts and queued broadcasts for several components wait while the
// workers are kept out; removing some drops exactly their items on both
// workers (the root's include the broadcasts that start nowhere), and what
// is queued later still runs.
TEST_F(Dispatching, RemovingComponentsDropsExactlyTheirQueuedItems) {
  struct Case {
    std::vector<std::string> removed;
    std::vector<std::string> runs;  // sorted
  };
  const std::vector<Case> cases = {
      {{}, {"a:1", "a:3", "a:6", "b:2", "b:5", "root:4", "root:7"}},
      {{"b"}, {"a:1", "a:3", "a:6", "root:4", "root:7"}},
      {{"a"}, {"b:2", "b:5", "root:4", "root:7"}},
      {{"root"}, {"a:1", "a:3", "a:6", "b:2", "b:5"}},
      {{"a", "b"}, {"root:4", "root:7"}},
      {{"b", "root", "a"}, {}},
  };
  root->Bind(user, L"OnUser");
  RecordingCmpnt* z = Make("z", root);
  z->Bind(user, L"OnUser");
  int round = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.removed));
    RecordingCmpnt* a = Make("a", root);
    RecordingCmpnt* b = Make("b", root);
    for (RecordingCmpnt* x : {a, b}) x->Bind(user, L"OnUser");
    const size_t before = rec.Count();
    {
      ScopedLock hold(host.TreeLock());
      dispatcher->Post(0, a, user, "%d", {1});
      dispatcher->Post(0, b, user, "%d", {2});
      dispatcher->Post(0, a, user, "%d", {3});
      dispatcher->Broadcast(0, nullptr, bvcmp::kScopeSelf, user, "%d", {4});
      dispatcher->Broadcast(0, b, bvcmp::kScopeSelf, user, "%d", {5});
      dispatcher->Broadcast(0, a, bvcmp::kScopeSelf, user, "%d", {6});
      dispatcher->Post(0, root, user, "%d", {7});
      for (const std::string& name : c.removed) {
        if (name == "root") {
          dispatcher->RemoveComponent(root);
          // Its queued message stays with it: taken back here so that a
          // later round does not run it.
          BvEventMsg::Release(dispatcher->Messages().TakeQueued(root));
        } else {
          RecordingCmpnt*& x = name == "a" ? a : b;
          host.UnlinkChild(x);
          delete x;
          x = nullptr;
        }
      }
    }
    // Each worker runs its queue in order: once the last post and the last
    // broadcast ran, so did everything queued before them.
    const int marker = 100 + round++;
    dispatcher->Post(0, z, user, "%d", {marker});
    dispatcher->Broadcast(0, z, bvcmp::kScopeSelf, user, "%d", {marker});
    ASSERT_TRUE(rec.WaitFor(before + c.runs.size() + 2));
    std::vector<std::string> runs;
    const std::vector<MacroRun> all = rec.Runs();
    for (size_t i = before; i < all.size(); ++i)
      if (all[i].component != "z") runs.push_back(all[i].component + ":" + all[i].args.at(0));
    std::sort(runs.begin(), runs.end());
    EXPECT_EQ(runs, c.runs);
    EXPECT_EQ(all.size(), before + c.runs.size() + 2);
    for (RecordingCmpnt* x : {a, b})
      if (x) Delete(x);
  }
}

// ---- timers ---------------------------------------------------------------------------------------------------

TEST_F(Dispatching, TimersRunInDueOrderEqualDueTicksNewestFirst) {
  root->Bind(timer, L"OnTimer");
  {
    ScopedLock hold(host.TreeLock());
    host.tick = 5000;
    ASSERT_TRUE(dispatcher->StartTimer(0, root, 50, BVE_Var(1u)));
    ASSERT_TRUE(dispatcher->StartTimer(0, root, 10, BVE_Var(2u)));
    ASSERT_TRUE(dispatcher->StartTimer(0, root, 10, BVE_Var(3u)));
    host.tick = 5010;  // the 10 ms items are due exactly now
  }
  ASSERT_TRUE(rec.WaitFor(2));
  host.tick = 5050;
  ASSERT_TRUE(rec.WaitFor(3));
  std::vector<std::string> values;
  for (const MacroRun& r : rec.Runs()) values.push_back(r.args.at(0));
  EXPECT_EQ(values, (std::vector<std::string>{"3", "2", "1"}));
}

TEST_F(Dispatching, TimersStartedInDueOrderKeepItAndAnEqualDueTickGoesFirst) {
  root->Bind(timer, L"OnTimer");
  {
    ScopedLock hold(host.TreeLock());
    host.tick = 7000;
    const std::pair<uint32_t, unsigned> timers[] = {{10, 1}, {20, 2}, {30, 3}, {30, 4}, {40, 5}};
    for (auto [delay, id] : timers) ASSERT_TRUE(dispatcher->StartTimer(0, root, delay, BVE_Var(id)));
    host.tick = 7040;  // every one is due
  }
  ASSERT_TRUE(rec.WaitFor(5));
  std::vector<std::string> values;
  for (const MacroRun& r : rec.Runs()) values.push_back(r.args.at(0));
  EXPECT_EQ(values, (std::vector<std::string>{"1", "2", "4", "3", "5"}));
}

TEST_F(Dispatching, StopTimerDropsOnlyTheDeliveriesOfItsId) {
  root->Bind(timer, L"OnTimer");
  {
    ScopedLock hold(host.TreeLock());
    host.tick = 100;
    dispatcher->StartTimer(0, root, 20, BVE_Var(1u));
    dispatcher->StartTimer(0, root, 20, BVE_Var(2u));
    dispatcher->StartTimer(0, root, 30, BVE_Var(3u));
    dispatcher->StopTimer(root, 1);
    host.tick = 200;
  }
  ASSERT_TRUE(rec.WaitFor(2));
  std::vector<std::string> values;
  for (const MacroRun& r : rec.Runs()) values.push_back(r.args.at(0));
  EXPECT_EQ(values, (std::vector<std::string>{"2", "3"}));
}

// Timers of several components interleaved in the queue: stopping some in
// the middle, at the head and at the tail, removing a component, then
// starting more, leaves the rest in due order.
TEST_F(Dispatching, StoppedAndRemovedTimersLeaveTheOthersInDueOrder) {
  RecordingCmpnt* a = Make("a", root);
  RecordingCmpnt* b = Make("b", root);
  RecordingCmpnt* gone = Make("gone", root);
  for (RecordingCmpnt* c : {a, b, gone}) c->Bind(timer, L"OnTimer");
  {
    ScopedLock hold(host.TreeLock());
    host.tick = 1000;
    const std::tuple<RecordingCmpnt*, uint32_t, unsigned> started[] = {
        {a, 10, 1}, {b, 20, 2}, {gone, 25, 3}, {a, 30, 4}, {b, 40, 5}, {a, 50, 6}, {gone, 60, 7}, {b, 70, 8}};
    for (auto [c, delay, id] : started) ASSERT_TRUE(dispatcher->StartTimer(0, c, delay, BVE_Var(id)));
    dispatcher->StopTimer(a, 1);  // the head
    dispatcher->StopTimer(a, 4);  // the middle
    dispatcher->StopTimer(b, 8);  // the tail
    dispatcher->StopTimer(b, 6);  // another component's id: nothing
    dispatcher->RemoveComponent(gone);
    // After the removals: at the new tail, between two, before all.
    ASSERT_TRUE(dispatcher->StartTimer(0, a, 80, BVE_Var(9u)));
    ASSERT_TRUE(dispatcher->StartTimer(0, b, 45, BVE_Var(10u)));
    ASSERT_TRUE(dispatcher->StartTimer(0, b, 5, BVE_Var(11u)));
    host.tick = 1100;
  }
  ASSERT_TRUE(rec.WaitFor(6));
  std::vector<std::string> values;
  for (const MacroRun& r : rec.Runs()) values.push_back(r.component + ":" + r.args.at(0));
  EXPECT_EQ(values, (std::vector<std::string>{"b:11", "b:2", "b:5", "b:10", "a:6", "a:9"}));
}

TEST_F(Dispatching, AHandlerThatStopsItsOwnTimerKeepsItsArguments) {
  root->Bind(timer, L"OnTimer");
  std::string seenAfterStop;
  root->during = [&](RecordingCmpnt& c, const std::wstring&) {
    dispatcher->StopTimer(&c, 9);
    dispatcher->RemoveComponent(&c);
    uint32_t count = 0;
    BVE_Var* args = nullptr;
    c.GetCurrentEvent(count, args);
    if (count == 1) args[0].FormatText(seenAfterStop, 0, -1, true);
  };
  dispatcher->StartTimer(0, root, 0, BVE_Var(9u));
  ASSERT_TRUE(rec.WaitFor(1));
  ScopedLock hold(host.TreeLock());
  EXPECT_EQ(seenAfterStop, "9");
}

// Records the calls of the callback below.
struct CallbackLog {
  std::mutex m;
  std::condition_variable cv;
  std::vector<std::pair<std::string, uint32_t>> calls;  // component, fired
  bool requeue = false;
  bool requeued = true;
  BvEventDispatcher* dispatcher = nullptr;
};
CallbackLog* gLog = nullptr;

void LogCallback(BvEventDispatcher& d, BvEventQueueItem& item, uint32_t fired) {
  if (fired && gLog->requeue) {
    d.RemoveComponent(item.component);
    gLog->requeued = d.PostCallback(0, item.component, LogCallback, 0, "");
  }
  std::lock_guard<std::mutex> hold(gLog->m);
  gLog->calls.emplace_back(item.component->GetName() + ":" + std::to_string(item.message->ArgCount()), fired);
  gLog->cv.notify_all();
}

TEST_F(Dispatching, RemovingAComponentTellsItsPendingCallbackOnce) {
  CallbackLog log;
  gLog = &log;
  RecordingCmpnt* a = Make("a", root);
  ASSERT_TRUE(dispatcher->PostCallback(0, a, LogCallback, 100000, "%d", {1}));
  EXPECT_FALSE(dispatcher->PostCallback(0, a, nullptr, 0, ""));
  Delete(a);
  dispatcher->RemoveComponent(nullptr);
  std::lock_guard<std::mutex> hold(log.m);
  EXPECT_EQ(log.calls, (std::vector<std::pair<std::string, uint32_t>>{{"a:1", 0}}));
  gLog = nullptr;
}

// A tree going as a whole: the items of every component go at once,
// whatever rounds they were queued in, each callback told once; the components
// deleted after it find nothing of theirs left, and the workers run on.
TEST_F(Dispatching, RemovingEveryComponentDropsTheQueuedRoundsOfAllOnce) {
  CallbackLog log;
  gLog = &log;
  std::vector<RecordingCmpnt*> made;
  for (int i = 0; i < 40; ++i) made.push_back(Make("c" + std::to_string(i), root));
  {
    ScopedLock hold(host.TreeLock());
    for (int round = 1; round <= 3; ++round)
      for (RecordingCmpnt* c : made) ASSERT_TRUE(dispatcher->PostCallback(0, c, LogCallback, 0, "%d", {round}));
    dispatcher->RemoveComponent(nullptr);
    for (RecordingCmpnt* c : made) {
      host.UnlinkChild(c);
      delete c;
    }
  }
  {
    std::lock_guard<std::mutex> logHold(log.m);
    std::vector<std::pair<std::string, uint32_t>> expected;
    for (int round = 1; round <= 3; ++round)
      for (int i = 0; i < 40; ++i) expected.emplace_back("c" + std::to_string(i) + ":1", 0);
    std::vector<std::pair<std::string, uint32_t>> calls = log.calls;
    std::sort(calls.begin(), calls.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(calls, expected);
  }
  gLog = nullptr;
  // The queue still serves the components that stay.
  root->Bind(user, L"OnUser");
  const size_t before = rec.Count();
  dispatcher->Post(0, root, user, "%d", {9});
  ASSERT_TRUE(rec.WaitFor(before + 1));
}

TEST_F(Dispatching, ACallbackWhoseItemIsDroppedWhileItRunsQueuesNothingMore) {
  CallbackLog log;
  log.requeue = true;
  gLog = &log;
  RecordingCmpnt* a = Make("a", root);
  ASSERT_TRUE(dispatcher->PostCallback(0, a, LogCallback, 0, "%d", {1}));
  {
    std::unique_lock<std::mutex> hold(log.m);
    ASSERT_TRUE(log.cv.wait_for(hold, std::chrono::seconds(20), [&] { return !log.calls.empty(); }));
  }
  ScopedLock hold(host.TreeLock());
  EXPECT_FALSE(log.requeued);
  std::lock_guard<std::mutex> logHold(log.m);
  EXPECT_EQ(log.calls, (std::vector<std::pair<std::string, uint32_t>>{{"a:1", 1}}));
  gLog = nullptr;
}

TEST_F(Dispatching, StoppingTellsQueuedCallbacksAndRefusesLaterWork) {
  CallbackLog log;
  gLog = &log;
  ASSERT_TRUE(dispatcher->PostCallback(0, root, LogCallback, 100000, ""));
  dispatcher->Stop();
  EXPECT_EQ(log.calls, (std::vector<std::pair<std::string, uint32_t>>{{"root:0", 0}}));
  EXPECT_FALSE(dispatcher->PostCallback(0, root, LogCallback, 0, ""));
  gLog = nullptr;
}

// ---- trace hook --------------------------------------------------------------------------------------------

struct TraceSeen {
  uint32_t sender;
  BvCmpnt* component;
  BvEventObject* event;
  uint32_t count;
  uint32_t kind;
  uint32_t extra;
  bool operator==(const TraceSeen&) const = default;
};

void Traced(uint32_t sender, BvCmpnt* component, BvEventObject* event, uint32_t, BVE_Var*, uint32_t count,
            const BVE_Var*, uint32_t, uint32_t kind, uint32_t extra, void* user) {
  static_cast<std::vector<TraceSeen>*>(user)->push_back({sender, component, event, count, kind, extra});
}

TEST_F(Dispatching, TheTraceHookSeesEveryDeliveryWithItsKind) {
  root->Bind(click, L"OnClick");
  root->Bind(redraw, L"OnRedraw");
  std::vector<TraceSeen> seen;
  dispatcher->SetTraceHook(Traced, &seen);
  {
    ScopedLock hold(host.TreeLock());
    dispatcher->Send(1, root, click, nullptr, "%d", {1});
    dispatcher->Post(2, root, click, "%d%d", {1, 2});
    dispatcher->Post(2, root, redraw, "");  // native: no message
    dispatcher->BroadcastNow(3, root, 1, click, nullptr, "");
    dispatcher->PostDelayed(4, root, click, 250, "");
    dispatcher->Broadcast(5, root, -1, click, "");
    dispatcher->PostCallback(6, root, LogCallback, 100000, "");  // not traced
    dispatcher->ClearTraceHook();
    dispatcher->Post(7, root, click, "");
  }
  const std::vector<TraceSeen> expected = {
      {1, root, click, 1, bvcmp::kTraceSent, 0},          {2, root, click, 2, bvcmp::kTracePosted, 0},
      {0, root, nullptr, 0, bvcmp::kTracePosted, 0},      {3, root, click, 0, bvcmp::kTraceBroadcastNow, 1},
      {4, root, click, 0, bvcmp::kTraceTimed, 250},       {5, root, click, 0, bvcmp::kTraceBroadcastQueued, 7},
  };
  EXPECT_EQ(seen, expected);
  CallbackLog log;
  gLog = &log;
  dispatcher->Stop();
  gLog = nullptr;
}

// ---- the idle message worker collects -----------------------------------------------------------------

class ReleasedProbe : public BvHandleObject {
 public:
  ReleasedProbe(std::mutex& m, std::condition_variable& cv, bool& released) : m_(m), cv_(cv), released_(released) {}
  void OnRelease() override {
    std::lock_guard<std::mutex> hold(m_);
    released_ = true;
    cv_.notify_all();
  }

 private:
  std::mutex& m_;
  std::condition_variable& cv_;
  bool& released_;
};

TEST_F(Dispatching, TheIdleMessageWorkerCollectsUnreferencedHandleObjects) {
  std::mutex m;
  std::condition_variable cv;
  bool released = false;
  (new ReleasedProbe(m, cv, released))->Register();
  std::unique_lock<std::mutex> hold(m);
  EXPECT_TRUE(cv.wait_for(hold, std::chrono::seconds(20), [&] { return released; }));
}

// ---- many threads ------------------------------------------------------------------------------------------

TEST_F(Dispatching, ThreadsPostAndSendWhileComponentsComeAndGo) {
  constexpr int kComponents = 24;
  std::vector<uint32_t> handles;
  for (int i = 0; i < kComponents; ++i) {
    RecordingCmpnt* c = Make("c" + std::to_string(i), root);
    c->Bind(click, L"OnClick");
    c->Bind(property, L"OnProperty");
    handles.push_back(c->GetHandle());
  }
  root->Bind(click, L"OnClick");
  std::atomic<bool> done{false};
  // Resolves a handle and delivers under the tree lock, as macros do.
  const auto deliver = [&](int seed) {
    for (int i = 0; i < 300; ++i) {
      ScopedLock hold(host.TreeLock());
      BvCmpnt* c = CmpntFromHandle(handles[size_t(seed + i) % handles.size()]);
      if (!c) continue;
      switch ((seed + i) % 5) {
        case 0:
          dispatcher->Post(0, c, click, "%d", {i});
          break;
        case 1:
          dispatcher->Send(0, c, click, nullptr, "%d", {i});
          break;
        case 2:
          dispatcher->Post(0, c, property, "");
          break;
        case 3:
          dispatcher->Broadcast(0, c, -1, click, "");
          break;
        default:
          dispatcher->PostDelayed(0, c, click, 0, "%s", {L"t"});
      }
    }
  };
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) threads.emplace_back(deliver, t * 7);
  threads.emplace_back([&] {
    // Claims change and components go while the others deliver.
    for (int i = 0; i < kComponents / 2 && !done; ++i) {
      ScopedLock hold(host.TreeLock());
      auto* victim = static_cast<RecordingCmpnt*>(CmpntFromHandle(handles[size_t(i) * 2]));
      auto* claimer = static_cast<RecordingCmpnt*>(CmpntFromHandle(handles[size_t(i) * 2 + 1]));
      if (claimer) claimer->SetEventRedirect(property, root->GetHandle());
      if (victim) {
        host.UnlinkChild(victim);
        delete victim;
      }
    }
  });
  for (std::thread& t : threads) t.join();
  done = true;
  // Everything queued is delivered: a last post comes after all of it.
  std::mutex m;
  std::condition_variable cv;
  bool last = false;
  {
    ScopedLock hold(host.TreeLock());
    root->Bind(drag, L"OnDrag");
    root->during = [&](RecordingCmpnt&, const std::wstring& macro) {
      if (macro != L"OnDrag") return;
      std::lock_guard<std::mutex> hold(m);
      last = true;
      cv.notify_all();
    };
  }
  dispatcher->Post(0, root, drag, "");
  std::unique_lock<std::mutex> hold(m);
  EXPECT_TRUE(cv.wait_for(hold, std::chrono::seconds(20), [&] { return last; }));
}

}  // namespace

namespace {

// Every post has to wake the message worker or find it awake: each thread
// waits for the run of its post before it posts again, so no later post
// can deliver one that was left behind.
TEST_F(Dispatching, EveryPostRunsWithoutALaterOneToWakeTheWorker) {
  constexpr int kThreads = 4;
  constexpr int kRounds = 400;
  std::vector<RecordingCmpnt*> targets;
  std::vector<std::atomic<int>> runs(kThreads);
  for (int t = 0; t < kThreads; ++t) {
    RecordingCmpnt* c = Make("t" + std::to_string(t), root);
    c->Bind(user, L"OnUser");
    c->during = [&runs, t](RecordingCmpnt&, const std::wstring&) { runs[size_t(t)].fetch_add(1); };
    targets.push_back(c);
  }
  std::vector<std::thread> threads;
  std::atomic<int> stuck{0};
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < kRounds; ++i) {
        dispatcher->Post(0, targets[size_t(t)], user, "%d", {i});
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (runs[size_t(t)].load() <= i) {
          if (std::chrono::steady_clock::now() > until) {
            stuck.fetch_add(1);
            return;
          }
          std::this_thread::yield();
        }
      }
    });
  for (std::thread& th : threads) th.join();
  EXPECT_EQ(stuck.load(), 0);
  EXPECT_EQ(rec.Count(), size_t(kThreads * kRounds));
}


// A thread posting while the message worker works through its queue gets
// the lock between two items, not only once the whole queue is done. The
// poster is seen waiting only through the lock, which the timer worker
// also waits for now and then: the case is tried until the poster was the
// one waiting (a worker that keeps the lock for its whole queue never
// lets it in between).
TEST_F(Dispatching, APostingThreadGetsInBetweenQueuedItems) {
  dispatcher->SetDrainHold(std::chrono::microseconds(0));
  struct Seen {
    BvCmpnt* z = nullptr;
    std::vector<std::string> order;  // under the tree lock
  } seen;
  dispatcher->SetTraceHook(
      [](uint32_t, BvCmpnt* component, BvEventObject*, uint32_t, BVE_Var*, uint32_t, const BVE_Var*, uint32_t,
         uint32_t kind, uint32_t, void* user) {
        auto* s = static_cast<Seen*>(user);
        if (component == s->z && kind == bvcmp::kTracePosted) s->order.push_back("post z");
      },
      &seen);
  bool between = false;
  for (int attempt = 0; attempt < 20 && !between; ++attempt) {
    RecordingCmpnt* a = Make("a", root);
    RecordingCmpnt* b = Make("b", root);
    RecordingCmpnt* z = Make("z", root);
    for (RecordingCmpnt* c : {a, b, z}) c->Bind(user, L"OnUser");
    std::mutex m;
    std::condition_variable cv;
    bool inA = false, releaseA = false;
    std::atomic<bool> posting{false};
    a->during = [&](RecordingCmpnt&, const std::wstring&) {
      std::unique_lock<std::mutex> hold(m);
      inA = true;
      cv.notify_all();
      cv.wait(hold, [&] { return releaseA; });
      seen.order.push_back("a");
    };
    b->during = [&](RecordingCmpnt&, const std::wstring&) { seen.order.push_back("b"); };
    const size_t before = rec.Count();
    {
      // Queued in one hold, so that the worker finds both.
      ScopedLock hold(host.TreeLock());
      seen.z = z;
      seen.order.clear();
      dispatcher->Post(0, a, user, nullptr);
      dispatcher->Post(0, b, user, nullptr);
    }
    {
      std::unique_lock<std::mutex> hold(m);
      cv.wait(hold, [&] { return inA; });
    }
    std::thread poster([&] {
      posting.store(true);
      dispatcher->Post(0, z, user, nullptr);
    });
    while (!posting.load() || !host.TreeLock().Contended()) std::this_thread::yield();
    {
      std::lock_guard<std::mutex> hold(m);
      releaseA = true;
    }
    cv.notify_all();
    poster.join();
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (rec.Count() < before + 3 && std::chrono::steady_clock::now() < until) std::this_thread::yield();
    ScopedLock hold(host.TreeLock());
    ASSERT_EQ(seen.order.size(), 3u);
    between = seen.order == std::vector<std::string>{"a", "post z", "b"};
    for (BvCmpnt* c : {static_cast<BvCmpnt*>(a), static_cast<BvCmpnt*>(b), static_cast<BvCmpnt*>(z)}) delete c;
  }
  EXPECT_TRUE(between);
  dispatcher->ClearTraceHook();
}

// Posts made while a handler runs on the message worker do not wait for
// it, and each runs once, in order, without a later post to wake the
// worker; when the handler removes their component, they go with it and
// none runs on the removed component.
TEST_F(Dispatching, PostsMadeWhileAHandlerRunsRunInOrderOrGoWithTheirComponent) {
  constexpr int kPosts = 50;
  for (const bool removeInHandler : {false, true}) {
    SCOPED_TRACE(removeInHandler ? "the handler removes the target" : "the target stays");
    RecordingCmpnt* busy = Make("busy", root);
    RecordingCmpnt* target = Make("target", root);
    RecordingCmpnt* later = Make("later", root);
    for (RecordingCmpnt* c : {busy, target, later}) c->Bind(user, L"OnUser");
    std::atomic<bool> running{false};
    std::atomic<bool> posted{false};
    std::atomic<bool> postedWhileRunning{false};
    std::atomic<bool> finished{false};
    busy->during = [&](RecordingCmpnt&, const std::wstring&) {
      running.store(true);
      // A poster kept waiting for the lock never gets done: the handler
      // then gives up after a while and the posts run after it.
      const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
      while (!posted.load() && std::chrono::steady_clock::now() < until) std::this_thread::yield();
      postedWhileRunning.store(posted.load());
      if (removeInHandler) {
        host.UnlinkChild(target);
        delete target;
      }
      finished.store(true);
    };
    const size_t before = rec.Count();
    dispatcher->Post(0, busy, user, "");
    while (!running.load()) std::this_thread::yield();
    for (int i = 0; i < kPosts; ++i) dispatcher->Post(0, target, user, "%d", {i});
    posted.store(true);
    // The run is recorded before the handler's own work.
    while (!finished.load()) std::this_thread::yield();
    const size_t expected = before + 1 + (removeInHandler ? 0 : kPosts);
    ASSERT_TRUE(rec.WaitFor(expected));
    EXPECT_TRUE(postedWhileRunning.load());
    if (removeInHandler) {
      // A later post runs after whatever was queued before it.
      dispatcher->Post(0, later, user, "");
      ASSERT_TRUE(rec.WaitFor(expected + 1));
    }
    const std::vector<MacroRun> runs = rec.Runs();
    std::vector<std::string> seen;
    for (size_t i = before; i < runs.size(); ++i)
      if (runs[i].component == "target") seen.push_back(runs[i].args.at(0));
    std::vector<std::string> want;
    if (!removeInHandler)
      for (int i = 0; i < kPosts; ++i) want.push_back(std::to_string(i));
    EXPECT_EQ(seen, want);
    if (!removeInHandler) Delete(target);
    Delete(later);
    Delete(busy);
  }
}

// A poster that posts while a handler runs without end gets only so far
// ahead of the worker: later posts wait for the lock rather than pile up.
// Once the handler returns, every post runs, in order.
TEST_F(Dispatching, PostsHandedOverToABusyWorkerAreBounded) {
  constexpr int kPosts = 3 * BvEventThread::kMostHandedOver;
  RecordingCmpnt* busy = Make("busy", root);
  RecordingCmpnt* target = Make("target", root);
  for (RecordingCmpnt* c : {busy, target}) c->Bind(user, L"OnUser");
  std::atomic<bool> running{false};
  std::atomic<bool> release{false};
  busy->during = [&](RecordingCmpnt&, const std::wstring&) {
    running.store(true);
    while (!release.load()) std::this_thread::yield();
  };
  dispatcher->Post(0, busy, user, "");
  while (!running.load()) std::this_thread::yield();
  std::atomic<int> posted{0};
  std::thread poster([&] {
    for (int i = 0; i < kPosts; ++i) {
      dispatcher->Post(0, target, user, "%d", {i});
      posted.fetch_add(1);
    }
  });
  // Far more time than the posts take when nothing holds them back.
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
  while (posted.load() < kPosts && std::chrono::steady_clock::now() < until) std::this_thread::yield();
  EXPECT_LE(posted.load(), BvEventThread::kMostHandedOver + 1);
  release.store(true);
  poster.join();
  ASSERT_TRUE(rec.WaitFor(size_t(kPosts) + 1));
  const std::vector<MacroRun> runs = rec.Runs();
  std::vector<std::string> seen, want;
  for (const MacroRun& r : runs)
    if (r.component == "target") seen.push_back(r.args.at(0));
  for (int i = 0; i < kPosts; ++i) want.push_back(std::to_string(i));
  EXPECT_EQ(seen, want);
}

// A poster that never pauses: the worker, which waits for a burst to end
// before it takes the lock, still handles the posts while they go on, in
// the order they were made. The poster stops once it has seen 50 runs.
// A burst of posts and broadcast steps (a project's opening queues a few
// for each of its components) takes room for its items while it waits; once
// the message and broadcast workers have handled it, they keep the room of
// a short queue only, and the next burst runs in full again.
TEST_F(Dispatching, WorkersGiveBackTheRoomOfABurstOnceItIsHandled) {
  constexpr int kChildren = 3000;
  std::vector<RecordingCmpnt*> children;
  for (int i = 0; i < kChildren; ++i) {
    children.push_back(Make("c" + std::to_string(i), root));
    children.back()->Bind(user, L"OnUser");
    children.back()->Bind(click, L"OnClick");
  }
  const size_t kept = BvEventThread::kKeptItemBlocks;
  for (int round = 1; round <= 2; ++round) {
    SCOPED_TRACE(round);
    {
      ScopedLock hold(host.TreeLock());
      for (RecordingCmpnt* c : children) ASSERT_TRUE(dispatcher->Post(0, c, user, "%d", {round}));
      ASSERT_TRUE(dispatcher->Broadcast(0, nullptr, -1, click, ""));
      EXPECT_GT(dispatcher->ItemBlockCount(0), kept);
    }
    ASSERT_TRUE(rec.WaitFor(size_t(2 * kChildren * round)));
    // The workers trim once they find their queues empty.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while ((dispatcher->ItemBlockCount(0) > kept || dispatcher->ItemBlockCount(2) > kept) &&
           std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    EXPECT_EQ(dispatcher->ItemBlockCount(0), kept);
    EXPECT_EQ(dispatcher->ItemBlockCount(2), kept);
  }
  std::map<std::string, int> runs;
  for (const MacroRun& r : rec.Runs()) ++runs[r.component];
  ASSERT_EQ(runs.size(), size_t(kChildren));
  for (const auto& [name, count] : runs) EXPECT_EQ(count, 4) << name;
}

TEST_F(Dispatching, AnEndlessBurstOfPostsIsHandledWhileItGoesOn) {
  RecordingCmpnt* target = Make("target", root);
  target->Bind(user, L"OnUser");
  std::atomic<int> runs{0};
  target->during = [&runs](RecordingCmpnt&, const std::wstring&) { runs.fetch_add(1); };
  std::atomic<int> posted{0};
  std::atomic<bool> gaveUp{false};
  std::thread poster([&] {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (int i = 0; runs.load() < 50; ++i) {
      if (std::chrono::steady_clock::now() > until) {
        gaveUp.store(true);
        return;
      }
      dispatcher->Post(0, target, user, "%d", {i});
      posted.fetch_add(1);
    }
  });
  poster.join();
  EXPECT_FALSE(gaveUp.load());
  ASSERT_TRUE(rec.WaitFor(size_t(posted.load())));
  const std::vector<MacroRun> all = rec.Runs();
  for (size_t i = 0; i < all.size(); ++i) EXPECT_EQ(all[i].args, std::vector<std::string>{std::to_string(i)});
}

}  // namespace

namespace {

// ---- pooled and shared messages ----------------------------------------------------------------

TEST(EventMessages, AReleasedMessageComesBackEmptyAndASharedOneOutlivesAHolder) {
  BVE_Var result;
  std::vector<BvEventMsg*> released;
  for (int round = 0; round < 4; ++round) {
    BvEventMsg* m = BvEventMsg::Build(nullptr, 9, nullptr, &result, "%d%c%F", {round, "text", 2.5});
    BvEventMsg* shared = BvEventMsg::Share(*m);
    EXPECT_EQ(shared, m);
    BvEventMsg::Release(m);  // one holder left: still whole
    EXPECT_EQ(shared->ArgCount(), 3u);
    EXPECT_EQ(shared->args[0].GetSigned(0, false, false), round);
    EXPECT_EQ(shared->args[1].ToString(), "text");
    BvEventMsg::Release(shared);
    BvEventMsg* next = BvEventMsg::Take();
    EXPECT_EQ(next->ArgCount(), 0u);
    EXPECT_EQ(next->event, nullptr);
    EXPECT_EQ(next->target, nullptr);
    EXPECT_EQ(next->result, nullptr);
    EXPECT_EQ(next->sender, 0u);
    EXPECT_EQ(next->next, nullptr);
    released.push_back(next);
  }
  for (BvEventMsg* m : released) BvEventMsg::Release(m);
}

// A component that writes over the arguments its macro got, as a macro
// writing its parameters does.
class ScribblingCmpnt : public RecordingCmpnt {
 public:
  using RecordingCmpnt::RecordingCmpnt;
  bool RunEventMacro(uint32_t sender, const std::wstring& name, BVE_Var* resultVar, uint32_t count,
                     BVE_Var* args) override {
    const bool ran = RecordingCmpnt::RunEventMacro(sender, name, resultVar, count, args);
    for (uint32_t i = 0; i < count; ++i) args[i] = BVE_Var(std::string("scribbled"));
    return ran;
  }
};

// Two queued broadcasts of eight values each over a tree whose handlers
// write over their arguments: every component gets each broadcast once,
// in order, with the values it was sent.
TEST_F(Dispatching, QueuedBroadcastsOfManyValuesReachEveryComponentUnchanged) {
  std::vector<RecordingCmpnt*> all{root};
  for (int i = 0; i < 3; ++i) {
    auto* child = new ScribblingCmpnt(rec, "c" + std::to_string(i));
    host.LinkChild(root, child, nullptr);
    all.push_back(child);
    for (int j = 0; j < 2; ++j) {
      auto* grandchild = new ScribblingCmpnt(rec, "c" + std::to_string(i) + std::to_string(j));
      host.LinkChild(child, grandchild, nullptr);
      all.push_back(grandchild);
    }
  }
  for (RecordingCmpnt* c : all) c->Bind(user, L"OnUser");
  const std::vector<std::string> first{"1", "2", "3", "4", "5", "6", "7", "one"};
  const std::vector<std::string> second{"11", "12", "13", "14", "15", "16", "17", "two"};
  ASSERT_TRUE(dispatcher->Broadcast(5, nullptr, -1, user, "%d%d%d%d%d%d%d%c", {1, 2, 3, 4, 5, 6, 7, "one"}));
  ASSERT_TRUE(dispatcher->Broadcast(5, nullptr, -1, user, "%d%d%d%d%d%d%d%c", {11, 12, 13, 14, 15, 16, 17, "two"}));
  ASSERT_TRUE(rec.WaitFor(2 * all.size()));
  std::map<std::string, std::vector<std::vector<std::string>>> seen;
  for (const MacroRun& r : rec.Runs()) seen[r.component].push_back(r.args);
  ASSERT_EQ(seen.size(), all.size());
  for (const auto& [name, runs] : seen) EXPECT_EQ(runs, (std::vector{first, second})) << name;
}

// Threads post numbered values to components of their own and to one
// that is removed meanwhile: each kept component runs every value once and
// in order; the removed one ran each thread's values at most once, in
// order.
// Posts that threads make in turn, each after the one before it returned on
// another thread, run in the order they were made, whether they reach a
// worker that is busy handling (handed over to it) or an idle one (through
// the lock): posting threads never overtake one another.
TEST_F(Dispatching, PostsMadeInTurnByThreadsRunInTheOrderMade) {
  constexpr int kThreads = 4;
  constexpr int kPosts = 4000;
  RecordingCmpnt* target = Make("target", root);
  target->Bind(user, L"OnUser");
  // Every so often a handler takes a while, so that posts pile up behind
  // it and later ones find the worker idle again.
  target->during = [](RecordingCmpnt&, const std::wstring&) {
    static thread_local int runs = 0;
    if (++runs % 97 == 0) {
      const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(200);
      while (std::chrono::steady_clock::now() < until) std::this_thread::yield();
    }
  };
  std::atomic<int> turn{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      for (int k = t; k < kPosts; k += kThreads) {
        while (turn.load(std::memory_order_acquire) != k) std::this_thread::yield();
        dispatcher->Post(0, target, user, "%d", {k});
        turn.store(k + 1, std::memory_order_release);
      }
    });
  for (std::thread& th : threads) th.join();
  ASSERT_TRUE(rec.WaitFor(size_t(kPosts)));
  std::vector<int> seen, want;
  for (const MacroRun& r : rec.Runs())
    if (r.component == "target") seen.push_back(std::stoi(r.args.at(0)));
  for (int k = 0; k < kPosts; ++k) want.push_back(k);
  EXPECT_EQ(seen, want);
}

TEST_F(Dispatching, PostsFromThreadsRunOnceInOrderWhileAComponentIsRemoved) {
  constexpr int kThreads = 4;
  constexpr int kPosts = 500;
  std::vector<RecordingCmpnt*> own;
  for (int t = 0; t < kThreads; ++t) {
    own.push_back(Make("t" + std::to_string(t), root));
    own.back()->Bind(user, L"OnUser");
  }
  RecordingCmpnt* victim = Make("victim", root);
  victim->Bind(user, L"OnUser");
  const uint32_t victimHandle = victim->GetHandle();
  std::atomic<int> posted{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < kPosts; ++i) {
        const int value = t * 100000 + i;
        dispatcher->Post(0, own[size_t(t)], user, "%d", {value});
        ScopedLock hold(host.TreeLock());
        if (BvCmpnt* c = CmpntFromHandle(victimHandle)) dispatcher->Post(0, c, user, "%d", {value});
        posted.fetch_add(1);
      }
    });
  while (posted.load() < kThreads * kPosts / 3) std::this_thread::yield();
  {
    ScopedLock hold(host.TreeLock());
    host.UnlinkChild(victim);
    delete victim;
  }
  for (std::thread& th : threads) th.join();
  ASSERT_TRUE(rec.WaitFor(size_t(kThreads * kPosts)));
  // A last post runs after everything queued before it.
  {
    ScopedLock hold(host.TreeLock());
    root->Bind(drag, L"OnDrag");
  }
  dispatcher->Post(0, root, drag, "");
  std::map<std::string, std::vector<int>> values;
  for (size_t want = size_t(kThreads * kPosts) + 1;; ++want) {
    ASSERT_TRUE(rec.WaitFor(want));
    const std::vector<MacroRun> runs = rec.Runs();
    if (runs.back().component != "root") continue;
    for (const MacroRun& r : runs)
      if (r.component != "root") values[r.component].push_back(std::stoi(r.args.at(0)));
    break;
  }
  for (int t = 0; t < kThreads; ++t) {
    std::vector<int> expected;
    for (int i = 0; i < kPosts; ++i) expected.push_back(t * 100000 + i);
    EXPECT_EQ(values["t" + std::to_string(t)], expected);
  }
  std::map<int, int> lastOfThread;
  for (int v : values["victim"]) {
    auto [at, fresh] = lastOfThread.try_emplace(v / 100000, v);
    if (!fresh) {
      EXPECT_GT(v, at->second);
      at->second = v;
    }
  }
}

}  // namespace

namespace {

// A thread whose waits for the tree are bounded (the interface thread's)
// is not held up by a macro on another thread that keeps the tree: its
// queued deliveries are deferred and made, in the order made, once the
// tree is free; a send answers false; what was deferred for a component
// removed meanwhile goes with the component.
TEST_F(Dispatching, ABoundedThreadDefersItsDeliveriesWhileAMacroHoldsTheTree) {
  RecordingCmpnt* a = Make("a", root);
  RecordingCmpnt* gone = Make("gone", root);
  for (BvEventObject* e : {click, property, redraw, drag, user})
    a->Bind(e, L"On" + std::wstring(e->Name().begin(), e->Name().end()));
  gone->Bind(click, L"OnClick");
  std::atomic<bool> held{false}, release{false}, gaveUp{false};
  std::thread macro([&] {
    ScopedLock hold(host.TreeLock());
    held = true;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!release && std::chrono::steady_clock::now() < until) std::this_thread::yield();
    gaveUp = !release;
    // Still under the tree: a component goes.
    host.UnlinkChild(gone);
    delete gone;
  });
  while (!held) std::this_thread::yield();
  {
    bvcmp::TreeWaitBoundScope bounded(10);
    EXPECT_EQ(bvcmp::TreeWaitBound(), 10u);
    EXPECT_TRUE(dispatcher->Post(0, a, click, "%d", {1}));
    EXPECT_TRUE(dispatcher->Post(0, a, property, ""));
    dispatcher->PostThrottled(false, a, redraw);
    EXPECT_TRUE(dispatcher->Broadcast(0, a, bvcmp::kScopeSelf, drag, ""));
    EXPECT_TRUE(dispatcher->Post(0, gone, click, "%d", {9}));
    EXPECT_TRUE(dispatcher->Post(0, a, click, "%d", {2}));
    EXPECT_FALSE(dispatcher->Send(0, a, click, nullptr, "%d", {3}));
    EXPECT_EQ(dispatcher->DeferredCount(), 6u);
  }
  EXPECT_EQ(bvcmp::TreeWaitBound(), bvcmp::kTreeWaitUnbounded);
  release = true;
  macro.join();
  EXPECT_FALSE(gaveUp) << "the deliveries waited for the tree";
  // What was deferred for the component that went was dropped with it.
  ASSERT_TRUE(dispatcher->Post(0, a, user, ""));
  ASSERT_TRUE(rec.WaitFor(6));
  std::vector<std::string> names = rec.Names();
  std::vector<std::string> clicks;
  for (const MacroRun& r : rec.Runs())
    if (r.macro == L"OnClick") clicks.push_back(r.component + ":" + r.args.at(0));
  EXPECT_EQ(clicks, (std::vector<std::string>{"a:1", "a:2"}));
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"a.OnClick", "a.OnClick", "a.OnDrag", "a.OnProperty", "a.OnRedraw",
                                             "a.OnUser"}));
  EXPECT_EQ(dispatcher->DeferredCount(), 0u);
}

// A thread that posts while a macro on another thread holds the tree does
// not wait for it: its posts run once the tree is free, in the order made,
// after what the macro queued before, and before what its poster makes
// under the tree later (a post of a native event, which takes the tree);
// what was posted to a component that the macro removes meanwhile goes
// with it and never runs.
TEST_F(Dispatching, PostsDoNotWaitForAMacroThatHoldsTheTree) {
  RecordingCmpnt* a = Make("a", root);
  RecordingCmpnt* gone = Make("gone", root);
  a->Bind(user, L"OnUser");
  a->Bind(property, L"OnProperty");
  gone->Bind(user, L"OnUser");
  std::atomic<bool> held{false}, posted{false}, gaveUp{false};
  std::thread macro([&] {
    ScopedLock hold(host.TreeLock());
    dispatcher->Post(0, a, user, "%d", {0});
    held = true;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!posted && std::chrono::steady_clock::now() < until) std::this_thread::yield();
    gaveUp = !posted;
    host.UnlinkChild(gone);
    delete gone;
  });
  while (!held) std::this_thread::yield();
  for (int i = 1; i <= 3; ++i) {
    EXPECT_TRUE(dispatcher->Post(0, a, user, "%d", {i}));
    EXPECT_TRUE(dispatcher->Post(0, gone, user, "%d", {i}));
  }
  EXPECT_EQ(dispatcher->DeferredCount(), 6u);
  posted = true;
  // Takes the tree: waits for the macro, and runs after the posts above.
  EXPECT_TRUE(dispatcher->Post(0, a, property, ""));
  macro.join();
  EXPECT_FALSE(gaveUp) << "a post waited for the tree";
  ASSERT_TRUE(rec.WaitFor(5));
  std::vector<std::string> runs;
  for (const MacroRun& r : rec.Runs())
    runs.push_back(r.component + "." + std::string(r.macro.begin(), r.macro.end()) +
                   (r.args.empty() ? "" : ":" + r.args.at(0)));
  EXPECT_EQ(runs, (std::vector<std::string>{"a.OnUser:0", "a.OnUser:1", "a.OnUser:2", "a.OnUser:3",
                                            "a.OnProperty"}));
  EXPECT_EQ(dispatcher->DeferredCount(), 0u);
}

// Stopping frees what is still deferred.
TEST_F(Dispatching, StoppingFreesWhatIsDeferred) {
  root->Bind(click, L"OnClick");
  std::atomic<bool> held{false}, release{false};
  std::thread macro([&] {
    ScopedLock hold(host.TreeLock());
    held = true;
    while (!release) std::this_thread::yield();
  });
  while (!held) std::this_thread::yield();
  {
    bvcmp::TreeWaitBoundScope bounded(1);
    EXPECT_TRUE(dispatcher->Post(0, root, click, "%s", {L"a text that the message owns"}));
    EXPECT_TRUE(dispatcher->Broadcast(0, nullptr, -1, click, ""));
  }
  dispatcher->SetStopFlags();
  release = true;
  macro.join();
  dispatcher->Stop();
  EXPECT_EQ(dispatcher->DeferredCount(), 0u);
}

}  // namespace
