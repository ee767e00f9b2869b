#include "archive/internal/xmlslab.h"

#include <algorithm>
#include <thread>

#include "archive/xmlmemory.h"
#include "archive/xmltree.h"

namespace bvxml {

thread_local SlabHeap::Current SlabHeap::t_current;
thread_local bool SlabHeap::t_closed = false;
thread_local SlabHeap::Closer SlabHeap::t_closer;

namespace {

// The kept blocks, linked through their first bytes. Nothing here has a
// destructor, so that threads ending after the program's statics are gone
// may still free their trees; the lock is held for a few instructions once
// per block.
struct KeptBlock {
  KeptBlock* next;
};

struct KeptBlocks {
  std::atomic<bool> busy{false};
  KeptBlock* first = nullptr;
  size_t bytes = 0;
  size_t limit = SlabHeap::kDefaultCacheLimit;

  void Lock() noexcept {
    while (busy.exchange(true, std::memory_order_acquire)) std::this_thread::yield();
  }
  void Unlock() noexcept { busy.store(false, std::memory_order_release); }
  // Unlinks kept blocks until at most `keep` bytes are kept; returns them.
  KeptBlock* CutTo(size_t keep) noexcept {
    KeptBlock* cut = nullptr;
    while (first && bytes > keep) {
      KeptBlock* b = first;
      first = b->next;
      b->next = cut;
      cut = b;
      bytes -= SlabHeap::BlockBytes();
    }
    return cut;
  }
};

constinit KeptBlocks g_kept;

}  // namespace

// Hands unlinked blocks back to the heap (outside the lock).
void SlabHeap::FreeKept(void* blocks) noexcept {
  for (auto* b = static_cast<KeptBlock*>(blocks); b;) {
    KeptBlock* next = b->next;
    ::operator delete(static_cast<void*>(b), std::align_val_t(kSlabSize));
    b = next;
  }
}

char* SlabHeap::TakeKept() noexcept {
  g_kept.Lock();
  KeptBlock* b = g_kept.first;
  if (b) {
    g_kept.first = b->next;
    g_kept.bytes -= BlockBytes();
  }
  g_kept.Unlock();
  return reinterpret_cast<char*>(b);
}

bool SlabHeap::Keep(char* memory) noexcept {
  g_kept.Lock();
  const bool room = g_kept.bytes + BlockBytes() <= g_kept.limit;
  if (room) {
    auto* b = reinterpret_cast<KeptBlock*>(memory);
    b->next = g_kept.first;
    g_kept.first = b;
    g_kept.bytes += BlockBytes();
  }
  g_kept.Unlock();
  return room;
}

void SlabHeap::Trim() noexcept {
  g_kept.Lock();
  KeptBlock* cut = g_kept.CutTo(0);
  g_kept.Unlock();
  FreeKept(cut);
}

size_t SlabHeap::CachedBytes() noexcept {
  g_kept.Lock();
  const size_t bytes = g_kept.bytes;
  g_kept.Unlock();
  return bytes;
}

size_t SlabHeap::SetCacheLimit(size_t bytes) noexcept {
  g_kept.Lock();
  const size_t before = g_kept.limit;
  g_kept.limit = bytes;
  KeptBlock* cut = g_kept.CutTo(bytes);
  g_kept.Unlock();
  FreeKept(cut);
  return before;
}

}  // namespace bvxml

void XmlReleaseKeptTreeMemory() noexcept { bvxml::SlabHeap::Trim(); }

// Elements and attributes live in the slabs.
void* XMLTokenNode::operator new(size_t size) { return bvxml::SlabHeap::Get(size); }
void XMLTokenNode::operator delete(void* p, size_t size) noexcept { bvxml::SlabHeap::Put(p, size); }
void* XMLTokenAttr::operator new(size_t size) { return bvxml::SlabHeap::Get(size); }
void XMLTokenAttr::operator delete(void* p, size_t size) noexcept { bvxml::SlabHeap::Put(p, size); }
