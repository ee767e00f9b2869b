// The component's side of event traffic: claims, the handler search, the
// expansion of broadcast scopes, the pending native bits and queued
// messages run one per step, and the run of a bound macro.
#include <cstdint>
#include <memory>

#include "base/text/convert.h"
#include "components/events/dispatcher.h"
#include "components/handles/handles.h"
#include "components/model/cmpnt.h"
#include "components/runtime/runtime.h"
#include "components/model/treewalk.h"
#include "expression/machine/core.h"
#include "tasks/watchdog.h"

namespace {

// The most components FindEventHandler visits along claims.
constexpr int kMaxClaimHops = 64;

// The key is the event object's address, so claims match by object identity; two events with the
// same name are separate keys.
uint64_t ClaimKey(const BvEventObject* event) { return uint64_t(reinterpret_cast<uintptr_t>(event)); }

// The native bit served next: 4, 8, 0x20, 0x40, 1, 0x10, else the lowest.
uint32_t NextNativeBit(uint32_t bits) {
  // The list order is the priority, not the numeric order: with 1 and 4 both set, 4 is returned
  // first and 1 is left for a later call.
  for (uint32_t bit : {bvcmp::kNativeProperty, bvcmp::kNativeFileChanged, bvcmp::kNativePinChange,
                       bvcmp::kNativeAnChange, bvcmp::kNativeRedraw, bvcmp::kNativeAnimated})
    if (bits & bit) return bit;
  // Isolates the lowest set bit by two's complement: 0x300 & 0xFFFFFD00 gives 0x100. Zero gives
  // zero, which callers take as nothing to run.
  return bits & (~bits + 1);
}

}  // namespace

// ---- claims and the handler ---------------------------------------------------------------

void BvCmpnt::SetEventRedirect(const BvEventObject* event, uint32_t target) {
  // A target of zero withdraws the claim. The map is built on the first real claim, so components
  // without claims carry only a null pointer, which every reader of claims_ has to allow for.
  if (target) {
    if (!claims_) claims_ = std::make_unique<TrieMap64<ClaimHolder>>();
    claims_->Add(ClaimKey(event), ClaimHolder{target});
  } else if (claims_) {
    claims_->Remove(ClaimKey(event));
  }
}

uint32_t BvCmpnt::GetEventRedirect(const BvEventObject* event) const {
  const ClaimHolder* holder = claims_ ? claims_->Find(ClaimKey(event)) : nullptr;
  return holder ? holder->handle : 0;
}

// A handler that is already running still counts as found; busy only reports it. Without a binding
// busy is left untouched, so the caller must initialise it.
bool BvCmpnt::HasEventHandler(const BvEventObject* event, uint32_t /*word*/, bool& busy) const {
  BvCmpntEv* binding = events_.FindInherited(event);
  if (!binding) return false;
  busy = binding->running != 0;
  return true;
}

// Starts at this component and follows the claim handles until some component has a handler. The
// result can therefore be a different component from the one asked, and null means that nobody
// handles the event.
BvCmpnt* BvCmpnt::FindEventHandler(BvEventObject* event, uint32_t word) {
  BvCmpnt* c = this;
  for (int hop = 0; c && hop < kMaxClaimHops; ++hop) {
    bool busy = false;
    if (c->HasEventHandler(event, word, busy)) return c;
    if (busy) return nullptr;
    const uint32_t handle = c->GetEventRedirect(event);
    // No claim, or a claim on itself, ends the search at once. A longer loop, such as A to B and
    // back to A, is ended by the hop limit.
    if (handle == 0 || handle == c->handle_) return nullptr;
    HandleLock();
    c = CmpntFromHandle(handle);
    HandleUnlock();
  }
  return nullptr;
}

// ---- scopes -----------------------------------------------------------------------------------

void BvCmpnt::PostScoped(BvEventDispatcher& dispatcher, int32_t scope, const BvEventMsg& message) {
  // The sender, event and arguments are passed on, but not message.result, and the scope's stop
  // bits play no part here, unlike in RunScoped.
  const auto post = [&](BvCmpnt* c) {
    dispatcher.PostArgs(message.sender, c, message.event, message.ArgCount(), message.Args());
  };
  if (scope & bvcmp::kScopeSelf) post(this);
  if (scope & bvcmp::kScopeDescendants) {
    // Children and descendants: each child's step takes in the child and
    // its whole subtree, whether or not this component took part, so that
    // the queued form reaches what the broadcast at once does. Descendants
    // without children reach none, there as here.
    if (scope & bvcmp::kScopeChildren)
      for (BvCmpnt* child = links.firstChild; child; child = child->links.next)
        dispatcher.QueueBroadcastStep(child, bvcmp::kScopeSubtree, message);
  } else if (scope & bvcmp::kScopeChildren) {
    for (BvCmpnt* child = links.firstChild; child; child = child->links.next) post(child);
  }
}

// Runs the message at once over the scope, in the order self, then children or descendants, or
// else ancestors. The ancestor bit counts only when the children bit is clear. A handler claimed
// by several visited components runs once for each of them.
void BvCmpnt::RunScoped(BvEventDispatcher& dispatcher, int32_t scope, BvEventMsg& message) {
  const uint32_t flags = BvEventObject::GetNativeFlags(message.event);
  // Stopping needs both a result to look at and at least one stop bit; otherwise the walk covers
  // the whole scope.
  const bool mayStop = message.result && (scope & (bvcmp::kScopeStopOnZero | bvcmp::kScopeStopOnNonZero));
  // Runs on one component; true when the walk stops there.
  const auto run = [&](BvCmpnt* c) {
    BvCmpnt* handler = c->FindEventHandler(message.event, flags);
    // A component without a handler never stops the walk, even if the result left by an earlier
    // handler would match a stop bit.
    if (!handler) return false;
    // For a native event the message is withheld, which makes RunEventMessage take its native
    // branch with the flags.
    handler->RunEventMessage(dispatcher, flags, flags ? nullptr : &message);
    if (!mayStop) return false;
    const uint32_t value = BvEventMsg::GetResult(&message);
    // With kScopeStopOnZero, a handler that leaves 0 ends the walk, while one that leaves 5 lets
    // it go on; kScopeStopOnNonZero does the reverse.
    return ((scope & bvcmp::kScopeStopOnZero) && value == 0) ||
           ((scope & bvcmp::kScopeStopOnNonZero) && value != 0);
  };
  if ((scope & bvcmp::kScopeSelf) && run(this)) return;
  if (scope & bvcmp::kScopeChildren) {
    if (scope & bvcmp::kScopeDescendants) {
      for (BvCmpnt* c = links.firstChild; c; c = bvcmp::NextBelow(c, this))
        if (run(c)) return;
    } else {
      for (BvCmpnt* c = links.firstChild; c; c = c->links.next)
        if (run(c)) return;
    }
  } else if (scope & bvcmp::kScopeAncestors) {
    for (BvCmpnt* c = links.parent; c; c = c->links.parent)
      if (run(c)) return;
  }
}

// ---- running ------------------------------------------------------------------------------------

void BvCmpnt::RunNative(BvEventDispatcher& dispatcher, uint32_t sender, uint32_t bit) {
  switch (bit) {
    case bvcmp::kNativeProperty: {
      struct Nesting {
        explicit Nesting(int32_t& n) : count(n) { ++count; }
        // The count is held at zero, so if it was reset during the run it does not go negative
        // here. Being a destructor, it also runs when the event is left by an exception.
        ~Nesting() { count = count > 0 ? count - 1 : 0; }
        int32_t& count;
      } nesting(propertyEventNesting_);
      RunPropertyEvent(dispatcher, sender);
      break;
    }
    case bvcmp::kNativeFileChanged:
      RunFileChangedEvent(dispatcher, sender);
      break;
    case bvcmp::kNativePinChange:
      RunPinChangeEvent(dispatcher, sender);
      break;
    case bvcmp::kNativeAnChange:
      RunAnChangeEvent(dispatcher, sender);
      break;
    case bvcmp::kNativeRedraw:
      RunRedrawEvent(dispatcher, sender);
      break;
    case bvcmp::kNativeAnimated:
      RunAnimatedEvent(dispatcher, sender);
      break;
    default:
      break;
  }
}

// One step serves one item at most: a queued message or a native bit. With 1 and 4 pending and no
// messages, the first step runs the property event, the next the redraw event.
void BvCmpnt::RunPendingEvent(BvEventDispatcher& dispatcher) {
  // The message that ran goes back after the component is let go (and,
  // on a draining worker, after the worker lets the tree lock go).
  BvEventMsgPtr queued;
  {
    BVE_CmpntLock busy(host_, this);
    // The queued messages go first, then one native bit, cleared before it
    // runs so that a post made meanwhile is served by a later step.
    queued.reset(dispatcher.Messages().TakeQueued(this));
    if (queued) {
      RunEvent(dispatcher, queued->sender, queued->event, queued->result, queued->ArgCount(), queued->Args());
    } else if (const uint32_t bit = NextNativeBit(dispatcher.Messages().GetPending(this))) {
      dispatcher.Messages().ClearPending(this, bit);
      // Pending bits carry no sender, so the native event runs with sender 0.
      RunNative(dispatcher, 0, bit);
    }
  }
  dispatcher.ReleaseAfterDrain(queued.release());
}

// A null message selects the native branch, where only the first bit by priority runs; other bits
// in the argument are not kept for later.
void BvCmpnt::RunEventMessage(BvEventDispatcher& dispatcher, uint32_t bits, BvEventMsg* message) {
  BVE_CmpntLock busy(host_, this);
  if (message)
    RunEvent(dispatcher, message->sender, message->event, message->result, message->ArgCount(), message->Args());
  else
    RunNative(dispatcher, 0, NextNativeBit(bits));
}

void BvCmpnt::RunEventNow(BvEventDispatcher& dispatcher, uint32_t sender, BvEventObject* event, uint32_t bits,
                          BVE_Var* result, uint32_t count, BVE_Var* args) {
  BVE_CmpntLock busy(host_, this);
  // Here the bits, not a message, choose the branch. When they are non-zero, event, result and
  // args are ignored.
  if (bits == 0)
    RunEvent(dispatcher, sender, event, result, count, args);
  else
    RunNative(dispatcher, sender, NextNativeBit(bits));
}

// Returns the bit chosen by priority whether or not it ran, so run = false lets a caller ask which
// bit comes next. Zero bits give zero and take no lock.
uint32_t BvCmpnt::RunNativeEvent(BvEventDispatcher& dispatcher, uint32_t sender, uint32_t bits, bool run) {
  const uint32_t bit = NextNativeBit(bits);
  if (run && bit) {
    BVE_CmpntLock busy(host_, this);
    RunNative(dispatcher, sender, bit);
  }
  return bit;
}

namespace {

// Watchdog hook; user is the component that RunEvent hands to WatchdogScope. The event line is
// left out when no run is on the component's list.
void DescribeEvent(std::wstring& text, uint32_t /*threadId*/, void* user) {
  const auto* component = static_cast<const BvCmpnt*>(user);
  uint32_t count = 0;
  BVE_Var* args = nullptr;
  const BvEventObject* event = component->GetCurrentEvent(count, args);
  std::string out = "Component:\t" + component->GetName();
  if (event) out += "\r\nEvent type:\t" + event->Group() + "." + event->Name();
  text = Utf8ToUtf16(out);
}

// Ends the running macro; its run then counts as failed.
void AbortEvent(int /*code*/, uint32_t /*threadId*/, void* user) {
  // The runtime is fetched only if it already exists. The cast gives null both for a missing
  // runtime and for one of another type, and then nothing is aborted.
  if (auto* runtime = dynamic_cast<BvCmpntRuntime*>(static_cast<BvCmpnt*>(user)->RuntimeIfBuilt()))
    runtime->Abort();
}

const WatchdogHooks kEventHooks{DescribeEvent, AbortEvent};

}  // namespace

// Runs the macro bound to the event, found through FindInherited. Without a binding it returns
// false and leaves result and the running state as they were.
bool BvCmpnt::RunEvent(BvEventDispatcher& /*dispatcher*/, uint32_t sender, BvEventObject* event, BVE_Var* result,
                       uint32_t count, BVE_Var* args) {
  BvCmpntEv* binding = events_.FindInherited(event);
  if (!binding) return false;
  // HasEventHandler reads this count as busy. It is a count rather than a flag because the same
  // event can be entered again while its macro runs.
  ++binding->running;
  if (result) result->SetTypeCode(bve::kTypeU32);
  // The entry lives on this stack frame and heads a linked list, so a nested run puts its own
  // entry in front and GetCurrentEvent sees the innermost one.
  MsgPending entry{event, count, args, runningEvents_};
  runningEvents_ = &entry;
  struct Leave {
    BvCmpnt* c;
    BvCmpntEv* binding;
    MsgPending* entry;
    // Undoes the entry and the count on every way out, exceptions included. Without it
    // runningEvents_ would point into a dead stack frame.
    ~Leave() {
      c->runningEvents_ = entry->next;
      if (binding->running != 0) --binding->running;
    }
  } leave{this, binding, &entry};
  // Declared after leave and so destroyed before it: the entry that DescribeEvent reads stays
  // linked for as long as the watch lasts.
  WatchdogScope watched(&kEventHooks, this);
  return RunEventMacro(sender, binding->target, result, count, args);
}

// Reports the innermost running event, or null with both outputs cleared. args points at the array
// given to RunEvent, not at a copy, so it must not be kept beyond that run.
BvEventObject* BvCmpnt::GetCurrentEvent(uint32_t& count, BVE_Var*& args) const {
  if (!runningEvents_) {
    count = 0;
    args = nullptr;
    return nullptr;
  }
  count = runningEvents_->count;
  args = runningEvents_->args;
  return runningEvents_->event;
}

// ---- native operations ---------------------------------------------------------------------------

void BvCmpnt::RunRedrawEvent(BvEventDispatcher& dispatcher, uint32_t sender) {
  // Cleared before the macro runs, so that a mark set during the run is not wiped out afterwards.
  redrawPending_ = 0;
  RunEvent(dispatcher, sender, dispatcher.NativeEvent(bvcmp::kNativeRedraw), nullptr, 0, nullptr);
  // Only the first redraw run invalidates the subtree; the state bit then suppresses this for
  // later runs while it stays set. This happens even if no macro is bound, since RunEvent's return
  // value is not used.
  if (!(stateFlags_ & bvcmp::kStateRedrawRun)) {
    stateFlags_ |= bvcmp::kStateRedrawRun;
    if (host_) host_->InvalidateSubtree(this);
  }
}

void BvCmpnt::RunPropertyEvent(BvEventDispatcher& dispatcher, uint32_t sender) {
  // The nesting count is kept by RunNative, so a direct call to this method would run the event
  // without being counted.
  RunEvent(dispatcher, sender, dispatcher.NativeEvent(bvcmp::kNativeProperty), nullptr, 0, nullptr);
}

void BvCmpnt::RunFileChangedEvent(BvEventDispatcher& dispatcher, uint32_t sender) {
  RunEvent(dispatcher, sender, dispatcher.NativeEvent(bvcmp::kNativeFileChanged), nullptr, 0, nullptr);
}

void BvCmpnt::RunPinChangeEvent(BvEventDispatcher& dispatcher, uint32_t sender) {
  RunEvent(dispatcher, sender, dispatcher.NativeEvent(bvcmp::kNativePinChange), nullptr, 0, nullptr);
}

void BvCmpnt::RunAnChangeEvent(BvEventDispatcher& dispatcher, uint32_t sender) {
  RunEvent(dispatcher, sender, dispatcher.NativeEvent(bvcmp::kNativeAnChange), nullptr, 0, nullptr);
}

void BvCmpnt::RunAnimatedEvent(BvEventDispatcher& dispatcher, uint32_t sender) {
  RunEvent(dispatcher, sender, dispatcher.NativeEvent(bvcmp::kNativeAnimated), nullptr, 0, nullptr);
}

// Either invalidates at once through the host, with no event, or posts the redraw event through
// the dispatcher's throttle, leaving the invalidation to RunRedrawEvent.
void BvCmpnt::PostSubtreeRedraw(BvEventDispatcher& dispatcher, bool invalidateOnly) {
  if (invalidateOnly) {
    if (host_) host_->InvalidateSubtree(this);
    return;
  }
  dispatcher.PostThrottled(true, this, dispatcher.NativeEvent(bvcmp::kNativeRedraw));
}

// Drops claims, queued messages and pending bits without running anything.
void BvCmpnt::ReleaseEventState() {
  claims_.reset();
  while (BvEventMsg* message = queuedHead_) {
    // The head moves on before the release, because the message's next link must not be read once
    // it has been given back.
    queuedHead_ = message->next;
    BvEventMsg::Release(message);
  }
  queuedTail_ = nullptr;
  pendingNative_ = 0;
}
