// The view decorations, drawn through the immediate context on the
// recording stand-in for OpenGL.
#include "graphics/view/decorations.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "graphics/context/gfxcontext.h"
#include "graphics/context/immediate.h"
#include "graphics/view/viewcontext.h"
#include "support/glrecorder.h"

namespace {

using Lines = std::vector<std::string>;

struct Segment {
  CPoint3D a, b;
  CPoint4D colour;
};

class DecorationsTest : public testing::Test {
 protected:
  // The line segments of the GL_LINES draws, with the colour of each.
  std::vector<Segment> Segments(const std::vector<GlRecorder::DrawCall>& draws) {
    std::vector<Segment> out;
    for (const auto& d : draws) {
      if (d.mode != GL_LINES) continue;
      for (int v = 0; v + 1 < d.count; v += 2) {
        Segment s;
        s.a = Point(d.vertices, v);
        s.b = Point(d.vertices, v + 1);
        if (!d.colours.empty()) {
          s.colour = CPoint4D(d.colours[4 * v], d.colours[4 * v + 1], d.colours[4 * v + 2], d.colours[4 * v + 3]);
        }
        out.push_back(s);
      }
    }
    return out;
  }
  static CPoint3D Point(const std::vector<double>& values, int v) {
    return CPoint3D(values[3 * v], values[3 * v + 1], values[3 * v + 2]);
  }
  bool Has(const Lines& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  }

  GlRecorder gl;
  GfxContextImmediate context{false};
};

// --- The grid ---

TEST_F(DecorationsTest, GridWithTheEyeOnTheTargetOnlySwitchesLightingOff) {
  GfxDrawGrid(context, CPoint3D(3, 4, 5), CPoint3D(3, 4, 5), CPoint3D(10, 10, 10), 5, 0, 0, 0, 1);
  EXPECT_EQ(gl.Take(), Lines{"glDisable(0x0B50)"});
  EXPECT_TRUE(gl.TakeDraws().empty());
}

// A plane turning edge-on is stippled ever more sparsely and vanishes.
TEST_F(DecorationsTest, GridPlanesFadeAsTheyTurnEdgeOn) {
  struct Case {
    double facing;        // |v| on the axis across the plane
    const char* pattern;  // the stipple set, "" for none, null when not drawn
  };
  const Case cases[] = {{0.099, nullptr}, {0.11, "0x0000"}, {0.13, "0x8080"}, {0.16, "0x8888"},
                        {0.19, "0x5555"}, {0.2, ""},        {1.0, ""}};
  for (const Case& c : cases) {
    // The eye direction with that component on z and the rest on x; only
    // lines stepping along x are asked for, which the plane across z has
    // (the plane across y, the other one with such lines, is seen edge-on).
    const CPoint3D v(std::sqrt(1 - c.facing * c.facing), 0, c.facing);
    GfxDrawGrid(context, v * 100, CPoint3D(), CPoint3D(10, 0, 0), 5, 0, 0, 0, 1);
    const Lines lines = gl.Take();
    const auto draws = gl.TakeDraws();
    if (c.pattern == nullptr) {
      EXPECT_TRUE(draws.empty()) << c.facing;
      continue;
    }
    EXPECT_FALSE(draws.empty()) << c.facing;
    // The stipple state set last before the plane's lines.
    std::string state;
    for (const std::string& line : lines) {
      if (line.rfind("glDrawArrays", 0) == 0) break;
      if (line == "glDisable(0x0B24)") state = "";
      if (line.rfind("glLineStipple(1, ", 0) == 0) state = line.substr(17, 6);
    }
    EXPECT_EQ(state, c.pattern) << c.facing;
  }
}

TEST_F(DecorationsTest, GridCentreSnapsTowardZeroOntoTheSpacing) {
  struct Case {
    double target, centre;
  };
  for (const Case& c : {Case{4, 5}, Case{7, 5}, Case{-7, -5}, Case{0, 0}}) {
    // Seen from straight above (+z): lines stepping along x at the centre.
    GfxDrawGrid(context, CPoint3D(c.target, 0, 100), CPoint3D(c.target, 0, 0), CPoint3D(5, 0, 0), 0, 0, 0, 0,
                1);
    gl.Take();
    const auto segments = Segments(gl.TakeDraws());
    ASSERT_FALSE(segments.empty()) << c.target;
    EXPECT_EQ(segments[0].a.x, c.centre) << c.target;
  }
}

TEST_F(DecorationsTest, GridExtentSnapsUpToTheSpacing) {
  // Distance 100, extent factor 1, spacing 30: lines at 0, 30, 60, 90 and
  // 120 from the centre line on both sides (the eye straight above), each
  // as long as the unsnapped extent along y, where there is no spacing.
  GfxDrawGrid(context, CPoint3D(0, 0, 100), CPoint3D(), CPoint3D(30, 0, 0), 0, 0, 0, 0, 1);
  gl.Take();
  std::set<double> xs;
  for (const Segment& s : Segments(gl.TakeDraws())) {
    xs.insert(s.a.x);
    EXPECT_EQ(s.a.x, s.b.x);
    EXPECT_EQ(s.a.y, -100);
    EXPECT_EQ(s.b.y, 100);
  }
  EXPECT_EQ(xs, (std::set<double>{-120, -90, -60, -30, 0, 30, 60, 90, 120}));
}

TEST_F(DecorationsTest, GridColoursTheCentreMajorAndMinorLines) {
  const uint32_t centre = 0x000000FF, minor = 0x0000FF00, major = 0x00FF0000;
  auto colourAt = [&](const std::vector<Segment>& segments, double x) {
    for (const Segment& s : segments)
      if (s.a.x == x) return s.colour;
    return CPoint4D(-1, -1, -1, -1);
  };
  GfxDrawGrid(context, CPoint3D(0, 0, 100), CPoint3D(), CPoint3D(1, 0, 0), 5, centre, minor, major, 0.2);
  gl.Take();
  auto segments = Segments(gl.TakeDraws());
  EXPECT_EQ(colourAt(segments, 0), CPoint4D(1, 0, 0, 1));
  for (double x : {1, 2, 3, 4, 6, -4}) EXPECT_EQ(colourAt(segments, x), CPoint4D(0, 1, 0, 1)) << x;
  for (double x : {5, 10, 15, 20, -5}) EXPECT_EQ(colourAt(segments, x), CPoint4D(0, 0, 1, 1)) << x;

  // Every line is major with majorEvery 0; a colour with transparency 255
  // draws nothing.
  GfxDrawGrid(context, CPoint3D(0, 0, 100), CPoint3D(), CPoint3D(1, 0, 0), 0, 0xFF0000FF, minor, major, 0.2);
  gl.Take();
  segments = Segments(gl.TakeDraws());
  EXPECT_EQ(colourAt(segments, 0).x, -1);
  EXPECT_EQ(colourAt(segments, 3), CPoint4D(0, 0, 1, 1));
}

TEST_F(DecorationsTest, GridCentreLineIsTwiceAsWide) {
  GfxDrawGrid(context, CPoint3D(0, 0, 100), CPoint3D(), CPoint3D(10, 0, 0), 0, 0, 0, 0, 1);
  const Lines lines = gl.Take();
  std::vector<std::string> widths;
  for (const std::string& line : lines)
    if (line.rfind("glLineWidth", 0) == 0 || line.rfind("glDrawArrays", 0) == 0) widths.push_back(line);
  ASSERT_GE(widths.size(), 4u);
  EXPECT_EQ(widths[0], "glLineWidth(2)");
  EXPECT_EQ(widths[1].rfind("glDrawArrays(0x0001, 0, 4)", 0), 0u);  // the centre line, both sides
  EXPECT_EQ(widths[2], "glLineWidth(1)");
}

// Spacing (10, 0, 10) seen at an angle to all three planes: the plane across
// y has both families, the planes across x and z only the family stepping
// along their other axis with a spacing; nothing steps along y.
TEST_F(DecorationsTest, GridFamiliesNeedASpacing) {
  const CPoint3D eye = CPoint3D(1, 1, 1) * (100 / std::sqrt(3.0));
  GfxDrawGrid(context, eye, CPoint3D(), CPoint3D(10, 0, 10), 0, 0, 0, 0, 0.1);
  gl.Take();
  int acrossX = 0, acrossYAlongX = 0, acrossYAlongZ = 0, acrossZ = 0;
  for (const Segment& s : Segments(gl.TakeDraws())) {
    const CPoint3D d = s.b - s.a;
    if (d.y != 0) {
      // Along y: in the plane across x (stepping along z) or across z
      // (stepping along x).
      EXPECT_TRUE(s.a.x == 0 || s.a.z == 0);
      if (s.a.x == 0 && s.a.z > 0) ++acrossX;
      if (s.a.z == 0 && s.a.x > 0) ++acrossZ;
    } else {
      EXPECT_EQ(s.a.y, 0);
      if (d.x != 0) ++acrossYAlongX;
      if (d.z != 0) ++acrossYAlongZ;
    }
  }
  EXPECT_GT(acrossX, 0);
  EXPECT_GT(acrossYAlongX, 0);
  EXPECT_GT(acrossYAlongZ, 0);
  EXPECT_GT(acrossZ, 0);
}

TEST_F(DecorationsTest, GridSeenFromAboveDrawsOnePlaneOnBothSides) {
  // v = (0, 1, 0): only the plane across y, unstippled; x and z lines on both
  // sides of the centre.
  GfxDrawGrid(context, CPoint3D(0, 50, 0), CPoint3D(), CPoint3D(10, 10, 10), 0, 0, 0, 0, 1);
  const Lines lines = gl.Take();
  EXPECT_TRUE(Has(lines, "glDisable(0x0B24)"));
  EXPECT_FALSE(Has(lines, "glEnable(0x0B24)"));
  double minX = 0, maxX = 0, minZ = 0, maxZ = 0;
  for (const Segment& s : Segments(gl.TakeDraws())) {
    EXPECT_EQ(s.a.y, 0);
    EXPECT_EQ(s.b.y, 0);
    minX = std::min({minX, s.a.x, s.b.x});
    maxX = std::max({maxX, s.a.x, s.b.x});
    minZ = std::min({minZ, s.a.z, s.b.z});
    maxZ = std::max({maxZ, s.a.z, s.b.z});
  }
  EXPECT_LT(minX, 0);
  EXPECT_GT(maxX, 0);
  EXPECT_LT(minZ, 0);
  EXPECT_GT(maxZ, 0);
}

// A spacing vanishingly small against the extent draws a bounded number of
// lines instead of stalling the frame.
TEST_F(DecorationsTest, GridLineCountIsBounded) {
  GfxDrawGrid(context, CPoint3D(0, 0, 1e12), CPoint3D(), CPoint3D(1e-6, 0, 0), 0, 0, 0, 0, 1);
  gl.Take();
  EXPECT_LE(Segments(gl.TakeDraws()).size(), 2u * 65536 + 2);
  GfxDrawGrid(context, CPoint3D(0, 0, 100), CPoint3D(), CPoint3D(1, 0, 0), 0, 0, 0, 0, INFINITY);
  gl.Take();
  EXPECT_LE(Segments(gl.TakeDraws()).size(), 2u * 65536 + 2);
}

// --- Boxes and loops ---

TEST_F(DecorationsTest, OrientedBoxWithoutFillDrawsOnlySixOutlines) {
  const BvCmpntBox box{CPoint3D(1, 2, 3), CPoint3D(1, 1, 1)};
  GfxDrawOrientedBox(context, CQuaternion(), box, 0x000000FF, kGfxNoColour);
  gl.Take();
  auto draws = gl.TakeDraws();
  ASSERT_EQ(draws.size(), 6u);
  for (const auto& d : draws) EXPECT_EQ(d.mode, static_cast<GLenum>(GL_LINE_LOOP));
  GfxDrawOrientedBox(context, CQuaternion(), box, 0x000000FF, 0x00FF0000);
  gl.Take();
  draws = gl.TakeDraws();
  ASSERT_EQ(draws.size(), 7u);
  EXPECT_EQ(draws[0].mode, static_cast<GLenum>(GL_QUADS));
  EXPECT_EQ(draws[0].count, 24);
}

TEST_F(DecorationsTest, BoxDiagonalsJoinOppositeCorners) {
  GfxDrawBoxDiagonals(context, CQuaternion(), BvCmpntBox{CPoint3D(), CPoint3D(1, 2, 3)}, 0);
  gl.Take();
  const auto segments = Segments(gl.TakeDraws());
  ASSERT_EQ(segments.size(), 4u);
  for (const Segment& s : segments) EXPECT_EQ(s.a, -s.b);
}

TEST_F(DecorationsTest, BoxEdgesAreSixLoopsRoundTheBox) {
  GfxDrawBoxEdges(context, CPoint3D(10, 0, 0), CPoint3D(1, 2, 3));
  gl.Take();
  const auto draws = gl.TakeDraws();
  ASSERT_EQ(draws.size(), 6u);
  std::set<std::vector<double>> corners;
  for (const auto& d : draws) {
    EXPECT_EQ(d.mode, static_cast<GLenum>(GL_LINE_LOOP));
    ASSERT_EQ(d.count, 4);
    for (int v = 0; v < 4; ++v) {
      const CPoint3D p = Point(d.vertices, v);
      EXPECT_EQ(std::fabs(p.x - 10), 1);
      EXPECT_EQ(std::fabs(p.y), 2);
      EXPECT_EQ(std::fabs(p.z), 3);
      corners.insert({p.x, p.y, p.z});
    }
  }
  EXPECT_EQ(corners.size(), 8u);
}

TEST_F(DecorationsTest, QuadLoopGoesRoundTwoRows) {
  const CPoint3D p0(0, 1, 0), p1(1, 1, 0), p2(0, 0, 0), p3(1, 0, 0);
  const uint32_t colours[4] = {0x0000FF, 0x00FF00, 0xFF0000, 0xFFFFFF};
  GfxDrawQuadLoop(context, p0, p1, p2, p3, colours);
  gl.Take();
  const auto draws = gl.TakeDraws();
  ASSERT_EQ(draws.size(), 1u);
  EXPECT_EQ(draws[0].mode, static_cast<GLenum>(GL_LINE_LOOP));
  EXPECT_EQ(Point(draws[0].vertices, 0), p0);
  EXPECT_EQ(Point(draws[0].vertices, 1), p1);
  EXPECT_EQ(Point(draws[0].vertices, 2), p3);
  EXPECT_EQ(Point(draws[0].vertices, 3), p2);
  // Corner p3 (third) in colour 3, white.
  EXPECT_EQ(draws[0].colours[8], 1);
  EXPECT_EQ(draws[0].colours[9], 1);
  EXPECT_EQ(draws[0].colours[10], 1);
  // Corner p2 (fourth) in colour 2, blue.
  EXPECT_EQ(draws[0].colours[12], 0);
  EXPECT_EQ(draws[0].colours[14], 1);
}

TEST_F(DecorationsTest, CallListSetsWhiteAndSkipsListZero) {
  GfxCallList(context, 0);
  EXPECT_EQ(gl.Take(), Lines{"glColor4dv({1, 1, 1, 1})"});
}

TEST_F(DecorationsTest, ClearFrameClearsEveryBuffer) {
  GfxClearFrame(context, 255, 0, 0);
  const Lines lines = gl.Take();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), "glClear(0x4500)");
  GfxClearDepth(context);
  EXPECT_EQ(gl.Take(), Lines{"glClear(0x0100)"});
}

// --- The view's arrow ---

// The shaft and the two barbs are lines shaded from the first colour at
// their start to the second: the shaft from `from` to `to`, each barb from
// the tip outwards; the barbs are 10 long (half the arrow when shorter).
TEST_F(DecorationsTest, ArrowLinesRunFromTheFirstColourAtTheirStart) {
  BvCmpntGfxCtxt view(nullptr);
  CQuaternion turns[2];
  const CPoint3D from(0, 0, 0), to(100, 0, 0), red(1, 0, 0), blue(0, 0, 1);
  gl.TakeDraws();
  view.DrawArrow(context, from, to, turns, red, blue, false);
  const std::vector<Segment> lines = Segments(gl.TakeDraws());
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0].a, from);
  EXPECT_EQ(lines[0].b, to);
  for (size_t i = 1; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(lines[i].a, to);
    EXPECT_NEAR((lines[i].b - to).Length(), 10, 1e-9);
    EXPECT_LT(lines[i].b.x, to.x);
  }
  view.DrawArrow(context, from, to, turns, red, blue, true);
  for (const auto& d : gl.TakeDraws()) {
    if (d.mode != GL_LINES) continue;
    ASSERT_EQ(d.colours.size(), 4u * 6);
    for (int v = 0; v < 6; ++v) {
      const CPoint3D colour(d.colours[4 * v], d.colours[4 * v + 1], d.colours[4 * v + 2]);
      EXPECT_EQ(colour, v % 2 == 0 ? red : blue) << v;
    }
  }
}

// --- The view's floor ---

class FloorTest : public DecorationsTest {
 protected:
  // Tiles drawn, their mode and the colour set.
  struct Drawn {
    std::vector<GlRecorder::DrawCall> draws;
    Lines lines;
  };
  Drawn Floor(double eyeZ, bool noBlend, uint32_t colour, CPoint2D size = CPoint2D(800, 3000)) {
    BvCmpntGfxCtxt view(nullptr);
    view.SetCamera(CPoint3D(0, 0, eyeZ), CPoint3D(0, 100, 0), CQuaternion(), true);
    view.AnimateStep();
    view.UpdateViewFromOrientation();
    gl.Take();
    gl.TakeDraws();
    view.DrawFloor(context, CPoint3D(0, 0, 0), size, colour, noBlend);
    return {gl.TakeDraws(), gl.Take()};
  }
};

TEST_F(FloorTest, TilesAndModes) {
  struct Case {
    double eyeZ;
    bool noBlend;
    uint32_t colour;
    GLenum mode;
    const char* colourLine;  // the colour set
    bool blended;
  };
  const Case cases[] = {
      // Eye in the floor's plane: outlines in the colour as given.
      {0.3, false, 0x00336699, GL_LINE_LOOP, "glColor4dv({0.6, 0.4, 0.2, 1})", false},
      // From above: filled, blended tiles, transparency 0x50.
      {300, false, 0x00336699, GL_TRIANGLE_STRIP, "glColor4dv({0.6, 0.4, 0.2, 0.6862745098039216})", true},
      // From below: transparency 0xA0.
      {-300, false, 0x00336699, GL_TRIANGLE_STRIP, "glColor4dv({0.6, 0.4, 0.2, 0.37254901960784315})", true},
      // Opaque on request, even in the plane.
      {0.3, true, 0x00336699, GL_TRIANGLE_STRIP, "glColor4dv({0.6, 0.4, 0.2, 1})", false},
      // The colour -1 is never outlined.
      {0.3, false, 0xFFFFFFFF, GL_TRIANGLE_STRIP, nullptr, true},
  };
  for (const Case& c : cases) {
    const Drawn drawn = Floor(c.eyeZ, c.noBlend, c.colour);
    ASSERT_EQ(drawn.draws.size(), 16u) << c.eyeZ;
    for (const auto& d : drawn.draws) EXPECT_EQ(d.mode, c.mode) << c.eyeZ;
    if (c.colourLine != nullptr) {
      EXPECT_TRUE(Has(drawn.lines, c.colourLine)) << c.eyeZ;
    }
    EXPECT_EQ(Has(drawn.lines, "glEnable(0x0BE2)"), c.blended) << c.eyeZ;
  }
}

TEST_F(FloorTest, TileSizesAndTextureSpan) {
  // 800 x 3000: 2 x 8 tiles of 400 x 375, one texture over the whole floor.
  const Drawn drawn = Floor(300, false, 0);
  ASSERT_EQ(drawn.draws.size(), 16u);
  const auto& first = drawn.draws.front();
  EXPECT_EQ(Point(first.vertices, 0), CPoint3D(-400, -1500, 0));
  EXPECT_EQ(Point(first.vertices, 3), CPoint3D(0, -1125, 0));
  EXPECT_EQ(first.texCoords[0], 0);
  EXPECT_EQ(first.texCoords[1], 0);
  const auto& last = drawn.draws.back();
  EXPECT_EQ(Point(last.vertices, 3), CPoint3D(400, 1500, 0));
  EXPECT_EQ(last.texCoords[6], 1);
  EXPECT_EQ(last.texCoords[7], 1);
  // Sizes: below 1024 halves, below 2048 quarters, else eighths; none for 0.
  struct Case {
    double w;
    size_t tiles;
  };
  for (const Case& c : {Case{1000, 2}, Case{1024, 4}, Case{2047, 4}, Case{2048, 8}, Case{0, 0}, Case{-5, 0}}) {
    EXPECT_EQ(Floor(300, false, 0, CPoint2D(c.w, 100)).draws.size(), c.tiles * 2) << c.w;
  }
}

}  // namespace
