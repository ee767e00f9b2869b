// The cost of moving a component from a component macro: a compiled loop
// of 1,000 Panel.Position.MoveBy(this, 1, 0, 0) calls, each made by the
// machine's API-call instruction under the tree lock, run as the
// component's event macro; the time is given per call. Against it, a Lua
// 5.4 loop of the same length calling a registered C function that adds the
// offset to a stored position. The bench checks that the loop moved the
// component by 1,000 before timing it.
//
// Filling a point cloud: Panel.PCloud.SetPoints of n points from a float
// array of 3n elements, performed as the API-call instruction performs it,
// against a plain copy of the same floats into doubles.
#include <benchmark/benchmark.h>
#include <lua.hpp>

#include <string>
#include <vector>

#include "api/overlays.h"
#include "api/tree.h"
#include "expression/values/cell.h"
#include "expression/values/var.h"
#include "graphics/geometry/point.h"

#include "api_panel.h"
#include "components/manager/cmpntman.h"
#include "components/model/cmpnt.h"
#include "expression/machine/core.h"
#include "expression/values/types.h"

namespace {

using benchapi::LoadPanel;
using benchapi::Panel;

constexpr int kCallsPerRun = 1000;

std::string Component(int i) {
  return benchapi::LoopingComponent(i, "<properties/><values/>", "", "Move", "::Panel.Position.MoveBy(this, 1, 0, 0)",
                                    kCallsPerRun, "{B-MOVE}");
}

void BM_ApiMoveBy(benchmark::State& state) {
  const int count = int(state.range(0));
  Panel panel;
  BvCmpnt* c = LoadPanel(panel, count, &Component)
                   ? panel.man->FindByPath("panel.c" + std::to_string(count / 2))
                   : nullptr;
  if (!c) {
    state.SkipWithError("the panel did not load");
    return;
  }
  ScopedLock hold(panel.man->TreeLock());
  BVE_Var result;
  if (!c->RunEventMacro(0, L"Move", &result, 0, nullptr) || c->GetLocalPositionRecord().x != kCallsPerRun) {
    state.SkipWithError("Move did not move the component");
    return;
  }
  for (auto _ : state) c->RunEventMacro(0, L"Move", &result, 0, nullptr);
  state.SetItemsProcessed(state.iterations() * kCallsPerRun);
  state.counters["ns_per_call"] = benchmark::Counter(
      double(state.iterations()) * kCallsPerRun, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ApiMoveBy)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

// The loop alone: the same 1,000 rounds with a calculation that calls
// nothing, so that the call's own share of BM_ApiMoveBy shows.
std::string Looping(int i) {
  return benchapi::LoopingComponent(i, "<properties/><values/>", "", "Spin", "i", kCallsPerRun, "{B-SPIN}");
}

void BM_LoopWithoutCall(benchmark::State& state) {
  Panel panel;
  BvCmpnt* c = LoadPanel(panel, 1, &Looping) ? panel.man->FindByPath("panel.c0") : nullptr;
  if (!c) {
    state.SkipWithError("the panel did not load");
    return;
  }
  ScopedLock hold(panel.man->TreeLock());
  BVE_Var result;
  if (!c->RunEventMacro(0, L"Spin", &result, 0, nullptr)) {
    state.SkipWithError("Spin did not run");
    return;
  }
  for (auto _ : state) c->RunEventMacro(0, L"Spin", &result, 0, nullptr);
  state.counters["ns_per_round"] = benchmark::Counter(
      double(state.iterations()) * kCallsPerRun, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_LoopWithoutCall)->Unit(benchmark::kMicrosecond);

// The position the Lua function moves.
struct Place {
  double x = 0, y = 0, z = 0;
} g_place;

int MoveBy(lua_State* L) {
  (void)luaL_checkinteger(L, 1);
  g_place.x += luaL_checknumber(L, 2);
  g_place.y += luaL_checknumber(L, 3);
  g_place.z += luaL_checknumber(L, 4);
  return 0;
}

void BM_LuaRegisteredMoveBy(benchmark::State& state) {
  lua_State* L = luaL_newstate();
  luaL_openlibs(L);
  lua_register(L, "moveby", &MoveBy);
  const std::string script =
      "function move(h) for i = 1, " + std::to_string(kCallsPerRun) + " do moveby(h, 1, 0, 0) end end";
  if (luaL_dostring(L, script.c_str()) != LUA_OK) {
    state.SkipWithError("the Lua function did not load");
    lua_close(L);
    return;
  }
  for (auto _ : state) {
    lua_getglobal(L, "move");
    lua_pushinteger(L, 7);
    if (lua_pcall(L, 1, 0, 0) != LUA_OK) {
      state.SkipWithError("lua_pcall failed");
      break;
    }
  }
  benchmark::DoNotOptimize(g_place.x);
  state.SetItemsProcessed(state.iterations() * kCallsPerRun);
  state.counters["ns_per_call"] = benchmark::Counter(
      double(state.iterations()) * kCallsPerRun, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  lua_close(L);
}
BENCHMARK(BM_LuaRegisteredMoveBy)->Unit(benchmark::kMicrosecond);

std::string Plain(int i) {
  return benchapi::LoopingComponent(i, "<properties/><values/>", "", "Idle", "i", 1, "{B-CLOUD}");
}

// n points (x, y, z) = (k, 2k, 3k) as the float array a macro would pass.
BVE_Var PointArray(uint32_t n) {
  BVE_Var v(bve::kTypeFloat, BVE_Value(0.0));
  v.AddDimension(3 * n);
  for (uint32_t k = 0; k < n; ++k)
    for (uint32_t a = 0; a < 3; ++a) v.SetElement(3 * k + a, BVE_Value(double(k) * (a + 1)));
  return v;
}

void BM_ApiSetPoints(benchmark::State& state) {
  const uint32_t n = uint32_t(state.range(0));
  Panel panel;
  BvCmpnt* c = LoadPanel(panel, 1, &Plain) ? panel.man->FindByPath("panel.c0") : nullptr;
  BvQuorvantApi* create = BvQuorvantApi::FindByPath(&BvQuorvantApiRoot::Get(), L"Panel.PCloud.Create");
  BvQuorvantApi* set = BvQuorvantApi::FindByPath(&BvQuorvantApiRoot::Get(), L"Panel.PCloud.SetPoints");
  if (!c || !create || !set) {
    state.SkipWithError("the panel or the calls are missing");
    return;
  }
  BVE_Core runtime;
  runtime.BindComponent(c->View());
  BVE_Var args[3] = {BVE_Var(bve::kTypeHandle, BVE_Value(c->GetHandle())), BVE_Var(bve::kTypeU32, BVE_Value(0u)),
                     BVE_Var(bve::kTypeU32, BVE_Value(0xFFu))};
  BVE_Cell cells[3] = {BVE_Cell(&args[0]), BVE_Cell(&args[1]), BVE_Cell(&args[2])};
  BVE_Var result;
  create->Perform(result, runtime, 3, cells);
  const uint32_t cloud = uint32_t(result.GetUnsigned(0, false));
  HandleAddRef(cloud);
  bvcmp::BvCmpntPointCloud* overlay = BvQuorvantApi_PCloud_Handle::FromHandle(cloud);
  args[0] = BVE_Var(bve::kTypeHandle, BVE_Value(cloud));
  args[1] = PointArray(n);
  args[2] = BVE_Var(bve::kTypeU32, BVE_Value(n));
  set->Perform(result, runtime, 3, cells);
  if (!overlay || overlay->Count() != n || !(overlay->Point(n - 1) == CPoint3D(n - 1, 2.0 * (n - 1), 3.0 * (n - 1)))) {
    state.SkipWithError("SetPoints did not fill the cloud");
    return;
  }
  for (auto _ : state) set->Perform(result, runtime, 3, cells);
  state.SetItemsProcessed(state.iterations() * n);
  HandleRelease(cloud);
}
BENCHMARK(BM_ApiSetPoints)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

// The same floats copied into points of doubles, nothing else.
void BM_PlainFloatToDoubleCopy(benchmark::State& state) {
  const uint32_t n = uint32_t(state.range(0));
  std::vector<float> xyz(size_t(3) * n);
  for (uint32_t k = 0; k < n; ++k)
    for (uint32_t a = 0; a < 3; ++a) xyz[3 * k + a] = float(double(k) * (a + 1));
  std::vector<CPoint3D> points(n);
  for (auto _ : state) {
    for (uint32_t k = 0; k < n; ++k) points[k] = CPoint3D(xyz[3 * k], xyz[3 * k + 1], xyz[3 * k + 2]);
    benchmark::DoNotOptimize(points.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_PlainFloatToDoubleCopy)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

}  // namespace
