#include "components/runtime/macros.h"

#include <algorithm>
#include <cstring>

#include "base/text/names.h"
#include "components/model/cmpnt.h"
#include "components/runtime/runtime.h"
#include "expression/program/variable.h"
#include "expression/values/cell.h"
#include "expression/values/exception.h"
#include "expression/values/types.h"
#include "flowchart/model/flowline.h"
#include "flowchart/sim/execcontext.h"

namespace bvcmp {

namespace {

// Variable flag of everything a component declares in its runtime.
constexpr uint32_t kDeclared = bve::kVarResizable;

// The definition component of an instance; null for none (or itself).
const BvCmpnt* DefinitionOf(const BvCmpnt* c) {
  const BvCmpnt* d = c->GetDefinition();
  return d == c ? nullptr : d;
}

// The macros that run for the component: the definition's that the
// component does not replace, then its own.
std::vector<PMFlowline*> MacroFlowlines(const BvCmpnt* c) {
  std::vector<PMFlowline*> out;
  const BvCmpntMacroMap& own = c->Macros();
  if (const BvCmpnt* d = DefinitionOf(c))
    for (auto* node : d->Macros().GetTable())
      if (BvCmpntMacro* m = node->GetValue(); m && m->flowline && !own.Contains(node->key))
        out.push_back(m->flowline);
  for (auto* node : own.GetTable())
    if (BvCmpntMacro* m = node->GetValue(); m && m->flowline) out.push_back(m->flowline);
  return out;
}

void AddName(std::vector<std::wstring>& list, const std::wstring& name) {
  if (std::find(list.begin(), list.end(), name) == list.end()) list.push_back(name);
}

// A scratch variable of a component variable's type and dimensions.
BVE_Var ScratchOf(const Variable& v) {
  const std::vector<int32_t> dims = v.GetDimList();
  BVE_Var out(v.GetTypeCode() | (dims.empty() ? 0u : bve::kFlagArray), BVE_ID_GLOBAL);
  for (int32_t d : dims) out.AddDimension(uint32_t(std::max(d, 1)));
  out.AddFlags(bve::kVarAssigned);
  return out;
}

}  // namespace

void CompileMacros(BvCmpnt* c, BvCmpntRuntime& r, bool full) {
  if (!c) return;
  BvCmpntManLock hold(c->Host());
  r.Bind(c);
  // Variables: the definition's that the component does not override, then
  // its own.
  r.DeclareGlobals(c->View(), kDeclared);
  // Properties, as the variables the macros read them through.
  r.DeclarePropertyMacros(c->View());
  // Macro declarations; an own macro replaces the definition's of its name.
  const std::vector<PMFlowline*> flowlines = MacroFlowlines(c);
  for (PMFlowline* f : flowlines) r.DeclareVariables(f, kDeclared);
  // The macros behind the API entries of the components nested in this one.
  for (BvCmpnt* x = c->NextInTree(c, true); x; x = x->NextInTree(c, false))
    r.DeclareExposedMacros(x->View(), kDeclared);
  r.AddComponentHandles(c->View());
  if (!full) return;
  r.InitVariables();
  PMExeFlowCompile walk;
  for (PMFlowline* f : flowlines) walk.CompileMacro(&r, f);
}

BVE_Macro* FindCallable(BVE_Globals& table, const std::wstring& name, uint32_t count) {
  const int32_t i = table.macros.FindName(name);
  BVE_Macro* record = i < 0 ? nullptr : table.macros.Get(size_t(i));
  return record && record->params.GetCount() == count ? record : nullptr;
}

namespace {

// Pushes the record's frame and binds its arguments.
template <class CellOf>
bool PushCall(BVE_Core& r, BVE_Macro* record, uint32_t count, CellOf cellOf) {
  if (!record || record->params.GetCount() != count) return false;
  r.PushOwnedFrame(record->owner, record);
  BVE_Frame& frame = *r.TopFrame();
  try {
    for (uint32_t i = 0; i < count; ++i) BVE_Core::BindArgument(frame, i, cellOf(i));
  } catch (...) {
    // A refused argument leaves no frame behind.
    r.PopFrame();
    throw;
  }
  return true;
}

}  // namespace

bool PrepareMacroCall(BVE_Core& r, BVE_Macro* record, uint32_t count, BVE_Var* args, bool fresh,
                      BVE_Var* returnPlace) {
  if (!record || record->params.GetCount() != count) return false;
  if (fresh) {
    r.PushEmptyFrame();
    if (returnPlace) r.PushVar(returnPlace);
  }
  return PushCall(r, record, count, [args](uint32_t i) { return BVE_Cell(0, 0, &args[i]); });
}

bool PrepareForeignCall(BVE_Core& caller, BVE_Macro* record, uint32_t count, const BVE_Cell* args) {
  return PushCall(caller, record, count, [args](uint32_t i) { return args[i]; });
}

bool RunMacroToEnd(BvCmpntRuntime& runtime, BVE_Var* result, size_t baseFrames, bool lockHeld) {
  BvCmpntRuntime* r = &runtime;
  struct Restore {
    BVE_Core* r;
    size_t base;
    ~Restore() {
      while (r->FrameCount() > base) r->PopFrame();
    }
  } restore{r, baseFrames};
  int32_t answer;
  do {
    answer = r->Run(0, 0, nullptr, lockHeld);
  } while (answer & BVE_RUN_BREAK);
  if (r->TakeAborted()) return false;
  const BVE_Var& returned = r->ReturnPlace();
  // The place is void unless the macro returned a value.
  if (result && returned.Type() != bve::kTypeVoid)
    BVE_Cell(0, 0, result).Assign(BVE_Cell(0, 0, const_cast<BVE_Var*>(&returned)), false);
  return true;
}

namespace {

// Assigns a macro's returned value to the caller's result. The usual
// result, a 32-bit integer into a 32-bit integer, takes the value's bits
// as the assignment would, without the general call.
void CopyResult(const BVE_Var& value, BVE_Var& result) {
  const auto int32 = [](uint32_t t) { return t == bve::kTypeS32 || t == bve::kTypeU32; };
  if (int32(value.Type()) && int32(result.Type()) && value.DimCount() == 0 && result.DimCount() == 0 &&
      value.Buffer().HoldsOne(4) && result.Buffer().HoldsOne(4)) {
    std::memcpy(result.Elements(), value.Buffer().Data(), 4);
    return;
  }
  BVE_Cell(0, 0, &result).Assign(BVE_Cell(0, 0, const_cast<BVE_Var*>(&value)), false);
}

}  // namespace

bool RunCallToEnd(BvCmpntRuntime& runtime, BVE_Macro* record, uint32_t count, BVE_Var* args, BVE_Var* result,
                  bool lockHeld) {
  if (runtime.RunCallAlone(record, count, args, lockHeld) < 0) return false;
  if (runtime.TakeAborted()) return false;
  const BVE_Core::LastReturn& last = runtime.LastReturnOfRun();
  // The frame's return variable is read before anything builds a frame
  // again; a macro without one returns 0.
  if (result && last.returned) {
    if (!last.value) {
      BVE_Var zero(uint32_t(0x120), BVE_Value(int64_t(0)));
      BVE_Cell(0, 0, result).Assign(BVE_Cell(0, 0, &zero), false);
    } else if (last.value->Type() != bve::kTypeVoid) {
      CopyResult(*last.value, *result);
    }
  }
  runtime.ForgetLastReturn();
  return true;
}

bool CallMacroFrom(BvCmpnt* called, BVE_Core* caller, const std::wstring& name, int32_t count,
                   const BVE_Cell* args) {
  if (!called || !caller || count < 0) return false;
  BVE_Core* r = called->GetRuntime();
  return r && PrepareForeignCall(*caller, FindCallable(r->OwnGlobals(), name, uint32_t(count)), uint32_t(count), args);
}

void CollectCompileNames(const BvCmpnt* c, std::vector<std::wstring>& values, std::vector<std::wstring>& names,
                         bool items) {
  // The own property map, in the map's order.
  for (auto* node : c->Properties()) {
    const BvCmpntProperty* p = node->GetValue();
    if (!p || !p->isProperty) continue;
    const BvCmpntValue* value = c->FindPropertyValue(p->target);
    if (p->typeId == 0) {
      values.push_back(value ? value->GetText() : std::wstring());
    } else if (p->typeId == 9) {
      if (items) {
        std::vector<std::wstring> list;
        p->GetListItems(list);
        values.insert(values.end(), list.begin(), list.end());
      } else {
        values.push_back(value ? value->GetText() : std::wstring());
      }
    }
  }
  if (!items)
    for (auto* node : c->Events().GetTable())
      if (const BvCmpntEv* e = node->GetValue()) AddName(names, e->target);
  for (auto* node : c->Apis().GetTable()) {
    const BvCmpntApi* api = node->GetValue();
    if (!api) continue;
    if (!items || api->type == 1) AddName(names, api->name);
    if (!items && !(api->type & 0x10) && !api->alt.empty() && !bvtext::SameName(api->alt, api->name))
      AddName(names, api->alt);
  }
  if (!items)
    for (auto* node : c->Macros().GetTable())
      if (const BvCmpntMacro* m = node->GetValue(); m && m->keep) AddName(names, m->GetName());
}

void ListDllPaths(const BvCmpnt* c, std::vector<std::wstring>& paths) {
  for (PMFlowline* f : MacroFlowlines(c)) {
    uint16_t descriptor = 0;
    const std::wstring dll = f->GetDllInfo(descriptor);
    if (!dll.empty()) AddName(paths, dll);
  }
}

bool CheckMacroRedirect(const BvCmpnt* templ, const BvCmpnt* target, std::wstring& name) {
  for (auto* node : templ->Apis().GetTable()) {
    const BvCmpntApi* api = node->GetValue();
    if (!api) continue;
    const PMFlowline* theirs = target->FindMacroFlowline(api->name);
    if (!theirs) {
      name = api->name;
      return false;
    }
    const PMFlowline* ours = templ->FindMacroFlowline(api->name);
    // An entry without a macro of the template's own has nothing to
    // compare: the entries after it are still checked.
    if (!ours) continue;
    if (!theirs->CheckPrototypeMatch(ours, false, name)) return false;
  }
  return true;
}

bool CheckInterface(const BvCmpnt* f, const BvCmpnt* k, const std::vector<std::wstring>& macros,
                    const std::vector<std::wstring>& variables, std::wstring& message) {
  for (const std::wstring& name : macros) {
    if (!k->FindApi(name)) {
      message = name + L": No interface";
      return false;
    }
    const PMFlowline* theirs = k->FindMacroFlowline(name);
    if (!theirs) {
      message = name + L": No match";
      return false;
    }
    const PMFlowline* ours = f->FindMacroFlowline(name);
    if (!ours) continue;
    std::wstring why;
    if (!theirs->CheckPrototypeMatch(ours, false, why)) {
      message = name + L": " + why;
      return false;
    }
  }
  for (const std::wstring& name : variables) {
    const BvCmpntVar* theirs = k->FindVariable(name);
    if (!theirs || !theirs->variable) {
      message = name + L": No match";
      return false;
    }
    if (!theirs->isPublic) {
      message = name + L": No interface";
      return false;
    }
    const BvCmpntVar* ours = f->FindVariable(name);
    if (!ours || !ours->variable) continue;
    BVE_Var to = ScratchOf(*theirs->variable);
    BVE_Var from = ScratchOf(*ours->variable);
    if (!BVE_Cell(0, 0, &to).CanAssign(BVE_Cell(0, 0, &from), false, false)) {
      message = name + L": Bad cast";
      return false;
    }
  }
  return true;
}

}  // namespace bvcmp
