// The directory "Component": walks and searches of the panel's component
// tree, the flags of a component, and cloning and deleting components while
// the panel runs.
//
// A component argument names a part of the calling component or is a
// handle; one that names nothing makes a getter answer 0 (false for the
// flags), a setter do nothing, Clone answer 0 and Delete answer true.
#include "api/call.h"
#include "api/perform.h"
#include "components/events/dispatcher.h"
#include "components/events/events.h"
#include "components/manager/cmpntman.h"
#include "components/model/cmpnt.h"
#include "components/model/kinds.h"
#include "components/model/position.h"
#include "expression/values/var.h"

namespace bvapi {
namespace {

uint32_t HandleOf(const BvCmpnt* c) { return c ? c->GetHandle() : 0; }

// ---- searches and walks ------------------------------------------------------------------

BVE_Var& FindChild(const Call& call) {
  BvCmpnt* current = call.Cmpnt(0);
  if (!current) return call.ReturnHandle(0);
  const std::string name = call.Text(1);
  TreeHold hold(current);
  return call.ReturnHandle(HandleOf(current->FindChild(name.c_str(), true)));
}

// One step from the component along its links.
template <BvCmpnt* (BvCmpnt::*Step)() const>
BVE_Var& Walk(const Call& call) {
  BvCmpnt* c = call.Cmpnt(0);
  return call.ReturnHandle(c ? HandleOf((c->*Step)()) : 0);
}

BVE_Var& GetOriginal(const Call& call) {
  BvCmpnt* current = call.Cmpnt(0);
  if (!current) return call.ReturnHandle(0);
  TreeHold hold(current);
  BvCmpnt* owner = current;
  while (owner && !owner->IsComponent()) owner = owner->Parent();
  if (!owner || owner->IsRoot() || !owner->GetDefinition()) return call.ReturnHandle(current->GetHandle());
  const BvCmpnt* candidate = owner == current ? owner->GetDefinition()
                                              : owner->GetDefinition()->FindChild(current->GetName().c_str(), true);
  return call.ReturnHandle(candidate ? candidate->GetHandle() : current->GetHandle());
}

// ---- flags -------------------------------------------------------------------------------

// A flag getter: false when the target names nothing.
template <bool (*Read)(const BvCmpnt&)>
BVE_Var& GetFlag(const Call& call) {
  const BvCmpnt* c = call.Cmpnt(0);
  return call.ReturnBool(c && Read(*c));
}

bool Interactive(const BvCmpnt& c) { return c.IsInteractive(); }
bool Solid(const BvCmpnt& c) { return c.IsSolidFlag(); }
bool Visible(const BvCmpnt& c) { return c.IsVisible(); }

template <void (*Write)(BvCmpnt&, bool)>
BVE_Var& SetFlag(const Call& call) {
  if (BvCmpnt* c = call.Cmpnt(0)) Write(*c, call.Bool(1));
  return call.ReturnVoid();
}

void WriteInteractive(BvCmpnt& c, bool on) { c.SetInteractive(on); }
void WriteSolid(BvCmpnt& c, bool on) { c.SetSolid(on); }
void WriteCompile(BvCmpnt& c, bool on) { c.SetCompiled(on); }
// The ancestors' bounds and the subtree's drawing follow a change; nothing
// happens when the flag holds the value already.
void WriteVisible(BvCmpnt& c, bool on) {
  TreeHold hold(&c);
  c.SetVisible(on);
}

BVE_Var& GetCompile(const Call& call) {
  const BvCmpnt* c = call.Cmpnt(0);
  if (!c) return call.ReturnBool(false);
  if (!call.Bool(1)) return call.ReturnBool(c->IsCompiled());
  TreeHold hold(c);
  for (const BvCmpnt* n = c; n; n = n->Parent())
    if (!n->IsCompiled()) return call.ReturnBool(false);
  return call.ReturnBool(true);
}

BVE_Var& GetInstance(const Call& call) {
  BvCmpnt* c = call.Cmpnt(0);
  return call.ReturnU32(c ? uint32_t(c->GetInstanceNumber()) : 0);
}

// ---- clone and delete --------------------------------------------------------------------

BVE_Var& Clone(const Call& call) {
  BvCmpnt* source = call.Cmpnt(0);
  BvCmpnt* parent = call.Cmpnt(1);
  BvCmpntMan* manager = ManagerOf(parent);
  if (!source || !parent || !manager || source->IsRoot()) return call.ReturnHandle(0);
  // The copy is taken and added under the tree lock, so the source does not
  // change while it is copied; the events of the adding are sent on this
  // thread, which re-enters the lock.
  TreeHold hold(manager);
  BvCmpnt* copy = dynamic_cast<BvCmpnt*>(source->CreateSameClass());
  if (!copy) return call.ReturnHandle(0);
  copy->CopyFrom(*source);
  if (copy->AddSubtree(*manager, parent) != 0) {
    delete copy;
    return call.ReturnHandle(0);
  }
  BvCmpntPosition position;
  position.SetIdentity();
  if (BvCmpnt::GetRelativePosition(call.Handle(2), copy->GetHandle(), position, false))
    copy->SetLocalPositionRecord(position);
  return call.ReturnHandle(copy->GetHandle());
}

std::atomic<BvEventObject*> g_removing{nullptr};
std::atomic<BvEventObject*> g_closing{nullptr};
std::atomic<BvEventObject*> g_removed{nullptr};

BVE_Var& Delete(const Call& call) {
  BvCmpntMan* manager = ManagerOf(call.Caller());
  if (!manager) manager = ProgramManager();
  // The whole sequence runs under the tree lock: between the refusable
  // events and the unlink no other thread may move or delete the target.
  // The events sent at once run on this thread and re-enter the lock.
  TreeHold hold(manager);
  BvCmpnt* target = call.Cmpnt(0);
  if (!target || target->IsRoot() || target->IsOffPanel()) return call.ReturnBool(true);
  manager = ManagerOf(target);
  if (!manager) return call.ReturnBool(true);
  TreeHold targetHold(manager);
  bvcmp::ManagerEvents& events = manager->Events();
  const uint32_t handle = target->GetHandle();
  const bool whole = target->IsComponent();
  if (whole && events.BroadcastNow(manager->GetRoot(), bvcmp::kScopeSubtree | bvcmp::kScopeStopOnNonZero,
                                   KeptEvent(g_removing, "Components", "Removing"), true, handle) != 0)
    return call.ReturnBool(false);
  if (events.SendNow(target, KeptEvent(g_closing, "Components", "Closing"), false, 0) != 0) return call.ReturnBool(false);
  const BvCmpnt::LayerId layer = target->GetLayer();
  manager->UnlinkChild(target);
  if (whole) events.Broadcast(manager->GetRoot(), -1, KeptEvent(g_removed, "Components", "Removed"), true, handle);
  target->RunClosedown(*manager);
  manager->MoveToGarbage(target);
  // The panel is drawn again without it: a rebuild, its layer and the
  // redraw flag.
  manager->InvalidateSubtree(target);
  manager->MarkLayerDirty(layer);
  return call.ReturnBool(true);
}

const PerformRegistrar kCalls{kNoHold, {
    {"Api_Cmpnt_FindChild", &FindChild},
    {"Api_Cmpnt_GetParent", &Walk<&BvCmpnt::Parent>},
    {"Api_Cmpnt_GetDefinition", &GetOriginal},
    {"Api_Cmpnt_GetCHead", &Walk<&BvCmpnt::FirstChild>},
    {"Api_Cmpnt_GetCTail", &Walk<&BvCmpnt::LastChild>},
    {"Api_Cmpnt_GetNext", &Walk<&BvCmpnt::NextSibling>},
    {"Api_Cmpnt_GetLast", &Walk<&BvCmpnt::PrevSibling>},
    {"Api_Cmpnt_GetInteractive", &GetFlag<&Interactive>},
    {"Api_Cmpnt_SetInteractive", &SetFlag<&WriteInteractive>},
    {"Api_Cmpnt_GetSolid", &GetFlag<&Solid>},
    {"Api_Cmpnt_SetSolid", &SetFlag<&WriteSolid>},
    {"Api_Cmpnt_GetInstance", &GetInstance},
    {"Api_Cmpnt_GetVisible", &GetFlag<&Visible>},
    {"Api_Cmpnt_SetVisible", &SetFlag<&WriteVisible>},
    {"Api_Cmpnt_GetCompile", &GetCompile},
    {"Api_Cmpnt_SetCompile", &SetFlag<&WriteCompile>},
    {"Api_Cmpnt_Clone", &Clone},
    {"Api_Cmpnt_Delete", &Delete},
}};

}  // namespace
}  // namespace bvapi
