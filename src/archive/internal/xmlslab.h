// The slab allocator of XML elements and attributes (see SlabHeap). Internal
// to the archive layer: the tree's operator new and delete and the freeing of
// whole subtrees use it.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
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
// slab is done with.
//
// Under AddressSanitizer every object is a heap block of its own, so that
// use after free is still caught.
class SlabHeap {
 public:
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
  struct Block {
    std::atomic<size_t> slabs;  // slabs not done with (plus kCarving while carved)
    char* memory;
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
  static constexpr size_t kSlabsPerBlock = 16;
  static constexpr size_t kHeader = 64;
  static constexpr size_t kAlign = 16;
  static constexpr size_t kMaxObject = 512;
  // A slab being carved counts this many extra live objects, so that it
  // is not freed before its thread is done with it.
  static constexpr size_t kCarving = size_t{1} << 40;

  static_assert(sizeof(Slab) <= kHeader);

  static Slab* SlabOf(void* p) {
    return reinterpret_cast<Slab*>(reinterpret_cast<uintptr_t>(p) & ~(kSlabSize - 1));
  }

  // A block of `slabs` slabs, counting kCarving extra ones when `carving`.
  static Block* NewBlock(size_t slabs, bool carving) {
    void* mem = ::operator new(slabs * kSlabSize, std::align_val_t(kSlabSize));
    Block* block;
    try {
      block = new Block{{}, static_cast<char*>(mem)};
    } catch (...) {
      ::operator delete(mem, std::align_val_t(kSlabSize));
      throw;
    }
    block->slabs.store(carving ? kCarving : slabs, std::memory_order_relaxed);
    return block;
  }

  static Slab* PlaceSlab(Block* block, size_t index) {
    return new (block->memory + index * kSlabSize) Slab{{}, block};
  }

  // A slab of its own (a thread that is ending).
  static Slab* NewSlab() { return PlaceSlab(NewBlock(1, false), 0); }

  static void ReleaseBlock(Block* block, size_t count) noexcept {
    if (block->slabs.fetch_sub(count, std::memory_order_acq_rel) == count) {
      ::operator delete(static_cast<void*>(block->memory), std::align_val_t(kSlabSize));
      delete block;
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
      }
      slab = PlaceSlab(block, placed++);
      slab->live.store(kCarving, std::memory_order_relaxed);
      next = reinterpret_cast<char*>(slab) + kHeader;
      end = reinterpret_cast<char*>(slab) + kSlabSize;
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
