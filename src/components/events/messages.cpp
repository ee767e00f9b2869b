#include "components/events/messages.h"

#include <algorithm>
#include <string>
#include <utility>

#include "base/text/convert.h"
#include "components/model/cmpnt.h"

uint32_t BvEventMsg::GetResult(const BvEventMsg* message) {
  if (!message || !message->result) return 0;
  return uint32_t(message->result->GetUnsigned(0, false));
}

namespace {

// Appends the argument of a format letter, made in place in the message's
// list; false for a letter that names none.
bool AppendArgument(char letter, const BvEventArg* value, std::vector<BVE_Var>& args) {
  static const BvEventArg kNone(0u);
  const BvEventArg& v = value ? *value : kNone;
  switch (letter) {
    case 'd':
      args.emplace_back(int(v.Signed()));
      return true;
    case 'u':
    case 'x':
    case 'h':
      args.emplace_back(unsigned(v.Unsigned()));
      return true;
    case 'f':
      args.emplace_back(v.Single());
      return true;
    case 'F':
    case 'e':
      args.emplace_back(v.Double());
      return true;
    case 'c':
      args.emplace_back(std::string(v.Text() ? v.Text() : ""));
      return true;
    case 's':
    case 'w':
      args.emplace_back(v.Wide() ? Utf16ToUtf8(v.Wide()) : std::string());
      return true;
    default:
      return false;
  }
}

// Letters whose value is a number: made from its bits alone.
bool NumberLetter(char letter) {
  switch (letter) {
    case 'd':
    case 'u':
    case 'x':
    case 'h':
    case 'f':
    case 'F':
    case 'e':
      return true;
    default:
      return false;
  }
}

BvEventMsg* NewMessage(BvCmpnt* target, uint32_t sender, BvEventObject* event, BVE_Var* result) {
  BvEventMsg* message = BvEventMsg::Take();
  message->event = event;
  message->target = target;
  message->sender = sender;
  message->result = result;
  if (result) *result = BVE_Var(0u);
  return message;
}

// The pool of spare messages. Released messages reach one shared stack in
// chains (a compare-exchange that only ever adds; see ThreadSpares); a
// thread that has no spare of its own takes the whole stack at once by an
// exchange, so no two threads race to unlink the same message. The shared stack keeps about
// kMaxSpare messages; more are freed: that is enough for a broadcast over
// a panel of that many components, at about 200 bytes a spare. Under
// AddressSanitizer messages are freed at once, so that a use after release
// is still caught.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kPooled = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kPooled = false;
#else
constexpr bool kPooled = true;
#endif
#else
constexpr bool kPooled = true;
#endif

constexpr uint32_t kMaxSpare = 16384;

std::atomic<BvEventMsg*> gSpare{nullptr};
// Messages on the shared stack: counted after a push and cleared after a
// take, so it may run a little high, never without bound.
std::atomic<uint32_t> gSpareCount{0};

// Puts a chain of spares on the shared stack.
void Push(BvEventMsg* first, BvEventMsg* last) {
  last->next = gSpare.load(std::memory_order_relaxed);
  while (!gSpare.compare_exchange_weak(last->next, first, std::memory_order_release, std::memory_order_relaxed)) {
  }
}

// The spares of a thread: those it took from the shared stack, with about
// their number, and those it released itself since. A thread takes its own
// released ones before it looks at the shared stack, and hands them on to
// that stack kHandOn at a time with one exchange: a worker that frees what
// others posted touches the shared stack once per kHandOn messages rather
// than for each. Both go back whole when the thread ends, so that threads
// started for a burst of posts do not take the pool with them.
constexpr uint32_t kHandOn = 64;

struct ThreadSpares {
  BvEventMsg* head = nullptr;
  uint32_t count = 0;
  BvEventMsg* released = nullptr;
  BvEventMsg* releasedLast = nullptr;
  uint32_t releasedCount = 0;

  void HandOn() {
    if (!released) return;
    Push(released, releasedLast);
    gSpareCount.fetch_add(releasedCount, std::memory_order_relaxed);
    released = releasedLast = nullptr;
    releasedCount = 0;
  }
  ~ThreadSpares() {
    HandOn();
    if (!head) return;
    // The chain goes back whole in place of what the stack holds then,
    // which is put on top of it.
    BvEventMsg* theirs = gSpare.exchange(std::exchange(head, nullptr), std::memory_order_acq_rel);
    gSpareCount.fetch_add(count, std::memory_order_relaxed);
    if (!theirs) return;
    BvEventMsg* last = theirs;
    while (last->next) last = last->next;
    Push(theirs, last);
  }
};
thread_local ThreadSpares tSpares;

}  // namespace

BvEventMsg* BvEventMsg::Take() {
  if (!kPooled) return new BvEventMsg;
  ThreadSpares& spares = tSpares;
  if (!spares.head) {
    if (spares.released) {
      spares.head = std::exchange(spares.released, nullptr);
      spares.count = std::exchange(spares.releasedCount, 0);
      spares.releasedLast = nullptr;
    } else if (gSpare.load(std::memory_order_relaxed)) {
      spares.head = gSpare.exchange(nullptr, std::memory_order_acquire);
      spares.count = gSpareCount.exchange(0, std::memory_order_relaxed);
    }
  }
  BvEventMsg* message = spares.head;
  if (!message) return new BvEventMsg;
  spares.head = message->next;
  if (spares.count) --spares.count;
  message->next = nullptr;
  message->holders_.store(1, std::memory_order_relaxed);
  return message;
}

BvEventMsg* BvEventMsg::Share(const BvEventMsg& message) {
  message.holders_.fetch_add(1, std::memory_order_relaxed);
  return const_cast<BvEventMsg*>(&message);
}

void BvEventMsg::Release(BvEventMsg* message) {
  if (!message || message->holders_.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
  if (!kPooled) {
    delete message;
    return;
  }
  // The argument list keeps its room; texts and arrays are freed now.
  message->args.clear();
  message->packedCount_ = 0;
  message->event = nullptr;
  message->target = nullptr;
  message->sender = 0;
  message->result = nullptr;
  if (gSpareCount.load(std::memory_order_relaxed) >= kMaxSpare) {
    delete message;
    return;
  }
  ThreadSpares& spares = tSpares;
  message->next = spares.released;
  if (!spares.released) spares.releasedLast = message;
  spares.released = message;
  if (++spares.releasedCount >= kHandOn) spares.HandOn();
}

BvEventMsg* BvEventMsg::Build(BvCmpnt* target, uint32_t sender, BvEventObject* event, BVE_Var* result,
                              const char* formats, BvEventArgs values) {
  return BuildWith(target, sender, event, result, formats, values, false);
}

BvEventMsg* BvEventMsg::BuildPacked(BvCmpnt* target, uint32_t sender, BvEventObject* event, BVE_Var* result,
                                    const char* formats, BvEventArgs values) {
  return BuildWith(target, sender, event, result, formats, values, true);
}

BvEventMsg* BvEventMsg::BuildWith(BvCmpnt* target, uint32_t sender, BvEventObject* event, BVE_Var* result,
                                  const char* formats, BvEventArgs values, bool pack) {
  BvEventMsg* message = NewMessage(target, sender, event, result);
  const BvEventArg* next = values.begin();
  uint32_t positions = 0;
  for (const char* p = formats; p && *p && positions < bvcmp::kMaxEventArgs; ++p) {
    if (*p != '%' || !p[1]) continue;
    const char letter = *++p;
    ++positions;
    const BvEventArg* value = next != values.end() ? next : nullptr;
    if (pack) {
      if (NumberLetter(letter)) {
        message->packedLetters_[message->packedCount_] = letter;
        message->packedBits_[message->packedCount_] = value ? value->Bits() : 0;
        ++message->packedCount_;
        if (value) ++next;
        continue;
      }
      // A text is made now, after the numbers before it.
      message->Unpack();
      pack = false;
    }
    if (AppendArgument(letter, value, message->args) && value) ++next;
  }
  return message;
}

void BvEventMsg::UnpackNow() const {
  // A spare message keeps the room of its list: mostly nothing to reserve.
  if (args.capacity() < args.size() + packedCount_) args.reserve(args.size() + packedCount_);
  for (uint32_t i = 0; i < packedCount_; ++i) {
    const BvEventArg value = BvEventArg::FromBits(packedBits_[i]);
    // The number letters, as AppendArgument makes them.
    switch (packedLetters_[i]) {
      case 'd':
        args.emplace_back(int(value.Signed()));
        break;
      case 'f':
        args.emplace_back(value.Single());
        break;
      case 'F':
      case 'e':
        args.emplace_back(value.Double());
        break;
      default:  // u, x, h
        args.emplace_back(unsigned(value.Unsigned()));
        break;
    }
  }
  packedCount_ = 0;
}

BvEventMsg* BvEventMsg::BuildArgs(BvCmpnt* target, uint32_t sender, BvEventObject* event, BVE_Var* result,
                                  uint32_t count, const BVE_Var* args) {
  BvEventMsg* message = NewMessage(target, sender, event, result);
  if (args) message->args.assign(args, args + std::min(count, bvcmp::kMaxEventArgs));
  return message;
}

void BvEventMessages::AppendPending(BvCmpnt* component, BvEventMsg* message) {
  ScopedLock hold(queueLock_);
  message->next = nullptr;
  if (component->queuedTail_)
    component->queuedTail_->next = message;
  else
    component->queuedHead_ = message;
  component->queuedTail_ = message;
}

bool BvEventMessages::TestAndSetPending(BvCmpnt* component, uint32_t bits) {
  ScopedLock hold(queueLock_);
  if ((component->pendingNative_ & bits) == bits) return false;
  component->pendingNative_ |= bits;
  return true;
}

BvEventMsg* BvEventMessages::TakeQueued(BvCmpnt* component) {
  ScopedLock hold(queueLock_);
  BvEventMsg* head = component->queuedHead_;
  if (head) {
    component->queuedHead_ = head->next;
    if (component->queuedTail_ == head) component->queuedTail_ = nullptr;
    head->next = nullptr;
  }
  return head;
}

void BvEventMessages::ClearPending(BvCmpnt* component, uint32_t bits) {
  ScopedLock hold(queueLock_);
  component->pendingNative_ &= ~bits;
}

uint32_t BvEventMessages::GetPending(BvCmpnt* component) {
  ScopedLock hold(queueLock_);
  return component->pendingNative_;
}

bool BvEventMessages::HasNoQueued(BvCmpnt* component) {
  ScopedLock hold(queueLock_);
  return component->queuedHead_ == nullptr;
}
