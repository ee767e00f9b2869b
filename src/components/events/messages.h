// The messages of event deliveries and the component manager's message
// builder: a message carries an event with its typed argument values to
// one component. The builder makes messages from format letters or
// argument arrays and keeps, under the message-queue lock, every
// component's queued messages and pending native bits.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <vector>

#include "base/lock/timedlock.h"
#include "expression/values/var.h"

class BvCmpnt;
class BvEventObject;

namespace bvcmp {

// The most arguments a message carries.
inline constexpr uint32_t kMaxEventArgs = 8;

}  // namespace bvcmp

// One value of an argument list read by format letters (see BuildMessage).
// It keeps the bits of what it was made from; the letter says how they are
// read.
class BvEventArg {
 public:
  BvEventArg(int32_t v) : bits_(uint32_t(v)) {}
  BvEventArg(uint32_t v) : bits_(v) {}
  BvEventArg(float v) {
    uint32_t b;
    std::memcpy(&b, &v, 4);
    bits_ = b;
  }
  BvEventArg(double v) { std::memcpy(&bits_, &v, 8); }
  BvEventArg(const char* text) : text_(text) {}
  BvEventArg(const wchar_t* text) : wide_(text) {}

  int32_t Signed() const { return int32_t(uint32_t(bits_)); }
  uint32_t Unsigned() const { return uint32_t(bits_); }
  float Single() const {
    const uint32_t b = uint32_t(bits_);
    float f;
    std::memcpy(&f, &b, 4);
    return f;
  }
  double Double() const {
    double d;
    std::memcpy(&d, &bits_, 8);
    return d;
  }
  // The bits the value keeps, and a number value made from them.
  uint64_t Bits() const { return bits_; }
  static BvEventArg FromBits(uint64_t bits) {
    BvEventArg arg(0u);
    arg.bits_ = bits;
    return arg;
  }
  const char* Text() const { return text_; }
  const wchar_t* Wide() const { return wide_; }

 private:
  uint64_t bits_ = 0;
  const char* text_ = nullptr;
  const wchar_t* wide_ = nullptr;
};

using BvEventArgs = std::initializer_list<BvEventArg>;

// One event delivery with its values. The result variable belongs to the
// sender; the arguments belong to the message.
//
// Messages come from a pool of spares and go back to it by Release (never
// by delete): posts are made on many threads and freed on the workers, and
// a spare keeps the room of its argument list, so that a post of scalar
// values touches no heap. A message may have several holders (Share): the
// steps of one queued broadcast read one message, which is read only while
// shared and goes back to the pool with its last holder.
//
// What a post writes (the links, the event, the sender, the holder count
// and up to one packed value) lies in the first cache line of the message:
// a spare last freed by another thread costs the poster that one line.
struct alignas(64) BvEventMsg {
  BvEventMsg() = default;
  BvEventMsg(const BvEventMsg&) = delete;
  BvEventMsg& operator=(const BvEventMsg&) = delete;

  BvEventMsg* next = nullptr;
  BvEventObject* event = nullptr;  // null for a callback's message
  BvCmpnt* target = nullptr;
  BVE_Var* result = nullptr;
  uint32_t sender = 0;

 private:
  mutable std::atomic<uint32_t> holders_{1};
  // Packed values: the format letter of each and the bits of its value.
  mutable uint32_t packedCount_ = 0;
  char packedLetters_[bvcmp::kMaxEventArgs] = {};
  uint64_t packedBits_[bvcmp::kMaxEventArgs] = {};

 public:
  // The argument values. A posted message may keep its scalar values
  // packed until they are first read through ArgCount or Args, which make
  // them on the thread that handles it; read `args` itself only on a
  // message that was not posted, or after one of those calls.
  mutable std::vector<BVE_Var> args;

  uint32_t ArgCount() const {
    Unpack();
    return uint32_t(args.size());
  }
  BVE_Var* Args() {
    Unpack();
    return args.empty() ? nullptr : args.data();
  }
  const BVE_Var* Args() const {
    Unpack();
    return args.empty() ? nullptr : args.data();
  }
  // The integer value of the result variable; 0 without message or variable.
  static uint32_t GetResult(const BvEventMsg* message);

  // A message for the target: result set to unsigned 0 when given, then
  // one argument per "%" letter: d signed; u, x, h unsigned; f a float
  // value; F, e a double; c a narrow text; s, w a wide text. Another letter
  // takes a position and no value; at most 8 positions are read, and a
  // value missing from the list gives a zero or empty argument.
  static BvEventMsg* Build(BvCmpnt* target, uint32_t sender, BvEventObject* event, BVE_Var* result,
                           const char* formats, BvEventArgs values);
  // As Build, keeping number values packed until they are read (see
  // `args`): a posting thread leaves making them to the worker that runs
  // the message. For a message with one holder that is read by one thread
  // at a time.
  static BvEventMsg* BuildPacked(BvCmpnt* target, uint32_t sender, BvEventObject* event, BVE_Var* result,
                                 const char* formats, BvEventArgs values);
  // As Build with the first 8 values of an argument array.
  static BvEventMsg* BuildArgs(BvCmpnt* target, uint32_t sender, BvEventObject* event, BVE_Var* result,
                               uint32_t count, const BVE_Var* args);

  // One more holder of the message, which stays read only until all but
  // one have released it.
  static BvEventMsg* Share(const BvEventMsg& message);
  // Drops one holder; the last puts the message back in the pool. Null is
  // ignored.
  static void Release(BvEventMsg* message);
  // An empty message from the pool, with one holder.
  static BvEventMsg* Take();

 private:
  static BvEventMsg* BuildWith(BvCmpnt* target, uint32_t sender, BvEventObject* event, BVE_Var* result,
                               const char* formats, BvEventArgs values, bool pack);
  void Unpack() const {
    if (packedCount_ != 0) [[unlikely]]
      UnpackNow();
  }
  // Makes the packed values into `args` (empty until then).
  void UnpackNow() const;
};

// Releases a message held by a std::unique_ptr.
struct BvEventMsgRelease {
  void operator()(BvEventMsg* message) const { BvEventMsg::Release(message); }
};
using BvEventMsgPtr = std::unique_ptr<BvEventMsg, BvEventMsgRelease>;

// The component manager's message builder for deliveries to single
// components. A component's queued messages and pending native bits change
// only under the message-queue lock, which is taken last and only for one
// list or bit operation. Building and freeing a message touch nothing
// shared, so they take no lock.
class BvEventMessages {
 public:
  BvEventMessages() = default;
  BvEventMessages(const BvEventMessages&) = delete;
  BvEventMessages& operator=(const BvEventMessages&) = delete;

  TimedLock& MessageQueueLock() { return queueLock_; }

  BvEventMsg* BuildMessage(BvCmpnt* target, uint32_t sender, BvEventObject* event, BVE_Var* result,
                           const char* formats, BvEventArgs values) {
    return BvEventMsg::Build(target, sender, event, result, formats, values);
  }
  BvEventMsg* BuildPostedMessage(BvCmpnt* target, uint32_t sender, BvEventObject* event, const char* formats,
                                 BvEventArgs values) {
    return BvEventMsg::BuildPacked(target, sender, event, nullptr, formats, values);
  }
  BvEventMsg* BuildMessageArgs(BvCmpnt* target, uint32_t sender, BvEventObject* event, BVE_Var* result,
                               uint32_t count, const BVE_Var* args) {
    return BvEventMsg::BuildArgs(target, sender, event, result, count, args);
  }
  void ReleaseMessage(BvEventMsg* message) { BvEventMsg::Release(message); }

  // Appends the message to the component's queued list (PushQueued is the
  // same operation).
  void AppendPending(BvCmpnt* component, BvEventMsg* message);
  void PushQueued(BvCmpnt* component, BvEventMsg* message) { AppendPending(component, message); }
  // False when all the bits are set already; else sets them.
  bool TestAndSetPending(BvCmpnt* component, uint32_t bits);
  // Unlinks the head of the component's queued list (null when empty).
  BvEventMsg* TakeQueued(BvCmpnt* component);
  void ClearPending(BvCmpnt* component, uint32_t bits);
  uint32_t GetPending(BvCmpnt* component);
  bool HasNoQueued(BvCmpnt* component);

 private:
  TimedLock queueLock_;
};
