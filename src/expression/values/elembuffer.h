// The packed element store of a variable, the element record that carries one
// element between a store and its users, and the array value.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "expression/values/types.h"

namespace bve {
// The array size limit GetMaxElements answers, read in place by the paths
// that check it at every call.
extern constinit std::atomic<uint32_t> g_maxElements;
inline uint32_t MaxElementsNow() { return g_maxElements.load(std::memory_order_relaxed); }
}  // namespace bve

// One element in transit: one slot per kind of number. The type family decides
// the slot that is used; the other slots are 0.
struct BVE_Value {
  uint64_t u = 0;  // unsigned-like types (char, unsigned, boolean)
  int64_t s = 0;   // signed-like types (literal, signed)
  double d = 0.0;  // float family

  BVE_Value() = default;
  BVE_Value(uint32_t v) : u(v) {}
  BVE_Value(uint64_t v) : u(v) {}
  BVE_Value(unsigned long long v) : u(v) {}  // distinct from uint64_t on LP64
  BVE_Value(char16_t c) : u(c) {}
  BVE_Value(int32_t v) : s(v) {}
  BVE_Value(int64_t v) : s(v) {}
  BVE_Value(long long v) : s(v) {}
  BVE_Value(float v) : d(v) {}
  BVE_Value(double v) : d(v) {}

  static BVE_Value Unsigned(uint64_t v) { return BVE_Value(v); }
  static BVE_Value Signed(int64_t v) { return BVE_Value(v); }
  static BVE_Value Float(double v) { return BVE_Value(v); }

  bool operator==(const BVE_Value& o) const;
};

// Element storage: `count` elements of `size` bytes each, least significant
// byte first, with room for `capacity` elements. Small stores (at most 8
// bytes) live inside the object, so scalars never allocate.
class BVE_ElemBuffer {
 public:
  BVE_ElemBuffer() = default;
  BVE_ElemBuffer(const BVE_ElemBuffer& o);
  BVE_ElemBuffer(BVE_ElemBuffer&& o) noexcept;
  // A copy of a store whose elements and reserve fit in the object (a
  // scalar) is made here without a call; any other store goes the general way.
  BVE_ElemBuffer& operator=(const BVE_ElemBuffer& o) {
    if (AssignSmall(o)) return *this;
    return AssignAny(o);
  }
  BVE_ElemBuffer& operator=(BVE_ElemBuffer&& o) noexcept;
  ~BVE_ElemBuffer() { FreeStorage(); }

  // Frees the old storage, sets the reserve and allocates count + reserve
  // elements of `size` bytes, copying the first `count` from `source` when
  // given; every other byte is zero. Size 0 leaves no storage. False (and an
  // empty store keeping the reserve) when the count is over the array size
  // limit or memory is exhausted.
  bool Alloc(uint32_t size, uint32_t count, uint32_t reserve, const void* source);
  // What Alloc(size, count, 0, source) leaves, with `source` given and the
  // count within the array size limit, made without a trip to the heap when
  // the elements fit in the object or in the storage held already (of the
  // same element size and at most twice the room needed; its room past the
  // count is zeroed and kept). `source` must not point into this store.
  bool Refill(uint32_t size, uint32_t count, const void* source) {
    const size_t bytes = size_t(count) * size;
    if (size != 0 && bytes <= kInline) {
      if (data_ != nullptr && data_ != inline_) std::free(data_);
      uint64_t word = 0;
      CopySmall(&word, source, bytes);
      std::memcpy(inline_, &word, kInline);
      data_ = inline_;
      size_ = size;
      count_ = capacity_ = count;
      reserve_ = 0;
      return true;
    }
    if (data_ != nullptr && data_ != inline_ && size_ == size && size != 0 && count <= capacity_ &&
        capacity_ / 2 <= count) {
      std::memcpy(data_, source, bytes);
      std::memset(data_ + bytes, 0, size_t(capacity_) * size - bytes);
      count_ = count;
      reserve_ = 0;
      return true;
    }
    return Alloc(size, count, 0, source);
  }
  // Sets the element count. Elements past the old count read as zero. False,
  // with the store unchanged, when the count is over the array size limit or
  // the storage cannot grow. Negative counts and size 0 change nothing (true).
  bool Resize(int64_t count);
  // Frees the storage and zeroes all fields.
  void Free() {
    if (data_ != nullptr && data_ != inline_) std::free(data_);
    data_ = nullptr;
    size_ = count_ = reserve_ = capacity_ = 0;
  }
  // Reads element i by the type's family; zero when there is no such element.
  BVE_Value GetElement(uint32_t i, uint32_t type) const;
  // Writes element i by the type's family; allocates on an empty store first.
  // A write past the count is ignored.
  void SetElement(uint32_t i, uint32_t type, const BVE_Value& v);
  // Appends the other store's elements. False, with the store unchanged, on
  // the size limit or exhausted memory.
  bool Append(const BVE_ElemBuffer& other);

  // Raw element access (low 64 bits of an element).
  uint64_t LoadRaw(uint32_t i) const {
    if (data_ == nullptr || i >= count_) return 0;
    const uint8_t* p = data_ + size_t(i) * size_;
    if (size_ == 4) {
      uint32_t v;
      std::memcpy(&v, p, 4);
      return v;
    }
    return LoadRawSlow(p);
  }
  void StoreRaw(uint32_t i, uint64_t v);
  // The same as Free() followed by Alloc(size, 1, 0, nullptr) for an element
  // of at most 8 bytes, without touching the heap when it can be avoided.
  void ResetToOne(uint32_t size);
  // ResetToOne(size) followed by StoreRaw(0, bits): one element of `size`
  // bytes (1 to 8) in the object, its bytes the low bytes of `bits`.
  void HoldOne(uint32_t size, uint64_t bits) {
    if (data_ != nullptr && data_ != inline_) std::free(data_);
    if (size < kInline) bits &= (uint64_t(1) << (8 * size)) - 1;
    std::memcpy(inline_, &bits, kInline);
    data_ = inline_;
    size_ = size;
    count_ = 1;
    reserve_ = 0;
    capacity_ = 1;
  }

  uint8_t* Data() { return data_; }
  const uint8_t* Data() const { return data_; }
  uint32_t ElemSize() const { return size_; }
  uint32_t Count() const { return count_; }
  uint32_t Reserve() const { return reserve_; }
  uint32_t Capacity() const { return capacity_; }
  void SetReserve(uint32_t r) { reserve_ = r; }
  bool HasStorage() const { return data_ != nullptr; }
  // Holds exactly one element of `size` bytes in its own object, as after
  // ResetToOne(size).
  // Holds exactly one element of `size` bytes (the element size and the
  // count compared as one word).
  bool HoldsOne(uint32_t size) const {
    static_assert(offsetof(BVE_ElemBuffer, count_) == offsetof(BVE_ElemBuffer, size_) + 4);
    uint64_t sc;
    std::memcpy(&sc, reinterpret_cast<const char*>(this) + offsetof(BVE_ElemBuffer, size_), 8);
    return data_ != nullptr && sc == (uint64_t(size) | (uint64_t(1) << 32));
  }
  // Holds its elements in its own object (at most eight bytes), which read as
  // one word: the bytes past the count are zero.
  bool InObject() const { return data_ == inline_; }
  uint64_t ObjectWord() const {
    uint64_t w;
    std::memcpy(&w, inline_, kInline);
    return w;
  }
  bool IsSingleInline(uint32_t size) const {
    return data_ == inline_ && size_ == size && count_ == 1 && capacity_ == 1 && reserve_ == 0;
  }
  // Holds its elements in its own object with room for one element and no
  // reserve: with one element of `size` bytes, what IsSingleInline(size)
  // tells.
  bool InObjectAlone() const { return data_ == inline_ && HasRoomForOneAlone(); }
  // Has room for exactly one element and no reserve (the reserve and the
  // capacity compared as one word). Storage comes from the heap only for
  // more than eight bytes of room, so that a store holding one element of
  // at most eight bytes in this room holds it in its object: what
  // InObjectAlone tells of it, without the store's own address.
  bool HasRoomForOneAlone() const {
    static_assert(offsetof(BVE_ElemBuffer, capacity_) == offsetof(BVE_ElemBuffer, reserve_) + 4);
    uint64_t rc;
    std::memcpy(&rc, reinterpret_cast<const char*>(this) + offsetof(BVE_ElemBuffer, reserve_), 8);
    return rc == uint64_t(1) << 32;
  }
  // The eight bytes of the object of a store that holds its elements there,
  // read or written as one word (the bytes past the count stay zero: a word
  // written holds them so).
  void SetObjectWord(uint64_t w) { std::memcpy(inline_, &w, kInline); }
  void TakeObjectWord(const BVE_ElemBuffer& o) { std::memcpy(inline_, o.inline_, kInline); }

 private:
  static constexpr size_t kInline = 8;
  // Copies n bytes (at most 8) without a call.
  static void CopySmall(void* to, const void* from, size_t n) {
    auto* d = static_cast<uint8_t*>(to);
    const auto* s = static_cast<const uint8_t*>(from);
    if (n >= 4) {
      std::memcpy(d, s, 4);
      std::memcpy(d + n - 4, s + n - 4, 4);
    } else if (n != 0) {
      d[0] = s[0];
      d[n / 2] = s[n / 2];
      d[n - 1] = s[n - 1];
    }
  }
  // The copy assignment when the other store's elements and reserve fit in
  // the object, made there as Alloc would make it; false (nothing changed)
  // for any other store.
  bool AssignSmall(const BVE_ElemBuffer& o) {
    if (o.data_ == nullptr || o.size_ == 0 || this == &o) return false;
    const uint64_t cap = uint64_t(o.count_) + o.reserve_;
    if (cap * o.size_ > kInline) return false;
    if (data_ != nullptr && data_ != inline_) std::free(data_);
    uint64_t word = 0;
    CopySmall(&word, o.data_, size_t(o.count_) * o.size_);
    std::memcpy(inline_, &word, kInline);
    data_ = inline_;
    size_ = o.size_;
    count_ = o.count_;
    reserve_ = o.reserve_;
    capacity_ = uint32_t(cap);
    return true;
  }
  BVE_ElemBuffer& AssignAny(const BVE_ElemBuffer& o);
  // Fresh zeroed storage, the old one already freed: in the object for at
  // most eight bytes, else from the heap. (The room of a store on the heap
  // changes only with its storage: see HasRoomForOneAlone.)
  bool Allocate(size_t bytes);
  uint64_t LoadRawSlow(const uint8_t* p) const;
  void FreeStorage() {
    if (data_ != nullptr && data_ != inline_) std::free(data_);
    data_ = nullptr;
  }
  bool IsInline() const { return data_ == inline_; }

  uint8_t* data_ = nullptr;
  // size_ and count_ stay next to each other: HoldsOne reads them as one word.
  uint32_t size_ = 0;
  uint32_t count_ = 0;
  uint32_t reserve_ = 0;
  uint32_t capacity_ = 0;
  alignas(8) uint8_t inline_[kInline] = {};
};

// An array value: a type code and a store of its own.
class BVE_A {
 public:
  BVE_A() { buf.SetReserve(1); }
  explicit BVE_A(uint32_t type) : type(type) { buf.SetReserve(1); }

  // The left operand's type and elements followed by the right operand's
  // elements. Elements of a different size are stored at the left's size
  // (low bytes kept). Throws code 15, message txt::kIndexOutOfRange past the array size limit.
  static BVE_A Concat(const BVE_A& left, const BVE_A& right);

  uint32_t type = 0;
  BVE_ElemBuffer buf;
};
