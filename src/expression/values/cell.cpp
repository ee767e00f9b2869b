#include "expression/values/cell.h"

#include <algorithm>
#include <cstring>

#include "expression/values/numtext.h"
#include "expression/values/textassign.h"
#include "uiseam/texts.h"

using namespace bve;

// ---- structure ----------------------------------------------------------------

void BVE_Cell::Index(uint32_t k) {
  if (var == nullptr || depth >= var->DimCount()) return;
  ++depth;
  const uint32_t d = depth - 1;
  if (k >= var->Dim(d)) {
    if (!var->IsResizable()) return;  // acts as 0 on a fixed variable
    if (k >= GetMaxElements()) BVE_ThrowDetail(kErrIndex, txt::kIndexOutOfRange, var->Name());
    var->ResizeLastDimension(k + 1);
  }
  uint64_t after = 1;
  for (uint32_t j = d + 1; j < var->DimCount(); ++j) after *= var->Dim(j);
  index = uint32_t(std::min<uint64_t>(uint64_t(index) + uint64_t(k) * after, UINT32_MAX));
}

uint32_t BVE_Cell::GetElementCount() const {
  if (var == nullptr) return 1;
  uint64_t n = 1;
  for (uint32_t k = depth; k < var->DimCount(); ++k) n = std::min<uint64_t>(n * var->Dim(k), UINT32_MAX);
  return uint32_t(n);
}

bool BVE_Cell::IsTextCell(bool admitInts) const {
  return GetDimsLeft() == 1 && IsTextElem(var->Type(), admitInts);
}

uint32_t BVE_Cell::GetKind(bool excludeInts) const {
  if (var == nullptr) return 0;
  return Family(var->Type()) + (IsTextCell(!excludeInts) ? 1 : 0);
}

uint32_t BVE_Cell::GetScalarKind() const {
  if (var == nullptr) return 0;
  const uint32_t t = var->Type();
  return (t & ~kWidthMask) + ((IsIntegerLike(t) && GetDimsLeft() == 0) ? 1 : 0);
}

namespace {

// Elements that hold a text a byte each: chars and 8-bit integers.
constexpr bool IsByteTextType(uint32_t t) {
  const uint32_t fam = Family(t);
  return fam == kFamChar || ((fam == kFamUnsigned || fam == kFamSigned) && Width(t) == 8);
}

// The length of the text at p: the bytes before its first zero within
// `room`, or `room` when there is none. Most texts are a few characters,
// looked at in place before the library's scan takes over.
[[gnu::always_inline]] inline uint32_t TextLength(const char* p, uint32_t room) {
  if (room >= 8) {
    // The first eight bytes at once: the lowest zero byte of the word.
    uint64_t w;
    std::memcpy(&w, p, 8);
    const uint64_t zero = (w - 0x0101010101010101ull) & ~w & 0x8080808080808080ull;
    if (zero != 0) return uint32_t(__builtin_ctzll(zero) / 8);
    if (room == 8) return room;
    const void* z = std::memchr(p + 8, 0, room - 8);
    return z ? uint32_t(static_cast<const char*>(z) - p) : room;
  }
  const uint32_t head = room < 16 ? room : 16;
  for (uint32_t i = 0; i < head; ++i)
    if (p[i] == 0) return i;
  if (room == head) return room;
  const void* z = std::memchr(p + head, 0, room - head);
  return z ? uint32_t(static_cast<const char*>(z) - p) : room;
}

}  // namespace

// ---- reading ------------------------------------------------------------------
// A text cell of char or unsigned 8-bit elements is read by parsing its text,
// which ends at the cell's last element (a row of a char matrix stops at the
// end of the row).

uint64_t BVE_Cell::GetUnsignedText() const {
  if (var == nullptr) return 0;
  const uint32_t left = GetDimsLeft();
  if (left == 0) return var->GetUnsigned(index, false);
  if (!IsTextCell(true)) return 0;
  if (var->Type() & kUnsignedLike) {
    std::string t;
    var->FormatText(t, index, int64_t(index) + GetElementCount(), false);
    return BVE_ParseUnsigned(t);
  }
  return var->GetUnsigned(index, true);
}

int64_t BVE_Cell::GetSignedText(bool reinterpret) const {
  if (var == nullptr) return 0;
  const uint32_t left = GetDimsLeft();
  if (left == 0) return var->GetSigned(index, false, reinterpret);
  if (!IsTextCell(true)) return 0;
  if (var->Type() & kUnsignedLike) {
    std::string t;
    var->FormatText(t, index, int64_t(index) + GetElementCount(), false);
    return BVE_ParseSigned(t);
  }
  return var->GetSigned(index, true, reinterpret);
}

double BVE_Cell::GetFloatText() const {
  if (var == nullptr) return 0.0;
  const uint32_t left = GetDimsLeft();
  if (left == 0) return var->GetFloat(index, false);
  if (!IsTextCell(true)) return 0.0;
  if (var->Type() & kUnsignedLike) {
    std::string t;
    var->FormatText(t, index, int64_t(index) + GetElementCount(), false);
    return BVE_ParseFloat(t);
  }
  return var->GetFloat(index, true);
}

void BVE_Cell::GetString(std::string& out) const {
  if (var == nullptr) {
    out.clear();
    return;
  }
  const uint32_t left = GetDimsLeft();
  if (left == 1) {
    // A text of a byte an element, read where it is: up to its first zero
    // within its last dimension and the store (what FormatText reads).
    const BVE_ElemBuffer& b = var->Buffer();
    if (b.ElemSize() == 1 && b.HasStorage() && IsByteTextType(var->Type())) {
      const uint64_t end = uint64_t(index) + var->Dim(depth);
      const uint32_t stop = end > b.Count() ? b.Count() : uint32_t(end);
      if (index >= stop) {
        out.clear();
        return;
      }
      const char* p = reinterpret_cast<const char*>(b.Data()) + index;
      out.assign(p, TextLength(p, stop - index));
      return;
    }
  }
  out.clear();
  if (left > 1) return;
  var->FormatText(out, index, int64_t(index) + GetElementCount(), left == 0);
}

std::string BVE_Cell::ToString() const {
  std::string s;
  GetString(s);
  return s;
}

// ---- writing ------------------------------------------------------------------

void BVE_Cell::SetValue(const BVE_Value& value) {
  if (var == nullptr) return;
  if (depth > var->DimCount()) BVE_ThrowDetail(kErrIndex, txt::kIndexOutOfRange, var->Name());
  var->SetElement(index, value);
}

void BVE_Cell::SetString(const std::string& text) {
  if (text.size() >= GetMaxElements()) BVE_Throw(kErrIndex, txt::kIndexOutOfRange);
  SetChars(text.c_str(), uint32_t(text.size()) + 1);
}

void BVE_Cell::SetChars(const char* chars, uint32_t n) {
  if (var == nullptr) return;
  if (GetDimsLeft() != 1) BVE_ThrowDetail(kErrIndex, txt::kNotAString, var->Name());
  // A row of a matrix takes no more than the row: the text never runs on
  // into the following rows.
  if (depth > 0) n = std::min(n, GetElementCount());
  var->SetChars(chars, n, index);
}

// ---- assignment ---------------------------------------------------------------

namespace {

bool IsInt32(uint32_t type) { return type == kTypeS32 || type == kTypeU32; }

// The text of a one-dimensional text cell stored a byte an element, with its
// terminating zero: `n` bytes from `p`, the zero last. False when the cell
// is stored otherwise or holds no zero (the general path reads it then).
[[gnu::always_inline]] inline bool TerminatedText(const BVE_Cell& c, const char*& p, uint32_t& n) {
  const BVE_Var* v = c.var;
  if (v == nullptr || c.GetDimsLeft() != 1) return false;
  if (!IsByteTextType(v->Type())) return false;
  const BVE_ElemBuffer& b = v->Buffer();
  if (!b.HasStorage() || b.ElemSize() != 1) return false;
  const uint64_t end = uint64_t(c.index) + c.GetElementCount();
  const uint32_t stop = end > b.Count() ? b.Count() : uint32_t(end);
  if (c.index >= stop) return false;
  p = reinterpret_cast<const char*>(b.Data()) + c.index;
  const uint32_t length = TextLength(p, stop - c.index);
  if (length == stop - c.index) return false;
  n = length + 1;
  return true;
}

// A byte text into a char text cell that holds it where it is: what the
// general assignment does (SetChars of the source's text with its zero, the
// source read as TerminatedText reads it) when the source is a text cell of
// one byte an element and the destination neither grows nor lacks storage,
// written straight. False, with nothing changed, for every other case. The
// caller has checked that the destination is a char text cell.
[[gnu::always_inline]] inline bool AssignTextInPlace(const BVE_Cell& dst, const BVE_Cell& source) {
  BVE_Var* v = dst.var;
  const BVE_ElemBuffer& b = v->Buffer();
  if (!b.HasStorage() || b.ElemSize() != 1) return false;
  // The source's text with its zero; none: the general way.
  const char* p;
  uint32_t n;
  if (!TerminatedText(source, p, n)) return false;
  if (n - 1 >= GetMaxElements()) return false;
  // A row of a matrix takes no more than the row.
  const uint32_t dims = v->DimCount();
  if (dst.depth > 0) n = std::min(n, v->Dim(dst.depth));
  const uint32_t total = dims == 1 ? v->Dim(0) : v->GetElementCount();
  const uint64_t end = uint64_t(dst.index) + n;
  if (v->IsResizable()) {
    if (end >= total) return false;  // grows: the general way
  } else if (end > total) {
    n = dst.index >= total ? 0 : total - dst.index;
  }
  if (n == 0 || dst.index >= b.Count()) return true;
  // The source may be this very store (a text assigned to itself or to a
  // part of its own variable): a few bytes are all loaded before any is
  // stored, more are moved.
  const uint32_t m = std::min(n, b.Count() - dst.index);
  uint8_t* d = v->Elements() + dst.index;
  if (m >= 4 && m <= 8) {
    uint32_t head, tail;
    std::memcpy(&head, p, 4);
    std::memcpy(&tail, p + m - 4, 4);
    std::memcpy(d, &head, 4);
    std::memcpy(d + m - 4, &tail, 4);
  } else if (m < 4) {
    const char first = p[0], middle = p[m / 2], last = p[m - 1];
    d[0] = uint8_t(first);
    d[m / 2] = uint8_t(middle);
    d[m - 1] = uint8_t(last);
  } else {
    std::memmove(d, p, m);
  }
  return true;
}

}  // namespace

bool BVE_AssignTextAny(const BVE_Cell& dst, const BVE_Cell& source) {
  const BVE_Var* v = dst.var;
  return v != nullptr && (v->Type() & 0x0FFFFFFFu) == kTypeChar && dst.GetDimsLeft() == 1 &&
         AssignTextInPlace(dst, source);
}

void BVE_Cell::Assign(const BVE_Cell& source, bool grow) {
  if (var == nullptr) return;
  const uint32_t t = var->Type();
  // A 32-bit integer scalar from another (arguments, results, counters):
  // extending a 32-bit value to 32 bits, with or without its sign, keeps its
  // bits, so they are stored as they are.
  if (IsInt32(t) && source.var != nullptr && IsInt32(source.var->Type()) && depth == 0 && index == 0 &&
      source.depth == 0 && source.index == 0 &&
      var->DimCount() == 0 && source.var->DimCount() == 0 && var->Buffer().HoldsOne(4) &&
      source.var->Buffer().HoldsOne(4)) {
    std::memcpy(var->Elements(), source.var->Buffer().Data(), 4);
    return;
  }
  // A text into a char text (a result or a constant into a text variable).
  if ((t & 0x0FFFFFFFu) == kTypeChar && GetDimsLeft() == 1 && AssignTextInPlace(*this, source)) return;
  const uint32_t w = Width(t);
  const bool scalar = GetDimsLeft() == 0;
  auto elementCopy = [&] {
    if (source.var != nullptr)
      CopyElements(source.var->Buffer(), source.index, source.GetElementCount(), grow);
  };
  switch (Family(t)) {
    case kFamLiteral:
    case kFamSigned:
      if (scalar)
        SetValue(BVE_Value(BVE_SignExtend(w, source.GetSigned(false))));
      else
        elementCopy();
      return;
    case kFamChar:
      if (scalar) {
        SetValue(BVE_Value(uint64_t(uint16_t(BVE_ZeroExtend(w, source.GetUnsigned())))));
      } else if (GetKind(true) & 1) {
        // A byte text is copied straight from its store; any other is read
        // as text first.
        const char* p = nullptr;
        uint32_t n = 0;
        if (TerminatedText(source, p, n)) {
          if (n - 1 >= GetMaxElements()) BVE_Throw(kErrIndex, txt::kIndexOutOfRange);
          SetChars(p, n);
        } else {
          std::string s;
          source.GetString(s);
          SetString(s);
        }
      } else {
        elementCopy();
      }
      return;
    case kFamUnsigned:
      if (!scalar) {
        elementCopy();
      } else if (w == 1) {
        // A boolean is 1 for any non-zero source, a fraction included.
        const bool fromFloat =
            source.var != nullptr && IsFloat(source.var->Type()) && source.GetDimsLeft() == 0;
        const bool on = fromFloat ? source.GetFloat() != 0.0 : source.GetUnsigned() != 0;
        SetValue(BVE_Value(uint64_t(on ? 1 : 0)));
      } else {
        SetValue(BVE_Value(BVE_ZeroExtend(w, source.GetUnsigned())));
      }
      return;
    case kFamFloat:
      if (scalar)
        SetValue(BVE_Value(source.GetFloat()));
      else
        elementCopy();
      return;
    default: return;
  }
}

void BVE_Cell::CopyElements(const BVE_ElemBuffer& buffer, uint32_t start, uint32_t count, bool grow) {
  if (var == nullptr) return;
  const uint32_t extent = GetElementCount();
  if (depth == 0 && (var->IsResizable() || grow) && extent < count) {
    if (uint64_t(index) + count > GetMaxElements())
      BVE_ThrowDetail(kErrIndex, txt::kIndexOutOfRange, var->Name());
    var->ResizeLastDimension(index + count);
  } else {
    count = std::min(count, extent);
  }
  const BVE_ElemBuffer& dst = var->Buffer();
  const uint32_t size = dst.ElemSize();
  if (buffer.ElemSize() != size || size == 0 || !dst.HasStorage() || !buffer.HasStorage()) return;
  if (index >= dst.Count() || start >= buffer.Count()) return;
  count = std::min({count, dst.Count() - index, buffer.Count() - start});
  std::memmove(var->Elements() + size_t(index) * size, buffer.Data() + size_t(start) * size, size_t(count) * size);
}

void BVE_Cell::Copy(const BVE_Cell& source) {
  if (var != nullptr && source.var != nullptr) {
    const uint32_t n = GetElementCount();
    if (n != 0 && n == source.GetElementCount() && var->Type() == source.var->Type()) {
      for (uint32_t k = 0; k < n; ++k) var->SetElement(index + k, source.var->GetElement(source.index + k));
      return;
    }
  }
  Assign(source, false);
}

void BVE_Cell::TakeVar(const BVE_Var& v) {
  if (var == nullptr) return;
  const uint32_t flags = var->Flags();
  BVE_Var* src = const_cast<BVE_Var*>(&v);
  var->InitFromCell(var->Id(), BVE_Cell(src));
  var->SetFlags(flags);
  depth = 0;
  index = 0;
}

// ---- checks -------------------------------------------------------------------

void BVE_Cell::CheckAssign(uint32_t t1, uint32_t r1, bool s1, uint32_t t2, uint32_t r2, bool s2, bool mixed) {
  const uint32_t f1 = Family(t1);
  const bool handles = ((t1 | t2) & kFlagHandle) != 0;
  switch (f1) {
    case kFamVoid:
      if (r1 != 0 && r2 != 0) return;
      BVE_Throw(kErrAssign, txt::kAssignVoid);
    case kFamLiteral:
    case kFamChar:
    case kFamUnsigned:
    case kFamSigned:
      if (!IsIntegerLike(t2)) {
        if (handles) BVE_Throw(kErrAssign, txt::kAssignHandle);
        if (!s1 && (r1 != 0 || r2 != 0)) BVE_Throw(kErrAssign, txt::kAssignShape);
        if (Family(t2) == kFamVoid && r2 == 0)
          BVE_Throw(kErrAssign, (t1 & kFamUnsigned) ? txt::kAssignVoidToUnsigned : txt::kAssignVoidToSigned);
        return;
      }
      if (r1 == r2) {
        if (r1 != 0 && Width(t1) != Width(t2)) BVE_Throw(kErrAssign, txt::kAssignShape);
        if (handles && Width(t1) != Width(t2)) BVE_Throw(kErrAssign, txt::kAssignHandle);
        return;
      }
      if (mixed && (r1 == 0 || s1) && (r2 == 0 || s2)) return;
      BVE_Throw(kErrAssign, txt::kAssignShape);
    case kFamFloat:
      if (t2 & kFlagHandle) BVE_Throw(kErrAssign, txt::kAssignHandle);
      if (r1 != r2) BVE_Throw(kErrAssign, txt::kAssignFloatShape);
      if (r1 != 0 && !IsFloat(t2)) BVE_Throw(kErrAssign, txt::kAssignShape);
      if (Family(t2) == kFamVoid && r2 == 0) BVE_Throw(kErrAssign, txt::kAssignVoidToFloat);
      return;
    default: BVE_Throw(kErrBadType, txt::kUnsupportedType);
  }
}

bool BVE_Cell::CanAssign(const BVE_Cell& other, bool bothWays, bool mixed) const {
  if (var == nullptr || other.var == nullptr) return false;
  const uint32_t t1 = var->Type(), t2 = other.var->Type();
  const uint32_t r1 = GetDimsLeft(), r2 = other.GetDimsLeft();
  const bool s1 = IsTextCell(true), s2 = other.IsTextCell(true);
  try {
    CheckAssign(t1, r1, s1, t2, r2, s2, mixed);
    if (bothWays) CheckAssign(t2, r2, s2, t1, r1, s1, mixed);
  } catch (const BVE_Exception&) {
    return false;
  }
  return true;
}

bool BVE_Cell::CanAssignVar(const BVE_Var& v, bool bothWays, bool mixed) const {
  return CanAssign(BVE_Cell(const_cast<BVE_Var*>(&v)), bothWays, mixed);
}

bool BVE_Cell::Matches(const BVE_Cell& other, bool checkShape, bool compareValues) const {
  if (var == nullptr || other.var == nullptr) return false;
  const uint32_t t1 = var->Type(), t2 = other.var->Type();
  bool result = true;
  if (compareValues) {
    const uint32_t n = GetElementCount();
    if (n != other.GetElementCount()) return false;
    for (uint32_t k = 0; k < n && result; ++k) {
      const BVE_Value a = var->Buffer().GetElement(k, t1);
      const BVE_Value b = other.var->Buffer().GetElement(k, t2);
      const uint64_t ia = IsUnsignedLike(t1) ? a.u : uint64_t(a.s);
      const uint64_t ib = IsUnsignedLike(t2) ? b.u : uint64_t(b.s);
      if (ia != ib || !(a.d == b.d)) result = false;
    }
  }
  if (checkShape && result) {
    const uint32_t l1 = GetDimsLeft(), l2 = other.GetDimsLeft();
    result = (t1 == t2 && l1 == l2) ||
             (IsIntegerLike(t1) && IsIntegerLike(t2) && (Width(t1) == Width(t2) || (l1 == 0 && l2 == 0)));
  }
  return result;
}

bool BVE_Cell::MatchesVar(const BVE_Var& v) const {
  return Matches(BVE_Cell(const_cast<BVE_Var*>(&v)), true, false);
}
