// The numbers of a view's drawing: the light table of each lighting mode,
// the table's side, the planar shadow's projection and colour, and the
// ruler's steps.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "panels/render/panelrender.h"

namespace {

using bvpnl::ComputeLights;
using bvpnl::LightState;

// Camera 400 above the origin looking down: right +x, up +y, back +z.
LightState LightsFor(int mode, int brightness, int detail, double height = 400) {
  return ComputeLights(mode, brightness, detail, CPoint3D(0, 0, height), CPoint3D(), CPoint3D(1, 0, 0),
                       CPoint3D(0, 1, 0), CPoint3D(0, 0, 1), 10000);
}

TEST(LightTable, IntensitiesOfEachModeAndDetail) {
  struct Case {
    int mode, brightness, detail;
    double ambient0, diff0, diff1, spec1, matSpecular, shininess;
  };
  const Case cases[] = {
      {1, 0, 7, -0.25, 0, 1.5, 0.35, 0.2, 8},   {1, 0, 3, -0.25, 0, 1.5, 0.35, 0.2, 8},
      {2, 0, 7, 0.1, 0.85, 0, 0.125, 0.1, 8},   {2, 0, 6, 0.1, 0.85, 0, 0, 0, 0},
      {0, 0, 7, 0.1, 0.5, 0.65, 0.125, 0.1, 8}, {0, 0, 3, 0.1, 0.5, 0.65, 0, 0, 0},
      {5, 0, 9, 0.1, 0.5, 0.65, 0.125, 0.1, 8}, {2, 64, 7, 0.35, 0.85, 0, 0.125, 0.1, 8},
      {1, -128, 7, -0.75, 0, 1.5, 0.35, 0.2, 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "mode " << c.mode << " brightness " << c.brightness << " detail " << c.detail);
    const LightState s = LightsFor(c.mode, c.brightness, c.detail);
    EXPECT_DOUBLE_EQ(s.ambient0, c.ambient0);
    EXPECT_DOUBLE_EQ(s.diff0, c.diff0);
    EXPECT_DOUBLE_EQ(s.spec0, 0);
    EXPECT_DOUBLE_EQ(s.diff1, c.diff1);
    EXPECT_DOUBLE_EQ(s.spec1, c.spec1);
    EXPECT_DOUBLE_EQ(s.matSpecular, c.matSpecular);
    EXPECT_DOUBLE_EQ(s.matShininess, c.shininess);
    EXPECT_DOUBLE_EQ(s.spotCutoff, 180);
  }
}

TEST(LightTable, PositionsFollowTheModeAndAtLeast300) {
  // 400 away: d = 400; K = (0.25, 0.25, 1) x 400.
  const LightState eye = LightsFor(1, 0, 7);
  EXPECT_EQ(eye.light1Pos, CPoint3D(0, 0, 400));
  EXPECT_EQ(eye.shadowLight, CPoint3D(0, 0, 400));
  const LightState high = LightsFor(2, 0, 7);
  EXPECT_EQ(high.light1Pos, CPoint3D(100, 100, 380));
  EXPECT_EQ(high.shadowLight, CPoint3D(100, 100, 380));
  EXPECT_EQ(high.light0Pos, CPoint3D(100, 100, 380));
  const LightState key = LightsFor(0, 0, 7);
  EXPECT_EQ(key.light1Pos, CPoint3D(100, 100, 400));
  EXPECT_NEAR(key.spotDir.Length(), 1, 1e-12);
  EXPECT_LT(key.spotDir.z, 0);
  // A camera 50 from its target places the lights as if it were 300 away.
  const LightState close = LightsFor(2, 0, 7, 50);
  EXPECT_DOUBLE_EQ(close.lightDistance, 300);
  EXPECT_EQ(close.highLight, CPoint3D(75, 75, 285));
}

TEST(TableGeometry, SideShadowColourAndProjection) {
  EXPECT_DOUBLE_EQ(bvpnl::TableSide(-10000, 10000, 100), 20000);
  EXPECT_DOUBLE_EQ(bvpnl::TableSide(-10000, 10000, 50), 5000);
  EXPECT_DOUBLE_EQ(bvpnl::TableSide(-10000, 10000, 0), 0);
  EXPECT_EQ(bvpnl::ShadowColour(0xFFFFFF), 0x7F7F7Fu);
  EXPECT_EQ(bvpnl::ShadowColour(0x805020), 0x402810u);
  EXPECT_EQ(bvpnl::ShadowColour(0x010101), 0u);

  // A point is moved along the light onto z = 0; points on the plane stay.
  const CPoint3D light(1, 2, 4);
  const CMatrix4D m = bvpnl::ShadowMatrix(light);
  auto apply = [&](const CPoint3D& p) {
    return CPoint3D(m.m[0] * p.x + m.m[4] * p.y + m.m[8] * p.z + m.m[12],
                    m.m[1] * p.x + m.m[5] * p.y + m.m[9] * p.z + m.m[13],
                    m.m[2] * p.x + m.m[6] * p.y + m.m[10] * p.z + m.m[14]);
  };
  const CPoint3D top(3, 4, 8);
  const CPoint3D shadow = apply(top);
  EXPECT_DOUBLE_EQ(shadow.x, 1);
  EXPECT_DOUBLE_EQ(shadow.y, 0);
  EXPECT_DOUBLE_EQ(shadow.z, 0);
  EXPECT_EQ(apply(CPoint3D(5, -2, 0)), CPoint3D(5, -2, 0));
  // A light along the plane casts no shadow: the identity.
  const CMatrix4D flat = bvpnl::ShadowMatrix(CPoint3D(1, 1, 0));
  for (int i = 0; i < 16; ++i) EXPECT_EQ(flat.m[i], i % 5 == 0 ? 1 : 0) << i;
}

TEST(Ruler, StepIsTheFirstAboveThirtyTwoPixels) {
  const struct {
    double w;
    double step;
  } cases[] = {{0, 0.1}, {0.05, 0.1}, {0.1, 1}, {0.5, 1}, {1, 2}, {3, 5}, {5, 10}, {12, 20},
               {40, 50}, {50, 100}, {99, 100}, {100, 200}, {5000, 200}};
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(bvpnl::RulerStep(c.w, true), c.step) << c.w;
  EXPECT_DOUBLE_EQ(bvpnl::RulerStep(3, false), 10);
}

}  // namespace

namespace {

// A 2D view 640 x 480 looking down at (tx, ty) from `height`, orthographic.
void RulerView(BvCmpntGfxCtxt& view, double tx, double ty, double height) {
  view.SetViewSize(640, 480);
  view.current.eye = view.destination.eye = CPoint3D(tx, ty, height);
  view.current.target = view.destination.target = CPoint3D(tx, ty, 0);
  view.SetPerspective(0);
  view.UpdateView();
}

TEST(Ruler, TicksLieInTheBandsAndMajorLabelsOnMultiplesOfTheStep) {
  for (double height : {50.0, 400.0, 5000.0}) {
    SCOPED_TRACE(height);
    BvCmpntGfxCtxt view(nullptr);
    RulerView(view, 13, -7, height);
    const std::vector<bvpnl::RulerMark> marks = bvpnl::RulerMarks(view);
    ASSERT_FALSE(marks.empty());
    int labels = 0;
    for (const bvpnl::RulerMark& m : marks) {
      const bool horizontal = m.from.y == 18;
      if (horizontal) {
        EXPECT_GE(m.from.x, 36);
        EXPECT_LE(m.from.x, 640 - 10);
        EXPECT_EQ(m.to.y, m.label ? 2 : 14);
      } else {
        EXPECT_GE(m.from.y, 18);
        EXPECT_LE(m.from.y, 480 - 10);
        EXPECT_EQ(m.from.x, m.label ? 20 : 32);
        EXPECT_EQ(m.to.x, 36);
      }
      if (m.label) ++labels;
    }
    EXPECT_GT(labels, 0);
    // Labels at least 32 pixels apart (or naming 0).
    const bvpnl::RulerMark* last = nullptr;
    for (const bvpnl::RulerMark& m : marks) {
      if (!m.label) continue;
      if (last != nullptr && m.value != 0) {
        const double dx = m.labelAt.x - last->labelAt.x, dy = m.labelAt.y - last->labelAt.y;
        EXPECT_GE(dx * dx + dy * dy, 1024);
      }
      last = &m;
    }
  }
}

TEST(Ruler, LabelsNameMultiplesOfTheStepAndZeroAtTheOrigin) {
  BvCmpntGfxCtxt view(nullptr);
  RulerView(view, 0, 0, 400);
  const std::vector<bvpnl::RulerMark> marks = bvpnl::RulerMarks(view);
  // Along the horizontal band the labels are the magnitudes of multiples
  // of one step, 0 among them; the labels left out keep that rhythm.
  std::vector<int> horizontal;
  for (const bvpnl::RulerMark& m : marks)
    if (m.label && m.from.y == 18) horizontal.push_back(m.value);
  ASSERT_GE(horizontal.size(), 3u);
  EXPECT_NE(std::find(horizontal.begin(), horizontal.end(), 0), horizontal.end());
  int step = 0;
  for (int v : horizontal)
    if (v != 0 && (step == 0 || v < step)) step = v;
  ASSERT_GT(step, 0);
  for (int v : horizontal) EXPECT_EQ(v % step, 0) << v;
}

}  // namespace
