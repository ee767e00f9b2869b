// The view's passes on the recording stand-in for OpenGL: which calls a
// frame makes for the table, the planar shadows, the shadow map and its
// fallback, the background styles, the origin cross and the rubber band.
#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <memory>
#include <string>
#include <vector>

#include "graphics/cmpnt/cmpntgfx.h"
#include "graphics/cmpnt/gfxcmd.h"
#include "graphics/context/immediate.h"
#include "panels/render/panelrender.h"
#include "support/glrecorder.h"

namespace {

class ViewPasses : public testing::Test {
 protected:
  void SetUp() override {
    view.SetViewSize(200, 100);
    view.current.eye = view.destination.eye = CPoint3D(0, 0, 400);
    view.current.target = view.destination.target = CPoint3D();
    view.UpdateView();
    in.settings = bvpnl::DefaultSettings(bvpnl::kPanel3D);
    in.detail = 7;
  }
  // The calls of passes `from` to `to` (each pass's result in `results`).
  std::vector<std::string> Run(int from, int to, std::vector<bool>* results = nullptr) {
    context.LoadExtensions();
    gl.Take();
    for (int pass = from; pass <= to; ++pass) {
      const bool r = renderer.Render(context, view, pass, in, nullptr);
      if (results) results->push_back(r);
    }
    return gl.Take();
  }
  static long Find(const std::vector<std::string>& lines, const std::string& start, long after = -1) {
    for (size_t i = static_cast<size_t>(after + 1); i < lines.size(); ++i)
      if (lines[i].rfind(start, 0) == 0) return static_cast<long>(i);
    return -1;
  }
  static int Count(const std::vector<std::string>& lines, const std::string& start) {
    return static_cast<int>(std::count_if(lines.begin(), lines.end(),
                                          [&](const std::string& l) { return l.rfind(start, 0) == 0; }));
  }

  GlRecorder gl;
  GfxContextImmediate context{false};
  BvCmpntGfxCtxt view{nullptr};
  bvpnl::PanelRenderer renderer;
  bvpnl::FrameInputs in;
};

// The call that sets a packed colour (red in the low byte), opaque.
std::string ColourCall(uint32_t packed) {
  std::string text = "glColor4dv({";
  for (int shift : {0, 8, 16}) {
    char number[32];
    const auto end = std::to_chars(number, number + sizeof number, ((packed >> shift) & 0xFF) / 255.0).ptr;
    text.append(number, end).append(", ");
  }
  return text + "1})";
}

const std::string kStencilOn = "glEnable(" + GlRecorder::Hex(GL_STENCIL_TEST) + ")";
const std::string kStencilOff = "glDisable(" + GlRecorder::Hex(GL_STENCIL_TEST) + ")";

TEST_F(ViewPasses, PlanarShadowsMarkTheTableThenDrawHalfColourWhereTheSceneFell) {
  in.settings.tableSize = 100;
  in.shadows = 1;
  Run(1, 2);
  const std::vector<std::string> lines = Run(4, 4);
  const long on = Find(lines, kStencilOn);
  ASSERT_GE(on, 0);
  const long always = Find(lines, "glStencilFunc(" + GlRecorder::Hex(GL_ALWAYS) + ", 1", on);
  const long notEqual = Find(lines, "glStencilFunc(" + GlRecorder::Hex(GL_NOTEQUAL) + ", 0", always);
  const long equal = Find(lines, "glStencilFunc(" + GlRecorder::Hex(GL_EQUAL) + ", 0", notEqual);
  const long off = Find(lines, kStencilOff, equal);
  EXPECT_GT(always, on);
  EXPECT_GT(notEqual, always);
  EXPECT_GT(equal, notEqual);
  EXPECT_GT(off, equal);
  // The shadow's projection is multiplied onto the model-view between
  // the marking and the shadow colour, flat shaded.
  const long flat = Find(lines, "glShadeModel(" + GlRecorder::Hex(GL_FLAT) + ")", notEqual);
  EXPECT_GT(flat, notEqual);
  EXPECT_LT(flat, equal);
  // The table is drawn in its colour, then in half of it: 0x705040 >> 1.
  EXPECT_GT(Find(lines, ColourCall(0x705040)), on);
  EXPECT_GT(Find(lines, ColourCall(0x382820), equal), equal);
}

TEST_F(ViewPasses, TableWithoutShadowsWhenOffLowOrResizing) {
  in.settings.tableSize = 100;
  for (int shadows : {0, 1}) {
    in.shadows = shadows;
    // Eye at 0.25: no planar shadows even when they are on.
    view.current.eye = view.destination.eye = CPoint3D(0, -400, shadows ? 0.25 : 400);
    view.UpdateView();
    Run(1, 2);
    const std::vector<std::string> lines = Run(4, 4);
    EXPECT_EQ(Find(lines, kStencilOn), -1) << shadows;
    EXPECT_GT(Count(lines, "glDrawArrays("), 0) << shadows;
  }
  // No table at all with size 0, whatever the shadows.
  in.settings.tableSize = 0;
  in.shadows = 1;
  Run(1, 2);
  const std::vector<std::string> none = Run(4, 4);
  EXPECT_EQ(Count(none, "glDrawArrays("), 0);
  EXPECT_EQ(Find(none, kStencilOn), -1);
}

TEST_F(ViewPasses, ShadowMapNeedsMultitexturingElsePlanar) {
  in.settings.tableSize = 100;
  in.shadows = 2;
  std::vector<bool> results;
  const std::vector<std::string> mapped = Run(1, 4, &results);
  // Pass 3 draws the whole scene itself; pass 4 draws no second table.
  EXPECT_TRUE(results[2]);
  EXPECT_GE(Count(mapped, "glCopyTexSubImage2D("), 2);
  EXPECT_NE(Find(mapped, "glAlphaFunc(" + GlRecorder::Hex(GL_GREATER) + ", 0.0625"), -1);
  EXPECT_EQ(Find(mapped, kStencilOn), -1);

  GlRecorder fallbackGl;
  fallbackGl.SetMissing({"glActiveTexture"});
  GfxContextImmediate plain{false};
  plain.LoadExtensions();
  ASSERT_FALSE(plain.HasActiveTexture());
  bvpnl::PanelRenderer other;
  for (int pass = 1; pass <= 2; ++pass) other.Render(plain, view, pass, in, nullptr);
  fallbackGl.Take();
  EXPECT_FALSE(other.Render(plain, view, 3, in, nullptr));
  other.Render(plain, view, 4, in, nullptr);
  const std::vector<std::string> planar = fallbackGl.Take();
  EXPECT_NE(Find(planar, kStencilOn), -1);
  EXPECT_EQ(Count(planar, "glCopyTexSubImage2D("), 0);
}

TEST_F(ViewPasses, BackgroundStylesClearAndDrawTheirSolid) {
  struct Case {
    int style;
    bool node;
  };
  for (const Case& c : {Case{0, false}, Case{2, false}, Case{1, true}, Case{3, true}, Case{5, true}}) {
    SCOPED_TRACE(c.style);
    in.settings.backgroundStyle = c.style;
    renderer.Invalidate();
    std::vector<bool> results;
    const std::vector<std::string> lines = Run(1, 2, &results);
    EXPECT_TRUE(results[1]);
    EXPECT_NE(Find(lines, "glClear("), -1);
    // The solid is drawn with depth writes off.
    EXPECT_EQ(Find(lines, "glDepthMask(0)") != -1, c.node);
  }
  // While settings load only the clear happens.
  in.settings.backgroundStyle = 3;
  in.loadingSettings = true;
  renderer.Invalidate();
  const std::vector<std::string> loading = Run(1, 2);
  EXPECT_EQ(Find(loading, "glDepthMask(0)"), -1);
}

TEST_F(ViewPasses, DetailChangeReappliesTheLightsOnce) {
  Run(1, 2);
  const std::vector<std::string> same = Run(1, 1);
  EXPECT_EQ(Count(same, "glLightfv("), 0);
  in.detail = 4;
  const std::vector<std::string> changed = Run(1, 1);
  EXPECT_GT(Count(changed, "glLightfv("), 0);
}

TEST_F(ViewPasses, EditAidsOnlyOutsideRunMode) {
  in.showGrid = true;
  in.runMode = false;
  std::vector<bool> results;
  const std::vector<std::string> edit = Run(1, 5, &results);
  EXPECT_FALSE(results[4]);
  // The origin cross in the background colour turned by 0x3F per channel:
  // 0x805020 ^ 0x3F3F3F = 0xBF6F1F.
  EXPECT_NE(Find(edit, ColourCall(0xBF6F1F)), -1);
  in.runMode = true;
  results.clear();
  const std::vector<std::string> run = Run(1, 5, &results);
  EXPECT_TRUE(results[4]);
  EXPECT_LT(Count(run, "glDrawArrays("), Count(edit, "glDrawArrays("));
  in.diagnostics = 2;
  results.clear();
  Run(1, 5, &results);
  EXPECT_FALSE(results[4]);
}

TEST_F(ViewPasses, RubberBandIsAnXorLoopOfTheZoomRectangle) {
  in.dragMode = 3;
  in.zoomRect[0] = 10;
  in.zoomRect[1] = 20;
  in.zoomRect[2] = 110;
  in.zoomRect[3] = 70;
  Run(1, 5);
  const std::vector<std::string> lines = Run(6, 6);
  const long logic = Find(lines, "glLogicOp(" + GlRecorder::Hex(GL_XOR) + ")");
  const long loop = Find(lines, "glDrawArrays(" + GlRecorder::Hex(GL_LINE_LOOP), logic);
  EXPECT_GE(logic, 0);
  EXPECT_GT(loop, logic);
  EXPECT_GT(Find(lines, "glDisable(" + GlRecorder::Hex(GL_COLOR_LOGIC_OP) + ")", loop), loop);
  const std::vector<GlRecorder::DrawCall> draws = gl.TakeDraws();
  ASSERT_FALSE(draws.empty());
  const GlRecorder::DrawCall& band = draws.back();
  ASSERT_EQ(band.count, 4);
  // Corner colours in the order of the rectangle's corners.
  const double blues[] = {0, 0x80 / 255.0, 0, 0x80 / 255.0}, greens[] = {1, 0x8F / 255.0, 1, 0x80 / 255.0};
  ASSERT_EQ(band.colours.size(), 16u);
  for (int i = 0; i < 4; ++i) {
    EXPECT_DOUBLE_EQ(band.colours[4 * i + 2], blues[i]) << i;
    EXPECT_DOUBLE_EQ(band.colours[4 * i + 1], greens[i]) << i;
  }
  // The state left for the manager's outlines.
  EXPECT_NE(Find(lines, "glLineWidth(2)"), -1);
  EXPECT_NE(Find(lines, "glEnable(" + GlRecorder::Hex(GL_LINE_STIPPLE) + ")"), -1);
}

}  // namespace

namespace {

class ViewPicturesAndOverlays : public ViewPasses {
 protected:
  void SetUp() override {
    ViewPasses::SetUp();
    renderer.UseGraphics(&graphics);
  }
  BvCmpntGfx graphics{context};
};

TEST_F(ViewPicturesAndOverlays, BackgroundPictureTexturesTheSolidElseItsColourStays) {
  struct Case {
    int style;
    bool decodes;
    bool textured;
  };
  for (const Case& c : {Case{3, true, true}, Case{1, true, true}, Case{3, false, false}, Case{0, true, false}}) {
    SCOPED_TRACE(testing::Message() << c.style << " " << c.decodes);
    int reads = 0;
    renderer.SetImageLoader([&](const std::wstring& name, bvgfx::CImage& image) {
      ++reads;
      EXPECT_EQ(name, L"sky.png");
      if (!c.decodes) return false;
      image.Create(4, -4, 32);
      return true;
    });
    in.settings.backgroundStyle = c.style;
    in.settings.backgroundImage = L"sky.png";
    in.settings.backgroundColour = 0x102030;
    renderer.Invalidate();
    const std::vector<std::string> lines = Run(1, 2);
    // Only the styles with a solid read the picture.
    EXPECT_EQ(reads, c.style == 0 ? 0 : 1);
    EXPECT_EQ(renderer.BackgroundTexture().GetTextureName() != 0, c.textured);
    // The picture's texture is bound (a solid without one binds none).
    const bool bound = std::any_of(lines.begin(), lines.end(), [](const std::string& l) {
      return l.rfind("glBindTexture(", 0) == 0 && l.find(", 0x0000)") == std::string::npos;
    });
    EXPECT_EQ(bound, c.textured);
    if (c.style != 0) {
      EXPECT_NE(Find(lines, c.textured ? "glColor4dv({1, 1, 1, 1})" : ColourCall(0x102030)), -1);
      // The solid is drawn with depth writes off, in the frame's lit state
      // and with the picture modulated by the light: nothing between
      // switches the lights off or makes the picture replace the colour.
      const long off = Find(lines, "glDepthMask(0)");
      const long on = Find(lines, "glDepthMask(1)", off);
      ASSERT_GT(off, -1);
      ASSERT_GT(on, off);
      EXPECT_GT(Find(lines, "glDrawArrays(", off), off);
      const long unlit = Find(lines, "glDisable(" + GlRecorder::Hex(GL_LIGHTING) + ")", off);
      EXPECT_TRUE(unlit == -1 || unlit > on);
      const long replace = Find(lines, "glTexEnvi(" + GlRecorder::Hex(GL_TEXTURE_ENV) + ", " +
                                           GlRecorder::Hex(GL_TEXTURE_ENV_MODE) + ", " + std::to_string(GL_REPLACE),
                                off);
      EXPECT_TRUE(replace == -1 || replace > on);
    }
  }
}

TEST_F(ViewPicturesAndOverlays, PreviewOverlaysAndItsNameLabelNeedACollectedPoint) {
  struct Seen {
    bool preview = false;
    CPoint3D colour, offset;
  } seen;
  std::vector<BvCmpntGfxCtxt::OverlayPoint> points;
  renderer.SetOverlayDrawer([&](GfxContext& gc, BvCmpntGfxCtxt& c, const CMatrix4D* preview,
                                const CPoint3D& colour, const CPoint3D& offset) {
    EXPECT_EQ(&gc, &context);
    seen = Seen{preview != nullptr, colour, offset};
    for (const auto& p : points) c.overlayPoints.push_back(p);
  });
  const std::string depthOff = "glDisable(" + GlRecorder::Hex(GL_DEPTH_TEST) + ")";
  in.placement.active = true;
  in.placement.name = "Pump";
  Run(1, 6);
  // No point collected: the preview is drawn, its label is not.
  std::vector<std::string> lines = Run(7, 7);
  EXPECT_TRUE(seen.preview);
  EXPECT_DOUBLE_EQ(seen.colour.y, 0.85);
  EXPECT_DOUBLE_EQ(seen.offset.y, 10);
  EXPECT_EQ(Find(lines, depthOff), -1);
  EXPECT_TRUE(renderer.OverlayPoints().empty());

  points.push_back(BvCmpntGfxCtxt::OverlayPoint{1, 40, 30, 0.5, 8});
  view.overlayPoints.clear();
  lines = Run(7, 7);
  EXPECT_NE(Find(lines, depthOff), -1);
  ASSERT_EQ(renderer.OverlayPoints().size(), 1u);
  EXPECT_DOUBLE_EQ(renderer.OverlayPoints()[0].x, 40);

  // Without a name: grey overlays, no offset, no label.
  in.placement.name.clear();
  view.overlayPoints.clear();
  lines = Run(7, 7);
  EXPECT_FALSE(seen.preview);
  EXPECT_DOUBLE_EQ(seen.colour.y, 0.5);
  EXPECT_DOUBLE_EQ(seen.offset.y, 0);
  EXPECT_EQ(Find(lines, depthOff), -1);

  // A 2D view keeps no overlay points.
  in.kind = bvpnl::kPanel2D;
  in.settings = bvpnl::DefaultSettings(bvpnl::kPanel2D);
  in.settings.ruler = false;
  view.overlayPoints.clear();
  Run(7, 7);
  EXPECT_TRUE(renderer.OverlayPoints().empty());
}

TEST_F(ViewPicturesAndOverlays, GraphicTooltipGetsItsTextureAndIsDrawnFramed) {
  in.tip.level = 128;
  in.tip.graphic = true;
  in.tip.x = 100;
  in.tip.y = 50;
  const std::vector<std::string> lines = Run(1, 7);
  EXPECT_NE(renderer.TipTexture().GetTextureName(), 0);
  EXPECT_EQ(renderer.TipTexture().GetImageWidth(), 512);
  // The picture is textured; the grey frame goes round it.
  const long bind = Find(lines, "glBindTexture(" + GlRecorder::Hex(GL_TEXTURE_2D) + ", " +
                                    GlRecorder::Hex(static_cast<unsigned>(renderer.TipTexture().GetTextureName())) + ")");
  EXPECT_GE(bind, 0);
  EXPECT_GT(Find(lines, "glDrawArrays(" + GlRecorder::Hex(GL_QUADS), bind), bind);
  EXPECT_NE(Find(lines, "glDrawArrays(" + GlRecorder::Hex(GL_LINE_LOOP)), -1);
  // No tooltip: no frame.
  in.tip.level = 0;
  const std::vector<std::string> none = Run(1, 7);
  EXPECT_EQ(Find(none, "glDrawArrays(" + GlRecorder::Hex(GL_LINE_LOOP)), -1);
}

// What a tooltip's component drew goes into the tooltip's texture once, in
// the frame's first pass; a command that would give it a drawing area of
// its own is dropped, so the picture keeps its texture.
TEST_F(ViewPicturesAndOverlays, TooltipDrawingGoesIntoItsTextureOnce) {
  in.tip.level = 256;
  in.tip.graphic = true;
  in.tip.size = 64;
  auto drawing = std::make_shared<BvCmpntGfxCmd>();
  drawing->SetCurrentColour(0, 255, 0, 255);
  BvCmpntGfxCmd* area = drawing->AddCmd(drawing.get(), 1);
  area->vector = CPoint3D(8, 8, 0);
  drawing->AddTransformCmd(drawing.get(), 129, CPoint3D(32, 32, 0), CPoint3D(64, 64, 1));
  drawing->AddCmd(drawing.get(), 2);
  in.tipDrawing = drawing;
  const std::string green = ColourCall(0x00FF00);
  std::vector<std::string> lines = Run(1, 1);
  const int texture = renderer.TipTexture().GetTextureName();
  ASSERT_NE(texture, 0);
  EXPECT_EQ(renderer.TipTexture().GetImageWidth(), 512);
  EXPECT_EQ(drawing->firstChild, nullptr);
  const long into = Find(lines, "glViewport(0, 0, 512, 512)");
  EXPECT_GE(into, 0);
  EXPECT_GT(Find(lines, green, into), into);
  EXPECT_EQ(Find(lines, "glViewport(0, 0, 8, 8)"), -1);
  // The next frame has nothing new to draw into it.
  in.tipDrawing.reset();
  lines = Run(1, 1);
  EXPECT_EQ(Find(lines, green), -1);
  EXPECT_EQ(renderer.TipTexture().GetTextureName(), texture);
}

TEST(TipPlacement, ScaledByLevelAndKeptInsideTheView) {
  struct Case {
    bvpnl::TipPicture tip;
    double width, height;
    double centreX, centreY, halfWidth, halfHeight;
  };
  auto graphic = [](int level, double x, double y) {
    bvpnl::TipPicture t;
    t.level = level;
    t.graphic = true;
    t.x = x;
    t.y = y;
    return t;
  };
  bvpnl::TipPicture text;
  text.level = 256;
  text.lines = {"Level", "42 %"};
  text.x = 200;
  text.y = 150;
  const Case cases[] = {
      // Full size in the middle of a 400 x 300 view.
      {graphic(256, 200, 150), 100, 60, 0, 0, 50, 30},
      // Half size; a negative level counts by its magnitude.
      {graphic(-128, 200, 150), 100, 60, 0, 0, 25, 15},
      // Near the right and top edges: moved back inside.
      {graphic(256, 390, 5), 100, 60, 150, 120, 50, 30},
      // Two lines of text, each 18 pixels high at full level.
      {text, 80, 32, 0, 0, 45, 18},
  };
  for (const Case& c : cases) {
    const bvpnl::TipPlacement p = bvpnl::PlaceTip(c.tip, c.width, c.height, 400, 300);
    EXPECT_DOUBLE_EQ(p.centreX, c.centreX);
    EXPECT_DOUBLE_EQ(p.centreY, c.centreY);
    EXPECT_DOUBLE_EQ(p.halfWidth, c.halfWidth);
    EXPECT_DOUBLE_EQ(p.halfHeight, c.halfHeight);
  }
}

TEST_F(ViewPasses, ManagerMarkerIsDrawnOnlyWhenAskedFor) {
  in.marker.SetPosition(CPoint3D(10, 20, 30));
  for (uint32_t flags : {0u, 4u}) {
    in.diagnostics = flags;
    Run(1, 4);
    const std::vector<std::string> lines = Run(5, 5);
    EXPECT_EQ(Find(lines, "glLineWidth(2)") != -1, flags == 4) << flags;
  }
}

}  // namespace
