// The round trip of an event macro on a component's runtime: Add(a, b)
// returning a + b run through RunEventMacro (arguments bound, the macro run
// to its end, the result copied out), against the same function in Lua 5.4
// called from C with lua_pcall. Panels of 1,000 and 10,000 components show
// whether the cost depends on the panel's size.
#include <benchmark/benchmark.h>
#include <lua.hpp>

#include <memory>
#include <string>

#include "archive/archive.h"
#include "components/events/events.h"
#include "components/manager/cmpntman.h"
#include "components/manager/dispatcherevents.h"
#include "components/model/cmpnt.h"
#include "expression/compiler/inlinecompiler.h"
#include "expression/machine/core.h"
#include "expression/values/types.h"
#include "support/hosted_manager.h"

namespace {

const char* kPlace =
    " x='0' y='0' z='0' xsz='1' ysz='1' zsz='1' xquat='0' yquat='0' zquat='0' wquat='1'";

std::string AddComponent(int i) {
  return "<component class_type='built' codename='c" + std::to_string(i) + "'" + kPlace +
         "><properties/><values/><events/><apis/><variables/><macros><macro>"
         "<flowline class_type='flowline' name='Add' description=''>"
         "<return name='r' type='u32' description='' isconst='0' isinit='1' usrinit='0' setinit=''/>"
         "<param name='a' type='u32' description='' isconst='0' isinit='1' usrinit='0' setinit=''/>"
         "<param name='b' type='u32' description='' isconst='0' isinit='1' usrinit='0' setinit=''/>"
         "<command class_type='calculation' title=''><exp exp='.return = .a + .b'/></command>"
         "</flowline></macro></macros>"
         "<definition guid='{B-ADD}' vmin='1' vmaj='1' visiblename='' description='' expose=''/></component>";
}

// A panel of `count` components, each with the macro Add.
std::unique_ptr<BvCmpntMan> LoadPanel(int count) {
  RegisterBuiltInEvents();
  bve::InstallInlineExpressionCompiler();
  auto man = std::make_unique<testsupport::HostedManager>(bvcmp::RealDispatcher());
  std::string xml = std::string("<root><components><component class_type='root' codename='panel'") + kPlace +
                    "><properties/><values/><events/><apis/><variables/>";
  for (int i = 0; i < count; ++i) xml += AddComponent(i);
  xml += "</component></components></root>";
  CBvArchive archive;
  if (!archive.AttachBuffer(xml.c_str(), CBvArchive::kLoad)) return nullptr;
  man->Serialize(archive);
  return man;
}

void BM_EventMacroAdd(benchmark::State& state) {
  const int count = int(state.range(0));
  std::unique_ptr<BvCmpntMan> man = LoadPanel(count);
  BvCmpnt* c = man ? man->FindByPath("panel.c" + std::to_string(count / 2)) : nullptr;
  if (!c) {
    state.SkipWithError("the panel did not load");
    return;
  }
  ScopedLock hold(man->TreeLock());
  BVE_Var args[2] = {BVE_Var(bve::kTypeU32, BVE_Value(uint32_t(40))), BVE_Var(bve::kTypeU32, BVE_Value(uint32_t(2)))};
  BVE_Var result(bve::kTypeU32, BVE_Value(uint32_t(0)));
  if (!c->RunEventMacro(0, L"Add", &result, 2, args) || result.GetUnsignedAny(0, false) != 42) {
    state.SkipWithError("Add did not answer 42");
    return;
  }
  uint32_t a = 0;
  for (auto _ : state) {
    args[0].SetElement(0, BVE_Value(uint64_t(++a)));
    c->RunEventMacro(0, L"Add", &result, 2, args);
    benchmark::DoNotOptimize(result.GetUnsignedAny(0, false));
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_EventMacroAdd)->Arg(1000)->Arg(10000)->Unit(benchmark::kNanosecond);

void BM_LuaPcallAdd(benchmark::State& state) {
  lua_State* L = luaL_newstate();
  luaL_openlibs(L);
  if (luaL_dostring(L, "function add(a, b) return a + b end") != LUA_OK) {
    state.SkipWithError("the Lua function did not load");
    lua_close(L);
    return;
  }
  lua_Integer a = 0;
  for (auto _ : state) {
    lua_getglobal(L, "add");
    lua_pushinteger(L, ++a);
    lua_pushinteger(L, 2);
    if (lua_pcall(L, 2, 1, 0) != LUA_OK) {
      state.SkipWithError("lua_pcall failed");
      break;
    }
    benchmark::DoNotOptimize(lua_tointeger(L, -1));
    lua_pop(L, 1);
  }
  state.SetItemsProcessed(state.iterations());
  lua_close(L);
}
BENCHMARK(BM_LuaPcallAdd)->Unit(benchmark::kNanosecond);

}  // namespace
