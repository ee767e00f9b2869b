/*
 * Shared support for the expression engine: execution counts of commands, macro calls and name
 * searches in the component tree, port reference codes, and the one services object, built on
 * first use.
 */
#include "expression/bve_services.h"

#include "expression/bve_core.h"
#include "expression/bve_objptrs.h"

std::atomic<uint32_t> PMCommand::s_maxCount{0};

void PMCommand::CountExecution(bool kind) {
  uint32_t n = m_counts[kind ? 1 : 0].fetch_add(1, std::memory_order_relaxed) + 1;
  uint32_t max = s_maxCount.load(std::memory_order_relaxed);
  // A failed exchange reloads max: with n = 7 and max = 5, another thread storing 9 ends the loop,
  // so the maximum never drops.
  while (n > max && !s_maxCount.compare_exchange_weak(max, n, std::memory_order_relaxed)) {
  }
}

bool BvCmpnt::CallMacro(BVE_Core& engine, const std::wstring& name, int32_t count, BVE_Cell* args) {
  BVE_Core* rt = GetRuntime();
  return rt && engine.CallMacroWithArgs(rt->OwnGlobals(), name, count, args);
}

BvCmpnt* BvCmpnt::FindDescendant(const std::wstring& name) const {
  // Tree order: depth first, children before the next sibling.
  std::vector<BvCmpnt*> pending;
  for (BvCmpnt* c = FirstChild(); c; c = c->NextSibling()) pending.push_back(c);
  // Walk with an explicit stack holding the remaining siblings in order.
  std::vector<BvCmpnt*> stack(pending.rbegin(), pending.rend());
  while (!stack.empty()) {
    BvCmpnt* c = stack.back();
    stack.pop_back();
    if (BVE_NameEquals(c->GetName(), name)) return c;
    std::vector<BvCmpnt*> kids;
    for (BvCmpnt* k = c->FirstChild(); k; k = k->NextSibling()) kids.push_back(k);
    // Pushed in reverse so that the first child is popped next: A with children A1 and A2, then B,
    // is visited A, A1, A2, B.
    for (auto it = kids.rbegin(); it != kids.rend(); ++it) stack.push_back(*it);
  }
  return nullptr;
}

uint32_t BVE_NormalisePortRef(uint32_t code, const BVE_Device& device) {
  if (code > 0x1FFFF) return code & 0x7FFFFFFFu;
  // A bare port number: full width of the device's registers, offset 0.
  return (code & 0xFFFu) | ((device.RegisterBits() & 0x7Fu) << 17);
}

bool BVE_PortRefValid(uint32_t code, const BVE_Device& device) {
  uint32_t index = code & 0xFFFu;
  // 0xFFF is refused even when the device has that many ports.
  return index != 0xFFFu && index < device.PortCount();
}

BVE_Services& BVE_GetServices() {
  static BVE_Services services;
  return services;
}
