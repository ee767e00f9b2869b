/*
 * Carries console events to the component that owns the console. Callers ask CurrentConsoleEvents
 * for the installed object and call it without a null check, since a do-nothing object stands in
 * when none is installed. The component form hands each event to PostTo, which queues it on the
 * dispatcher or drops it silently.
 */
#include "instruments/console/consoleevents.h"

#include <atomic>

#include "components/events/dispatcher.h"
#include "components/events/events.h"
#include "components/handles/handles.h"
#include "components/manager/cmpntman.h"

namespace bvcon {

namespace {

ConsoleEvents g_nullEvents;
std::atomic<ConsoleEvents*> g_events{nullptr};

// The three event objects, looked up once.
BvEventObject* Event(int which) {
  // The order must match the numbers passed to PostTo. A lookup that gave null stays null for the
  // run.
  static BvEventObject* const events[3] = {FindEvent("Console", "AddLine"), FindEvent("Console", "TextChanged"),
                                           FindEvent("Console", "MemChanged")};
  return events[which];
}

// Posts to the owner; nothing when the owner names no component or there
// is no dispatcher.
void PostTo(uint32_t owner, int which, const char* formats, BvEventArgs values) {
  if (owner == 0) return;
  BvCmpntMan* manager = GetCmpntMan();
  BvEventObject* event = Event(which);
  if (!manager || !event) return;
  BvEventDispatcher* dispatcher = manager->Dispatcher();
  BvCmpnt* component = CmpntFromHandle(owner);
  if (!dispatcher || !component) return;
  dispatcher->Post(0, component, event, formats, values);
}

}  // namespace

ConsoleEvents& CurrentConsoleEvents() {
  ConsoleEvents* events = g_events.load(std::memory_order_acquire);
  return events ? *events : g_nullEvents;
}

// The answer is null when the null form was in use.
ConsoleEvents* SetConsoleEvents(ConsoleEvents* events) { return g_events.exchange(events); }

// The format needs one entry for each value, in the same order.
void ComponentConsoleEvents::AddLine(uint32_t owner, uint32_t console, uint32_t index) {
  PostTo(owner, 0, "%h %u", {console, index});
}

void ComponentConsoleEvents::TextChanged(uint32_t owner, uint32_t console) { PostTo(owner, 1, "%h", {console}); }

void ComponentConsoleEvents::MemChanged(uint32_t owner, uint32_t console, int32_t line, int32_t byte,
                                        int32_t value) {
  PostTo(owner, 2, "%h %d %d %d", {console, line, byte, value});
}

ComponentConsoleEvents& ProgramConsoleEvents() {
  // Built on first use and kept until exit.
  static ComponentConsoleEvents events;
  return events;
}

}  // namespace bvcon
