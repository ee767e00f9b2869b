#include "graphics/context/modelexport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "graphics/context/inspect.h"
#include "support/glrecorder.h"

namespace {

std::vector<std::vector<uint32_t>> Faces(const GfxModelExport& e) {
  std::vector<std::vector<uint32_t>> faces;
  for (const BvMeshFace& f : e.Lists().faces) faces.emplace_back(f.v, f.v + f.count);
  return faces;
}

class ModelExportTest : public testing::Test {
 protected:
  template <typename Draw>
  int Record(const Draw& draw) {
    const int id = context.GenList();
    context.NewList(id);
    draw(context);
    context.EndList();
    return id;
  }
  // A batch of n vertices (i, i * i, 0) with normals (0, 0, 1).
  static void Batch(GfxContext& c, int mode, int n) {
    c.Begin(mode);
    c.Normal3d(0, 0, 1);
    for (int i = 0; i < n; ++i) c.Vertex3d(i, i * i, 0);
    c.End();
  }

  GlRecorder gl;
  InspectImmediate context;
};

// Faces by primitive: strips keep their winding, quad strips take GL's
// order (1, 2, 4, 3), other modes give no faces but their vertices.
TEST_F(ModelExportTest, FacesByMode) {
  struct Case {
    int mode, vertices;
    std::vector<std::vector<uint32_t>> faces;
  };
  const Case cases[] = {
      {GL_TRIANGLES, 6, {{1, 2, 3}, {4, 5, 6}}},
      {GL_TRIANGLE_STRIP, 5, {{1, 2, 3}, {4, 3, 2}, {3, 4, 5}}},
      {GL_TRIANGLE_FAN, 5, {{1, 2, 3}, {1, 3, 4}, {1, 4, 5}}},
      {GL_QUADS, 8, {{1, 2, 3, 4}, {5, 6, 7, 8}}},
      {GL_QUAD_STRIP, 6, {{1, 2, 4, 3}, {3, 4, 6, 5}}},
      {GL_LINES, 4, {}},
      {GL_TRIANGLES, 2, {}},
  };
  for (const Case& c : cases) {
    const int id = Record([&](GfxContext& g) { Batch(g, c.mode, c.vertices); });
    GfxModelExport e;
    context.ExportList(id, &e);
    EXPECT_EQ(Faces(e), c.faces) << c.mode;
    EXPECT_EQ(e.Lists().vertices.size(), static_cast<size_t>(c.vertices)) << c.mode;
    EXPECT_EQ(e.Lists().normals.size(), static_cast<size_t>(c.vertices)) << c.mode;
  }
}

// Vertices are doubled; normals and texture coordinates numbered with them;
// two lists in one record count on.
TEST_F(ModelExportTest, VerticesAndTwoLists) {
  const int first = Record([](GfxContext& g) {
    g.Begin(GL_TRIANGLES);
    g.TexCoord2d(0.5, 0.25);
    g.Vertex3d(1, 2, 3);
    g.TexCoord2d(1, 1);
    g.Vertex3d(0, 0, 0);
    g.TexCoord2d(0, 1);
    g.Vertex3d(1, 0, 0);
    g.End();
  });
  const int second = Record([](GfxContext& g) { Batch(g, GL_TRIANGLES, 3); });
  GfxModelExport e;
  context.ExportList(first, &e);
  context.ExportList(second, &e);
  context.ExportList(0, &e);
  context.ExportList(999, &e);
  const GfxMeshLists& out = e.Lists();
  ASSERT_EQ(out.vertices.size(), 6u);
  EXPECT_EQ(out.vertices[0], CPoint3D(2, 4, 6));
  EXPECT_EQ(out.texCoords.size(), 3u);
  EXPECT_EQ(out.texCoords[0], CPoint2D(0.5, 0.25));
  EXPECT_EQ(Faces(e), (std::vector<std::vector<uint32_t>>{{1, 2, 3}, {4, 5, 6}}));
  EXPECT_EQ(out.faces[0].t[0], 1u);
  EXPECT_EQ(out.faces[1].t[0], 0u);
  EXPECT_EQ(out.faces[1].n[2], 6u);
  EXPECT_TRUE(out.colours.empty());
}

// The state the ops set: the model-view matrix moves vertices, normals go
// through its inverse transpose, the depth offset pushes vertices back
// along the face normal, GL_CULL_FACE decides the sides, colours come from
// the batch or the current colour, and the stacks hold 16.
TEST_F(ModelExportTest, StateOfTheOps) {
  CMatrix4D scale;
  scale.m[0] = 2;
  CMatrix4D shift;
  shift.SetTranslation(CPoint3D(0, 0, 10));
  const int id = Record([&](GfxContext& g) {
    g.MultMatrixd(scale);
    g.Begin(GL_TRIANGLES);
    g.Normal3d(1, 1, 0);
    g.Vertex3d(0, 0, 0);
    g.Vertex3d(1, 0, 0);
    g.Vertex3d(0, 1, 0);
    g.End();
    g.LoadIdentity();
    g.Enable(GL_CULL_FACE);
    g.SetDepthOffset(128);
    g.AddDepthOffset(128);
    g.Color4dv(CPoint4D(1, 0.5, 0, 1));
    g.PushMatrix();
    g.MultMatrixd(shift);
    Batch(g, GL_TRIANGLES, 3);
    g.PopMatrix();
    g.Disable(GL_CULL_FACE);
    g.SetDepthOffset(0);
    g.Begin(GL_TRIANGLES);
    for (int i = 0; i < 3; ++i) {
      g.Color4dv(CPoint4D(0, 0, i / 2.0, 0.5));
      g.Vertex3d(i, 0, 0);
    }
    g.End();
    g.MatrixMode(GL_TEXTURE);
    for (int i = 0; i < 17; ++i) g.PushMatrix();
    g.MatrixMode(GL_PROJECTION);
    g.PopMatrix();
  });
  GfxModelExport e;
  context.ExportList(id, &e);
  const GfxMeshLists& out = e.Lists();
  ASSERT_EQ(out.vertices.size(), 9u);
  EXPECT_EQ(out.vertices[1], CPoint3D(4, 0, 0));
  const double n = 1 / std::sqrt(1.25);
  EXPECT_NEAR(out.normals[0].x, 0.5 * n, 1e-12);
  EXPECT_NEAR(out.normals[0].y, n, 1e-12);
  // Depth offset 256 on a face towards +z: back by 1.
  EXPECT_EQ(out.vertices[3], CPoint3D(0, 0, 19));
  EXPECT_EQ(out.vertices[5], CPoint3D(4, 8, 19));
  ASSERT_EQ(out.faces.size(), 3u);
  EXPECT_EQ(out.faces[0].flags, uint32_t{BvMeshFace::kDoubleSided});  // GL_CULL_FACE never enabled
  EXPECT_EQ(out.faces[1].flags, uint32_t{BvMeshFace::kColoured | BvMeshFace::kCornerColours});
  EXPECT_EQ(out.faces[1].c[0], 0xFF007FFFu);
  EXPECT_EQ(out.faces[2].flags,
            BvMeshFace::kDoubleSided | BvMeshFace::kColoured | BvMeshFace::kCornerColours);
  EXPECT_EQ(std::vector<uint32_t>(out.faces[2].c, out.faces[2].c + 3),
            (std::vector<uint32_t>{0x7F000000u, 0x7F7F0000u, 0x7FFF0000u}));
  EXPECT_EQ(e.StackDepth(2), 15);
  EXPECT_EQ(e.StackDepth(0), 0);
  EXPECT_EQ(e.StackDepth(1), 0);
}

// A list that calls itself exports a bounded number of levels.
TEST_F(ModelExportTest, ListsCallingThemselvesStop) {
  const int id = context.GenList();
  context.NewList(id);
  Batch(context, GL_TRIANGLES, 3);
  context.CallList(id);
  context.EndList();
  GfxModelExport e;
  context.ExportList(id, &e);
  EXPECT_EQ(e.Lists().faces.size(), static_cast<size_t>(GfxContextBase::kMaxListNesting));
}

}  // namespace
