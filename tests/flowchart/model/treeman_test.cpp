/*
 * Checks the tree walk of PMCmdTreeMan through a subclass that records each visit and answers
 * skip, stop or go on. The fixture builds a macro One with a two-branch decision and an empty
 * macro Two, and lists both in the panel with a null between them that WalkAll has to step over.
 * Walk starts at one flowline and WalkAll goes through the panel's macros; either returns false
 * when a visit stopped it. The tests compare the recorded titles with the expected sequence.
 */
#include "flowchart/model/treeman.h"

#include <gtest/gtest.h>

#include "model_fixture.h"

namespace flowtest {
namespace {

using WalkTest = ModelTest;

// Records the visits; answers by title.
class Recorder : public PMCmdTreeMan {
 public:
  int32_t VisitFlowline(PMFlowline* f) override {
    // A flowline with a parent is a branch and is recorded as [title of its icon]; one without a
    // parent is a macro, recorded as <name>. Icons go in bare, so the sequence tells the three
    // apart.
    seen.push_back(f->GetParent() ? L"[" + f->GetParent()->GetTitle() + L"]" : L"<" + f->GetName() + L">");
    return Answer(seen.back());
  }
  int32_t VisitIcon(PMCommand* c) override {
    seen.push_back(c->GetTitle());
    return Answer(c->GetTitle());
  }
  void StoppedAt(PMCommand* c) override { stoppedAt = c; }
  int32_t Answer(const std::wstring& what) {
    if (what == skip) return kSkip;
    if (what == stop) return kStop;
    return kContinue;
  }
  std::vector<std::wstring> seen;
  std::wstring skip, stop;
  PMCommand* stoppedAt = nullptr;
};

class WalkFixture : public ModelTest {
 protected:
  void SetUp() override {
    ModelTest::SetUp();
    const std::string decision = Command(
        "t_decision", "title='decision'",
        "<yes>" + Command("t_calc", "title='a'") + "</yes><no>" + Command("t_calc", "title='b'") + "</no>");
    one_ = LoadMacro("<root><flowline class_type='flowline' name='One' description=''>" + decision +
                     "</flowline></root>");
    two_ = LoadMacro("<root><flowline class_type='flowline' name='Two' description=''/></root>");
    // Name the branch terminators for the record.
    for (PMCommand* c = one_->GetFirst(); c; c = PMCommand::NextInTree(c))
      if (c->GetTitle().empty()) c->SetTitle(c->GetNext() ? L"B" : L"E");
    panel_.macros = {one_.get(), nullptr, two_.get()};
  }
  std::unique_ptr<PMFlowline> one_, two_;
};

TEST_F(WalkFixture, DepthFirstPreOrder) {
  Recorder r;
  EXPECT_TRUE(r.Walk(one_.get(), false));
  EXPECT_EQ(r.seen, (std::vector<std::wstring>{L"<One>", L"One", L"decision", L"[decision]", L"B", L"a", L"E",
                                               L"[decision]", L"B", L"b", L"E", L"One"}));
  // With true as the second argument the branches stay unvisited: decision is followed directly by
  // the closing One.
  Recorder flat;
  EXPECT_TRUE(flat.WalkAll(nullptr, true));
  EXPECT_EQ(flat.seen,
            (std::vector<std::wstring>{L"<One>", L"One", L"decision", L"One", L"<Two>", L"Two", L"Two"}));
  EXPECT_TRUE(Recorder().Walk(nullptr, false));
}

TEST_F(WalkFixture, SkipsAndStops) {
  Recorder skipIcon;
  skipIcon.skip = L"decision";
  EXPECT_TRUE(skipIcon.Walk(one_.get(), false));
  EXPECT_EQ(skipIcon.seen, (std::vector<std::wstring>{L"<One>", L"One", L"decision", L"One"}));

  // A skipped branch goes on with the next branch.
  class SkipFirstBranch : public Recorder {
    int32_t VisitFlowline(PMFlowline* f) override {
      Recorder::VisitFlowline(f);
      // The test for a parent lets the macro itself through; without it the walk could be skipped
      // at its root.
      return f->GetParent() && !f->GetPrevBranch() ? kSkip : kContinue;
    }
  } skipBranch;
  EXPECT_TRUE(skipBranch.Walk(one_.get(), false));
  EXPECT_EQ(skipBranch.seen, (std::vector<std::wstring>{L"<One>", L"One", L"decision", L"[decision]",
                                                        L"[decision]", L"B", L"b", L"E", L"One"}));

  Recorder stop;
  stop.stop = L"a";
  EXPECT_FALSE(stop.WalkAll(nullptr, false));
  ASSERT_TRUE(stop.stoppedAt);
  EXPECT_EQ(stop.stoppedAt->GetTitle(), L"a");
  EXPECT_EQ(stop.seen.back(), L"a");
  for (const auto& s : stop.seen) EXPECT_NE(s, L"<Two>");

  Recorder stopMacro;
  stopMacro.stop = L"<One>";
  EXPECT_FALSE(stopMacro.Walk(one_.get(), false));
  // Stopping on a flowline ends the walk without an icon to report, so stoppedAt keeps its null.
  EXPECT_EQ(stopMacro.stoppedAt, nullptr);
}

TEST_F(WalkFixture, StartedOnABranchGoesOnToTheEndOfTheMacro) {
  Recorder r;
  PMCommand* decision = one_->GetFirst()->GetNext();
  // The walk climbs out of the second branch and goes on after decision, so the macro's closing
  // One is seen but neither decision nor its first branch.
  EXPECT_TRUE(r.Walk(decision->GetBranch(1), false));
  EXPECT_EQ(r.seen, (std::vector<std::wstring>{L"[decision]", L"B", L"b", L"E", L"One"}));
}

TEST_F(WalkTest, NoMacros) {
  Recorder r;
  EXPECT_TRUE(r.WalkAll(nullptr, false));
  EXPECT_TRUE(r.seen.empty());
  testsupport::ScopedInstall noTree(bve::GetServices().components, nullptr);
  EXPECT_TRUE(r.WalkAll(nullptr, false));
}

}  // namespace
}  // namespace flowtest
