#include "components/runtime/runtime.h"

#include "base/text/convert.h"
#include "base/text/textutils.h"
#include "components/model/cmpnt.h"
#include "tasks/taskman.h"

BvCmpntRuntime::BvCmpntRuntime(BvCmpnt* owner) : owner_(owner), host_(owner ? owner->Host() : nullptr) {
  Bind(owner);
}

void BvCmpntRuntime::Lock() {
  if (host_) host_->TreeLock().Lock();
}

void BvCmpntRuntime::Unlock() {
  if (host_) host_->TreeLock().Unlock();
}

bool BvCmpntRuntime::OnRuntimeError(int32_t code, int32_t /*position*/, const BVE_Cell& /*cell*/) {
  const void* macro = CurrentFlowline();
  if (tolerated_.emplace(macro, code).second) {
    const std::string component = owner_ ? owner_->GetName() : std::string();
    std::string name;
    if (macro) name = Utf16ToUtf8(static_cast<const bve::MacroDefinition*>(macro)->GetName());
    TraceRecordF(__FILE__, "component macro error", __LINE__, 0, "%d %s", code, component.c_str());
    TraceRecordF(__FILE__, "component macro error in", __LINE__, 0, "%s", name.c_str());
  }
  return true;
}

void BvCmpntRuntime::Bind(BvCmpnt* owner) {
  owner_ = owner;
  host_ = owner ? owner->Host() : nullptr;
  BindComponent(owner ? owner->View() : nullptr);
  OwnGlobals().resizableTemps = true;
}

void BvCmpntRuntime::Rebuild(BvCmpnt* owner) {
  Clear();
  tolerated_.clear();
  returnPlace_ = BVE_Var();
  aborted_.store(false, std::memory_order_release);
  Bind(owner);
}

BVE_Macro* BvCmpntRuntime::LookUpOwnMacro(const std::wstring& name) {
  const BVE_ObjPtrs<BVE_Macro>& table = OwnGlobals().macros;
  const int32_t i = table.FindName(name);
  BVE_Macro* record = i >= 0 ? table.Get(size_t(i)) : nullptr;
  if (record) {
    lastLookup_.version = table.Version();
    lastLookup_.name = name;
    lastLookup_.record = record;
  }
  return record;
}

void BvCmpntRuntime::Abort() {
  aborted_.store(true, std::memory_order_release);
  RequestAbort();
}
