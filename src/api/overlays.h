// The overlays that component macros put into the panel (link bars, text
// labels, point clouds) as the handle objects the macros hold: each owns
// its overlay, which registers itself with the manager's graphics for as
// long as it lives. The collector owns the handle object like any other;
// ending it takes the overlay off the drawing and repaints its layer.
//
// A handle is looked up by the handle object's run-time type: a handle of
// a component, a position handle or an overlay of another kind names no
// overlay of this kind. Neither does one whose manager has gone.
#pragma once

#include <cstdint>

#include "components/graphics/label.h"
#include "components/graphics/linkbar.h"
#include "components/graphics/pointcloud.h"
#include "components/handles/handles.h"

template <class Overlay>
class BvQuorvantApi_Overlay_Handle : public BvHandleObject {
 public:
  explicit BvQuorvantApi_Overlay_Handle(BvCmpntMan& manager) : overlay(manager) {}

  // The overlay a handle names, or null.
  static Overlay* FromHandle(uint32_t handle) {
    auto* held = dynamic_cast<BvQuorvantApi_Overlay_Handle*>(BvHandleObject::FromHandle(handle));
    return held && !held->overlay.Orphaned() ? &held->overlay : nullptr;
  }

  Overlay overlay;
};

using BvQuorvantApi_LinkBar_Handle = BvQuorvantApi_Overlay_Handle<bvcmp::BvCmpntLinkBar>;
using BvQuorvantApi_TextLabel_Handle = BvQuorvantApi_Overlay_Handle<bvcmp::BvCmpntLabelText>;
using BvQuorvantApi_PCloud_Handle = BvQuorvantApi_Overlay_Handle<bvcmp::BvCmpntPointCloud>;
