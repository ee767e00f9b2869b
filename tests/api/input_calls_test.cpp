// The directories "Mouse" and "Keyboard": the mouse state the views record,
// and simulated mouse and key-map events posted to the component that
// takes them.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "base/lock/timedlock.h"
#include "components/manager/cmpntman.h"
#include "components/model/managedpos.h"
#include "panel_calls.h"

namespace apitest {
namespace {

using rttest::CmpntText;
using rttest::Macro;
using rttest::Note;

// Loads one component, lamp, whose macros note each event and keep its arguments, and links a bare
// child under it. The child has no events of its own, so an event simulated on it shows up at
// lamp.
class InputCalls : public PanelCalls {
 protected:
  void SetUp() override {
    PanelCalls::SetUp();
    CmpntText lamp{"lamp"};
    lamp.events = {"Mouse/Click=OnClick", "Mouse/Drag=OnDrag", "Mouse/Release=OnRelease",
                   "Keyboard/KeyMapDown=OnDown", "Keyboard/KeyMapUp=OnUp"};
    lamp.variables = {rttest::Variable("who", "u32"), rttest::Variable("px", "float"),
                      rttest::Variable("key", "u32")};
    const std::vector<std::pair<std::string, std::string>> mouse = {
        {"c", "handle"}, {"x", "float"}, {"y", "float"}, {"z", "float"}};
    lamp.macros = {
        Macro("OnClick", mouse, "u32", rttest::Calc("who = .c") + rttest::Calc("px = .x + .y + .z") + Note("click")),
        Macro("OnDrag", mouse, "u32", Note("drag")),
        Macro("OnRelease", mouse, "u32", Note("release")),
        Macro("OnDown", {{"k", "u16"}}, "u32", rttest::Calc("key = .k") + Note("down")),
        Macro("OnUp", {{"k", "u16"}}, "u32", Note("up")),
    };
    Load({lamp});
    lamp_ = Find("panel.lamp");
    ASSERT_NE(lamp_, nullptr);
    // This part is made by hand instead of loaded, so it needs a name for the relative path "lens"
    // to find it, and it is reachable only once it is linked below lamp.
    part_ = new BvCmpnt;
    part_->SetName("lens");
    man->LinkChild(part_, lamp_);
  }
  BvCmpnt* lamp_ = nullptr;
  BvCmpnt* part_ = nullptr;
};

TEST_F(InputCalls, TheGettersReadTheLastState) {
  EXPECT_EQ(Call(L"Mouse.GetFocus", nullptr, {}).GetUnsigned(0, false), 0u) << "before any view wrote";
  EXPECT_EQ(Call(L"Mouse.GetClickSide", nullptr, {}).GetUnsigned(0, false), 0u);
  const struct {
    uint32_t buttons;
    unsigned read;
  } kButtons[] = {{5, 5}, {4, 4}, {1, 1}, {0, 0}};
  // One state object is reused for every button row, so focus, side and position stay the same
  // while only the buttons change; the checks after the loop read what the last write left.
  BvMouseState state;
  state.focus = lamp_->GetHandle();
  state.side = 3;
  state.position.x = 1.5;
  state.position.z = -2;
  state.x = 10.9;
  state.y = 20.0;
  for (const auto& b : kButtons) {
    state.buttons = b.buttons;
    man->SetMouseState(state);
    const BVE_Var r = Call(L"Mouse.GetButtons", nullptr, {});
    EXPECT_EQ(r.Type(), bve::kTypeU8);
    EXPECT_EQ(r.GetUnsigned(0, false), b.read);
  }
  EXPECT_EQ(Call(L"Mouse.GetFocus", nullptr, {}).GetUnsigned(0, false), lamp_->GetHandle());
  EXPECT_EQ(Call(L"Mouse.GetClickSide", nullptr, {}).GetUnsigned(0, false), 3u);

  // The call answers through its arguments, so they live in a vector that CallWith can write back
  // to. The stored 10.9 comes back as 10.
  std::vector<BVE_Var> xy = {BVE_Var(0), BVE_Var(0)};
  CallWith(L"Mouse.GetPosition2D", nullptr, xy);
  EXPECT_EQ(xy[0].GetSigned(0, false, false), 10) << "truncated";
  EXPECT_EQ(xy[1].GetSigned(0, false, false), 20);

  // A new position handle each call, holding the same position.
  const uint32_t a = uint32_t(Call(L"Mouse.GetPosition", nullptr, {}).GetUnsigned(0, false));
  const uint32_t b = uint32_t(Call(L"Mouse.GetPosition", nullptr, {}).GetUnsigned(0, false));
  ASSERT_NE(a, 0u);
  EXPECT_NE(a, b);
  for (uint32_t h : {a, b}) {
    BvCmpntPositionManaged* p = BvCmpntPositionManaged::FromHandle(h);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->position.x, 1.5);
    EXPECT_EQ(p->position.z, -2);
    // Each call made a separate object, so each one is deleted here on its own.
    delete p;
  }
}

// The state is written whole: a reader never sees the focus of one update
// with the point of another.
TEST_F(InputCalls, AReaderNeverMixesTwoUpdates) {
  std::atomic<bool> stop{false};
  // All three fields of an update carry the same number, so a read that mixes two updates shows as
  // unequal fields. Before the first write they are all 0, which passes as well.
  std::thread writer([&] {
    for (uint32_t i = 1; !stop.load(); ++i) {
      BvMouseState s;
      s.focus = i;
      s.x = double(i);
      s.y = double(i);
      man->SetMouseState(s);
    }
  });
  for (int i = 0; i < 20000; ++i) {
    const BvMouseState s = man->GetMouseState();
    ASSERT_EQ(double(s.focus), s.x);
    ASSERT_EQ(s.x, s.y);
  }
  // The writer loops until it sees this flag, so it has to be set before the join, which would
  // otherwise wait for ever.
  stop = true;
  writer.join();
}

TEST_F(InputCalls, SimulatedMouseEventsGoToTheComponentWithThePartAsSender) {
  // The part is named, lamp's macro runs, and the macro's handle argument is the part. The
  // coordinates add up to 1.0 + 2.0 + 3.5 = 6.5, which the check reads back as the whole number 6.
  Call(L"Mouse.SimClick", nullptr, {H(part_), 1.0, 2.0, 3.5});
  ASSERT_TRUE(signals.WaitFor("click"));
  EXPECT_EQ(Global(lamp_, L"who"), int64_t(part_->GetHandle()));
  EXPECT_EQ(Global(lamp_, L"px"), 6);
  // The defaults pass 0.
  Call(L"Mouse.SimClick", nullptr, {H(lamp_)});
  // Notes add up over the test, so the second click has to be awaited as number 2; waiting for one
  // would return at once on the first.
  ASSERT_TRUE(signals.WaitFor("click", 2));
  EXPECT_EQ(Global(lamp_, L"px"), 0);
  // Here the part is given by name, and the path is looked up from the calling component, so lamp
  // has to be the caller.
  Call(L"Mouse.SimDrag", lamp_, {"lens", 0.0, 0.0, 0.0});
  Call(L"Mouse.SimRelease", nullptr, {H(lamp_), 0.0, 0.0, 0.0});
  EXPECT_TRUE(signals.WaitFor("drag"));
  EXPECT_TRUE(signals.WaitFor("release"));
  // Nothing named: nothing posted.
  Call(L"Mouse.SimClick", nullptr, {Arg::Handle(0)});
}

TEST_F(InputCalls, KeyMapEventsCarryTheIndexAndRefuseWhatDoesNotFit) {
  // The macro takes the key as a u16, so 0 and 65535 are the ends of what fits. Cut to 16 bits, -1
  // would arrive as 65535 and 65536 as 0, so they have to be refused and not truncated.
  const struct {
    int key;
    bool posted;
  } kKeys[] = {{-1, false}, {65536, false}, {0, true}, {65535, true}};
  // Counts only the keys that are posted, so that each wait is for the note of its own event and
  // not for an earlier one.
  size_t downs = 0;
  for (const auto& k : kKeys) {
    Call(L"Keyboard.KeyDown", nullptr, {H(lamp_), k.key});
    if (!k.posted) continue;
    ASSERT_TRUE(signals.WaitFor("down", ++downs)) << k.key;
    EXPECT_EQ(Global(lamp_, L"key"), k.key);
  }
  Call(L"Keyboard.KeyUp", nullptr, {H(lamp_), 2});
  ASSERT_TRUE(signals.WaitFor("up"));
  // The refused ones never arrived: the last key seen is the last posted.
  const auto notes = signals.Notes();
  EXPECT_EQ(std::count(notes.begin(), notes.end(), "down"), 2);
}

}  // namespace
}  // namespace apitest
