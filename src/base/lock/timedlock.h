// The lock object of the whole program and its helpers.
//
// A TimedLock is a re-entrant lock with a timed try-enter and a list of
// threads that pass through it without taking it. A worker that runs on
// behalf of a thread which holds the lock and waits for that worker (a
// project load behind a modal progress window) marks itself on the lock so
// that it is not held back.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>  // std::adopt_lock_t for ScopedLock
#include <vector>

#include "platform/sys/sync.h"

#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define BELVOR_LOCK_TSAN 1
#endif
#endif
#if !defined(BELVOR_LOCK_TSAN) && defined(__SANITIZE_THREAD__)
#define BELVOR_LOCK_TSAN 1
#endif
#ifndef BELVOR_LOCK_TSAN
#define BELVOR_LOCK_TSAN 0
#endif
#if BELVOR_LOCK_TSAN
#include <sanitizer/tsan_interface.h>
#endif

class TimedLock {
 public:
  TimedLock() = default;
  ~TimedLock();
  TimedLock(const TimedLock&) = delete;
  TimedLock& operator=(const TimedLock&) = delete;

  // Blocks until the calling thread owns the lock; returns at once for a
  // thread that is let through. A thread that owns the lock already only
  // counts the entry.
  void Lock() {
    if (listed_.load(std::memory_order_relaxed) == 0) [[likely]] {
      const void* me = Caller();
      if (owner_.load(std::memory_order_relaxed) == me) {
        ++depth_;
        return;
      }
      // Under the thread checker the lock is taken as a wait (LockFirst),
      // so that the checker sees the lock order.
      if (!BELVOR_LOCK_TSAN && TakeFree()) [[likely]] {
        BecomeOwner(me);
        return;
      }
    }
    LockFirst();
  }
  // Leaves the lock once; does nothing for a thread that is let through or
  // that does not own the lock. The last leave lets it go.
  void Unlock() {
    if (listed_.load(std::memory_order_relaxed) == 0 && owner_.load(std::memory_order_relaxed) == Caller())
        [[likely]] {
      if (depth_ > 1) {
        --depth_;
        return;
      }
      LetGo();
      return;
    }
    UnlockLast();
  }
  // True when the calling thread may go on as owner (it then calls Unlock
  // once). Waits at most the time-out, woken as soon as the lock is let go;
  // with a time-out of 0 tries exactly once. The waiter counts as
  // contention (see Contended).
  bool TryEnter(uint32_t timeout_ms) {
    // The common case, a free lock tried by a thread that is not listed,
    // costs one compare-exchange.
    if (listed_.load(std::memory_order_relaxed) == 0) [[likely]] {
      const void* me = Caller();
      if (owner_.load(std::memory_order_relaxed) == me) {
        ++depth_;
        return true;
      }
      if (TryTake()) [[likely]] {
        BecomeOwner(me);
        return true;
      }
      if (timeout_ms == 0) return false;
    }
    return TryEnterCounted(timeout_ms, waiting_);
  }
  // As TryEnter for background work that takes the lock when it falls free
  // and does not ask the holder to let go: the wait does not count as
  // contention.
  bool TryEnterBehind(uint32_t timeout_ms);
  // Adds (on) or removes (off) the calling thread from the let-through list.
  void LetThrough(bool on);

  // For a wait that must not keep other threads out (a box the user
  // answers): the owner leaves the lock whatever its entries and answers
  // how many it had; 0, changing nothing, for a thread that does not own
  // it or is let through. EnterAgain takes the lock back with as many
  // entries (nothing for 0).
  uint32_t LeaveAll();
  void EnterAgain(uint32_t entries);
  // EnterAgain within a time-out: false, taking nothing, when the lock was
  // not had in time (true for 0 entries).
  bool TryEnterAgain(uint32_t entries, uint32_t timeout_ms);
  // Whether the calling thread owns the lock with exactly one entry (not
  // let through): no caller further out relies on holding it.
  bool HeldOnceByCaller() const {
    return listed_.load(std::memory_order_relaxed) == 0 && owner_.load(std::memory_order_relaxed) == Caller() &&
           depth_ == 1;
  }

  // Whether the calling thread owns the lock (a thread that is let through
  // does not).
  bool HeldByCaller() const { return owner_.load(std::memory_order_relaxed) == Caller(); }

  // Whether another thread is waiting in Lock or TryEnter. A holder that
  // can stop at a point of its choosing lets go when it sees this.
  bool Contended() const { return waiting_.load(std::memory_order_relaxed) != 0; }
  // Threads waiting in TryEnterBehind.
  uint32_t WaitingBehind() const { return behind_.load(std::memory_order_relaxed); }
  // Moves each time a thread takes the lock (not when its owner enters it
  // again): a waiter that finds the same count later knows that the hold
  // that kept it out goes on.
  uint64_t Holds() const { return holds_.load(std::memory_order_relaxed); }

  // For inspection: whether the switch is on and how many threads are listed.
  bool LetThroughOn() const;
  size_t LetThroughCount() const;

 private:
  // A mark that tells the calling thread from every other live thread.
  static const void* Caller() {
    static thread_local char mark;
    return &mark;
  }
  // Lock and Unlock for a thread that is let through or is not the owner
  // yet, and for a leave by a thread that does not own the lock.
  void LockFirst();
  void UnlockLast();
  // Takes the free lock: one compare-exchange of the state from free to
  // taken; false when it is taken.
  bool TakeFree() {
    uint32_t expected = kFree;
    return state_.compare_exchange_strong(expected, kTaken, std::memory_order_acquire, std::memory_order_relaxed);
  }
  // TakeFree as a try the thread checker is told of.
  bool TryTake() {
    BeforeTake(true);
    const bool taken = TakeFree();
    AfterTake(true, taken);
    return taken;
  }
  // Makes the calling thread the owner after it has taken the state: only
  // the owner writes its own mark into `owner_`, so a thread reads its mark
  // there exactly while it holds the lock, and the entries it adds need no
  // further synchronisation.
  void BecomeOwner(const void* me) {
    owner_.store(me, std::memory_order_relaxed);
    depth_ = 1;
    holds_.store(holds_.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
  }
  // The owner's last leave: clears the owner and frees the state, waking
  // one sleeper when there are any.
  void LetGo() {
    depth_ = 0;
    owner_.store(nullptr, std::memory_order_relaxed);
    BeforeLeave();
    if (state_.exchange(kFree, std::memory_order_release) == kSleepers) [[unlikely]]
      WakeOne();
    AfterLeave();
  }
  void WakeOne();
  // After a failed TakeFree: waits for the state until the time-out
  // (kNoLimit: without one), asleep until it is let go; true once the
  // caller has taken it.
  static constexpr uint32_t kNoLimit = 0xFFFFFFFFu;
  bool TakeWaiting(uint32_t timeout_ms);
  // Tell the thread checker of the lock's taking and leaving: it sees the
  // lock as one, with its order against other locks, rather than as the
  // atomics it is made of. Nothing in other builds. `attempt`: a try that
  // may fail rather than a wait.
#if BELVOR_LOCK_TSAN
  void BeforeTake(bool attempt) { __tsan_mutex_pre_lock(this, attempt ? __tsan_mutex_try_lock : 0); }
  void AfterTake(bool attempt, bool taken) {
    __tsan_mutex_post_lock(
        this, (attempt ? __tsan_mutex_try_lock : 0) | (taken ? 0 : __tsan_mutex_try_lock_failed), 0);
  }
  void BeforeLeave() { __tsan_mutex_pre_unlock(this, 0); }
  void AfterLeave() { __tsan_mutex_post_unlock(this, 0); }
#else
  void BeforeTake(bool) {}
  void AfterTake(bool, bool) {}
  void BeforeLeave() {}
  void AfterLeave() {}
#endif
  // Whether the calling thread is on the list. Only a thread itself adds
  // or removes its own entry, so while `listed_` reads 0 the caller is not
  // listed, whatever other threads do meanwhile: the common case takes one
  // relaxed load and neither the guard nor the thread id.
  bool CallerLetThrough();
  // A try that, while it waits, counts itself in `count` (waiting_ or behind_).
  bool TryEnterCounted(uint32_t timeout_ms, std::atomic<uint32_t>& count);

  // Free, taken, or taken with threads asleep on it (they wait on the
  // state word itself). Taken once by the owner, whose further entries are
  // counted in `depth_`.
  static constexpr uint32_t kFree = 0;
  static constexpr uint32_t kTaken = 1;
  static constexpr uint32_t kSleepers = 2;
  std::atomic<uint32_t> state_{kFree};
  // The owner's mark (see Caller), null while nobody holds the lock.
  std::atomic<const void*> owner_{nullptr};
  // The owner's entries; read and written by the owner alone.
  uint32_t depth_ = 0;
  bvsys::CriticalSection guard_;
  std::vector<uint32_t> threads_;
  std::atomic<uint32_t> listed_{0};
  // Threads that found the lock taken and wait for it.
  std::atomic<uint32_t> waiting_{0};
  std::atomic<uint32_t> behind_{0};
  // Written by each new owner only.
  std::atomic<uint64_t> holds_{0};
};

// Holds a TimedLock for the life of a block. Code that releases early calls
// Release() (or Unlock on the lock and clears `held` itself).
class ScopedLock {
 public:
  explicit ScopedLock(TimedLock& lock) : lock_(lock), held(true) { lock_.Lock(); }
  // Takes over a lock the caller has just entered.
  ScopedLock(TimedLock& lock, std::adopt_lock_t) : lock_(lock), held(true) {}
  ~ScopedLock() {
    if (held) lock_.Unlock();
  }
  ScopedLock(const ScopedLock&) = delete;
  ScopedLock& operator=(const ScopedLock&) = delete;

  void Release() {
    if (held) {
      held = false;
      lock_.Unlock();
    }
  }

 private:
  TimedLock& lock_;

 public:
  bool held;
};

// Lets go of a lock that the calling thread holds for the life of a block
// and takes it back, with the same entries, at the end; nothing when the
// thread does not hold it.
class ScopedLetGo {
 public:
  explicit ScopedLetGo(TimedLock* lock) : lock_(lock), entries_(lock ? lock->LeaveAll() : 0) {}
  ~ScopedLetGo() {
    if (entries_) lock_->EnterAgain(entries_);
  }
  ScopedLetGo(const ScopedLetGo&) = delete;
  ScopedLetGo& operator=(const ScopedLetGo&) = delete;
  // Whether the lock was held and is let go.
  bool LetGo() const { return entries_ != 0; }

 private:
  TimedLock* lock_;
  uint32_t entries_;
};

struct ThreadMarker {
  // Marks (on) or unmarks (off) the calling thread on `lock`.
  static void Mark(TimedLock& lock, bool on) { lock.LetThrough(on); }
};
