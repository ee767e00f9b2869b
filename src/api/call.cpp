/*
 * Turns the arguments of one API call into components, handles, numbers and texts, and finds the
 * locks, manager and events a perform needs. The readers share one pattern: a given argument is
 * read from its cell, a missing one from the default text of its parameter. The inline readers of
 * the header fall back to the slow ones here when a value is not stored in the form they read in
 * place. The calling component, looked up through the runtime, is the base for resolving names and
 * the starting point for choosing a lock.
 */
#include "api/call.h"

#include <cstdlib>
#include <cstring>
#include <forward_list>
#include <string>

#include "api/perform.h"
#include "api/resolve.h"
#include "base/lock/timedlock.h"
#include "base/text/convert.h"
#include "components/events/events.h"
#include "components/handles/handles.h"
#include "components/manager/cmpntman.h"
#include "components/model/cmpnt.h"
#include "expression/machine/components.h"
#include "expression/machine/core.h"
#include "expression/values/cell.h"
#include "expression/values/types.h"
#include "expression/values/var.h"

namespace bvapi {

BvCmpnt* Call::FindCaller() const { return BvCmpnt::FromView(runtime_.BoundComponent()); }

BVE_Cell* Call::Cell(int32_t i) const { return Given(i) ? &argv_[i] : nullptr; }

void Call::WriteBack(int32_t i, const BVE_Value& value) const {
  BVE_Cell* cell = Cell(i);
  if (!cell || !cell->var || (cell->var->Flags() & (bve::kVarConst | bve::kVarEvaluated)) != 0) return;
  cell->SetValue(value);
  cell->var->AddFlags(bve::kVarAssigned);
}

// The first creator stays: an object that already has one is left alone, and without a calling
// component nothing is noted, so a later call can still do it.
void Call::NoteCreatorOf(uint32_t handle) const {
  BvHandleObject* object = BvHandleObject::FromHandle(handle);
  if (!object || object->CreatorHandle() != 0) return;
  if (const BvCmpnt* caller = Caller()) object->NoteCreator(caller->GetHandle());
}

bool Call::DefaultIsThis(int32_t i) const { return node_.ParamDefaultText(uint32_t(i)) == L"this"; }

BvCmpnt* Call::CmpntSlow(int32_t i) const {
  if (!Given(i)) return DefaultIsThis(i) ? Caller() : nullptr;
  const BVE_Cell& arg = argv_[i];
  const BVE_Var* v = arg.var;
  // A handle: straight to the registry, as the component tree looks it up.
  // A scalar handle variable (read in place by Cmpnt) holds its 32 bits as
  // they are and is never a name.
  if (!IsNameArg(arg)) return CmpntOfHandle(v ? uint32_t(v->GetUnsigned(arg.index, false)) : 0);
  // Only a name needs the caller, as the base it is resolved from; without a caller the base is
  // null.
  BvCmpnt* caller = Caller();
  return BvCmpnt::FromView(ArgToCmpnt(caller ? caller->View() : nullptr, arg));
}

uint32_t Call::Handle(int32_t i) const {
  if (!Given(i)) {
    BvCmpnt* caller = Caller();
    // A default of "this" without a caller falls through to Unsigned, which finds no digits in it
    // and gives 0.
    return DefaultIsThis(i) && caller ? caller->GetHandle() : uint32_t(Unsigned(i));
  }
  const BVE_Cell& arg = argv_[i];
  if (!IsNameArg(arg)) return arg.var ? uint32_t(arg.var->GetUnsigned(arg.index, false)) : 0;
  BvCmpnt* caller = Caller();
  return ArgToHandle(caller ? caller->View() : nullptr, arg);
}

uint64_t Call::Unsigned(int32_t i) const {
  if (Given(i)) return argv_[i].GetUnsigned();
  const std::wstring& text = node_.ParamDefaultText(uint32_t(i));
  // Base 0 takes the radix from the prefix: "0x10" gives 16, "010" gives 8 and "10" gives 10.
  return text.empty() ? 0 : uint64_t(std::wcstoull(text.c_str(), nullptr, 0));
}

int64_t Call::Signed(int32_t i) const {
  if (Given(i)) return argv_[i].GetSigned(false);
  const std::wstring& text = node_.ParamDefaultText(uint32_t(i));
  return text.empty() ? 0 : int64_t(std::wcstoll(text.c_str(), nullptr, 0));
}

double Call::FloatSlow(int32_t i) const {
  if (Given(i)) {
    const BVE_Cell& cell = argv_[i];
    // A literal with no dimension left to index is converted from its signed integer.
    if (cell.var && cell.var->Type() == bve::kTypeLiteral && cell.depth >= cell.var->DimCount())
      return double(cell.var->GetSigned(cell.index, false, false));
    return cell.GetFloat();
  }
  const std::wstring& text = node_.ParamDefaultText(uint32_t(i));
  return text.empty() ? 0.0 : std::wcstod(text.c_str(), nullptr);
}

std::string Call::Text(int32_t i) const {
  if (Given(i)) return argv_[i].ToString();
  std::wstring_view text = node_.ParamDefaultText(uint32_t(i));
  // One outer pair of quotes is dropped, so a default of "" in quotes becomes an empty text. The
  // size test keeps a lone quote from counting as both ends.
  if (text.size() >= 2 && text.front() == L'"' && text.back() == L'"') text = text.substr(1, text.size() - 2);
  return Utf16ToUtf8(text);
}

std::string_view Call::KeptText(int32_t i) const {
  if (!kept_) kept_ = new std::forward_list<std::string>;
  // A list node never moves, so views handed out for earlier arguments stay valid when another
  // text is added; a vector of strings could move short texts on growth.
  kept_->push_front(Text(i));
  return kept_->front();
}

void Call::DropKept() const {
  delete kept_;
  kept_ = nullptr;
}

TreeHold::TreeHold(BvCmpntMan* manager) : TreeHostHold(manager) {}

BvCmpntMan* ManagerOf(const BvCmpnt* component) {
  return component ? dynamic_cast<BvCmpntMan*>(component->Host()) : nullptr;
}

BvCmpntMan* ProgramManager() {
  if (BvCmpntMan* current = GetCmpntMan()) return current;
  return dynamic_cast<BvCmpntMan*>(bve::Components());
}

// ---- the holds ------------------------------------------------------------------------

TimedLock* CallerTreeLock(const Call& call) {
  const BvCmpnt* caller = call.Caller();
  return caller && caller->Host() ? &caller->Host()->TreeLock() : nullptr;
}

// Unlike CallerTreeLock, a caller without a host falls back to the lock of the program's manager.
TimedLock* PanelTreeLock(const Call& call) {
  const BvCmpnt* caller = call.Caller();
  if (caller && caller->Host()) return &caller->Host()->TreeLock();
  BvCmpntMan* manager = ProgramManager();
  return manager ? &manager->TreeLock() : nullptr;
}

TimedLock* PanelManagerLock(const Call& call) {
  BvCmpnt* caller = call.Caller();
  // The program's manager stands in only when there is no caller; a caller whose host is no
  // BvCmpntMan gives null.
  BvCmpntMan* manager = caller ? ManagerOf(caller) : ProgramManager();
  return manager ? &manager->ManagerLock() : nullptr;
}

BvEventObject* KeptEvent(std::atomic<BvEventObject*>& slot, const char* group, const char* name) {
  BvEventObject* event = slot.load(std::memory_order_acquire);
  if (!event) {
    event = FindEvent(group, name);
    // A failed lookup stores null, so the next call searches again. Threads that arrive together
    // may each search; the release store pairs with the acquire load above.
    slot.store(event, std::memory_order_release);
  }
  return event;
}

BvEventDispatcher* DispatcherOf(BvCmpntMan* manager) { return manager ? manager->Dispatcher() : nullptr; }

BVE_Var& Call::ResetResult() const {
  result_ = BVE_Var();
  return result_;
}

BVE_Var& Call::ReturnNumberAfresh(uint32_t type, uint32_t bits) const {
  result_.Init(0, type, BVE_Value(bits));
  return result_;
}

}  // namespace bvapi
