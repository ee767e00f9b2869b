// The directory "Panel.LinkBar": bars between two positions with a cap at
// either end, drawn by the manager on the layer of what they join. A
// LinkBar argument that names no link bar makes a call do nothing (the
// getters answer handle 0). Every call but Update works under the panel's
// component-tree lock (kPositionHold), where the ends are read from the
// tree.
#include <cstdint>

#include "api/call.h"
#include "api/internal/overlaycommon.h"
#include "api/internal/positions.h"
#include "api/perform.h"
#include "api/resolve.h"
#include "components/manager/cmpntman.h"
#include "components/model/cmpnt.h"
#include "expression/values/var.h"

namespace bvapi {
namespace {

using Bar = bvcmp::BvCmpntLinkBar;

BVE_Var& Create(const Call& call) {
  const uint32_t start = call.Handle(0);
  const uint32_t end = call.Handle(1);
  BvCmpntMan* manager = OverlayManager(call);
  if (!manager) return call.ReturnHandle(0);
  auto* held = new BvQuorvantApi_LinkBar_Handle(*manager);
  Bar& bar = held->overlay;
  bar.SetStartPos(start, true, false);
  bar.SetEndPos(end, true);
  AdoptLayer(bar, start, end);
  return call.ReturnHandle(RegisterOverlay(held));
}

template <int part>
BVE_Var& SetEndPos(const Call& call) {
  return ChangeOverlay<Bar>(call, [&](Bar* bar) {
    const uint32_t pos = call.Handle(1);
    if (part == Bar::Part_Start)
      bar->SetStartPos(pos, call.Bool(2), true);
    else
      bar->SetEndPos(pos, call.Bool(2));
  });
}

template <int part>
BVE_Var& SetAdjustment(const Call& call) {
  return ChangeOverlay<Bar>(call, [&](Bar* bar) {
    bar->SetAdjustment(part, uint32_t(call.Unsigned(1)), call.Float(2));
  });
}

// A cap's first size is its length along the bar (mirrored when given
// negative), its second its width across; both carry single precision.
template <int part>
BVE_Var& SetCapGfx(const Call& call) {
  return ChangeOverlay<Bar>(call, [&](Bar* bar) {
    const double width = float(call.Float(3));
    const double height = float(call.Float(4));
    bar->SetPartMode(part, uint32_t(call.Unsigned(1)));
    bar->SetPartColor(part, uint32_t(call.Unsigned(2)));
    bar->SetPartSize(part, height, width);
  });
}

BVE_Var& SetBarGfx(const Call& call) {
  return ChangeOverlay<Bar>(call, [&](Bar* bar) {
    bar->SetPartMode(Bar::Part_Bar, uint32_t(call.Unsigned(1)));
    bar->SetPartColor(Bar::Part_Bar, uint32_t(call.Unsigned(2)));
    bar->SetPartSize(Bar::Part_Bar, float(call.Float(3)), 1.0);
  });
}

// With Track the handle an end follows itself; otherwise (and always for
// the bar) a new unbound position handle holding the part's world position.
template <int part>
BVE_Var& GetPartPos(const Call& call) {
  Bar* bar = OverlayArg<Bar>(call, 0);
  if (!bar) return call.ReturnHandle(0);
  if (part != Bar::Part_Bar && call.Bool(1)) {
    const uint32_t tracked = bar->GetPart(part).tracked;
    if (tracked) return call.ReturnHandle(tracked);
  }
  return call.ReturnHandle(NewPosition(0, bar->GetPartPos(part)));
}

// Not a bar call: switches the links the panel draws by itself from a
// component (to what its component-reference properties name), under the
// calling component's tree lock.
BVE_Var& EnableAuto(const Call& call) {
  BvCmpnt* component = call.Cmpnt(0);
  if (component == nullptr) return call.ReturnVoid();
  const bool enable = call.Bool(1);
  if (component->AutoLinks() == enable) return call.ReturnVoid();
  component->SetAutoLinks(enable);
  if (BvCmpntMan* manager = ManagerOf(component)) manager->InvalidateSubtree(component);
  return call.ReturnVoid();
}

const PerformRegistrar kCalls{kPositionHold, {
    {"Api_LinkBar_Create", &Create},
    {"Api_LinkBar_SetVisible", &SetOverlayFlag<Bar, &Bar::SetVisible>},
    {"Api_LinkBar_SetStartPos", &SetEndPos<Bar::Part_Start>},
    {"Api_LinkBar_SetEndPos", &SetEndPos<Bar::Part_End>},
    {"Api_LinkBar_SetStartAdjustment", &SetAdjustment<Bar::Part_Start>},
    {"Api_LinkBar_SetEndAdjustment", &SetAdjustment<Bar::Part_End>},
    {"Api_LinkBar_SetStartGfx", &SetCapGfx<Bar::Part_Start>},
    {"Api_LinkBar_SetBarGfx", &SetBarGfx},
    {"Api_LinkBar_SetEndGfx", &SetCapGfx<Bar::Part_End>},
    {"Api_LinkBar_GetStartPos", &GetPartPos<Bar::Part_Start>},
    {"Api_LinkBar_GetBarPos", &GetPartPos<Bar::Part_Bar>},
    {"Api_LinkBar_GetEndPos", &GetPartPos<Bar::Part_End>},
    {"Api_LinkBar_Update", &UpdateOverlay<Bar>, kNoHold},
    {"Api_LinkBar_EnableAuto", &EnableAuto, kTreeHold},
}};

}  // namespace
}  // namespace bvapi
