// What the link bar, text label and point cloud calls share: the manager a
// new overlay goes to, the layer it takes from the component it is made
// for, and the handle it answers.
#pragma once

#include <cstdint>

#include "api/internal/callargs.h"
#include "api/internal/positions.h"
#include "api/overlays.h"
#include "components/model/cmpnt.h"

namespace bvapi {

// The manager of the calling component's panel, else the program's.
inline BvCmpntMan* OverlayManager(const CallArgs& args) {
  if (BvCmpntMan* m = ManagerOf(args.Caller())) return m;
  return ProgramManager();
}

// The component a handle names, or the one a position handle is bound to.
inline BvCmpnt* LayerOwner(uint32_t handle) { return handle ? BvCmpnt::FromHandleOrPosition(handle) : nullptr; }

// Moves the overlay to the layer of the first handle that yields a
// component (the layer it leaves is repainted); stays put otherwise.
template <class Overlay>
void AdoptLayer(Overlay& overlay, uint32_t first, uint32_t second = 0) {
  BvCmpnt* owner = LayerOwner(first);
  if (!owner) owner = LayerOwner(second);
  if (owner) overlay.SetLayer(owner->GetLayer());
}

// Hands a new overlay to the collector: its handle, or 0 (and the overlay
// gone) when none could be had.
template <class Held>
uint32_t RegisterOverlay(Held* held) {
  const uint32_t handle = held->Register();
  if (!handle) delete held;
  return handle;
}

// The overlay a handle argument names, or null.
template <class Overlay>
Overlay* OverlayArg(const CallArgs& args, int32_t i) {
  return BvQuorvantApi_Overlay_Handle<Overlay>::FromHandle(uint32_t(args.Unsigned(i)));
}

// The shape of an overlay's setter: no result; under the position hold,
// `change`(args, overlay) changes the overlay the first argument names and
// the overlay is repainted. A handle that names no overlay of the kind does
// nothing.
template <class Overlay, class Change>
BVE_Var& ChangeOverlay(const BvQuorvantApiLeaf& node, BVE_Var& result, BVE_Core& runtime, int32_t argc,
                       BVE_Cell* argv, Change change) {
  const CallArgs args(node, runtime, argc, argv);
  ResultVoid(result);
  const PositionHold hold(args);
  if (Overlay* overlay = OverlayArg<Overlay>(args, 0)) {
    change(args, overlay);
    overlay->Update();
  }
  return result;
}

// (Overlay, Flag): sets one flag of the overlay and repaints it.
template <class Overlay, void (Overlay::*Set)(bool)>
BVE_Var& SetOverlayFlag(const BvQuorvantApiLeaf& node, BVE_Var& result, BVE_Core& runtime, int32_t argc,
                        BVE_Cell* argv) {
  return ChangeOverlay<Overlay>(node, result, runtime, argc, argv,
                                [](const CallArgs& args, Overlay* overlay) { (overlay->*Set)(args.Bool(1)); });
}

// (Overlay): repaints the overlay's layer.
template <class Overlay>
BVE_Var& UpdateOverlay(const BvQuorvantApiLeaf& node, BVE_Var& result, BVE_Core& runtime, int32_t argc,
                       BVE_Cell* argv) {
  const CallArgs args(node, runtime, argc, argv);
  ResultVoid(result);
  if (Overlay* overlay = OverlayArg<Overlay>(args, 0)) overlay->Update();
  return result;
}

}  // namespace bvapi
