// A frame of the data recorder's picture: the calls it makes for a group of
// three streams on the recording stand-in for OpenGL, and the pixels of a
// frame rendered on Mesa: a trace's colour at its row.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "graphics/context/immediate.h"
#include "graphics/context/surface.h"
#include "graphics/view/viewcontext.h"
#include "instruments/scope/group.h"
#include "instruments/scope/manager.h"
#include "instruments/scope/stream.h"
#include "panels/scope/scoperender.h"
#include "support/glrecorder.h"

namespace bvpnl {
namespace {

constexpr uint32_t kLine[3] = {0x0000FF, 0x00FF00, 0xFF0000};

class ScopeFrame : public testing::Test {
 protected:
  void SetUp() override {
    manager.SetSampleStep(1);
    group = manager.AddGroup(L"group", 0);
    group->SetBackColor(0x202020);
    for (int i = 0; i < 3; ++i) {
      bvscope::BvScopeStream* s = group->AddStream(L"s" + std::to_wstring(i));
      s->SetLineColor(kLine[i]);
      streams.push_back(s);
    }
    in.width = 200;
    in.height = 150;
    in.band = 50;
    in.scrollPage = 150;
  }

  bvscope::BvScopeManager manager;
  bvscope::BvScopeGroup* group = nullptr;
  std::vector<bvscope::BvScopeStream*> streams;
  ScopeFrameInputs in;
  ScopeFrameRenderer renderer;
};

bool HasColour(const GlRecorder::DrawCall& draw, uint32_t packed) {
  if (draw.colours.size() < 4) return false;
  return std::abs(draw.colours[0] - (packed & 0xFF) / 255.0) < 1e-6 &&
         std::abs(draw.colours[1] - ((packed >> 8) & 0xFF) / 255.0) < 1e-6 &&
         std::abs(draw.colours[2] - ((packed >> 16) & 0xFF) / 255.0) < 1e-6;
}

TEST_F(ScopeFrame, ThreeStreamsDrawThreeBandsEachWithItsTrace) {
  // Stream 0 steps once, stream 1 never changes, stream 2 holds nothing.
  for (int i = 0; i < 600; ++i) streams[0]->Ring().Push(i < 300 ? 0.0 : 1.0);
  for (int i = 0; i < 100; ++i) streams[1]->Ring().Push(0.75);
  GlRecorder gl;
  GfxContextImmediate gc(false);
  gc.LoadExtensions();
  gl.Take();
  gl.TakeDraws();
  EXPECT_EQ(renderer.DrawFrame(gc, nullptr, manager, in), 3);
  const std::vector<std::string> lines = gl.Take();
  const std::vector<GlRecorder::DrawCall> draws = gl.TakeDraws();
  // The background, then per band its gradient, its frame and its trace.
  const auto count = [&](GLenum mode) {
    return std::count_if(draws.begin(), draws.end(), [&](const GlRecorder::DrawCall& d) { return d.mode == mode; });
  };
  // The face is one strip; the three bands' gradients are one batch of two
  // triangles each (dark at the bottom, light at the top) and their frames
  // one batch of four lines each.
  EXPECT_EQ(count(GL_TRIANGLE_STRIP), 1);
  const auto triangles =
      std::find_if(draws.begin(), draws.end(), [](const GlRecorder::DrawCall& d) { return d.mode == GL_TRIANGLES; });
  ASSERT_NE(triangles, draws.end());
  ASSERT_EQ(triangles->vertices.size(), 3u * 6 * 3);
  EXPECT_TRUE(HasColour(*triangles, group->GetDarkColor()));
  // Band 2's gradient spans -5 to -3 on the stack.
  EXPECT_DOUBLE_EQ(triangles->vertices[2 * 18 + 1], -5.0);
  EXPECT_DOUBLE_EQ(triangles->vertices[2 * 18 + 7], -3.0);
  EXPECT_EQ(std::count_if(draws.begin(), draws.end(),
                          [](const GlRecorder::DrawCall& d) { return d.mode == GL_LINES && d.vertices.size() == 3u * 8 * 3; }),
            1);
  std::vector<const GlRecorder::DrawCall*> traces;
  for (const auto& d : draws)
    if (d.mode == GL_LINE_STRIP) traces.push_back(&d);
  ASSERT_EQ(traces.size(), 3u);
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(HasColour(*traces[i], kLine[i])) << i;
  // A full ring with one change: newest level at the right, one slope
  // column, the older level out to the left edge.
  const std::vector<double>& v0 = traces[0]->vertices;
  ASSERT_EQ(v0.size(), 4u * 3);
  EXPECT_NEAR(v0[0], 511 / 256.0 - 1, 1e-6);
  EXPECT_DOUBLE_EQ(v0[1], 1.0);
  EXPECT_DOUBLE_EQ(v0[7], -1.0);
  EXPECT_NEAR(v0[9], -1.0, 1e-6);
  // A level that never changed is one line from its newest to its oldest
  // column, then the middle of the band out to the left.
  const std::vector<double>& v1 = traces[1]->vertices;
  ASSERT_EQ(v1.size(), 4u * 3);
  EXPECT_DOUBLE_EQ(v1[1], 0.5);
  EXPECT_DOUBLE_EQ(v1[4], 0.5);
  EXPECT_NEAR(v1[3], 412 / 256.0 - 1, 1e-6);
  EXPECT_DOUBLE_EQ(v1[7], 0.0);
  EXPECT_DOUBLE_EQ(v1[9], -1.0);
  // An empty ring is the middle line.
  EXPECT_EQ(traces[2]->vertices, (std::vector<double>{1, 0, 0, -1, 0, 0}));
  // The bands go down by one band each (the translations of the stack).
  EXPECT_NE(std::find_if(lines.begin(), lines.end(),
                         [](const std::string& l) { return l.rfind("glMultMatrixd", 0) == 0 && l.find(", -4, 0, 1}") != std::string::npos; }),
            lines.end());
}

TEST_F(ScopeFrame, NoGroupsDrawOnlyTheFaceAndOutsideMouseNoCrosshair) {
  bvscope::BvScopeManager empty;
  GlRecorder gl;
  GfxContextImmediate gc(false);
  gc.LoadExtensions();
  gl.TakeDraws();
  EXPECT_EQ(renderer.DrawFrame(gc, nullptr, empty, in), 0);
  EXPECT_EQ(gl.TakeDraws().size(), 1u);
  // The mouse outside the picture draws no crosshair (no GL_LINES).
  renderer.DrawFrame(gc, nullptr, manager, in);
  const auto draws = gl.TakeDraws();
  const size_t plainLines = std::count_if(draws.begin(), draws.end(), [](const auto& d) { return d.mode == GL_LINES; });
  in.mouseInside = true;
  in.mouseX = 100;
  in.mouseY = 25;
  renderer.DrawFrame(gc, nullptr, manager, in);
  const auto hovered = gl.TakeDraws();
  const size_t hoverLines = std::count_if(hovered.begin(), hovered.end(), [](const auto& d) { return d.mode == GL_LINES; });
  EXPECT_GT(hoverLines, plainLines);
}

// The read-out asks the owner and shows its box once the answer came; it
// never waits for it.
class AnsweringHover : public ScopeHover {
 public:
  void Ask(const HoverQuestion& q) override { asked.push_back(q); }
  bool Answer(const HoverQuestion& q, HoverAnswer& a) override {
    if (!ready) return false;
    a.question = q;
    a.result = 1;
    a.overlaySize = 100;
    return true;
  }
  std::vector<HoverQuestion> asked;
  bool ready = false;
};

TEST_F(ScopeFrame, TheOwnersOverlayShowsWhenItsAnswerHasCome) {
  bvscope::BvScopeManager owned;
  owned.SetSampleStep(1);
  bvscope::BvScopeGroup* g = owned.AddGroup(L"g", 77);
  g->AddStream(L"s");
  AnsweringHover hover;
  in.hover = &hover;
  in.mouseInside = true;
  in.mouseX = 100;
  in.mouseY = 25;
  GlRecorder gl;
  GfxContextImmediate gc(false);
  gc.LoadExtensions();
  gl.TakeDraws();
  renderer.DrawFrame(gc, nullptr, owned, in);
  ASSERT_EQ(hover.asked.size(), 1u);
  EXPECT_EQ(hover.asked[0].owner, 77u);
  EXPECT_NE(hover.asked[0].stream, 0u);
  const auto strips = [](const std::vector<GlRecorder::DrawCall>& d) {
    return std::count_if(d.begin(), d.end(), [](const auto& x) { return x.mode == GL_TRIANGLE_STRIP; });
  };
  const auto before = strips(gl.TakeDraws());
  hover.ready = true;
  renderer.DrawFrame(gc, nullptr, owned, in);
  EXPECT_EQ(strips(gl.TakeDraws()), before + 1);
}

// On Mesa: the trace of the first band shows in its colour at the row its
// level gives.
TEST_F(ScopeFrame, RenderedTraceHasItsColourAtItsRow) {
  for (int i = 0; i < 512; ++i) streams[0]->Ring().Push(1.0);
  CHiddenWindow window;
  ASSERT_TRUE(window.Create(in.width, in.height));
  std::unique_ptr<GfxContextImmediate> gc(GfxContext::Create("glsw"));
  BvCmpntGfxCtxt view(&window);
  view.SetSurfaceSize(in.width, in.height);
  if (!view.MakeCurrent(*gc, true)) GTEST_SKIP() << "no GL surface";
  gc->LineWidth(1);
  renderer.DrawFrame(*gc, nullptr, manager, in);
  gc->Flush();
  view.SwapBuffers();
  view.ReleaseCurrent();
  const bvgfx::CImage frame = window.LastFrame();
  ASSERT_EQ(frame.GetWidth(), in.width);
  // Level 1 is the top of the trace: y = 0.8 - 1/D of the band's half
  // height above its middle (band 0 spans rows 0 to 49).
  const double q = 0.8 - 1.0 / 50;
  const int row = static_cast<int>(25 - q * 25);
  bool found = false;
  for (int y = row - 1; y <= row + 1 && !found; ++y) {
    const uint32_t p = frame.GetPixel32(100, y);
    const uint32_t r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, b = p & 0xFF;
    found = r > 150 && g < 100 && b < 100;
  }
  EXPECT_TRUE(found) << "no red trace near row " << row;
  // The middle of band 0 shows its background, not the trace.
  const uint32_t middle = frame.GetPixel32(100, 25);
  EXPECT_LT((middle >> 16) & 0xFF, 150u);
}

}  // namespace
}  // namespace bvpnl
