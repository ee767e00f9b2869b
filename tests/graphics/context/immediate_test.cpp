/*
 * Drives an immediate drawing context and compares the OpenGL calls it makes, recorded as text,
 * with literal expected lines. Taking the lines empties the record, so a test takes once to drop
 * the calls of its setup and again to read what its own steps did. Draws are kept apart from the
 * lines and hold the values of the arrays at the moment of the draw. The context's counts, op list
 * and batch arrays are read as well, to show what a batch leaves behind and what recording into a
 * list holds back.
 */
#include "graphics/context/immediate.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "graphics/context/inspect.h"
#include "support/glrecorder.h"

namespace {

using Lines = std::vector<std::string>;

class ImmediateTest : public testing::Test {
 protected:
  // Declared before the context so that it is constructed first and destroyed last. Tests that
  // compare the calls without an earlier Take also rely on the context's construction making none.
  GlRecorder gl;
  InspectImmediate context;
};

// Counted enables: only a count's change from 0 to 1 and from 1 to 0 reaches
// OpenGL; Enable and Disable overwrite the count.
TEST_F(ImmediateTest, CountedEnables) {
  struct Step {
    void (GfxContext::*call)(int);
    int capability;
    int32_t count;   // afterwards
    const char* gl;  // the call made, or null
  };
  const char* on = "glEnable(0x0BE2)";
  const char* off = "glDisable(0x0BE2)";
  // The second sequence shows that a count may go below 0: a disable too many gives -1, the next
  // enable only brings it back to 0 in silence, and the one after that turns blending on. In the
  // third, Disable drops a count of 2 straight to 0 and Enable sets 1, so a single counted disable
  // is then enough to turn it off.
  const std::vector<std::vector<Step>> sequences = {
      {{&GfxContext::EnableCounted, GL_BLEND, 1, on},
       {&GfxContext::EnableCounted, GL_BLEND, 2, nullptr},
       {&GfxContext::DisableCounted, GL_BLEND, 1, nullptr},
       {&GfxContext::DisableCounted, GL_BLEND, 0, off}},
      {{&GfxContext::DisableCounted, GL_BLEND, -1, nullptr},
       {&GfxContext::EnableCounted, GL_BLEND, 0, nullptr},
       {&GfxContext::EnableCounted, GL_BLEND, 1, on}},
      {{&GfxContext::EnableCounted, GL_BLEND, 1, on},
       {&GfxContext::EnableCounted, GL_BLEND, 2, nullptr},
       {&GfxContext::Disable, GL_BLEND, 0, off},
       {&GfxContext::Enable, GL_BLEND, 1, on},
       {&GfxContext::DisableCounted, GL_BLEND, 0, off}},
  };
  for (size_t s = 0; s < sequences.size(); ++s) {
    // Each sequence starts from a count of 0, whatever the last one left. The second ends at 1,
    // and without this the third's first enable would go from 1 to 2 and make no call.
    context.Disable(GL_BLEND);
    gl.Take();
    for (size_t i = 0; i < sequences[s].size(); ++i) {
      const Step& step = sequences[s][i];
      (context.*step.call)(step.capability);
      EXPECT_EQ(context.EnableCount(GL_BLEND), step.count) << s << ":" << i;
      EXPECT_EQ(gl.Take(), step.gl != nullptr ? Lines{step.gl} : Lines{}) << s << ":" << i;
    }
  }
}

// A capability beyond the table of counts changes no count; its call always
// goes out.
TEST_F(ImmediateTest, CapabilitiesOutsideTheCountsStillReachOpenGL) {
  // Below the table, just past its end, and the largest int. The two counted enables in a row tell
  // the cases apart: with a count, the second would go from 1 to 2 and be silent.
  for (int capability : {-1, 65536, 0x7FFFFFFF}) {
    context.EnableCounted(capability);
    context.EnableCounted(capability);
    context.DisableCounted(capability);
    context.Enable(capability);
    context.Disable(capability);
    // OpenGL takes capabilities as unsigned values, so -1 is expected as 0xFFFFFFFF.
    const std::string hex = GlRecorder::Hex(static_cast<unsigned>(capability));
    const Lines expected = {"glEnable(" + hex + ")", "glEnable(" + hex + ")", "glDisable(" + hex + ")",
                            "glEnable(" + hex + ")", "glDisable(" + hex + ")"};
    EXPECT_EQ(gl.Take(), expected) << capability;
  }
  // The first and last entries of the table. EnableCount indexes it without a range check, so the
  // capabilities used above must not be passed to it.
  EXPECT_EQ(context.EnableCount(0), 0);
  EXPECT_EQ(context.EnableCount(65535), 0);
}

// The near end is the offset divided by 8192, while the far end stays at 1. Setting replaces the
// offset and adding accumulates: after the set to 0, 2048 gives 0.25, another 2048 gives 0.5, and
// -4096 leads back to 0. These fractions are exact in binary, so the text can be compared as it
// is.
TEST_F(ImmediateTest, DepthOffsetsMoveTheNearEndOfTheDepthRange) {
  context.SetDepthOffset(8192);
  context.SetDepthOffset(0);
  context.AddDepthOffset(2048);
  context.AddDepthOffset(2048);
  context.AddDepthOffset(-4096);
  const Lines expected = {"glDepthRange(1, 1)", "glDepthRange(0, 1)", "glDepthRange(0.25, 1)",
                          "glDepthRange(0.5, 1)", "glDepthRange(0, 1)"};
  EXPECT_EQ(gl.Take(), expected);
  EXPECT_EQ(context.DepthOffset(), 0);
}

// Both ways of setting the clear colour must send the fog colour too, or fogged objects would fade
// to something other than the background. Byte components are scaled so that 255 becomes 1, with
// alpha 1; the point's components pass unchanged, alpha included.
TEST_F(ImmediateTest, TheClearColourIsTheFogColour) {
  context.SetClearColorRGB(255, 0, 0);
  context.SetClearColor(CPoint4D(0.25, 0.5, 1, 0.5));
  const Lines expected = {"glClearColor(1, 0, 0, 1)", "glFogfv(0x0B66, {1, 0, 0, 1})",
                          "glClearColor(0.25, 0.5, 1, 0.5)", "glFogfv(0x0B66, {0.25, 0.5, 1, 0.5})"};
  EXPECT_EQ(gl.Take(), expected);
}

TEST_F(ImmediateTest, StateCallsAsOpenGLTakesThem) {
  context.PolygonMode(GL_LINE);
  // The factor 0x10003 reaches OpenGL as 3, its low 16 bits.
  context.LineStipple(0x10003, 0xF0F0);
  context.Viewport(800, 600);
  context.AlphaFunc(0.5);
  context.ColorMask(true, false, true, false);
  context.TexParameteri(GL_TEXTURE_WRAP_S, GL_REPEAT);
  context.Materialfv(GL_FRONT, GL_DIFFUSE, CPoint4D(0.5, 0.25, 1, 1));
  // One PolygonMode makes two calls, front and back. AlphaFunc takes just the reference value; the
  // comparison sent with it is GL_GREATER.
  const Lines expected = {"glPolygonMode(0x0404, 0x1B01)",
                          "glPolygonMode(0x0405, 0x1B01)",
                          "glLineStipple(3, 0xF0F0)",
                          "glViewport(0, 0, 800, 600)",
                          "glAlphaFunc(0x0204, 0.5)",
                          "glColorMask(1, 0, 1, 0)",
                          "glTexParameteri(0x0DE1, 0x2802, " + std::to_string(GL_REPEAT) + ")",
                          "glMaterialfv(0x0404, 0x1201, {0.5, 0.25, 1, 1})"};
  EXPECT_EQ(gl.Take(), expected);
}

// A batch is drawn at End with one glDrawArrays and taken back off: the op
// list, the batches and the arrays are as before Begin.
TEST_F(ImmediateTest, EndDrawsTheBatchAndTakesItBackOff) {
  context.Begin(GL_TRIANGLES);
  for (int i = 0; i < 3; ++i) context.Vertex3d(i, 0, 0);
  context.End();
  const Lines expected = {"glEnableClientState(0x8074)", "glVertexPointer(3, 0x140A, 0)",
                          "glEnableClientState(0x8075)", "glNormalPointer(0x140A, 0)",
                          "glDisableClientState(0x8076)", "glDisableClientState(0x8078)",
                          "glDrawArrays(0x0004, 0, 3)", "glDisableClientState(0x8074)",
                          "glDisableClientState(0x8075)"};
  EXPECT_EQ(gl.Take(), expected);
  auto draws = gl.TakeDraws();
  ASSERT_EQ(draws.size(), 1u);
  EXPECT_EQ(draws[0].vertices, (std::vector<double>{0, 0, 0, 1, 0, 0, 2, 0, 0}));
  // No normal was given, so every vertex gets (0, 0, 1).
  EXPECT_EQ(draws[0].normals, (std::vector<double>{0, 0, 1, 0, 0, 1, 0, 0, 1}));
  EXPECT_TRUE(context.ops.empty());
  EXPECT_TRUE(context.shapes.empty());
  EXPECT_TRUE(context.vertices.empty());
  EXPECT_TRUE(context.normals.empty());
  // -1 stands for no open batch, which is why the second End below draws nothing.
  EXPECT_EQ(context.currentShape, -1);
  EXPECT_EQ(context.currentMode, -1);
  context.End();
  EXPECT_TRUE(gl.Take().empty());
}

TEST_F(ImmediateTest, BatchesDrawTheirNormalsColoursAndTextureCoordinates) {
  const CPoint3D a(1, 0, 0), b(0, 1, 0);
  context.Begin(GL_TRIANGLES);
  context.Normal3dv(a);
  context.TexCoord2d(0, 0);
  context.Vertex3d(0, 0, 0);
  context.TexCoord2d(1, 0);
  context.Vertex3d(1, 0, 0);
  context.Normal3dv(b);
  context.Color3d(1, 0, 0);
  context.TexCoord2d(1, 1);
  context.Vertex3d(1, 1, 0);
  context.End();
  auto draws = gl.TakeDraws();
  ASSERT_EQ(draws.size(), 1u);
  // A normal holds for the vertices after it until the next one: the first covers two vertices,
  // the second the last.
  EXPECT_EQ(draws[0].normals, (std::vector<double>{1, 0, 0, 1, 0, 0, 0, 1, 0}));
  EXPECT_EQ(draws[0].texCoords, (std::vector<double>{0, 0, 1, 0, 1, 1}));
  // The colour came at the third normal but belongs to the first vertex.
  EXPECT_EQ(draws[0].colours, (std::vector<double>{1, 0, 0, 1, 1, 0, 0, 1, 1, 0, 0, 1}));
  EXPECT_TRUE(context.colours.empty());
  EXPECT_TRUE(context.texCoords.empty());
}

// Outside a batch a colour goes to OpenGL at once and records nothing; the
// next batch without colours still carries it on every vertex.
TEST_F(ImmediateTest, ColourOutsideABatch) {
  context.Color4dv(CPoint4D(0, 1, 0, 0.5));
  EXPECT_EQ(gl.Take(), (Lines{"glColor4dv({0, 1, 0, 0.5})"}));
  EXPECT_TRUE(context.ops.empty());
  EXPECT_TRUE(context.colours.empty());
  context.Begin(GL_POINTS);
  context.Vertex3d(0, 0, 0);
  context.Vertex3d(1, 0, 0);
  context.End();
  auto draws = gl.TakeDraws();
  ASSERT_EQ(draws.size(), 1u);
  EXPECT_EQ(draws[0].colours, (std::vector<double>{0, 1, 0, 0.5, 0, 1, 0, 0.5}));
}

// Begin while a batch is open draws the open one first: nothing stays behind
// in the arrays.
TEST_F(ImmediateTest, BeginDrawsTheOpenBatchFirst) {
  context.Begin(GL_LINES);
  context.Color3d(0, 0, 1);
  context.Vertex3d(0, 0, 0);
  context.Vertex3d(1, 0, 0);
  context.Begin(GL_TRIANGLES);
  for (int i = 0; i < 3; ++i) context.Vertex3d(i, 1, 0);
  context.End();
  auto draws = gl.TakeDraws();
  ASSERT_EQ(draws.size(), 2u);
  EXPECT_EQ(draws[0].mode, static_cast<GLenum>(GL_LINES));
  EXPECT_EQ(draws[0].count, 2);
  // Two vertices with three numbers a normal and four a colour. The second batch then counts 3,
  // not 5, because the first one's vertices are already gone.
  EXPECT_EQ(draws[0].normals.size(), 6u);
  EXPECT_EQ(draws[0].colours.size(), 8u);
  EXPECT_EQ(draws[1].count, 3);
  EXPECT_TRUE(context.vertices.empty());
  EXPECT_TRUE(context.ops.empty());
}

TEST_F(ImmediateTest, DrawArraysDrawsFromTheCallersArrays) {
  const CPoint3D points[2] = {{0, 0, 0}, {1, 1, 1}};
  const CPoint4D colours[2] = {{1, 0, 0, 1}, {0, 1, 0, 1}};
  // Without normals the normal array is switched off, whereas a batch would fill in (0, 0, 1).
  // Afterwards only the two arrays that were enabled are disabled.
  context.DrawArrays(GL_LINES, points, colours, nullptr, 2);
  const Lines expected = {"glEnableClientState(0x8074)", "glVertexPointer(3, 0x140A, 0)",
                          "glDisableClientState(0x8075)", "glEnableClientState(0x8076)",
                          "glColorPointer(4, 0x140A, 0)", "glDisableClientState(0x8078)",
                          "glDrawArrays(0x0001, 0, 2)", "glDisableClientState(0x8074)",
                          "glDisableClientState(0x8076)"};
  EXPECT_EQ(gl.Take(), expected);
  auto draws = gl.TakeDraws();
  ASSERT_EQ(draws.size(), 1u);
  EXPECT_EQ(draws[0].vertices, (std::vector<double>{0, 0, 0, 1, 1, 1}));
  EXPECT_EQ(draws[0].colours, (std::vector<double>{1, 0, 0, 1, 0, 1, 0, 1}));
  EXPECT_TRUE(context.ops.empty());
}

TEST_F(ImmediateTest, WhileRecordingOperationsGoToTheList) {
  const int id = context.GenList();
  context.NewList(id);
  gl.Take();
  context.Enable(GL_LIGHTING);
  context.SetDepthOffset(100);
  context.Begin(GL_TRIANGLES);
  for (int i = 0; i < 3; ++i) context.Vertex3d(i, 0, 0);
  context.End();
  context.Color3d(1, 1, 0);
  context.EndList();
  EXPECT_TRUE(gl.Take().empty());
  // Recording leaves the state block alone, so the count and the offset still match what OpenGL
  // has been told.
  EXPECT_EQ(context.EnableCount(GL_LIGHTING), 0);
  EXPECT_EQ(context.DepthOffset(), 0);
  EXPECT_EQ(context.List(id)->ops,
            (std::vector<int32_t>{GfxContextBase::kOpBatch, GfxContextBase::kOpColour}));
  EXPECT_TRUE(context.vertices.empty());
}

TEST_F(ImmediateTest, CallListReplaysAListAndIgnoresOtherIds) {
  const int id = context.GenList();
  context.NewList(id);
  context.Begin(GL_POINTS);
  context.Vertex3d(1, 2, 3);
  context.End();
  context.EndList();
  context.CallList(0);
  context.CallList(id + 1);
  // Also shows that recording the point drew nothing.
  EXPECT_TRUE(gl.TakeDraws().empty());
  context.CallList(id);
  auto draws = gl.TakeDraws();
  ASSERT_EQ(draws.size(), 1u);
  EXPECT_EQ(draws[0].vertices, (std::vector<double>{1, 2, 3}));
}

// Lists share the immediate context's state block; a list of a list shares
// it too.
TEST_F(ImmediateTest, ListsShareTheStateBlock) {
  GfxContextBuffered* list = context.CreateBuffered();
  GfxContextBuffered* nested = list->CreateBuffered();
  // The same block, not an equal copy: a count changed through one of the three is seen by the
  // others.
  EXPECT_EQ(list->GetStateBlock(), context.GetStateBlock());
  EXPECT_EQ(nested->GetStateBlock(), context.GetStateBlock());
  delete nested;
  delete list;
}

}  // namespace
