// BlockStore: storage for many small objects that a thread makes one after
// the other (the instructions of a list as it compiles, the icons of a
// program as it loads), packed into shared blocks instead of one heap block
// each.
//
// Each thread fills a block of its own, each object taking the bytes it
// needs rounded up to the grain. A block goes back to the heap when the last
// of its objects is released, on whichever thread that happens, and the
// thread that filled it has moved on to a new one; an object released alone
// gives back nothing until then, so a block never holds more than it held
// when it was filled. An object larger than a block has a block of its own.
//
// A user whose objects are few (a record per macro of a program) gives a
// smaller first block, `kFirst`: each thread's blocks then start at that
// size and double, one block after another, up to `kBlock`, so that a thread
// that makes a few objects holds a few hundred bytes rather than a whole
// block. Every block is aligned to `kBlock` all the same, where its head is
// found from any object in it.
//
// Under the address checker the free bytes of a block and a released
// object's bytes are poisoned, so that a stale pointer into a block shows.
//
// `Tag` gives each user its own blocks and counts; the members are used from
// that user's one source file.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>

#if defined(__SANITIZE_ADDRESS__)
#define BV_BLOCKSTORE_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define BV_BLOCKSTORE_ASAN 1
#endif
#endif
#if defined(BV_BLOCKSTORE_ASAN)
#include <sanitizer/asan_interface.h>
#define BV_BLOCKSTORE_POISON(p, n) ASAN_POISON_MEMORY_REGION((p), (n))
#define BV_BLOCKSTORE_UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION((p), (n))
#else
#define BV_BLOCKSTORE_POISON(p, n) ((void)(p), (void)(n))
#define BV_BLOCKSTORE_UNPOISON(p, n) ((void)(p), (void)(n))
#endif

namespace bv {

template <class Tag, size_t kBlock, size_t kGrain, size_t kFirst = kBlock>
class BlockStore {
  static_assert((kBlock & (kBlock - 1)) == 0, "a block is aligned to its size, a power of two");
  static_assert((kGrain & (kGrain - 1)) == 0 && kGrain >= 8);
  static_assert((kFirst & (kFirst - 1)) == 0 && kFirst <= kBlock);

  // The head of a block: how many holds it has. Each object made in it is
  // one, and the thread filling it holds kFilling while it does, less one for
  // each object it makes there (so that making one needs no atomic step);
  // the block is freed by whoever drops the last hold.
  struct alignas(16) Head {
    std::atomic<uint64_t> holds;
    size_t bytes;  // of the block
  };
  static constexpr size_t kHead = sizeof(Head);
  // A block takes a little less than its size from the heap, so that the
  // heap's record of the block after it fits before the next aligned
  // address: blocks made one after the other then lie side by side. (One
  // of the full size leaves a free hole of about its own size before the
  // next, and a fresh page to touch for it.)
  static constexpr size_t kSlack = 64;
  static constexpr size_t kFill = kBlock - kSlack;
  static_assert(kFill >= 2 * kHead + kGrain);
  static_assert(kFirst - kSlack >= 2 * kHead + kGrain);
  static constexpr uint64_t kFilling = uint64_t(1) << 48;

  // The block the calling thread is filling; let go when the thread ends.
  struct Filling {
    char* block = nullptr;
    size_t used = 0;
    uint64_t made = 0;
    size_t fill = kFill;   // the bytes of the block being filled
    size_t next = kFirst;  // the size of the thread's next block
    void Release() {
      if (!block) return;
      char* b = block;
      block = nullptr;
      Drop(reinterpret_cast<Head*>(b), kFilling - made);
    }
    ~Filling() { Release(); }
  };

  static inline std::atomic<size_t> s_blocks{0};
  static inline thread_local Filling t_filling;

  // A block of `bytes` (a multiple of the block size) with the holds given.
  static char* NewBlock(size_t bytes, uint64_t holds) {
    void* b = nullptr;
    if (posix_memalign(&b, kBlock, bytes) != 0 || !b) throw std::bad_alloc();
    new (b) Head{holds, bytes};
    s_blocks.fetch_add(1, std::memory_order_relaxed);
    BV_BLOCKSTORE_POISON(static_cast<char*>(b) + kHead, bytes - kHead);
    return static_cast<char*>(b);
  }

  static void Drop(Head* head, uint64_t holds) noexcept {
    if (head->holds.fetch_sub(holds, std::memory_order_acq_rel) != holds) return;
    const size_t bytes = head->bytes;
    head->~Head();
    BV_BLOCKSTORE_UNPOISON(head, bytes);
    s_blocks.fetch_sub(1, std::memory_order_relaxed);
    std::free(head);
  }

 public:
  static constexpr size_t kBlockSize = kBlock;

  // Storage for an object of `size` bytes, aligned to the grain. Throws
  // std::bad_alloc.
  static void* Allocate(size_t size) {
    size = size ? (size + kGrain - 1) & ~(kGrain - 1) : kGrain;
    if (size > kFill - kHead) {
      if (size > SIZE_MAX - kHead) throw std::bad_alloc();
      char* b = NewBlock(kHead + size, 1);
      BV_BLOCKSTORE_UNPOISON(b + kHead, size);
      return b + kHead;
    }
    Filling& f = t_filling;
    if constexpr (kFirst == kBlock) {
      if (!f.block || f.used + size > kFill) {
        f.Release();
        f.block = NewBlock(kFill, kFilling);
        f.used = kHead;
        f.made = 0;
      }
    } else if (!f.block || f.used + size > f.fill) {
      f.Release();
      // The next size, or twice it until the object fits (a block of the
      // full size holds any object made here).
      size_t bytes = f.next;
      while (bytes - kSlack < kHead + size) bytes *= 2;
      f.block = NewBlock(bytes - kSlack, kFilling);
      f.fill = bytes - kSlack;
      f.next = bytes < kBlock ? 2 * bytes : kBlock;
      f.used = kHead;
      f.made = 0;
    }
    char* p = f.block + f.used;
    f.used += size;
    ++f.made;
    BV_BLOCKSTORE_UNPOISON(p, size);
    return p;
  }

  // As Allocate, null where Allocate throws.
  static void* TryAllocate(size_t size) noexcept {
    try {
      return Allocate(size);
    } catch (const std::bad_alloc&) {
      return nullptr;
    }
  }

  // Gives back storage that Allocate made; null does nothing. The `size`
  // bytes (0 when not known) are not used again: poisoned under the address
  // checker.
  static void Release(void* p, size_t size = 0) noexcept {
    if (!p) return;
    BV_BLOCKSTORE_POISON(p, size);
    Drop(reinterpret_cast<Head*>(uintptr_t(p) & ~uintptr_t(kBlock - 1)), 1);
  }

  // Gives back `count` objects that Allocate made in the block of `p` (one
  // of them) at once, as many Release calls of them would, none poisoned
  // (as with a size of 0).
  static void ReleaseInBlockOf(void* p, uint64_t count) noexcept {
    if (!p || count == 0) return;
    Drop(reinterpret_cast<Head*>(uintptr_t(p) & ~uintptr_t(kBlock - 1)), count);
  }

  // Blocks held by objects or by a thread filling them, for tests.
  static size_t BlocksInUse() { return s_blocks.load(std::memory_order_relaxed); }

  // The calling thread starts its next object in a new block, and lets its
  // current one go back once its objects are released.
  static void ReleaseCurrent() { t_filling.Release(); }
};

}  // namespace bv
