// The cost of one API call from a component macro: a compiled loop of 1,000
// Component.Property.GetValue(this, "Level") calls, each made by the
// machine's API-call instruction, run as the component's event macro; the
// time is given per call. Against it, a Lua 5.4 loop of the same length
// calling a C function registered with lua_register that answers a stored
// text by name. Panels of 1,000 and 10,000 components show whether the
// cost depends on the panel's size. A filter read and a component walk show
// what the argument readers and results cost calls of other shapes.
#include <benchmark/benchmark.h>
#include <lua.hpp>

#include <string>
#include <unordered_map>

#include "api_panel.h"
#include "components/manager/cmpntman.h"
#include "components/model/cmpnt.h"
#include "components/model/kinds.h"
#include "expression/machine/core.h"
#include "expression/values/types.h"

namespace {

using benchapi::LoadPanel;
using benchapi::Panel;

constexpr int kCallsPerRun = 1000;

// Component "c<i>" with the property "Level" (value i, filter "L<i>") whose
// macro "Read" assigns `call` to its text variable s.
std::string Component(int i, const char* call) {
  return benchapi::LoopingComponent(
      i,
      "<properties><property name='Level' target='Level' hidden='0' locked='0' typeid='1' info='' filter='L" +
          std::to_string(i) +
          "'/></properties>"
          "<values><value target='Level' data='" +
          std::to_string(i) + "'/></values>",
      "<variable public='0'><def class_type='variable' name='s' type='c8' description='' isconst='0' isinit='1' "
      "usrinit='0' setinit=''><array size='32'/></def></variable>",
      "Read", std::string("s = ") + call, kCallsPerRun, "{B-READ}");
}

std::string ValueReader(int i) { return Component(i, "::Component.Property.GetValue(this, \"Level\")"); }
std::string FilterReader(int i) { return Component(i, "::Component.Property.GetFilter(this, \"Level\")"); }

// Runs the middle component's "Read" over a panel of state.range(0)
// components made by `make`; s must then hold `expected` followed by the
// component's number.
void RunReads(benchmark::State& state, std::string (*make)(int), const char* expected) {
  const int count = int(state.range(0));
  Panel panel;
  const int which = count / 2;
  BvCmpnt* c =
      LoadPanel(panel, count, make) ? panel.man->FindByPath("panel.c" + std::to_string(which)) : nullptr;
  if (!c) {
    state.SkipWithError("the panel did not load");
    return;
  }
  ScopedLock hold(panel.man->TreeLock());
  BVE_Var result;
  if (!c->RunEventMacro(0, L"Read", &result, 0, nullptr)) {
    state.SkipWithError("Read did not run");
    return;
  }
  BVE_Core* runtime = c->RuntimeIfBuilt();
  const int32_t s = runtime ? runtime->OwnGlobals().vars.FindName(L"s") : -1;
  if (s < 0 || runtime->OwnGlobals().vars.Get(size_t(s))->ToString() != expected + std::to_string(which)) {
    state.SkipWithError("Read did not read the property");
    return;
  }
  for (auto _ : state) c->RunEventMacro(0, L"Read", &result, 0, nullptr);
  state.SetItemsProcessed(state.iterations() * kCallsPerRun);
  state.counters["ns_per_call"] = benchmark::Counter(
      double(state.iterations()) * kCallsPerRun, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_ApiGetValue(benchmark::State& state) { RunReads(state, &ValueReader, ""); }
BENCHMARK(BM_ApiGetValue)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

// Another call through the same argument readers: the name is looked up
// among the definitions and the filter answered as a text.
void BM_ApiGetFilter(benchmark::State& state) { RunReads(state, &FilterReader, "L"); }
BENCHMARK(BM_ApiGetFilter)->Arg(1000)->Unit(benchmark::kMicrosecond);

// A component walk: the macro reads its own parent's handle into a handle
// variable, through the same component reader and a number result.
std::string ParentReader(int i) {
  return benchapi::LoopingComponent(
      i, "<properties/><values/>",
      "<variable public='0'><def class_type='variable' name='p' type='handle' description='' isconst='0' "
      "isinit='1' usrinit='0' setinit=''/></variable>",
      "Read", "p = ::Component.GetParent(this)", kCallsPerRun, "{B-WALK}");
}

void BM_ApiGetParent(benchmark::State& state) {
  Panel panel;
  BvCmpnt* c = LoadPanel(panel, int(state.range(0)), &ParentReader) ? panel.man->FindByPath("panel.c0") : nullptr;
  if (!c) {
    state.SkipWithError("the panel did not load");
    return;
  }
  ScopedLock hold(panel.man->TreeLock());
  BVE_Var result;
  BVE_Core* runtime = c->RunEventMacro(0, L"Read", &result, 0, nullptr) ? c->RuntimeIfBuilt() : nullptr;
  const int32_t p = runtime ? runtime->OwnGlobals().vars.FindName(L"p") : -1;
  if (p < 0 || runtime->OwnGlobals().vars.Get(size_t(p))->GetUnsigned(0, false) != panel.man->GetRoot()->GetHandle()) {
    state.SkipWithError("Read did not read the parent");
    return;
  }
  for (auto _ : state) c->RunEventMacro(0, L"Read", &result, 0, nullptr);
  state.SetItemsProcessed(state.iterations() * kCallsPerRun);
  state.counters["ns_per_call"] = benchmark::Counter(
      double(state.iterations()) * kCallsPerRun, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ApiGetParent)->Arg(1000)->Unit(benchmark::kMicrosecond);

// The stored texts of a component, by name.
std::unordered_map<std::string, std::string> g_values{{"Level", "500"}};

int GetValue(lua_State* L) {
  (void)luaL_checkinteger(L, 1);
  const auto it = g_values.find(luaL_checkstring(L, 2));
  if (it == g_values.end())
    lua_pushliteral(L, "");
  else
    lua_pushlstring(L, it->second.data(), it->second.size());
  return 1;
}

void BM_LuaRegisteredGetValue(benchmark::State& state) {
  lua_State* L = luaL_newstate();
  luaL_openlibs(L);
  lua_register(L, "getvalue", &GetValue);
  const std::string script = "function read(h) local s for i = 1, " + std::to_string(kCallsPerRun) +
                             " do s = getvalue(h, \"Level\") end return s end";
  if (luaL_dostring(L, script.c_str()) != LUA_OK) {
    state.SkipWithError("the Lua function did not load");
    lua_close(L);
    return;
  }
  for (auto _ : state) {
    lua_getglobal(L, "read");
    lua_pushinteger(L, 7);
    if (lua_pcall(L, 1, 1, 0) != LUA_OK) {
      state.SkipWithError("lua_pcall failed");
      break;
    }
    benchmark::DoNotOptimize(lua_tostring(L, -1));
    lua_pop(L, 1);
  }
  state.SetItemsProcessed(state.iterations() * kCallsPerRun);
  state.counters["ns_per_call"] = benchmark::Counter(
      double(state.iterations()) * kCallsPerRun, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  lua_close(L);
}
BENCHMARK(BM_LuaRegisteredGetValue)->Unit(benchmark::kMicrosecond);

}  // namespace
