// The directory "Panel.PCloud": point clouds that follow a position, filled
// from the macro's float arrays as point lists or height-map grids, and
// UnitScale, which touches no cloud: it rescales part of a macro's float
// array in place to the range -1 .. 1 around 0.
//
// A PCloud argument that names no point cloud makes a call do nothing
// (GetPos answers handle 0). Counts are cut to what the arrays hold, so no
// call reads past an array argument.
#include <algorithm>
#include <cstdint>
#include <type_traits>
#include <vector>

#include "api/call.h"
#include "api/internal/overlaycommon.h"
#include "api/internal/positions.h"
#include "api/perform.h"
#include "components/manager/cmpntman.h"
#include "expression/values/cell.h"
#include "expression/values/elembuffer.h"
#include "expression/values/types.h"
#include "expression/values/var.h"

namespace bvapi {
namespace {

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

// The count the step may reach is worked out in 64 bits: in 32 it wrapped
// for large counts and steps and let the rewrite run past the array.
BVE_Var& UnitScale(const Call& call) {
  BVE_Cell* axis = call.Cell(0);
  const uint64_t offset = uint32_t(call.Unsigned(1));
  const int32_t step = int32_t(call.Signed(2));
  uint64_t elements = uint32_t(call.Unsigned(3));
  if (!axis || !axis->var || step <= 0 || elements == 0) return call.ReturnVoid();
  uint64_t n = axis->GetElementCount();
  uint64_t first = axis->index;
  if (offset < n) {
    first += offset;
    n -= offset;
  }
  if (n == 0) return call.ReturnVoid();
  if (elements * uint64_t(step) > n + uint64_t(step) - 1) elements = (n + uint64_t(step) - 1) / uint64_t(step);
  float centre = 0, range = 0;
  UnitScaleAxis(*axis->var, uint32_t(first), uint32_t(step), uint32_t(elements), centre, range);
  call.WriteBack(4, centre);
  call.WriteBack(5, range);
  return call.ReturnVoid();
}

// ---- the clouds ----------------------------------------------------------------------------

using Cloud = bvcmp::BvCmpntPointCloud;

// A flat grid holds 2 x width x height vertices of three doubles: past this
// many the call does nothing rather than take the machine's memory.
constexpr uint64_t kMaxFlatGridVertices = uint64_t(1) << 24;

// The 32-bit elements an array argument designates, from its element on:
// read in place from a variable of 32-bit elements, else converted into a
// copy. Never more than the variable holds.
template <class T>
class ArrayArg {
 public:
  ArrayArg(const Call& call, int32_t i) {
    const BVE_Cell* cell = call.Cell(i);
    if (!cell || !cell->var) return;
    const BVE_Var& var = *cell->var;
    const BVE_ElemBuffer& buffer = var.Buffer();
    const uint64_t stored = var.DimCount() > 0 ? buffer.Count() : 1;
    if (cell->index >= stored) return;
    size_ = std::min<uint64_t>(cell->GetElementCount(), stored - cell->index);
    const bool inPlace = var.DimCount() > 0 && buffer.ElemSize() == 4 && buffer.Data() != nullptr &&
                         (std::is_same_v<T, float> ? var.Type() == bve::kTypeFloat
                                                   : var.Type() != bve::kTypeFloat);
    if (inPlace) {
      data_ = reinterpret_cast<const T*>(buffer.Data()) + cell->index;
      return;
    }
    copy_.resize(size_);
    for (size_t k = 0; k < size_; ++k) {
      if constexpr (std::is_same_v<T, float>)
        copy_[k] = float(var.GetFloat(uint32_t(cell->index + k), false));
      else
        copy_[k] = uint32_t(var.GetUnsigned(uint32_t(cell->index + k), false));
    }
    data_ = copy_.data();
  }
  const T* Data() const { return data_; }
  size_t Size() const { return data_ ? size_ : 0; }

 private:
  const T* data_ = nullptr;
  size_t size_ = 0;
  std::vector<T> copy_;
};

using Floats = ArrayArg<float>;
using Words = ArrayArg<uint32_t>;

// Three axes read through an offset word 0xsszzyyxx: xx, yy and zz the
// first element of each axis, ss the step between elements (0 is 1).
struct Axes {
  Axes(const Call& call, int32_t first, uint32_t offsets, uint64_t elements)
      : x(call, first), y(call, first + 1), z(call, first + 2) {
    const uint32_t s = offsets >> 24;
    step = s == 0 ? 1 : s;
    const Floats* axis[3] = {&x, &y, &z};
    count = elements;
    for (int k = 0; k < 3; ++k) {
      start[k] = (offsets >> (8 * k)) & 0xFF;
      const size_t n = axis[k]->Size();
      const uint64_t reach = start[k] < n ? (n - start[k] + step - 1) / step : 0;
      count = std::min(count, reach);
    }
  }
  const float* At(const Floats& axis, int k) const { return count ? axis.Data() + start[k] : nullptr; }

  Floats x, y, z;
  size_t start[3] = {};
  size_t step = 1;
  uint64_t count = 0;
};

BVE_Var& Create(const Call& call) {
  const uint32_t pos = call.Handle(0);
  BvCmpntMan* manager = OverlayManager(call);
  if (!manager) return call.ReturnHandle(0);
  auto* held = new BvQuorvantApi_PCloud_Handle(*manager);
  Cloud& cloud = held->overlay;
  cloud.SetTracked(pos);
  AdoptLayer(cloud, pos);
  cloud.SetMode(uint32_t(call.Unsigned(1)));
  cloud.SetColor(uint32_t(call.Unsigned(2)));
  return call.ReturnHandle(RegisterOverlay(held));
}

// With Track the cloud follows the position; otherwise it stays where the
// position is now, in world space.
BVE_Var& SetPos(const Call& call) {
  return ChangeOverlay<Cloud>(call, [&](Cloud* cloud) {
    const uint32_t pos = call.Handle(1);
    if (call.Bool(2))
      cloud->SetTracked(pos);
    else
      cloud->SetPosCopy(WorldRecord(pos));
  });
}

BVE_Var& GetPos(const Call& call) {
  Cloud* cloud = OverlayArg<Cloud>(call, 0);
  if (!cloud) return call.ReturnHandle(0);
  if (call.Bool(1)) {
    if (const uint32_t tracked = cloud->Tracked()) return call.ReturnHandle(tracked);
  }
  return call.ReturnHandle(NewPosition(0, cloud->GetPos()));
}

BVE_Var& SetPoints(const Call& call) {
  Cloud* cloud = OverlayArg<Cloud>(call, 0);
  if (!cloud) return call.ReturnVoid();
  const Floats xyz(call, 1);
  const size_t count = std::min<uint64_t>(call.Unsigned(2) & 0xFFFFFFFFu, xyz.Size() / 3);
  const float* p = count ? xyz.Data() : nullptr;
  cloud->SetPoints(p, p ? p + 1 : nullptr, p ? p + 2 : nullptr, 3, count);
  cloud->Update();
  return call.ReturnVoid();
}

BVE_Var& SetPointsEx(const Call& call) {
  Cloud* cloud = OverlayArg<Cloud>(call, 0);
  if (!cloud) return call.ReturnVoid();
  const Axes a(call, 1, uint32_t(call.Unsigned(4)), call.Unsigned(5) & 0xFFFFFFFFu);
  cloud->SetPoints(a.At(a.x, 0), a.At(a.y, 1), a.At(a.z, 2), a.step, a.count);
  cloud->Update();
  return call.ReturnVoid();
}

// Only a width above 0 and below the point count makes a grid.
BVE_Var& SetGrid(const Call& call) {
  Cloud* cloud = OverlayArg<Cloud>(call, 0);
  if (!cloud) return call.ReturnVoid();
  const Floats xyz(call, 1);
  const uint64_t width = uint32_t(call.Unsigned(2));
  const uint64_t count = std::min<uint64_t>(call.Unsigned(3) & 0xFFFFFFFFu, xyz.Size() / 3);
  if (width == 0 || width >= count) return call.ReturnVoid();
  const float* p = xyz.Data();
  cloud->SetGrid(p, p + 1, p + 2, 3, int(width), count);
  cloud->Update();
  return call.ReturnVoid();
}

BVE_Var& SetGridEx(const Call& call) {
  Cloud* cloud = OverlayArg<Cloud>(call, 0);
  if (!cloud) return call.ReturnVoid();
  const Axes a(call, 1, uint32_t(call.Unsigned(4)), call.Unsigned(6) & 0xFFFFFFFFu);
  const uint64_t width = uint32_t(call.Unsigned(5));
  if (width == 0 || width >= a.count) return call.ReturnVoid();
  cloud->SetGrid(a.At(a.x, 0), a.At(a.y, 1), a.At(a.z, 2), a.step, int(width), a.count);
  cloud->Update();
  return call.ReturnVoid();
}

BVE_Var& SetGridFlat(const Call& call) {
  Cloud* cloud = OverlayArg<Cloud>(call, 0);
  if (!cloud) return call.ReturnVoid();
  const Floats origin(call, 1), xStep(call, 2), yStep(call, 3);
  const int32_t width = int32_t(call.Signed(4)), height = int32_t(call.Signed(5));
  if (origin.Size() < 3 || xStep.Size() < 3 || yStep.Size() < 3 || width <= 0 || height <= 0) return call.ReturnVoid();
  if (2 * uint64_t(width) * uint64_t(height) > kMaxFlatGridVertices) return call.ReturnVoid();
  const auto point = [](const Floats& f) { return CPoint3D(f.Data()[0], f.Data()[1], f.Data()[2]); };
  cloud->SetGridFlat(point(origin), point(xStep), point(yStep), width, height);
  cloud->Update();
  return call.ReturnVoid();
}

BVE_Var& SetGridPoint(const Call& call) {
  return ChangeOverlay<Cloud>(call, [&](Cloud* cloud) {
    cloud->SetGridPoint(int32_t(call.Signed(1)), int32_t(call.Signed(2)),
                        CPoint3D(call.Float(3), call.Float(4), call.Float(5)));
  });
}

BVE_Var& SetGridColor(const Call& call) {
  return ChangeOverlay<Cloud>(call, [&](Cloud* cloud) {
    cloud->SetGridColor(int32_t(call.Signed(1)), int32_t(call.Signed(2)), uint32_t(call.Unsigned(3)));
  });
}

BVE_Var& SetColor(const Call& call) {
  return ChangeOverlay<Cloud>(call, [&](Cloud* cloud) {
    cloud->SetColor(uint32_t(call.Unsigned(1)));
  });
}

BVE_Var& SetColors(const Call& call) {
  Cloud* cloud = OverlayArg<Cloud>(call, 0);
  if (!cloud) return call.ReturnVoid();
  const Words words(call, 1);
  const size_t count = std::min<uint64_t>(call.Unsigned(2) & 0xFFFFFFFFu, words.Size());
  cloud->SetColors(count ? words.Data() : nullptr, count);
  cloud->Update();
  return call.ReturnVoid();
}

BVE_Var& SetMode(const Call& call) {
  return ChangeOverlay<Cloud>(call, [&](Cloud* cloud) {
    cloud->SetMode(uint32_t(call.Unsigned(1)));
  });
}

const PerformRegistrar kCalls{kPositionHold, {
    {"Api_PCloud_Create", &Create},
    {"Api_PCloud_SetVisible", &SetOverlayFlag<Cloud, &Cloud::SetVisible>},
    {"Api_PCloud_SetPos", &SetPos},
    {"Api_PCloud_GetPos", &GetPos},
    {"Api_PCloud_SetPoints", &SetPoints},
    {"Api_PCloud_SetPointsEx", &SetPointsEx},
    {"Api_PCloud_SetGrid", &SetGrid},
    {"Api_PCloud_SetGridEx", &SetGridEx},
    {"Api_PCloud_SetGridFlat", &SetGridFlat},
    {"Api_PCloud_SetGridPoint", &SetGridPoint},
    {"Api_PCloud_UnitScale", &UnitScale, kNoHold},
    {"Api_PCloud_SetColor", &SetColor},
    {"Api_PCloud_SetColors", &SetColors},
    {"Api_PCloud_SetGridColor", &SetGridColor},
    {"Api_PCloud_SetMode", &SetMode},
    {"Api_PCloud_SetPointLight", &SetOverlayFlag<Cloud, &Cloud::SetPointLight>},
    {"Api_PCloud_Update", &UpdateOverlay<Cloud>, kNoHold},
}};

}  // namespace
}  // namespace bvapi
