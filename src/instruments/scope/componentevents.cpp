/*
 * Carries the scope's two packet events to the component that owns the stream's group. Each
 * ComponentPacketEvents method packs its arguments into script values in a fixed order and gives
 * them to Send, which finds the owner and dispatches with the component-tree lock held. Callers
 * reach the active sink through CurrentPacketEvents, which answers with a plain base instance
 * until SetPacketEvents has put another in.
 */
#include "instruments/scope/componentevents.h"

#include <atomic>

#include "components/events/dispatcher.h"
#include "components/events/events.h"
#include "components/handles/handles.h"
#include "components/manager/cmpntman.h"
#include "expression/values/types.h"
#include "expression/values/var.h"

namespace bvscope {

namespace {

// The flags of a text argument that the handler writes back, as the
// dispatcher's by-reference arguments carry them.
constexpr uint32_t kByReferenceText = 0x510;

PacketEvents g_nullEvents;
std::atomic<PacketEvents*> g_events{nullptr};

BVE_Var Handle(uint32_t h) { return BVE_Var(bve::kTypeHandle, BVE_Value(uint64_t(h))); }

// Sends the event to the owner under the component-tree lock; the integer
// result, 0 when nothing handled it.
int32_t Send(const char* name, uint32_t owner, BVE_Var* args, uint32_t count) {
  BvCmpntMan* manager = GetCmpntMan();
  if (!manager) return 0;
  // Both lookups run once, at the first call that finds a manager, and their results are kept from
  // then on. The name's first letter picks between them.
  static BvEventObject* const fmt = FindEvent("DataRecorder", "FmtPacket");
  static BvEventObject* const resync = FindEvent("DataRecorder", "ResyncPacket");
  BvEventObject* event = name[0] == 'F' ? fmt : resync;
  if (!event) return 0;
  // The owner handle is resolved only once the tree lock is held, and the lock stays held through
  // SendRaw, so the component pointer is not used outside it.
  ScopedLock tree(manager->TreeLock());
  BvCmpnt* component = CmpntFromHandle(owner);
  BvEventDispatcher* dispatcher = manager->Dispatcher();
  if (!component || !dispatcher) return 0;
  BVE_Var result(bve::kTypeS32, BVE_Value(uint64_t(0)));
  if (!dispatcher->SendRaw(0, component, event, &result, count, args)) return 0;
  return int32_t(result.GetSigned(0, false, false));
}

}  // namespace

PacketEvents& CurrentPacketEvents() {
  PacketEvents* events = g_events.load(std::memory_order_acquire);
  return events ? *events : g_nullEvents;
}

// Returns the sink that was active, so a caller can put it back later; null brings back
// g_nullEvents. The sink is not owned here and must outlive its use.
PacketEvents* SetPacketEvents(PacketEvents* events) { return g_events.exchange(events); }

int32_t ComponentPacketEvents::FmtPacket(uint32_t owner, const FmtPacketArgs& a, std::string& text) {
  BVE_Var args[7] = {Handle(a.stream), BVE_Var(int(a.timeOffset)), BVE_Var(unsigned(a.duration)), BVE_Var(),
                     BVE_Var(unsigned(a.bits)), BVE_Var(unsigned(a.eventId)), BVE_Var(std::string())};
  args[3].InitBytes(bve::kTypeU8, a.data.data(), uint32_t(a.data.size()));
  args[6].AddFlags(kByReferenceText);
  const int32_t result = Send("FmtPacket", owner, args, 7);
  // Only a zero result takes the text back from the by-reference argument; any other leaves the
  // caller's string as it was. Send also gives 0 when nothing handled the event.
  if (result == 0) text = args[6].ToString();
  return result;
}

int32_t ComponentPacketEvents::ResyncPacket(uint32_t owner, const ResyncPacketArgs& a) {
  BVE_Var args[6] = {Handle(a.stream),          BVE_Var(int(a.timeOffset)), BVE_Var(unsigned(a.duration)),
                     BVE_Var(unsigned(a.period)), Handle(a.clock),            BVE_Var(unsigned(a.packetFlags))};
  return Send("ResyncPacket", owner, args, 6);
}

ComponentPacketEvents& ProgramPacketEvents() {
  static ComponentPacketEvents events;
  return events;
}

}  // namespace bvscope
