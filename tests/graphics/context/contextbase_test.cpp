/*
 * Checks a drawing context's display lists, colour forms, textures, frame buffers and starting
 * state by comparing the OpenGL calls they cause with expected text. A recorder logs those calls,
 * and taking the log empties it, so a test takes it just before the step it wants to compare. List
 * tests instead look into the list itself, at its operations, vertices and colours, or ask for the
 * batches drawn. The fixture's context starts without its extension entry points, which a test has
 * to load before it can use frame buffers or choose a texture unit.
 */
#include "graphics/context/contextbase.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "graphics/context/inspect.h"
#include "platform/gfx/bitmap.h"
#include "support/glrecorder.h"

namespace {

using Lines = std::vector<std::string>;

class ContextBaseTest : public testing::Test {
 protected:
  // A list holding one batch of three vertices.
  int ListWithTriangle() {
    const int id = context.GenList();
    context.NewList(id);
    context.Begin(GL_TRIANGLES);
    // The vertices are (0, 0, 0), (1, 0, 0) and (2, 0, 0); the replay test below compares against
    // exactly these nine numbers.
    for (int i = 0; i < 3; ++i) context.Vertex3d(i, 0, 0);
    context.End();
    context.EndList();
    return id;
  }

  // Declared before the context, so it is constructed first and destroyed last, and is there for
  // the context's whole life.
  GlRecorder gl;
  InspectImmediate context;
};

TEST_F(ContextBaseTest, GenListSkipsZeroAfterTheIdsWrap) {
  // Counting on from -1 gives 0, which names no list, so the next id handed out must be 1.
  context.lastListId = -1;
  EXPECT_EQ(context.GenList(), 1);
  EXPECT_NE(context.List(1), nullptr);
  // Making a list does not start recording into it; that takes NewList.
  EXPECT_FALSE(context.IsRecording());
}

// Once the ids wrap, ids still in use are passed over: every id names
// exactly one list.
TEST_F(ContextBaseTest, GenListSkipsIdsInUse) {
  const int first = context.GenList(), second = context.GenList();
  ASSERT_EQ(first, 1);
  ASSERT_EQ(second, 2);
  // Sets the counter back as if the ids had wrapped: 1 and 2 come up next, both are taken, and 3
  // is the first free one.
  context.lastListId = 0;
  const int third = context.GenList();
  EXPECT_EQ(third, 3);
  ASSERT_NE(context.List(third), nullptr);
  EXPECT_NE(context.List(third), context.List(first));
  EXPECT_NE(context.List(third), context.List(second));
}

TEST_F(ContextBaseTest, NewListEmptiesTheListAndASecondSwitchesRecording) {
  const int a = ListWithTriangle();
  ASSERT_EQ(context.List(a)->ops.size(), 1u);
  const int b = context.GenList();
  context.NewList(a);
  // The old batch is gone as soon as recording starts, not only when it ends.
  EXPECT_TRUE(context.List(a)->ops.empty());
  EXPECT_TRUE(context.List(a)->vertices.empty());
  // There is no EndList for the first list here: recording moves straight to the second, and the
  // first stays empty.
  context.NewList(b);
  context.Begin(GL_POINTS);
  context.Vertex3d(0, 0, 0);
  context.End();
  context.EndList();
  EXPECT_TRUE(context.List(a)->ops.empty());
  EXPECT_EQ(context.List(b)->ops.size(), 1u);
  EXPECT_TRUE(gl.TakeDraws().empty());
}

TEST_F(ContextBaseTest, NewListOfAnUnknownIdStopsRecording) {
  const int a = context.GenList();
  context.NewList(a);
  // No list has this id. Recording must stop rather than carry on into the list chosen before.
  context.NewList(a + 100);
  EXPECT_FALSE(context.IsRecording());
  context.NewList(0);
  EXPECT_FALSE(context.IsRecording());
}

TEST_F(ContextBaseTest, DeletingTheRecordingListSendsDrawingToOpenGL) {
  const int id = context.GenList();
  context.NewList(id);
  // The list goes away while it is the recording target, so the context has to let go of it as
  // well, or the drawing below would go to a deleted list.
  context.DeleteList(id);
  EXPECT_FALSE(context.IsRecording());
  EXPECT_EQ(context.List(id), nullptr);
  context.Begin(GL_TRIANGLES);
  for (int i = 0; i < 3; ++i) context.Vertex3d(i, 0, 0);
  context.End();
  EXPECT_EQ(gl.TakeDraws().size(), 1u);
}

TEST_F(ContextBaseTest, ReplayListWhileRecordingDrawsAtOnceAndRecordsNothing) {
  const int drawn = ListWithTriangle();
  const int target = context.GenList();
  context.NewList(target);
  // Unlike CallList, which a list records as an operation, this runs the list at once, so the
  // target is still empty afterwards.
  context.ReplayList(drawn);
  context.EndList();
  auto draws = gl.TakeDraws();
  ASSERT_EQ(draws.size(), 1u);
  EXPECT_EQ(draws[0].count, 3);
  EXPECT_EQ(draws[0].vertices, (std::vector<double>{0, 0, 0, 1, 0, 0, 2, 0, 0}));
  EXPECT_TRUE(context.List(target)->ops.empty());
  context.ReplayList(0);
  context.ReplayList(drawn + 100);
  EXPECT_TRUE(gl.TakeDraws().empty());
}

// List management on a list acts on the context that made it.
TEST_F(ContextBaseTest, ListOperationsOfAListGoToItsParent) {
  const int first = context.GenList();
  GfxContext* list = context.List(first);
  const int second = list->GenList();
  // The id comes from the parent's counter, which gave 1 to the first list and now gives 2.
  EXPECT_EQ(second, first + 1);
  ASSERT_NE(context.List(second), nullptr);
  list->NewList(second);
  EXPECT_TRUE(context.IsRecording());
  // The answer is the parent's state: it is true here although the list being recorded is the
  // second one, not the one asked.
  EXPECT_TRUE(list->IsRecording());
  list->EndList();
  EXPECT_FALSE(context.IsRecording());
  list->DeleteList(second);
  EXPECT_EQ(context.List(second), nullptr);

  gl.Take();
  int pixel = 0;
  // These three reach OpenGL at once even when called on a list; none is kept for replay.
  list->Flush();
  list->ReadBuffer(GL_BACK);
  list->ReadPixels(1, 2, 3, 4, GL_RGBA, &pixel);
  const Lines lines = gl.Take();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], "glFlush()");
  EXPECT_EQ(lines[1], "glReadBuffer(0x0405)");
  EXPECT_EQ(lines[2], "glReadPixels(1, 2, 3, 4, 0x1908, 0x1401, " + GlRecorder::Ptr(&pixel) + ")");
}

// The colour forms reach Color4dv; outside a batch a list records each as
// op 7 with its colour.
TEST_F(ContextBaseTest, ColourFormsBuildTheFourComponents) {
  struct Case {
    const char* form;
    void (*call)(GfxContext&);
    CPoint4D expected;
  };
  // The packed form holds red in its lowest byte, then green, then blue, and the top byte counts
  // down from opaque: 0x80 is 128, so alpha is (255 - 128) / 255. In 0x00336699 red is 0x99, 153 /
  // 255 = 0.6. Byte components are not clamped, so 510 gives 2.
  const Case cases[] = {
      {"Color3dv", [](GfxContext& c) { c.Color3dv(CPoint3D(0.1, 0.2, 0.3)); }, {0.1, 0.2, 0.3, 1}},
      {"Color3dvB", [](GfxContext& c) { c.Color3dvB(CPoint3D(0.4, 0.5, 0.6)); }, {0.4, 0.5, 0.6, 1}},
      {"Color3d", [](GfxContext& c) { c.Color3d(1, 0, 0.5); }, {1, 0, 0.5, 1}},
      {"ColorPacked", [](GfxContext& c) { c.ColorPacked(0x80FF0000u); }, {0, 0, 1, 127 / 255.0}},
      {"ColorPacked opaque", [](GfxContext& c) { c.ColorPacked(0x00336699u); }, {0.6, 0.4, 0.2, 1}},
      {"Color3ub", [](GfxContext& c) { c.Color3ub(255, 51, 510); }, {1, 0.2, 2, 1}},
  };
  const int id = context.GenList();
  InspectList* list = context.List(id);
  for (const Case& c : cases) {
    // The same list serves every row, so it is emptied first; otherwise the operations would add
    // up and the single-entry checks would fail from the second row on.
    list->Reset();
    c.call(*list);
    ASSERT_EQ(list->ops, (std::vector<int32_t>{GfxContextBase::kOpColour})) << c.form;
    ASSERT_EQ(list->colours.size(), 1u) << c.form;
    EXPECT_EQ(list->colours[0], c.expected) << c.form;
    EXPECT_DOUBLE_EQ(list->colours[0].w, c.expected.w) << c.form;
  }
}

TEST_F(ContextBaseTest, CreateTextureSetsTheDefaultParameters) {
  struct Case {
    bool repeat, linear;
    int magnify, wrap;
  };
  // Only the magnifying filter follows the linear flag; the minifying one is GL_LINEAR in both
  // rows. The wrap mode applies to both directions.
  for (const Case& c : {Case{true, true, GL_LINEAR, GL_REPEAT}, Case{false, false, GL_NEAREST, GL_CLAMP}}) {
    gl.Take();
    const int texture = context.CreateTexture(c.repeat, c.linear);
    ASSERT_GT(texture, 0);
    const std::string wrap = std::to_string(c.wrap);
    const Lines expected = {
        "glGenTextures(1) -> {" + std::to_string(texture) + "}",
        "glBindTexture(0x0DE1, " + GlRecorder::Hex(texture) + ")",
        "glTexEnvi(0x2300, 0x2200, " + std::to_string(GL_MODULATE) + ")",
        "glTexParameteri(0x0DE1, 0x2801, " + std::to_string(GL_LINEAR) + ")",
        "glTexParameteri(0x0DE1, 0x2800, " + std::to_string(c.magnify) + ")",
        "glTexParameterfv(0x0DE1, 0x1004, {0.5, 0.5, 0.5, 0.75})",
        "glTexParameteri(0x0DE1, 0x2802, " + wrap + ")",
        "glTexParameteri(0x0DE1, 0x2803, " + wrap + ")",
    };
    EXPECT_EQ(gl.Take(), expected);
  }
}

TEST_F(ContextBaseTest, TexImage2DCombinesTheThreeErrorReads) {
  // Without pixels it returns 0 before making any OpenGL call, so not even the binding changes.
  EXPECT_EQ(context.TexImage2D(0, 1, 1, nullptr, GL_RGBA, GL_RGBA8), 0);
  EXPECT_TRUE(gl.Take().empty());

  const unsigned char pixels[4] = {};
  // One entry is used up by each glGetError: after the bind, after the upload and after the
  // unbind. The middle read finds no error, and the result joins the other two with a bitwise or.
  gl.QueueErrors({GL_INVALID_ENUM, GL_NO_ERROR, GL_INVALID_OPERATION});
  EXPECT_EQ(context.TexImage2D(5, 1, 1, pixels, GL_RGBA, GL_RGBA8), GL_INVALID_ENUM | GL_INVALID_OPERATION);
  const Lines expected = {"glBindTexture(0x0DE1, 0x0005)", "glGetError()",
                          "glTexImage2D(0x0DE1, 0, 32856, 1, 1, 0, 0x1908, 0x1401, " + GlRecorder::Ptr(pixels) + ")",
                          "glGetError()", "glBindTexture(0x0DE1, 0x0000)", "glGetError()"};
  EXPECT_EQ(gl.Take(), expected);
  // The queued errors are used up by now, so the same upload reports 0.
  EXPECT_EQ(context.TexImage2D(5, 1, 1, pixels, GL_RGBA, GL_RGBA8), 0);
}

// OpenGL reads rows from the lowest address up: a bottom-up image (negative
// stride) starts at its last row, a top-down one at its first.
TEST_F(ContextBaseTest, TexImage2DExStartsAtTheLowestAddressedRow) {
  // Height 3 makes a bottom-up image whose row 2 has the lowest address; -3 makes a top-down one,
  // where that is row 0. OpenGL is given the height 3 both times.
  for (int height : {3, -3}) {
    bvgfx::CImage image;
    ASSERT_TRUE(image.Create(2, height, 32));
    const void* lowest = height > 0 ? image.GetPixelAddress(0, 2) : image.GetPixelAddress(0, 0);
    ASSERT_EQ(image.GetPitch() < 0, height > 0);
    gl.Take();
    context.TexImage2DEx(7, image, GL_BGRA, GL_RGBA8);
    const Lines lines = gl.Take();
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_EQ(lines[2], "glTexImage2D(0x0DE1, 0, 32856, 2, 3, 0, 0x80E1, 0x1401, " + GlRecorder::Ptr(lowest) + ")");
  }
}

TEST_F(ContextBaseTest, ExtensionsLoadOnceInTheirOrder) {
  EXPECT_FALSE(context.HasFramebuffers());
  EXPECT_EQ(context.CreateFramebuffer(3), 0);
  EXPECT_FALSE(context.BindFramebuffer(3));
  EXPECT_FALSE(context.ActiveTexture(GL_TEXTURE1));
  EXPECT_TRUE(gl.Take().empty());

  context.LoadExtensions();
  const Lines expected = {"GetProcAddress(glFramebufferTexture2D)", "GetProcAddress(glBindFramebuffer)",
                          "GetProcAddress(glGenFramebuffers)", "GetProcAddress(glDeleteFramebuffers)",
                          "GetProcAddress(glActiveTexture)"};
  EXPECT_EQ(gl.Take(), expected);
  // The entry points are already held, so a second load looks nothing up.
  context.LoadExtensions();
  EXPECT_TRUE(gl.Take().empty());
  EXPECT_TRUE(context.HasFramebuffers());
  EXPECT_TRUE(context.HasActiveTexture());

  // Making a frame buffer binds it to attach texture 3, then binds 0 again, so drawing does not
  // stay directed at the new one.
  EXPECT_EQ(context.CreateFramebuffer(3), 1);
  const Lines made = {"glGenFramebuffers(1) -> {1}", "glBindFramebuffer(0x8D40, 0x0001)",
                      "glFramebufferTexture2D(0x8D40, 0x8CE0, 0x0DE1, 0x0003, 0)",
                      "glBindFramebuffer(0x8D40, 0x0000)"};
  EXPECT_EQ(gl.Take(), made);
  // Id 0 is passed over without a call; only the deletion of 1 shows in the log.
  context.DeleteFramebuffer(0);
  context.DeleteFramebuffer(1);
  EXPECT_EQ(gl.Take(), (Lines{"glDeleteFramebuffers(1, {1})"}));
  EXPECT_TRUE(context.ActiveTexture(GL_TEXTURE1));
  EXPECT_EQ(gl.Take(), (Lines{"glActiveTexture(0x84C1)"}));
}

TEST_F(ContextBaseTest, OneMissingFramebufferEntryPointMeansNoFramebuffers) {
  // Has to come before the load, which is when the entry points are looked up.
  gl.SetMissing({"glDeleteFramebuffers"});
  context.LoadExtensions();
  EXPECT_FALSE(context.HasFramebuffers());
  // The texture unit entry point is judged separately from the four for frame buffers.
  EXPECT_TRUE(context.HasActiveTexture());
  gl.Take();
  EXPECT_EQ(context.CreateFramebuffer(3), 0);
  EXPECT_FALSE(context.BindFramebuffer(0));
  EXPECT_TRUE(gl.Take().empty());
}

// InitState leaves the enable counts alone and ends the linear fog at the
// given distance, 50 beyond its start.
TEST_F(ContextBaseTest, InitStateSetsFogAndLeavesCountsAtZero) {
  // A fog end of 300 puts the start at 300 - 50 = 250.
  context.InitState(300);
  const Lines lines = gl.Take();
  auto has = [&](const std::string& line) { return std::find(lines.begin(), lines.end(), line) != lines.end(); };
  EXPECT_TRUE(has("glFogf(0x0B63, 250)"));
  EXPECT_TRUE(has("glFogf(0x0B64, 300)"));
  EXPECT_TRUE(has("glFogi(0x0B65, 9729)"));
  EXPECT_TRUE(has("glEnable(0x0B50)"));
  EXPECT_TRUE(has("glLightfv(0x4000, 0x1203, {0.01, 0.01, 1, 0})"));
  EXPECT_TRUE(has("glLightfv(0x4001, 0x1202, {1, 1, 1, 1})"));
  EXPECT_TRUE(has("glFrontFace(0x0901)"));
  EXPECT_EQ(lines.back(), "glFrontFace(0x0901)");
  // The model-view matrix is left selected.
  auto last_mode = std::find_if(lines.rbegin(), lines.rend(),
                                [](const std::string& l) { return l.rfind("glMatrixMode", 0) == 0; });
  // The search runs from the back, so it finds the last mode set; the check guards the dereference
  // below.
  ASSERT_NE(last_mode, lines.rend());
  EXPECT_EQ(*last_mode, "glMatrixMode(0x1700)");
  // Lighting was switched on in OpenGL above, yet its count is 0: the starting state bypasses the
  // counting.
  EXPECT_EQ(context.EnableCount(GL_LIGHTING), 0);
  EXPECT_EQ(context.EnableCount(GL_DEPTH_TEST), 0);
}

}  // namespace
