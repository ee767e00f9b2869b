// The component's side of its runtime: building and rebuilding it, the
// stacks its macros use, running the macro bound to an event with its
// sender, the busy marking of a call into the component and passing a
// changed property to the runtime. The panel root's runtime, which runs
// the project's flowchart program, is here too.
#include <string>
#include <typeinfo>

#include "base/lock/timedlock.h"
#include "base/text/convert.h"
#include "components/model/cmpnt.h"
#include "components/model/kinds.h"
#include "components/events/events.h"
#include "components/runtime/macros.h"
#include "components/runtime/runtime.h"
#include "components/runtime/stacks.h"
#include "expression/values/exception.h"
#include "expression/values/types.h"
#include "flowchart/model/flowline.h"
#include "flowchart/model/modelservices.h"
#include "flowchart/sim/execcontext.h"
#include "tasks/taskman.h"
#include "tasks/watchdog.h"
#include "uiseam/texts.h"

namespace {

// Records a failed event macro in the trace ring: the component, the event
// and the error text, each cut to the ring's message size.
[[gnu::cold]] void TraceMacroFailure(const BvCmpnt& c, const std::wstring& error) {
  uint32_t count = 0;
  BVE_Var* args = nullptr;
  const BvEventObject* event = c.GetCurrentEvent(count, args);
  const std::string eventName = event ? event->Group() + "." + event->Name() : std::string();
  TraceRecordF(__FILE__, "component macro failed", __LINE__, 0, "%s", c.GetName().c_str());
  TraceRecordF(__FILE__, "component macro failed: event", __LINE__, 0, "%s", eventName.c_str());
  TraceRecordF(__FILE__, "component macro failed: error", __LINE__, 0, "%s", Utf16ToUtf8(error).c_str());
}

// Whether a runtime is running a macro, or lends its tables to another
// engine that runs one of its macros (a component-macro call): rebuilding
// it then would free the frames and instructions being run.
bool RuntimeInUse(BVE_Core& r) { return r.FrameCount() != 0 || r.OwnGlobals().scopeRefs > 1; }

std::wstring ExceptionText(const BVE_Exception& e) {
  std::wstring text = LoadStringText(uint32_t(e.message));
  if (!e.detail.empty()) text += (text.empty() ? L"" : L" ") + e.detail;
  return text.empty() ? L"error " + std::to_wstring(e.code) : text;
}

}  // namespace

BvCmpntRuntime* BvCmpnt::ResetRuntime() {
  BvCmpntManLock hold(host_);
  if (auto* own = dynamic_cast<BvCmpntRuntime*>(runtime_.get())) {
    own->Rebuild(this);
    return own;
  }
  auto fresh = std::make_unique<BvCmpntRuntime>(this);
  BvCmpntRuntime* r = fresh.get();
  runtime_ = std::move(fresh);
  return r;
}

void BvCmpnt::DeleteRuntime() {
  BvCmpntManLock hold(host_);
  runtime_.reset();
}

BVE_Core* BvCmpnt::GetRuntime() {
  BvCmpntManLock hold(host_);
  const bool stale = runtimeStale_ != 0;
  // A runtime in use is not rebuilt under its running macros: it stays
  // stale, and the first call that finds it idle rebuilds it.
  if (runtime_ && (!stale || RuntimeInUse(*runtime_))) return runtime_.get();
  runtimeStale_ = 0;
  WatchdogPauseScope pause;
  BvCmpntRuntime* r = ResetRuntime();
  bvcmp::CompileMacros(this, *r, true);
  return r;
}

BVE_Core* BvCmpnt::GetRuntimeIf(bool create, bool force) {
  if ((!runtime_ && create) || force) return GetRuntime();
  return runtime_.get();
}

BvCmpntRuntimeStacks& BvCmpnt::RuntimeStacks() {
  if (!stacks_) CreateRuntimeStacks();
  return *stacks_;
}

void BvCmpnt::CreateRuntimeStacks() { stacks_ = std::make_unique<BvCmpntRuntimeStacks>(); }

void BvCmpnt::DeleteRuntimeStacks() { stacks_.reset(); }

void BvCmpnt::EnterBusy() {
  if (host_) host_->TreeLock().Lock();
  ++busy_;
}

void BvCmpnt::LeaveBusy() {
  if (--busy_ <= 0) {
    busy_ = 0;
    if (!(stateFlags_ & bvcmp::kStateGraphicsBuilt) && host_) host_->InvalidateSubtree(this);
  }
  if (host_) host_->TreeLock().Unlock();
}

void BvCmpnt::OnPropertyChanged(const BvCmpntProperty* property, const BvCmpntValue* value) {
  if (!property || !property->isProperty || property->target.empty()) return;
  BVE_Core* r = GetRuntime();
  if (!r) return;
  const std::wstring text = value ? value->GetText() : std::wstring();
  std::wstring code = property->ValueToCode(text.c_str());
  uint32_t flags = 0;
  if (code.empty()) {
    code = Utf8ToUtf16(BvCmpntProperty::DefaultValueText(property->typeId));
    flags = bve::kVarEmpty;
  }
  BvCmpntManLock hold(host_);
  if (BVE_Macro* record = r->DeclareInlineMacro(property->target, code, flags)) r->InitVariable(record);
}

bool BvCmpnt::RunEventMacro(uint32_t sender, const std::wstring& name, BVE_Var* result, uint32_t count,
                            BVE_Var* args) {
  // The whole call, from finding the runtime to the copy of its result, runs
  // under the component-tree lock, taken once: the runtime's own run does
  // not take it again.
  bvcmp::TreeHostHold hold(host_);
  // A built runtime that is still current is the one GetRuntime answers
  // (the root's answers none without a document, so it always asks).
  BVE_Core* core = runtime_ && !runtimeStale_ && !IsRoot() ? runtime_.get() : GetRuntime();
  // A component's own runtime is of exactly this class; anything else (an
  // engine a test installs) is no component runtime.
  if (!core || typeid(*core) != typeid(BvCmpntRuntime)) return false;
  auto* r = static_cast<BvCmpntRuntime*>(core);
  // The one lookup of the call: the record is handed on from here.
  BVE_Macro* record = r->FindOwnMacro(name, count);
  if (!record) return false;

  BvCmpntRuntimeStacks& stacks = RuntimeStacks();
  stacks.PushSender(sender);
  struct Senders {
    BvCmpntRuntimeStacks& stacks;
    ~Senders() { stacks.ClearSenders(); }
  } senders{stacks};

  const size_t base = r->FrameCount();
  const bool lockHeld = r->Host() == host_;
  // The run is one that AbortRunning can end. An outermost run starts
  // without an abort meant for an earlier one (the engine's own request
  // is cleared as its run starts).
  if (base == 0) r->TakeAborted();
  r->EnterRun();
  struct Running {
    BvCmpntRuntime& r;
    ~Running() { r.LeaveRun(); }
  } running{*r};
  const wchar_t* error = L"aborted";
  try {
    // The usual event call finds the runtime idle and runs the macro's own
    // frame alone; a call into a runtime whose macro is running (an event
    // sent from inside it) nests in a fresh frame above the running ones.
    if (base == 0) {
      if (bvcmp::RunCallToEnd(*r, record, count, args, result, lockHeld)) [[likely]]
        return true;
    } else {
      // Void again, in place: the macro's return fills it. An unnamed
      // scalar keeps its storage for the next result (only its type is
      // read).
      BVE_Var& place = r->ReturnPlace();
      if (place.DimCount() == 0 && place.Name().empty())
        place.SetTypeCode(bve::kTypeVoid);
      else
        place.Init(0, bve::kTypeVoid, BVE_Value());
      if (!bvcmp::PrepareMacroCall(*r, record, count, args, true, &r->ReturnPlace())) return false;
      if (bvcmp::RunMacroToEnd(*r, result, base, lockHeld)) return true;
    }
  } catch (const BVE_Exception& e) {
    while (r->FrameCount() > base) r->PopFrame();
    TraceMacroFailure(*this, ExceptionText(e));
    return false;
  }
  TraceMacroFailure(*this, error);
  return false;
}

// ---- the panel root ---------------------------------------------------------------------

BVE_Core* BvCmpnt_Root::GetRuntime() {
  bvflow::ProjectDocument* document = bvflow::GetModelServices().document;
  if (!document) return nullptr;
  BvCmpntManLock hold(Host());
  const bool stale = IsRuntimeStale();
  if (BVE_Core* built = RuntimeIfBuilt(); built && (!stale || RuntimeInUse(*built))) return built;
  ClearRuntimeStale();
  BvCmpntRuntime* r = ResetRuntime();
  BVE_ObjPtrs<BVE_Var>& vars = r->Innermost().vars;
  // The named children as handle variables.
  for (BvCmpnt* child = FirstChild(); child; child = child->NextSibling()) {
    if (child->GetName().empty()) continue;
    auto* v = new BVE_Var(Utf8ToUtf16(child->GetName()), bve::kTypeHandle, BVE_Value(child->GetHandle()));
    v->SetId(BVE_ID_GLOBAL | uint32_t(vars.GetCount()));
    v->AddFlags(bve::kVarConst | bve::kVarAssigned | bve::kVarResizable);
    vars.Add(v, true);
  }
  // The project's globals are the root's variables.
  r->DeclareGlobals(View(), bve::kVarResizable);
  r->DeclarePropertyMacros(View());
  for (auto* node : Macros().GetTable())
    if (BvCmpntMacro* m = node->GetValue(); m && m->flowline) r->DeclareVariables(m->flowline, bve::kVarResizable);
  for (BvCmpnt* x = NextInTree(this, true); x; x = x->NextInTree(this, false))
    r->DeclareExposedMacros(x->View(), bve::kVarResizable);
  r->InitVariables();
  r->AddComponentHandles(View());
  PMExeFlowCompile walk;
  walk.CompileAll(r, document);
  return r;
}
