#include "expression/machine/services.h"

#include "expression/machine/core.h"
#include "expression/machine/objptrs.h"

namespace bve {

std::atomic<uint32_t> CountedCommand::s_maxCount{0};

void CountedCommand::CountExecution(bool kind) {
  // A program's commands are counted by the one thread that runs it, under
  // the engine's lock: a plain increment, without a locked instruction. The
  // counters stay atomic so that the heat display reads them from its own
  // thread without tearing.
  std::atomic<uint32_t>& counter = m_counts[kind ? 1 : 0];
  const uint32_t n = counter.load(std::memory_order_relaxed) + 1;
  counter.store(n, std::memory_order_relaxed);
  if (n > s_maxCount.load(std::memory_order_relaxed)) s_maxCount.store(n, std::memory_order_relaxed);
}

bool ComponentView::CallMacro(BVE_Core& engine, const std::wstring& name, int32_t count, BVE_Cell* args) {
  BVE_Core* rt = GetRuntime();
  return rt && engine.CallMacroWithArgs(rt->OwnGlobals(), name, count, args);
}

ComponentView* ComponentView::FindDescendant(const std::wstring& name) const {
  ComponentView* found = nullptr;
  for (ComponentView* k = FirstChild(); k && !found; k = k->NextSibling())
    VisitSubtree(k, [&](ComponentView* c) {
      if (BVE_NameEquals(c->GetName(), name)) found = c;
      return found == nullptr;
    });
  return found;
}

ComponentTree* Components() { return GetServices().components; }

ComponentView* PanelRoot() {
  ComponentTree* tree = Components();
  return tree ? tree->Root() : nullptr;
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

Services& GetServices() {
  static Services services;
  return services;
}

}  // namespace bve
