// The handle registry's map from handle to record.
//
// Handles are 2n + 1 for a counter n that only grows (until it wraps after
// 2^31 registrations), so the live handles are dense runs of numbers. The
// records sit in chunks of 1024 consecutive numbers, reached through two
// levels of directory: number n is slot n % 1024 of chunk (n / 1024) % 1024
// of directory n / 2^20. A lookup is three dependent loads and takes no
// lock; changes are made under the handle lock.
//
// Reading without the lock is safe because memory a reader may still hold is
// never freed while the table lives: an emptied chunk leaves its directory
// and waits in a pool for reuse; directories stay. A slot's handle field is
// written last when a record is made and cleared first when it goes, and a
// reader checks it before and after it reads the record, so it sees either
// the whole record of the handle it asked for or none.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace bvcmp {

struct HandleSlot {
  std::atomic<uint32_t> handle{0};  // 0: free
  std::atomic<uint32_t> tag{0};
  std::atomic<void*> object{nullptr};
  // Changed and read under the handle lock only.
  uint32_t refs = 0;
  uint32_t mark = 0;
  uint32_t grace = 0;
  // Above 0 while the thread that registered the handle keeps its new
  // handles (KeepNewHandles): no sweep questions it.
  uint32_t pins = 0;
};

class HandleTable {
 public:
  static constexpr uint32_t kSlotBits = 10;
  static constexpr uint32_t kChunkBits = 10;
  static constexpr uint32_t kSlots = 1u << kSlotBits;
  static constexpr uint32_t kChunks = 1u << kChunkBits;
  static constexpr uint32_t kDirectories = 1u << (31 - kSlotBits - kChunkBits);

  HandleTable() = default;
  HandleTable(const HandleTable&) = delete;
  HandleTable& operator=(const HandleTable&) = delete;
  ~HandleTable() {
    for (auto& d : directories_) {
      Directory* dir = d.load(std::memory_order_relaxed);
      if (!dir) continue;
      for (auto& c : dir->chunks) delete c.load(std::memory_order_relaxed);
      delete dir;
    }
    for (Chunk* c : pool_) delete c;
  }

  // Without the lock: the object and tag of a live handle. False for 0 and
  // for a handle that is not registered.
  bool Read(uint32_t handle, void*& object, uint32_t& tag) const {
    const HandleSlot* slot = Locate(handle);
    if (!slot || slot->handle.load(std::memory_order_acquire) != handle) return false;
    object = slot->object.load(std::memory_order_acquire);
    tag = slot->tag.load(std::memory_order_acquire);
    return slot->handle.load(std::memory_order_acquire) == handle;
  }

  // ---- under the handle lock ------------------------------------------------
  HandleSlot* Find(uint32_t handle) {
    HandleSlot* slot = Locate(handle);
    return slot && slot->handle.load(std::memory_order_relaxed) == handle ? slot : nullptr;
  }

  // Makes the record of a handle; false when the handle is in use.
  bool Insert(uint32_t handle, void* object, uint32_t tag, uint32_t mark) {
    if ((handle & 1u) == 0) return false;
    const uint32_t n = handle >> 1;
    std::atomic<Directory*>& d = directories_[n >> (kSlotBits + kChunkBits)];
    Directory* dir = d.load(std::memory_order_relaxed);
    if (!dir) {
      dir = new Directory;
      d.store(dir, std::memory_order_release);
    }
    std::atomic<Chunk*>& c = dir->chunks[(n >> kSlotBits) & (kChunks - 1)];
    Chunk* chunk = c.load(std::memory_order_relaxed);
    if (!chunk) {
      if (pool_.empty()) {
        chunk = new Chunk;
      } else {
        chunk = pool_.back();
        pool_.pop_back();
      }
      c.store(chunk, std::memory_order_release);
    }
    HandleSlot& slot = chunk->slots[n & (kSlots - 1)];
    if (slot.handle.load(std::memory_order_relaxed) != 0) return false;
    slot.refs = 1;
    slot.mark = mark;
    slot.grace = 2;
    slot.pins = 0;
    slot.object.store(object, std::memory_order_relaxed);
    slot.tag.store(tag, std::memory_order_relaxed);
    slot.handle.store(handle, std::memory_order_release);
    ++chunk->live;
    ++count_;
    return true;
  }

  void Erase(uint32_t handle) {
    if (handle == 0) return;
    const uint32_t n = handle >> 1;
    Directory* dir = directories_[n >> (kSlotBits + kChunkBits)].load(std::memory_order_relaxed);
    if (!dir) return;
    std::atomic<Chunk*>& c = dir->chunks[(n >> kSlotBits) & (kChunks - 1)];
    Chunk* chunk = c.load(std::memory_order_relaxed);
    if (!chunk) return;
    HandleSlot& slot = chunk->slots[n & (kSlots - 1)];
    if (slot.handle.load(std::memory_order_relaxed) != handle) return;
    slot.handle.store(0, std::memory_order_relaxed);
    slot.tag.store(0, std::memory_order_release);
    slot.object.store(nullptr, std::memory_order_release);
    --count_;
    if (--chunk->live == 0) {
      c.store(nullptr, std::memory_order_release);
      pool_.push_back(chunk);
    }
  }

  size_t Count() const { return count_; }

 private:
  struct Chunk {
    HandleSlot slots[kSlots];
    uint32_t live = 0;
  };
  struct Directory {
    std::atomic<Chunk*> chunks[kChunks] = {};
  };

  const HandleSlot* Locate(uint32_t handle) const {
    const uint32_t n = handle >> 1;
    const Directory* dir = directories_[n >> (kSlotBits + kChunkBits)].load(std::memory_order_acquire);
    if (!dir) return nullptr;
    const Chunk* chunk = dir->chunks[(n >> kSlotBits) & (kChunks - 1)].load(std::memory_order_acquire);
    return chunk ? &chunk->slots[n & (kSlots - 1)] : nullptr;
  }
  HandleSlot* Locate(uint32_t handle) {
    return const_cast<HandleSlot*>(static_cast<const HandleTable*>(this)->Locate(handle));
  }

  std::atomic<Directory*> directories_[kDirectories] = {};
  std::vector<Chunk*> pool_;
  size_t count_ = 0;
};

}  // namespace bvcmp
