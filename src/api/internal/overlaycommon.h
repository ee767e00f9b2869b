// What the link bar, text label and point cloud calls share: the manager a
// new overlay goes to, the layer it takes from the component it is made
// for, and the handle it answers.
#pragma once

#include <cstdint>

#include "api/call.h"
#include "api/internal/positions.h"
#include "api/overlays.h"
#include "components/model/cmpnt.h"

namespace bvapi {

// The manager of the calling component's panel, else the program's.
inline BvCmpntMan* OverlayManager(const Call& call) {
  if (BvCmpntMan* m = ManagerOf(call.Caller())) return m;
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
Overlay* OverlayArg(const Call& call, int32_t i) {
  return BvQuorvantApi_Overlay_Handle<Overlay>::FromHandle(uint32_t(call.Unsigned(i)));
}

// The shape of an overlay's setter (under the position hold): no result;
// `change`(overlay) changes the overlay the first argument names and the
// overlay is repainted. A handle that names no overlay of the kind does
// nothing.
template <class Overlay, class Change>
BVE_Var& ChangeOverlay(const Call& call, Change change) {
  if (Overlay* overlay = OverlayArg<Overlay>(call, 0)) {
    change(overlay);
    overlay->Update();
  }
  return call.ReturnVoid();
}

// (Overlay, Flag): sets one flag of the overlay and repaints it.
template <class Overlay, void (Overlay::*Set)(bool)>
BVE_Var& SetOverlayFlag(const Call& call) {
  return ChangeOverlay<Overlay>(call, [&](Overlay* overlay) { (overlay->*Set)(call.Bool(1)); });
}

// (Overlay): repaints the overlay's layer; it takes no hold.
template <class Overlay>
BVE_Var& UpdateOverlay(const Call& call) {
  if (Overlay* overlay = OverlayArg<Overlay>(call, 0)) overlay->Update();
  return call.ReturnVoid();
}

}  // namespace bvapi
