// The stacks of running macros: the drawing commands on the current
// drawing (what each appends, what each refuses) and the drawing and
// sender stacks themselves.
#include "components/runtime/stacks.h"

#include <gtest/gtest.h>

#include <functional>
#include <future>
#include <thread>
#include <string>
#include <vector>

#include "base/lock/timedlock.h"
#include "components/model/cmpnt.h"
#include "graphics/cmpnt/gfxcmd.h"

namespace {

using Stacks = BvCmpntRuntimeStacks;

// A component with a shape node of its own.
class ShapeCmpnt : public BvCmpnt {
 public:
  // The node is a member, so it lives exactly as long as the component, and a drawing entry
  // pointing to it must not be used after that.
  BvCmpntGfxNode* GetShapeGfx() override { return &shape; }
  BvCmpntGfxCmd shape;
};

class Drawing : public ::testing::Test {
 protected:
  // Every test starts with one open drawing: commands given to c append nodes to its shape, while
  // settings such as the font are kept in pen.
  void SetUp() override { c.RuntimeStacks().PushTarget(&c.shape, &pen); }
  std::vector<uint32_t> Kinds() const {
    std::vector<uint32_t> kinds;
    // Lists the shape's direct children from first to last, which is the order they were appended
    // in.
    for (const BvCmpntGfxNode* n = c.shape.firstChild; n; n = n->next) kinds.push_back(n->kind);
    return kinds;
  }
  ShapeCmpnt c;
  BvCmpntGfxCmd pen;
};

TEST_F(Drawing, EachCommandAppendsItsKindWithItsPlaceAndSize) {
  // A shape that is too small or turned round is skipped, yet the command still answers true; an
  // empty kinds list marks these cases. The rectangle 1, 2, 4, 3, 6 has corners (1, 2) and (3, 6)
  // and depth 4: its middle is (2, 4), its size 2 by 4, and the depth gives z 2 and scale -4.
  struct Case {
    const char* what;
    std::function<bool(BvCmpnt*)> draw;
    std::vector<uint32_t> kinds;  // appended; empty: nothing drawn
    CPoint3D at, scale;
  } cases[] = {
      {"circle of radius 0.01", [](BvCmpnt* x) { return Stacks::DrawCircle(x, 1, 2, 0.01, 3); }, {}, {}, {}},
      {"circle of radius 0.011", [](BvCmpnt* x) { return Stacks::DrawCircle(x, 1, 2, 0.011, 3); },
       {Stacks::kEllipse}, {1, 2, 0}, {0.011, 3, 0}},
      {"rectangle right to left", [](BvCmpnt* x) { return Stacks::DrawRect(x, 5, 0, 1, 1, 4); }, {}, {}, {}},
      {"rectangle bottom to top", [](BvCmpnt* x) { return Stacks::DrawRect(x, 0, 5, 1, 4, 1); }, {}, {}, {}},
      {"rectangle", [](BvCmpnt* x) { return Stacks::DrawRect(x, 1, 2, 4, 3, 6); }, {Stacks::kRectangle},
       {2, 4, 2}, {2, 4, -4}},
      {"point", [](BvCmpnt* x) { return Stacks::DrawPoint(x, 7, 8); }, {Stacks::kPoint}, {7, 8, 0}, {1, 1, 1}},
      {"line", [](BvCmpnt* x) { return Stacks::DrawLine(x, 1, 1, 4, 5, false); }, {Stacks::kLine}, {1, 1, 0},
       {1, 1, 1}},
      {"smooth line", [](BvCmpnt* x) { return Stacks::DrawLine(x, 1, 1, 4, 5, true); }, {Stacks::kSmoothLine},
       {1, 1, 0}, {1, 1, 1}},
      {"clear", [](BvCmpnt* x) { return Stacks::Clear(x); }, {Stacks::kClear}, {0, 0, 0}, {1, 1, 1}},
  };
  for (const Case& k : cases) {
    // Emptying the shape lets each case see only its own node.
    c.shape.Clear();
    EXPECT_TRUE(k.draw(&c)) << k.what;
    // This has to be an ASSERT: with a node missing, lastChild below could be null.
    ASSERT_EQ(Kinds(), k.kinds) << k.what;
    if (k.kinds.empty()) continue;
    const CMatrix4D& m = c.shape.lastChild->transform;
    // Elements 12 to 14 of the matrix hold the translation, and 0, 5 and 10 on the diagonal hold
    // the scale.
    EXPECT_EQ(CPoint3D(m.m[12], m.m[13], m.m[14]), k.at) << k.what;
    EXPECT_EQ(CPoint3D(m.m[0], m.m[5], m.m[10]), k.scale) << k.what;
  }
}

TEST_F(Drawing, LinesTakeThePensThicknessAndTheirVector) {
  ASSERT_TRUE(Stacks::SetLineThickness(&c, 3));
  ASSERT_TRUE(Stacks::DrawLine(&c, 1, 1, 4, 5, false));
  EXPECT_EQ(c.shape.lastChild->lineWidth, 3);
  // The vector runs from start to end: (4 - 1, 5 - 1) is (3, 4).
  EXPECT_EQ(c.shape.lastChild->vector, CPoint3D(3, 4, 0));
}

TEST_F(Drawing, TextWithoutAFontUsesArialFromThenOn) {
  ASSERT_TRUE(Stacks::SetColour(&c, 255, 0, 0, 255));
  ASSERT_TRUE(Stacks::SetTextScale(&c, 2, 3));
  ASSERT_TRUE(Stacks::DrawText(&c, 1, 2, "hi", 4));
  // The fallback font is written into the pen, so later texts use it too until SetTextFont
  // replaces it.
  EXPECT_EQ(pen.text, "Arial");
  const BvCmpntGfxNode* text = c.shape.lastChild;
  EXPECT_EQ(text->kind, Stacks::kText);
  // Font and text share one string, joined by a bar.
  EXPECT_EQ(text->text, "Arial|hi");
  EXPECT_EQ(text->align, 4);
  // The pen's colour goes to the line colour, scaled from 0..255 to 0..1, while the fill colour is
  // -1 throughout.
  EXPECT_EQ(text->fillColour, CPoint4D(-1, -1, -1, -1));
  EXPECT_EQ(text->lineColour, CPoint4D(1, 0, 0, 1));
  EXPECT_EQ(CPoint3D(text->transform.m[0], text->transform.m[5], text->transform.m[10]), CPoint3D(2, 3, 1));
  ASSERT_TRUE(Stacks::SetTextFont(&c, "Mono"));
  ASSERT_TRUE(Stacks::DrawText(&c, 1, 2, "x", 0));
  EXPECT_EQ(c.shape.lastChild->text, "Mono|x");
}

TEST_F(Drawing, ColoursOfAMonochromeAreaAreGrey) {
  struct Case {
    bool monochrome;
    // The top byte runs against the fourth component: 0x000000FF has AA = 0 and gives w = 1, while
    // 0xFF00FF00 has AA = 255 and gives w = 0. In the monochrome case full red becomes 76 in all
    // three channels.
    uint32_t word;  // 0xAABBGGRR, AA the transparency
    CPoint4D colour;
  } cases[] = {
      {true, 0x000000FF, CPoint4D(76 / 255.0, 76 / 255.0, 76 / 255.0, 1)},
      {false, 0x000000FF, CPoint4D(1, 0, 0, 1)},
      {false, 0xFF00FF00, CPoint4D(0, 1, 0, 0)},
  };
  for (const Case& k : cases) {
    c.shape.Clear();
    // The area comes first because it carries the monochrome flag that decides how the colour word
    // is converted.
    ASSERT_TRUE(Stacks::DrawCreate(&c, &c, 16, 8, k.monochrome, 0));
    EXPECT_EQ(c.shape.lastChild->vector, CPoint3D(16, 8, 0));
    ASSERT_TRUE(Stacks::SetColourWord(&c, k.word));
    const CPoint4D got = c.shape.currentColour;
    EXPECT_NEAR(got.x, k.colour.x, 1e-6) << k.word;
    EXPECT_NEAR(got.y, k.colour.y, 1e-6) << k.word;
    EXPECT_NEAR(got.z, k.colour.z, 1e-6) << k.word;
    EXPECT_NEAR(got.w, k.colour.w, 1e-6) << k.word;
  }
}

TEST_F(Drawing, EndAppendsItsMarkAndKeepsTheEntryWhichTheCallerPops) {
  ASSERT_TRUE(Stacks::DrawEnd(&c));
  EXPECT_EQ(Kinds(), std::vector<uint32_t>{Stacks::kEndDrawing});
  // The one entry is the one SetUp pushed; DrawEnd marks the end in the shape but leaves the stack
  // alone, so the caller must pop.
  EXPECT_EQ(c.GetRuntimeStacks()->DrawingDepth(), 1u);
  EXPECT_TRUE(c.RuntimeStacks().PopGfxObject());
  // With nothing open, ending appends nothing and a pop finds nothing.
  ASSERT_TRUE(Stacks::DrawEnd(&c));
  EXPECT_EQ(Kinds().size(), 1u);
  EXPECT_FALSE(c.RuntimeStacks().PopGfxObject());
  EXPECT_EQ(c.GetRuntimeStacks()->DrawingDepth(), 0u);
}

TEST_F(Drawing, NestedDrawingsReturnToTheOuterOne) {
  ShapeCmpnt other;
  BvCmpntGfxCmd otherPen;
  // The entry goes on c's stack but names the other component, so a command given to c draws on
  // the other shape until the pop.
  c.RuntimeStacks().PushGfxObject(&other, &other.shape, &otherPen);
  ASSERT_TRUE(Stacks::DrawPoint(&c, 1, 1));
  EXPECT_EQ(other.shape.lastChild->kind, Stacks::kPoint);
  ASSERT_TRUE(c.RuntimeStacks().PopGfxObject());
  ASSERT_TRUE(Stacks::DrawPoint(&c, 2, 2));
  // Exactly one point here shows that the first one did not also land on the outer shape.
  EXPECT_EQ(Kinds(), std::vector<uint32_t>{Stacks::kPoint});
}

TEST(DrawingStack, AnEntryMissingANodeIsAllNullAndDrawsNothing) {
  ShapeCmpnt c;
  // Only the state node is missing, yet the component and the target are stored as null too, so a
  // command never meets a half-filled entry.
  c.RuntimeStacks().PushGfxObject(&c, &c.shape, nullptr);
  const Stacks::GfxObject top = c.GetRuntimeStacks()->TopGfxObject();
  EXPECT_EQ(top.component, nullptr);
  EXPECT_EQ(top.target, nullptr);
  EXPECT_EQ(top.state, nullptr);
  EXPECT_TRUE(Stacks::DrawPoint(&c, 1, 1));
  EXPECT_TRUE(Stacks::DrawEnd(&c));
  EXPECT_EQ(c.shape.firstChild, nullptr);
  // A component without a shape node has no drawing area to make.
  BvCmpnt plain;
  EXPECT_FALSE(Stacks::DrawCreate(&plain, &plain, 4, 4, false, 0));
}

TEST(DrawingStack, EveryCommandRefusesANullComponent) {
  EXPECT_FALSE(Stacks::DrawBegin(nullptr, nullptr));
  EXPECT_FALSE(Stacks::DrawEnd(nullptr));
  EXPECT_FALSE(Stacks::Clear(nullptr));
  EXPECT_FALSE(Stacks::SetColour(nullptr, 1, 2, 3, 4));
  EXPECT_FALSE(Stacks::SetLineThickness(nullptr, 1));
  EXPECT_FALSE(Stacks::SetTextFont(nullptr, "x"));
  EXPECT_FALSE(Stacks::SetTextScale(nullptr, 1, 1));
  EXPECT_FALSE(Stacks::DrawPoint(nullptr, 1, 1));
  EXPECT_FALSE(Stacks::DrawLine(nullptr, 0, 0, 1, 1, false));
  EXPECT_FALSE(Stacks::DrawText(nullptr, 0, 0, "t", 0));
  EXPECT_FALSE(Stacks::DrawCircle(nullptr, 0, 0, 1, 1));
  EXPECT_FALSE(Stacks::DrawRect(nullptr, 0, 0, 0, 1, 1));
  // Sizes are tested first: a shape too small is no error.
  EXPECT_TRUE(Stacks::DrawCircle(nullptr, 0, 0, 0.01, 1));
  EXPECT_TRUE(Stacks::DrawRect(nullptr, 1, 0, 0, 0, 1));
}

TEST(SenderStack, TheHeadIsTheCurrentSenderUntilCleared) {
  Stacks s;
  // Zero stands for no sender, both before the first push and after clearing, which drops all
  // entries at once.
  EXPECT_EQ(s.GetSender(), 0u);
  s.PushSender(0x11);
  s.PushSender(0x23);
  EXPECT_EQ(s.GetSender(), 0x23u);
  s.ClearSenders();
  EXPECT_EQ(s.GetSender(), 0u);
}

TEST(TimedLockTryGuard, EntersAFreeLockGivesItBackAndTimesOutOnAHeldOne) {
  TimedLock lock;
  {
    TimedLockTryGuard guard(lock, 10);
    EXPECT_TRUE(guard.Entered());
  }
  std::promise<void> held, done;
  std::thread holder([&] {
    lock.Lock();
    held.set_value();
    done.get_future().wait();
    lock.Unlock();
  });
  // Waiting for the promise makes sure the other thread really has the lock before the guard tries
  // it, so the timeout does not depend on thread timing.
  held.get_future().wait();
  {
    TimedLockTryGuard guard(lock, 5);
    EXPECT_FALSE(guard.Entered());
  }
  done.set_value();
  // Joining after the release guarantees that the lock has been given back before the last
  // attempt.
  holder.join();
  TimedLockTryGuard again(lock, 10);
  EXPECT_TRUE(again.Entered());
}

}  // namespace
