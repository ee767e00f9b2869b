#include "expression/machine/services.h"

#include "expression/machine/core.h"
#include "expression/machine/dllcaller.h"
#include "expression/machine/objptrs.h"
#include "tasks/watchdog.h"

namespace bve {

std::atomic<uint32_t> CountedCommand::s_maxCount{0};

void CountedCommand::CountExecution(bool kind) {
  uint32_t n = m_counts[kind ? 1 : 0].fetch_add(1, std::memory_order_relaxed) + 1;
  uint32_t max = s_maxCount.load(std::memory_order_relaxed);
  while (n > max && !s_maxCount.compare_exchange_weak(max, n, std::memory_order_relaxed)) {
  }
}

bool ComponentView::CallMacro(BVE_Core& engine, const std::wstring& name, int32_t count, BVE_Cell* args) {
  BVE_Core* rt = GetRuntime();
  return rt && engine.CallMacroWithArgs(rt->OwnGlobals(), name, count, args);
}

ComponentView* ComponentView::FindDescendant(const std::wstring& name) const {
  // Tree order (depth first, a component's children before its next
  // sibling), with an explicit stack: panels may nest deeply.
  std::vector<ComponentView*> stack;
  std::vector<ComponentView*> kids;
  auto pushChildren = [&](const ComponentView* c) {
    kids.clear();
    for (ComponentView* k = c->FirstChild(); k; k = k->NextSibling()) kids.push_back(k);
    stack.insert(stack.end(), kids.rbegin(), kids.rend());
  };
  pushChildren(this);
  while (!stack.empty()) {
    ComponentView* c = stack.back();
    stack.pop_back();
    if (BVE_NameEquals(c->GetName(), name)) return c;
    pushChildren(c);
  }
  return nullptr;
}

uint32_t NormalisePortRef(uint32_t code, const TargetDevice& device) {
  if (code > 0x1FFFF) return code & 0x7FFFFFFFu;
  // A bare port number: full width of the device's registers, offset 0.
  return (code & 0xFFFu) | ((device.RegisterBits() & 0x7Fu) << 17);
}

bool PortRefValid(uint32_t code, const TargetDevice& device) {
  uint32_t index = code & 0xFFFu;
  return index != 0xFFFu && index < device.PortCount();
}

namespace {

Services DefaultServices() {
  Services s;
  // Library macros go through the program's DLL-call manager.
  s.dllCaller = &DllManagerCaller::Instance();
  // Time spent in library code does not count against the hang watchdog.
  s.watchdogPause = &WatchdogPause;
  s.watchdogResume = &WatchdogResume;
  return s;
}

}  // namespace

Services& GetServices() {
  static Services services = DefaultServices();
  return services;
}

}  // namespace bve
