// The direct way of a text assignment, for the assignment instruction's
// fast path.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "expression/values/cell.h"
#include "expression/values/types.h"
#include "expression/values/var.h"

// The general direct way, for any text cell into any char text cell.
bool BVE_AssignTextAny(const BVE_Cell& dst, const BVE_Cell& source);

namespace bve {

// Moves n bytes; a few are all loaded before any is stored.
[[gnu::always_inline]] inline void MoveBytes(uint8_t* d, const uint8_t* p, uint32_t n) {
  if (n >= 4 && n <= 8) {
    uint32_t head, tail;
    std::memcpy(&head, p, 4);
    std::memcpy(&tail, p + n - 4, 4);
    std::memcpy(d, &head, 4);
    std::memcpy(d + n - 4, &tail, 4);
  } else if (n > 8 && n <= 16) {
    uint64_t head, tail;
    std::memcpy(&head, p, 8);
    std::memcpy(&tail, p + n - 8, 8);
    std::memcpy(d, &head, 8);
    std::memcpy(d + n - 8, &tail, 8);
  } else if (n != 0 && n < 4) {
    const uint8_t first = p[0], middle = p[n / 2], last = p[n - 1];
    d[0] = first;
    d[n / 2] = middle;
    d[n - 1] = last;
  } else if (n != 0) {
    std::memmove(d, p, n);
  }
}

// Writes a text of `length` bytes found within `room` (its zero inside
// it) from `from` into v's store `to`, with its zero, cut at v's length:
// true when done so; false, with nothing written, when the text has no
// zero in the room, is past the array size limit, or a resizable v would
// grow for it.
[[gnu::always_inline]] inline bool WriteTextInPlace(BVE_Var& v, const BVE_ElemBuffer& to, const BVE_ElemBuffer& from,
                                                    uint32_t length, uint32_t room) {
  const uint32_t total = v.Dim(0);
  if (length < room && length < MaxElementsNow() && (!v.IsResizable() || length + 1 < total)) {
    const uint32_t n = std::min(length + 1, total);
    const uint32_t m = std::min(n, to.Count());
    MoveBytes(v.Elements(), from.Data(), m);
    return true;
  }
  return false;
}

}  // namespace bve

// A byte text's type: char, or 8-bit unsigned or signed.
[[gnu::always_inline]] inline bool BVE_IsByteTextType(uint32_t t) {
  const uint32_t fam = bve::Family(t);
  return fam == bve::kFamChar || ((fam == bve::kFamUnsigned || fam == bve::kFamSigned) && bve::Width(t) == 8);
}

// BVE_AssignText for a source whose text is not in its own object.
[[gnu::noinline]] inline bool BVE_AssignTextHeld(const BVE_Cell& dst, const BVE_Cell& source) {
  BVE_Var* v = dst.var;
  const BVE_Var* s = source.var;
  if (v != nullptr && s != nullptr && (dst.depth | dst.index | source.depth | source.index) == 0 &&
      v->DimCount() == 1 && s->DimCount() == 1 && (v->Type() & 0x0FFFFFFFu) == bve::kTypeChar) [[likely]] {
    const bool byteText = BVE_IsByteTextType(s->Type());
    const BVE_ElemBuffer& from = s->Buffer();
    const BVE_ElemBuffer& to = v->Buffer();
    if (byteText && from.ElemSize() == 1 && to.ElemSize() == 1 && from.HasStorage() && to.HasStorage()) {
      const uint32_t room = std::min(from.Count(), s->Dim(0));
      const uint32_t length = bve::StoredTextLength(from, 0, room);
      // No zero, a text past the array size limit, or one that a resizable
      // destination grows for: the general way. A fixed one cuts it.
      if (bve::WriteTextInPlace(*v, to, from, length, room)) return true;
    }
  }
  return BVE_AssignTextAny(dst, source);
}

// BVE_AssignText for a destination the caller has found to be a char text
// variable with dimensions.
//
// The usual case, a whole text variable (a result or a constant) into a
// whole char text variable, is written here: the source's text up to
// its first zero, with that zero, cut at the destination's length. A short
// source (an API call's usual result) holds its text in its own object and
// is read as one word; any other goes through BVE_AssignTextHeld.
[[gnu::always_inline]] inline bool BVE_AssignTextToChars(const BVE_Cell& dst, const BVE_Cell& source) {
  BVE_Var& v = *dst.var;
  const BVE_Var* s = source.var;
  if (s != nullptr && s->Buffer().InObject() && (dst.depth | dst.index | source.depth | source.index) == 0 &&
      v.DimCount() == 1 && s->DimCount() == 1) [[likely]] {
    const BVE_ElemBuffer& from = s->Buffer();
    const BVE_ElemBuffer& to = v.Buffer();
    if (BVE_IsByteTextType(s->Type()) && from.ElemSize() == 1 && to.ElemSize() == 1 && to.HasStorage()) {
      const uint32_t room = std::min(from.Count(), s->Dim(0));
      const uint64_t w = from.ObjectWord();
      const uint64_t zero = (w - 0x0101010101010101ull) & ~w & 0x8080808080808080ull;
      // Past the room (at most eight) when there is no zero in it.
      const uint32_t length = zero != 0 ? uint32_t(__builtin_ctzll(zero) / 8) : 8u;
      if (bve::WriteTextInPlace(v, to, from, length, room)) return true;
      return BVE_AssignTextAny(dst, source);
    }
  }
  return BVE_AssignTextHeld(dst, source);
}

// What dst.Assign(source, false) does for a byte text into a char text cell
// that holds it where it is (the text written straight, no growth): true
// when done so; false, with nothing changed, for every other case.
inline bool BVE_AssignText(const BVE_Cell& dst, const BVE_Cell& source) {
  const BVE_Var* v = dst.var;
  if (v != nullptr && (v->Type() & 0x0FFFFFFFu) == bve::kTypeChar && v->DimCount() != 0) [[likely]]
    return BVE_AssignTextToChars(dst, source);
  return BVE_AssignTextHeld(dst, source);
}
