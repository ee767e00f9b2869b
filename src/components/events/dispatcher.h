// The event dispatcher: delivers component events at once on the caller's
// thread, posted for one component through the worker "Cmpnt: Msg", spread
// over a subtree through "Cmpnt: Bcast", or due after a delay through
// "Cmpnt: Timer". The component side of a delivery (which component
// handles an event, how a scope is walked, how a component runs its pending
// work) is BvCmpnt's (cmpnt_events.cpp).
//
// Every posting and sending operation, and every handling on the workers,
// runs under the component-tree lock, which is re-entrant: a handler that
// sends an event at once nests on its own thread. A component's queued
// messages and pending native bits change only under the message-queue
// lock, taken inside the tree lock for the list or bit operation alone.
//
// One exception keeps a poster from waiting for the lock: a post of a
// message from a thread that does not hold the lock is handed over to the
// message worker, which finds the handler and queues the message under
// the lock once it has handled what was queued before (and wakes only when
// it sleeps). Whoever queues for the message worker or drops its work
// under the lock takes what was handed over first, so a post takes effect
// as it would have had its poster waited for the lock, and before anything
// its poster does under the lock later.
//
// The message worker runs the handle collector while it has nothing to do;
// each collector step gives way as soon as an item is queued.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/lock/timedlock.h"
#include "components/events/events.h"
#include "components/events/messages.h"
#include "components/model/treewait.h"
#include "components/handles/collector.h"
#include "platform/sys/sync.h"
#include "tasks/taskman.h"

class BvCmpnt;
class BvEventDispatcher;
struct BvEventQueueItem;

namespace bvcmp {

// Scope bits of a broadcast.
inline constexpr int32_t kScopeSelf = 0x01;
inline constexpr int32_t kScopeChildren = 0x02;
inline constexpr int32_t kScopeDescendants = 0x04;
inline constexpr int32_t kScopeAncestors = 0x08;
inline constexpr int32_t kScopeStopOnZero = 0x10;
inline constexpr int32_t kScopeStopOnNonZero = 0x20;
// What a scope of -1 stands for.
inline constexpr int32_t kScopeSubtree = 0x07;

// Redraw posts of a component closer together than this are dropped.
inline constexpr uint32_t kRedrawThrottleMs = 10;

// The deliveries of a thread whose wait for the component-tree lock is
// bounded (treewait.h, the interface thread): a queued delivery (a post, a
// broadcast, a redraw post) that does not get the lock in time is
// deferred, and made, in the order deferred, by the next delivery that
// holds the lock (the message worker is woken for them); one made at once
// (a send, an immediate broadcast) is not made and answers false.

// Kinds of delivery that the trace hook is told of.
enum TraceKind : uint32_t {
  kTraceSent = 0,
  kTraceBroadcastNow = 1,
  kTracePosted = 2,
  kTraceTimed = 3,
  kTraceBroadcastQueued = 4,
};

// What the dispatcher needs of the component manager that owns it.
class EventHost {
 public:
  virtual ~EventHost() = default;
  // The component-tree lock: the dispatcher's component lock. The
  // dispatcher asks for it once, when it is made: the host gives the same
  // lock for the dispatcher's whole life.
  virtual TimedLock& TreeLock() = 0;
  // The message builder that keeps every component's queued messages and
  // pending native bits under the message-queue lock; asked for once, as
  // TreeLock is.
  virtual BvEventMessages& Messages() = 0;
  // The root of the panel's component tree, or null.
  virtual BvCmpnt* PanelRoot() = 0;
  // The registered event of the group and name, or null.
  virtual BvEventObject* FindEvent(const std::string& group, const std::string& name) = 0;
  // The tick count in milliseconds (wrapping).
  virtual uint32_t TickCount();
};

}  // namespace bvcmp

// Told of an item with a callback: fired 1 when it comes due, 0 when it is
// dropped (the component removed, the timer stopped, the dispatcher
// stopped). The item's component and message are valid during the call.
using BvEventCallback = void (*)(BvEventDispatcher& dispatcher, BvEventQueueItem& item, uint32_t fired);

// One queued delivery.
struct BvEventQueueItem {
  BvEventQueueItem* next = nullptr;
  BvEventQueueItem* prev = nullptr;  // timer items: the item before in the queue
  BvCmpnt* component = nullptr;  // null in a broadcast item: the panel root
  uint32_t startTick = 0;        // when the delay was set; 0 for no delay
  uint32_t delay = 0;
  BvEventMsg* message = nullptr;
  BvEventCallback callback = nullptr;
  // The callback being called for the due item (callback is cleared then).
  BvEventCallback firing = nullptr;
  uint32_t nativeFlags = 0;  // timer items
  int32_t scope = 0;         // broadcast items
  // Set when the item is dropped while it is being handled: its worker
  // frees it when the handler returns.
  bool cancelled = false;
};

// Trace hook: sender, handling component, event, native flags, result
// variable, argument count, arguments, 0, kind, extra, user data. Without a
// message (native events) sender, event, result, count and arguments are 0.
using BvEventTraceHook = void (*)(uint32_t sender, BvCmpnt* component, BvEventObject* event, uint32_t nativeFlags,
                                  BVE_Var* result, uint32_t count, const BVE_Var* args, uint32_t reserved,
                                  uint32_t kind, uint32_t extra, void* user);

// One of the dispatcher's three workers.
class BvEventThread : public BvTask {
 public:
  enum class Mode : uint8_t { Message, Broadcast, Timer };

  BvEventThread(BvEventDispatcher& owner, Mode mode) : owner_(owner), mode_(mode) {}
  ~BvEventThread() override;

  // Creates the task under its name and resumes it.
  void Launch(const char* name);
  // Stops the task (1500 ms) and waits for its end.
  void EndTask();
  // Ends the task, then drops every item (callbacks told 0) and frees the
  // spare ones.
  void Shutdown();
  uint32_t Run() override;
  // The blocks of items the worker holds.
  size_t ItemBlockCount() const { return itemBlocks_.size(); }

  void Lock();
  void Unlock();
  // Adds or removes the calling thread on the component lock's let-through
  // list.
  void LetThrough(bool on);

  void SetStopFlag() { stop_.exchange(true); }
  bool StopFlag() const { return stop_.load(); }
  int32_t Target() const { return mode_ == Mode::Message ? 0 : -1; }
  // Waits at most `ms` for a queued item; true when one was signalled.
  bool WaitQueued(uint32_t ms) { return semaphore_.Wait(ms); }
  bool Timed() const { return mode_ == Mode::Timer; }
  // The most posts handed over to the message worker that wait for it to
  // take them (see HandOver); further posters wait for the lock. As many
  // as the message pool keeps spares for: a burst of posts from several
  // threads faster than the handlers run goes through without waiting,
  // and what waits stays within a few megabytes.
  static constexpr int32_t kMostHandedOver = 16384;
  // The blocks of queue items the message and broadcast workers keep once
  // their queue is empty (64 to 1,024 items, 1,984 in all); see TrimSpares.
  static constexpr size_t kKeptItemBlocks = 5;

 private:
  friend class BvEventDispatcher;

  // Items are made in blocks, so that the items of a long queue lie
  // together, and recycled on the worker's free list.
  BvEventQueueItem* NewItem();
  void Recycle(BvEventQueueItem* item);
  // The message and broadcast workers, once their queue is empty under the
  // lock (every item is then spare): the blocks past the first
  // kKeptItemBlocks go, so that a burst (a project's opening posts a few
  // for each component) does not keep its room for the program's life.
  void TrimSpares();
  // Blocks grow with the queue, from 64 items up to 4,096.
  static size_t ItemBlockSize(size_t index);
  // Appends (message and broadcast workers); the semaphore is released by
  // SignalAppended once the component lock is let go, so that the worker
  // does not wake only to wait for the lock. A worker drains its whole
  // queue per wake-up, so one release serves every item appended before
  // it, and none is needed while the worker is awake: `awake_` is set by
  // the signal that releases the semaphore (and by the worker when it
  // wakes) and cleared by the worker under the lock when it finds the
  // queue empty, so an append that sees it set is drained before the
  // worker waits again. Posts that follow a release while the worker has
  // not woken yet add nothing to the semaphore: a count left there would
  // wake the worker later for nothing, each time taking the lock from a
  // poster.
  void Append(BvEventQueueItem* item);
  void SignalAppended();
  // Waits until the queue was signalled: true, or false when the worker
  // is to stop.
  bool WaitForWork();
  // Inserts by due tick; equal due ticks go before earlier items. The
  // place is sought from the tail: a timer is mostly due after those
  // queued before it.
  void InsertTimed(BvEventQueueItem* item);
  // Unlinks a queued timer item from the queue and the component's list.
  void UnlinkTimed(BvEventQueueItem* item);
  // Timer worker: drops the component's queued items the predicate picks,
  // found through the component's list rather than a walk of the queue;
  // the current one as DropWhere does.
  template <class Pick>
  void DropTimedOf(BvCmpnt* component, Pick pick);
  // Frees the item's message, tells its callback 0 and recycles it.
  void Drop(BvEventQueueItem* item);
  // Drops the queued items the predicate picks, ending the walk once
  // `most` were dropped; the current one is only marked cancelled, with
  // its callback told 0.
  template <class Pick>
  void DropWhere(Pick pick, size_t most = SIZE_MAX);
  // Message and broadcast workers: drops the items of the component (the
  // root also takes the broadcast items without a component), walking the
  // queue only while the component has items queued.
  void DropQueuedOf(BvCmpnt* component, bool isRoot);
  // The count of queued items that name the item's component.
  uint32_t& QueuedCount(const BvEventQueueItem& item);

  // Message worker: posted messages handed over to it (see HandOver). The
  // list is a stack of messages linked by `next`, each with the component
  // it was posted to as its target; it reads kInboxClosed once the worker
  // has shut down. The worker takes the list when its queue is empty,
  // and whoever queues for it under the component lock, or drops what is
  // queued, takes the list first (TakeInboxIfAny), so that a post takes
  // effect before anything its poster does under the lock later. The list
  // holds what the worker has yet to get to, and posters wait for the lock
  // once it holds kMostHandedOver messages, so that posts made faster than
  // they are handled do not pile up without bound.
  //
  // The list is one word: the address of its first message in the low
  // kInboxAddressBits bits and the number of messages above them, so that
  // a post changes that word alone, with one compare-exchange, and reads
  // nothing the worker writes while it handles the queue (the word has a
  // cache line of its own).
  static BvEventMsg* const kInboxClosed;
  static constexpr int kInboxAddressBits = 48;
  static constexpr uintptr_t kInboxAddressMask = (uintptr_t{1} << kInboxAddressBits) - 1;
  static uintptr_t InboxWord(BvEventMsg* first, uintptr_t count) {
    return reinterpret_cast<uintptr_t>(first) | (count << kInboxAddressBits);
  }
  static BvEventMsg* InboxFirst(uintptr_t word) { return reinterpret_cast<BvEventMsg*>(word & kInboxAddressMask); }
  static uintptr_t InboxCount(uintptr_t word) { return word >> kInboxAddressBits; }
  // Adds a posted message, waking the worker when it sleeps; false when
  // the list is closed or full.
  bool HandOver(BvEventMsg* message);
  // Under the component lock: posts what was handed over, in the order it
  // was; with `close`, closes the list once it is empty. True when it
  // posted anything.
  bool TakeInbox(bool close);
  void TakeInboxIfAny() {
    if (inbox_.load(std::memory_order_relaxed) != 0) TakeInbox(false);
  }
  // Once the worker has ended: closes the list and frees what it holds.
  void CloseInbox();

  void QueueStep();
  // Broadcast worker, before a drain: waits while items are still being
  // appended in a burst (bounded), so that the drain takes them in one
  // hold of the lock.
  void GatherBurst();
  // Handles the queued items until none is left under the component lock,
  // which it lets go between items once the hold has lasted the
  // dispatcher's drain hold and another thread waits for it.
  void Drain();
  // Gives the messages of spent_ back to the pool.
  void ReleaseSpent();
  void TimedStep();
  void Deliver(BvEventQueueItem* item);
  // Changes the thread's priority when it differs from the one set last:
  // a busy worker keeps its raised priority from one drain to the next and
  // goes back to normal when it finds nothing to do.
  void SetPriority(int priority);

  BvEventDispatcher& owner_;
  const Mode mode_;
  bvsys::Semaphore semaphore_{0, 0x0FFFFFFF};
  std::atomic<bool> stop_{false};
  std::atomic<long> appended_{0};
  std::atomic<bool> awake_{false};
  // The hand-over list (see kInboxClosed), alone on its line: the
  // worker's own counters beside it are written at every append.
  alignas(64) std::atomic<uintptr_t> inbox_{0};
  // Items appended since the worker started; see GatherBurst.
  alignas(64) std::atomic<uint64_t> queued_{0};
  // Broadcast worker: queued items without a component (the panel root).
  uint32_t rootItems_ = 0;
  int priority_ = bvsys::kPriorityNormal;
  BvEventQueueItem* head_ = nullptr;
  BvEventQueueItem* tail_ = nullptr;
  BvEventQueueItem* free_ = nullptr;
  std::vector<std::unique_ptr<BvEventQueueItem[]>> itemBlocks_;
  BvEventQueueItem* current_ = nullptr;
  // Messages that ran during a drain (a shared broadcast message once per
  // holder): they go back to the pool once the drain lets the component
  // lock go (ReleaseAfterDrain). The list keeps its room.
  std::vector<BvEventMsg*> spent_;
  // Timer worker: the queued items of each component, so that stopping a
  // timer or removing a component does not walk the whole queue. An entry
  // stays while its component lives (RemoveComponent erases it).
  std::unordered_map<BvCmpnt*, std::vector<BvEventQueueItem*>> timedBy_;
  bool launched_ = false;
};

class BvEventDispatcher {
 public:
  // Registers the built-in events and starts "Cmpnt: Timer", "Cmpnt: Bcast"
  // and "Cmpnt: Msg" in that order.
  explicit BvEventDispatcher(bvcmp::EventHost& host);
  ~BvEventDispatcher();
  BvEventDispatcher(const BvEventDispatcher&) = delete;
  BvEventDispatcher& operator=(const BvEventDispatcher&) = delete;

  // ---- at once, on the caller's thread -----------------------------------------
  // False for a null component or event. The handler runs before the call
  // returns; a wake-up item for it is left on "Cmpnt: Msg".
  bool Send(uint32_t sender, BvCmpnt* component, BvEventObject* event, BVE_Var* result, const char* formats,
            BvEventArgs values = {});
  // As Send with a result variable of its own: `out` gets its integer value
  // (0 for a native event); left unchanged when nothing handles the event.
  bool SendWithResult(uint32_t sender, BvCmpnt* component, BvEventObject* event, uint32_t* out,
                      const char* formats, BvEventArgs values = {});
  // Runs the event on the handler with these arguments, without a message.
  bool SendRaw(uint32_t sender, BvCmpnt* component, BvEventObject* event, BVE_Var* result, uint32_t count,
               BVE_Var* args);
  // Runs the event over the scope of `start` (null: the panel root; -1:
  // scope 7) at once; `out` gets the result's integer value.
  bool BroadcastNow(uint32_t sender, BvCmpnt* start, int32_t scope, BvEventObject* event, uint32_t* out,
                    const char* formats, BvEventArgs values = {});

  // ---- posted for one component ------------------------------------------------------
  // False for a null component or event, or after Stop; true otherwise,
  // also when nothing handles the event or a native event is pending
  // already.
  bool Post(uint32_t sender, BvCmpnt* component, BvEventObject* event, const char* formats,
            BvEventArgs values = {});
  bool PostArgs(uint32_t sender, BvCmpnt* component, BvEventObject* event, uint32_t count, const BVE_Var* args);
  // Posts a redraw to the component (with `subtree`, to every component of
  // its subtree), dropping it where one was accepted within the last 10 ms
  // or is still pending.
  void PostThrottled(bool subtree, BvCmpnt* component, BvEventObject* event);

  // ---- broadcast through "Cmpnt: Bcast" -----------------------------------------------
  bool Broadcast(uint32_t sender, BvCmpnt* start, int32_t scope, BvEventObject* event, const char* formats,
                 BvEventArgs values = {});
  bool BroadcastArgs(uint32_t sender, BvCmpnt* start, int32_t scope, BvEventObject* event, uint32_t count,
                     const BVE_Var* args);

  // ---- due later through "Cmpnt: Timer" ------------------------------------------------
  // "System" "Timer" with the timer value as its one argument.
  bool StartTimer(uint32_t sender, BvCmpnt* component, uint32_t delayMs, const BVE_Var& value);
  bool PostDelayed(uint32_t sender, BvCmpnt* component, BvEventObject* event, uint32_t delayMs,
                   const char* formats, BvEventArgs values = {});
  // The callback gets the item (with a message of these arguments, target
  // the component itself) when it is due. A callback whose own item was
  // dropped while it ran queues nothing more for that component.
  bool PostCallback(uint32_t sender, BvCmpnt* component, BvEventCallback callback, uint32_t delayMs,
                    const char* formats, BvEventArgs values = {});
  // Drops the component's "System" "Timer" deliveries for the timer id.
  void StopTimer(BvCmpnt* component, uint32_t timerId);
  // Drops the component's items that carry the animation callback.
  void StopAnimation(BvCmpnt* component);
  void SetAnimationCallback(BvEventCallback callback) { animationCallback_.store(callback); }

  // ---- other ----------------------------------------------------------------------------
  // Drops every queued item of the component (null: of every component) on
  // the three workers; an item being handled is marked cancelled. Dropped
  // callbacks are told 0.
  void RemoveComponent(BvCmpnt* component);
  // Sets the stop flags of the broadcast, message and timer workers: each
  // ends once the item in hand is done.
  void SetStopFlags();
  // Queued deliveries that wait to be made: those deferred (see
  // bvcmp::TreeWaitBound) and the posts handed over to the message worker
  // that it has yet to take.
  size_t DeferredCount();
  // The blocks of queue items the message (0), timer (1) or broadcast (2)
  // worker holds, under the component lock.
  size_t ItemBlockCount(int kind);
  // Stops the workers and drops their work; later posts answer false.
  void Stop();
  bool Stopped() const { return stopped_.load(); }

  // The longest a worker handling its queue keeps the component lock from
  // a thread that waits for it (beyond the item in hand); 0 lets the lock
  // go after every item such a thread waits for.
  static constexpr std::chrono::microseconds kDrainHold{200};
  void SetDrainHold(std::chrono::microseconds hold) { drainHold_.store(hold); }

  void SetTraceHook(BvEventTraceHook hook, void* user);
  void ClearTraceHook() { SetTraceHook(nullptr, nullptr); }

  // The component lock through the message (0), timer (1) or broadcast (2)
  // worker: one lock in every case.
  void LockByKind(int kind);
  void UnlockByKind(int kind);

  bvcmp::EventHost& Host() { return host_; }
  BvEventMessages& Messages() { return messages_; }
  TimedLock& ComponentLock() { return componentLock_; }
  bvcmp::HandleCollector& Collector() { return *collector_; }
  uint32_t Now() { return host_.TickCount(); }
  // "System" "Timer", looked up when the dispatcher is made.
  BvEventObject* SystemTimerEvent() const { return timerEvent_; }
  // The event of a native bit (kNativeRedraw ...), looked up when the
  // dispatcher is made; null for another bit.
  BvEventObject* NativeEvent(uint32_t bit) const;
  // Gives a message that has run back to the pool; on a worker that drains
  // its queue, once the drain lets the component lock go, so that the
  // lock is not held for it. Null is ignored.
  void ReleaseAfterDrain(BvEventMsg* message);
  // Under the component lock, from a broadcast step: queues a further step
  // that shares the step's message.
  void QueueBroadcastStep(BvCmpnt* start, int32_t scope, const BvEventMsg& message);

 private:
  friend class BvEventThread;
  class CollectorSide;
  class WakeAfterUnlock;
  class ComponentHold;
  class BoundedHold;

  // A queued delivery deferred by a thread whose wait for the lock is
  // bounded.
  struct Deferred {
    enum class Kind : uint8_t { kPost, kBroadcast, kRedraw };
    Kind kind;
    bool subtree;  // redraws
    int32_t scope;  // broadcasts
    uint32_t sender;
    // Posts and redraws: the component; broadcasts: the start (null: the
    // panel root).
    BvCmpnt* component;
    BvEventObject* event;
    // Posts of an event that is not native, and broadcasts.
    BvEventMsg* message;
  };
  // Keeps the delivery and wakes the message worker, which makes it once
  // it holds the lock.
  void Defer(const Deferred& delivery);
  // Under the component lock: makes the deferred deliveries in order.
  void MakeDeferred();
  void MakeDeferredIfAny() {
    if (anyDeferred_.load(std::memory_order_acquire)) [[unlikely]]
      MakeDeferred();
  }
  // Frees what is deferred (when the dispatcher stops).
  void DropDeferred();
  // Under the component lock: frees what is deferred for the component
  // (the root also takes the broadcasts from the panel root; null: every
  // one).
  void DropDeferredOf(BvCmpnt* component, bool isRoot);

  // Under the component lock: the handler and its trace.
  BvCmpnt* Handler(BvCmpnt* component, BvEventObject* event);
  void Trace(uint32_t sender, BvCmpnt* component, BvEventObject* event, uint32_t nativeFlags,
             const BvEventMsg* message, uint32_t kind, uint32_t extra);
  void QueueWakeUp(BvCmpnt* handler);
  // Finds the handler and posts to it: a pending bit for a native event,
  // else the message that `build` makes (before the lock is taken).
  template <class Build>
  bool PostWith(uint32_t sender, BvCmpnt* component, BvEventObject* event, Build build);
  // Under the component lock: queues a posted message (its target the
  // component it was posted to) for the handler, or frees it.
  void QueuePosted(uint32_t sender, BvCmpnt* component, BvEventObject* event, BvEventMsg* message);
  // Under the component lock: sets the pending bit of a native event on
  // its handler.
  void PostNative(uint32_t sender, BvCmpnt* component, BvEventObject* event, uint32_t flags);
  // Under the component lock: PostThrottled's work.
  void PostThrottledLocked(bool subtree, BvCmpnt* component, BvEventObject* event);
  template <class Build>
  bool SendWith(uint32_t sender, BvCmpnt* component, BvEventObject* event, Build build, BvCmpnt** handler);
  template <class Build>
  bool QueueTimed(uint32_t sender, BvCmpnt* component, BvEventObject* event, uint32_t delayMs, Build build);
  // Queues a broadcast whose message `build` makes under the component lock.
  template <class Build>
  bool QueueBroadcast(uint32_t sender, BvCmpnt* start, int32_t scope, BvEventObject* event, Build build);
  // Under the component lock: queues the step with its own message.
  void QueueBroadcastItem(BvCmpnt* start, int32_t scope, BvEventMsg* message);

  bvcmp::EventHost& host_;
  // The host's lock and message builder, asked for once: every post reads
  // them, and the host's own lines are written by whoever takes its lock.
  TimedLock& componentLock_;
  BvEventMessages& messages_;
  BvEventThread timer_{*this, BvEventThread::Mode::Timer};
  BvEventThread broadcast_{*this, BvEventThread::Mode::Broadcast};
  BvEventThread message_{*this, BvEventThread::Mode::Message};
  std::unique_ptr<CollectorSide> collectorSide_;
  std::unique_ptr<bvcmp::HandleCollector> collector_;
  std::atomic<bool> stopped_{false};
  BvEventObject* timerEvent_ = nullptr;
  // By the bit's position.
  BvEventObject* nativeEvents_[7] = {};
  std::atomic<BvEventCallback> animationCallback_{nullptr};
  std::atomic<std::chrono::microseconds> drainHold_{kDrainHold};
  // Moves whenever events were handled or sent: the collector goes on at
  // full pace while it does. Written under the component lock.
  alignas(64) std::atomic<uint64_t> activity_{0};
  void CountActivity() { activity_.store(activity_.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed); }
  BvEventTraceHook traceHook_ = nullptr;
  void* traceUser_ = nullptr;
  std::mutex deferredMutex_;
  std::vector<Deferred> deferred_;
  std::atomic<bool> anyDeferred_{false};
};
