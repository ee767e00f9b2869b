// The slab allocator of XML elements and attributes (see SlabHeap). Internal
// to the archive layer: the tree's operator new and delete and the freeing of
// whole subtrees use it.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>

namespace bvxml {

#if defined(__SANITIZE_ADDRESS__)
#define BELVOR_XML_PLAIN_HEAP 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define BELVOR_XML_PLAIN_HEAP 1
#endif
#endif

// Elements, attributes and their values are carved in order from slabs of
// kSlabSize bytes: trees are built by the million when projects load, and one
// heap block per element and attribute made both building and freeing them
// slow (and the next tree's blocks scattered over the heap). Each thread
// carves from its own current slab; any thread may free. A slab counts its
// live objects and is done with when the last one is freed and its thread has
// moved on to another slab. A slab therefore stays while any object in it
// lives.
//
// Slabs are taken kSlabsPerBlock at a time from one aligned heap block (an
// aligned allocation per slab cost as much as the tree's whole building); a
// block counts its slabs the same way and goes back to the heap when its last
// slab is done with. A block stays below the size the heap serves from
// mappings of their own (128 KB unless the heap has raised it), so that it
// comes from the heap's own pages: a tree freed while a load goes on leaves
// its pages, already touched, to the objects the load makes next, where a
// mapping of its own would be unmapped and the next block faulted in afresh,
// page by page and zeroed. Blocks are small (two slabs) for the same reason:
// the next document's tree finds room in the gaps the objects that stay
// leave in a freed panel or program, where a larger block needed a larger
// gap and took fresh pages instead. Built from the end of the heap, blocks
// lie side by side with nothing between them (see kHeapRecord).
//
// Blocks whose slabs are all done with are kept for the trees that follow,
// up to a small limit (kDefaultCacheLimit, see SetCacheLimit), enough for
// the small documents a project reads one after another; the rest go back to
// the heap, for whatever the program makes next, rather than being held for
// a next large tree that may never come. Blocks come from the heap only when
// none is kept, so the kept ones never come to more than the largest
// footprint trees have had at once; Trim hands them all back. When a
// document is done with (EndDocument), what is kept is cut to what reading
// it took: the blocks a small document took serve the next one as well,
// while a document whose tree took more than the limit leaves nothing kept,
// since what it loads (a program, a panel) is large beside the kept blocks
// and takes the freed memory from the heap anyway.
//
// Under AddressSanitizer every object is a heap block of its own, so that
// use after free is still caught.
class SlabHeap {
 public:
  // Bytes of freed blocks kept at most: 64 KB, two blocks, the tree of one
  // of the small documents a project reads by the hundred one after another
  // (a tree takes about four times its text). A larger tree's blocks go back
  // to the heap, which gives them to the objects made after it (a loaded
  // program or panel) and to the next tree at the cost of one allocation a
  // block: what is kept here is held whatever the program does next, and
  // stays small beside what a user loads, however small that is.
  static constexpr size_t kDefaultCacheLimit = size_t{64} << 10;
  // Hands every kept block back to the heap.
  static void Trim() noexcept;
  // Bytes of freed blocks kept now.
  static size_t CachedBytes() noexcept;
  // Sets the bytes kept at most, handing back what is kept beyond them;
  // returns the limit before.
  static size_t SetCacheLimit(size_t bytes) noexcept;
  // Bytes of one block.
  static constexpr size_t BlockBytes() { return kSlabsPerBlock * kSlabSize; }
  // Hands the calling thread's slab and block over to their objects when no
  // object carved from the slab lives (the thread's trees were freed), so
  // that the block goes back with its last slab like any other, kept or to
  // the heap, rather than waiting whole for the thread's next tree. A thread
  // that has a tree still carved in its slab keeps carving there.
  static void LetGoIfUnused() noexcept {
#ifndef BELVOR_XML_PLAIN_HEAP
    Current& c = t_current;
    if (!c.slab || c.slab->live.load(std::memory_order_acquire) != kCarving - c.carved) return;
    c.Retire();
    c.RetireBlock();
#endif
  }
  // The calling thread is done with a document it read (its tree is freed,
  // or kept elsewhere): lets the thread's slab go as LetGoIfUnused does,
  // then cuts the kept blocks to the blocks the thread took since it last
  // ended a document (none when they came to more than the limit). A
  // thread that took no block since (its document fitted in the slab it was
  // carving, or it wrote one) leaves them as they are.
  static void EndDocument() noexcept;

  static void* Get(size_t size) {
#ifdef BELVOR_XML_PLAIN_HEAP
    return ::operator new(size);
#else
    if (size > kMaxObject) return ::operator new(size);
    size = (size + kAlign - 1) & ~(kAlign - 1);
    if (t_closed) {
      // The thread is ending: a slab of its own for this one object.
      Slab* slab = NewSlab();
      slab->live.store(1, std::memory_order_relaxed);
      return reinterpret_cast<char*>(slab) + kHeader;
    }
    Current& c = t_current;
    if (!c.slab || static_cast<size_t>(c.end - c.next) < size) c.Replace();
    void* p = c.next;
    c.next += size;
    ++c.carved;
    return p;
#endif
  }

  static void Put(void* p, size_t size) noexcept {
    if (!p) return;
#ifdef BELVOR_XML_PLAIN_HEAP
    (void)size;
    ::operator delete(p);
#else
    if (size > kMaxObject) {
      ::operator delete(p);
      return;
    }
    Release(SlabOf(p), 1);
#endif
  }

  struct Block;
  struct Slab {
    std::atomic<size_t> live;
    Block* block;
  };
  // Kept at the start of the block's memory, in the first slab's header.
  struct Block {
    std::atomic<size_t> slabs;  // slabs not done with (plus kCarving while carved)
    char* memory;
    size_t size;  // slabs in all
  };

  // Frees many blocks, counting consecutive ones of one slab as one.
  class Batch {
   public:
    Batch() = default;
    Batch(const Batch&) = delete;
    Batch& operator=(const Batch&) = delete;
    ~Batch() { Flush(); }
    void Put(void* p, size_t size) noexcept {
#ifdef BELVOR_XML_PLAIN_HEAP
      SlabHeap::Put(p, size);
#else
      if (size > kMaxObject) {
        ::operator delete(p);
        return;
      }
      Slab* slab = SlabOf(p);
      if (slab != m_slab) {
        Flush();
        m_slab = slab;
      }
      ++m_count;
#endif
    }

   private:
    void Flush() noexcept {
#ifndef BELVOR_XML_PLAIN_HEAP
      if (m_count) Release(m_slab, m_count);
      m_slab = nullptr;
      m_count = 0;
#endif
    }
    [[maybe_unused]] Slab* m_slab = nullptr;  // unused on the plain heap
    [[maybe_unused]] size_t m_count = 0;
  };

 private:
  static constexpr size_t kSlabSize = 16 << 10;
  // 32 KB blocks (less the heap's record, see kHeapRecord).
  static constexpr size_t kSlabsPerBlock = 2;
  static constexpr size_t kHeader = 64;
  // What is carved here (elements, attributes, text bytes, wide texts)
  // needs no more than a pointer's alignment.
  static constexpr size_t kAlign = 8;
  static constexpr size_t kMaxObject = 512;
  // A slab being carved counts this many extra live objects, so that it
  // is not freed before its thread is done with it.
  static constexpr size_t kCarving = size_t{1} << 40;

  // Where the block's own record lies in its first slab's header.
  static constexpr size_t kBlockOffset = 32;
  static_assert(sizeof(Slab) <= kBlockOffset && kBlockOffset + sizeof(Block) <= kHeader);

  // The heap's own record before each block it hands out (two words). A
  // block's memory ends that much before its last slab would, so that the
  // heap's record of the block it carves next, right after it, ends on a
  // slab boundary: the next block then starts there, where a block of whole
  // slabs left the rest of a slab before the next one (a third of the
  // memory the heap gave for two-slab blocks), freed, its first page
  // touched, and of no use to the tree.
  static constexpr size_t kHeapRecord = 2 * sizeof(void*);
  static_assert(kHeader + kMaxObject <= kSlabSize - kHeapRecord);
  // Bytes of the memory of a block of `slabs` slabs.
  static constexpr size_t MemoryBytes(size_t slabs) { return slabs * kSlabSize - kHeapRecord; }

  static Slab* SlabOf(void* p) {
    return reinterpret_cast<Slab*>(reinterpret_cast<uintptr_t>(p) & ~(kSlabSize - 1));
  }

  // A block of `slabs` slabs, counting kCarving extra ones when `carving`.
  // A full-sized one is a kept block when there is one.
  static Block* NewBlock(size_t slabs, bool carving) {
    char* memory = slabs == kSlabsPerBlock ? TakeKept() : nullptr;
    if (!memory) {
      void* p = nullptr;
      if (::posix_memalign(&p, kSlabSize, MemoryBytes(slabs)) != 0) throw std::bad_alloc();
      memory = static_cast<char*>(p);
    }
    Block* block = new (memory + kBlockOffset) Block{{}, memory, slabs};
    block->slabs.store(carving ? kCarving : slabs, std::memory_order_relaxed);
    return block;
  }
  // A kept block's memory, or null when none is kept.
  static char* TakeKept() noexcept;
  // Keeps the memory of a full-sized block unless that would pass the
  // limit; false when it is not kept.
  static bool Keep(char* memory) noexcept;
  // Frees a list of kept blocks unlinked from the rest.
  static void FreeKept(void* blocks) noexcept;

  static Slab* PlaceSlab(Block* block, size_t index) {
    return new (block->memory + index * kSlabSize) Slab{{}, block};
  }

  // A slab of its own (a thread that is ending).
  static Slab* NewSlab() { return PlaceSlab(NewBlock(1, false), 0); }

  static void ReleaseBlock(Block* block, size_t count) noexcept {
    if (block->slabs.fetch_sub(count, std::memory_order_acq_rel) == count) {
      char* memory = block->memory;
      const size_t size = block->size;
      block->~Block();
      if (size != kSlabsPerBlock || !Keep(memory)) std::free(memory);
    }
  }

  static void Release(Slab* slab, size_t count) noexcept {
    if (slab->live.fetch_sub(count, std::memory_order_acq_rel) == count) {
      Block* block = slab->block;
      slab->~Slab();
      ReleaseBlock(block, 1);
    }
  }

  struct Current {
    Slab* slab = nullptr;
    char* next = nullptr;
    char* end = nullptr;
    size_t carved = 0;
    Block* block = nullptr;
    size_t placed = 0;  // slabs of the block handed out
    size_t taken = 0;   // blocks taken since the thread last ended a document

    // Hands the slab over to its objects and starts a new one.
    void Retire() noexcept {
      if (!slab) return;
      Release(slab, kCarving - carved);
      slab = nullptr;
      next = end = nullptr;
      carved = 0;
    }
    // Hands the block over to its slabs.
    void RetireBlock() noexcept {
      if (!block) return;
      ReleaseBlock(block, kCarving - placed);
      block = nullptr;
      placed = 0;
    }
    void Replace() {
      // The first slab of a thread sets up the handing over at its end.
      if (!block) t_closer.Arm();
      Retire();
      if (!block || placed == kSlabsPerBlock) {
        RetireBlock();
        block = NewBlock(kSlabsPerBlock, true);
        ++taken;
      }
      slab = PlaceSlab(block, placed++);
      slab->live.store(kCarving, std::memory_order_relaxed);
      next = reinterpret_cast<char*>(slab) + kHeader;
      // The block's last slab is short by the heap's record.
      end = block->memory + std::min(placed * kSlabSize, MemoryBytes(kSlabsPerBlock));
    }
  };
  // Hands the thread's slab and block over to their objects when the thread
  // ends. Kept apart from the carving state, which is trivially destroyed:
  // a thread-local object with a destructor is reached through a call on
  // every use, and the carving state is used for every object made.
  struct Closer {
    void Arm() noexcept {}
    ~Closer() {
      t_current.Retire();
      t_current.RetireBlock();
      t_closed = true;
    }
  };
  static thread_local Current t_current;
  static thread_local bool t_closed;
  static thread_local Closer t_closer;
};

}  // namespace bvxml
