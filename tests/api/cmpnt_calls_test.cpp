// The directory "Component" on a loaded panel: searches and walks, the
// flags, the original of a part, and cloning and deleting with the
// "Components" events, refused and accepted.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

#include "base/lock/timedlock.h"
#include "components/events/events.h"
#include "components/manager/cmpntman.h"
#include "components/model/kinds.h"
#include "api/perform.h"
#include "panel_calls.h"

namespace apitest {
namespace {

using rttest::CmpntText;
using rttest::Macro;
using rttest::Note;

// panel: ctrl (with the part "Arm" holding "Tip", and the nested component
// "dial" holding "needle"), lamp1 and lamp2.
class CmpntCalls : public PanelCalls {
 protected:
  void SetUp() override {
    PanelCalls::SetUp();
    CmpntText dial{"dial"};
    dial.children = {CmpntText{"needle"}};
    CmpntText ctrl{"ctrl"};
    ctrl.children = {dial};
    Load({ctrl, CmpntText{"lamp1"}, CmpntText{"lamp2"}});
    ctrl_ = Find("panel.ctrl");
    lamp1_ = Find("panel.lamp1");
    lamp2_ = Find("panel.lamp2");
    ASSERT_TRUE(ctrl_ && lamp1_ && lamp2_);
    arm_ = AddPart(ctrl_, "Arm");
    tip_ = AddPart(arm_, "Tip");
  }
  BvCmpnt* AddPart(BvCmpnt* parent, const std::string& name) {
    auto* part = new BvCmpnt;
    part->SetName(name);
    man->LinkChild(part, parent);
    return part;
  }
  uint32_t HandleResult(const wchar_t* path, BvCmpnt* caller, std::vector<Arg> args) {
    const BVE_Var r = Call(path, caller, std::move(args));
    EXPECT_EQ(r.Type(), bve::kTypeHandle) << testing::PrintToString(std::wstring(path));
    return uint32_t(r.GetUnsigned(0, false));
  }

  BvCmpnt* ctrl_ = nullptr;
  BvCmpnt* lamp1_ = nullptr;
  BvCmpnt* lamp2_ = nullptr;
  BvCmpnt* arm_ = nullptr;
  BvCmpnt* tip_ = nullptr;
};

uint32_t H0(const BvCmpnt* c) { return c ? c->GetHandle() : 0; }

// Every call of the panel's families is performed: a class name that does
// not match its call would leave the call raising error 10.
TEST(PanelFamilies, EveryCallHasItsPerform) {
  for (const std::wstring& path : bvapi::CallsWithoutPerform()) {
    for (const wchar_t* family : {L"Component.", L"Mouse.", L"Keyboard.", L"Panel.Graphics.", L"Panel.TextLabel.",
                                  L"Panel.PCloud."})
      EXPECT_NE(path.rfind(family, 0), 0u) << testing::PrintToString(path);
  }
}

TEST_F(CmpntCalls, SearchesAndWalks) {
  BvCmpnt* dial = Find("panel.ctrl.dial");
  BvCmpnt* root = man->GetRoot();
  const struct {
    const char* what;
    const wchar_t* path;
    BvCmpnt* caller;
    std::vector<Arg> args;
    BvCmpnt* expected;
  } kCases[] = {
      {"a part inside a plain part, in another case", L"Component.FindChild", ctrl_, {H(ctrl_), "tIP"}, tip_},
      {"a nested component is found", L"Component.FindChild", ctrl_, {H(ctrl_), "DIAL"}, dial},
      {"its parts are not", L"Component.FindChild", ctrl_, {H(ctrl_), "needle"}, nullptr},
      {"by the caller's part name", L"Component.FindChild", ctrl_, {"Arm", "tip"}, tip_},
      {"a name not there", L"Component.FindChild", ctrl_, {H(ctrl_), "lamp1"}, nullptr},
      {"an unresolved component", L"Component.FindChild", ctrl_, {Arg::Handle(2), "tip"}, nullptr},
      {"the parent", L"Component.GetParent", ctrl_, {H(tip_)}, arm_},
      {"the caller's parent when the argument is left out", L"Component.GetParent", tip_, {}, arm_},
      {"nothing left out without a caller", L"Component.GetParent", nullptr, {}, nullptr},
      {"the root has none", L"Component.GetParent", ctrl_, {H(root)}, nullptr},
      {"first child", L"Component.GetChildHead", nullptr, {H(root)}, ctrl_},
      {"last child", L"Component.GetChildTail", nullptr, {H(root)}, lamp2_},
      {"no child", L"Component.GetChildHead", nullptr, {H(lamp1_)}, nullptr},
      {"next sibling", L"Component.GetNext", nullptr, {H(ctrl_)}, lamp1_},
      {"the youngest has none", L"Component.GetNext", nullptr, {H(lamp2_)}, nullptr},
      {"previous sibling", L"Component.GetLast", nullptr, {H(lamp2_)}, lamp1_},
      {"the eldest has none", L"Component.GetLast", nullptr, {H(ctrl_)}, nullptr},
  };
  for (const auto& c : kCases) EXPECT_EQ(HandleResult(c.path, c.caller, c.args), H0(c.expected)) << c.what;
}

// A walk's handle replaces whatever its result variable held: the same
// variable a new handle would be, whether the result came empty, held a
// text on the heap, or had a name, flags and dimensions.
TEST_F(CmpntCalls, AHandleResultReplacesWhatTheResultHeld) {
  const auto* getParent = dynamic_cast<const BvQuorvantApiLeaf*>(
      BvQuorvantApi::FindByPath(&BvQuorvantApiRoot::Get(), L"Component.GetParent"));
  const bvapi::PerformEntry perform = bvapi::FindPerform("Api_Cmpnt_GetParent");
  ASSERT_TRUE(getParent && perform);
  BVE_Var named(L"old", bve::kTypeU32, BVE_Value(7u));
  named.SetFlags(bve::kVarAssigned);
  named.SetId(9);
  named.SetPort(3);
  const struct {
    const char* what;
    BVE_Var held;
  } kCases[] = {
      {"empty", BVE_Var()},
      {"a long text", BVE_Var(std::string(100, 'x'))},
      {"a short text", BVE_Var(std::string("ab"))},
      {"a named number", named},
  };
  for (const auto& c : kCases) {
    BVE_Var tip(bve::kTypeHandle, BVE_Value(tip_->GetHandle()));
    BVE_Cell arg(&tip);
    BVE_Core runtime;
    BVE_Var result = c.held;
    const BVE_Var& out = perform.fn(bvapi::Call(*getParent, result, runtime, 1, &arg));
    EXPECT_EQ(&out, &result) << c.what;
    EXPECT_EQ(out.Type(), bve::kTypeHandle) << c.what;
    EXPECT_EQ(out.GetUnsigned(0, false), arm_->GetHandle()) << c.what;
    EXPECT_EQ(out.DimCount(), 0u) << c.what;
    EXPECT_EQ(out.GetElementCount(), 1u) << c.what;
    EXPECT_TRUE(out.Name().empty()) << c.what;
    EXPECT_EQ(out.Flags(), 0u) << c.what;
    EXPECT_EQ(out.Id(), 0u) << c.what;
    EXPECT_EQ(out.Port(), -1) << c.what;
    EXPECT_EQ(out.Buffer().ElemSize(), 4u) << c.what;
    EXPECT_EQ(out.Buffer().Count(), 1u) << c.what;
    EXPECT_TRUE(out.Buffer().InObject()) << c.what;
  }
}

TEST_F(CmpntCalls, TheOriginalOfAComponentOrPartIsItsDefinitionsNamesake) {
  BvCmpnt_Built definition;
  auto* defArm = new BvCmpnt;
  defArm->SetName("arm");
  defArm->links.LinkAfter(&definition, nullptr);
  ctrl_->SetDefinition(&definition);
  const struct {
    const char* what;
    BvCmpnt* current;
    uint32_t expected;
  } kCases[] = {
      {"a component with a definition", ctrl_, definition.GetHandle()},
      {"a part with a namesake there", arm_, defArm->GetHandle()},
      {"a part without one", tip_, tip_->GetHandle()},
      {"a component without a definition", lamp1_, lamp1_->GetHandle()},
      {"the root", man->GetRoot(), man->GetRoot()->GetHandle()},
  };
  for (const auto& c : kCases) EXPECT_EQ(HandleResult(L"Component.GetOriginal", nullptr, {H(c.current)}), c.expected) << c.what;
  EXPECT_EQ(HandleResult(L"Component.GetOriginal", nullptr, {Arg::Handle(0)}), 0u);
  ctrl_->SetDefinition(nullptr);
}

TEST_F(CmpntCalls, FlagsAreReadAndWrittenAndAnUnresolvedTargetReadsFalse) {
  const struct {
    const wchar_t* get;
    const wchar_t* set;
  } kFlags[] = {
      {L"Component.GetInteractive", L"Component.SetInteractive"},
      {L"Component.GetSolid", L"Component.SetSolid"},
      {L"Component.GetVisible", L"Component.SetVisible"},
      {L"Component.GetCompile", L"Component.SetCompile"},
  };
  for (const auto& f : kFlags) {
    const std::string what = testing::PrintToString(std::wstring(f.get));
    Call(f.set, ctrl_, {H(lamp1_), 0u});
    BVE_Var r = Call(f.get, ctrl_, {H(lamp1_), 0u});
    EXPECT_EQ(r.Type(), bve::kTypeBool) << what;
    EXPECT_EQ(r.GetUnsigned(0, false), 0u) << what;
    Call(f.set, nullptr, {"lamp1", 7u});
    EXPECT_EQ(Call(f.get, nullptr, {H(lamp1_), 0u}).GetUnsigned(0, false), 1u) << what << " any non-zero is true";
    EXPECT_EQ(Call(f.get, nullptr, {H(lamp2_), 0u}).GetUnsigned(0, false), 1u) << what << " the other untouched";
    r = Call(f.get, nullptr, {Arg::Handle(12345), 0u});
    EXPECT_EQ(r.Type(), bve::kTypeBool) << what;
    EXPECT_EQ(r.GetUnsigned(0, false), 0u) << what;
  }
  // The solid flag is the byte itself: a component that is not ready to
  // collide still reads as solid.
  EXPECT_FALSE(lamp1_->IsSolid());
  EXPECT_EQ(Call(L"Component.GetSolid", nullptr, {H(lamp1_)}).GetUnsigned(0, false), 1u);
}

TEST_F(CmpntCalls, VisibilityMarksTheSubtreeOnlyWhenItChanges) {
  man->TakeRedrawRequest();
  Call(L"Component.SetVisible", nullptr, {H(ctrl_), 1u});
  EXPECT_FALSE(man->TakeRedrawRequest()) << "unchanged: no rebuild";
  Call(L"Component.SetVisible", nullptr, {H(ctrl_), 0u});
  EXPECT_TRUE(man->TakeRedrawRequest());
  EXPECT_FALSE(ctrl_->IsVisible());
}

TEST_F(CmpntCalls, CompileWithParentsIsFalseWhenAnyAncestorIsOff) {
  const struct {
    const char* what;
    BvCmpnt* off;
    bool includeParents;
    bool expected;
  } kCases[] = {
      {"all on", nullptr, true, true},
      {"an ancestor off, own flag", arm_, false, true},
      {"an ancestor off, with parents", arm_, true, false},
      {"the root off", man->GetRoot(), true, false},
      {"the target off", tip_, false, false},
  };
  for (const auto& c : kCases) {
    for (BvCmpnt* n = tip_; n; n = n->Parent()) n->SetCompiled(n != c.off);
    EXPECT_EQ(Call(L"Component.GetCompile", nullptr, {H(tip_), c.includeParents ? 1u : 0u}).GetUnsigned(0, false),
              c.expected ? 1u : 0u)
        << c.what;
  }
}

TEST_F(CmpntCalls, InstanceNumbersAndUnresolvedTargets) {
  EXPECT_GE(Call(L"Component.GetInstance", nullptr, {H(lamp1_)}).GetUnsigned(0, false), 1u);
  const BVE_Var none = Call(L"Component.GetInstance", nullptr, {Arg::Handle(0)});
  EXPECT_EQ(none.Type(), bve::kTypeU32);
  EXPECT_EQ(none.GetUnsigned(0, false), 0u);
}

// A panel whose "watch" component notes the "Components" events and whose
// "guard" refuses the first "Removing".
class CloneAndDelete : public PanelCalls {
 protected:
  void SetUp() override {
    PanelCalls::SetUp();
    CmpntText watch{"watch"};
    watch.events = {"Components/Adding=OnAdding", "Components/Added=OnAdded", "Components/Removed=OnRemoved"};
    watch.macros = {Macro("OnAdding", {{"h", "handle"}}, "u32", Note("adding")),
                    Macro("OnAdded", {{"h", "handle"}}, "u32", Note("added")),
                    Macro("OnRemoved", {{"h", "handle"}}, "u32", Note("removed"))};
    CmpntText guard{"guard"};
    guard.events = {"Components/Removing=OnRemoving"};
    guard.variables = {rttest::Variable("tries", "u32")};
    guard.macros = {Macro("OnRemoving", {{"h", "handle"}}, "u32",
                          rttest::Calc("tries = tries + 1") + rttest::Calc(".return = tries == 1") +
                              Note("removing"))};
    CmpntText lamp{"lamp"};
    lamp.properties = {"Color=5"};
    Load({watch, guard, lamp});
    lamp_ = Find("panel.lamp");
    ASSERT_NE(lamp_, nullptr);
  }
  BvCmpnt* lamp_ = nullptr;
};

TEST_F(CloneAndDelete, AClonePlacedAtAComponentIsAddedWithItsEventsAndDeletedOnceAccepted) {
  BvCmpnt* root = man->GetRoot();
  BvCmpnt* guard = Find("panel.guard");
  BvCmpntPosition at;
  at.x = 4;
  at.y = 5;
  {
    ScopedLock hold(man->TreeLock());
    guard->SetLocalPositionRecord(at);
  }
  const uint32_t h = uint32_t(Call(L"Component.Clone", lamp_, {H(lamp_), H(root), H(guard)}).GetUnsigned(0, false));
  ASSERT_NE(h, 0u);
  BvCmpnt* copy = nullptr;
  {
    ScopedLock hold(man->TreeLock());
    copy = BvCmpnt::FromHandleOrPosition(h);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->Parent(), root);
    EXPECT_NE(copy->GetName(), "lamp") << "a name unique among the new siblings";
    EXPECT_STREQ(copy->GetArchiveClass(), lamp_->GetArchiveClass());
    EXPECT_EQ(copy->GetLocalPositionRecord().x, 4);
    EXPECT_EQ(copy->GetLocalPositionRecord().y, 5);
  }
  EXPECT_EQ(Stored(copy, "Color"), "5");
  ASSERT_TRUE(signals.WaitFor("adding"));
  ASSERT_TRUE(signals.WaitFor("added"));

  // Refused once by "Removing": still on the panel.
  BVE_Var refused = Call(L"Component.Delete", nullptr, {Arg::Handle(h)});
  EXPECT_EQ(refused.Type(), bve::kTypeBool);
  EXPECT_EQ(refused.GetUnsigned(0, false), 0u);
  EXPECT_EQ(copy->Parent(), root);
  // Accepted: in the garbage bin with its handle until the purge.
  man->TakeDirtyLayers();
  EXPECT_EQ(Call(L"Component.Delete", nullptr, {Arg::Handle(h)}).GetUnsigned(0, false), 1u);
  ASSERT_TRUE(signals.WaitFor("removed"));
  EXPECT_EQ(copy->Parent(), man->GarbageBin());
  EXPECT_TRUE(copy->IsOffPanel());
  EXPECT_EQ(man->TakeDirtyLayers(), 1u << (copy->GetLayer() + 1));
  EXPECT_TRUE(man->RedrawNeeded());
  // Deleting it again does nothing and sends nothing.
  EXPECT_EQ(Call(L"Component.Delete", nullptr, {Arg::Handle(h)}).GetUnsigned(0, false), 1u);
  const auto notes = signals.Notes();
  EXPECT_EQ(std::count(notes.begin(), notes.end(), "removing"), 2);
  man->GarbagePurge();
  EXPECT_EQ(BvCmpnt::FromHandleOrPosition(h), nullptr);
}

TEST_F(CloneAndDelete, WhatCloneAndDeleteRefuseOrIgnore) {
  BvCmpnt* root = man->GetRoot();
  EXPECT_EQ(Call(L"Component.Clone", lamp_, {H(root), H(root), 0u}).GetUnsigned(0, false), 0u) << "the root";
  EXPECT_EQ(Call(L"Component.Clone", lamp_, {H(lamp_), Arg::Handle(0), 0u}).GetUnsigned(0, false), 0u)
      << "no parent";
  EXPECT_EQ(Call(L"Component.Delete", lamp_, {H(root)}).GetUnsigned(0, false), 1u) << "the root stays";
  EXPECT_EQ(Call(L"Component.Delete", lamp_, {Arg::Handle(0)}).GetUnsigned(0, false), 1u) << "nothing named";
  EXPECT_EQ(root->FirstChild()->NextSibling()->NextSibling(), lamp_);
  // A clone at no position keeps the source's place.
  BvCmpntPosition at;
  at.z = 3;
  {
    ScopedLock hold(man->TreeLock());
    lamp_->SetLocalPositionRecord(at);
  }
  const uint32_t h = uint32_t(Call(L"Component.Clone", lamp_, {H(lamp_), H(root), 0u}).GetUnsigned(0, false));
  ScopedLock hold(man->TreeLock());
  BvCmpnt* copy = BvCmpnt::FromHandleOrPosition(h);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->GetLocalPositionRecord().z, 3);
}

// Delete on one thread while another keeps posting to the target: the
// target is never moved between its refusable events and its unlink.
TEST_F(CloneAndDelete, DeleteWhileAnotherThreadPostsToTheTarget) {
  BvEventObject* user = FindEvent("System", "User");
  for (int round = 0; round < 20; ++round) {
    const uint32_t h =
        uint32_t(Call(L"Component.Clone", lamp_, {H(lamp_), H(man->GetRoot()), 0u}).GetUnsigned(0, false));
    ASSERT_NE(h, 0u);
    std::atomic<bool> stop{false};
    std::thread poster([&] {
      while (!stop.load()) {
        ScopedLock hold(man->TreeLock());
        if (BvCmpnt* c = BvCmpnt::FromHandleOrPosition(h)) Dispatcher().Post(0, c, user, "");
      }
    });
    // The guard refuses its first "Removing" only.
    bool deleted = false;
    for (int tries = 0; tries < 3 && !deleted; ++tries)
      deleted = Call(L"Component.Delete", nullptr, {Arg::Handle(h)}).GetUnsigned(0, false) != 0;
    stop = true;
    poster.join();
    EXPECT_TRUE(deleted);
  }
  man->GarbagePurge();
}

}  // namespace
}  // namespace apitest

namespace apitest {
namespace {

TEST_F(PanelCalls, ACloneRefusedOnTheWayInIsDestroyed) {
  rttest::CmpntText guard{"guard"};
  guard.events = {"Components/Adding=OnAdding"};
  guard.macros = {rttest::Macro("OnAdding", {{"h", "handle"}}, "u32",
                                rttest::Calc(".return = 1") + rttest::Note("refused"))};
  Load({guard, rttest::CmpntText{"lamp"}});
  BvCmpnt* root = man->GetRoot();
  EXPECT_EQ(Call(L"Component.Clone", nullptr, {"lamp", H(root), 0u}).GetUnsigned(0, false), 0u);
  EXPECT_TRUE(signals.WaitFor("refused"));
  ScopedLock hold(man->TreeLock());
  EXPECT_EQ(root->LastChild(), Find("panel.lamp")) << "nothing was linked";
}

}  // namespace
}  // namespace apitest
