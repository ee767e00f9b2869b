// The directories "Panel.Graphics" and "Panel.Graphics.Shape": drawings
// recorded as commands on the shapes, through the calling component's
// drawing stack.
#include <gtest/gtest.h>

#include "base/lock/timedlock.h"
#include "components/runtime/stacks.h"
#include "graphics/context/gfxcontext.h"
#include "graphics/context/immediate.h"
#include "support/glrecorder.h"
#include "panel_calls.h"

namespace apitest {
namespace {

using rttest::CmpntText;
using Stacks = BvCmpntRuntimeStacks;

// Loads one component, which makes the calls, and gives it two shapes to draw on. The tests then
// read the commands straight from the shapes' node lists.
class GfxCalls : public PanelCalls {
 protected:
  void SetUp() override {
    PanelCalls::SetUp();
    Load({CmpntText{"ctrl"}});
    ctrl_ = Find("panel.ctrl");
    ASSERT_NE(ctrl_, nullptr);
    a_ = AddShape(ctrl_, "a");
    b_ = AddShape(ctrl_, "b");
  }
  void TearDown() override {
    // The recorded nodes are dropped while the shapes still exist, before the base takes the panel
    // down.
    a_->shape.Clear();
    b_->shape.Clear();
    PanelCalls::TearDown();
  }
  // The call is a path below "Panel.Graphics.", so "Shape.Image" reaches the Shape directory too.
  void Draw(const wchar_t* call, std::vector<Arg> args = {}) {
    std::wstring path = L"Panel.Graphics.";
    Call((path + call).c_str(), ctrl_, std::move(args));
  }
  // Lists the kinds from the oldest command to the newest, the order in which they were drawn.
  static std::vector<uint32_t> Kinds(const ShapePart* s) {
    std::vector<uint32_t> kinds;
    for (const BvCmpntGfxNode* n = s->shape.firstChild; n; n = n->next) kinds.push_back(n->kind);
    return kinds;
  }
  // A component without runtime stacks counts as having no drawing open.
  size_t Depth() const { return ctrl_->GetRuntimeStacks() ? ctrl_->GetRuntimeStacks()->DrawingDepth() : 0; }

  BvCmpnt* ctrl_ = nullptr;
  ShapePart* a_ = nullptr;
  ShapePart* b_ = nullptr;
};

TEST_F(GfxCalls, ACanvasDrawingAndItsCommands) {
  Draw(L"DrawCreate", {"a"});
  ASSERT_NE(a_->shape.lastChild, nullptr);
  const BvCmpntGfxNode* canvas = a_->shape.lastChild;
  EXPECT_EQ(canvas->kind, Stacks::kCreateArea);
  EXPECT_EQ(canvas->vector, CPoint3D(320, 256, 0)) << "the default size";
  // On a canvas node lineWidth carries the colour mode: 1.0 here, 0.0 for the greyscale canvas in
  // a later test.
  EXPECT_EQ(canvas->lineWidth, 1.0) << "full colour";
  EXPECT_EQ(canvas->fillColour, CPoint4D(0, 0, 0, 1)) << "opaque black";

  // Takes any request left by creating the canvas, so the check before DrawEnd sees only what the
  // drawing commands asked for.
  man->TakeRedrawRequest();
  Draw(L"DrawBegin", {"a"});
  // The lowest byte is red: 0x0000FF gives (1, 0, 0). With a top byte of 0 the alpha is 1, and
  // with 0xFF it is 0.
  Draw(L"SetColor", {0x0000FFu});
  EXPECT_EQ(a_->shape.currentColour, CPoint4D(1, 0, 0, 1));
  Draw(L"SetColor", {0xFF0000FFu});
  EXPECT_EQ(a_->shape.currentColour, CPoint4D(1, 0, 0, 0)) << "the top byte is the transparency";
  Draw(L"SetColorRGB", {0u, 255u, 0u});
  Draw(L"DrawText", {1.0, 2.0, "hi", 5u});
  // The node keeps the font and the text in one string with a bar between them. Arial applies
  // until SetTextFont names another font.
  EXPECT_EQ(a_->shape.lastChild->text, "Arial|hi");
  EXPECT_EQ(a_->shape.lastChild->align, 5);
  EXPECT_EQ(a_->shape.lastChild->lineColour, CPoint4D(0, 1, 0, 1));
  // Font, thickness and colour are state for later commands and add no node, so none of them
  // appears in the expected list.
  Draw(L"SetTextFont", {"Mono"});
  Draw(L"SetLineThickness", {3.0});
  Draw(L"DrawText", {0.0, 0.0, "x"});
  EXPECT_EQ(a_->shape.lastChild->text, "Mono|x");
  Draw(L"DrawLine", {1.0, 1.0, 4.0, 5.0});
  // The node holds the extent and not the end point: (4 - 1, 5 - 1) = (3, 4).
  EXPECT_EQ(a_->shape.lastChild->vector, CPoint3D(3, 4, 0));
  EXPECT_EQ(a_->shape.lastChild->lineWidth, 3);
  Draw(L"DrawLineA", {0.0, 0.0, 1.0, 1.0});
  Draw(L"DrawPoint", {2.0, 2.0});
  // This rectangle runs from x = 10 to x = 10 and the next circle has a radius of 0.01. Neither
  // leaves a command, so the list below has one rectangle and one ellipse for two calls of each.
  Draw(L"DrawRect", {10.0, 10.0, 10.0, 20.0});
  Draw(L"DrawCircle", {5.0, 5.0, 0.01, 3.0});
  Draw(L"DrawRect", {0.0, 0.0, 4.0, 2.0});
  Draw(L"DrawCircle", {5.0, 5.0, 2.0, 3.0});
  Draw(L"Clear");
  EXPECT_FALSE(man->TakeRedrawRequest()) << "nothing drawn is shown before the end";
  Draw(L"DrawEnd");
  EXPECT_TRUE(man->TakeRedrawRequest());
  EXPECT_EQ(Depth(), 0u);
  // Names the shape itself, so it still records its command with no drawing open.
  Draw(L"DrawDelete", {"a"});
  const std::vector<uint32_t> expected = {Stacks::kCreateArea, Stacks::kText,      Stacks::kText,
                                          Stacks::kLine,       Stacks::kSmoothLine, Stacks::kPoint,
                                          Stacks::kRectangle,  Stacks::kEllipse,   Stacks::kClear,
                                          Stacks::kEndDrawing, Stacks::kDeleteArea};
  EXPECT_EQ(Kinds(a_), expected);
}

// Commands go to the innermost open drawing: the first point lands on b, and once b has ended the
// second lands on a.
TEST_F(GfxCalls, NestedDrawingsAndOnesThatNameNothing) {
  Draw(L"DrawBegin", {"a"});
  Draw(L"DrawBegin", {"b"});
  Draw(L"DrawPoint", {1.0, 1.0});
  Draw(L"DrawEnd");
  Draw(L"DrawPoint", {1.0, 1.0});
  Draw(L"DrawEnd");
  EXPECT_EQ(Kinds(b_), (std::vector<uint32_t>{Stacks::kPoint, Stacks::kEndDrawing}));
  EXPECT_EQ(Kinds(a_), (std::vector<uint32_t>{Stacks::kPoint, Stacks::kEndDrawing}));
  // A drawing of nothing still takes its place on the stack.
  Draw(L"DrawBegin", {"nothing"});
  // Without this place, the DrawEnd that belongs to it would close an outer drawing instead.
  EXPECT_EQ(Depth(), 1u);
  Draw(L"DrawLine", {0.0, 0.0, 1.0, 1.0});
  Draw(L"DrawEnd");
  EXPECT_EQ(Depth(), 0u);
  // Ending with no drawing open takes nothing off and draws nothing.
  Draw(L"DrawEnd");
  EXPECT_EQ(Depth(), 0u);
  EXPECT_EQ(Kinds(a_).size(), 2u);
  // No calling component: nothing.
  Call(L"Panel.Graphics.DrawCreate", nullptr, {H(a_)});
  EXPECT_EQ(Kinds(a_).size(), 2u);
}

TEST_F(GfxCalls, AGreyscaleCanvasGreysTheColour) {
  Draw(L"DrawCreate", {"a", 16, 8, 1u, 0u});
  EXPECT_EQ(a_->shape.lastChild->lineWidth, 0.0);
  Draw(L"DrawBegin", {"a"});
  Draw(L"SetColorRGB", {255u, 0u, 0u});
  // 0.299 * 255 is 76.245, cut to 76, and all three channels get 76 / 255, about 0.298.
  const float grey = float(76) / 255.0f;  // trunc(0.299 * 255)
  EXPECT_FLOAT_EQ(float(a_->shape.currentColour.x), grey);
  EXPECT_FLOAT_EQ(float(a_->shape.currentColour.y), grey);
  EXPECT_FLOAT_EQ(float(a_->shape.currentColour.z), grey);
  Draw(L"DrawEnd");
}

TEST_F(GfxCalls, TheLastCommandTakesTheImageOfAnotherShape) {
  // An image on b's shape, made on the recording stand-in for OpenGL.
  GlRecorder gl;
  GfxContextImmediate context(false);
  context.LoadExtensions();
  ASSERT_TRUE(b_->shape.texture.CreateFilled(context, 4, 4, 0, false));
  Draw(L"DrawBegin", {"a"});
  Draw(L"Shape.Image", {"b"});
  // DrawBegin opens the drawing without adding a node, so the list is still empty.
  EXPECT_EQ(Kinds(a_).size(), 0u) << "no command yet: nothing to give it to";
  Draw(L"DrawRect", {0.0, 0.0, 2.0, 2.0});
  Draw(L"Shape.Image", {"b"});
  const BvCmpntGfxTexture& image = a_->shape.lastChild->texture;
  // The command shares the texture by name: both nodes give the same one, but only the source may
  // free it.
  EXPECT_EQ(image.GetTextureName(), b_->shape.texture.GetTextureName());
  EXPECT_FALSE(image.IsOwned()) << "the source keeps its image";
  Draw(L"Shape.Image", {"nothing"});
  // 0 is OpenGL's name for no texture, so an unknown shape takes the image off the command again.
  EXPECT_EQ(a_->shape.lastChild->texture.GetTextureName(), 0);
  EXPECT_NE(b_->shape.texture.GetTextureName(), 0) << "losing the copy leaves the source's";
  Draw(L"DrawEnd");
  // Released by hand while the context and the recorder still live. Both go at the end of this
  // body, before TearDown clears the shape.
  b_->shape.texture.Release();
}

}  // namespace
}  // namespace apitest
