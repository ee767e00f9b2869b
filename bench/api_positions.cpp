// The cost of moving a component from a component macro: a compiled loop
// of 1,000 Panel.Position.MoveBy(this, 1, 0, 0) calls, each made by the
// machine's API-call instruction under the tree lock, run as the
// component's event macro; the time is given per call. Against it, a Lua
// 5.4 loop of the same length calling a registered C function that adds the
// offset to a stored position. The bench checks that the loop moved the
// component by 1,000 before timing it.
#include <benchmark/benchmark.h>
#include <lua.hpp>

#include <string>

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

}  // namespace
