// Merging the duplicate records of an exported view mesh: vertices within
// one 2^-22 step merge (the first one's coordinates kept), normals and
// texture coordinates only when bit-identical, faces renumbered to the
// first occurrence after compaction; bad face numbers are refused.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "graphics/context/modelexport.h"
#include "graphics/mesh/meshmodel.h"
#include "panels/view/viewexport.h"

namespace bvpnl {
namespace {

// A power of two, so whole steps and the quarter step used below are exact in a double, and
// rounding cannot push a coordinate over a step's border.
constexpr double kStep = 1.0 / 4194304.0;

// Record numbers count from 1, and 0 means that the corner has no such record. All three corners
// get the same normal and texture coordinate.
BvMeshFace Triangle(uint32_t a, uint32_t b, uint32_t c, uint32_t n = 0, uint32_t t = 0) {
  BvMeshFace f;
  f.count = 3;
  f.v[0] = a;
  f.v[1] = b;
  f.v[2] = c;
  for (int i = 0; i < 3; ++i) {
    f.n[i] = n;
    f.t[i] = t;
  }
  return f;
}

// What counts is whether both coordinates are cut to the same step, not how far apart they are:
// 0.25 and 0.75 of a step merge, while 0.9 and 1.1 do not, although they are closer together.
TEST(MeshMerge, VerticesMergeWithinOneStepKeepingTheFirst) {
  struct Row {
    const char* name;
    CPoint3D a, b;
    bool merge;
  };
  // A quarter step above 1.0, so the partner half a step further on, at 0.75, is still cut to 1.0.
  // Being off the step's border, it also shows whether the stored coordinate was cut.
  const double base = 1.0 + kStep * 0.25;
  const Row rows[] = {
      {"same step", CPoint3D(base, 2, 3), CPoint3D(base + kStep * 0.5, 2, 3), true},
      {"identical", CPoint3D(5, 6, 7), CPoint3D(5, 6, 7), true},
      {"next step", CPoint3D(1.0 + kStep * 0.9, 0, 0), CPoint3D(1.0 + kStep * 1.1, 0, 0), false},
      {"far apart", CPoint3D(0, 0, 0), CPoint3D(0, 0, 1), false},
      {"one coordinate differs", CPoint3D(1, 1, 1), CPoint3D(1, 1, 1.5), false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    GfxMeshLists lists;
    // The third vertex matches neither of the others; it is there to show that later records move
    // down when one before them goes.
    lists.vertices = {r.a, r.b, CPoint3D(9, 9, 9)};
    lists.faces = {Triangle(1, 2, 3), Triangle(2, 3, 1)};
    MeshMergeCounts merged;
    ASSERT_TRUE(MergeDuplicateRecords(lists, &merged));
    EXPECT_EQ(merged.vertices, r.merge ? 1u : 0u);
    ASSERT_EQ(lists.vertices.size(), r.merge ? 2u : 3u);
    // The first one's coordinates as they were, not cut to the step.
    EXPECT_EQ(lists.vertices[0].x, r.a.x);
    EXPECT_EQ(lists.vertices[0].z, r.a.z);
    // After a merge vertex 2 is vertex 1, and vertex 3 closes the gap as 2. Without one the
    // numbers stay 1, 2, 3.
    const uint32_t second = r.merge ? 1 : 2, third = r.merge ? 2 : 3;
    EXPECT_EQ(lists.faces[0].v[0], 1u);
    EXPECT_EQ(lists.faces[0].v[1], second);
    EXPECT_EQ(lists.faces[0].v[2], third);
    EXPECT_EQ(lists.faces[1].v[0], second);
    EXPECT_EQ(lists.faces[1].v[1], third);
    EXPECT_EQ(lists.faces[1].v[2], 1u);
  }
}

TEST(MeshMerge, NormalsAndTexCoordsMergeOnlyWhenBitIdentical) {
  // The two values differ in the last bit only, far less than a step: as vertex coordinates they
  // would merge, as normals they must not.
  const double one = 1.0, next = std::nextafter(1.0, 2.0);
  GfxMeshLists lists;
  lists.vertices = {CPoint3D(0, 0, 0), CPoint3D(1, 0, 0), CPoint3D(0, 1, 0)};
  lists.normals = {CPoint3D(0, 0, one), CPoint3D(0, 0, next), CPoint3D(0, 0, one)};
  lists.texCoords = {CPoint2D(0.5, one), CPoint2D(0.5, one), CPoint2D(0.5, next), CPoint2D(-0.0, 0)};
  lists.texCoords.push_back(CPoint2D(0.0, 0));  // +0 and -0 differ in their bytes
  // The first face points at the duplicates (normal 3, texture coordinate 2), the second at
  // records that are kept, one of which has to move down.
  lists.faces = {Triangle(1, 2, 3, 3, 2), Triangle(1, 2, 3, 2, 5)};
  MeshMergeCounts merged;
  ASSERT_TRUE(MergeDuplicateRecords(lists, &merged));
  EXPECT_EQ(merged.normals, 1u);
  EXPECT_EQ(merged.texCoords, 1u);
  EXPECT_EQ(lists.normals.size(), 2u);
  EXPECT_EQ(lists.texCoords.size(), 4u);
  // Normal 3 was normal 1; normal 2 keeps its place.
  EXPECT_EQ(lists.faces[0].n[0], 1u);
  EXPECT_EQ(lists.faces[1].n[0], 2u);
  // Texture coordinate 2 was 1; 5 moved to 4.
  EXPECT_EQ(lists.faces[0].t[0], 1u);
  EXPECT_EQ(lists.faces[1].t[0], 4u);
}

TEST(MeshMerge, FacesFollowTheFirstOccurrenceAfterCompaction) {
  GfxMeshLists lists;
  // Records 1 2 1 3 2 4: the duplicates at 3 and 5 go, 4 becomes 3, 6
  // becomes 4.
  const CPoint3D a(1, 0, 0), b(2, 0, 0), c(3, 0, 0), d(4, 0, 0);
  lists.vertices = {a, b, a, c, b, d};
  // The 0 in the last face stands for "no record" and must come through unchanged instead of being
  // looked up.
  lists.faces = {Triangle(3, 5, 6), Triangle(4, 1, 2), Triangle(0, 6, 3)};
  ASSERT_TRUE(MergeDuplicateRecords(lists));
  ASSERT_EQ(lists.vertices.size(), 4u);
  EXPECT_EQ(lists.vertices[2].x, 3);
  EXPECT_EQ(lists.vertices[3].x, 4);
  // Old to new is 1→1, 2→2, 3→1, 4→3, 5→2, 6→4, so the face 3 5 6 becomes 1 2 4 and 0 6 3 becomes
  // 0 4 1.
  const uint32_t expected[3][3] = {{1, 2, 4}, {3, 1, 2}, {0, 4, 1}};
  for (int f = 0; f < 3; ++f)
    for (int c2 = 0; c2 < 3; ++c2) EXPECT_EQ(lists.faces[f].v[c2], expected[f][c2]) << f << "," << c2;
}

TEST(MeshMerge, AMeshWithoutDuplicatesStaysAsItIs) {
  GfxMeshLists lists;
  lists.vertices = {CPoint3D(0, 0, 0), CPoint3D(1, 0, 0), CPoint3D(0, 1, 0)};
  lists.normals = {CPoint3D(0, 0, 1)};
  lists.texCoords = {CPoint2D(0, 0), CPoint2D(1, 0), CPoint2D(0, 1)};
  lists.faces = {Triangle(1, 2, 3, 1, 2)};
  // A copy, because the merge rewrites the lists in place.
  const GfxMeshLists before = lists;
  MeshMergeCounts merged;
  ASSERT_TRUE(MergeDuplicateRecords(lists, &merged));
  EXPECT_EQ(merged.vertices + merged.normals + merged.texCoords, 0u);
  ASSERT_EQ(lists.vertices.size(), before.vertices.size());
  for (size_t i = 0; i < lists.vertices.size(); ++i) EXPECT_EQ(lists.vertices[i].y, before.vertices[i].y);
  for (int c = 0; c < 3; ++c) EXPECT_EQ(lists.faces[0].v[c], before.faces[0].v[c]);
}

// All numbers have to be checked before anything is changed, so that a refusal leaves the lists as
// the caller passed them.
TEST(MeshMerge, FaceNumbersBeyondTheListsAreRefusedUntouched) {
  struct Row {
    const char* name;
    BvMeshFace face;
  };
  // The three corner numbers set here are valid; it is the corner count that has to be refused.
  BvMeshFace tooMany = Triangle(1, 1, 1);
  tooMany.count = 5;
  // The lists below hold three vertices, one normal and one texture coordinate, so vertex 4,
  // normal 2 and texture coordinate 9 each lie beyond their own list while the face's other
  // numbers fit.
  const Row rows[] = {
      {"vertex", Triangle(1, 2, 4)},
      {"normal", Triangle(1, 2, 3, 2)},
      {"texture coordinate", Triangle(1, 2, 3, 1, 9)},
      {"corners", tooMany},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    GfxMeshLists lists;
    // The first two vertices are duplicates on purpose: a merge begun before the check would leave
    // two vertices and turn the first face's second corner from 2 into 1.
    lists.vertices = {CPoint3D(0, 0, 0), CPoint3D(0, 0, 0), CPoint3D(1, 1, 1)};
    lists.normals = {CPoint3D(0, 0, 1)};
    lists.texCoords = {CPoint2D(0, 0)};
    // The bad face comes after a good one, so checking each face only as it is renumbered would
    // already have altered the first.
    lists.faces = {Triangle(1, 2, 3), r.face};
    EXPECT_FALSE(MergeDuplicateRecords(lists));
    EXPECT_EQ(lists.vertices.size(), 3u);
    EXPECT_EQ(lists.faces[0].v[1], 2u);
  }
}

TEST(MeshMerge, TheModelHoldsTheMergedLists) {
  GfxMeshLists lists;
  lists.vertices = {CPoint3D(0, 0, 0), CPoint3D(0, 0, 0), CPoint3D(1, 0, 0), CPoint3D(0, 1, 0)};
  lists.normals = {CPoint3D(0, 0, 1), CPoint3D(0, 0, 1)};
  lists.faces = {Triangle(2, 3, 4, 2), Triangle(1, 3, 4, 1)};
  ASSERT_TRUE(MergeDuplicateRecords(lists));
  BvMeshModel model;
  MeshModelFromLists(lists, model);
  EXPECT_EQ(model.GetVertexCount(), 3u);
  EXPECT_EQ(model.GetNormalCount(), 1u);
  // Both faces end up with the same vertices 1 2 3 and normal 1, yet both stay: only records are
  // merged, never faces.
  EXPECT_EQ(model.GetFaceCount(), 2u);
  // The model counts vertices from 1, as the faces do: number 2 is (1, 0, 0), which was record 3
  // before the merge. Faces are fetched from 0.
  EXPECT_EQ(model.GetVertex(2).x, 1);
  for (uint32_t f = 0; f < model.GetFaceCount(); ++f) {
    EXPECT_TRUE(model.FaceFits(model.GetFace(f)));
    EXPECT_EQ(model.GetFace(f).v[0], 1u);
    EXPECT_EQ(model.GetFace(f).n[0], 1u);
  }
}

// Rounding down would take -2.7 steps to -3; cutting toward zero gives -2. Coordinates on both
// sides of zero and less than a step from it are therefore all cut to zero.
TEST(MeshMerge, QuantisingCutsTowardZero) {
  EXPECT_EQ(QuantiseCoordinate(kStep * 2.7), kStep * 2);
  EXPECT_EQ(QuantiseCoordinate(-kStep * 2.7), -kStep * 2);
  EXPECT_EQ(QuantiseCoordinate(3.0), 3.0);
}

}  // namespace
}  // namespace bvpnl
