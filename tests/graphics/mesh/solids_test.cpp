// The primitive solids recorded into a list, where their batches and
// culling ops can be counted.
#include "graphics/mesh/solids.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

#include "graphics/context/inspect.h"
#include "support/glrecorder.h"

namespace {

// The fixture draws through the builder into a list of an inspecting context and reduces that list
// to two short vectors, the batches and the culling switches, which the tests compare with tables.
// Positions, normals and texture coordinates are read from the list itself.
class SolidsTest : public testing::Test {
 protected:
  // Each call records into a list of its own, so the counts start from nothing. The reference is
  // to the list the context keeps, and is good only while that list is not deleted.
  InspectList& Recorded(const std::function<void(BvSolidBuilder&)>& draw) {
    const int id = context.GenList();
    context.NewList(id);
    draw(builder);
    context.EndList();
    return *context.List(id);
  }
  // Mode and vertex count of each batch.
  static std::vector<std::pair<int, uint32_t>> Batches(const InspectList& list) {
    std::vector<std::pair<int, uint32_t>> batches;
    for (const auto& shape : list.shapes) batches.emplace_back(shape.mode, shape.vertexCount);
    return batches;
  }
  // The culling ops: +1 on, -1 off, in order.
  static std::vector<int> Culling(const InspectList& list) {
    // Ops other than the two culling ones are skipped, so an empty result means the drawing
    // recorded no switch at all.
    std::vector<int> culling;
    for (int32_t op : list.ops) {
      if (op == GfxContextBase::kOpEnable) culling.push_back(1);
      if (op == GfxContextBase::kOpDisable) culling.push_back(-1);
    }
    return culling;
  }

  // The order of these members matters: the builder takes the context and so must be constructed
  // after it, and the context is destroyed before the recorder.
  GlRecorder gl;
  InspectImmediate context;
  BvSolidBuilder builder{context};
};

TEST_F(SolidsTest, Levels) {
  struct Case {
    int asked, level, segments;
  };
  // The level is held within 1..10 and the segments are the level plus 6: 12 becomes 10 and gives
  // 16, -4 becomes 1 and gives 7. Steps up and down alternate, so a level that depended on the one
  // before would show.
  const Case cases[] = {{3, 3, 9}, {0, 1, 7}, {12, 10, 16}, {5, 5, 11}, {-4, 1, 7}, {10, 10, 16}};
  // The defaults must be checked before the loop, which changes the level of the same builder.
  EXPECT_EQ(builder.GetLevel(), 3);
  EXPECT_EQ(builder.GetEllipseSegments(), 9);
  for (const Case& c : cases) {
    builder.SetLevel(c.asked);
    EXPECT_EQ(builder.GetLevel(), c.level) << c.asked;
    EXPECT_EQ(builder.GetEllipseSegments(), c.segments) << c.asked;
    EXPECT_EQ(builder.GetSphereSegments(), c.segments) << c.asked;
    EXPECT_EQ(builder.GetCylinderSegments(), c.segments) << c.asked;
  }
}

// The batches of each solid at the default level (9 segments).
TEST_F(SolidsTest, BatchesAtTheDefaultLevel) {
  using B = std::vector<std::pair<int, uint32_t>>;
  const CPoint3D o;
  struct Case {
    const char* name;
    std::function<void(BvSolidBuilder&)> draw;
    B batches;
    std::vector<int> culling;
  };
  // An open strip closes its ring by repeating the first point, so 9 segments take 10 points; a
  // fan adds the centre and has 11.
  const std::pair<int, uint32_t> ring9{GL_LINE_STRIP, 10}, fan9{GL_TRIANGLE_FAN, 11};
  B sphere = {fan9};
  // From pole to pole there are 9 bands. The first and last are fans, which leaves 7 strips, each
  // joining two rings of 10 points, hence 20 vertices.
  for (int k = 2; k <= 8; ++k) sphere.emplace_back(GL_TRIANGLE_STRIP, 20);
  sphere.push_back(fan9);
  B dome;
  // The dome has no south fan: 8 strips rise to a single fan at its top. Only the number of passes
  // counts here, not the values of k.
  for (int k = 10; k <= 17; ++k) dome.emplace_back(GL_TRIANGLE_STRIP, 20);
  dome.push_back(fan9);
  // Closing the dome appends the fan of its base after the rest.
  B closedDome = dome;
  closedDome.push_back(fan9);
  // A closed solid switches culling on and an open or inside one switches it off; a base or cap
  // then adds a +1 of its own, so a cylinder gives three and a cone, whose zero radius has no cap,
  // two. Prism sides are separate triangles: 3 sides of 2 triangles make 18 vertices, while the 4
  // sides of a pyramid need one triangle each, 12 in all. The open tube adds two rings of 7 points
  // for its 6 segments, the inside tube none.
  const Case cases[] = {
      {"rect", [&](BvSolidBuilder& b) { b.DrawRect(o, 1, 1); }, {{GL_TRIANGLE_STRIP, 4}}, {-1}},
      {"rect outline", [&](BvSolidBuilder& b) { b.DrawRectOutline(o, 1, 1); }, {{GL_LINE_LOOP, 4}}, {}},
      // A corner of 9 div 4 = 2 segments has one inner point.
      {"round rect",
       [&](BvSolidBuilder& b) { b.DrawRoundRect(o, 1, 1, 0.25, 0.25); },
       {{GL_TRIANGLE_STRIP, 4},
        {GL_TRIANGLE_STRIP, 4},
        {GL_TRIANGLE_STRIP, 4},
        {GL_TRIANGLE_FAN, 4},
        {GL_TRIANGLE_FAN, 4},
        {GL_TRIANGLE_FAN, 4},
        {GL_TRIANGLE_FAN, 4}},
       {-1}},
      {"round rect outline",
       [&](BvSolidBuilder& b) { b.DrawRoundRectOutline(o, 1, 1, 0.25, 0.25); },
       {{GL_LINE_LOOP, 12}},
       {}},
      // 10 ring points and the centre.
      {"disc", [&](BvSolidBuilder& b) { b.DrawDisc(o, -1, false, false, 1, 1); }, {fan9}, {1}},
      {"double disc",
       [&](BvSolidBuilder& b) { b.DrawDisc(o, 4, true, true, 1, 1); },
       {{GL_TRIANGLE_FAN, 6}},
       {-1}},
      {"ellipse", [&](BvSolidBuilder& b) { b.DrawEllipseOutline(o, -1, true, 1, 2); }, {ring9}, {}},
      {"box", [&](BvSolidBuilder& b) { b.DrawBox(o, 1, 2, 3); }, {{GL_QUADS, 24}}, {1}},
      {"box outline", [&](BvSolidBuilder& b) { b.DrawBoxOutline(o, 1, 2, 3); }, B(6, {GL_LINE_LOOP, 4}), {}},
      {"ellipsoid",
       [&](BvSolidBuilder& b) { b.DrawEllipsoid(o, false, true, false, -1, 1, 1, 1); },
       sphere,
       {1}},
      {"inside ellipsoid",
       [&](BvSolidBuilder& b) { b.DrawEllipsoid(o, false, true, true, -1, 1, 1, 1); },
       sphere,
       {-1}},
      {"open dome",
       [&](BvSolidBuilder& b) { b.DrawEllipsoid(o, true, false, false, -1, 1, 1, 1); },
       dome,
       {-1}},
      {"closed dome",
       [&](BvSolidBuilder& b) { b.DrawEllipsoid(o, true, true, false, -1, 1, 1, 1); },
       closedDome,
       {1, 1}},
      {"ellipsoid outline",
       [&](BvSolidBuilder& b) { b.DrawEllipsoidOutline(o, false, 1, 1, 1); },
       {{GL_LINE_LOOP, 10}, ring9, ring9},
       {}},
      {"dome outline",
       [&](BvSolidBuilder& b) { b.DrawEllipsoidOutline(o, true, 1, 1, 1); },
       {{GL_LINE_LOOP, 10}, ring9, ring9},
       {}},
      {"cone",
       [&](BvSolidBuilder& b) { b.DrawCone(o, true, false, -1, 1, 0, 2, 1); },
       {{GL_TRIANGLE_STRIP, 20}, fan9},
       {1, 1}},
      {"cylinder",
       [&](BvSolidBuilder& b) { b.DrawCone(o, true, false, -1, 1, 1, 2, 1); },
       {{GL_TRIANGLE_STRIP, 20}, fan9, fan9},
       {1, 1, 1}},
      {"tube",
       [&](BvSolidBuilder& b) { b.DrawCone(o, false, false, 6, 1, 1, 2, 1); },
       {{GL_TRIANGLE_STRIP, 14}, {GL_LINE_STRIP, 7}, {GL_LINE_STRIP, 7}},
       {-1}},
      {"inside tube",
       [&](BvSolidBuilder& b) { b.DrawCone(o, false, true, 6, 1, 1, 2, 1); },
       {{GL_TRIANGLE_STRIP, 14}},
       {-1}},
      // Both radii 0: only the culling state changes.
      {"nothing", [&](BvSolidBuilder& b) { b.DrawCone(o, true, false, -1, 0, 0, 2, 1); }, {}, {1}},
      // Triangular caps: rings of 3 segments.
      {"prism",
       [&](BvSolidBuilder& b) { b.DrawPrism(o, true, 3, 1, 1, 2, 1); },
       {{GL_TRIANGLES, 18}, {GL_TRIANGLE_FAN, 5}, {GL_TRIANGLE_FAN, 5}},
       {1, 1, 1}},
      {"pyramid",
       [&](BvSolidBuilder& b) { b.DrawPrism(o, true, 4, 1, 0, 2, 1); },
       {{GL_TRIANGLES, 12}, {GL_TRIANGLE_FAN, 6}},
       {1, 1}},
      // 9 segments: 5 side lines and the first again.
      {"cone outline",
       [&](BvSolidBuilder& b) { b.DrawConeOutline(o, -1, 1, 0.5, 2, 1); },
       {{GL_LINES, 12}, ring9, ring9},
       {}},
      {"square outline",
       [&](BvSolidBuilder& b) { b.DrawConeOutline(o, 4, 1, 0, 2, 1); },
       {{GL_LINES, 10}, {GL_LINE_STRIP, 5}},
       {}},
  };
  for (const Case& c : cases) {
    const InspectList& list = Recorded(c.draw);
    EXPECT_EQ(Batches(list), c.batches) << c.name;
    EXPECT_EQ(Culling(list), c.culling) << c.name;
  }
}

// The poles of an ellipsoid: the south fan lists its ring ascending, the
// north fan descending, both at u = 5/9 with 9 segments.
TEST_F(SolidsTest, EllipsoidPoles) {
  const InspectList& list =
      Recorded([](BvSolidBuilder& b) { b.DrawEllipsoid(CPoint3D(), false, true, false, -1, 1, 2, 3); });
  // One fan, 7 strips and one fan. A failure stops the test here, since the indices below rely on
  // this layout.
  ASSERT_EQ(list.shapes.size(), 9u);
  // The north fan is recorded last, so its centre is 11 vertices before the end: the centre and 10
  // ring points.
  const size_t northStart = list.vertices.size() - 11;
  EXPECT_EQ(list.vertices[0], CPoint3D(0, 0, -3));
  EXPECT_EQ(list.vertices[northStart], CPoint3D(0, 0, 3));
  EXPECT_DOUBLE_EQ(list.texCoords[0].x, 5.0 / 9);
  EXPECT_DOUBLE_EQ(list.texCoords[northStart].x, 5.0 / 9);
  EXPECT_DOUBLE_EQ(list.texCoords[northStart].y, 1);
  // Slice 1 lies towards +x.
  EXPECT_GT(list.vertices[2].x, 0);
  // The descending ring begins at slice 9, the same place as slice 0, so its second point is slice
  // 8, on the -x side.
  EXPECT_LT(list.vertices[northStart + 2].x, 0);
  EXPECT_EQ(list.normals[0], CPoint3D(0, 0, -1));
  // Radii per axis, normals of the unit sphere.
  const double f = M_PI / 9;
  // Entry 1 is the first ring point, one band of 20 degrees from the pole: the sine is 0.342, and
  // the y radius of 2 makes it 0.684. The normal keeps 0.342 because the radii do not scale it.
  EXPECT_NEAR(list.vertices[1].y, 2 * std::sin(f), 1e-12);
  EXPECT_NEAR(list.normals[1].y, std::sin(f), 1e-12);
}

TEST_F(SolidsTest, FlatShapesAndDiscWinding) {
  const InspectList& rect = Recorded([](BvSolidBuilder& b) { b.DrawRectOutline(CPoint3D(1, 1, 1), 2, 3); });
  // The sizes reach from the centre to the sides: x is 1 - 2 = -1 and y is 1 + 3 = 4 plus the
  // small offset. That sum is exact in double, so no tolerance is needed.
  EXPECT_EQ(rect.vertices[1], CPoint3D(-1, 4 + 0x1p-22, 1));
  EXPECT_EQ(rect.texCoords[2], CPoint2D(1, 1));

  // Facing up the ring runs descending (counter-clockwise from +z); facing
  // down ascending, the texture mirrored.
  const InspectList& up = Recorded([](BvSolidBuilder& b) { b.DrawDisc(CPoint3D(), 4, false, false, 1, 1); });
  // Vertex 0 is the centre and vertex 1 the start of the ring, so vertex 2 is a quarter turn on
  // with 4 segments.
  EXPECT_NEAR(up.vertices[2].x, -1, 1e-12);
  EXPECT_NEAR(up.texCoords[2].x, 0, 1e-12);
  const InspectList& down = Recorded([](BvSolidBuilder& b) { b.DrawDisc(CPoint3D(), 4, false, true, 1, 1); });
  // The same index now lies on the opposite side, yet its u is still 0, which is the mirroring.
  EXPECT_NEAR(down.vertices[2].x, 1, 1e-12);
  EXPECT_NEAR(down.texCoords[2].x, 0, 1e-12);
  EXPECT_EQ(down.normals[0], CPoint3D(0, 0, -1));
}

TEST_F(SolidsTest, ShapeEntriesDeleteTheirLists) {
  GfxShapeEntry entry;
  entry.Renew(context);
  // The id is kept aside because the next Renew overwrites it in the entry.
  const int first = entry.listId;
  EXPECT_NE(context.List(first), nullptr);
  EXPECT_EQ(entry.context, &context);
  entry.Renew(context);
  EXPECT_EQ(context.List(first), nullptr);
  const int second = entry.listId;
  {
    // Ownership is handed over by copying the id and context and clearing the id in the source.
    // Without the clearing, both destructors would hold the same list.
    GfxShapeEntry moved;
    moved.listId = second;
    moved.context = entry.context;
    entry.listId = 0;
  }
  // The entry still exists here, so it was the end of the inner block that deleted the list.
  EXPECT_EQ(context.List(second), nullptr);
}

}  // namespace
