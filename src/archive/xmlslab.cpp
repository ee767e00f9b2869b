#include "archive/internal/xmlslab.h"

#include <cstdlib>
#include <mutex>
#include <type_traits>

#include "archive/xmltree.h"

namespace bvxml {

thread_local SlabHeap::Current SlabHeap::t_current;
thread_local bool SlabHeap::t_closed = false;
thread_local SlabHeap::Closer SlabHeap::t_closer;

namespace {

// The kept blocks, linked through their first bytes. Nothing here has a
// destructor to run (the mutex's is trivial), so that threads ending after
// the program's statics are gone may still free their trees; the lock is
// held for a few instructions once per block.
struct KeptBlock {
  KeptBlock* next;
};

struct KeptBlocks {
  std::mutex lock;
  KeptBlock* first = nullptr;
  size_t bytes = 0;
  size_t limit = SlabHeap::kDefaultCacheLimit;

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
static_assert(std::is_trivially_destructible_v<KeptBlocks>);

}  // namespace

// Hands unlinked blocks back to the heap (outside the lock).
void SlabHeap::FreeKept(void* blocks) noexcept {
  for (auto* b = static_cast<KeptBlock*>(blocks); b;) {
    KeptBlock* next = b->next;
    std::free(b);
    b = next;
  }
}

char* SlabHeap::TakeKept() noexcept {
  std::lock_guard<std::mutex> hold(g_kept.lock);
  KeptBlock* b = g_kept.first;
  if (b) {
    g_kept.first = b->next;
    g_kept.bytes -= BlockBytes();
  }
  return reinterpret_cast<char*>(b);
}

bool SlabHeap::Keep(char* memory) noexcept {
  std::lock_guard<std::mutex> hold(g_kept.lock);
  if (g_kept.bytes + BlockBytes() > g_kept.limit) return false;
  auto* b = reinterpret_cast<KeptBlock*>(memory);
  b->next = g_kept.first;
  g_kept.first = b;
  g_kept.bytes += BlockBytes();
  return true;
}

void SlabHeap::Trim() noexcept {
  KeptBlock* cut;
  {
    std::lock_guard<std::mutex> hold(g_kept.lock);
    cut = g_kept.CutTo(0);
  }
  FreeKept(cut);
}

void SlabHeap::EndDocument() noexcept {
  LetGoIfUnused();
  Current& c = t_current;
  const size_t taken = c.taken;
  c.taken = 0;
  if (taken == 0) return;
  KeptBlock* cut;
  {
    std::lock_guard<std::mutex> hold(g_kept.lock);
    const size_t used = taken <= g_kept.limit / BlockBytes() ? taken * BlockBytes() : 0;
    cut = g_kept.CutTo(used);
  }
  FreeKept(cut);
}

size_t SlabHeap::CachedBytes() noexcept {
  std::lock_guard<std::mutex> hold(g_kept.lock);
  return g_kept.bytes;
}

size_t SlabHeap::SetCacheLimit(size_t bytes) noexcept {
  KeptBlock* cut;
  size_t before;
  {
    std::lock_guard<std::mutex> hold(g_kept.lock);
    before = g_kept.limit;
    g_kept.limit = bytes;
    cut = g_kept.CutTo(bytes);
  }
  FreeKept(cut);
  return before;
}

}  // namespace bvxml

// Elements and attributes live in the slabs.
static_assert(alignof(XMLTokenNode) <= 8 && alignof(XMLTokenAttr) <= 8);
void* XMLTokenNode::operator new(size_t size) { return bvxml::SlabHeap::Get(size); }
void XMLTokenNode::operator delete(void* p, size_t size) noexcept { bvxml::SlabHeap::Put(p, size); }
void* XMLTokenAttr::operator new(size_t size) { return bvxml::SlabHeap::Get(size); }
void XMLTokenAttr::operator delete(void* p, size_t size) noexcept { bvxml::SlabHeap::Put(p, size); }
