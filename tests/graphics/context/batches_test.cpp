// Batches and the op list, on a recorded list.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "graphics/context/inspect.h"
#include "support/glrecorder.h"

namespace {

using Ops = std::vector<int32_t>;
// Short names for the two operations that recur in the expected lists.
constexpr int32_t kBatch = GfxContextBase::kOpBatch, kColour = GfxContextBase::kOpColour;

// Every test records into a single list and compares its arrays directly, which shows how the
// calls were stored before any replay.
class BatchesTest : public testing::Test {
 protected:
  // The initialiser calls into context, so context has to be declared before list.
  BatchesTest() : list(*context.List(context.GenList())) {}

  // One entry per stored batch: {6} means two triangles were merged, {3, 3} that they stayed
  // apart.
  std::vector<uint32_t> VertexCounts() const {
    std::vector<uint32_t> counts;
    for (const auto& shape : list.shapes) counts.push_back(shape.vertexCount);
    return counts;
  }

  // The vertex count is three whatever the mode, even for quads, because the tests using it look
  // at how batches are stored and not at complete shapes.
  void Triangle(int mode = GL_TRIANGLES) {
    list.Begin(mode);
    for (int i = 0; i < 3; ++i) list.Vertex3d(i, 0, 0);
    list.End();
  }

  GlRecorder gl;
  InspectImmediate context;
  InspectList& list;
};

// Two batches merge when their mode is points, lines, triangles or quads and
// nothing but colours inside batches, normals, lights, materials and
// stencil settings came between.
TEST_F(BatchesTest, BatchesMergeOnlyAcrossOperationsThatKeepTheMode) {
  struct Case {
    const char* between;
    std::function<void(GfxContext&)> call;
    int mode;
    // The expected order of operations. A merged batch keeps the place of its first half: with a
    // light in between, the list holds the batch and then the light, and the second triangle's
    // vertices join the batch ahead of it.
    Ops ops;
    std::vector<uint32_t> counts;
  };
  const CPoint4D v(1, 0, 0, 1);
  const Case cases[] = {
      {"nothing", [](GfxContext&) {}, GL_TRIANGLES, {kBatch}, {6}},
      {"quads", [](GfxContext&) {}, GL_QUADS, {kBatch}, {6}},
      {"a normal", [](GfxContext& c) { c.Normal3d(0, 1, 0); }, GL_TRIANGLES, {kBatch}, {6}},
      {"a light",
       [&](GfxContext& c) { c.Lightfv(GL_LIGHT0, GL_DIFFUSE, v); },
       GL_TRIANGLES,
       {kBatch, GfxContextBase::kOpLightfv},
       {6}},
      {"a material",
       [](GfxContext& c) { c.Materialf(GL_FRONT, GL_SHININESS, 4); },
       GL_TRIANGLES,
       {kBatch, GfxContextBase::kOpMaterialf},
       {6}},
      {"a stencil",
       [](GfxContext& c) { c.StencilFunc(GL_ALWAYS, 1, 1); },
       GL_TRIANGLES,
       {kBatch, GfxContextBase::kOpStencilFunc},
       {6}},
      {"BindTexture",
       [](GfxContext& c) { c.BindTexture(3); },
       GL_TRIANGLES,
       {kBatch, GfxContextBase::kOpBindTexture, kBatch},
       {3, 3}},
      {"Enable",
       [](GfxContext& c) { c.Enable(GL_BLEND); },
       GL_TRIANGLES,
       {kBatch, GfxContextBase::kOpEnable, kBatch},
       {3, 3}},
      {"PushMatrix",
       [](GfxContext& c) { c.PushMatrix(); },
       GL_TRIANGLES,
       {kBatch, GfxContextBase::kOpPushMatrix, kBatch},
       {3, 3}},
      {"CallList",
       [](GfxContext& c) { c.CallList(9); },
       GL_TRIANGLES,
       {kBatch, GfxContextBase::kOpCallList, kBatch},
       {3, 3}},
      {"nothing, strips", [](GfxContext&) {}, GL_TRIANGLE_STRIP, {kBatch, kBatch}, {3, 3}},
      {"nothing, polygons", [](GfxContext&) {}, GL_POLYGON, {kBatch, kBatch}, {3, 3}},
      // A colour outside the batches lies between their colour runs: merging
      // would put it inside the merged batch's run.
      {"a colour", [&](GfxContext& c) { c.Color4dv(v); }, GL_TRIANGLES, {kBatch, kColour, kBatch}, {3, 3}},
  };
  for (const Case& c : cases) {
    // Without this the first triangle could merge into the last batch of the previous case.
    list.Reset();
    Triangle(c.mode);
    c.call(list);
    Triangle(c.mode);
    EXPECT_EQ(list.ops, c.ops) << c.between;
    EXPECT_EQ(VertexCounts(), c.counts) << c.between;
  }
}

TEST_F(BatchesTest, ColourBetweenBatchesReplaysInItsPlace) {
  list.Color3d(1, 0, 0);
  Triangle();
  list.Color3d(0, 1, 0);
  Triangle();
  // The second colour keeps its own place between the batches, although both are triangles and
  // would merge with nothing between them.
  ASSERT_EQ(list.ops, (Ops{kColour, kBatch, kColour, kBatch}));
  // Discards earlier calls, so that the counts below cover the replay alone.
  gl.Take();
  list.Replay();
  auto draws = gl.TakeDraws();
  ASSERT_EQ(draws.size(), 2u);
  // Four components for each of three vertices: the colour set before Begin is stored for the
  // whole batch.
  EXPECT_EQ(draws[0].colours, (std::vector<double>{1, 0, 0, 1, 1, 0, 0, 1, 1, 0, 0, 1}));
  EXPECT_EQ(draws[1].colours, (std::vector<double>{0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1}));
  const auto lines = gl.Take();
  // Exactly one call per recorded colour operation; the colours of the vertices do not add further
  // glColor4dv calls.
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "glColor4dv({1, 0, 0, 1})"), 1);
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "glColor4dv({0, 1, 0, 1})"), 1);
}

TEST_F(BatchesTest, NormalsArePositional) {
  const CPoint3D a(1, 0, 0), b(0, 1, 0), n(0, 0, -1);
  list.Normal3dv(n);
  list.Begin(GL_TRIANGLES);
  for (int i = 0; i < 3; ++i) list.Vertex3d(i, 0, 0);
  list.End();
  // A normal given before Begin carries into the batch and is stored once per vertex.
  EXPECT_EQ(list.normals, (std::vector<CPoint3D>{n, n, n}));

  list.Reset();
  list.Begin(GL_TRIANGLES);
  list.Normal3dv(a);
  list.Vertex3d(0, 0, 0);
  list.Vertex3d(1, 0, 0);
  list.Normal3dv(b);
  list.Vertex3d(2, 0, 0);
  list.End();
  // Each vertex takes the latest normal given before it, so a serves the first two and b only the
  // third.
  EXPECT_EQ(list.normals, (std::vector<CPoint3D>{a, a, b}));
  EXPECT_EQ(list.shapes[0].normalCount, 3u);
}

TEST_F(BatchesTest, ColoursFillOnlyOnceAColourWasGiven) {
  Triangle();
  EXPECT_EQ(list.shapes[0].colourCount, 0u);
  EXPECT_TRUE(list.colours.empty());

  // Reset also forgets that a colour was set, so the next batch starts without one.
  list.Reset();
  list.Begin(GL_TRIANGLES);
  list.Vertex3d(0, 0, 0);
  list.Color3d(0, 0, 1);
  list.Vertex3d(1, 0, 0);
  list.Vertex3d(2, 0, 0);
  list.End();
  // The first colour belongs to the first vertex; the rest carry it on.
  EXPECT_EQ(list.shapes[0].colourCount, 3u);
  EXPECT_EQ(list.colours, (std::vector<CPoint4D>(3, CPoint4D(0, 0, 1, 1))));
}

TEST_F(BatchesTest, UnmatchedTextureCoordinatesAreDropped) {
  list.Begin(GL_TRIANGLES);
  list.TexCoord2d(0, 0);
  list.Vertex3d(0, 0, 0);
  list.TexCoord2d(1, 0);
  list.Vertex3d(1, 0, 0);
  list.Vertex3d(2, 0, 0);
  list.End();
  // Two coordinates for three vertices cannot be paired up, so the whole run goes, not just the
  // missing entry.
  EXPECT_EQ(list.shapes[0].texCoordCount, 0u);
  EXPECT_TRUE(list.texCoords.empty());
  list.TexCoord2d(5, 5);  // outside a batch: ignored
  list.Vertex3d(5, 5, 5);
  EXPECT_TRUE(list.texCoords.empty());
  // The vertex given outside a batch is ignored too, leaving the three from before.
  EXPECT_EQ(list.vertices.size(), 3u);
}

// Begin on an open batch completes it first, so it keeps one normal and,
// once coloured, one colour per vertex, and a replay reads exactly its runs.
TEST_F(BatchesTest, BeginCompletesTheOpenBatch) {
  list.Begin(GL_TRIANGLES);
  list.Color3d(1, 0, 0);
  list.Vertex3d(0, 0, 0);
  list.Vertex3d(1, 0, 0);
  list.Begin(GL_LINES);
  list.Vertex3d(0, 1, 0);
  list.Vertex3d(1, 1, 0);
  list.End();
  ASSERT_EQ(list.shapes.size(), 2u);
  EXPECT_EQ(list.shapes[0].normalCount, 2u);
  EXPECT_EQ(list.shapes[0].colourCount, 2u);
  EXPECT_EQ(list.shapes[1].normalCount, 2u);
  // The second batch was given no colour itself; the one set in the first carries on to both its
  // vertices.
  EXPECT_EQ(list.shapes[1].colourCount, 2u);
  // Two for each batch. The runs lie one after another in shared arrays, so a short first run
  // would shift what the second one reads.
  EXPECT_EQ(list.normals.size(), 4u);
  EXPECT_EQ(list.colours.size(), 4u);

  // The same mode again reopens the completed batch, as after End.
  list.Reset();
  list.Begin(GL_TRIANGLES);
  list.Vertex3d(0, 0, 0);
  list.Begin(GL_TRIANGLES);
  list.Vertex3d(1, 0, 0);
  list.End();
  EXPECT_EQ(VertexCounts(), (std::vector<uint32_t>{2}));
}

TEST_F(BatchesTest, DrawArraysAppendsOneBatchOfTheGivenRuns) {
  const CPoint3D points[2] = {{0, 0, 0}, {1, 1, 1}};
  const CPoint4D colours[2] = {{1, 0, 0, 1}, {0, 1, 0, 1}};
  list.DrawArrays(GL_LINES, points, colours, nullptr, 2);
  ASSERT_EQ(list.shapes.size(), 1u);
  EXPECT_EQ(list.shapes[0].vertexCount, 2u);
  EXPECT_EQ(list.shapes[0].colourCount, 2u);
  // A null array leaves its run empty; no normals are filled in as they are for vertices given one
  // by one.
  EXPECT_EQ(list.shapes[0].normalCount, 0u);
  // The mode stays current after the call, which lets the Begin below continue this batch: 2 + 2 =
  // 4 vertices.
  EXPECT_EQ(list.currentMode, GL_LINES);
  // A batch that follows merges into it.
  list.Begin(GL_LINES);
  list.Vertex3d(2, 2, 2);
  list.Vertex3d(3, 3, 3);
  list.End();
  EXPECT_EQ(VertexCounts(), (std::vector<uint32_t>{4}));

  gl.Take();
  list.Reset();
  list.DrawArrays(GL_LINES, points, nullptr, nullptr, 2);
  list.Replay();
  auto draws = gl.TakeDraws();
  ASSERT_EQ(draws.size(), 1u);
  EXPECT_TRUE(draws[0].normals.empty());  // replayed without the normal array
  EXPECT_TRUE(draws[0].colours.empty());
}

// A list takes room for what it records and no more: none before its
// first command, little for a few (a component's list of a call, a
// colour and a matrix).
TEST_F(BatchesTest, AListTakesRoomOnlyForWhatItRecords) {
  auto room = [&] {
    // Adds up capacities and not sizes, so storage reserved ahead of use counts as well.
    return list.ops.capacity() * sizeof(int32_t) + list.shapes.capacity() * sizeof(GfxContextBase::ShapeInfo) +
           list.matrices.capacity() * sizeof(CMatrix4D) + list.vertices.capacity() * sizeof(CPoint3D) +
           list.normals.capacity() * sizeof(CPoint3D) + list.colours.capacity() * sizeof(CPoint4D) +
           list.texCoords.capacity() * sizeof(CPoint2D) + list.ids.capacity() * sizeof(int32_t) +
           list.doubleArgs.capacity() * sizeof(double) + list.intArgs.capacity() * sizeof(int32_t) +
           list.texGenPlanes.capacity() * sizeof(CPoint4D);
  };
  EXPECT_EQ(room(), 0u);
  list.PushMatrix();
  list.MultMatrixd(CMatrix4D());
  list.Color3d(1, 0, 0);
  list.CallList(1);
  list.PopMatrix();
  EXPECT_LT(room(), 512u);
}

TEST_F(BatchesTest, ResetKeepsTheStorage) {
  // Strips do not merge, so this records 100 batch operations and 300 vertices; plain triangles
  // would leave a single operation and hardly grow ops.
  for (int i = 0; i < 100; ++i) Triangle(GL_TRIANGLE_STRIP);
  const size_t vertices = list.vertices.capacity(), ops = list.ops.capacity();
  list.Reset();
  EXPECT_TRUE(list.ops.empty());
  EXPECT_TRUE(list.vertices.empty());
  // With -1 for both shape and mode there is no batch left to merge into, so the next Begin starts
  // a new one.
  EXPECT_EQ(list.currentShape, -1);
  EXPECT_EQ(list.currentMode, -1);
  EXPECT_FALSE(list.colourSet);
  // Capacities match those read before Reset, so recording the same amount again needs no new
  // allocation in these two arrays.
  EXPECT_EQ(list.vertices.capacity(), vertices);
  EXPECT_EQ(list.ops.capacity(), ops);
}

}  // namespace
