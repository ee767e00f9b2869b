// The directory "Panel.PCloud": so far the call that touches no cloud,
// UnitScale, which rescales part of a macro's float array in place to the
// range -1 .. 1 around 0.
#include <cstdint>

#include "api/internal/callargs.h"
#include "api/perform.h"
#include "expression/values/cell.h"
#include "expression/values/types.h"
#include "expression/values/var.h"

namespace bvapi {
namespace {

using Leaf = BvQuorvantApiLeaf;

// The elements first, first + step, ... (count of them) of the variable
// become (value - centre) x 2 / range in single precision; answers centre
// and range.
void UnitScaleAxis(BVE_Var& var, uint32_t first, uint32_t step, uint32_t count, float& centre, float& range) {
  float lo = float(var.GetFloat(first, false)), hi = lo;
  for (uint32_t k = 0; k < count; ++k) {
    const float v = float(var.GetFloat(first + k * step, false));
    if (v < lo) lo = v;
    if (v > hi) hi = v;
  }
  range = hi - lo;
  centre = (lo + hi) * 0.5f;
  const float factor = hi == lo ? 1.0f : 2.0f / range;
  for (uint32_t k = 0; k < count; ++k) {
    const uint32_t i = first + k * step;
    var.SetElement(i, BVE_Value(double((float(var.GetFloat(i, false)) - centre) * factor)));
  }
}

// Writes a by-reference result unless the caller's variable is a constant
// or an evaluated value.
void WriteBack(BVE_Cell* cell, double value) {
  if (!cell || !cell->var || (cell->var->Flags() & (bve::kVarConst | bve::kVarEvaluated)) != 0) return;
  cell->SetValue(BVE_Value(value));
  cell->var->AddFlags(bve::kVarAssigned);
}

// The count the step may reach is worked out in 64 bits: in 32 it wrapped
// for large counts and steps and let the rewrite run past the array.
BVE_Var& UnitScale(const Leaf& node, BVE_Var& result, BVE_Core& runtime, int32_t argc, BVE_Cell* argv) {
  const CallArgs args(node, runtime, argc, argv);
  ResultVoid(result);
  BVE_Cell* axis = args.Cell(0);
  const uint64_t offset = uint32_t(args.Unsigned(1));
  const int32_t step = int32_t(args.Signed(2));
  uint64_t elements = uint32_t(args.Unsigned(3));
  if (!axis || !axis->var || step <= 0 || elements == 0) return result;
  uint64_t n = axis->GetElementCount();
  uint64_t first = axis->index;
  if (offset < n) {
    first += offset;
    n -= offset;
  }
  if (n == 0) return result;
  if (elements * uint64_t(step) > n + uint64_t(step) - 1) elements = (n + uint64_t(step) - 1) / uint64_t(step);
  float centre = 0, range = 0;
  UnitScaleAxis(*axis->var, uint32_t(first), uint32_t(step), uint32_t(elements), centre, range);
  WriteBack(args.Cell(4), centre);
  WriteBack(args.Cell(5), range);
  return result;
}

const PerformRegistrar kCalls{
    {"Api_PCloud_UnitScale", &UnitScale},
};

}  // namespace
}  // namespace bvapi
