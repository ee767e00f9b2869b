// The array arguments of the File calls: the element storage of an array
// argument from its designated element on, as bytes, never past what the
// variable holds.
#pragma once

#include <algorithm>
#include <cstdint>

#include "api/call.h"
#include "expression/values/cell.h"
#include "expression/values/types.h"
#include "expression/values/var.h"

namespace bvapi {

struct ArrayBytes {
  uint8_t* data = nullptr;
  uint32_t width = 0;  // bytes per element
  uint32_t count = 0;  // elements
  BVE_Var* var = nullptr;
  explicit operator bool() const { return data != nullptr && width != 0 && count != 0; }
};

// The array of argument i with at most `elements` elements; with
// `toTextEnd`, a text (the string type) counts up to its first zero byte.
// `forReading`: the call writes into the array, so a constant or an
// evaluated value gives nothing.
inline ArrayBytes ArrayArg(const Call& call, int32_t i, uint64_t elements, bool toTextEnd, bool forReading) {
  ArrayBytes out;
  BVE_Cell* cell = call.Cell(i);
  if (!cell || !cell->var) return out;
  BVE_Var* v = cell->var;
  if (forReading && (v->Flags() & (bve::kVarConst | bve::kVarEvaluated)) != 0) return out;
  const uint32_t width = bve::ElemSize(v->Type());
  BVE_ElemBuffer& store = const_cast<BVE_ElemBuffer&>(v->Buffer());
  if (width == 0 || store.ElemSize() != width || store.Data() == nullptr || cell->index >= store.Count()) return out;
  uint64_t count = std::min<uint64_t>(cell->GetElementCount(), store.Count() - cell->index);
  uint8_t* first = v->Elements() + uint64_t(cell->index) * width;
  if (toTextEnd && bve::Family(v->Type()) == bve::kFamChar) {
    uint64_t n = 0;
    while (n < count && first[n] != 0) ++n;
    count = n;
  }
  count = std::min<uint64_t>(count, elements);
  out.data = first;
  out.width = width;
  out.count = uint32_t(count);
  out.var = v;
  return out;
}

}  // namespace bvapi
