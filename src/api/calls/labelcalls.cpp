// The directory "Panel.TextLabel": texts that always face the camera,
// anchored at a position (followed or copied) plus an offset in the
// position's axes. A TextLabel argument that names no text label makes a
// call do nothing (GetPos answers handle 0). Every call but Update works
// under the panel's component-tree lock (kPositionHold), where the anchor
// is read from the tree.
#include <cstdint>

#include "api/call.h"
#include "api/internal/overlaycommon.h"
#include "api/internal/positions.h"
#include "api/perform.h"
#include "components/manager/cmpntman.h"
#include "expression/values/var.h"

namespace bvapi {
namespace {

using Label = bvcmp::BvCmpntLabelText;

BVE_Var& Create(const Call& call) {
  const uint32_t pos = call.Handle(0);
  BvCmpntMan* manager = OverlayManager(call);
  if (!manager) return call.ReturnHandle(0);
  auto* held = new BvQuorvantApi_TextLabel_Handle(*manager);
  Label& label = held->overlay;
  label.SetTracked(pos, true);
  AdoptLayer(label, pos);
  label.SetText(call.Text(1));
  label.SetColors(uint32_t(call.Unsigned(2)), uint32_t(call.Unsigned(3)));
  // Every flag replaced: a change of the box flag recomputes the push.
  label.SetViewMode(~0u, uint32_t(call.Unsigned(4)));
  return call.ReturnHandle(RegisterOverlay(held));
}

BVE_Var& SetPos(const Call& call) {
  return ChangeOverlay<Label>(call, [&](Label* label) {
    const uint32_t pos = call.Handle(1);
    label->SetTracked(pos, call.Bool(2));
  });
}

BVE_Var& SetOffset(const Call& call) {
  return ChangeOverlay<Label>(call, [&](Label* label) {
    label->SetOffset(CPoint3D(call.Float(1), call.Float(2), call.Float(3)));
  });
}

BVE_Var& SetText(const Call& call) {
  return ChangeOverlay<Label>(call, [&](Label* label) {
    label->SetText(call.Text(1));
  });
}

// The multipliers carry single precision.
BVE_Var& SetScale(const Call& call) {
  return ChangeOverlay<Label>(call, [&](Label* label) {
    label->SetScale(float(call.Float(1)), float(call.Float(2)));
  });
}

BVE_Var& SetColors(const Call& call) {
  return ChangeOverlay<Label>(call, [&](Label* label) {
    label->SetColors(uint32_t(call.Unsigned(1)), uint32_t(call.Unsigned(2)));
  });
}

BVE_Var& SetViewMode(const Call& call) {
  return ChangeOverlay<Label>(call, [&](Label* label) {
    label->SetViewMode(uint32_t(call.Unsigned(1)), uint32_t(call.Unsigned(2)));
  });
}

// The followed handle itself with Track (and no offset); otherwise a new
// unbound position handle at the anchor, moved by the offset turned into
// the anchor's axes with ApplyOffset. The push onto the box is never part
// of it.
BVE_Var& GetPos(const Call& call) {
  Label* label = OverlayArg<Label>(call, 0);
  if (!label) return call.ReturnHandle(0);
  const bool track = call.Bool(1), applyOffset = call.Bool(2);
  if (track && !applyOffset) {
    if (const uint32_t tracked = label->Tracked()) return call.ReturnHandle(tracked);
  }
  BvCmpntPosition record = label->GetPosition();
  if (applyOffset) {
    CPoint3D turned;
    record.orientation.Rotate(label->Offset(), turned);
    record.SetPosition(record.Position() + turned);
  }
  return call.ReturnHandle(NewPosition(0, record));
}

const PerformRegistrar kCalls{kPositionHold, {
    {"Api_TextLabel_Create", &Create},       {"Api_TextLabel_SetVisible", &SetOverlayFlag<Label, &Label::SetVisible>},
    {"Api_TextLabel_SetPos", &SetPos},       {"Api_TextLabel_SetOffset", &SetOffset},
    {"Api_TextLabel_SetText", &SetText},     {"Api_TextLabel_SetScale", &SetScale},
    {"Api_TextLabel_SetColors", &SetColors}, {"Api_TextLabel_SetViewMode", &SetViewMode},
    {"Api_TextLabel_GetPos", &GetPos},       {"Api_TextLabel_Update", &UpdateOverlay<Label>, kNoHold},
}};

}  // namespace
}  // namespace bvapi
