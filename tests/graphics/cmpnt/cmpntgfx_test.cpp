// The shared component graphics state, the drawing of graphics commands and
// the rendering of drawing areas, on the recording stand-in for OpenGL.
#include "graphics/cmpnt/cmpntgfx.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "graphics/context/gfxcontext.h"
#include "graphics/context/immediate.h"
#include "graphics/mesh/meshtest.h"
#include "graphics/view/viewcontext.h"
#include "support/gfxscene.h"
#include "support/glrecorder.h"

namespace {

using Lines = std::vector<std::string>;

class CmpntGfxTest : public testing::Test {
 protected:
  void SetUp() override {
    context.LoadExtensions();
    gfx.EnsureShapeTables();
  }
  void TearDown() override { gfx.ReleaseGl(); }

  static int Count(const Lines& lines, const std::string& prefix) {
    return static_cast<int>(std::count_if(lines.begin(), lines.end(),
                                          [&](const std::string& l) { return l.rfind(prefix, 0) == 0; }));
  }
  static Lines Matching(const Lines& lines, const std::string& prefix) {
    Lines out;
    for (const auto& l : lines) {
      if (l.rfind(prefix, 0) == 0) out.push_back(l);
    }
    return out;
  }
  static int PoolSize(const BvCmpntGfxCmd& owner) {
    int n = 0;
    for (const BvCmpntGfxCmd* r = owner.poolHead; r != nullptr; r = r->next) ++n;
    return n;
  }
  static int ListLength(const BvCmpntGfxCmd* head) {
    int n = 0;
    for (; head != nullptr; head = head->next) ++n;
    return n;
  }
  // Draws of one mode.
  static std::vector<GlRecorder::DrawCall> Draws(const std::vector<GlRecorder::DrawCall>& all, GLenum mode) {
    std::vector<GlRecorder::DrawCall> out;
    for (const auto& d : all) {
      if (d.mode == mode) out.push_back(d);
    }
    return out;
  }
  // A drawing area: a rectangle shape whose children draw on its texture.
  static void AddChild(BvCmpntGfxCmd& area, uint32_t kind, CPoint3D vector = CPoint3D(0.5, 0.5, 0.5)) {
    BvCmpntGfxCmd* cmd = area.AddCmd(nullptr, kind);
    cmd->vector = vector;
    cmd->fillColour = CPoint4D(1, 0, 0, 1);
    cmd->lineWidth = 1;
  }

  GlRecorder gl;
  GfxContextImmediate context{false};
  BvCmpntGfx gfx{context};
};

// --- The state and its caches ---

TEST_F(CmpntGfxTest, ModelsAreCachedByKeyAndReplacedOnRequest) {
  auto first = meshtest::Load(meshtest::Fixture("cube.mesh"));
  ASSERT_NE(first, nullptr);
  const BvMeshModel* firstMesh = first.get();
  const std::string key = BvCmpntGfx::CacheKey(*first);
  EXPECT_EQ(key.substr(0, 2), first->IsUnitCube() ? "1:" : "0:");

  BvCmpntGfx::ComplexModel* record = gfx.GetComplexModel(first, false);
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(first, nullptr);  // the cache took it
  EXPECT_EQ(record->level, -1);
  EXPECT_EQ(gfx.FindComplexModel(key), record);
  EXPECT_EQ(gfx.FindComplexModelByMesh(firstMesh), record);

  // The same key again: the same record, the caller keeps its model.
  auto again = meshtest::Load(meshtest::Fixture("cube.mesh"));
  EXPECT_EQ(gfx.GetComplexModel(again, false), record);
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(record->model.get(), firstMesh);

  // Replaced: the record takes the new model and rebuilds at its next use.
  BvCmpntGfxCmd cmd;
  cmd.kind = 4;
  cmd.model = record;
  gfx.PrepareCmd(&cmd);
  EXPECT_NE(record->list, 0u);
  EXPECT_EQ(record->level, 3);
  const BvMeshModel* againMesh = again.get();
  EXPECT_EQ(gfx.GetComplexModel(again, true), record);
  EXPECT_EQ(again, nullptr);
  EXPECT_EQ(record->model.get(), againMesh);
  EXPECT_EQ(record->level, -1);
  EXPECT_EQ(gfx.FindComplexModelByMesh(againMesh), record);
  EXPECT_EQ(gfx.FindComplexModelByMesh(firstMesh), nullptr);
  EXPECT_EQ(gfx.ModelCount(), 1u);

  std::unique_ptr<BvMeshModel> none;
  EXPECT_EQ(gfx.GetComplexModel(none, false), nullptr);
  EXPECT_EQ(gfx.FindComplexModel(""), nullptr);
  EXPECT_EQ(gfx.FindComplexModelByMesh(nullptr), nullptr);
}

// Lists are stamped with the applied level and rebuilt once it changes;
// the segment counts follow the level, clamped to 1..10.
TEST_F(CmpntGfxTest, ShapeListsFollowTheQualityLevel) {
  gfx.BuildShapeList(153, 0.5, 0.5, 0.5);
  int solid = gfx.SolidList(153), outline = gfx.OutlineList(153);
  ASSERT_NE(solid, 0);
  ASSERT_NE(outline, 0);
  EXPECT_EQ(gfx.GetSegments()->GetCylinderSegments(), 9);
  gfx.BuildShapeList(153, 0.5, 0.5, 0.5);
  EXPECT_EQ(gfx.SolidList(153), solid);

  // A level asked for changes nothing until it is applied.
  gfx.RequestShapeQuality(5);
  gfx.BuildShapeList(153, 0.5, 0.5, 0.5);
  EXPECT_EQ(gfx.SolidList(153), solid);
  EXPECT_EQ(gfx.ShapeQuality(), 3);

  const std::pair<int, int> levels[] = {{5, 11}, {0, 7}, {20, 16}, {3, 9}};
  for (const auto& [level, segments] : levels) {
    gfx.RequestShapeQuality(level);
    gfx.ApplyShapeQuality();
    gfx.BuildShapeList(153, 0.5, 0.5, 0.5);
    EXPECT_NE(gfx.SolidList(153), solid) << level;
    EXPECT_NE(gfx.OutlineList(153), outline) << level;
    solid = gfx.SolidList(153);
    outline = gfx.OutlineList(153);
    EXPECT_EQ(gfx.GetSegments()->GetCylinderSegments(), segments) << level;
    EXPECT_EQ(gfx.GetSegments()->GetEllipseSegments(), segments) << level;
  }
}

TEST_F(CmpntGfxTest, PrebuiltKindsAndEmptyKinds) {
  gfx.PrebuildShapes();
  for (int kind = 128; kind <= 158; ++kind) {
    const bool standard = std::set<int>{144, 145, 153, 152, 147, 148, 128, 129, 130}.count(kind) != 0;
    EXPECT_EQ(gfx.SolidList(kind) != 0, standard) << kind;
  }
  // Kinds without a shape get valid, empty lists; beyond 158 nothing.
  for (int kind : {140, 158}) {
    gfx.BuildShapeList(kind, 0.5, 0.5, 0.5);
    ASSERT_NE(gfx.SolidList(kind), 0) << kind;
    gl.TakeDraws();
    gfx.CallShapeList(kind);
    EXPECT_TRUE(gl.TakeDraws().empty()) << kind;
  }
  gfx.BuildShapeList(159, 0.5, 0.5, 0.5);
  EXPECT_EQ(gfx.SolidList(159), 0);
  gfx.CallShapeList(159);
}

// The gizmo arrow (32, 2): a shaft 24 long of radius 1.5, a head 8 long
// of base radius 4; the list keeps the sizes of its first call.
TEST_F(CmpntGfxTest, ArrowListHasTheShaftAndHeadOfItsFirstCall) {
  for (int call = 0; call < 2; ++call) {
    gl.TakeDraws();
    gfx.CallArrowList(call == 0 ? 32 : 64, 2);
    std::set<std::pair<double, double>> rings;  // (radius, z), rounded
    for (const auto& d : gl.TakeDraws()) {
      for (std::size_t v = 0; v + 2 < d.vertices.size(); v += 3) {
        const double r = std::hypot(d.vertices[v], d.vertices[v + 1]);
        rings.insert({std::round(r * 1000) / 1000, std::round(d.vertices[v + 2] * 1000) / 1000});
      }
    }
    const std::set<std::pair<double, double>> expected = {{1.5, 0}, {1.5, 24}, {4, 24}, {0, 32}};
    EXPECT_EQ(rings, expected) << call;
  }
}

// After the graphics task released everything, a view that still draws
// builds what it needs again instead of using freed state.
TEST_F(CmpntGfxTest, DrawingAfterReleaseRebuilds) {
  gfx.PrebuildShapes();
  gfx.ReleaseGl();
  EXPECT_EQ(gfx.SolidList(153), 0);
  ASSERT_NE(gfx.GetSegments(), nullptr);
  BvCmpntGfxCmd cmd;
  cmd.kind = 153;
  cmd.fillColour = CPoint4D(0, 0, 1, 1);
  cmd.lineColour = CPoint4D(1, 1, 1, 1);
  cmd.lineWidth = 1;
  gl.TakeDraws();
  gfx.DrawCmd(nullptr, &cmd, nullptr, true);
  EXPECT_FALSE(gl.TakeDraws().empty());
  gfx.DrawArrow(32, 2);
  EXPECT_FALSE(gl.TakeDraws().empty());
}

// --- Drawing one command ---

// Line widths come from macros: width 1 and widths that are NaN or
// negative never change the width; any other sets it and restores 1.
TEST_F(CmpntGfxTest, LineWidthIsSetOnlyWhenItIsNotOne) {
  const struct {
    double width;
    Lines set;
  } cases[] = {{1, {}},
               {3, {"glLineWidth(3)", "glLineWidth(1)"}},
               {std::numeric_limits<double>::quiet_NaN(), {}},
               {-2, {}}};
  for (const auto& c : cases) {
    BvCmpntGfxCmd cmd;
    cmd.kind = 7;
    cmd.vector = CPoint3D(10, 0, 0);
    cmd.fillColour = CPoint4D(1, 1, 1, 1);
    cmd.lineWidth = c.width;
    gl.Take();
    gfx.DrawCmd(nullptr, &cmd, nullptr, true);
    EXPECT_EQ(Matching(gl.Take(), "glLineWidth"), c.set) << c.width;
  }
}

// A shape's outline is drawn in the line colour when the width exceeds
// 2^-22; a negative width, 0 or NaN draws none.
TEST_F(CmpntGfxTest, AShapesOutlineNeedsAPositiveWidth) {
  const struct {
    double width;
    bool outline;
  } cases[] = {{1, true}, {3, true}, {0, false}, {-2, false}, {std::numeric_limits<double>::quiet_NaN(), false}};
  for (const auto& c : cases) {
    BvCmpntGfxCmd cmd;
    cmd.kind = 129;
    cmd.fillColour = CPoint4D(0, 0, 1, 1);
    cmd.lineColour = CPoint4D(0.25, 0.5, 0.75, 1);
    cmd.lineWidth = c.width;
    gl.Take();
    gfx.DrawCmd(nullptr, &cmd, nullptr, true);
    EXPECT_EQ(!Matching(gl.Take(), "glColor4dv({0.25, 0.5, 0.75, 1})").empty(), c.outline) << c.width;
  }
}

// A transform that mirrors draws clockwise front faces and restores the
// winding; opaque commands draw without blending, translucent ones blend.
TEST_F(CmpntGfxTest, MirroredAndTranslucentShapes) {
  const struct {
    double xScale, alpha;
    Lines faces;
    bool blends;
  } cases[] = {
      {1, 1, {}, false}, {-1, 1, {"glFrontFace(0x0900)", "glFrontFace(0x0901)"}, false}, {1, 0.5, {}, true}};
  for (const auto& c : cases) {
    BvCmpntGfxCmd cmd;
    cmd.kind = 144;
    cmd.transform.m[0] = c.xScale;
    cmd.fillColour = CPoint4D(0, 1, 0, c.alpha);
    cmd.lineColour = CPoint4D(-1, 0, 0, 1);
    gl.Take();
    gfx.DrawCmd(nullptr, &cmd, nullptr, true);
    const Lines lines = gl.Take();
    EXPECT_EQ(Matching(lines, "glFrontFace"), c.faces) << c.xScale;
    EXPECT_EQ(Count(lines, "glBlendFunc") > 0, c.blends) << c.alpha;
  }
}

// Texts are "font|text"; the preparation lays out their size on the
// renderer of the named family ("Arial" for none).
TEST_F(CmpntGfxTest, TextCommandsAreSplitAndLaidOut) {
  const struct {
    const char* joined;
    const char* font;
    const char* text;
  } splits[] = {
      {"Courier|Hello", "Courier", "Hello"}, {"|Hi|there", "Hi", "|there"}, {"Only", "Only", ""},
      {"||Hi", "Hi", "i"},                   {"|", "Arial", ""},               {"", "Arial", ""},
      {"||", "Arial", "|"},                  {"Arial|", "Arial", ""}};
  for (const auto& s : splits) {
    std::string font, text;
    BvCmpntGfx::SplitText(s.joined, font, text);
    EXPECT_EQ(font, s.font);
    EXPECT_EQ(text, s.text);
  }

  BvCmpntGfxCmd one, two;
  one.kind = two.kind = 65;
  one.text = "Arial|Wide text";
  two.text = "Arial|A\nB";
  gfx.PrepareCmd(&one);
  gfx.PrepareCmd(&two);
  EXPECT_EQ(one.lineCount, 1);
  EXPECT_EQ(two.lineCount, 2);
  EXPECT_GT(one.textSize.x, two.textSize.x);
  EXPECT_GT(one.textSize.y, 20);  // 24 points at 96 DPI
  EXPECT_NEAR(two.textSize.y, 2 * one.textSize.y, 1);
  EXPECT_EQ(one.scale, 0);

  // No background box for a fill whose red is negative.
  std::size_t quads[2] = {};
  for (int withBox = 0; withBox < 2; ++withBox) {
    one.kind = 64;
    one.fillColour = CPoint4D(withBox ? 0.2 : -1, 0, 0, 1);
    one.lineColour = CPoint4D(1, 1, 1, 1);
    gl.TakeDraws();
    gfx.DrawCmd(nullptr, &one, nullptr, false);
    for (const auto& d : gl.TakeDraws()) quads[withBox] += d.vertices.size() / 3;
  }
  EXPECT_GT(quads[0], 0u);
  EXPECT_GT(quads[1], quads[0]);
}

// The text entry points draw nothing without their renderer, and at a
// window point centre the text on it in device coordinates.
TEST_F(CmpntGfxTest, TextEntryPointsCentreOnTheWindowPoint) {
  BvCmpntGfxCtxt view(nullptr);  // 128 x 128
  const double white[3] = {1, 1, 1}, none[3] = {-1, 0, 0};
  gl.TakeDraws();
  gfx.DrawTextAtWindowPoint("Arial", -1, "Hi", view, 32, 64, white, none);
  gfx.DrawCellTextAtWindowPoint("Hi", view, 32, 64, white, none);
  EXPECT_TRUE(gl.TakeDraws().empty());

  gfx.EnsureFontCache();
  GfxSceneDouble scene(1);
  scene.PrepareCellText(gfx);
  for (int cell = 0; cell < 2; ++cell) {
    if (cell == 0) {
      gfx.DrawTextAtWindowPoint(nullptr, -1, "Hi", view, 32, 64, white, none);
    } else {
      gfx.DrawCellTextAtWindowPoint("Hi", view, 32, 64, white, none);
    }
    double left = 1e9, right = -1e9, bottom = 1e9, top = -1e9;
    for (const auto& d : gl.TakeDraws()) {
      for (std::size_t v = 0; v + 2 < d.vertices.size(); v += 3) {
        left = std::min(left, d.vertices[v]);
        right = std::max(right, d.vertices[v]);
        bottom = std::min(bottom, d.vertices[v + 1]);
        top = std::max(top, d.vertices[v + 1]);
      }
    }
    // Window point (32, 64) is device point (-0.5, 0).
    ASSERT_LT(left, right) << cell;
    EXPECT_NEAR((left + right) / 2, -0.5, 0.05) << cell;
    EXPECT_LT(bottom, 0.05) << cell;
    EXPECT_GT(top, -0.05) << cell;
  }
}

// --- Drawing areas ---

// DrawCreate 320 x 256 makes a 512 x 256 texture whose image part is
// 320 x 256; drawing the area's shape scales texture coordinates to it.
TEST_F(CmpntGfxTest, DrawCreateMakesAPowerOfTwoTextureAndTheShapeShowsItsImagePart) {
  BvCmpntGfxCmd area;
  area.kind = 129;
  area.fillColour = CPoint4D(1, 1, 1, 1);
  AddChild(area, 1, CPoint3D(320, 256, 0));
  gfx.RenderCmd(&area, true, false);
  const BvCmpntGfxTexture& t = area.texture;
  ASSERT_NE(t.GetTextureName(), 0);
  EXPECT_EQ(t.GetTextureWidth(), 512);
  EXPECT_EQ(t.GetTextureHeight(), 256);
  EXPECT_EQ(t.GetImageWidth(), 320);
  EXPECT_EQ(t.GetImageHeight(), 256);
  EXPECT_EQ(PoolSize(area), 1);

  gl.Take();
  gfx.RenderCmd(&area, false, true);
  const Lines lines = gl.Take();
  const auto mode = std::find(lines.begin(), lines.end(), "glMatrixMode(0x1702)");
  ASSERT_NE(mode, lines.end());
  ASSERT_GT(lines.end() - mode, 2);
  EXPECT_EQ(mode[1], "glPushMatrix()");
  EXPECT_EQ(mode[2].rfind("glLoadMatrixd({0.625, 0, 0, 0, 0, 1, 0, 0,", 0), 0u) << mode[2];
}

// Sizes from macros convert without undefined behaviour: anything that is
// not a side of 1..8192 makes no texture, and what follows is discarded.
TEST_F(CmpntGfxTest, DrawCreateSizesOutOfRangeMakeNoTexture) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const struct {
    double width, height;
    bool made;
  } cases[] = {{nan, 10, false},    {1e300, 10, false}, {-5, 10, false}, {10, 9000, false},
               {10, -1e300, false}, {8192, 1, true},    {1.9, 1.9, true}};
  for (const auto& c : cases) {
    BvCmpntGfxCmd area;
    area.kind = 129;
    AddChild(area, 1, CPoint3D(c.width, c.height, 0));
    AddChild(area, 6);
    gfx.RenderCmd(&area, true, false);
    EXPECT_EQ(area.texture.GetTextureName() != 0, c.made) << c.width << " x " << c.height;
    EXPECT_EQ(area.firstChild, nullptr);
    EXPECT_EQ(PoolSize(area), 2);
  }
}

// Clear, DrawPoint, DrawEnd, DrawLine, DrawEnd of an area with its texture,
// rendered with the limit: one pass draws the three, takes both frame ends
// and returns the five records to the pool owner.
TEST_F(CmpntGfxTest, FramesOfAnAreaRenderInOnePass) {
  BvCmpntGfxCmd area, collector;
  area.kind = 129;
  ASSERT_TRUE(area.texture.CreateFilled(context, 64, 32, 0xFF000000u, false));
  for (uint32_t kind : {0u, 6u, 3u, 7u, 3u}) AddChild(area, kind, CPoint3D(8, 8, 0));
  BvCmpntGfxCmd* list = area.firstChild;
  area.ForgetChildren();
  gl.Take();
  gl.TakeDraws();
  gfx.RenderCmdList(&area, &list, nullptr, true, false, false, &collector);
  const Lines lines = gl.Take();
  const auto draws = gl.TakeDraws();
  EXPECT_EQ(list, nullptr);
  EXPECT_EQ(PoolSize(collector), 5);
  EXPECT_EQ(Count(lines, "glViewport"), 1);
  EXPECT_EQ(Matching(lines, "glViewport"), Lines{"glViewport(0, 0, 64, 32)"});
  EXPECT_EQ(Draws(draws, GL_POINTS).size(), 1u);
  EXPECT_EQ(Draws(draws, GL_LINES).size(), 1u);
  // Drawn through the texture's frame buffer, which is unbound afterwards.
  EXPECT_EQ(Count(lines, "glCopyTexSubImage2D"), 0);
  EXPECT_EQ(Matching(lines, "glBindFramebuffer").back(), "glBindFramebuffer(0x8D40, 0x0000)");
}

// A limited call splits passes at the first frame end after 256 drawn
// commands; an unlimited one draws everything in one pass.
TEST_F(CmpntGfxTest, LimitedPassesEndAtAFrameEndAfter256Commands) {
  for (bool unlimited : {false, true}) {
    BvCmpntGfxCmd area;
    area.kind = 129;
    ASSERT_TRUE(area.texture.CreateFilled(context, 16, 16, 0, false));
    for (int i = 0; i < 300; ++i) {
      AddChild(area, 6);
      AddChild(area, 3);
    }
    BvCmpntGfxCmd* list = area.firstChild;
    area.ForgetChildren();
    gl.Take();
    gfx.RenderCmdList(&area, &list, nullptr, true, false, unlimited, nullptr);
    EXPECT_EQ(list, nullptr);
    EXPECT_EQ(PoolSize(area), 600);
    EXPECT_EQ(Count(gl.Take(), "glViewport"), unlimited ? 1 : 2);
  }
}

// Commands before any DrawCreate are discarded undrawn; a limited call
// stops once the area is made, an unlimited one goes on.
TEST_F(CmpntGfxTest, CommandsBeforeTheAreaExistsAreDiscarded) {
  for (bool unlimited : {false, true}) {
    BvCmpntGfxCmd area;
    area.kind = 129;
    AddChild(area, 6);
    AddChild(area, 1, CPoint3D(4, 4, 0));
    AddChild(area, 6);
    BvCmpntGfxCmd* list = area.firstChild;
    area.ForgetChildren();
    gl.TakeDraws();
    gfx.RenderCmdList(&area, &list, nullptr, true, false, unlimited, nullptr);
    EXPECT_NE(area.texture.GetTextureName(), 0);
    EXPECT_EQ(ListLength(list), unlimited ? 0 : 1);
    EXPECT_EQ(PoolSize(area), unlimited ? 3 : 2);
    EXPECT_EQ(Draws(gl.TakeDraws(), GL_POINTS).size(), unlimited ? 1u : 0u);
    BvCmpntGfxCmd spare;
    spare.TakePool(&area);  // freed with it
    if (list != nullptr) spare.FreeCmd(list);
  }
}

// Without a usable frame buffer a pass restores the area's content first,
// sampling only its image part, and copies it back at the end.
TEST_F(CmpntGfxTest, WithoutAFrameBufferThePassRestoresTheImagePartAndCopiesBack) {
  gl.SetMissing({"glGenFramebuffers"});
  GfxContextImmediate bare(false);
  bare.LoadExtensions();
  BvCmpntGfx bareGfx(bare);
  BvCmpntGfxCmd area;
  area.kind = 129;
  ASSERT_TRUE(area.texture.CreateFilled(bare, 320, 256, 0xFF0000FFu, false));
  EXPECT_EQ(area.texture.GetFramebufferName(), 0);
  AddChild(area, 7, CPoint3D(100, 100, 0));
  gl.Take();
  gl.TakeDraws();
  bareGfx.RenderCmd(&area, true, false);
  const auto quads = Draws(gl.TakeDraws(), GL_QUADS);
  ASSERT_FALSE(quads.empty());
  const std::vector<double>& uv = quads[0].texCoords;
  ASSERT_EQ(uv.size(), 8u);
  EXPECT_EQ(*std::max_element(uv.begin(), uv.end()), 1.0);
  EXPECT_EQ(uv[0], 0.625);  // 320 / 512
  EXPECT_EQ(uv[1], 1.0);
  EXPECT_EQ(Count(gl.Take(), "glCopyTexSubImage2D"), 1);
  area.texture.Release();
  bareGfx.ReleaseGl();
}

// --- The gizmo ---

// At window point (0, 0) of a new 128 x 128 view: the centre 38 pixels
// right and below, the axis tips 28 units out, depth 10048/20000.
TEST_F(CmpntGfxTest, GizmoMarksItsCentreAndAxisTips) {
  const struct {
    double degreesAboutZ;
    std::vector<std::pair<double, double>> marks;  // kinds 4, 1, 2, 3
  } cases[] = {{0, {{38, 38}, {66, 38}, {38, 10}, {38, 38}}}, {90, {{38, 38}, {38, 10}, {10, 38}, {38, 38}}}};
  for (const auto& c : cases) {
    BvCmpntGfxCtxt view(nullptr);
    CMatrix4D rotation;
    rotation.SetRotation(c.degreesAboutZ, 0, 0, 1);
    rotation.m[12] = 500;  // the translation is ignored
    gfx.DrawAxesGizmo(view, &rotation, 0, 0, CPoint3D(1, 1, 0));
    const auto& points = view.GetOverlayPoints();
    ASSERT_EQ(points.size(), 4u);
    const int kinds[] = {4, 1, 2, 3};
    for (int i = 0; i < 4; ++i) {
      EXPECT_EQ(points[i].kind, kinds[i]);
      EXPECT_NEAR(points[i].x, c.marks[i].first, 1e-9) << i;
      EXPECT_NEAR(points[i].y, c.marks[i].second, 1e-9) << i;
      EXPECT_EQ(points[i].size, 8);
    }
    EXPECT_NEAR(points[0].depth, 10048.0 / 20000, 1e-12);
    // Matrices restored.
    const Lines lines = gl.Take();
    EXPECT_EQ(Count(lines, "glPushMatrix"), Count(lines, "glPopMatrix"));
  }
}

// The gizmo's cube has edge 10 (five times the arrow radius 2).
TEST_F(CmpntGfxTest, AxesCubeIsFiveRadiiAcross) {
  gl.TakeDraws();
  gfx.DrawAxes(true, CPoint3D(1, 1, 0), 2, 32);
  const auto quads = Draws(gl.TakeDraws(), GL_QUADS);
  ASSERT_FALSE(quads.empty());
  double extent = 0;
  for (double v : quads.back().vertices) extent = std::max(extent, std::fabs(v));
  EXPECT_EQ(extent, 5);
  EXPECT_EQ(quads.back().count, 24);
}

}  // namespace
