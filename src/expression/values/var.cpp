/*
 * Carries out the typed variable's resets, dimension changes, element access and conversions, plus
 * the float-to-integer cuts they rely on. A reset writes type, flags and dimensions, then fills
 * the element store. Any step that reshapes the store must bring the form in the shape word up to
 * date, since other code tests a shape with one compare. Growth is checked against the array size
 * limit and done in the store before a dimension is written, so a refusal leaves the dimensions as
 * they were. Long texts may take over a store kept aside for the thread by an earlier emptying.
 */
#include "expression/values/var.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <utility>

#include "expression/values/cell.h"
#include "expression/values/numtext.h"
#include "expression/values/textroom.h"
#include "uiseam/texts.h"

using namespace bve;

// ---- width conversions --------------------------------------------------------

uint64_t BVE_FloatToUnsigned(uint32_t w, double x) {
  // NaN is tested first because every comparison with it is false, so it would otherwise end in
  // the last branch. The range tests keep each cast within what its target type can hold.
  uint64_t v;
  if (std::isnan(x)) {
    v = 0;
  } else if (x >= 18446744073709551616.0) {
    v = UINT64_MAX;
  } else if (x >= 0.0) {
    v = uint64_t(x);
  } else if (x >= -9223372036854775808.0) {
    // With w = 8, -1.5 truncates to -1, wraps to all ones and is masked below to 255.
    v = uint64_t(int64_t(x));  // a negative value wraps as its two's complement
  } else {
    v = uint64_t(INT64_MIN);
  }
  // Saturation is to 64 bits and the cut to the width comes after it: with w = 8, 300.0 gives 44,
  // not 255.
  if (w < 32) v &= (uint64_t(1) << w) - 1;
  return v;
}

int64_t BVE_FloatToSigned(uint32_t w, double x) {
  int64_t v;
  if (std::isnan(x)) {
    v = 0;
  } else if (x >= 9223372036854775808.0) {
    v = INT64_MAX;
  } else if (x < -9223372036854775808.0) {
    // The test above is strict because -2^63 itself still fits, while +2^63 is already one too
    // many.
    v = INT64_MIN;
  } else {
    v = int64_t(x);
  }
  // The low w bits are kept and their top bit becomes the sign: with w = 8, 200.0 is 0xC8 and
  // gives -56.
  return BVE_SignExtend(w, v);
}

// ---- construction -------------------------------------------------------------

BVE_Var::BVE_Var(uint32_t type, uint32_t id) { Init(id, type, BVE_Value()); }
BVE_Var::BVE_Var(uint32_t type, const BVE_Value& value) { Init(0, type, value); }
// A new variable has an empty name, id 0, port -1, flags 0 and no
// dimensions already: a number only needs its one element, written as the
// raw bits of its type (a float type holds a single), which is what Init
// followed by the element write gives.
BVE_Var::BVE_Var(unsigned v) : sh_{kTypeU32, uint16_t(ElemSize(kTypeU32)), 0} {
  buf_.ResetToOne(ElemSize(kTypeU32));
  buf_.StoreRaw(0, uint32_t(v));
}
BVE_Var::BVE_Var(int v) : sh_{kTypeS32, uint16_t(ElemSize(kTypeS32)), 0} {
  buf_.ResetToOne(ElemSize(kTypeS32));
  // Stored as the bit pattern, -1 as 0xFFFFFFFF; the type code is what makes a reader extend the
  // sign.
  buf_.StoreRaw(0, uint32_t(v));
}
BVE_Var::BVE_Var(float v) : sh_{kTypeFloat, uint16_t(ElemSize(kTypeFloat)), 0} {
  static_assert(ElemSize(kTypeFloat) == sizeof(float));
  uint32_t bits;
  std::memcpy(&bits, &v, sizeof bits);
  buf_.ResetToOne(ElemSize(kTypeFloat));
  buf_.StoreRaw(0, bits);
}
BVE_Var::BVE_Var(double v) : BVE_Var(float(v)) {}
BVE_Var::BVE_Var(char c) : sh_{kTypeChar, uint16_t(ElemSize(kTypeChar)), 0} {
  buf_.ResetToOne(ElemSize(kTypeChar));
  // The cast to an unsigned byte keeps a negative char from spreading its sign into the raw bits.
  buf_.StoreRaw(0, uint8_t(c));
}
BVE_Var::BVE_Var(const std::string& text) { InitString(0, text); }
BVE_Var::BVE_Var(const BVE_A& array, uint32_t id) { InitArray(id, array.type, array.buf); }
BVE_Var::BVE_Var(const std::wstring& name, uint32_t type, const BVE_Value& value) {
  Init(0, type, value);
  // The name has to come after Init, which drops whatever name the variable has.
  SetName(name);
}

uint32_t BVE_Var::NewNameStamp() {
  // 64 bits never run out; the stamps of 32 bits may, and then stay unknown.
  static std::atomic<uint64_t> last{0};
  // Adding 1 keeps stamp 0 for the empty name. Relaxed order is enough, as the stamps only have to
  // differ and order no other data.
  const uint64_t n = last.fetch_add(1, std::memory_order_relaxed) + 1;
  return n < kUnknownName ? uint32_t(n) : kUnknownName;
}

bool BVE_Var::CompareNameOf(const BVE_Var& o) {
  if (name_ != o.name_) return false;
  // Takes the other's stamp, so SharesNameStampOf answers the next check; if that stamp is the
  // unknown one, the names are compared again each time.
  stamp_ = o.stamp_;
  return true;
}

// ---- resets -------------------------------------------------------------------

void BVE_Var::ResetFields(uint32_t type) {
  // Name, id and port are left to the caller. A form of 0 agrees with both the cleared flags and
  // the freed store.
  sh_.type = type;
  sh_.form = 0;
  sh_.ndims = 0;
  flags_ = 0;
  buf_.Free();
}

void BVE_Var::ResetScalar(uint32_t type, const BVE_Value& value) {
  const uint32_t size = ElemSize(type);
  // A void type has size 0 and gets no store. An element over 8 bytes, such as width 128 with 16
  // bytes, is allocated by WriteElement after the reset.
  if (size == 0 || size > 8) {
    ResetFields(type);
    if (size != 0) WriteElement(0, value);
    return;
  }
  // A scalar of at most 8 bytes: the store holds exactly one element, as
  // after freeing it and writing element 0, without a trip to the heap.
  sh_.type = type;
  // Written ahead of the store: both ways below must end with exactly one element of this size for
  // the shape word to hold.
  sh_.form = uint16_t(size);
  sh_.ndims = 0;
  flags_ = 0;
  uint64_t bits;
  if (ScalarBits(type, size, value, bits)) {
    buf_.HoldOne(size, bits);
    return;
  }
  // Reached when ScalarBits has no bits to give. The one-element store is made here so that
  // WriteElement finds storage and allocates nothing.
  if (!buf_.IsSingleInline(size)) buf_.ResetToOne(size);
  WriteElement(0, value);
}

void BVE_Var::SetValue(uint32_t type, const BVE_Value& value) { ResetScalar(type, value); }

void BVE_Var::InitLongString(uint32_t id, const std::string& text) {
  DropName();
  id_ = id;
  port_ = -1;
  // Equality is refused too, because the terminating zero needs an element: a limit of 16 admits
  // 15 characters. Name, id and port are already reset by now, so a refusal does not bring back
  // the old value.
  if (text.size() >= GetMaxElements()) {
    // A text refused leaves an empty text of one element.
    ResetScalar(kTypeString, BVE_Value());
    ThrowIndex(txt::kIndexOutOfRange);
  }
  FillText(text);
}

void BVE_Var::SetString(const std::string& text) {
  // Checked before anything is written, so a text that is too long leaves the old value in place,
  // unlike in InitLongString.
  if (text.size() >= GetMaxElements()) ThrowIndex(txt::kIndexOutOfRange);
  FillText(text);
}

namespace {

// The store BVE_EmptyKeepingRoom last set aside on this thread, or none.
thread_local BVE_ElemBuffer t_keptRoom;

}  // namespace

void BVE_EmptyKeepingRoom(BVE_Var& v, uint32_t id) {
  v.ChangeBuffer([](BVE_ElemBuffer& b) {
    // A store inside the object has no heap room worth keeping. The product is taken in 64 bits so
    // that a large capacity cannot wrap below the limit.
    if (b.HasStorage() && !b.InObject() && uint64_t(b.Capacity()) * b.ElemSize() <= kBVE_KeptTextRoom) {
      t_keptRoom = std::move(b);
      t_keptRoom.SetReserve(0);
    }
  });
  // Must follow the move above, as InitVoid frees whatever store the variable still holds.
  v.InitVoid(id);
}

void BVE_Var::FillText(const std::string& text) {
  // One store of the text's length and its terminating zero, filled as it
  // is made: in the storage the variable holds when it fits (a result
  // place that takes a text at every call), else in the one kept aside for
  // the thread when that fits.
  static_assert(ElemSize(kTypeString) == 1, "a text holds a byte an element");
  sh_.type = kTypeString;
  sh_.ndims = 0;
  flags_ = 0;
  // Callers have checked the length against the limit, so adding 1 cannot wrap. The kept store is
  // taken only if the text fills about half of it or more: a capacity of 100 serves n from 50 to
  // 100, which keeps short texts from tying up large stores.
  const uint32_t n = uint32_t(text.size()) + 1;
  // (A text of eight bytes or fewer is held in the variable's object.)
  if (n > 8 && !buf_.HasStorage() && t_keptRoom.HasStorage() && t_keptRoom.ElemSize() == 1 &&
      n <= t_keptRoom.Capacity() && t_keptRoom.Capacity() / 2 <= n)
    buf_ = std::move(t_keptRoom);
  // The n bytes include the zero that c_str() supplies after the text.
  const bool filled = buf_.Refill(1, n, text.c_str());
  // Set before the throw, so that after a failed refill the shape word still matches the store,
  // with no dimensions.
  sh_.form = OneForm(buf_);
  if (!filled) ThrowIndex(txt::kIndexOutOfRange);
  sh_.ndims = 1;
  dims_[0] = n;
}

void BVE_Var::InitArray(uint32_t id, uint32_t type, const BVE_ElemBuffer& buffer) {
  if (&buffer == &buf_) {  // the reset below frees it
    // The copy lies at another address, so the nested call takes the normal path and recurses no
    // further.
    const BVE_ElemBuffer copy(buffer);
    InitArray(id, type, copy);
    return;
  }
  DropName();
  id_ = id;
  port_ = -1;
  ResetFields(type);
  buf_ = buffer;
  sh_.form = OneForm(buf_);
  sh_.ndims = 1;
  dims_[0] = buffer.Count();
}

void BVE_Var::InitBytes(uint32_t type, const void* bytes, uint32_t count) {
  if (bytes != nullptr && OwnsBytes(bytes)) {  // the reset below frees them
    // The smaller of the bytes asked for and the bytes from the pointer to the end of the store.
    // With a 16-byte store, a pointer at byte 12 and 8 bytes asked for, only 4 remain and the call
    // is refused before anything changes.
    const size_t n = std::min<size_t>(
        size_t(count) * ElemSize(type),
        size_t(buf_.Capacity()) * buf_.ElemSize() - size_t(static_cast<const uint8_t*>(bytes) - buf_.Data()));
    if (n < size_t(count) * ElemSize(type)) ThrowIndex(txt::kIndexOutOfRange);
    const std::string copy(static_cast<const char*>(bytes), n);
    InitBytes(type, copy.data(), count);
    return;
  }
  DropName();
  id_ = 0;
  port_ = -1;
  ResetFields(type);
  // The reset has already happened, so a count over the limit leaves a scalar of the new type
  // without a store.
  if (count > GetMaxElements()) ThrowIndex(txt::kIndexOutOfRange);
  const bool made = buf_.Alloc(ElemSize(type), count, 1, bytes);
  sh_.form = OneForm(buf_);
  if (!made) ThrowIndex(txt::kIndexOutOfRange);
  sh_.ndims = 1;
  dims_[0] = count;
}

void BVE_Var::InitFromCell(uint32_t id, const BVE_Cell& cell) {
  if (cell.var == nullptr) {
    Init(id, kTypeVoid, BVE_Value());
    return;
  }
  if (cell.var == this) {  // copy from a snapshot of ourselves
    // Init below would free the elements the cell points at, so the variable is copied first and
    // the cell aimed at the copy.
    BVE_Var self(*this);
    InitFromCell(id, BVE_Cell(cell.depth, cell.index, &self));
    return;
  }
  const BVE_Var& src = *cell.var;
  Init(id, src.sh_.type, src.buf_.GetElement(cell.index, src.sh_.type));
  // Init has cleared the flags and the port, so both are copied after it. SetFlags also updates
  // the value bit of the shape word.
  SetFlags(src.flags_);
  port_ = src.port_;
  // The dimensions from the cell's depth on are what remains. For a 3 by 4 source with depth 1 and
  // index 4, the result has one dimension of 4 and takes elements 4 to 7.
  for (uint32_t k = cell.depth; k < src.sh_.ndims; ++k) AddDimension(src.dims_[k]);
  const uint32_t size = buf_.ElemSize();
  // Without matching stores, only element 0, written by Init, is carried over.
  if (size == 0 || size != src.buf_.ElemSize() || !src.buf_.HasStorage()) return;
  if (cell.index >= src.buf_.Count()) return;
  // Bounded by the cell, by what the source holds after the index and by the room here, so the
  // copy stays inside both stores.
  const uint32_t n = std::min({cell.GetElementCount(), src.buf_.Count() - cell.index, buf_.Count()});
  std::memcpy(buf_.Data(), src.buf_.Data() + size_t(cell.index) * size, size_t(n) * size);
}

// ---- dimensions ---------------------------------------------------------------

uint32_t BVE_Var::GetElementCount() const {
  if (sh_.ndims == 0) return 1;
  uint64_t n = 1;
  // Clamped at each step, so the next product of two 32-bit numbers fits in 64 bits; 65536 by
  // 65536 gives UINT32_MAX. A dimension of 0 makes the count 0.
  for (uint32_t k = 0; k < sh_.ndims; ++k) n = std::min<uint64_t>(n * dims_[k], UINT32_MAX);
  return uint32_t(n);
}

void BVE_Var::AddDimension(uint32_t n) {
  if (sh_.ndims >= kMaxDims) ThrowIndex(txt::kIndexOutOfRange);
  const uint64_t count = uint64_t(GetElementCount()) * n;
  if (count > GetMaxElements()) ThrowIndex(txt::kIndexOutOfRange);
  if (!buf_.Resize(int64_t(count))) ThrowIndex(txt::kIndexOutOfRange);
  // Going from one element to several must clear the element size in the form, or the shape word
  // would still describe a single element.
  KeepForm();
  dims_[sh_.ndims++] = n;
}

void BVE_Var::ResizeLastDimension(uint32_t n) {
  if (sh_.ndims == 0 || n == 0) return;
  // Product of all dimensions but the last: for 3 by 4 and n = 6 it is 3, so the store grows to 18
  // elements.
  uint64_t outer = 1;
  for (uint32_t k = 0; k + 1 < sh_.ndims; ++k) outer *= dims_[k];
  const uint64_t count = outer * n;
  if (count > GetMaxElements()) ThrowIndex(txt::kIndexOutOfRange);
  if (!buf_.Resize(int64_t(count))) ThrowIndex(txt::kIndexOutOfRange);
  KeepForm();
  dims_[sh_.ndims - 1] = n;
}

uint32_t BVE_Var::EnsureIndex(uint32_t i) {
  const uint32_t before = GetElementCount();
  if (i >= before && IsResizable() && sh_.ndims > 0) {
    // Besides keeping the limit, this stops i + 1 from wrapping to 0, which ResizeLastDimension
    // would ignore without an error.
    if (i >= GetMaxElements()) ThrowIndex(txt::kIndexOutOfRange);
    ResizeLastDimension(i + 1);
  }
  return before;
}

// ---- elements -----------------------------------------------------------------

bool BVE_Var::OwnsBytes(const void* p) const {
  if (!buf_.HasStorage()) return false;
  // Compared as integers, since ordering pointers into different objects is unspecified. The range
  // covers the whole capacity, not just the elements in use.
  const auto a = reinterpret_cast<uintptr_t>(p);
  const auto lo = reinterpret_cast<uintptr_t>(buf_.Data());
  return a >= lo && a < lo + size_t(buf_.Capacity()) * buf_.ElemSize();
}

void BVE_Var::ThrowIndex(int message) const { BVE_ThrowDetail(kErrIndex, message, name_); }

bool BVE_Var::CheckIndex(uint32_t i) {
  if (i < GetElementCount()) return true;
  if (IsResizable() && sh_.ndims > 0) {
    if (i >= GetMaxElements()) ThrowIndex(txt::kIndexOutOfRange);
    ResizeLastDimension(i + 1);
    return true;
  }
  // A scalar counts one element, so index 0 arrives here only when some dimension is 0; that miss
  // is reported as false instead of thrown.
  if (i != 0) ThrowIndex(txt::kIndexOutOfRange);
  return false;
}

void BVE_Var::WriteElement(uint32_t i, const BVE_Value& value) {
  const uint32_t size = ElemSize(sh_.type);
  if (size == 0) return;
  if (!buf_.HasStorage()) {
    // First write to a variable without storage: room for all its elements.
    const uint32_t n = std::max(GetElementCount(), i + 1);
    // Passes the buffer's own reserve back in, so that a setting made before the first write is
    // kept.
    const bool made = buf_.Alloc(size, n, buf_.Reserve(), nullptr);
    KeepForm();
    if (!made) ThrowIndex(txt::kIndexOutOfRange);
  }
  if (Width(sh_.type) == 1 && IsUnsignedLike(sh_.type)) {
    // A boolean holds 0 or 1, whatever non-zero value it is given.
    BVE_Value b;
    b.u = value.u != 0 ? 1 : 0;
    buf_.SetElement(i, sh_.type, b);
    return;
  }
  buf_.SetElement(i, sh_.type, value);
}

BVE_Value BVE_Var::GetElement(uint32_t i) {
  // May enlarge the variable: even reading past the end of a resizable array grows it, which is
  // why this method is not const.
  CheckIndex(i);
  return buf_.GetElement(i, sh_.type);
}

void BVE_Var::SetElement(uint32_t i, const BVE_Value& value) {
  CheckIndex(i);
  WriteElement(i, value);
}

void BVE_Var::SetChars(const char* chars, uint32_t n, uint32_t start) {
  if (n != 0 && OwnsBytes(chars)) {  // growing could move them
    // Bytes from the source pointer to the end of the store; the copy is cut there so that it
    // reads nothing beyond.
    const size_t have = size_t(buf_.Capacity()) * buf_.ElemSize() -
                        size_t(reinterpret_cast<const uint8_t*>(chars) - buf_.Data());
    const std::string copy(chars, std::min<size_t>(n, have));
    SetChars(copy.data(), uint32_t(copy.size()), start);
    return;
  }
  // Summed in 64 bits, so a start near the top of the range cannot wrap.
  const uint64_t end = uint64_t(start) + n;
  if (IsResizable()) {
    // Growth leaves one element after the last character for a terminating zero: 5 characters at
    // start 0 in an array of 4 make it 6.
    if (sh_.ndims > 0 && end >= GetElementCount()) {
      if (end + 1 > GetMaxElements()) ThrowIndex(txt::kIndexOutOfRange);
      ResizeLastDimension(uint32_t(end + 1));
    }
  } else {
    const uint32_t total = GetElementCount();
    // Cuts the text at the end: with 8 elements and start 6, a text of 5 is cut to 2.
    if (end > total) n = start >= total ? 0 : total - start;
  }
  if (n == 0) return;
  if (Width(sh_.type) == 8) {
    if (!buf_.HasStorage()) WriteElement(0, BVE_Value());
    const uint32_t count = buf_.Count();
    if (start >= count) return;
    std::memcpy(buf_.Data() + start, chars, std::min(n, count - start));
    return;
  }
  for (uint32_t k = 0; k < n; ++k) {
    // Each character is sign-extended to 16 bits whatever the sign of plain char, so byte 0xE9 is
    // passed on as 0xFFE9.
    const uint16_t code = uint16_t(int16_t(int8_t(chars[k])));
    SetElement(start + k, BVE_Value(uint32_t(code)));
  }
}

BVE_A BVE_Var::ReadElements(uint32_t start, uint32_t count) const {
  BVE_A a(sh_.type);
  const uint32_t size = ElemSize(sh_.type);
  if (size == 0) return a;
  // SetTypeCode can change the type without touching the store; when the element sizes then
  // differ, the store counts as having no elements.
  const uint32_t have = buf_.HasStorage() && buf_.ElemSize() == size ? buf_.Count() : 0;
  if (start >= have) {
    if (!a.buf.Alloc(size, 1, 1, nullptr)) BVE_Throw(kErrIndex, txt::kIndexOutOfRange);
    return a;
  }
  // Subtracting from the count avoids a sum that could wrap: of 5 elements, start 3 and count 10
  // give 2.
  const uint32_t n = std::min(count, have - start);
  if (!a.buf.Alloc(size, n, 1, buf_.Data() + size_t(start) * size))
    BVE_Throw(kErrIndex, txt::kIndexOutOfRange);
  return a;
}

// ---- conversions --------------------------------------------------------------

uint64_t BVE_Var::GetUnsignedAny(uint32_t i, bool asText) const {
  const uint32_t w = Width(sh_.type);
  if (sh_.type & kUnsignedLike) {
    // Reads digits instead of the element: a char array holding "42" gives 42 as text, but 52, the
    // code of '4', without asText.
    if (asText) {
      std::string t;
      FormatText(t, i, -1, false);
      return BVE_ParseUnsigned(t);
    }
    return BVE_ZeroExtend(w, buf_.LoadRaw(i));
  }
  if (sh_.type & kSignedLike) return uint64_t(BVE_SignExtend(w, buf_.GetElement(i, sh_.type).s));
  if (sh_.type & kFamFloat) return BVE_FloatToUnsigned(w, buf_.GetElement(i, sh_.type).d);
  return 0;
}

int64_t BVE_Var::GetSignedAny(uint32_t i, bool asText, bool reinterpret) const {
  const uint32_t w = Width(sh_.type);
  if (sh_.type & kUnsignedLike) {
    if (asText) {
      std::string t;
      FormatText(t, i, -1, false);
      return BVE_ParseSigned(t);
    }
    // Byte 0xFF in an unsigned 8-bit element reads as 255, or as -1 when reinterpreted.
    const uint64_t u = buf_.LoadRaw(i);
    // A boolean is 0 or 1 also when reinterpreted: it has no sign bit.
    return (reinterpret && w > 1) ? BVE_SignExtend(w, int64_t(u)) : int64_t(BVE_ZeroExtend(w, u));
  }
  if (sh_.type & kSignedLike) return BVE_SignExtend(w, buf_.GetElement(i, sh_.type).s);
  if (sh_.type & kFamFloat) return BVE_FloatToSigned(w, buf_.GetElement(i, sh_.type).d);
  return 0;
}

double BVE_Var::GetFloatAny(uint32_t i, bool asText) const {
  const uint32_t w = Width(sh_.type);
  if (sh_.type & kUnsignedLike) {
    if (asText) {
      std::string t;
      FormatText(t, i, -1, false);
      return BVE_ParseFloat(t);
    }
    return double(BVE_ZeroExtend(w, buf_.LoadRaw(i)));
  }
  if (sh_.type & kSignedLike) return double(BVE_SignExtend(w, buf_.GetElement(i, sh_.type).s));
  if (sh_.type & kFamFloat) return buf_.GetElement(i, sh_.type).d;
  return 0.0;
}

void BVE_Var::FormatText(std::string& out, uint32_t start, int64_t end, bool asNumber) const {
  out.clear();
  // The end is not used here. Elements are read with asText false, so the character '4' is written
  // as "52", and the value is cut to 32 bits first.
  if (asNumber) {
    if (sh_.type & kUnsignedLike)
      out = BVE_FormatUnsigned(uint32_t(GetUnsigned(start, false)));
    else if (sh_.type & kSignedLike)
      out = BVE_FormatSigned(int32_t(GetSigned(start, false, false)));
    else if (sh_.type & kFamFloat)
      out = BVE_FormatFloat(GetFloat(start, false));
    return;
  }
  const uint32_t fam = Family(sh_.type);
  const uint32_t w = Width(sh_.type);
  // Char elements count as text at any width, signed and unsigned ones only at 8 bits.
  const bool hasText = fam == kFamChar || ((fam == kFamUnsigned || fam == kFamSigned) && w == 8);
  if (!hasText || !buf_.HasStorage()) return;
  const uint32_t count = buf_.Count();
  // An end of -1 lies before every start and so selects all elements; an end equal to start gives
  // an empty text.
  uint32_t stop = (end < int64_t(start) || end > int64_t(count)) ? count : uint32_t(end);
  if (start >= stop) return;
  if (buf_.ElemSize() == 1) {
    const char* p = reinterpret_cast<const char*>(buf_.Data()) + start;
    // The search is bounded by stop, so a text without a terminating zero ends there.
    const void* z = std::memchr(p, 0, stop - start);
    out.assign(p, z ? static_cast<const char*>(z) - p : stop - start);
    return;
  }
  for (uint32_t i = start; i < stop; ++i) {
    // The whole element is tested for zero, but only its low byte is kept.
    const uint64_t e = buf_.LoadRaw(i);
    if (e == 0) break;
    out.push_back(char(uint8_t(e)));
  }
}

std::string BVE_Var::ToString() const {
  std::string s;
  FormatText(s, 0, -1, false);
  return s;
}

// The family leaves the low byte clear, so adding 1 marks text: a string gives 0x201. A
// one-dimensional array of unsigned bytes gives 0x401, or 0x400 with excludeInts.
uint32_t BVE_Var::GetKind(bool excludeInts) const { return Family(sh_.type) + (IsText(!excludeInts) ? 1 : 0); }

// Here the added 1 marks a float scalar: 0x1001, against 0x1000 for a float array.
uint32_t BVE_Var::GetNumKind() const { return Family(sh_.type) + ((IsFloat(sh_.type) && sh_.ndims == 0) ? 1 : 0); }
