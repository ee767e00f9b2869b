#include "flowchart/model/modelstorage.h"

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>

// Built with the address checker (as GCC and Clang each tell it).
#if defined(__SANITIZE_ADDRESS__)
#define BV_MODEL_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define BV_MODEL_ASAN 1
#endif
#endif

namespace bvflow {

namespace {

constexpr size_t kBlock = ModelStorage::kBlockSize;
constexpr size_t kGrain = 16;

// The head of a block: how many holds it has. Each object made in it is one,
// and the thread filling it holds kFilling while it does, less one for each
// object it makes there (so that making one needs no atomic step); the block
// is freed by whoever drops the last hold.
struct alignas(kGrain) BlockHead {
  std::atomic<uint64_t> holds;
};
constexpr size_t kHead = sizeof(BlockHead);
constexpr uint64_t kFilling = uint64_t(1) << 48;

std::atomic<size_t> g_blocks{0};

[[maybe_unused]] BlockHead* HeadOf(void* p) {
  return reinterpret_cast<BlockHead*>(uintptr_t(p) & ~uintptr_t(kBlock - 1));
}

// A block of `bytes` (a multiple of the block size) with the holds given.
[[maybe_unused]] char* NewBlock(size_t bytes, uint64_t holds) {
  void* b = std::aligned_alloc(kBlock, bytes);
  if (!b) throw std::bad_alloc();
  new (b) BlockHead{holds};
  g_blocks.fetch_add(1, std::memory_order_relaxed);
  return static_cast<char*>(b);
}

[[maybe_unused]] void Drop(BlockHead* head, uint64_t holds) {
  if (head->holds.fetch_sub(holds, std::memory_order_acq_rel) != holds) return;
  head->~BlockHead();
  std::free(head);
  g_blocks.fetch_sub(1, std::memory_order_relaxed);
}

// The block the calling thread is filling; let go when the thread ends.
struct Filling {
  char* block = nullptr;
  size_t used = 0;
  uint64_t made = 0;
  void Release() {
    if (!block) return;
    Drop(reinterpret_cast<BlockHead*>(block), kFilling - made);
    block = nullptr;
  }
  ~Filling() { Release(); }
};
thread_local Filling t_filling;

}  // namespace

#if defined(BV_MODEL_ASAN)

void* ModelStorage::Allocate(size_t size) { return ::operator new(size); }
void ModelStorage::Release(void* p) noexcept { ::operator delete(p); }
void ModelStorage::ReleaseCurrent() {}
bool ModelStorage::Pooled() { return false; }

#else

void* ModelStorage::Allocate(size_t size) {
  size = size ? (size + kGrain - 1) & ~(kGrain - 1) : kGrain;
  if (size > kBlock - kHead) {
    // An object larger than a block has a block of its own.
    if (size > SIZE_MAX - kHead - kBlock) throw std::bad_alloc();
    const size_t bytes = (kHead + size + kBlock - 1) & ~(kBlock - 1);
    return NewBlock(bytes, 1) + kHead;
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
  return p;
}

void ModelStorage::Release(void* p) noexcept {
  if (p) Drop(HeadOf(p), 1);
}

void ModelStorage::ReleaseCurrent() { t_filling.Release(); }

bool ModelStorage::Pooled() { return true; }

#endif

void* ModelStorage::TryAllocate(size_t size) noexcept {
  try {
    return Allocate(size);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

size_t ModelStorage::BlocksInUse() { return g_blocks.load(std::memory_order_relaxed); }

}  // namespace bvflow
