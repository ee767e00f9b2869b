#include "components/events/dispatcher.h"

#include <algorithm>
#include <bit>
#include <utility>

#include "base/text/convert.h"
#include "components/model/cmpnt.h"
#include "platform/sys/clock.h"
#include "platform/sys/thread.h"

using bvcmp::EventHost;

uint32_t EventHost::TickCount() { return bvsys::GetTickCount(); }

uint32_t BvEventMsg::GetResult(const BvEventMsg* message) {
  if (!message || !message->result) return 0;
  return uint32_t(message->result->GetUnsigned(0, false));
}

// ---- the collector's view of the message worker --------------------------------------

class BvEventDispatcher::CollectorSide : public bvcmp::CollectorHost {
 public:
  explicit CollectorSide(BvEventDispatcher& owner) : owner_(owner) {}
  bool EventSignalled(uint32_t ms) override { return owner_.message_.WaitQueued(ms); }
  bool StopRequested() override { return owner_.message_.StopFlag() || owner_.message_.StopRequested(); }
  TimedLock& TreeLock() override { return owner_.host_.TreeLock(); }
  BvCmpnt* PanelRoot() override { return owner_.host_.PanelRoot(); }

 private:
  BvEventDispatcher& owner_;
};

// Declared before the component lock is taken: releases the semaphores of
// the workers that got items once the lock is let go.
class BvEventDispatcher::WakeAfterUnlock {
 public:
  explicit WakeAfterUnlock(BvEventDispatcher& owner) : owner_(owner) {}
  ~WakeAfterUnlock() {
    owner_.message_.SignalAppended();
    owner_.broadcast_.SignalAppended();
  }
  WakeAfterUnlock(const WakeAfterUnlock&) = delete;
  WakeAfterUnlock& operator=(const WakeAfterUnlock&) = delete;

 private:
  BvEventDispatcher& owner_;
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
  // The thread has ended: the queue is this thread's alone.
  BvEventQueueItem* dropped = head_;
  head_ = tail_ = nullptr;
  while (dropped) {
    BvEventQueueItem* next = dropped->next;
    Drop(dropped);
    dropped = next;
  }
  while (free_) {
    BvEventQueueItem* next = free_->next;
    delete free_;
    free_ = next;
  }
}

BvEventQueueItem* BvEventThread::NewItem() {
  BvEventQueueItem* item = free_;
  if (item) {
    free_ = item->next;
    *item = BvEventQueueItem{};
  } else {
    item = new BvEventQueueItem;
  }
  return item;
}

void BvEventThread::Recycle(BvEventQueueItem* item) {
  item->next = free_;
  item->component = nullptr;
  item->message = nullptr;
  item->callback = nullptr;
  item->firing = nullptr;
  free_ = item;
}

void BvEventThread::Append(BvEventQueueItem* item) {
  item->next = nullptr;
  if (tail_)
    tail_->next = item;
  else
    head_ = item;
  tail_ = item;
  appended_.fetch_add(1, std::memory_order_relaxed);
}

void BvEventThread::SignalAppended() {
  if (const long n = appended_.exchange(0, std::memory_order_relaxed)) semaphore_.Release(n);
}

void BvEventThread::InsertTimed(BvEventQueueItem* item) {
  BvEventQueueItem* prev = nullptr;
  BvEventQueueItem* p = head_;
  while (p && int32_t(p->startTick + p->delay - item->startTick) < int32_t(item->delay)) {
    prev = p;
    p = p->next;
  }
  item->next = p;
  if (prev)
    prev->next = item;
  else
    head_ = item;
  if (!p) tail_ = item;
}

void BvEventThread::Drop(BvEventQueueItem* item) {
  if (BvEventCallback callback = std::exchange(item->callback, nullptr)) callback(owner_, *item, 0);
  owner_.ReleaseMessage(std::exchange(item->message, nullptr));
  Recycle(item);
}

template <class Pick>
void BvEventThread::DropWhere(Pick pick) {
  // Unlink first: a callback told of the drop may queue again.
  BvEventQueueItem* dropped = nullptr;
  BvEventQueueItem** dropTail = &dropped;
  BvEventQueueItem* prev = nullptr;
  for (BvEventQueueItem* p = head_; p;) {
    BvEventQueueItem* next = p->next;
    if (pick(*p)) {
      if (prev)
        prev->next = next;
      else
        head_ = next;
      if (tail_ == p) tail_ = prev;
      p->next = nullptr;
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

void BvEventThread::SetPriority(int priority) {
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

void BvEventThread::QueueStep() {
  if (mode_ == Mode::Broadcast) {
    while (!semaphore_.Wait(100))
      if (StopFlag() || StopRequested()) return;
  } else {
    bvcmp::HandleCollector& collector = owner_.Collector();
    while (!collector.Step())
      if (StopFlag() || StopRequested()) return;
  }
  ScopedLock hold(owner_.ComponentLock());
  if (!head_) return;
  SetPriority(bvsys::kPriorityAboveNormal);
  while (BvEventQueueItem* item = head_) {
    head_ = item->next;
    if (!head_) tail_ = nullptr;
    item->next = nullptr;
    current_ = item;
    Deliver(item);
    current_ = nullptr;
    owner_.ReleaseMessage(std::exchange(item->message, nullptr));
    Recycle(item);
  }
  SetPriority(bvsys::kPriorityNormal);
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
    ScopedLock hold(owner_.ComponentLock());
    BvEventQueueItem* item = head_;
    if (item && uint32_t(owner_.Now() - item->startTick) >= item->delay) {
      head_ = item->next;
      if (!head_) tail_ = nullptr;
      item->next = nullptr;
      current_ = item;
      SetPriority(bvsys::kPriorityAboveNormal);
      if (BvEventCallback callback = std::exchange(item->callback, nullptr)) {
        item->firing = callback;
        callback(owner_, *item, 1);
      }
      else if (item->component)
        item->component->RunEventMessage(owner_, item->nativeFlags, item->message);
      SetPriority(bvsys::kPriorityNormal);
      current_ = nullptr;
      owner_.ReleaseMessage(std::exchange(item->message, nullptr));
      Recycle(item);
      ran = true;
    }
  }
  if (!ran && !StopFlag()) bvsys::Sleep(1);
}

// ---- construction and stopping -----------------------------------------------------------------

BvEventDispatcher::BvEventDispatcher(EventHost& host) : host_(host) {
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
  ScopedLock hold(ComponentLock());
  HandleLock();
  for (BvEventThread* worker : {&broadcast_, &message_, &timer_}) worker->Shutdown();
  HandleUnlock();
}

void BvEventDispatcher::LockByKind(int kind) {
  (kind == 1 ? timer_ : kind == 2 ? broadcast_ : message_).Lock();
}

void BvEventDispatcher::UnlockByKind(int kind) {
  (kind == 1 ? timer_ : kind == 2 ? broadcast_ : message_).Unlock();
}

void BvEventDispatcher::SetTraceHook(BvEventTraceHook hook, void* user) {
  ScopedLock hold(ComponentLock());
  traceHook_ = hook;
  traceUser_ = user;
}

// ---- messages ------------------------------------------------------------------------------------

namespace {

// One argument for a format letter, or false for a letter that names none.
bool ArgumentFor(char letter, const BvEventArg* value, BVE_Var& out) {
  static const BvEventArg kNone(0u);
  const BvEventArg& v = value ? *value : kNone;
  switch (letter) {
    case 'd':
      out = BVE_Var(int(v.Signed()));
      return true;
    case 'u':
    case 'x':
    case 'h':
      out = BVE_Var(unsigned(v.Unsigned()));
      return true;
    case 'f':
      out = BVE_Var(v.Single());
      return true;
    case 'F':
    case 'e':
      out = BVE_Var(v.Double());
      return true;
    case 'c':
      out = BVE_Var(std::string(v.Text() ? v.Text() : ""));
      return true;
    case 's':
    case 'w':
      out = BVE_Var(v.Wide() ? Utf16ToUtf8(v.Wide()) : std::string());
      return true;
    default:
      return false;
  }
}

BvEventMsg* NewMessage(BvCmpnt* target, uint32_t sender, BvEventObject* event, BVE_Var* result) {
  auto* message = new BvEventMsg;
  message->event = event;
  message->target = target;
  message->sender = sender;
  message->result = result;
  if (result) *result = BVE_Var(0u);
  return message;
}

}  // namespace

BvEventMsg* BvEventDispatcher::BuildMessage(BvCmpnt* target, uint32_t sender, BvEventObject* event,
                                            BVE_Var* result, const char* formats, BvEventArgs values) {
  BvEventMsg* message = NewMessage(target, sender, event, result);
  const BvEventArg* next = values.begin();
  uint32_t positions = 0;
  for (const char* p = formats; p && *p && positions < bvcmp::kMaxEventArgs; ++p) {
    if (*p != '%' || !p[1]) continue;
    const char letter = *++p;
    ++positions;
    BVE_Var arg;
    // A value missing from the list gives a zero or empty argument.
    const BvEventArg* value = next != values.end() ? next : nullptr;
    if (ArgumentFor(letter, value, arg)) {
      message->args.push_back(std::move(arg));
      if (value) ++next;
    }
  }
  return message;
}

BvEventMsg* BvEventDispatcher::BuildMessageArgs(BvCmpnt* target, uint32_t sender, BvEventObject* event,
                                                BVE_Var* result, uint32_t count, const BVE_Var* args) {
  BvEventMsg* message = NewMessage(target, sender, event, result);
  if (args) message->args.assign(args, args + std::min(count, bvcmp::kMaxEventArgs));
  return message;
}

void BvEventDispatcher::ReleaseMessage(BvEventMsg* message) { delete message; }

void BvEventDispatcher::AppendPending(BvCmpnt* component, BvEventMsg* message) {
  ScopedLock hold(host_.MessageQueueLock());
  message->next = nullptr;
  if (component->queuedTail_)
    component->queuedTail_->next = message;
  else
    component->queuedHead_ = message;
  component->queuedTail_ = message;
}

bool BvEventDispatcher::TestAndSetPending(BvCmpnt* component, uint32_t bits) {
  ScopedLock hold(host_.MessageQueueLock());
  if ((component->pendingNative_ & bits) == bits) return false;
  component->pendingNative_ |= bits;
  return true;
}

BvEventMsg* BvEventDispatcher::TakeQueued(BvCmpnt* component) {
  ScopedLock hold(host_.MessageQueueLock());
  BvEventMsg* head = component->queuedHead_;
  if (head) {
    component->queuedHead_ = head->next;
    if (component->queuedTail_ == head) component->queuedTail_ = nullptr;
    head->next = nullptr;
  }
  return head;
}

void BvEventDispatcher::ClearPending(BvCmpnt* component, uint32_t bits) {
  ScopedLock hold(host_.MessageQueueLock());
  component->pendingNative_ &= ~bits;
}

uint32_t BvEventDispatcher::GetPending(BvCmpnt* component) {
  ScopedLock hold(host_.MessageQueueLock());
  return component->pendingNative_;
}

bool BvEventDispatcher::HasNoQueued(BvCmpnt* component) {
  ScopedLock hold(host_.MessageQueueLock());
  return component->queuedHead_ == nullptr;
}

// ---- deliveries ------------------------------------------------------------------------------------

BvCmpnt* BvEventDispatcher::Handler(BvCmpnt* component, BvEventObject* event) {
  return component->FindEventHandler(event, BvEventObject::GetNativeFlags(event));
}

void BvEventDispatcher::Trace(uint32_t sender, BvCmpnt* component, BvEventObject* event, uint32_t nativeFlags,
                              const BvEventMsg* message, uint32_t kind, uint32_t extra) {
  if (!traceHook_) return;
  if (message)
    traceHook_(sender, component, event, nativeFlags, message->result, message->ArgCount(),
               message->args.empty() ? nullptr : message->args.data(), 0, kind, extra, traceUser_);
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
  WakeAfterUnlock wake(*this);
  ScopedLock hold(ComponentLock());
  if (stopped_.load()) return false;
  BvCmpnt* handler = Handler(component, event);
  if (!handler) return true;
  const uint32_t flags = BvEventObject::GetNativeFlags(event);
  BvEventMsg* message = nullptr;
  if (flags) {
    if (!TestAndSetPending(handler, flags)) return true;
  } else {
    message = build(handler);
    AppendPending(handler, message);
  }
  Trace(sender, handler, event, flags, message, bvcmp::kTracePosted, 0);
  QueueWakeUp(handler);
  return true;
}

bool BvEventDispatcher::Post(uint32_t sender, BvCmpnt* component, BvEventObject* event, const char* formats,
                             BvEventArgs values) {
  return PostWith(sender, component, event, [&](BvCmpnt* handler) {
    return BuildMessage(handler, sender, event, nullptr, formats, values);
  });
}

bool BvEventDispatcher::PostArgs(uint32_t sender, BvCmpnt* component, BvEventObject* event, uint32_t count,
                                 const BVE_Var* args) {
  return PostWith(sender, component, event, [&](BvCmpnt* handler) {
    return BuildMessageArgs(handler, sender, event, nullptr, count, args);
  });
}

void BvEventDispatcher::PostThrottled(bool subtree, BvCmpnt* component, BvEventObject* event) {
  if (!component || !event || stopped_.load()) return;
  WakeAfterUnlock wake(*this);
  ScopedLock hold(ComponentLock());
  if (stopped_.load()) return;
  const uint32_t now = Now();
  const auto recent = [now](uint32_t tick) { return tick != 0 && now - tick <= bvcmp::kRedrawThrottleMs; };
  if (subtree) {
    if (recent(component->subtreeRedrawTick_)) return;
    component->subtreeRedrawTick_ = now;
  }
  const uint32_t flags = BvEventObject::GetNativeFlags(event);
  for (BvCmpnt* c = component; c;) {
    if (!recent(c->redrawPostTick_) && !c->redrawPending_) {
      if (BvCmpnt* handler = Handler(c, event)) {
        BvEventMsg* message = nullptr;
        bool accepted = true;
        if (flags) {
          accepted = TestAndSetPending(handler, flags);
        } else {
          message = BuildMessage(handler, 0, event, nullptr, nullptr, {});
          AppendPending(handler, message);
        }
        if (accepted) {
          handler->redrawPostTick_ = now;
          handler->redrawPending_ = 1;
          Trace(0, handler, event, flags, message, bvcmp::kTracePosted, 0);
          QueueWakeUp(handler);
        }
      }
    }
    if (!subtree) break;
    // Pre-order inside the subtree.
    if (c->FirstChild()) {
      c = c->FirstChild();
      continue;
    }
    while (c != component && !c->NextSibling()) c = c->Parent();
    c = c == component ? nullptr : c->NextSibling();
  }
}

template <class Build>
bool BvEventDispatcher::SendWith(uint32_t sender, BvCmpnt* component, BvEventObject* event, Build build,
                                 BvCmpnt** handlerOut) {
  if (!component || !event || stopped_.load()) return false;
  WakeAfterUnlock wake(*this);
  ScopedLock hold(ComponentLock());
  if (stopped_.load()) return false;
  BvCmpnt* handler = Handler(component, event);
  if (handlerOut) *handlerOut = handler;
  if (!handler) return true;
  const uint32_t flags = BvEventObject::GetNativeFlags(event);
  BvEventMsg* message = flags ? nullptr : build(handler);
  Trace(sender, handler, event, flags, message, bvcmp::kTraceSent, 0);
  QueueWakeUp(handler);
  handler->RunEventMessage(*this, flags, message);
  ReleaseMessage(message);
  return true;
}

bool BvEventDispatcher::Send(uint32_t sender, BvCmpnt* component, BvEventObject* event, BVE_Var* result,
                             const char* formats, BvEventArgs values) {
  return SendWith(
      sender, component, event,
      [&](BvCmpnt* handler) { return BuildMessage(handler, sender, event, result, formats, values); }, nullptr);
}

bool BvEventDispatcher::SendWithResult(uint32_t sender, BvCmpnt* component, BvEventObject* event, uint32_t* out,
                                       const char* formats, BvEventArgs values) {
  BVE_Var result;
  BvCmpnt* handler = nullptr;
  const bool ok = SendWith(
      sender, component, event,
      [&](BvCmpnt* h) { return BuildMessage(h, sender, event, &result, formats, values); }, &handler);
  if (ok && handler && out)
    *out = BvEventObject::GetNativeFlags(event) ? 0 : uint32_t(result.GetUnsigned(0, false));
  return ok;
}

bool BvEventDispatcher::SendRaw(uint32_t sender, BvCmpnt* component, BvEventObject* event, BVE_Var* result,
                                uint32_t count, BVE_Var* args) {
  if (!component || !event || stopped_.load()) return false;
  ScopedLock hold(ComponentLock());
  if (stopped_.load()) return false;
  BvCmpnt* handler = Handler(component, event);
  if (!handler) return true;
  const uint32_t flags = BvEventObject::GetNativeFlags(event);
  if (traceHook_)
    traceHook_(sender, handler, event, flags, result, count, args, 0, bvcmp::kTraceSent, 0, traceUser_);
  handler->RunEventNow(*this, sender, event, flags, result, count, args);
  return true;
}

bool BvEventDispatcher::BroadcastNow(uint32_t sender, BvCmpnt* start, int32_t scope, BvEventObject* event,
                                     uint32_t* out, const char* formats, BvEventArgs values) {
  if (!event || stopped_.load()) return false;
  ScopedLock hold(ComponentLock());
  if (stopped_.load()) return false;
  if (scope == -1) scope = bvcmp::kScopeSubtree;
  if (!start) start = host_.PanelRoot();
  uint32_t value = 0;
  if (start) {
    BVE_Var result;
    BvEventMsg* message = BuildMessage(start, sender, event, &result, formats, values);
    Trace(sender, start, event, BvEventObject::GetNativeFlags(event), message, bvcmp::kTraceBroadcastNow,
          uint32_t(scope));
    start->RunScoped(*this, scope, *message);
    value = BvEventMsg::GetResult(message);
    ReleaseMessage(message);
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
  QueueBroadcastItem(start, scope,
                     BuildMessageArgs(start, message.sender, message.event, nullptr, message.ArgCount(),
                                      message.args.empty() ? nullptr : message.args.data()));
}

template <class Build>
bool BvEventDispatcher::QueueBroadcast(uint32_t sender, BvCmpnt* start, int32_t scope, BvEventObject* event,
                                       Build build) {
  if (!event || stopped_.load()) return false;
  WakeAfterUnlock wake(*this);
  ScopedLock hold(ComponentLock());
  if (stopped_.load()) return false;
  if (scope == -1) scope = bvcmp::kScopeSubtree;
  BvEventMsg* message = build();
  Trace(sender, start, event, BvEventObject::GetNativeFlags(event), message, bvcmp::kTraceBroadcastQueued,
        uint32_t(scope));
  QueueBroadcastItem(start, scope, message);
  return true;
}

bool BvEventDispatcher::Broadcast(uint32_t sender, BvCmpnt* start, int32_t scope, BvEventObject* event,
                                  const char* formats, BvEventArgs values) {
  return QueueBroadcast(sender, start, scope, event,
                        [&] { return BuildMessage(start, sender, event, nullptr, formats, values); });
}

bool BvEventDispatcher::BroadcastArgs(uint32_t sender, BvCmpnt* start, int32_t scope, BvEventObject* event,
                                      uint32_t count, const BVE_Var* args) {
  return QueueBroadcast(sender, start, scope, event,
                        [&] { return BuildMessageArgs(start, sender, event, nullptr, count, args); });
}

template <class Build>
bool BvEventDispatcher::QueueTimed(uint32_t sender, BvCmpnt* component, BvEventObject* event, uint32_t delayMs,
                                   Build build) {
  if (!component || !event || stopped_.load()) return false;
  ScopedLock hold(ComponentLock());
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
    return BuildMessageArgs(handler, sender, timerEvent_, nullptr, 1, &value);
  });
}

bool BvEventDispatcher::PostDelayed(uint32_t sender, BvCmpnt* component, BvEventObject* event, uint32_t delayMs,
                                    const char* formats, BvEventArgs values) {
  return QueueTimed(sender, component, event, delayMs, [&](BvCmpnt* handler) {
    return BuildMessage(handler, sender, event, nullptr, formats, values);
  });
}

bool BvEventDispatcher::PostCallback(uint32_t sender, BvCmpnt* component, BvEventCallback callback,
                                     uint32_t delayMs, const char* formats, BvEventArgs values) {
  if (!component || !callback || stopped_.load()) return false;
  ScopedLock hold(ComponentLock());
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
  item->message = BuildMessage(component, sender, nullptr, nullptr, formats, values);
  item->callback = callback;
  timer_.InsertTimed(item);
  return true;
}

void BvEventDispatcher::StopTimer(BvCmpnt* component, uint32_t timerId) {
  if (!component || !timerEvent_) return;
  ScopedLock hold(ComponentLock());
  timer_.DropWhere([&](const BvEventQueueItem& item) {
    return item.component == component && item.message && item.message->event == timerEvent_ &&
           !item.message->args.empty() && uint32_t(item.message->args[0].GetUnsigned(0, false)) == timerId;
  });
}

void BvEventDispatcher::StopAnimation(BvCmpnt* component) {
  const BvEventCallback animation = animationCallback_.load();
  if (!component || !animation) return;
  ScopedLock hold(ComponentLock());
  timer_.DropWhere([&](const BvEventQueueItem& item) {
    // The running item's callback is cleared before it is called.
    return item.component == component && (item.callback == animation || item.firing == animation);
  });
}

void BvEventDispatcher::RemoveComponent(BvCmpnt* component) {
  ScopedLock hold(ComponentLock());
  BvCmpnt* root = host_.PanelRoot();
  const auto pick = [&](const BvEventQueueItem& item) {
    return !component || item.component == component || (!item.component && component == root);
  };
  message_.DropWhere(pick);
  broadcast_.DropWhere(pick);
  timer_.DropWhere(pick);
}
