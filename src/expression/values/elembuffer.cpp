/*
 * Keeps packed arrays of fixed-size elements, either in the object's own eight bytes or in a heap
 * block the store owns, and moves single elements in and out through BVE_Value. GetElement and
 * SetElement pick the value's slot by type family and pass integers through LoadRaw and StoreRaw.
 * Growing goes through Resize, which relies on the bytes past the count being zero, so the methods
 * that write in place clear them. Size checks read one shared atomic limit.
 */
#include "expression/values/elembuffer.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>

#include "expression/values/exception.h"
#include "uiseam/texts.h"

namespace bve {

// Initialised at compile time, so constructors of other static objects can already read it.
// Relaxed access is enough, as the number publishes no other data.
constinit std::atomic<uint32_t> g_maxElements{kDefaultMaxElements};

uint32_t GetMaxElements() { return MaxElementsNow(); }
void SetMaxElements(uint32_t n) { g_maxElements.store(n, std::memory_order_relaxed); }

}  // namespace bve

// The slots count too: unsigned 1 (u 1, s 0) differs from signed 1 (u 0, s 1), and 0.0 differs
// from -0.0.
bool BVE_Value::operator==(const BVE_Value& o) const {
  // Compared bit for bit so that equal records compare equal even for NaN.
  return u == o.u && s == o.s && std::memcmp(&d, &o.d, sizeof d) == 0;
}

// ---- storage ----------------------------------------------------------------

BVE_ElemBuffer::BVE_ElemBuffer(const BVE_ElemBuffer& o) { *this = o; }

BVE_ElemBuffer::BVE_ElemBuffer(BVE_ElemBuffer&& o) noexcept { *this = std::move(o); }

BVE_ElemBuffer& BVE_ElemBuffer::AssignAny(const BVE_ElemBuffer& o) {
  if (this == &o) return *this;
  if (o.data_ == nullptr) {
    FreeStorage();
    size_ = o.size_;
    count_ = o.count_;
    reserve_ = o.reserve_;
    capacity_ = o.capacity_;
    return *this;
  }
  // A store of the same size as the copy would get (a frame's array that
  // takes its initial value again at every call) is written in place.
  const uint64_t cap = std::min<uint64_t>(uint64_t(o.count_) + o.reserve_, UINT32_MAX);
  // A copy that fits in the object (a scalar) is made there, as Alloc would
  // make it, without its general path.
  if (AssignSmall(o)) return *this;
  // With element size 4, count 10 and reserve 2, cap is 12: a heap block of capacity 12 is reused,
  // while another capacity goes through Alloc.
  if (data_ != nullptr && !IsInline() && size_ == o.size_ && capacity_ == cap &&
      o.count_ <= bve::GetMaxElements()) {
    const size_t used = size_t(o.count_) * size_;
    std::memcpy(data_, o.data_, used);
    // Clears what is left of longer earlier contents, which a later Resize within the capacity
    // would bring back.
    std::memset(data_ + used, 0, size_t(capacity_) * size_ - used);
    count_ = o.count_;
    reserve_ = o.reserve_;
    return *this;
  }
  if (!Alloc(o.size_, o.count_, o.reserve_, o.data_)) {
    // Out of memory: the copy is empty but keeps the source's shape fields at
    // zero, as after a failed allocation.
    reserve_ = o.reserve_;
  }
  return *this;
}

BVE_ElemBuffer& BVE_ElemBuffer::operator=(BVE_ElemBuffer&& o) noexcept {
  if (this == &o) return *this;
  FreeStorage();
  size_ = o.size_;
  count_ = o.count_;
  reserve_ = o.reserve_;
  capacity_ = o.capacity_;
  if (o.data_ == nullptr) {
    data_ = nullptr;
  } else if (o.IsInline()) {
    // Elements held in the source object can't be handed over by pointer, which would point into
    // o.
    std::memcpy(inline_, o.inline_, kInline);
    data_ = inline_;
  } else {
    data_ = o.data_;
  }
  // Ends o's ownership before its destructor runs, or the block would be freed twice. o keeps its
  // reserve.
  o.data_ = nullptr;
  o.size_ = o.count_ = o.capacity_ = 0;
  return *this;
}

bool BVE_ElemBuffer::Allocate(size_t bytes) {
  if (bytes <= kInline) {
    std::memset(inline_, 0, kInline);
    data_ = inline_;
    return true;
  }
  data_ = static_cast<uint8_t*>(std::calloc(bytes, 1));
  return data_ != nullptr;
}

bool BVE_ElemBuffer::Alloc(uint32_t size, uint32_t count, uint32_t reserve, const void* source) {
  // The old block goes first, so source must not point into this store.
  FreeStorage();
  reserve_ = reserve;
  size_ = count_ = capacity_ = 0;
  if (size == 0) return true;
  if (count > bve::GetMaxElements()) return false;
  // Added in 64 bits: count 4000000000 with reserve 500000000 would wrap in 32, and is cut to
  // 4294967295 instead.
  uint64_t cap = uint64_t(count) + reserve;
  if (cap > UINT32_MAX) cap = UINT32_MAX;
  if (!Allocate(size_t(cap) * size)) return false;
  size_ = size;
  count_ = count;
  capacity_ = uint32_t(cap);
  if (source != nullptr && count > 0) std::memcpy(data_, source, size_t(count) * size);
  return true;
}

bool BVE_ElemBuffer::Resize(int64_t n) {
  if (size_ == 0 || n < 0) return true;
  if (n > int64_t(bve::GetMaxElements())) return false;
  const uint32_t count = uint32_t(n);
  // With capacity 15, counts 7 to 15 stay in place; 6 is below half and gets new storage.
  if (count <= capacity_ && count >= capacity_ / 2 && data_ != nullptr) {
    // Within the storage: elements dropped now must not come back when the
    // count grows again, so everything past the count is kept zero.
    if (count < count_) std::memset(data_ + size_t(count) * size_, 0, size_t(count_ - count) * size_);
    count_ = count;
    return true;
  }
  uint64_t want = uint64_t(count) + reserve_;
  // A quarter of spare room makes repeated growth cheaper: count 10 with reserve 2 wants 12 and
  // gets 15.
  uint64_t cap = want + want / 4;
  if (cap > UINT32_MAX) cap = UINT32_MAX;
  const size_t bytes = size_t(cap) * size_;
  const size_t keep = size_t(std::min(count, count_)) * size_;
  uint8_t* fresh;
  if (bytes <= kInline) {
    // data_ may already be inline_, so the kept bytes pass through a zeroed temporary, which also
    // clears the rest of the object.
    uint8_t tmp[kInline] = {};
    if (keep) std::memcpy(tmp, data_, keep);
    FreeStorage();
    std::memcpy(inline_, tmp, kInline);
    fresh = inline_;
  } else {
    fresh = static_cast<uint8_t*>(std::calloc(bytes, 1));
    if (fresh == nullptr) return false;  // the old storage and count stay
    if (keep) std::memcpy(fresh, data_, keep);
    FreeStorage();
  }
  data_ = fresh;
  capacity_ = uint32_t(cap);
  count_ = count;
  return true;
}

bool BVE_ElemBuffer::Append(const BVE_ElemBuffer& other) {
  if (other.count_ == 0) return true;
  if (&other == this) {  // growing would free the elements being appended
    const BVE_ElemBuffer copy(other);
    return Append(copy);
  }
  if (size_ == 0) {
    if (other.size_ == 0) return true;
    return Alloc(other.size_, other.count_, reserve_, other.data_);
  }
  const uint32_t old = count_;
  const uint64_t total = uint64_t(old) + other.count_;
  if (total > bve::GetMaxElements()) return false;
  if (!Resize(int64_t(total))) return false;
  // The elements Resize added are already zero, which is how a source without storage reads.
  if (other.data_ == nullptr) return true;
  if (other.size_ == size_) {
    std::memcpy(data_ + size_t(old) * size_, other.data_, size_t(other.count_) * size_);
  } else {
    // With different sizes, 0x12345678 from a four-byte store lands in a two-byte one as 0x5678; a
    // narrower element is zero-extended.
    for (uint32_t k = 0; k < other.count_; ++k) StoreRaw(old + k, other.LoadRaw(k));
  }
  return true;
}

// ---- element access ---------------------------------------------------------

uint64_t BVE_ElemBuffer::LoadRawSlow(const uint8_t* p) const {
  switch (size_) {
    case 1: return p[0];
    case 2: {
      uint16_t v;
      std::memcpy(&v, p, 2);
      return v;
    }
    default: {
      uint64_t v = 0;
      std::memcpy(&v, p, std::min<uint32_t>(size_, 8));
      return v;
    }
  }
}

void BVE_ElemBuffer::ResetToOne(uint32_t size) {
  FreeStorage();
  std::memset(inline_, 0, kInline);
  data_ = inline_;
  size_ = size;
  count_ = 1;
  reserve_ = 0;
  capacity_ = 1;
}

void BVE_ElemBuffer::StoreRaw(uint32_t i, uint64_t v) {
  if (data_ == nullptr || i >= count_) return;
  uint8_t* p = data_ + size_t(i) * size_;
  switch (size_) {
    case 1: p[0] = uint8_t(v); return;
    case 2: {
      uint16_t w = uint16_t(v);
      std::memcpy(p, &w, 2);
      return;
    }
    case 4: {
      uint32_t w = uint32_t(v);
      std::memcpy(p, &w, 4);
      return;
    }
    default:
      // An element wider than v gets zeros above it, so no old bytes remain.
      if (size_ > 8) std::memset(p + 8, 0, size_ - 8);
      std::memcpy(p, &v, std::min<uint32_t>(size_, 8));
      return;
  }
}

BVE_Value BVE_ElemBuffer::GetElement(uint32_t i, uint32_t type) const {
  BVE_Value r;
  if (data_ == nullptr || i >= count_) return r;
  if (bve::IsUnsignedLike(type)) {
    r.u = LoadRaw(i);
  } else if (bve::IsSignedLike(type)) {
    const uint64_t raw = LoadRaw(i);
    if (size_ >= 8) {
      r.s = int64_t(raw);
    } else {  // sign-extend from bit size * 8 - 1
      // For size 1 and raw 0xFF the shift is 56: the sign bit moves to bit 63, and the arithmetic
      // shift back gives -1.
      const unsigned shift = 64 - size_ * 8;
      r.s = int64_t(raw << shift) >> shift;
    }
  } else if (bve::IsFloat(type)) {
    const uint8_t* p = data_ + size_t(i) * size_;
    if (size_ == 4) {
      float f;
      std::memcpy(&f, p, 4);
      r.d = f;
    } else if (size_ == 8) {
      std::memcpy(&r.d, p, 8);
    }
  }
  return r;
}

void BVE_ElemBuffer::SetElement(uint32_t i, uint32_t type, const BVE_Value& v) {
  if (data_ == nullptr) {
    // Tested before i + 1 is formed, which would wrap to 0 for the largest index.
    if (i >= bve::GetMaxElements()) return;
    if (!Alloc(bve::ElemSize(type), i + 1, reserve_, nullptr)) return;
  }
  // Also catches a type of element size 0, for which Alloc succeeds but leaves no elements.
  if (i >= count_) return;
  if (bve::IsUnsignedLike(type)) {
    StoreRaw(i, v.u);
  } else if (bve::IsSignedLike(type)) {
    StoreRaw(i, uint64_t(v.s));
  } else if (bve::IsFloat(type)) {
    uint8_t* p = data_ + size_t(i) * size_;
    if (size_ == 4) {
      float f = float(v.d);
      std::memcpy(p, &f, 4);
    } else if (size_ == 8) {
      std::memcpy(p, &v.d, 8);
    }
  }
}

// ---- array values -----------------------------------------------------------

BVE_A BVE_A::Concat(const BVE_A& left, const BVE_A& right) {
  // r has its own storage, so left and right may be the same object. Exhausted memory in Append
  // throws the same error as the size limit.
  BVE_A r(left);
  if (!r.buf.Append(right.buf)) BVE_Throw(bve::kErrIndex, txt::kIndexOutOfRange);
  return r;
}
