// The holds that call families name where they register: the locks the
// tree takes before a perform, found for the call, and lets go after it,
// also when the perform raises a runtime error.
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "api/call.h"
#include "api/perform.h"
#include "base/lock/timedlock.h"
#include "components/manager/cmpntman.h"
#include "expression/values/exception.h"
#include "expression/values/types.h"
#include "panel_calls.h"

namespace apitest {
namespace {

using rttest::CmpntText;

// True when another thread cannot take the lock within a fifth of a second:
// the perform's thread holds it (a panel worker lets go of it sooner).
bool HeldElsewhere(TimedLock& lock) {
  bool taken = false;
  std::thread([&] {
    taken = lock.TryEnter(200);
    if (taken) lock.Unlock();
  }).join();
  return !taken;
}

// What a perform saw of the panel's two locks while it ran.
struct Seen {
  bool ran = false;
  bool tree = false;
  bool manager = false;
};
Seen g_seen;
BvCmpntMan* g_man = nullptr;

BVE_Var& Observe(const bvapi::Call& call) {
  g_seen.ran = true;
  g_seen.tree = HeldElsewhere(g_man->TreeLock());
  g_seen.manager = HeldElsewhere(g_man->ManagerLock());
  return call.ReturnVoid();
}

BVE_Var& RaiseIndexError(const bvapi::Call&) { BVE_Throw(bve::kErrIndex, 0); }

// Puts back the performs of some calls at the end of a test.
class KeptPerforms {
 public:
  KeptPerforms(std::initializer_list<const char*> classNames) {
    for (const char* name : classNames) kept_.emplace_back(name, bvapi::FindPerform(name));
  }
  ~KeptPerforms() {
    for (const auto& [name, perform] : kept_) bvapi::SetPerform(name, perform);
  }
  KeptPerforms(const KeptPerforms&) = delete;
  KeptPerforms& operator=(const KeptPerforms&) = delete;

 private:
  std::vector<std::pair<std::string, bvapi::PerformEntry>> kept_;
};

class Holds : public PanelCalls {
 protected:
  void SetUp() override {
    PanelCalls::SetUp();
    Load({CmpntText{"ctrl"}});
    ctrl_ = Find("panel.ctrl");
    ASSERT_NE(ctrl_, nullptr);
    g_man = man.get();
  }
  void TearDown() override {
    g_man = nullptr;
    PanelCalls::TearDown();
  }

  // Performs Panel.Position.MoveTo, whose perform the test replaced, for
  // the calling component; what the perform saw.
  Seen Perform(BvCmpnt* caller) {
    g_seen = {};
    Call(L"Panel.Position.MoveTo", caller, {0u, 0.0, 0.0, 0.0});
    return g_seen;
  }

  BvCmpnt* ctrl_ = nullptr;
  const KeptPerforms kept_{"Api_Pos_MoveTo", "Api_Pos_MoveBy"};
};

TEST_F(Holds, APerformRunsUnderTheLocksItsHoldNames) {
  const struct {
    const char* what;
    bvapi::Hold hold;
    bool withCaller;
    bool tree;
    bool manager;
  } kCases[] = {
      {"no hold", bvapi::kNoHold, true, false, false},
      {"the caller's tree", bvapi::kTreeHold, true, true, false},
      {"the caller's tree without a caller", bvapi::kTreeHold, false, false, false},
      {"the position hold", bvapi::kPositionHold, true, true, false},
      {"the position hold without a caller: the program's panel", bvapi::kPositionHold, false, true, false},
      {"the camera hold", bvapi::kCameraHold, true, false, true},
      {"the camera hold without a caller: the program's panel", bvapi::kCameraHold, false, false, true},
      {"the position and camera hold", bvapi::kPositionCameraHold, true, true, true},
  };
  for (const auto& c : kCases) {
    bvapi::SetPerform("Api_Pos_MoveTo", &Observe, c.hold);
    const Seen seen = Perform(c.withCaller ? ctrl_ : nullptr);
    ASSERT_TRUE(seen.ran) << c.what;
    EXPECT_EQ(seen.tree, c.tree) << c.what;
    EXPECT_EQ(seen.manager, c.manager) << c.what;
    EXPECT_FALSE(HeldElsewhere(man->TreeLock())) << c.what;
    EXPECT_FALSE(HeldElsewhere(man->ManagerLock())) << c.what;
  }
}

// A registrar's entry may name a hold of its own; the others take the
// family's. A registration kept and put back keeps its hold.
TEST_F(Holds, AnEntrysOwnHoldReplacesItsFamilys) {
  {
    const bvapi::PerformRegistrar family{bvapi::kPositionHold,
                                         {
                                             {"Api_Pos_MoveTo", &Observe},
                                             {"Api_Pos_MoveBy", &Observe, bvapi::kCameraHold},
                                         }};
  }
  EXPECT_TRUE(Perform(ctrl_).tree);
  EXPECT_FALSE(g_seen.manager);
  g_seen = {};
  Call(L"Panel.Position.MoveBy", ctrl_, {0u, 0.0, 0.0, 0.0});
  EXPECT_TRUE(g_seen.ran);
  EXPECT_FALSE(g_seen.tree);
  EXPECT_TRUE(g_seen.manager);

  const bvapi::PerformEntry moveBy = bvapi::FindPerform("Api_Pos_MoveBy");
  bvapi::SetPerform("Api_Pos_MoveTo", moveBy);
  EXPECT_FALSE(Perform(ctrl_).tree);
  EXPECT_TRUE(g_seen.manager);
}

TEST_F(Holds, ARuntimeErrorLetsTheLocksGo) {
  bvapi::SetPerform("Api_Pos_MoveTo", &RaiseIndexError, bvapi::kPositionCameraHold);
  try {
    Call(L"Panel.Position.MoveTo", ctrl_, {0u, 0.0, 0.0, 0.0});
    FAIL() << "no error raised";
  } catch (const BVE_Exception& e) {
    EXPECT_EQ(e.code, bve::kErrIndex);
  }
  EXPECT_FALSE(HeldElsewhere(man->TreeLock()));
  EXPECT_FALSE(HeldElsewhere(man->ManagerLock()));
}

}  // namespace
}  // namespace apitest
