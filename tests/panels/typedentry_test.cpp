// Coordinates typed into the pane's entry box: when they are applied to a
// view, which steps run, which components' paste positions follow and which
// subtrees are marked changed.
#include "panels/pane/typedentry.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "components/events/events.h"
#include "components/manager/cmpntman.h"
#include "components/model/cmpnt.h"
#include "components/model/kinds.h"
#include "components/model/position.h"
#include "panels/pane/panerules.h"
#include "support/hosted_manager.h"
#include "support/shape_panels.h"

namespace {

// Answers from plain fields that a test sets and records each call made on it. It moves no
// component, so a changed mark or a pasted position comes from ApplyTypedValue itself.
class FakeView : public bvpnl::TypedValueView {
 public:
  int ToolMode() const override { return tool; }
  int HandleCursor() const override { return cursor; }
  bool HandleAxisSet() const override { return axis; }
  // `steps` grows with each call, while `typed` keeps only the latest numbers.
  void TypedDragStep(int mode, const std::vector<double>& values) override {
    steps.push_back(mode);
    typed = values;
  }
  std::vector<BvCmpnt*> HitComponents() const override { return hits; }
  // Both lists grow together, so pasted[i] and positions[i] belong to the same call.
  void UpdatePastePos(const std::string& key, const BvCmpntPosition& position) override {
    pasted.push_back(key);
    positions.push_back(position.Position());
  }
  BvCmpntMan* Manager() const override { return man; }

  int tool = bvpnl::kToolInteract;
  // With the interact tool, 32 and no axis, a text must hold three numbers.
  int cursor = 32;
  bool axis = false;
  std::vector<BvCmpnt*> hits;
  BvCmpntMan* man = nullptr;
  std::vector<int> steps;
  std::vector<double> typed;
  std::vector<std::string> pasted;
  std::vector<CPoint3D> positions;
};

class TypedEntry : public testing::Test {
 protected:
  void SetUp() override {
    RegisterBuiltInEvents();
    man = std::make_unique<testsupport::HostedManager>();
    grid = shapepanels::AddShapeGrid(*man, 2, 10, 40);
    grid.shapes[0]->SetName("Pump");
    grid.shapes[1]->SetName("Valve");
    view.man = man.get();
    view.hits = grid.shapes;
    // Each shape starts with its subtree mark cleared, so a mark found later was set during the
    // test.
    for (BvCmpnt* c : grid.shapes)
      c->SetStateFlags((c->GetStateFlags() | bvcmp::kStateGraphicsBuilt) & ~bvcmp::kStateSubtreeMarked);
  }
  static bool Marked(BvCmpnt* c) { return (c->GetStateFlags() & bvcmp::kStateSubtreeMarked) != 0; }

  // Declared before `grid` and `view`, which hold raw pointers to the manager's components, so it
  // is destroyed after them.
  std::unique_ptr<BvCmpntMan> man;
  shapepanels::ShapeGrid grid;
  FakeView view;
};

TEST_F(TypedEntry, AcceptedTextStepsTheDragAndUpdatesEveryHitComponent) {
  ASSERT_TRUE(bvpnl::ApplyTypedValue(view, L"1.5, -2, 3", true));
  // The step's mode is the view's handle cursor value, 32 here.
  EXPECT_EQ(view.steps, std::vector<int>{32});
  EXPECT_EQ(view.typed, (std::vector<double>{1.5, -2, 3}));
  // The key is the component's name, and the updates follow the order of the hits.
  EXPECT_EQ(view.pasted, (std::vector<std::string>{"Pump", "Valve"}));
  ASSERT_EQ(view.positions.size(), 2u);
  EXPECT_EQ(view.positions[1], grid.shapes[1]->GetWorldPositionRecord().Position());
  for (BvCmpnt* c : grid.shapes) EXPECT_TRUE(Marked(c)) << c->GetName();
  // No components taken: the step still runs, nothing else changes.
  view.hits.clear();
  view.pasted.clear();
  // Success means the text was accepted and the step ran, not that a component was updated.
  EXPECT_TRUE(bvpnl::ApplyTypedValue(view, L"0,0,0", true));
  EXPECT_TRUE(view.pasted.empty());
}

TEST_F(TypedEntry, NothingHappensWithoutTheInteractToolTheFlagOrAnAcceptableText) {
  struct Case {
    int tool;
    bool flag;
    int cursor;
    bool axis;
    const wchar_t* text;
  };
  // The rows cover the tool, the flag, the count of numbers and their form. The hits stay set
  // throughout, so a refusal that still touched a component would show in the checks after the
  // loop.
  const Case refused[] = {
      {bvpnl::kToolPan, true, 32, false, L"1,2,3"},   // not the interact tool
      {bvpnl::kToolInteract, false, 32, false, L"1,2,3"},  // flag clear
      {bvpnl::kToolInteract, true, 32, false, L"1,2"},    // two numbers
      {bvpnl::kToolInteract, true, 32, false, L"1"},      // one number, no axis
      {bvpnl::kToolInteract, true, 256, false, L"1,2,3"},  // 256 takes one number
      {bvpnl::kToolInteract, true, 32, true, L"1,x,3"},   // not a number
  };
  for (const Case& c : refused) {
    SCOPED_TRACE(testing::Message() << c.tool << " " << c.flag << " " << c.cursor);
    view.tool = c.tool;
    view.cursor = c.cursor;
    view.axis = c.axis;
    EXPECT_FALSE(bvpnl::ApplyTypedValue(view, c.text, c.flag));
  }
  EXPECT_TRUE(view.steps.empty());
  EXPECT_TRUE(view.pasted.empty());
  for (BvCmpnt* c : grid.shapes) EXPECT_FALSE(Marked(c));
  // One number is taken along a handle axis, and alone in mode 256.
  view.tool = bvpnl::kToolInteract;
  // The cursor is still 32 from the last refused row, and the 32 in the final check relies on
  // that: a new last row with another cursor would change it.
  view.axis = true;
  EXPECT_TRUE(bvpnl::ApplyTypedValue(view, L"4", true));
  view.axis = false;
  view.cursor = 256;
  EXPECT_TRUE(bvpnl::ApplyTypedValue(view, L"4", true));
  // Only the two accepted texts stepped, each with the cursor of its time.
  EXPECT_EQ(view.steps, (std::vector<int>{32, 256}));
}

}  // namespace
