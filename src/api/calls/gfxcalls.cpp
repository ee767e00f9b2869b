// The directories "Panel.Graphics" and "Panel.Graphics.Shape": drawings on
// shape components, recorded as commands on the shape's graphics and drawn
// by the panel's renderer. Every call but Redraw works on the calling
// component's drawing stack, under its tree lock (kTreeHold), and does
// nothing without a calling component.
#include <cstdint>

#include "api/call.h"
#include "api/perform.h"
#include "components/events/events.h"
#include "components/manager/cmpntman.h"
#include "components/model/cmpnt.h"
#include "components/runtime/stacks.h"
#include "expression/values/var.h"

namespace bvapi {
namespace {

using Stacks = BvCmpntRuntimeStacks;

BVE_Var& Redraw(const Call& call) {
  static std::atomic<BvEventObject*> kept{nullptr};
  BvCmpnt* target = call.Cmpnt(0);
  if (BvCmpntMan* manager = ManagerOf(target))
    manager->Events().PostThrottled(true, target, KeptEvent(kept, "Graphics", "Redraw"));
  return call.ReturnVoid();
}

BVE_Var& SetColor(const Call& call) {
  Stacks::SetColourWord(call.Caller(), uint32_t(call.Unsigned(0)));
  return call.ReturnVoid();
}

BVE_Var& SetColorRGB(const Call& call) {
  Stacks::SetColour(call.Caller(), unsigned(call.Unsigned(0) & 0xFF), unsigned(call.Unsigned(1) & 0xFF),
                    unsigned(call.Unsigned(2) & 0xFF), 255);
  return call.ReturnVoid();
}

BVE_Var& SetTextFont(const Call& call) {
  Stacks::SetTextFont(call.Caller(), call.Text(0));
  return call.ReturnVoid();
}

BVE_Var& SetTextScale(const Call& call) {
  Stacks::SetTextScale(call.Caller(), call.Float(0), call.Float(1));
  return call.ReturnVoid();
}

BVE_Var& SetLineThickness(const Call& call) {
  Stacks::SetLineThickness(call.Caller(), call.Float(0));
  return call.ReturnVoid();
}

BVE_Var& DrawCreate(const Call& call) {
  if (BvCmpnt* target = call.Cmpnt(0))
    Stacks::DrawCreate(call.Caller(), target, int32_t(call.Signed(1)), int32_t(call.Signed(2)), call.Bool(3),
                       uint32_t(call.Unsigned(4)));
  return call.ReturnVoid();
}

// Every DrawBegin pushes one entry: an empty one when the handle names no
// shape.
BVE_Var& DrawBegin(const Call& call) {
  Stacks::DrawBegin(call.Caller(), call.Cmpnt(0));
  return call.ReturnVoid();
}

// Ends the current drawing and takes it off the stack; with no drawing open
// nothing is taken off.
BVE_Var& DrawEnd(const Call& call) {
  if (Stacks::DrawEnd(call.Caller())) {
    if (Stacks* stacks = call.Caller()->GetRuntimeStacks()) stacks->PopGfxObject();
  }
  return call.ReturnVoid();
}

BVE_Var& DrawDelete(const Call& call) {
  if (BvCmpnt* target = call.Cmpnt(0)) Stacks::DrawDelete(call.Caller(), target);
  return call.ReturnVoid();
}

BVE_Var& DrawText(const Call& call) {
  Stacks::DrawText(call.Caller(), call.Float(0), call.Float(1), call.Text(2), int32_t(call.Unsigned(3) & 0xFF));
  return call.ReturnVoid();
}

BVE_Var& DrawPoint(const Call& call) {
  Stacks::DrawPoint(call.Caller(), call.Float(0), call.Float(1));
  return call.ReturnVoid();
}

template <bool kSmooth>
BVE_Var& DrawLine(const Call& call) {
  Stacks::DrawLine(call.Caller(), call.Float(0), call.Float(1), call.Float(2), call.Float(3), kSmooth);
  return call.ReturnVoid();
}

BVE_Var& DrawRect(const Call& call) {
  Stacks::DrawRect(call.Caller(), call.Float(0), call.Float(1), 0.0, call.Float(2), call.Float(3));
  return call.ReturnVoid();
}

BVE_Var& DrawCircle(const Call& call) {
  Stacks::DrawCircle(call.Caller(), call.Float(0), call.Float(1), call.Float(2), call.Float(3));
  return call.ReturnVoid();
}

BVE_Var& Clear(const Call& call) {
  Stacks::Clear(call.Caller());
  return call.ReturnVoid();
}

BVE_Var& ShapeImage(const Call& call) {
  Stacks::SetShapeImage(call.Caller(), call.Cmpnt(0));
  return call.ReturnVoid();
}

const PerformRegistrar kCalls{kTreeHold, {
    {"Api_Gfx_Redraw", &Redraw, kNoHold},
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
}};

}  // namespace
}  // namespace bvapi
