// The directory "System": events posted, forwarded and claimed, their
// senders, one-shot timers, mouse claims, enable counts, macro redirection
// and ShowHandle's pane commands, on a loaded panel with its real
// dispatcher.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "api/instrumentpanes.h"
#include "base/lock/timedlock.h"
#include "components/events/events.h"
#include "components/manager/cmpntman.h"
#include "components/model/managedpos.h"
#include "components/model/members.h"
#include "panel_calls.h"
#include "uiseam/mainwindow.h"

namespace apitest {
namespace {

// A component that notes its timers and "User" events ("<name>:timer",
// "<name>:user") with the value, the data and the sender it saw.
CmpntText Listener(const std::string& name) {
  CmpntText c{name};
  c.events = {"System/Timer=OnTimer", "System/User=OnUser"};
  c.variables = {Variable("tid", "u32"), Variable("uid", "u32"), Variable("udata", "u32"),
                 Variable("sender", "handle")};
  c.apis = {"OnUser"};
  c.macros = {
      Macro("OnTimer", {{"v", "u32"}}, "u32",
            Calc("tid = .v") + Calc("sender = ::System.GetSender()") + Note(name + ":timer")),
      Macro("OnUser", {{"m", "u32"}, {"d", "u32"}}, "u32",
            Calc("uid = .m") + Calc("udata = .d") + Calc("sender = ::System.GetSender()") + Note(name + ":user")),
  };
  return c;
}

class SystemCalls : public PanelCalls {
 protected:
  void SetUp() override {
    PanelCalls::SetUp();
    CmpntText a = Listener("a");
    a.children = {Listener("kid")};
    // b forwards every "User" it gets to c.
    CmpntText b = Listener("b");
    b.macros[1] = Macro("OnUser", {{"m", "u32"}, {"d", "u32"}}, "u32",
                        Calc("uid = .m") +
                            Calc("::System.Forward(::Component.FindChild(::Component.GetParent(this), \"c\"))") +
                            Note("b:user"));
    // d binds no event and offers no macros.
    CmpntText d{"d"};
    Load({a, b, Listener("c"), d});
    for (const char* name : {"a", "b", "c", "d"}) {
      cmpnt[name] = Find(std::string("panel.") + name);
      ASSERT_NE(cmpnt[name], nullptr) << name;
    }
    kid_ = Find("panel.a.kid");
    ASSERT_NE(kid_, nullptr);
    user_ = FindEvent("System", "User");
    click_ = FindEvent("Mouse", "Click");
    ASSERT_NE(user_, nullptr);
    ASSERT_NE(click_, nullptr);
  }
  BvCmpnt* C(const char* name) { return cmpnt[name]; }
  int64_t G(const char* name, const wchar_t* var) { return Global(C(name), var); }
  uint32_t H32(const char* name) { return C(name)->GetHandle(); }
  size_t Count(const std::string& note) {
    const auto notes = signals.Notes();
    return size_t(std::count(notes.begin(), notes.end(), note));
  }

  std::map<std::string, BvCmpnt*> cmpnt;
  BvCmpnt* kid_ = nullptr;
  BvEventObject* user_ = nullptr;
  BvEventObject* click_ = nullptr;
};

TEST_F(SystemCalls, ATimerFiresOnceOnItsComponentWithItselfAsSender) {
  // Started twice before it fires: the second start replaces the first.
  Call(L"System.TimerStart", C("a"), {7u, 40u});
  Call(L"System.TimerStart", C("a"), {8u, 0u});
  Call(L"System.TimerStart", C("a"), {7u, 20u});
  ASSERT_TRUE(signals.WaitFor("a:timer", 1));
  EXPECT_EQ(G("a", L"tid"), 8) << "a delay of 0 fires at the next poll";
  ASSERT_TRUE(signals.WaitFor("a:timer", 2));
  EXPECT_EQ(G("a", L"tid"), 7);
  EXPECT_EQ(G("a", L"sender"), int64_t(H32("a")));
  // Queued after a replaced timer would have come due: had the first start
  // of 7 stayed, it would have fired before this one.
  Call(L"System.TimerStart", C("a"), {9u, 60u});
  ASSERT_TRUE(signals.WaitFor("a:timer", 3));
  EXPECT_EQ(G("a", L"tid"), 9);
  EXPECT_EQ(Count("a:timer"), 3u);
  // Without a calling component nothing is queued (nor does it fail).
  Call(L"System.TimerStart", nullptr, {1u, 0u});
  Call(L"System.TimerStop", nullptr, {1u});
}

TEST_F(SystemCalls, TimerStopDropsOnlyTheCallersTimersOfThatId) {
  Call(L"System.TimerStart", C("a"), {5u, 30u});
  Call(L"System.TimerStart", C("b"), {5u, 30u});
  Call(L"System.TimerStop", C("a"), {5u});
  Call(L"System.TimerStop", C("a"), {99u});  // no timer of that id: nothing
  Call(L"System.TimerStart", C("a"), {6u, 60u});
  ASSERT_TRUE(signals.WaitFor("b:timer"));
  EXPECT_EQ(G("b", L"tid"), 5) << "another component's timer of the same id keeps running";
  ASSERT_TRUE(signals.WaitFor("a:timer"));
  EXPECT_EQ(G("a", L"tid"), 6) << "the stopped timer, due first, never fired";
  EXPECT_EQ(Count("a:timer"), 1u);
}

TEST_F(SystemCalls, NotifyPostsUserWithIdentDataAndSender) {
  Call(L"System.Notify", C("a"), {H(C("c")), 3u, 4u});
  ASSERT_TRUE(signals.WaitFor("c:user"));
  EXPECT_EQ(G("c", L"uid"), 3);
  EXPECT_EQ(G("c", L"udata"), 4);
  EXPECT_EQ(G("c", L"sender"), int64_t(H32("a")));

  // A name is looked up among the caller's descendants only; the defaults
  // are 0 and 0.
  Call(L"System.Notify", C("a"), {"c", 1u, 1u});
  Call(L"System.Notify", C("a"), {"kid"});
  ASSERT_TRUE(signals.WaitFor("kid:user"));
  EXPECT_EQ(Global(kid_, L"uid"), 0);
  EXPECT_EQ(Global(kid_, L"udata"), 0);
  // Posted after the refused one: once it ran, the refused one would have.
  Call(L"System.Notify", C("a"), {H(C("c")), 2u, 2u});
  ASSERT_TRUE(signals.WaitFor("c:user", 2));
  EXPECT_EQ(Count("c:user"), 2u);
  EXPECT_EQ(G("c", L"uid"), 2);

  // Without a calling component or a target: nothing, no error.
  Call(L"System.Notify", nullptr, {H(C("c"))});
  Call(L"System.Notify", C("a"), {Arg::Handle(0)});
}

TEST_F(SystemCalls, ForwardPostsTheEventBeingHandledWithTheForwarderAsSender) {
  Call(L"System.Notify", C("a"), {H(C("b")), 11u, 12u});
  ASSERT_TRUE(signals.WaitFor("b:user"));
  ASSERT_TRUE(signals.WaitFor("c:user"));
  EXPECT_EQ(G("c", L"uid"), 11);
  EXPECT_EQ(G("c", L"udata"), 12);
  EXPECT_EQ(G("c", L"sender"), int64_t(H32("b")));
  // Outside an event, or to the caller itself: nothing.
  Call(L"System.Forward", C("b"), {H(C("c"))});
  Call(L"System.Forward", C("c"), {H(C("c"))});
  Call(L"System.Notify", C("a"), {H(C("c")), 5u, 5u});
  ASSERT_TRUE(signals.WaitFor("c:user", 2));
  EXPECT_EQ(Count("c:user"), 2u);
  // Outside an event there is no sender.
  EXPECT_EQ(Call(L"System.GetSender", C("c"), {}).GetUnsigned(0, false), 0u);
  EXPECT_EQ(Call(L"System.GetSender", nullptr, {}).Type(), bve::kTypeHandle);
}

TEST_F(SystemCalls, EventClaimsKeepTheFirstClaimerAndOnlyItReleases) {
  const auto claim = [&](const wchar_t* call, const char* by, const char* target, const char* name) {
    const BVE_Var r = Call(call, by ? C(by) : nullptr, {target ? H(C(target)) : Arg::Handle(0), name});
    EXPECT_EQ(r.Type(), bve::kTypeBool);
    return r.GetUnsigned(0, false) != 0;
  };
  const auto claimer = [&](const char* target) {
    ScopedLock hold(man->TreeLock());
    return C(target)->GetEventRedirect(click_);
  };
  const struct {
    const wchar_t* call;
    const char* by;
    const char* target;
    const char* name;
    bool answer;
    const char* claimerAfter;  // null: none
  } kCases[] = {
      {L"System.ClaimEvent", "a", "b", "Mouse.Click", true, "a"},
      {L"System.ClaimEvent", "c", "b", "Mouse.Click", true, "a"},  // the first claim stays
      {L"System.ReleaseEvent", "c", "b", "Mouse.Click", false, "a"},
      {L"System.ReleaseEvent", "b", "b", "Mouse.Click", false, "a"},  // b is not the claimer
      {L"System.ClaimEvent", "a", "b", "Click", false, "a"},          // no group: no event
      {L"System.ClaimEvent", "a", "b", "Mouse.Nothing", false, "a"},
      {L"System.ClaimEvent", nullptr, "b", "Mouse.Click", false, "a"},
      {L"System.ClaimEvent", "a", nullptr, "Mouse.Click", false, "a"},
      {L"System.ReleaseEvent", "a", "b", "Mouse.Click", true, nullptr},
      {L"System.ReleaseEvent", "b", "b", "Mouse.Click", true, nullptr},  // its own, unclaimed
      {L"System.ReleaseEvent", "a", "b", "Mouse.Click", false, nullptr},
      {L"System.ClaimEvent", "c", "b", "Mouse.Click", true, "c"},
      {L"System.ClaimEvent", "b", "b", "Mouse.Click", true, nullptr},  // on itself: the claim goes
  };
  for (const auto& k : kCases) {
    SCOPED_TRACE(testing::PrintToString(std::wstring(k.call)) + " by " + (k.by ? k.by : "none") + " on " +
                 (k.target ? k.target : "0") + " " + k.name);
    EXPECT_EQ(claim(k.call, k.by, k.target, k.name), k.answer);
    EXPECT_EQ(claimer("b"), k.claimerAfter ? H32(k.claimerAfter) : 0u);
  }
  // A name is looked up below the panel root, not below the caller.
  EXPECT_TRUE(Call(L"System.ClaimEvent", C("a"), {"d", "System.User"}).GetUnsigned(0, false));
}

TEST_F(SystemCalls, AClaimedEventReachesTheClaimerWhenTheTargetBindsNone) {
  ASSERT_TRUE(Call(L"System.ClaimEvent", C("a"), {H(C("d")), "System.User"}).GetUnsigned(0, false));
  Call(L"System.Notify", C("c"), {H(C("d")), 21u, 22u});
  ASSERT_TRUE(signals.WaitFor("a:user"));
  EXPECT_EQ(G("a", L"uid"), 21);
  EXPECT_EQ(G("a", L"sender"), int64_t(H32("c")));
}

TEST_F(SystemCalls, EnableEventCountsOnTheBindingAndNeverBelowZero) {
  const auto count = [&] {
    ScopedLock hold(man->TreeLock());
    return C("b")->Events().FindInherited(user_)->running;
  };
  const struct {
    unsigned enable;
    int32_t after;
  } kSteps[] = {{0, 0}, {1, 1}, {1, 2}, {0, 1}, {0, 0}, {0, 0}};
  for (const auto& s : kSteps) {
    Call(L"System.EnableEvent", C("a"), {H(C("b")), "System.User", s.enable});
    EXPECT_EQ(count(), s.after) << s.enable;
  }
  // A component without the binding, an unknown event, no caller: nothing.
  Call(L"System.EnableEvent", C("a"), {H(C("d")), "System.User", 1u});
  Call(L"System.EnableEvent", C("a"), {H(C("b")), "User", 1u});
  Call(L"System.EnableEvent", nullptr, {H(C("b")), "System.User", 1u});
  EXPECT_EQ(count(), 0);
}

TEST_F(SystemCalls, MouseClaimsGoToTheNearestWholeComponentAndAnyoneReleases) {
  const auto claim = [&](const char* target) {
    ScopedLock hold(man->TreeLock());
    return C(target)->GetMouseClaimHandle();
  };
  ShapePart* part = AddShape(C("a"), "lens");
  Call(L"System.ClaimMouse", part, {H(C("b"))});
  EXPECT_EQ(claim("b"), H32("a")) << "a part claims for its whole component";
  Call(L"System.ClaimMouse", C("c"), {"b"});
  EXPECT_EQ(claim("b"), H32("c")) << "a later claim replaces an earlier one";
  Call(L"System.ClaimMouse", C("b"), {H(C("b"))});
  EXPECT_EQ(claim("b"), H32("c")) << "not on itself";
  Call(L"System.ClaimMouse", nullptr, {H(C("d"))});
  EXPECT_EQ(claim("d"), 0u);
  Call(L"System.ReleaseMouse", nullptr, {H(C("b"))});
  EXPECT_EQ(claim("b"), 0u);
}

TEST_F(SystemCalls, RedirectMacrosNeedsMatchingMacrosAndZeroStopsIt) {
  const auto redirect = [&] {
    ScopedLock hold(man->TreeLock());
    return C("b")->GetMacroRedirectHandle();
  };
  const struct {
    const char* target;  // null: handle 0
    uint32_t after;
  } kCases[] = {
      {"c", H32("c")},
      {"d", H32("c")},  // d lacks OnUser: the redirect stays
      {nullptr, 0},
      {"c", H32("c")},
      {"b", 0},  // to itself: stopped
  };
  for (const auto& k : kCases) {
    Call(L"System.RedirectMacros", nullptr, {H(C("b")), k.target ? H(C(k.target)) : Arg::Handle(0)});
    EXPECT_EQ(redirect(), k.after) << (k.target ? k.target : "0");
  }
  // By name below the panel root; a template that names nothing: nothing.
  Call(L"System.RedirectMacros", C("d"), {"b", "c"});
  EXPECT_EQ(redirect(), H32("c"));
  Call(L"System.RedirectMacros", C("a"), {Arg::Handle(0), H(C("c"))});
}

// The main window's commands as posted, and instruments known by handle.
class RecordingWindow : public MainWindowCommands, public bvapi::InstrumentPanes {
 public:
  bool PostCommand(uint32_t command) override {
    std::lock_guard hold(mutex_);
    posted_.push_back(command);
    return true;
  }
  uint32_t ShowInstrument(uint32_t handle) override {
    return handle == kRecorder ? cmd::kShowRecorder : handle == kConsole ? cmd::kShowConsole : 0;
  }
  std::vector<uint32_t> Take() {
    std::lock_guard hold(mutex_);
    return std::exchange(posted_, {});
  }
  static constexpr uint32_t kRecorder = 0x7F000001, kConsole = 0x7F000002;

 private:
  std::mutex mutex_;
  std::vector<uint32_t> posted_;
};

TEST_F(SystemCalls, ShowHandlePostsThePaneCommandOfWhatTheHandleNames) {
  RecordingWindow window;
  testsupport::ScopedInstall commands{&SetMainWindowCommands, static_cast<MainWindowCommands*>(&window)};
  testsupport::ScopedInstall panes{&bvapi::SetInstrumentPanes, static_cast<bvapi::InstrumentPanes*>(&window)};
  {
    ScopedLock hold(man->TreeLock());
    C("a")->SetLayer(1);  // with its child
    C("c")->SetLayer(0);
  }
  auto* position = new BvCmpntPositionManaged(H32("c"));
  const uint32_t positionHandle = position->Register();
  const struct {
    Arg handle;
    BvCmpnt* caller;
    bool shown;
    std::vector<uint32_t> posted;
  } kCases[] = {
      // A component of layer 1 and one of layer 0: the panel's pane comes
      // forward, but without a panel view there is no camera to point.
      {H(C("a")), nullptr, false, {cmd::kShow2D}},
      {H(C("c")), nullptr, false, {cmd::kShow3D}},
      {"kid", C("a"), false, {cmd::kShow2D}},  // a name below the caller
      {Arg::Handle(positionHandle), nullptr, false, {cmd::kShow3D}},
      {Arg::Handle(RecordingWindow::kRecorder), nullptr, true, {cmd::kShowRecorder}},
      {Arg::Handle(RecordingWindow::kConsole), C("a"), true, {cmd::kShowConsole}},
      {Arg::Handle(0x7F0000FF), nullptr, false, {}},
      {Arg::Handle(0), nullptr, false, {}},
  };
  for (size_t i = 0; i < std::size(kCases); ++i) {
    const BVE_Var r = Call(L"System.ShowHandle", kCases[i].caller, {kCases[i].handle});
    EXPECT_EQ(r.Type(), bve::kTypeBool) << i;
    EXPECT_EQ(r.GetUnsigned(0, false) != 0, kCases[i].shown) << i;
    EXPECT_EQ(window.Take(), kCases[i].posted) << i;
  }
  delete position;
}

TEST(MainWindowCommandsSeam, APostWithoutTheWindowDoesNothing) {
  testsupport::ScopedInstall none{&SetMainWindowCommands, static_cast<MainWindowCommands*>(nullptr)};
  EXPECT_FALSE(PostMainWindowCommand(cmd::kShowConsole));
  RecordingWindow window;
  {
    testsupport::ScopedInstall commands{&SetMainWindowCommands, static_cast<MainWindowCommands*>(&window)};
    EXPECT_TRUE(PostMainWindowCommand(cmd::kShowConsole));
  }
  EXPECT_FALSE(PostMainWindowCommand(cmd::kShowRecorder));
  EXPECT_EQ(window.Take(), std::vector<uint32_t>{cmd::kShowConsole});
}

}  // namespace
}  // namespace apitest
