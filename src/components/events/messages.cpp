#include "components/events/messages.h"

#include <algorithm>
#include <mutex>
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

// The pool of spare messages. A thread keeps spares of its own: those it
// released itself, and a chain of up to kChain taken from the shared pool,
// which holds chains of spares. A thread that releases what others posted
// (a worker) hands its released ones on to the shared pool a chain at a
// time, and a thread with no spare left takes one chain: posters get their
// share of the pool kChain messages at a time, however many threads post,
// and the shared pool's lock is taken once per chain. The shared pool keeps
// at most about kMaxSpare messages; more are freed: that is enough for a
// broadcast over a panel of that many components, at about 200 bytes a
// spare. Under AddressSanitizer messages are freed at once, so that a use
// after release is still caught.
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
constexpr uint32_t kChain = 64;
// How many spares ahead of the one taken a thread asks for the lines of:
// a spare was mostly freed on another thread, and a post would otherwise
// wait for its line (its compare-exchange waits for every store before it).
constexpr size_t kAhead = 6;

using SpareChain = std::vector<BvEventMsg*>;

// The shared pool. Made once and never freed: threads hand their spares
// back to it as they end, also while the program exits.
struct SharedSpares {
  std::mutex mutex;
  std::vector<SpareChain> chains;
  // Messages in `chains`, read without the lock.
  std::atomic<uint32_t> count{0};

  // Keeps the chain, or frees it when the pool is full.
  void Put(SpareChain&& chain) {
    if (chain.empty()) return;
    if (count.load(std::memory_order_relaxed) < kMaxSpare) {
      const auto n = uint32_t(chain.size());
      std::lock_guard hold(mutex);
      chains.push_back(std::move(chain));
      count.fetch_add(n, std::memory_order_relaxed);
      return;
    }
    for (BvEventMsg* m : chain) delete m;
    chain.clear();
  }
  // A chain, or an empty list when the pool is empty.
  SpareChain Get() {
    if (count.load(std::memory_order_relaxed) == 0) return {};
    std::lock_guard hold(mutex);
    if (chains.empty()) return {};
    SpareChain chain = std::move(chains.back());
    chains.pop_back();
    count.fetch_sub(uint32_t(chain.size()), std::memory_order_relaxed);
    return chain;
  }
};

SharedSpares& Shared() {
  static SharedSpares* shared = new SharedSpares;
  return *shared;
}

// The spares of a thread, taken from the back; both lists go back to the
// shared pool when the thread ends, so that threads started for a burst of
// posts do not take the pool with them.
struct ThreadSpares {
  SpareChain ready;
  SpareChain released;

  void HandOn() {
    Shared().Put(std::move(released));
    // (A chain the full pool freed leaves its room here to fill again.)
    released.clear();
    released.reserve(kChain);
  }
  ~ThreadSpares() {
    Shared().Put(std::move(released));
    Shared().Put(std::move(ready));
  }
};
thread_local ThreadSpares tSpares;

}  // namespace

BvEventMsg* BvEventMsg::Take() {
  if (!kPooled) return new BvEventMsg;
  ThreadSpares& spares = tSpares;
  if (spares.ready.empty()) {
    if (!spares.released.empty())
      spares.ready.swap(spares.released);
    else if (SpareChain chain = Shared().Get(); !chain.empty())
      spares.ready = std::move(chain);
    else
      return new BvEventMsg;
    // The lines of the first ones are asked for at once; each take then
    // asks for the one kAhead further on.
    for (size_t i = 1; i < kAhead && i < spares.ready.size(); ++i)
      __builtin_prefetch(spares.ready[spares.ready.size() - 1 - i], 1);
  }
  BvEventMsg* message = spares.ready.back();
  spares.ready.pop_back();
  if (spares.ready.size() >= kAhead) __builtin_prefetch(spares.ready[spares.ready.size() - kAhead], 1);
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
  message->next = nullptr;
  ThreadSpares& spares = tSpares;
  spares.released.push_back(message);
  if (spares.released.size() >= kChain) spares.HandOn();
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
