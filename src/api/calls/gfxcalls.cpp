// The directories "Panel.Graphics" and "Panel.Graphics.Shape": drawings on
// shape components, recorded as commands on the shape's graphics and drawn
// by the panel's renderer. Every call but Redraw works on the calling
// component's drawing stack, under the tree lock, and does nothing without
// a calling component.
#include <cstdint>

#include "api/internal/callargs.h"
#include "api/perform.h"
#include "components/events/events.h"
#include "components/manager/cmpntman.h"
#include "components/model/cmpnt.h"
#include "components/runtime/stacks.h"
#include "expression/values/var.h"

namespace bvapi {
namespace {

using Leaf = BvQuorvantApiLeaf;
using Stacks = BvCmpntRuntimeStacks;

// The calling component with its tree lock held for the call.
class Drawing {
 public:
  explicit Drawing(const CallArgs& args) : caller_(args.Caller()), hold_(caller_) {}
  BvCmpnt* Caller() const { return caller_; }

 private:
  BvCmpnt* caller_;
  TreeHold hold_;
};

#define BVAPI_DRAW_CALL(Name) \
  BVE_Var& Name(const Leaf& node, BVE_Var& result, BVE_Core& runtime, int32_t argc, BVE_Cell* argv)

BVAPI_DRAW_CALL(Redraw) {
  static std::atomic<BvEventObject*> kept{nullptr};
  const CallArgs args(node, runtime, argc, argv);
  BvCmpnt* target = args.Cmpnt(0);
  if (BvCmpntMan* manager = ManagerOf(target))
    manager->Events().PostThrottled(true, target, KeptEvent(kept, "Graphics", "Redraw"));
  return ResultVoid(result);
}

BVAPI_DRAW_CALL(SetColor) {
  const CallArgs args(node, runtime, argc, argv);
  const Drawing d(args);
  Stacks::SetColourWord(d.Caller(), uint32_t(args.Unsigned(0)));
  return ResultVoid(result);
}

BVAPI_DRAW_CALL(SetColorRGB) {
  const CallArgs args(node, runtime, argc, argv);
  const Drawing d(args);
  Stacks::SetColour(d.Caller(), unsigned(args.Unsigned(0) & 0xFF), unsigned(args.Unsigned(1) & 0xFF),
                    unsigned(args.Unsigned(2) & 0xFF), 255);
  return ResultVoid(result);
}

BVAPI_DRAW_CALL(SetTextFont) {
  const CallArgs args(node, runtime, argc, argv);
  const Drawing d(args);
  Stacks::SetTextFont(d.Caller(), args.Text(0));
  return ResultVoid(result);
}

BVAPI_DRAW_CALL(SetTextScale) {
  const CallArgs args(node, runtime, argc, argv);
  const Drawing d(args);
  Stacks::SetTextScale(d.Caller(), args.Float(0), args.Float(1));
  return ResultVoid(result);
}

BVAPI_DRAW_CALL(SetLineThickness) {
  const CallArgs args(node, runtime, argc, argv);
  const Drawing d(args);
  Stacks::SetLineThickness(d.Caller(), args.Float(0));
  return ResultVoid(result);
}

BVAPI_DRAW_CALL(DrawCreate) {
  const CallArgs args(node, runtime, argc, argv);
  const Drawing d(args);
  if (BvCmpnt* target = args.Cmpnt(0))
    Stacks::DrawCreate(d.Caller(), target, int32_t(args.Signed(1)), int32_t(args.Signed(2)), args.Bool(3),
                       uint32_t(args.Unsigned(4)));
  return ResultVoid(result);
}

// Every DrawBegin pushes one entry: an empty one when the handle names no
// shape.
BVAPI_DRAW_CALL(DrawBegin) {
  const CallArgs args(node, runtime, argc, argv);
  const Drawing d(args);
  Stacks::DrawBegin(d.Caller(), args.Cmpnt(0));
  return ResultVoid(result);
}

// Ends the current drawing and takes it off the stack; with no drawing open
// nothing is taken off.
BVAPI_DRAW_CALL(DrawEnd) {
  const CallArgs args(node, runtime, argc, argv);
  const Drawing d(args);
  if (Stacks::DrawEnd(d.Caller())) {
    if (Stacks* stacks = d.Caller()->GetRuntimeStacks()) stacks->PopGfxObject();
  }
  return ResultVoid(result);
}

BVAPI_DRAW_CALL(DrawDelete) {
  const CallArgs args(node, runtime, argc, argv);
  const Drawing d(args);
  if (BvCmpnt* target = args.Cmpnt(0)) Stacks::DrawDelete(d.Caller(), target);
  return ResultVoid(result);
}

BVAPI_DRAW_CALL(DrawText) {
  const CallArgs args(node, runtime, argc, argv);
  const Drawing d(args);
  Stacks::DrawText(d.Caller(), args.Float(0), args.Float(1), args.Text(2), int32_t(args.Unsigned(3) & 0xFF));
  return ResultVoid(result);
}

BVAPI_DRAW_CALL(DrawPoint) {
  const CallArgs args(node, runtime, argc, argv);
  const Drawing d(args);
  Stacks::DrawPoint(d.Caller(), args.Float(0), args.Float(1));
  return ResultVoid(result);
}

template <bool kSmooth>
BVAPI_DRAW_CALL(DrawLine) {
  const CallArgs args(node, runtime, argc, argv);
  const Drawing d(args);
  Stacks::DrawLine(d.Caller(), args.Float(0), args.Float(1), args.Float(2), args.Float(3), kSmooth);
  return ResultVoid(result);
}

BVAPI_DRAW_CALL(DrawRect) {
  const CallArgs args(node, runtime, argc, argv);
  const Drawing d(args);
  Stacks::DrawRect(d.Caller(), args.Float(0), args.Float(1), 0.0, args.Float(2), args.Float(3));
  return ResultVoid(result);
}

BVAPI_DRAW_CALL(DrawCircle) {
  const CallArgs args(node, runtime, argc, argv);
  const Drawing d(args);
  Stacks::DrawCircle(d.Caller(), args.Float(0), args.Float(1), args.Float(2), args.Float(3));
  return ResultVoid(result);
}

BVAPI_DRAW_CALL(Clear) {
  const CallArgs args(node, runtime, argc, argv);
  const Drawing d(args);
  Stacks::Clear(d.Caller());
  return ResultVoid(result);
}

BVAPI_DRAW_CALL(ShapeImage) {
  const CallArgs args(node, runtime, argc, argv);
  const Drawing d(args);
  Stacks::SetShapeImage(d.Caller(), args.Cmpnt(0));
  return ResultVoid(result);
}

#undef BVAPI_DRAW_CALL

const PerformRegistrar kCalls{
    {"Api_Gfx_Redraw", &Redraw},
    {"Api_Gfx_SetColor", &SetColor},
    {"Api_Gfx_SetColorRGB", &SetColorRGB},
    {"Api_Gfx_SetTextFont", &SetTextFont},
    {"Api_Gfx_SetTextScale", &SetTextScale},
    {"Api_Gfx_SetLineThickness", &SetLineThickness},
    {"Api_Gfx_DrawCreate", &DrawCreate},
    {"Api_Gfx_DrawBegin", &DrawBegin},
    {"Api_Gfx_DrawEnd", &DrawEnd},
    {"Api_Gfx_DrawDelete", &DrawDelete},
    {"Api_Gfx_DrawText", &DrawText},
    {"Api_Gfx_DrawPoint", &DrawPoint},
    {"Api_Gfx_DrawLine", &DrawLine<false>},
    {"Api_Gfx_DrawLineA", &DrawLine<true>},
    {"Api_Gfx_DrawRect", &DrawRect},
    {"Api_Gfx_DrawCircle", &DrawCircle},
    {"Api_Gfx_Clear", &Clear},
    {"Api_Gfx_Shape_Image", &ShapeImage},
};

}  // namespace
}  // namespace bvapi
