// The handle registry's map from object to handle: one flat table of
// (object, handle) slots, open addressing with linear probing, at most half
// full, so that registering an object makes no block of its own (the table
// grows by doubling and shrinks when it is mostly empty). Changed and read
// under the handle lock.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace bvcmp {

class ObjectIndex {
 public:
  ObjectIndex() = default;
  ObjectIndex(const ObjectIndex&) = delete;
  ObjectIndex& operator=(const ObjectIndex&) = delete;

  size_t Count() const { return count_; }

  // The object's handle, or 0 when it has none here.
  uint32_t Find(const void* object) const {
    const size_t i = Locate(object);
    return i == kNowhere ? 0 : slots_[i].handle;
  }

  // Files `handle` under `object` (not null) unless the object has one
  // already; answers the handle now filed and whether it is the new one.
  // A failure to make room leaves the index as it was.
  uint32_t Add(const void* object, uint32_t handle, bool& added) {
    added = false;
    if (slots_) {
      // One walk finds the object or the free place that ends its run.
      size_t i = Home(object);
      for (; slots_[i].object; i = (i + 1) & mask_)
        if (slots_[i].object == object) return slots_[i].handle;
      if ((count_ + 1) * 2 <= mask_ + 1) {
        slots_[i] = Slot{object, handle};
        ++count_;
        added = true;
        return handle;
      }
    }
    Resize(slots_ ? (mask_ + 1) * 2 : kSmallest);
    Place(object, handle);
    ++count_;
    added = true;
    return handle;
  }

  // Forgets the object; true when it was filed.
  bool Erase(const void* object) {
    const size_t i = Locate(object);
    if (i == kNowhere) return false;
    EraseAt(i);
    return true;
  }

  // Forgets the object when `handle` is filed under it; true when it was.
  bool EraseIf(const void* object, uint32_t handle) {
    const size_t i = Locate(object);
    if (i == kNowhere || slots_[i].handle != handle) return false;
    EraseAt(i);
    return true;
  }

 private:
  // Plain data, so that a new table is cleared in one sweep of its bytes.
  struct Slot {
    const void* object;
    uint32_t handle;
  };
  static constexpr size_t kSmallest = 64;
  static constexpr size_t kNowhere = ~size_t{0};

  // The object's place, or kNowhere.
  size_t Locate(const void* object) const {
    if (!slots_ || !object) return kNowhere;
    for (size_t i = Home(object);; i = (i + 1) & mask_) {
      if (slots_[i].object == object) return i;
      if (!slots_[i].object) return kNowhere;
    }
  }

  void EraseAt(size_t i) {
    // Backward-shift deletion keeps every probe run unbroken.
    for (size_t j = i;;) {
      j = (j + 1) & mask_;
      const Slot next = slots_[j];
      if (!next.object) break;
      const size_t k = Home(next.object);
      const bool stays = i <= j ? (i < k && k <= j) : (i < k || k <= j);
      if (stays) continue;
      slots_[i] = next;
      i = j;
    }
    slots_[i] = Slot{};
    --count_;
    // A table mostly emptied gives room back; failing to is harmless.
    if (mask_ + 1 > kSmallest && count_ * 8 < mask_ + 1) {
      try {
        Resize((mask_ + 1) / 2);
      } catch (...) {
      }
    }
  }

  size_t Home(const void* object) const {
    return static_cast<size_t>((reinterpret_cast<uintptr_t>(object) * 0x9E3779B97F4A7C15ull) >> shift_) & mask_;
  }
  void Place(const void* object, uint32_t handle) {
    size_t i = Home(object);
    while (slots_[i].object) i = (i + 1) & mask_;
    slots_[i] = Slot{object, handle};
  }
  void Resize(size_t size) {
    std::unique_ptr<Slot[]> old(new Slot[size]());
    old.swap(slots_);
    const size_t oldSize = old ? mask_ + 1 : 0;
    mask_ = size - 1;
    shift_ = 64 - std::countr_zero(size);
    for (size_t i = 0; i < oldSize; ++i)
      if (old[i].object) Place(old[i].object, old[i].handle);
  }

  std::unique_ptr<Slot[]> slots_;
  size_t mask_ = 0;
  int shift_ = 64;
  size_t count_ = 0;
};

}  // namespace bvcmp
