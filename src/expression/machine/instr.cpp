#include "expression/machine/instr.h"

#include <cstdint>
#include <cstdlib>
#include <new>

// Built with the address checker (as GCC and Clang each tell it).
#if defined(__SANITIZE_ADDRESS__)
#define BVE_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define BVE_ASAN 1
#endif
#endif
#if defined(BVE_ASAN)
#include <sanitizer/asan_interface.h>
#define BVE_POISON(p, n) ASAN_POISON_MEMORY_REGION((p), (n))
#define BVE_UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION((p), (n))
#else
#define BVE_POISON(p, n) ((void)(p), (void)(n))
#define BVE_UNPOISON(p, n) ((void)(p), (void)(n))
#endif

namespace {

constexpr size_t kBlock = BVE_InstrStorage::kBlockSize;
constexpr size_t kGrain = 8;
static_assert(alignof(BVE_Instr) <= kGrain);

// The head of a block: how many holds it has. Each instruction made in it is
// one, and the thread filling it holds kFilling while it does, less one for
// each instruction it makes there (so that making one needs no atomic step);
// the block is freed by whoever drops the last hold.
struct alignas(16) BlockHead {
  std::atomic<uint64_t> holds;
};
constexpr size_t kHead = sizeof(BlockHead);
constexpr uint64_t kFilling = uint64_t(1) << 48;

std::atomic<size_t> g_blocks{0};

BlockHead* HeadOf(void* p) { return reinterpret_cast<BlockHead*>(uintptr_t(p) & ~uintptr_t(kBlock - 1)); }

// A block of `bytes` (a multiple of the block size) with the holds given.
char* NewBlock(size_t bytes, uint64_t holds) {
  void* b = std::aligned_alloc(kBlock, bytes);
  if (!b) throw std::bad_alloc();
  new (b) BlockHead{holds};
  g_blocks.fetch_add(1, std::memory_order_relaxed);
  BVE_POISON(static_cast<char*>(b) + kHead, bytes - kHead);
  return static_cast<char*>(b);
}

void Drop(BlockHead* head, uint64_t holds) {
  if (head->holds.fetch_sub(holds, std::memory_order_acq_rel) != holds) return;
  head->~BlockHead();
  BVE_UNPOISON(head, kBlock);
  g_blocks.fetch_sub(1, std::memory_order_relaxed);
  std::free(head);
}

// The block the thread is filling.
struct Filling {
  char* block = nullptr;
  size_t used = 0;
  uint64_t made = 0;

  void Release() {
    if (!block) return;
    char* b = block;
    block = nullptr;
    Drop(reinterpret_cast<BlockHead*>(b), kFilling - made);
  }
  ~Filling() { Release(); }
};
thread_local Filling t_filling;

}  // namespace

void* BVE_Instr::operator new(size_t size) {
  size = (size + kGrain - 1) & ~(kGrain - 1);
  if (size > kBlock - kHead) {
    // An instruction larger than a block has a block of its own.
    const size_t bytes = (kHead + size + kBlock - 1) & ~(kBlock - 1);
    char* b = NewBlock(bytes, 1);
    BVE_UNPOISON(b + kHead, size);
    return b + kHead;
  }
  Filling& f = t_filling;
  if (!f.block || f.used + size > kBlock) {
    f.Release();
    f.block = NewBlock(kBlock, kFilling);
    f.used = kHead;
    f.made = 0;
  }
  char* p = f.block + f.used;
  f.used += size;
  ++f.made;
  BVE_UNPOISON(p, size);
  return p;
}

void BVE_Instr::operator delete(void* p, size_t size) noexcept {
  if (!p) return;
  BlockHead* head = HeadOf(p);
  // The instruction's bytes are not used again: poisoned, a stale pointer
  // to it shows under the address checker.
  BVE_POISON(p, size);
  Drop(head, 1);
}

size_t BVE_InstrStorage::BlocksInUse() { return g_blocks.load(std::memory_order_relaxed); }

void BVE_InstrStorage::ReleaseCurrent() { t_filling.Release(); }
