// The directory "Panel.LinkBar": bars between two positions with a cap at
// either end, drawn by the manager on the layer of what they join. A
// LinkBar argument that names no link bar makes a call do nothing (the
// getters answer handle 0). Every call works under the panel's
// component-tree lock, where the ends are read from the tree.
#include <cstdint>

#include "api/internal/callargs.h"
#include "api/internal/overlaycommon.h"
#include "api/internal/positions.h"
#include "api/perform.h"
#include "api/resolve.h"
#include "components/manager/cmpntman.h"
#include "components/model/cmpnt.h"
#include "expression/values/var.h"

namespace bvapi {
namespace {

using Leaf = BvQuorvantApiLeaf;
using Bar = bvcmp::BvCmpntLinkBar;

#define BVAPI_BAR_CALL(Name) \
  BVE_Var& Name(const Leaf& node, BVE_Var& result, BVE_Core& runtime, int32_t argc, BVE_Cell* argv)

BVAPI_BAR_CALL(Create) {
  const CallArgs args(node, runtime, argc, argv);
  ResultVoid(result);
  const PositionHold hold(args);
  const uint32_t start = args.Handle(0);
  const uint32_t end = args.Handle(1);
  BvCmpntMan* manager = OverlayManager(args);
  if (!manager) return ResultHandle(result, 0);
  auto* held = new BvQuorvantApi_LinkBar_Handle(*manager);
  Bar& bar = held->overlay;
  bar.SetStartPos(start, true, false);
  bar.SetEndPos(end, true);
  AdoptLayer(bar, start, end);
  return ResultHandle(result, RegisterOverlay(held));
}

template <int part>
BVAPI_BAR_CALL(SetEndPos) {
  return ChangeOverlay<Bar>(node, result, runtime, argc, argv, [](const CallArgs& args, Bar* bar) {
    const uint32_t pos = args.Handle(1);
    if (part == Bar::Part_Start)
      bar->SetStartPos(pos, args.Bool(2), true);
    else
      bar->SetEndPos(pos, args.Bool(2));
  });
}

template <int part>
BVAPI_BAR_CALL(SetAdjustment) {
  return ChangeOverlay<Bar>(node, result, runtime, argc, argv, [](const CallArgs& args, Bar* bar) {
    bar->SetAdjustment(part, uint32_t(args.Unsigned(1)), args.Float(2));
  });
}

// A cap's first size is its length along the bar (mirrored when given
// negative), its second its width across; both carry single precision.
template <int part>
BVAPI_BAR_CALL(SetCapGfx) {
  return ChangeOverlay<Bar>(node, result, runtime, argc, argv, [](const CallArgs& args, Bar* bar) {
    const double width = float(args.Float(3));
    const double height = float(args.Float(4));
    bar->SetPartMode(part, uint32_t(args.Unsigned(1)));
    bar->SetPartColor(part, uint32_t(args.Unsigned(2)));
    bar->SetPartSize(part, height, width);
  });
}

BVAPI_BAR_CALL(SetBarGfx) {
  return ChangeOverlay<Bar>(node, result, runtime, argc, argv, [](const CallArgs& args, Bar* bar) {
    bar->SetPartMode(Bar::Part_Bar, uint32_t(args.Unsigned(1)));
    bar->SetPartColor(Bar::Part_Bar, uint32_t(args.Unsigned(2)));
    bar->SetPartSize(Bar::Part_Bar, float(args.Float(3)), 1.0);
  });
}

// With Track the handle an end follows itself; otherwise (and always for
// the bar) a new unbound position handle holding the part's world position.
template <int part>
BVAPI_BAR_CALL(GetPartPos) {
  const CallArgs args(node, runtime, argc, argv);
  ResultVoid(result);
  const PositionHold hold(args);
  Bar* bar = OverlayArg<Bar>(args, 0);
  if (!bar) return ResultHandle(result, 0);
  if (part != Bar::Part_Bar && args.Bool(1)) {
    const uint32_t tracked = bar->GetPart(part).tracked;
    if (tracked) return ResultHandle(result, tracked);
  }
  return ResultHandle(result, NewPosition(0, bar->GetPartPos(part)));
}

// Not a bar call: switches the links the panel draws by itself from a
// component (to what its component-reference properties name).
BVAPI_BAR_CALL(EnableAuto) {
  const CallArgs args(node, runtime, argc, argv);
  ResultVoid(result);
  const TreeHold hold(args.Caller());
  BvCmpnt* component = args.Cmpnt(0);
  if (component == nullptr) return result;
  const bool enable = args.Bool(1);
  if (component->AutoLinks() == enable) return result;
  component->SetAutoLinks(enable);
  if (BvCmpntMan* manager = ManagerOf(component)) manager->InvalidateSubtree(component);
  return result;
}

const PerformRegistrar kCalls{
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
    {"Api_LinkBar_Update", &UpdateOverlay<Bar>},
    {"Api_LinkBar_EnableAuto", &EnableAuto},
};

}  // namespace
}  // namespace bvapi
