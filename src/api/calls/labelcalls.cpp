// The directory "Panel.TextLabel": texts that always face the camera,
// anchored at a position (followed or copied) plus an offset in the
// position's axes. A TextLabel argument that names no text label makes a
// call do nothing (GetPos answers handle 0). Every call works under the
// panel's component-tree lock, where the anchor is read from the tree.
#include <cstdint>

#include "api/internal/callargs.h"
#include "api/internal/overlaycommon.h"
#include "api/internal/positions.h"
#include "api/perform.h"
#include "components/manager/cmpntman.h"
#include "expression/values/var.h"

namespace bvapi {
namespace {

using Leaf = BvQuorvantApiLeaf;
using Label = bvcmp::BvCmpntLabelText;

#define BVAPI_LABEL_CALL(Name) \
  BVE_Var& Name(const Leaf& node, BVE_Var& result, BVE_Core& runtime, int32_t argc, BVE_Cell* argv)

BVAPI_LABEL_CALL(Create) {
  const CallArgs args(node, runtime, argc, argv);
  ResultVoid(result);
  const PositionHold hold(args);
  const uint32_t pos = args.Handle(0);
  BvCmpntMan* manager = OverlayManager(args);
  if (!manager) return ResultHandle(result, 0);
  auto* held = new BvQuorvantApi_TextLabel_Handle(*manager);
  Label& label = held->overlay;
  label.SetTracked(pos, true);
  AdoptLayer(label, pos);
  label.SetText(args.Text(1));
  label.SetColors(uint32_t(args.Unsigned(2)), uint32_t(args.Unsigned(3)));
  // Every flag replaced: a change of the box flag recomputes the push.
  label.SetViewMode(~0u, uint32_t(args.Unsigned(4)));
  return ResultHandle(result, RegisterOverlay(held));
}

BVAPI_LABEL_CALL(SetPos) {
  return ChangeOverlay<Label>(node, result, runtime, argc, argv, [](const CallArgs& args, Label* label) {
    const uint32_t pos = args.Handle(1);
    label->SetTracked(pos, args.Bool(2));
  });
}

BVAPI_LABEL_CALL(SetOffset) {
  return ChangeOverlay<Label>(node, result, runtime, argc, argv, [](const CallArgs& args, Label* label) {
    label->SetOffset(CPoint3D(args.Float(1), args.Float(2), args.Float(3)));
  });
}

BVAPI_LABEL_CALL(SetText) {
  return ChangeOverlay<Label>(node, result, runtime, argc, argv, [](const CallArgs& args, Label* label) {
    label->SetText(args.Text(1));
  });
}

// The multipliers carry single precision.
BVAPI_LABEL_CALL(SetScale) {
  return ChangeOverlay<Label>(node, result, runtime, argc, argv, [](const CallArgs& args, Label* label) {
    label->SetScale(float(args.Float(1)), float(args.Float(2)));
  });
}

BVAPI_LABEL_CALL(SetColors) {
  return ChangeOverlay<Label>(node, result, runtime, argc, argv, [](const CallArgs& args, Label* label) {
    label->SetColors(uint32_t(args.Unsigned(1)), uint32_t(args.Unsigned(2)));
  });
}

BVAPI_LABEL_CALL(SetViewMode) {
  return ChangeOverlay<Label>(node, result, runtime, argc, argv, [](const CallArgs& args, Label* label) {
    label->SetViewMode(uint32_t(args.Unsigned(1)), uint32_t(args.Unsigned(2)));
  });
}

// The followed handle itself with Track (and no offset); otherwise a new
// unbound position handle at the anchor, moved by the offset turned into
// the anchor's axes with ApplyOffset. The push onto the box is never part
// of it.
BVAPI_LABEL_CALL(GetPos) {
  const CallArgs args(node, runtime, argc, argv);
  ResultVoid(result);
  const PositionHold hold(args);
  Label* label = OverlayArg<Label>(args, 0);
  if (!label) return ResultHandle(result, 0);
  const bool track = args.Bool(1), applyOffset = args.Bool(2);
  if (track && !applyOffset) {
    if (const uint32_t tracked = label->Tracked()) return ResultHandle(result, tracked);
  }
  BvCmpntPosition record = label->GetPosition();
  if (applyOffset) {
    CPoint3D turned;
    record.orientation.Rotate(label->Offset(), turned);
    record.SetPosition(record.Position() + turned);
  }
  return ResultHandle(result, NewPosition(0, record));
}

const PerformRegistrar kCalls{
    {"Api_TextLabel_Create", &Create},       {"Api_TextLabel_SetVisible", &SetOverlayFlag<Label, &Label::SetVisible>},
    {"Api_TextLabel_SetPos", &SetPos},       {"Api_TextLabel_SetOffset", &SetOffset},
    {"Api_TextLabel_SetText", &SetText},     {"Api_TextLabel_SetScale", &SetScale},
    {"Api_TextLabel_SetColors", &SetColors}, {"Api_TextLabel_SetViewMode", &SetViewMode},
    {"Api_TextLabel_GetPos", &GetPos},       {"Api_TextLabel_Update", &UpdateOverlay<Label>},
};

}  // namespace
}  // namespace bvapi
