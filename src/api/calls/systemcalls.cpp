// The directory "System": events posted to other components, the message
// being handled forwarded, its sender, one-shot timers, claims on another
// component's events and mouse clicks, the enable count of an event
// binding, macro redirection, bringing an object into view and pausing the
// hang watchdog. (Its user-handle calls are a family of their own.)
//
// The calls act for the calling component and hold the panel's tree
// (kPositionHold): the claim, redirect and mouse-claim fields change under
// it, names are looked up under it, and the dispatcher's own lock is the
// same lock, re-entered. Notify holds the tree only for a name: a post by
// handle takes the dispatcher's lock alone, as the dispatcher's own Post. A call that cannot act does nothing and answers
// the zero of its result; none reports an error.
#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "api/call.h"
#include "api/instrumentpanes.h"
#include "api/perform.h"
#include "api/resolve.h"
#include "components/events/dispatcher.h"
#include "components/events/events.h"
#include "components/graphics/mangfx.h"
#include "components/handles/handles.h"
#include "components/manager/cmpntman.h"
#include "components/model/cmpnt.h"
#include "components/model/managedpos.h"
#include "components/model/members.h"
#include "components/runtime/macros.h"
#include "components/runtime/stacks.h"
#include "expression/values/cell.h"
#include "expression/values/var.h"
#include "graphics/view/viewcontext.h"
#include "tasks/watchdog.h"
#include "uiseam/mainwindow.h"

namespace bvapi {

namespace {

std::atomic<BvEventObject*> g_userEvent{nullptr};
std::atomic<BvEventObject*> g_timerEvent{nullptr};

// The component argument i names, a name looked up below the panel root
// (the calls other than Notify and ShowHandle).
BvCmpnt* RootCmpnt(const Call& call, int32_t i) {
  if (const BVE_Cell* cell = call.Cell(i); cell && IsNameArg(*cell))
    return BvCmpnt::FromView(ArgToCmpnt(nullptr, *cell));
  return call.Cmpnt(i);
}

BvEventDispatcher* CallerDispatcher(BvCmpnt* caller) { return DispatcherOf(ManagerOf(caller)); }
// A posted event goes through the dispatcher of the tree the target hangs
// in, whose lock guards it; none for a component outside every tree.
BvEventDispatcher* TargetDispatcher(BvCmpnt* target) { return DispatcherOf(ManagerOf(target)); }

// The event a "Group.Name" text names: the text before the first "." is
// the group, the rest the name, both matched as the registry stores them;
// a text without "." names no event.
BvEventObject* EventNamed(std::string_view text) {
  const size_t dot = text.find('.');
  if (dot == std::string_view::npos) return nullptr;
  return FindEvent(std::string(text.substr(0, dot)), std::string(text.substr(dot + 1)));
}

// (Target, Ident = 0, Data = 0): "System"/"User" posted to Target (a name
// is looked up below the caller) with the caller as sender.
BVE_Var& Notify(const Call& call) {
  BvCmpnt* caller = call.Caller();
  BvEventObject* event = KeptEvent(g_userEvent, "System", "User");
  if (!caller || !event) return call.ReturnVoid();
  const uint32_t ident = uint32_t(call.Unsigned(1)), data = uint32_t(call.Unsigned(2));
  // A name is looked up in the caller's tree, held until the post is made;
  // a handle goes straight to the post, which takes the target's tree
  // itself (so a post from a thread that does not hold it is handed over
  // to a busy message worker rather than waiting for it).
  const BVE_Cell* cell = call.Cell(0);
  std::optional<TreeHold> hold;
  if (cell && IsNameArg(*cell)) hold.emplace(caller);
  BvCmpnt* target = call.Cmpnt(0);
  if (!target) return call.ReturnVoid();
  if (BvEventDispatcher* dispatcher = TargetDispatcher(target))
    dispatcher->Post(caller->GetHandle(), target, event, "%u %u", {ident, data});
  return call.ReturnVoid();
}

// (Target): the event the caller is handling, with its arguments, posted to
// Target with the caller as sender; nothing to the caller itself or
// outside an event.
BVE_Var& Forward(const Call& call) {
  BvCmpnt* caller = call.Caller();
  if (!caller) return call.ReturnVoid();
  BvCmpnt* target = RootCmpnt(call, 0);
  if (!target || target == caller) return call.ReturnVoid();
  uint32_t count = 0;
  BVE_Var* args = nullptr;
  BvEventObject* event = caller->GetCurrentEvent(count, args);
  if (!event) return call.ReturnVoid();
  if (BvEventDispatcher* dispatcher = TargetDispatcher(target))
    dispatcher->PostArgs(caller->GetHandle(), target, event, count, args);
  return call.ReturnVoid();
}

// (): the sender of the event the caller's macro handles; 0 for the system
// and outside an event.
BVE_Var& GetSender(const Call& call) {
  BvCmpnt* caller = call.Caller();
  const BvCmpntRuntimeStacks* stacks = caller ? caller->GetRuntimeStacks() : nullptr;
  return call.ReturnHandle(stacks ? stacks->GetSender() : 0);
}

// (Ident, Millisecs): "System"/"Timer" on the caller once, at least
// Millisecs from now, with Ident as the script passed it; a pending timer
// of the same id is replaced.
BVE_Var& TimerStart(const Call& call) {
  BvCmpnt* caller = call.Caller();
  if (!caller || !KeptEvent(g_timerEvent, "System", "Timer")) return call.ReturnVoid();
  BvEventDispatcher* dispatcher = CallerDispatcher(caller);
  if (!dispatcher) return call.ReturnVoid();
  BVE_Var ident;
  if (const BVE_Cell* cell = call.Cell(0); cell && cell->var)
    ident.InitFromCell(0, *cell);
  else
    ident = BVE_Var(bve::kTypeU32, BVE_Value(uint32_t(call.Unsigned(0))));
  dispatcher->StopTimer(caller, uint32_t(call.Unsigned(0)));
  dispatcher->StartTimer(caller->GetHandle(), caller, uint32_t(call.Unsigned(1)), ident);
  return call.ReturnVoid();
}

// (Ident): the caller's pending timers of that id are dropped; other
// components' stay.
BVE_Var& TimerStop(const Call& call) {
  BvCmpnt* caller = call.Caller();
  if (!caller) return call.ReturnVoid();
  if (BvEventDispatcher* dispatcher = CallerDispatcher(caller))
    dispatcher->StopTimer(caller, uint32_t(call.Unsigned(0)));
  return call.ReturnVoid();
}

// (Enable): resumes (true) or pauses (false) the watchdog for the calling
// thread. Unbalanced enables take the count below zero, as stored projects
// expect.
BVE_Var& WDTEnable(const Call& call) {
  if (call.Bool(0))
    WatchdogResume();
  else
    WatchdogPause();
  return call.ReturnVoid();
}

// The caller, the event MsgName names and the resolved Target, or false.
struct ClaimArgs {
  BvCmpnt* caller = nullptr;
  BvEventObject* event = nullptr;
  BvCmpnt* target = nullptr;
  // The claimer the caller stands for on Target: its own handle, or 0 on
  // itself.
  uint32_t Claimer() const { return target == caller ? 0 : caller->GetHandle(); }
};

bool ReadClaimArgs(const Call& call, ClaimArgs& out) {
  out.caller = call.Caller();
  if (!out.caller) return false;
  out.event = EventNamed(call.TextView(1));
  if (!out.event) return false;
  out.target = RootCmpnt(call, 0);
  return out.target != nullptr;
}

// (Target, MsgName): the caller takes Target's event when Target binds no
// handler; the first claim stays. On itself the caller removes any claim.
BVE_Var& ClaimEvent(const Call& call) {
  ClaimArgs a;
  if (!ReadClaimArgs(call, a)) return call.ReturnBool(false);
  const uint32_t claimer = a.Claimer();
  if (claimer == 0)
    a.target->SetEventRedirect(a.event, 0);
  else if (a.target->GetEventRedirect(a.event) == 0)
    a.target->SetEventRedirect(a.event, claimer);
  return call.ReturnBool(true);
}

// (Target, MsgName): only the claimer releases its claim; a component
// releasing an unclaimed event of its own gets true.
BVE_Var& ReleaseEvent(const Call& call) {
  ClaimArgs a;
  if (!ReadClaimArgs(call, a)) return call.ReturnBool(false);
  if (a.target->GetEventRedirect(a.event) != a.Claimer()) return call.ReturnBool(false);
  a.target->SetEventRedirect(a.event, 0);
  return call.ReturnBool(true);
}

// (Target, MsgName, Enable): one more or one less on the enable count of
// Target's binding (its own or its definition's); never below 0.
BVE_Var& EnableEvent(const Call& call) {
  ClaimArgs a;
  if (!ReadClaimArgs(call, a)) return call.ReturnVoid();
  BvCmpntEv* binding = a.target->Events().FindInherited(a.event);
  if (!binding) return call.ReturnVoid();
  if (call.Bool(2))
    ++binding->running;
  else if (binding->running > 0)
    --binding->running;
  return call.ReturnVoid();
}

// (Target): Target's mouse clicks go to the nearest whole component at or
// above the caller; a later claim replaces an earlier one.
BVE_Var& ClaimMouse(const Call& call) {
  BvCmpnt* caller = call.Caller();
  if (!caller) return call.ReturnVoid();
  BvCmpnt* target = RootCmpnt(call, 0);
  if (target && target != caller) target->SetMouseClaim(caller);
  return call.ReturnVoid();
}

// (Target): clears Target's mouse claim, whoever made it.
BVE_Var& ReleaseMouse(const Call& call) {
  if (BvCmpnt* target = RootCmpnt(call, 0)) target->SetMouseClaimHandle(0);
  return call.ReturnVoid();
}

// (Template, Target): Template's macros run on Target when every one of
// them has a match there; a Target that names nothing, or Template itself,
// stops the redirection; a mismatch keeps the redirect as it was.
BVE_Var& RedirectMacros(const Call& call) {
  BvCmpnt* templ = RootCmpnt(call, 0);
  if (!templ) return call.ReturnVoid();
  BvCmpnt* target = RootCmpnt(call, 1);
  if (!target || target == templ) {
    templ->SetMacroRedirectHandle(0);
    return call.ReturnVoid();
  }
  std::wstring mismatch;
  if (bvcmp::CheckMacroRedirect(templ, target, mismatch)) templ->SetMacroRedirectHandle(target->GetHandle());
  return call.ReturnVoid();
}

// The view context of the panel view in the layer's slot, or null; under
// the manager lock the call holds.
BvCmpntGfxCtxt* LayerView(BvCmpntMan* manager, int32_t layer) {
  if (!manager) return nullptr;
  bvcmp::ManagerGfx& gfx = manager->Gfx();
  CGfxWnd* window = gfx.GetViewWindow(layer);
  return window ? gfx.FindViewCtxt(window) : nullptr;
}

// (Handle): a component or managed position is shown in its layer's panel
// (the pane brought forward, the camera pointed at it); an instrument's
// object brings its pane forward. True when something was shown.
BVE_Var& ShowHandle(const Call& call) {
  const uint32_t handle = call.Handle(0);
  BvCmpnt* caller = call.Caller();
  bool placed = false;
  int32_t layer = 0;
  CPoint3D point;
  if (BvCmpnt* c = call.Cmpnt(0)) {
    layer = c->GetLayer();
    const BvCmpntPosition world = c->GetWorldPositionRecord();
    point = CPoint3D(world.x, world.y, world.z);
    placed = true;
  } else if (BvCmpntPositionManaged* managed = handle ? BvCmpntPositionManaged::FromHandle(handle) : nullptr) {
    BvCmpnt* owner = managed->ownerHandle ? CmpntFromHandle(managed->ownerHandle) : nullptr;
    layer = owner ? owner->GetLayer() : 0;
    BvCmpnt::PositionRelativeTo(point, handle, 0);
    placed = true;
  }

  bool shownInstrument = false;
  if (handle != 0)
    if (const uint32_t command = CurrentInstrumentPanes().ShowInstrument(handle)) {
      PostMainWindowCommand(command);
      shownInstrument = true;
    }

  if (placed && (layer == 0 || layer == 1)) {
    PostMainWindowCommand(layer == 1 ? kShowLayer1Panel : kShowLayer0Panel);
    if (layer == 1) point.z = 0;
    BvCmpntMan* manager = caller ? ManagerOf(caller) : ProgramManager();
    if (BvCmpntGfxCtxt* view = LayerView(manager, layer)) {
      view->CentreOn(1.0, point);
      return call.ReturnBool(true);
    }
  }
  return call.ReturnBool(shownInstrument);
}

const PerformRegistrar kCalls{kPositionHold, {
    {"Api_Ev_Notify", &Notify, kNoHold},
    {"Api_Ev_Forward", &Forward},
    {"Api_Ev_ShowHandle", &ShowHandle, kPositionCameraHold},
    {"Api_Ev_GetSender", &GetSender},
    {"Api_Ev_TimerStart", &TimerStart},
    {"Api_Ev_TimerStop", &TimerStop},
    {"Api_Ev_WDTEnable", &WDTEnable, kNoHold},
    {"Api_Ev_ClaimMsg", &ClaimEvent},
    {"Api_Ev_ReleaseMsg", &ReleaseEvent},
    {"Api_Ev_EnableMsg", &EnableEvent},
    {"Api_Ev_ClaimMouse", &ClaimMouse},
    {"Api_Ev_ReleaseMouse", &ReleaseMouse},
    {"Api_Ev_RedirectMacros", &RedirectMacros},
}};

InstrumentPanes g_noInstruments;
std::atomic<InstrumentPanes*> g_instruments{nullptr};

}  // namespace

InstrumentPanes& CurrentInstrumentPanes() {
  InstrumentPanes* installed = g_instruments.load(std::memory_order_acquire);
  return installed ? *installed : g_noInstruments;
}

InstrumentPanes* SetInstrumentPanes(InstrumentPanes* panes) { return g_instruments.exchange(panes); }

}  // namespace bvapi
