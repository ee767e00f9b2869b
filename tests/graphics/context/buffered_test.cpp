#include "graphics/context/buffered.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "graphics/context/inspect.h"
#include "support/glrecorder.h"

namespace {

using Lines = std::vector<std::string>;

const std::string kArraysOn[] = {"glEnableClientState(0x8074)", "glEnableClientState(0x8075)",
                                 "glDisableClientState(0x8076)", "glDisableClientState(0x8078)"};
const std::string kArraysOff[] = {"glDisableClientState(0x8074)", "glDisableClientState(0x8075)"};

class BufferedTest : public testing::Test {
 protected:
  void SetUp() override {
    context.LoadExtensions();
    gl.Take();
  }

  // Records `draw` into a new list and gives its id.
  template <typename Draw>
  int Record(const Draw& draw) {
    const int id = context.GenList();
    context.NewList(id);
    draw(context);
    context.EndList();
    return id;
  }

  // The GL calls of replaying a list, without those that switch the client
  // arrays at its start and end.
  Lines Replayed(int id) {
    gl.Take();
    context.ReplayList(id);
    Lines lines = gl.Take();
    EXPECT_GE(lines.size(), 6u);
    if (lines.size() < 6) return lines;
    EXPECT_EQ(Lines(lines.begin(), lines.begin() + 4), Lines(std::begin(kArraysOn), std::end(kArraysOn)));
    EXPECT_EQ(Lines(lines.end() - 2, lines.end()), Lines(std::begin(kArraysOff), std::end(kArraysOff)));
    return Lines(lines.begin() + 4, lines.end() - 2);
  }

  GlRecorder gl;
  InspectImmediate context;
};

// Every recorded operation replays as its GL call with its own arguments,
// the packed ones unpacked, in the order recorded; nothing reaches OpenGL
// while recording.
TEST_F(BufferedTest, EveryOperationReplaysWithItsArguments) {
  CMatrix4D m;
  for (int i = 0; i < 16; ++i) m.m[i] = i + 1;
  const int inner = Record([](GfxContext& c) { c.Clear(GL_STENCIL_BUFFER_BIT); });
  const int id = Record([&](GfxContext& c) {
    c.Lightfv(GL_LIGHT0, GL_DIFFUSE, CPoint4D(0.5, 0.25, 1, 0));
    c.Lightf(GL_LIGHT1, GL_SPOT_EXPONENT, 2.5);
    c.LightModeli(GL_LIGHT_MODEL_TWO_SIDE, 1);
    c.Materialfv(GL_FRONT, GL_SPECULAR, CPoint4D(1, 1, 1, 1));
    c.Materialf(GL_FRONT_AND_BACK, GL_SHININESS, 16);
    c.Color4dv(CPoint4D(0.25, 0.5, 0.75, 1));
    c.Enable(GL_LIGHTING);
    c.Disable(GL_FOG);
    c.EnableCounted(GL_BLEND);
    c.DisableCounted(GL_BLEND);
    c.FrontFace(GL_CW);
    c.BlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    c.ShadeModel(GL_FLAT);
    c.AlphaFunc(0.5);
    c.StencilFunc(GL_EQUAL, 1, 0xFF);
    c.StencilOp(GL_KEEP, GL_KEEP, GL_REPLACE);
    c.CullFace(GL_FRONT);
    c.ColorMask(true, false, true, false);
    c.DepthMask(false);
    c.DepthFunc(GL_LEQUAL);
    c.SetClearColor(CPoint4D(0.5, 0.25, 0.125, 0.25));
    c.SetClearColorRGB(255, 0, 51);
    c.Clear(GL_COLOR_BUFFER_BIT);
    c.SetDepthOffset(1024);
    c.AddDepthOffset(-512);
    c.BindTexture(7);
    EXPECT_TRUE(c.BindFramebuffer(3));
    EXPECT_TRUE(c.ActiveTexture(GL_TEXTURE1));
    c.TexParameterf(GL_TEXTURE_MIN_FILTER, 0.5);
    c.TexParameteri(GL_TEXTURE_WRAP_S, GL_REPEAT);
    c.TexEnvf(GL_TEXTURE_ENV_MODE, 0.5);
    c.TexEnvi(GL_TEXTURE_ENV_MODE, GL_MODULATE);
    c.TexGenfv(GL_S, GL_OBJECT_PLANE, CPoint4D(1, 0, 0, 0.5));
    c.TexGeni(GL_S, GL_TEXTURE_GEN_MODE, GL_OBJECT_LINEAR);
    c.PolygonMode(GL_LINE);
    c.LogicOp(GL_XOR);
    c.PointSize(3);
    c.LineWidth(1.5);
    c.LineStipple(3, 0xAAAA);
    c.Viewport(800, 600);
    c.PushMatrix();
    c.LoadMatrixd(m);
    c.MultMatrixd(m);
    c.LoadIdentity();
    c.PopMatrix();
    c.MatrixMode(GL_PROJECTION);
    c.CallList(inner);
    c.ShadeModel(GL_SMOOTH);
  });
  EXPECT_TRUE(gl.Take().empty());
  const std::string matrix = "{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}";
  Lines expected = {
      "glLightfv(0x4000, 0x1201, {0.5, 0.25, 1, 0})",
      "glLightf(0x4001, 0x1205, 2.5)",
      "glLightModeli(0x0B52, 1)",
      "glMaterialfv(0x0404, 0x1202, {1, 1, 1, 1})",
      "glMaterialf(0x0408, 0x1601, 16)",
      "glColor4dv({0.25, 0.5, 0.75, 1})",
      "glEnable(0x0B50)",
      "glDisable(0x0B60)",
      "glEnable(0x0BE2)",
      "glDisable(0x0BE2)",
      "glFrontFace(0x0900)",
      "glBlendFunc(0x0302, 0x0303)",
      "glShadeModel(0x1D00)",
      "glAlphaFunc(0x0204, 0.5)",
      "glStencilFunc(0x0202, 1, 0x00FF)",
      "glStencilOp(0x1E00, 0x1E00, 0x1E01)",
      "glCullFace(0x0404)",
      "glColorMask(1, 0, 1, 0)",
      "glDepthMask(0)",
      "glDepthFunc(0x0203)",
      // The clear colour keeps its alpha, as the immediate context's does.
      "glClearColor(0.5, 0.25, 0.125, 0.25)",
      "glFogfv(0x0B66, {0.5, 0.25, 0.125, 0.25})",
      "glClearColor(1, 0, 0.2, 1)",
      "glFogfv(0x0B66, {1, 0, 0.2, 1})",
      "glClear(0x4000)",
      "glDepthRange(0.125, 1)",
      "glDepthRange(0.0625, 1)",
      "glBindTexture(0x0DE1, 0x0007)",
      "glBindFramebuffer(0x8D40, 0x0003)",
      "glActiveTexture(0x84C1)",
      "glTexParameterf(0x0DE1, 0x2801, 0.5)",
      "glTexParameteri(0x0DE1, 0x2802, 10497)",
      "glTexEnvf(0x2300, 0x2200, 0.5)",
      "glTexEnvi(0x2300, 0x2200, 8448)",
      "glTexGenfv(0x2000, 0x2501, {1, 0, 0, 0.5})",
      "glTexGeni(0x2000, 0x2500, 9217)",
      "glPolygonMode(0x0404, 0x1B01)",
      "glPolygonMode(0x0405, 0x1B01)",
      "glLogicOp(0x1506)",
      "glPointSize(3)",
      "glLineWidth(1.5)",
      "glLineStipple(3, 0xAAAA)",
      "glViewport(0, 0, 800, 600)",
      "glPushMatrix()",
      "glLoadMatrixd(" + matrix + ")",
      "glMultMatrixd(" + matrix + ")",
      "glLoadIdentity()",
      "glPopMatrix()",
      "glMatrixMode(0x1701)",
  };
  expected.insert(expected.end(), std::begin(kArraysOn), std::end(kArraysOn));
  expected.push_back("glClear(0x0400)");
  expected.insert(expected.end(), std::begin(kArraysOff), std::end(kArraysOff));
  // After the call the arrays are on again for what follows.
  expected.insert(expected.end(),
                  {"glEnableClientState(0x8074)", "glEnableClientState(0x8075)", "glShadeModel(0x1D01)"});
  EXPECT_EQ(Replayed(id), expected);
  EXPECT_DOUBLE_EQ(context.DepthOffset(), 512);
}

// The edge cases of recording and replaying, one row each.
TEST_F(BufferedTest, EnablesCountAtEachReplay) {
  const int plain = Record([](GfxContext& c) { c.Enable(GL_LIGHTING); });
  const int counted = Record([](GfxContext& c) { c.EnableCounted(GL_BLEND); });
  for (int round = 1; round <= 2; ++round) {
    context.ReplayList(plain);
    context.ReplayList(counted);
    EXPECT_EQ(context.EnableCount(GL_LIGHTING), 1) << round;
    EXPECT_EQ(context.EnableCount(GL_BLEND), round) << round;
  }
  // Recording itself changed no count.
  const int more = Record([](GfxContext& c) { c.EnableCounted(GL_FOG); });
  EXPECT_EQ(context.EnableCount(GL_FOG), 0);
  context.ReplayList(more);
  EXPECT_EQ(context.EnableCount(GL_FOG), 1);
}

TEST_F(BufferedTest, CallsOfListZeroOrOfDeletedListsDoNothing) {
  const int gone = Record([](GfxContext& c) { c.Clear(GL_COLOR_BUFFER_BIT); });
  const int id = Record([&](GfxContext& c) {
    c.CallList(0);
    c.CallList(gone);
  });
  EXPECT_EQ(context.List(id)->ops, (std::vector<int32_t>{GfxContextBase::kOpCallList}));
  context.DeleteList(gone);
  EXPECT_EQ(Replayed(id), (Lines{"glEnableClientState(0x8074)", "glEnableClientState(0x8075)"}));
}

// A batch without normals replays without the normal array, and the batch
// after it has its normals again.
TEST_F(BufferedTest, BatchesWithoutNormalsTurnTheNormalArrayOff) {
  const CPoint3D points[3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  const int id = Record([&](GfxContext& c) {
    c.DrawArrays(GL_TRIANGLES, points, nullptr, nullptr, 3);
    c.Begin(GL_LINES);
    c.Normal3d(0, 1, 0);
    c.Vertex3d(0, 0, 0);
    c.Vertex3d(1, 1, 1);
    c.End();
  });
  gl.TakeDraws();
  const Lines lines = Replayed(id);
  EXPECT_EQ(lines, (Lines{"glVertexPointer(3, 0x140A, 0)", "glDisableClientState(0x8075)",
                          "glDrawArrays(0x0004, 0, 3)", "glVertexPointer(3, 0x140A, 0)",
                          "glEnableClientState(0x8075)", "glNormalPointer(0x140A, 0)",
                          "glDrawArrays(0x0001, 0, 2)"}));
  const auto draws = gl.TakeDraws();
  ASSERT_EQ(draws.size(), 2u);
  EXPECT_TRUE(draws[0].normals.empty());
  EXPECT_EQ(draws[1].normals, (std::vector<double>{0, 1, 0, 0, 1, 0}));
  EXPECT_EQ(draws[1].vertices, (std::vector<double>{0, 0, 0, 1, 1, 1}));
}

// A list calling another: the inner list's batches, then the outer list's
// later batch from its own arrays.
TEST_F(BufferedTest, NestedListsKeepTheOuterListsBatches) {
  const int inner = Record([](GfxContext& c) {
    c.Color3d(1, 0, 0);
    c.Begin(GL_POINTS);
    c.Vertex3d(5, 5, 5);
    c.End();
  });
  const int outer = Record([&](GfxContext& c) {
    c.Begin(GL_POINTS);
    c.Vertex3d(1, 1, 1);
    c.End();
    c.CallList(inner);
    c.Begin(GL_POINTS);
    c.TexCoord2d(0.5, 0.5);
    c.Vertex3d(2, 2, 2);
    c.End();
  });
  gl.TakeDraws();
  context.ReplayList(outer);
  const auto draws = gl.TakeDraws();
  ASSERT_EQ(draws.size(), 3u);
  EXPECT_EQ(draws[0].vertices, (std::vector<double>{1, 1, 1}));
  EXPECT_EQ(draws[1].vertices, (std::vector<double>{5, 5, 5}));
  EXPECT_EQ(draws[1].colours, (std::vector<double>{1, 0, 0, 1}));
  EXPECT_EQ(draws[2].vertices, (std::vector<double>{2, 2, 2}));
  EXPECT_EQ(draws[2].texCoords, (std::vector<double>{0.5, 0.5}));
  EXPECT_TRUE(draws[2].colours.empty());
}

// Every recorded operation ends batch merging except the stencil, light and
// material ones.
TEST_F(BufferedTest, WhatEndsMerging) {
  struct Case {
    const char* name;
    void (*between)(GfxContext&);
    size_t batches;
  };
  const Case cases[] = {
      {"StencilFunc", [](GfxContext& c) { c.StencilFunc(GL_ALWAYS, 0, 1); }, 1},
      {"StencilOp", [](GfxContext& c) { c.StencilOp(GL_KEEP, GL_KEEP, GL_KEEP); }, 1},
      {"Lightf", [](GfxContext& c) { c.Lightf(GL_LIGHT0, GL_SPOT_EXPONENT, 1); }, 1},
      {"Materialf", [](GfxContext& c) { c.Materialf(GL_FRONT, GL_SHININESS, 1); }, 1},
      {"ShadeModel", [](GfxContext& c) { c.ShadeModel(GL_FLAT); }, 2},
      {"BindTexture", [](GfxContext& c) { c.BindTexture(1); }, 2},
      {"ActiveTexture", [](GfxContext& c) { c.ActiveTexture(GL_TEXTURE0); }, 2},
      {"CallList(0)", [](GfxContext& c) { c.CallList(0); }, 2},
      {"Viewport", [](GfxContext& c) { c.Viewport(1, 1); }, 2},
  };
  for (const Case& c : cases) {
    const int id = Record([&](GfxContext& g) {
      for (int i = 0; i < 2; ++i) {
        g.Begin(GL_TRIANGLES);
        for (int k = 0; k < 3; ++k) g.Vertex3d(k, i, 0);
        g.End();
        if (i == 0) c.between(g);
      }
    });
    EXPECT_EQ(context.List(id)->shapes.size(), c.batches) << c.name;
  }
}

// A list takes its parent's frame-buffer and multi-texture entry points, so
// binding a frame buffer and choosing a texture unit record while recording.
// Without frame buffers nothing is recorded and the answer is false.
TEST_F(BufferedTest, ListsTakeTheParentsEntryPoints) {
  const int id = Record([](GfxContext& c) {
    EXPECT_TRUE(c.BindFramebuffer(0));
    EXPECT_TRUE(c.ActiveTexture(GL_TEXTURE0));
  });
  EXPECT_EQ(Replayed(id), (Lines{"glBindFramebuffer(0x8D40, 0x0000)", "glActiveTexture(0x84C0)"}));

  // A list made before its parent loaded them takes them when it needs them.
  InspectImmediate late;
  const int early = late.GenList();
  late.LoadExtensions();
  late.NewList(early);
  EXPECT_TRUE(late.BindFramebuffer(5));
  late.EndList();
  EXPECT_EQ(late.List(early)->ops, (std::vector<int32_t>{GfxContextBase::kOpBindFramebuffer}));

  InspectImmediate bare;
  const int list = bare.GenList();
  bare.NewList(list);
  EXPECT_FALSE(bare.BindFramebuffer(2));
  EXPECT_TRUE(bare.ActiveTexture(GL_TEXTURE0));
  bare.EndList();
  EXPECT_EQ(bare.List(list)->ops, (std::vector<int32_t>{GfxContextBase::kOpActiveTexture}));
  gl.Take();
  bare.ReplayList(list);
  for (const std::string& line : gl.Take()) EXPECT_EQ(line.find("glActiveTexture"), std::string::npos);
}

// A list that calls itself, directly or through another, replays a bounded
// number of levels instead of without end.
TEST_F(BufferedTest, ListsCallingThemselvesStop) {
  const int a = context.GenList(), b = context.GenList();
  context.NewList(a);
  context.Clear(GL_COLOR_BUFFER_BIT);
  context.CallList(b);
  context.EndList();
  context.NewList(b);
  context.CallList(a);
  context.EndList();
  gl.Take();
  context.ReplayList(a);
  int clears = 0;
  for (const std::string& line : gl.Take()) clears += line == "glClear(0x4000)";
  EXPECT_EQ(clears, GfxContextBase::kMaxListNesting / 2);
  // And again: the nesting count went back to 0.
  context.ReplayList(a);
  clears = 0;
  for (const std::string& line : gl.Take()) clears += line == "glClear(0x4000)";
  EXPECT_EQ(clears, GfxContextBase::kMaxListNesting / 2);
}

// A list whose recording has ended holds its entries in one block of their
// size and replays them as recorded; the next list recorded does not touch
// them, a command written to the list afterwards adds to what it holds, and
// NewList records it afresh.
TEST_F(BufferedTest, AnEndedListKeepsItsEntriesAndTakesMoreAfterwards) {
  const auto triangle = [](GfxContext& c, double x) {
    c.Begin(GL_TRIANGLES);
    c.Normal3d(0, 0, 1);
    c.Vertex3d(x, 0, 0);
    c.Vertex3d(x + 1, 0, 0);
    c.Vertex3d(x, 1, 0);
    c.End();
  };
  const int id = Record([&](GfxContext& c) {
    c.Color3d(1, 0, 0);
    triangle(c, 0);
  });
  InspectList* list = context.List(id);
  ASSERT_TRUE(list->Sealed());
  EXPECT_EQ(list->ops, (std::vector<int32_t>{GfxContextBase::kOpColour, GfxContextBase::kOpBatch}));
  EXPECT_EQ(list->vertices.capacity(), 3u);
  EXPECT_EQ(list->colours.capacity(), 4u);  // the colour op's, then one a vertex
  const int other = Record([&](GfxContext& c) { triangle(c, 5); });
  EXPECT_EQ(context.List(other)->vertices[0].x, 5);

  gl.TakeDraws();
  context.ReplayList(id);
  auto draws = gl.TakeDraws();
  ASSERT_EQ(draws.size(), 1u);
  EXPECT_EQ(draws[0].vertices, (std::vector<double>{0, 0, 0, 1, 0, 0, 0, 1, 0}));
  EXPECT_EQ(draws[0].colours, (std::vector<double>{1, 0, 0, 1, 1, 0, 0, 1, 1, 0, 0, 1}));

  // Written to directly: the triangle merges into the batch it ended with.
  triangle(*list, 2);
  EXPECT_FALSE(list->Sealed());
  EXPECT_EQ(list->shapes.size(), 1u);
  context.ReplayList(id);
  draws = gl.TakeDraws();
  ASSERT_EQ(draws.size(), 1u);
  EXPECT_EQ(draws[0].vertices.size(), 18u);
  EXPECT_EQ(draws[0].vertices[9], 2);

  context.NewList(id);
  context.Begin(GL_POINTS);
  context.Vertex3d(7, 7, 7);
  context.End();
  context.EndList();
  EXPECT_TRUE(list->Sealed());
  EXPECT_EQ(list->ops, (std::vector<int32_t>{GfxContextBase::kOpBatch}));
  context.ReplayList(id);
  draws = gl.TakeDraws();
  ASSERT_EQ(draws.size(), 1u);
  EXPECT_EQ(draws[0].vertices, (std::vector<double>{7, 7, 7}));
  EXPECT_TRUE(draws[0].colours.empty());
}

}  // namespace
