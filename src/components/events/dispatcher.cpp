#include "components/events/dispatcher.h"

#include <algorithm>
#include <bit>
#include <chrono>
#include <mutex>
#include <thread>
#include <utility>

#include "components/model/cmpnt.h"
#include "components/model/treewalk.h"
#include "platform/sys/clock.h"
#include "platform/sys/thread.h"

using bvcmp::EventHost;

uint32_t EventHost::TickCount() { return bvsys::GetTickCount(); }

// ---- the collector's view of the message worker --------------------------------------

class BvEventDispatcher::CollectorSide : public bvcmp::CollectorHost {
 public:
  explicit CollectorSide(BvEventDispatcher& owner) : owner_(owner) {}
  bool EventSignalled(uint32_t ms) override { return owner_.message_.WaitQueued(ms); }
  bool StopRequested() override { return owner_.message_.StopFlag() || owner_.message_.StopRequested(); }
  TimedLock& TreeLock() override { return owner_.host_.TreeLock(); }
  BvCmpnt* PanelRoot() override { return owner_.host_.PanelRoot(); }
  uint64_t Activity() override { return owner_.activity_.load(std::memory_order_relaxed); }

 private:
  BvEventDispatcher& owner_;
};

namespace {

// One step of a busy wait: tells the processor that the thread spins.
inline void SpinPause() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#elif defined(__aarch64__)
  asm volatile("yield");
#else
  std::this_thread::yield();
#endif
}

// How often a thread that finds the component lock taken tries it again
// (a pause between tries, some microseconds in all) before it sleeps in
// it. A post or a handled item holds the lock for about a microsecond; a
// thread that sleeps in the lock costs the holder a system call to wake it
// and itself a reschedule, each longer than such a hold, and while the
// poster and the message worker take turns item by item, every turn would
// be such a sleep.
constexpr int kLockTries = 256;

// Pauses of a poster that lost the hand-over list's word to another thread
// before it tries again (some hundred nanoseconds).
constexpr int kHandOverBackOff = 32;
// Each further loss doubles the pause, up to this many: a poster that lost
// the word gives the one that holds it the time to add a run of posts.
constexpr int kHandOverMostBackOff = 512;

void TakeComponentLock(TimedLock& lock) {
  for (int i = 0; i < kLockTries; ++i) {
    if (lock.TryEnter(0)) return;
    SpinPause();
  }
  lock.Lock();
}

// After the tries of TakeComponentLock: waits for the lock, at most the
// calling thread's bound. True when the lock is had.
bool WaitComponentLock(TimedLock& lock) { return bvcmp::TakeTreeLock(lock); }

// TakeComponentLock within the calling thread's bound.
bool TakeComponentLockBounded(TimedLock& lock) {
  for (int i = 0; i < kLockTries; ++i) {
    if (lock.TryEnter(0)) return true;
    SpinPause();
  }
  return WaitComponentLock(lock);
}

// How often an event worker that finds its queue empty looks again (with a
// pause between looks) before it sleeps on its semaphore: work that follows
// within some microseconds, as the next post of a burst does, then costs
// the poster no system call to wake it and the worker no reschedule.
constexpr int kIdleLooks = 512;

// A worker woken for an item gives the thread that queued it the time to
// queue the rest of a burst before it takes the component lock: while the
// count of appended items still rises within kGatherQuiet, it waits, at
// most kGatherLongest in all and until kGatherMost items are there. The
// run is then handled under one hold of the lock, rather than the poster
// and the worker handing the lock to each other for every item. A single
// post waits kGatherQuiet more for its handler. The message worker does
// not wait: posts made while it drains are handed over to it.
constexpr auto kGatherQuiet = std::chrono::microseconds(2);
constexpr auto kGatherLongest = std::chrono::microseconds(50);
constexpr uint64_t kGatherMost = 256;

}  // namespace

// Holds the component lock for the life of a block as ScopedLock does,
// taken as TakeComponentLock takes it.
class BvEventDispatcher::ComponentHold : public ScopedLock {
 public:
  explicit ComponentHold(TimedLock& lock) : ScopedLock((TakeComponentLock(lock), lock), std::adopt_lock) {}
};

// The same within the calling thread's bound: false when the lock was not
// had.
class BvEventDispatcher::BoundedHold {
 public:
  explicit BoundedHold(TimedLock& lock) : lock_(lock), held_(TakeComponentLockBounded(lock)) {}
  ~BoundedHold() {
    if (held_) lock_.Unlock();
  }
  BoundedHold(const BoundedHold&) = delete;
  BoundedHold& operator=(const BoundedHold&) = delete;
  explicit operator bool() const { return held_; }

 private:
  TimedLock& lock_;
  bool held_;
};

namespace {
// The worker of this thread while it drains under the component lock: the
// messages that ran go back to the pool (ReleaseAfterDrain), and what its
// handlers queue is signalled, when the drain lets the lock go, so that
// the other worker is not woken only to wait for the lock (a broadcast
// posting to every component of the panel would otherwise hand the lock
// to and fro with the message worker item by item).
thread_local BvEventThread* tDraining = nullptr;
}  // namespace

// Declared before the component lock is taken: releases the semaphores of
// the workers that got items once the lock is let go.
class BvEventDispatcher::WakeAfterUnlock {
 public:
  explicit WakeAfterUnlock(BvEventDispatcher& owner) : owner_(owner) {}
  ~WakeAfterUnlock() {
    if (tDraining || dismissed_) return;
    owner_.message_.SignalAppended();
    owner_.broadcast_.SignalAppended();
  }
  WakeAfterUnlock(const WakeAfterUnlock&) = delete;
  WakeAfterUnlock& operator=(const WakeAfterUnlock&) = delete;
  // Nothing was appended: a post handed over to the draining message
  // worker is queued, and signalled, by that worker.
  void Dismiss() { dismissed_ = true; }

 private:
  BvEventDispatcher& owner_;
  bool dismissed_ = false;
};

// ---- workers --------------------------------------------------------------------------------

BvEventThread::~BvEventThread() { Shutdown(); }

void BvEventThread::Launch(const char* name) {
  if (!Start(name)) return;
  launched_ = true;
  Resume();
}

void BvEventThread::Lock() { owner_.ComponentLock().Lock(); }
void BvEventThread::Unlock() { owner_.ComponentLock().Unlock(); }
void BvEventThread::LetThrough(bool on) { ThreadMarker::Mark(owner_.ComponentLock(), on); }

void BvEventThread::EndTask() {
  if (!launched_) return;
  SetStopFlag();
  semaphore_.Release(1);
  Stop(1500);
  Close(1500);
  launched_ = false;
}

void BvEventThread::Shutdown() {
  EndTask();
  if (mode_ == Mode::Message) CloseInbox();
  // The thread has ended: the queue is this thread's alone.
  BvEventQueueItem* dropped = head_;
  head_ = tail_ = nullptr;
  timedBy_.clear();
  while (dropped) {
    BvEventQueueItem* next = dropped->next;
    Drop(dropped);
    dropped = next;
  }
  free_ = nullptr;
  itemBlocks_.clear();
}

BvEventQueueItem* BvEventThread::NewItem() {
  if (!free_) {
    // Blocks grow with the queue, from 64 items up to 4,096.
    const size_t size = ItemBlockSize(itemBlocks_.size());
    itemBlocks_.push_back(std::make_unique<BvEventQueueItem[]>(size));
    BvEventQueueItem* block = itemBlocks_.back().get();
    for (size_t i = size; i-- > 0;) {
      block[i].next = free_;
      free_ = &block[i];
    }
  }
  // Spare items are cleared when they are recycled: taking one only
  // unlinks it.
  BvEventQueueItem* item = free_;
  free_ = item->next;
  item->next = nullptr;
  return item;
}

size_t BvEventThread::ItemBlockSize(size_t index) {
  return std::min<size_t>(size_t(64) << std::min<size_t>(index, 6), 4096);
}

void BvEventThread::TrimSpares() {
  if (mode_ == Mode::Timer || itemBlocks_.size() <= kKeptItemBlocks || head_ || current_) return;
  itemBlocks_.resize(kKeptItemBlocks);
  free_ = nullptr;
  for (size_t b = itemBlocks_.size(); b-- > 0;) {
    BvEventQueueItem* block = itemBlocks_[b].get();
    for (size_t i = ItemBlockSize(b); i-- > 0;) {
      block[i].next = free_;
      free_ = &block[i];
    }
  }
}

void BvEventThread::Recycle(BvEventQueueItem* item) {
  *item = BvEventQueueItem{};
  item->next = free_;
  free_ = item;
}

uint32_t& BvEventThread::QueuedCount(const BvEventQueueItem& item) {
  if (!item.component) return rootItems_;
  return item.component->queuedItems_[mode_ == Mode::Broadcast ? 1 : 0];
}

void BvEventThread::Append(BvEventQueueItem* item) {
  ++QueuedCount(*item);
  item->next = nullptr;
  if (tail_)
    tail_->next = item;
  else
    head_ = item;
  tail_ = item;
  // Both counters are written under the component lock only, so a load
  // and a store count without a locked instruction. SignalAppended clears
  // `appended_` outside the lock: an append that overwrites such a clear
  // only makes a later signal release once more (a worker woken for an
  // empty queue waits again); an append is never left unsignalled, as its
  // own poster signals after it.
  appended_.store(appended_.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
  queued_.store(queued_.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
}

void BvEventThread::SignalAppended() {
  // Every post signals both queued workers: the one it appended nothing to
  // is left with a read, not a write to its counter's line.
  if (appended_.load(std::memory_order_relaxed) == 0) return;
  if (appended_.exchange(0, std::memory_order_relaxed) != 0 && !awake_.exchange(true)) semaphore_.Release(1);
}

namespace {
// What a closed hand-over list reads: the address of a message that is
// never handed over.
BvEventMsg gInboxClosedMark;
}  // namespace

BvEventMsg* const BvEventThread::kInboxClosed = &gInboxClosedMark;

bool BvEventThread::HandOver(BvEventMsg* message) {
  // A message outside the addresses the word holds goes through the lock.
  if (reinterpret_cast<uintptr_t>(message) & ~kInboxAddressMask) [[unlikely]]
    return false;
  const uintptr_t closed = InboxWord(kInboxClosed, 0);
  uintptr_t word = inbox_.load(std::memory_order_relaxed);
  int backOff = kHandOverBackOff;
  for (;;) {
    if (word == closed || InboxCount(word) >= uintptr_t(kMostHandedOver)) return false;
    message->next = InboxFirst(word);
    if (inbox_.compare_exchange_weak(word, InboxWord(message, InboxCount(word) + 1), std::memory_order_seq_cst,
                                     std::memory_order_relaxed)) {
      // A worker that has cleared `awake_` looks at the list once more
      // before it waits (see Drain): it sees this message, or this poster
      // sees the flag clear and wakes it.
      if (!awake_.load(std::memory_order_seq_cst) && !awake_.exchange(true)) semaphore_.Release(1);
      return true;
    }
    // Another poster (or the worker) changed the word meanwhile: this one
    // gives way for a moment, so that posters in a burst add runs of posts
    // each rather than take the word from each other at every post.
    for (int i = 0; i < backOff; ++i) SpinPause();
    backOff = std::min(backOff * 2, kHandOverMostBackOff);
    word = inbox_.load(std::memory_order_relaxed);
  }
}

void BvEventThread::CloseInbox() {
  const uintptr_t word = inbox_.exchange(InboxWord(kInboxClosed, 0), std::memory_order_acquire);
  if (InboxFirst(word) == kInboxClosed) return;
  for (BvEventMsg* message = InboxFirst(word); message;) {
    BvEventMsg* next = message->next;
    message->next = nullptr;
    owner_.Messages().ReleaseMessage(message);
    message = next;
  }
}

bool BvEventThread::TakeInbox(bool close) {
  const uintptr_t closed = InboxWord(kInboxClosed, 0);
  bool posted = false;
  for (;;) {
    uintptr_t word = inbox_.load(std::memory_order_relaxed);
    if (word == closed) return posted;
    if (word == 0) {
      if (!close) return posted;
      // Closed only while empty: a message added meanwhile fails the
      // exchange and is taken below.
      if (inbox_.compare_exchange_strong(word, closed, std::memory_order_relaxed)) return posted;
    }
    BvEventMsg* taken = InboxFirst(inbox_.exchange(0, std::memory_order_acquire));
    // The list is last handed over first.
    BvEventMsg* ordered = nullptr;
    while (taken) {
      BvEventMsg* next = taken->next;
      taken->next = ordered;
      ordered = taken;
      taken = next;
    }
    while (ordered) {
      BvEventMsg* message = ordered;
      ordered = message->next;
      message->next = nullptr;
      owner_.QueuePosted(message->sender, message->target, message->event, message);
    }
    posted = true;
  }
}

void BvEventThread::ReleaseSpent() {
  for (BvEventMsg* message : spent_) owner_.Messages().ReleaseMessage(message);
  spent_.clear();
}

void BvEventThread::InsertTimed(BvEventQueueItem* item) {
  const auto dueBefore = [item](const BvEventQueueItem* p) {
    return int32_t(p->startTick + p->delay - item->startTick) < int32_t(item->delay);
  };
  // The queue is in due order, so the items due before this one are a
  // prefix of it: the item goes after the last of them.
  BvEventQueueItem* after = tail_;
  while (after && !dueBefore(after)) after = after->prev;
  BvEventQueueItem* before = after ? after->next : head_;
  item->prev = after;
  item->next = before;
  if (after)
    after->next = item;
  else
    head_ = item;
  if (before)
    before->prev = item;
  else
    tail_ = item;
  timedBy_[item->component].push_back(item);
}

void BvEventThread::UnlinkTimed(BvEventQueueItem* item) {
  if (item->prev)
    item->prev->next = item->next;
  else
    head_ = item->next;
  if (item->next)
    item->next->prev = item->prev;
  else
    tail_ = item->prev;
  item->next = item->prev = nullptr;
  if (auto it = timedBy_.find(item->component); it != timedBy_.end()) {
    std::vector<BvEventQueueItem*>& items = it->second;
    if (auto at = std::find(items.begin(), items.end(), item); at != items.end()) {
      *at = items.back();
      items.pop_back();
    }
  }
}

void BvEventThread::Drop(BvEventQueueItem* item) {
  if (BvEventCallback callback = std::exchange(item->callback, nullptr)) callback(owner_, *item, 0);
  owner_.Messages().ReleaseMessage(std::exchange(item->message, nullptr));
  Recycle(item);
}

template <class Pick>
void BvEventThread::DropWhere(Pick pick, size_t most) {
  // Unlink first: a callback told of the drop may queue again.
  BvEventQueueItem* dropped = nullptr;
  BvEventQueueItem** dropTail = &dropped;
  BvEventQueueItem* prev = nullptr;
  size_t count = 0;
  for (BvEventQueueItem* p = head_; p && count < most;) {
    BvEventQueueItem* next = p->next;
    if (pick(*p)) {
      ++count;
      if (mode_ == Mode::Timer) {
        UnlinkTimed(p);
      } else {
        --QueuedCount(*p);
        if (prev)
          prev->next = next;
        else
          head_ = next;
        if (tail_ == p) tail_ = prev;
        p->next = nullptr;
      }
      *dropTail = p;
      dropTail = &p->next;
    } else {
      prev = p;
    }
    p = next;
  }
  // The item being handled is freed by its worker when the handler returns.
  if (current_ && !current_->cancelled && pick(*current_)) {
    current_->cancelled = true;
    if (BvEventCallback callback = std::exchange(current_->callback, nullptr)) callback(owner_, *current_, 0);
  }
  while (dropped) {
    BvEventQueueItem* next = dropped->next;
    Drop(dropped);
    dropped = next;
  }
}

void BvEventThread::DropQueuedOf(BvCmpnt* component, bool isRoot) {
  const size_t queued = component->queuedItems_[mode_ == Mode::Broadcast ? 1 : 0] + (isRoot ? rootItems_ : 0);
  DropWhere(
      [&](const BvEventQueueItem& item) {
        return item.component == component || (!item.component && isRoot);
      },
      queued);
}

template <class Pick>
void BvEventThread::DropTimedOf(BvCmpnt* component, Pick pick) {
  std::vector<BvEventQueueItem*> dropped;
  if (auto it = timedBy_.find(component); it != timedBy_.end())
    for (BvEventQueueItem* item : it->second)
      if (pick(*item)) dropped.push_back(item);
  // The queue's order, for the callbacks told of the drop.
  std::sort(dropped.begin(), dropped.end(), [](const BvEventQueueItem* a, const BvEventQueueItem* b) {
    return int32_t(a->startTick + a->delay - (b->startTick + b->delay)) < 0;
  });
  // Unlink first: a callback told of the drop may queue again.
  for (BvEventQueueItem* item : dropped) UnlinkTimed(item);
  if (current_ && !current_->cancelled && pick(*current_)) {
    current_->cancelled = true;
    if (BvEventCallback callback = std::exchange(current_->callback, nullptr)) callback(owner_, *current_, 0);
  }
  for (BvEventQueueItem* item : dropped) Drop(item);
}

void BvEventThread::SetPriority(int priority) {
  if (priority == priority_) return;
  priority_ = priority;
  if (bvsys::Thread* thread = Handle()) thread->SetPriority(priority);
}

uint32_t BvEventThread::Run() {
  while (!StopFlag() && !ShouldStop()) {
    if (mode_ == Mode::Timer)
      TimedStep();
    else
      QueueStep();
  }
  return 0;
}

bool BvEventThread::WaitForWork() {
  for (int i = 0; i < kIdleLooks; ++i) {
    if (semaphore_.Wait(0)) return true;
    SpinPause();
  }
  // Work that comes within a millisecond finds the worker still at its
  // raised priority; after that it is idle.
  if (semaphore_.Wait(1)) return true;
  SetPriority(bvsys::kPriorityNormal);
  if (mode_ == Mode::Broadcast) {
    while (!semaphore_.Wait(100))
      if (StopFlag() || StopRequested()) return false;
  } else {
    bvcmp::HandleCollector& collector = owner_.Collector();
    while (!collector.Step())
      if (StopFlag() || StopRequested()) return false;
  }
  return true;
}

void BvEventThread::QueueStep() {
  if (!WaitForWork()) return;
  awake_.store(true);
  if (mode_ == Mode::Broadcast) GatherBurst();
  Drain();
}

void BvEventThread::GatherBurst() {
  using SteadyClock = std::chrono::steady_clock;
  const uint64_t first = queued_.load(std::memory_order_relaxed);
  uint64_t seen = first;
  const auto start = SteadyClock::now();
  auto quietSince = start;
  for (;;) {
    // Yields rather than spins: on a busy machine the poster may be
    // waiting for this very processor.
    std::this_thread::yield();
    const uint64_t now = queued_.load(std::memory_order_relaxed);
    const auto at = SteadyClock::now();
    if (now != seen) {
      seen = now;
      quietSince = at;
      if (now - first >= kGatherMost) return;
    } else if (at - quietSince >= kGatherQuiet) {
      return;
    }
    if (at - start >= kGatherLongest || StopFlag()) return;
  }
}

void BvEventThread::Drain() {
  // Items are handled under one hold of the component lock while nobody
  // else wants it; a thread that waits for it (one posting, say) gets it
  // after the item in hand rather than after the whole queue.
  TimedLock& lock = owner_.ComponentLock();
  const auto letGo = [this] {
    tDraining = nullptr;
    owner_.message_.SignalAppended();
    owner_.broadcast_.SignalAppended();
    ReleaseSpent();
  };
  // Also when a handler throws: the spent messages are not lost.
  struct Spent {
    BvEventThread& worker;
    ~Spent() {
      tDraining = nullptr;
      worker.ReleaseSpent();
    }
  } spent{*this};
  const bool takesPosts = mode_ == Mode::Message;
  bool stopping = false;
  for (;;) {
    {
      BvEventDispatcher::ComponentHold hold(lock);
      const auto held = std::chrono::steady_clock::now();
      bool handled = false;
      tDraining = this;
      for (;;) {
        owner_.MakeDeferredIfAny();
        BvEventQueueItem* item = head_;
        if (!item && takesPosts && TakeInbox(false)) item = head_;
        if (!item) {
          // Under the lock with the queue empty: see Append. What was
          // appended to this queue meanwhile has been handled.
          appended_.store(0, std::memory_order_relaxed);
          awake_.store(false, std::memory_order_seq_cst);
          // A post handed over before the flag was cleared is taken now;
          // one after it wakes the worker (see HandOver).
          if (takesPosts && inbox_.load(std::memory_order_seq_cst) != 0) {
            awake_.store(true, std::memory_order_relaxed);
            continue;
          }
          if (handled) owner_.CountActivity();
          TrimSpares();
          hold.Release();
          letGo();
          return;
        }
        SetPriority(bvsys::kPriorityAboveNormal);
        --QueuedCount(*item);
        head_ = item->next;
        if (!head_) tail_ = nullptr;
        item->next = nullptr;
        current_ = item;
        Deliver(item);
        handled = true;
        current_ = nullptr;
        if (item->message) spent_.push_back(std::exchange(item->message, nullptr));
        Recycle(item);
        // A worker told to stop takes no further item: what is left is
        // dropped when the dispatcher stops.
        if (StopFlag()) [[unlikely]] {
          stopping = true;
          break;
        }
        // Handling in one hold is cheapest; a waiting thread gets the lock
        // once the hold has lasted a while.
        if (lock.Contended() && std::chrono::steady_clock::now() - held >= owner_.drainHold_.load()) {
          owner_.CountActivity();
          // What was handed over meanwhile is queued before the lock goes,
          // as the waiting thread's own deliveries would be.
          if (takesPosts) TakeInboxIfAny();
          break;
        }
      }
    }
    letGo();
    if (stopping) return;
    // The waiting thread takes the lock before this one takes it again
    // (a thread polling for it is given a millisecond at most).
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(1);
    while (lock.Contended() && std::chrono::steady_clock::now() < until) std::this_thread::yield();
  }
}

void BvEventThread::Deliver(BvEventQueueItem* item) {
  if (mode_ == Mode::Broadcast) {
    BvCmpnt* start = item->component ? item->component : owner_.host_.PanelRoot();
    if (start && item->message) start->PostScoped(owner_, item->scope, *item->message);
  } else if (item->component) {
    item->component->RunPendingEvent(owner_);
  }
}

void BvEventThread::TimedStep() {
  bool ran = false;
  {
    BvEventDispatcher::ComponentHold hold(owner_.ComponentLock());
    BvEventQueueItem* item = head_;
    if (item && uint32_t(owner_.Now() - item->startTick) >= item->delay) {
      UnlinkTimed(item);
      current_ = item;
      SetPriority(bvsys::kPriorityAboveNormal);
      if (BvEventCallback callback = std::exchange(item->callback, nullptr)) {
        item->firing = callback;
        callback(owner_, *item, 1);
      } else if (item->component) {
        item->component->RunEventMessage(owner_, item->nativeFlags, item->message);
      }
      current_ = nullptr;
      owner_.Messages().ReleaseMessage(std::exchange(item->message, nullptr));
      Recycle(item);
      owner_.CountActivity();
      ran = true;
    }
  }
  if (!ran && !StopFlag()) {
    SetPriority(bvsys::kPriorityNormal);
    bvsys::Sleep(1);
  }
}

// ---- construction and stopping -----------------------------------------------------------------

BvEventDispatcher::BvEventDispatcher(EventHost& host)
    : host_(host), componentLock_(host.TreeLock()), messages_(host.Messages()) {
  collectorSide_ = std::make_unique<CollectorSide>(*this);
  collector_ = std::make_unique<bvcmp::HandleCollector>(*collectorSide_);
  RegisterBuiltInEvents();
  timerEvent_ = host_.FindEvent("System", "Timer");
  nativeEvents_[0] = host_.FindEvent("Graphics", "Redraw");
  nativeEvents_[2] = host_.FindEvent("Components", "Property");
  nativeEvents_[3] = host_.FindEvent("File", "Changed");
  nativeEvents_[4] = host_.FindEvent("Graphics", "Animated");
  nativeEvents_[5] = host_.FindEvent("Connection", "PinChange");
  nativeEvents_[6] = host_.FindEvent("Connection", "AnChange");
  timer_.Launch("Cmpnt: Timer");
  broadcast_.Launch("Cmpnt: Bcast");
  message_.Launch("Cmpnt: Msg");
}

BvEventDispatcher::~BvEventDispatcher() { Stop(); }

BvEventObject* BvEventDispatcher::NativeEvent(uint32_t bit) const {
  if (bit == 0 || (bit & (bit - 1)) != 0) return nullptr;
  const int index = std::countr_zero(bit);
  return index < 7 ? nativeEvents_[index] : nullptr;
}

void BvEventDispatcher::SetStopFlags() {
  for (BvEventThread* worker : {&broadcast_, &message_, &timer_}) {
    worker->SetStopFlag();
    worker->semaphore_.Release(1);
  }
}

void BvEventDispatcher::Stop() {
  if (stopped_.exchange(true)) return;
  // The workers end their current step without the lock held here, so that
  // none waits for it while being waited for.
  SetStopFlags();
  for (BvEventThread* worker : {&broadcast_, &message_, &timer_}) worker->EndTask();
  ComponentHold hold(ComponentLock());
  HandleLock();
  for (BvEventThread* worker : {&broadcast_, &message_, &timer_}) worker->Shutdown();
  HandleUnlock();
  DropDeferred();
}

size_t BvEventDispatcher::DeferredCount() {
  const size_t handedOver = BvEventThread::InboxCount(message_.inbox_.load(std::memory_order_acquire));
  std::lock_guard hold(deferredMutex_);
  return deferred_.size() + handedOver;
}

void BvEventDispatcher::Defer(const Deferred& delivery) {
  {
    std::lock_guard hold(deferredMutex_);
    deferred_.push_back(delivery);
    anyDeferred_.store(true, std::memory_order_release);
  }
  message_.semaphore_.Release(1);
}

void BvEventDispatcher::MakeDeferred() {
  // Posts handed over before a delivery was deferred go before it.
  message_.TakeInboxIfAny();
  std::vector<Deferred> taken;
  {
    std::lock_guard hold(deferredMutex_);
    taken.swap(deferred_);
    anyDeferred_.store(false, std::memory_order_relaxed);
  }
  for (const Deferred& d : taken) {
    if (stopped_.load()) {
      ReleaseAfterDrain(d.message);
      continue;
    }
    switch (d.kind) {
      case Deferred::Kind::kPost:
        if (d.message)
          QueuePosted(d.sender, d.component, d.event, d.message);
        else
          PostNative(d.sender, d.component, d.event, BvEventObject::GetNativeFlags(d.event));
        break;
      case Deferred::Kind::kBroadcast:
        Trace(d.sender, d.component, d.event, BvEventObject::GetNativeFlags(d.event), d.message,
              bvcmp::kTraceBroadcastQueued, uint32_t(d.scope));
        QueueBroadcastItem(d.component, d.scope, d.message);
        break;
      case Deferred::Kind::kRedraw:
        PostThrottledLocked(d.subtree, d.component, d.event);
        break;
    }
  }
}

void BvEventDispatcher::DropDeferredOf(BvCmpnt* component, bool isRoot) {
  if (!anyDeferred_.load(std::memory_order_acquire)) return;
  std::vector<BvEventMsg*> dropped;
  {
    std::lock_guard hold(deferredMutex_);
    std::erase_if(deferred_, [&](const Deferred& d) {
      const bool drop = !component || d.component == component ||
                        (isRoot && d.kind == Deferred::Kind::kBroadcast && !d.component);
      if (drop) dropped.push_back(d.message);
      return drop;
    });
    anyDeferred_.store(!deferred_.empty(), std::memory_order_relaxed);
  }
  for (BvEventMsg* message : dropped) Messages().ReleaseMessage(message);
}

void BvEventDispatcher::DropDeferred() {
  std::vector<Deferred> taken;
  {
    std::lock_guard hold(deferredMutex_);
    taken.swap(deferred_);
    anyDeferred_.store(false, std::memory_order_relaxed);
  }
  for (const Deferred& d : taken) Messages().ReleaseMessage(d.message);
}

void BvEventDispatcher::ReleaseAfterDrain(BvEventMsg* message) {
  if (!message) return;
  if (BvEventThread* worker = tDraining) {
    worker->spent_.push_back(message);
    return;
  }
  Messages().ReleaseMessage(message);
}

size_t BvEventDispatcher::ItemBlockCount(int kind) {
  ComponentHold hold(ComponentLock());
  return (kind == 1 ? timer_ : kind == 2 ? broadcast_ : message_).ItemBlockCount();
}

void BvEventDispatcher::LockByKind(int kind) {
  (kind == 1 ? timer_ : kind == 2 ? broadcast_ : message_).Lock();
}

void BvEventDispatcher::UnlockByKind(int kind) {
  (kind == 1 ? timer_ : kind == 2 ? broadcast_ : message_).Unlock();
}

void BvEventDispatcher::SetTraceHook(BvEventTraceHook hook, void* user) {
  ComponentHold hold(ComponentLock());
  traceHook_ = hook;
  traceUser_ = user;
}

// ---- deliveries ------------------------------------------------------------------------------------

BvCmpnt* BvEventDispatcher::Handler(BvCmpnt* component, BvEventObject* event) {
  return component->FindEventHandler(event, BvEventObject::GetNativeFlags(event));
}

void BvEventDispatcher::Trace(uint32_t sender, BvCmpnt* component, BvEventObject* event, uint32_t nativeFlags,
                              const BvEventMsg* message, uint32_t kind, uint32_t extra) {
  if (!traceHook_) return;
  if (message)
    traceHook_(sender, component, event, nativeFlags, message->result, message->ArgCount(), message->Args(), 0,
               kind, extra, traceUser_);
  else
    traceHook_(0, component, nullptr, nativeFlags, nullptr, 0, nullptr, 0, kind, extra, traceUser_);
}

void BvEventDispatcher::QueueWakeUp(BvCmpnt* handler) {
  BvEventQueueItem* item = message_.NewItem();
  item->component = handler;
  message_.Append(item);
}

template <class Build>
bool BvEventDispatcher::PostWith(uint32_t sender, BvCmpnt* component, BvEventObject* event, Build build) {
  if (!component || !event || stopped_.load()) return false;
  const uint32_t flags = BvEventObject::GetNativeFlags(event);
  // The message is made before the lock is taken, so that the lock is held
  // only for the handler search and the queueing; its target, the handler,
  // is set under the lock. Unused, it is freed after the lock is let go.
  BvEventMsgPtr made{flags ? nullptr : build()};
  TimedLock& lock = ComponentLock();
  // A message is handed over to the message worker rather than posted
  // under the lock: not by a thread that holds the lock (a handler on a
  // worker) or may be let through it, which post at once.
  if (made && !tDraining && !lock.LetThroughOn() && !lock.HeldByCaller()) {
    made->target = component;
    if (message_.HandOver(made.get())) {
      made.release();
      return true;
    }
  }
  WakeAfterUnlock wake(*this);
  if (!TakeComponentLockBounded(lock)) {
    Defer({Deferred::Kind::kPost, false, 0, sender, component, event, made.release()});
    return true;
  }
  ScopedLock hold(lock, std::adopt_lock);
  if (stopped_.load()) return false;
  MakeDeferredIfAny();
  // What was handed over before goes first.
  message_.TakeInboxIfAny();
  if (!flags) {
    QueuePosted(sender, component, event, made.release());
    return true;
  }
  PostNative(sender, component, event, flags);
  return true;
}

void BvEventDispatcher::PostNative(uint32_t sender, BvCmpnt* component, BvEventObject* event, uint32_t flags) {
  BvCmpnt* handler = Handler(component, event);
  if (!handler || !Messages().TestAndSetPending(handler, flags)) return;
  Trace(sender, handler, event, flags, nullptr, bvcmp::kTracePosted, 0);
  QueueWakeUp(handler);
}

void BvEventDispatcher::QueuePosted(uint32_t sender, BvCmpnt* component, BvEventObject* event,
                                    BvEventMsg* message) {
  BvCmpnt* handler = Handler(component, event);
  if (!handler) {
    ReleaseAfterDrain(message);
    return;
  }
  message->target = handler;
  Messages().AppendPending(handler, message);
  Trace(sender, handler, event, 0, message, bvcmp::kTracePosted, 0);
  QueueWakeUp(handler);
}

bool BvEventDispatcher::Post(uint32_t sender, BvCmpnt* component, BvEventObject* event, const char* formats,
                             BvEventArgs values) {
  return PostWith(sender, component, event,
                  [&] { return Messages().BuildPostedMessage(nullptr, sender, event, formats, values); });
}

bool BvEventDispatcher::PostArgs(uint32_t sender, BvCmpnt* component, BvEventObject* event, uint32_t count,
                                 const BVE_Var* args) {
  return PostWith(sender, component, event, [&] {
    return Messages().BuildMessageArgs(nullptr, sender, event, nullptr, count, args);
  });
}

void BvEventDispatcher::PostThrottled(bool subtree, BvCmpnt* component, BvEventObject* event) {
  if (!component || !event || stopped_.load()) return;
  WakeAfterUnlock wake(*this);
  BoundedHold hold(ComponentLock());
  if (!hold) {
    Defer({Deferred::Kind::kRedraw, subtree, 0, 0, component, event, nullptr});
    return;
  }
  if (stopped_.load()) return;
  MakeDeferredIfAny();
  message_.TakeInboxIfAny();
  PostThrottledLocked(subtree, component, event);
}

void BvEventDispatcher::PostThrottledLocked(bool subtree, BvCmpnt* component, BvEventObject* event) {
  const uint32_t now = Now();
  const auto recent = [now](uint32_t tick) { return tick != 0 && now - tick <= bvcmp::kRedrawThrottleMs; };
  if (subtree) {
    if (recent(component->subtreeRedrawTick_)) return;
    component->subtreeRedrawTick_ = now;
  }
  const uint32_t flags = BvEventObject::GetNativeFlags(event);
  for (BvCmpnt* c = component; c; c = subtree ? bvcmp::NextBelow(c, component) : nullptr) {
    if (!recent(c->redrawPostTick_) && !c->redrawPending_) {
      if (BvCmpnt* handler = Handler(c, event)) {
        BvEventMsg* message = nullptr;
        bool accepted = true;
        if (flags) {
          accepted = Messages().TestAndSetPending(handler, flags);
        } else {
          message = Messages().BuildMessage(handler, 0, event, nullptr, nullptr, {});
          Messages().AppendPending(handler, message);
        }
        if (accepted) {
          handler->redrawPostTick_ = now;
          handler->redrawPending_ = 1;
          Trace(0, handler, event, flags, message, bvcmp::kTracePosted, 0);
          QueueWakeUp(handler);
        }
      }
    }
  }
}

template <class Build>
bool BvEventDispatcher::SendWith(uint32_t sender, BvCmpnt* component, BvEventObject* event, Build build,
                                 BvCmpnt** handlerOut) {
  if (!component || !event || stopped_.load()) return false;
  WakeAfterUnlock wake(*this);
  BoundedHold hold(ComponentLock());
  if (!hold || stopped_.load()) return false;
  BvCmpnt* handler = Handler(component, event);
  if (handlerOut) *handlerOut = handler;
  if (!handler) return true;
  const uint32_t flags = BvEventObject::GetNativeFlags(event);
  BvEventMsg* message = flags ? nullptr : build(handler);
  Trace(sender, handler, event, flags, message, bvcmp::kTraceSent, 0);
  QueueWakeUp(handler);
  CountActivity();
  handler->RunEventMessage(*this, flags, message);
  Messages().ReleaseMessage(message);
  return true;
}

bool BvEventDispatcher::Send(uint32_t sender, BvCmpnt* component, BvEventObject* event, BVE_Var* result,
                             const char* formats, BvEventArgs values) {
  return SendWith(
      sender, component, event,
      [&](BvCmpnt* handler) { return Messages().BuildMessage(handler, sender, event, result, formats, values); }, nullptr);
}

bool BvEventDispatcher::SendWithResult(uint32_t sender, BvCmpnt* component, BvEventObject* event, uint32_t* out,
                                       const char* formats, BvEventArgs values) {
  BVE_Var result;
  BvCmpnt* handler = nullptr;
  const bool ok = SendWith(
      sender, component, event,
      [&](BvCmpnt* h) { return Messages().BuildMessage(h, sender, event, &result, formats, values); }, &handler);
  if (ok && handler && out)
    *out = BvEventObject::GetNativeFlags(event) ? 0 : uint32_t(result.GetUnsigned(0, false));
  return ok;
}

bool BvEventDispatcher::SendRaw(uint32_t sender, BvCmpnt* component, BvEventObject* event, BVE_Var* result,
                                uint32_t count, BVE_Var* args) {
  if (!component || !event || stopped_.load()) return false;
  BoundedHold hold(ComponentLock());
  if (!hold || stopped_.load()) return false;
  BvCmpnt* handler = Handler(component, event);
  if (!handler) return true;
  const uint32_t flags = BvEventObject::GetNativeFlags(event);
  if (traceHook_)
    traceHook_(sender, handler, event, flags, result, count, args, 0, bvcmp::kTraceSent, 0, traceUser_);
  CountActivity();
  handler->RunEventNow(*this, sender, event, flags, result, count, args);
  return true;
}

bool BvEventDispatcher::BroadcastNow(uint32_t sender, BvCmpnt* start, int32_t scope, BvEventObject* event,
                                     uint32_t* out, const char* formats, BvEventArgs values) {
  if (!event || stopped_.load()) return false;
  BoundedHold hold(ComponentLock());
  if (!hold || stopped_.load()) return false;
  if (scope == -1) scope = bvcmp::kScopeSubtree;
  if (!start) start = host_.PanelRoot();
  uint32_t value = 0;
  if (start) {
    BVE_Var result;
    BvEventMsg* message = BvEventMsg::Build(start, sender, event, &result, formats, values);
    Trace(sender, start, event, BvEventObject::GetNativeFlags(event), message, bvcmp::kTraceBroadcastNow,
          uint32_t(scope));
    CountActivity();
    start->RunScoped(*this, scope, *message);
    value = BvEventMsg::GetResult(message);
    Messages().ReleaseMessage(message);
  }
  if (out) *out = value;
  return true;
}

void BvEventDispatcher::QueueBroadcastItem(BvCmpnt* start, int32_t scope, BvEventMsg* message) {
  BvEventQueueItem* item = broadcast_.NewItem();
  item->component = start;
  item->scope = scope;
  item->message = message;
  broadcast_.Append(item);
}

void BvEventDispatcher::QueueBroadcastStep(BvCmpnt* start, int32_t scope, const BvEventMsg& message) {
  QueueBroadcastItem(start, scope, BvEventMsg::Share(message));
}

template <class Build>
bool BvEventDispatcher::QueueBroadcast(uint32_t sender, BvCmpnt* start, int32_t scope, BvEventObject* event,
                                       Build build) {
  if (!event || stopped_.load()) return false;
  if (scope == -1) scope = bvcmp::kScopeSubtree;
  WakeAfterUnlock wake(*this);
  BoundedHold hold(ComponentLock());
  if (!hold) {
    Defer({Deferred::Kind::kBroadcast, false, scope, sender, start, event, build()});
    return true;
  }
  if (stopped_.load()) return false;
  MakeDeferredIfAny();
  BvEventMsg* message = build();
  Trace(sender, start, event, BvEventObject::GetNativeFlags(event), message, bvcmp::kTraceBroadcastQueued,
        uint32_t(scope));
  QueueBroadcastItem(start, scope, message);
  return true;
}

bool BvEventDispatcher::Broadcast(uint32_t sender, BvCmpnt* start, int32_t scope, BvEventObject* event,
                                  const char* formats, BvEventArgs values) {
  return QueueBroadcast(sender, start, scope, event,
                        [&] { return BvEventMsg::Build(start, sender, event, nullptr, formats, values); });
}

bool BvEventDispatcher::BroadcastArgs(uint32_t sender, BvCmpnt* start, int32_t scope, BvEventObject* event,
                                      uint32_t count, const BVE_Var* args) {
  return QueueBroadcast(sender, start, scope, event,
                        [&] { return BvEventMsg::BuildArgs(start, sender, event, nullptr, count, args); });
}

template <class Build>
bool BvEventDispatcher::QueueTimed(uint32_t sender, BvCmpnt* component, BvEventObject* event, uint32_t delayMs,
                                   Build build) {
  if (!component || !event || stopped_.load()) return false;
  ComponentHold hold(ComponentLock());
  if (stopped_.load()) return false;
  BvCmpnt* handler = Handler(component, event);
  if (!handler) return true;
  const uint32_t flags = BvEventObject::GetNativeFlags(event);
  BvEventMsg* message = flags ? nullptr : build(handler);
  Trace(sender, handler, event, flags, message, bvcmp::kTraceTimed, delayMs);
  BvEventQueueItem* item = timer_.NewItem();
  item->component = handler;
  item->nativeFlags = flags;
  item->delay = delayMs;
  item->startTick = delayMs ? Now() : 0;
  item->message = message;
  timer_.InsertTimed(item);
  return true;
}

bool BvEventDispatcher::StartTimer(uint32_t sender, BvCmpnt* component, uint32_t delayMs, const BVE_Var& value) {
  return QueueTimed(sender, component, timerEvent_, delayMs, [&](BvCmpnt* handler) {
    return Messages().BuildMessageArgs(handler, sender, timerEvent_, nullptr, 1, &value);
  });
}

bool BvEventDispatcher::PostDelayed(uint32_t sender, BvCmpnt* component, BvEventObject* event, uint32_t delayMs,
                                    const char* formats, BvEventArgs values) {
  return QueueTimed(sender, component, event, delayMs, [&](BvCmpnt* handler) {
    return Messages().BuildMessage(handler, sender, event, nullptr, formats, values);
  });
}

bool BvEventDispatcher::PostCallback(uint32_t sender, BvCmpnt* component, BvEventCallback callback,
                                     uint32_t delayMs, const char* formats, BvEventArgs values) {
  if (!component || !callback || stopped_.load()) return false;
  ComponentHold hold(ComponentLock());
  if (stopped_.load()) return false;
  // A callback whose item was dropped while it ran does not queue itself
  // again.
  if (const BvEventQueueItem* running = timer_.current_;
      running && running->cancelled && running->component == component)
    return false;
  BvEventQueueItem* item = timer_.NewItem();
  item->component = component;
  item->delay = delayMs;
  item->startTick = delayMs ? Now() : 0;
  item->message = Messages().BuildMessage(component, sender, nullptr, nullptr, formats, values);
  item->callback = callback;
  timer_.InsertTimed(item);
  return true;
}

void BvEventDispatcher::StopTimer(BvCmpnt* component, uint32_t timerId) {
  if (!component || !timerEvent_) return;
  ComponentHold hold(ComponentLock());
  timer_.DropTimedOf(component, [&](const BvEventQueueItem& item) {
    return item.component == component && item.message && item.message->event == timerEvent_ &&
           !item.message->args.empty() && uint32_t(item.message->args[0].GetUnsigned(0, false)) == timerId;
  });
}

void BvEventDispatcher::StopAnimation(BvCmpnt* component) {
  const BvEventCallback animation = animationCallback_.load();
  if (!component || !animation) return;
  ComponentHold hold(ComponentLock());
  timer_.DropTimedOf(component, [&](const BvEventQueueItem& item) {
    // The running item's callback is cleared before it is called.
    return item.component == component && (item.callback == animation || item.firing == animation);
  });
}

void BvEventDispatcher::RemoveComponent(BvCmpnt* component) {
  WakeAfterUnlock wake(*this);
  ComponentHold hold(ComponentLock());
  DropDeferredOf(component, component && component == host_.PanelRoot());
  // What was handed over to the message worker is queued first, so that
  // posts to the component go with it.
  message_.TakeInboxIfAny();
  BvCmpnt* root = host_.PanelRoot();
  const auto pick = [&](const BvEventQueueItem& item) {
    return !component || item.component == component || (!item.component && component == root);
  };
  if (component) {
    message_.DropQueuedOf(component, component == root);
    broadcast_.DropQueuedOf(component, component == root);
  } else {
    message_.DropWhere(pick);
    broadcast_.DropWhere(pick);
  }
  if (component) {
    timer_.DropTimedOf(component, pick);
    // Kept when a dropped callback queued the component again.
    if (auto it = timer_.timedBy_.find(component); it != timer_.timedBy_.end() && it->second.empty())
      timer_.timedBy_.erase(it);
  } else {
    timer_.DropWhere(pick);
  }
}
