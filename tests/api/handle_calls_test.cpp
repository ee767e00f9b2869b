// The user-handle calls of "System" on a panel: an owner with a child, and
// a stranger. The owner's "CleanHandle" macro notes the handle it gets and
// reads a word of it, as owners release what the words stand for.
#include <gtest/gtest.h>

#include <cstdint>

#include "api/handles.h"
#include "components/handles/handles.h"
#include "panel_calls.h"

namespace apitest {
namespace {

class HandleCalls : public PanelCalls {
 protected:
  void SetUp() override {
    PanelCalls::SetUp();
    CmpntText owner{"owner"};
    owner.events = {"System/CleanHandle=OnClean"};
    owner.variables = {Variable("cleaned", "handle"), Variable("word", "u32")};
    owner.macros = {Macro("OnClean", {{"h", "handle"}}, "",
                          Calc("cleaned = .h") + Calc("word = ::System.GetHandleWord(.h, 5)") + Note("clean"))};
    owner.children = {CmpntText{"kid"}};
    Load({owner, CmpntText{"other"}});
    owner_ = Find("panel.owner");
    kid_ = Find("panel.owner.kid");
    other_ = Find("panel.other");
    ASSERT_TRUE(owner_ && kid_ && other_);
  }

  uint32_t Create(BvCmpnt* caller) {
    return uint32_t(Call(L"System.CreateHandle", caller, {Arg::Handle(0)}).GetUnsigned(0, false));
  }
  uint32_t Word(uint32_t h, uint32_t index) {
    return uint32_t(Call(L"System.GetHandleWord", owner_, {Arg::Handle(h), index}).GetUnsigned(0, false));
  }
  void SetWord(uint32_t h, uint32_t index, uint32_t value) {
    Call(L"System.SetHandleWord", owner_, {Arg::Handle(h), index, value});
  }
  bool Delete(BvCmpnt* caller, uint32_t h) {
    return Call(L"System.DeleteHandle", caller, {Arg::Handle(h)}).GetUnsigned(0, false) != 0;
  }
  size_t Cleans() {
    size_t n = 0;
    for (const std::string& note : signals.Notes()) n += note == "clean";
    return n;
  }

  BvCmpnt* owner_ = nullptr;
  BvCmpnt* kid_ = nullptr;
  BvCmpnt* other_ = nullptr;
};

TEST_F(HandleCalls, HandlesAreOddDistinctAndKeepTheirWords) {
  const uint32_t a = Create(owner_);
  const uint32_t b = Create(owner_);
  EXPECT_EQ(a % 2, 1u);
  EXPECT_EQ(b % 2, 1u);
  EXPECT_NE(a, b);
  EXPECT_EQ(Word(a, 0), 0u);
  SetWord(a, 5, 7);
  EXPECT_EQ(Word(a, 5), 7u);
  EXPECT_EQ(Word(a, 3), 0u);
  EXPECT_EQ(Word(b, 5), 0u);

  // Far indexes are refused without growing the words: nothing is
  // allocated for them and every word kept stays as it was.
  auto* user = dynamic_cast<BvQuorvantApi_User_Handle*>(BvHandleObject::FromHandle(a));
  ASSERT_NE(user, nullptr);
  for (uint32_t far : {0x80000000u, 0xFFFFFFFFu, BvQuorvantApi_User_Handle::kMaxWords}) {
    SetWord(a, far, 9);
    EXPECT_EQ(user->WordCount(), 6u) << far;
    EXPECT_EQ(Word(a, far), 0u) << far;
    EXPECT_FALSE(user->SetWord(far, 9)) << far;
  }
  EXPECT_TRUE(user->SetWord(6, 1));
  EXPECT_EQ(Word(a, 5), 7u);

  // A component's handle names no user handle.
  SetWord(owner_->GetHandle(), 0, 1);
  EXPECT_EQ(Word(owner_->GetHandle(), 0), 0u);
  EXPECT_EQ(Word(0, 0), 0u);
}

TEST_F(HandleCalls, DeletingTellsTheOwnerOnceWhileTheWordsAreStillThere) {
  const uint32_t h = Create(owner_);
  SetWord(h, 5, 42);
  ASSERT_TRUE(Delete(owner_, h));
  EXPECT_EQ(Cleans(), 1u);
  EXPECT_EQ(uint32_t(Global(owner_, L"cleaned")), h);
  EXPECT_EQ(Global(owner_, L"word"), 42);
  EXPECT_EQ(BvHandleObject::FromHandle(h), nullptr);
  EXPECT_FALSE(Delete(owner_, h));
  EXPECT_EQ(Cleans(), 1u);

  EXPECT_FALSE(Delete(owner_, owner_->GetHandle())) << "a component is not a handle object";
  EXPECT_FALSE(Delete(owner_, 0));
}

TEST_F(HandleCalls, AComponentDeletesOnlyWhatItOrItsSubtreeMade) {
  const uint32_t owners = Create(owner_);
  const uint32_t kids = Create(kid_);
  EXPECT_FALSE(Delete(other_, owners)) << "a stranger's delete";
  EXPECT_FALSE(Delete(kid_, owners)) << "a child deleting its parent's handle";
  EXPECT_NE(BvHandleObject::FromHandle(owners), nullptr);
  EXPECT_EQ(Cleans(), 0u);
  EXPECT_TRUE(Delete(owner_, kids)) << "a parent deleting its child's handle";
  EXPECT_TRUE(Delete(owner_, owners));

  // Handle objects of other calls are noted as made for the caller.
  const uint32_t label = uint32_t(
      Call(L"Panel.TextLabel.Create", owner_, {Arg::Handle(0), "label", 0u, 0u, 0u}).GetUnsigned(0, false));
  ASSERT_NE(label, 0u);
  EXPECT_FALSE(Delete(other_, label));
  EXPECT_TRUE(Delete(owner_, label));
  EXPECT_EQ(BvHandleObject::FromHandle(label), nullptr);
}

TEST_F(HandleCalls, TheProgramsHandlesTellNobody) {
  const uint32_t h = Create(nullptr);
  ASSERT_NE(h, 0u);
  EXPECT_FALSE(Delete(owner_, h)) << "no component made it";
  EXPECT_TRUE(Delete(nullptr, h));
  EXPECT_EQ(Cleans(), 0u);
}

}  // namespace
}  // namespace apitest
