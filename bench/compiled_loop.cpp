// Expression texts compiled through Calculation and run by the machine.
//
// CompiledLoopVsLua: the loop "while i <= 10,000,000: s = s + i; i = i + 1"
// written as three expression texts (a condition and two assignments), each
// compiled through its Calculation and laid out as the flowchart compiler lays
// out a loop's commands, run on BVE_Core; in the same run Lua 5.4's while loop
// (the lua5.4 interpreter, its start-up included). ratio = our time over
// Lua's (below 1: faster than Lua).
//
// CompileVsLuac: 100,000 distinct statements (assignments with arithmetic,
// subscripts and comparisons) compiled one by one through a Calculation, in
// statements per second, against `luac5.4 -p` on the same statements written
// as Lua in one file, its start-up included. ratio = luac's time over ours
// (above 1: we compile faster). /0 names 15 globals, /1 the 2,000 globals of
// a large program, so that what the scanner and the name lookups see is not
// only a short vocabulary. In the same run the statements are also only
// parsed, each into a tree as the compile parses it (its mode keyword
// first): parse_stmt/s, and parse_share, the part of our compile time the
// parse would take (the rest is the compile of the tree and the
// Calculation's own work).
//
// MacroLookup and InstrListAppend: the tables a compiled program grows, at two
// sizes each: a macro table of N records, each looked up once by name in
// another case (as the compiler looks up the macro of each call), and an
// instruction list appended to one instruction at a time.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "expression/compiler/calculation.h"
#include "expression/compiler/exprmode.h"
#include "expression/machine/core.h"
#include "expression/machine/instr_ctrl.h"
#include "expression/parser/parseengine.h"
#include "expression/values/types.h"
#include "lua_tools.h"

namespace {

using Clock = std::chrono::steady_clock;

const int32_t kCount = [] {
  const char* e = std::getenv("MACHINE_LOOP_COUNT");
  return e ? int32_t(std::strtol(e, nullptr, 10)) : 10'000'000;
}();
// The low 32 bits of the sum 1 + 2 + ... + kCount.
const uint32_t kExpected = uint32_t((uint64_t(kCount) * uint64_t(kCount + 1) / 2) & 0xFFFFFFFFu);

BVE_Var* AddGlobal(BVE_Core& engine, const std::wstring& name, uint32_t type, uint32_t dimension,
                   int64_t value = 0) {
  auto* var = new BVE_Var(name, type, BVE_Value(value));
  if (dimension) var->AddDimension(dimension);
  var->SetFlags(bve::kVarAssigned);
  var->SetId(BVE_ID_GLOBAL | uint32_t(engine.OwnGlobals().vars.GetCount()));
  engine.OwnGlobals().vars.Add(var, true);
  return var;
}

// The loop's three commands compiled from text, and the macro they make.
struct CompiledLoop {
  Calculation condition, add, increment;
  BVE_InstrList test;
  BVE_Macro macro;
  BVE_Var* s = nullptr;
  BVE_Var* i = nullptr;
  bool ok = false;

  explicit CompiledLoop(BVE_Core& engine) {
    s = AddGlobal(engine, L"s", bve::kTypeS32, 0);
    i = AddGlobal(engine, L"i", bve::kTypeS32, 0, 1);
    ok = condition.Compile(L"i <= " + std::to_wstring(kCount), bve::ExprMode::kExpression, &engine, nullptr,
                           false) == 0 &&
         add.Compile(L"s = s + i", bve::ExprMode::kAssign, &engine, nullptr, false) == 0 &&
         increment.Compile(L"i = i + 1", bve::ExprMode::kAssign, &engine, nullptr, false) == 0;
    if (!ok) return;
    BVE_InstrList* body = add.GetInstructionsOn(&engine);
    // The loop's test jumps back to the first command while it holds.
    test.Append(*condition.GetInstructionsOn(&engine), false);
    test.Add(new BVE_Instr_GotoCond(body, 0, false));
    macro.name = L"Main";
    macro.list.MergeSourceMap(*body, false);
    macro.list.MergeSourceMap(*increment.GetInstructionsOn(&engine), false);
    macro.list.MergeSourceMap(test, true);
    macro.list.Link();
  }
};

// Runs the compiled loop once; seconds, negative on a wrong result.
double RunCompiledLoop() {
  BVE_Core engine;
  CompiledLoop loop(engine);
  if (!loop.ok) return -1;
  engine.PushMacroFrame(&loop.macro, nullptr);
  const auto t0 = Clock::now();
  const int32_t r = engine.Run(0, 0, nullptr);
  const auto t1 = Clock::now();
  if (r != BVE_RUN_ENDED || uint32_t(loop.s->GetSigned(0, false, false)) != kExpected) return -1;
  return std::chrono::duration<double>(t1 - t0).count();
}

const benchlua::ScriptFile& LuaLoop() {
  static const benchlua::ScriptFile script("local s, i = 0, 1\nwhile i <= " + std::to_string(kCount) +
                                           " do\n  s = (s + i) & 0xFFFFFFFF\n  i = i + 1\nend\nprint(s)\n");
  return script;
}

double RunLuaLoop() {
  std::string out;
  const double t = benchlua::RunLuaScript(LuaLoop(), out);
  return t >= 0 && std::strtoul(out.c_str(), nullptr, 10) == kExpected ? t : -1;
}

void CompiledLoopRun(benchmark::State& state) {
  for (auto _ : state) {
    const double t = RunCompiledLoop();
    if (t < 0) {
      state.SkipWithError("the compiled loop failed or gave a wrong sum");
      break;
    }
    state.SetIterationTime(t);
  }
}
BENCHMARK(CompiledLoopRun)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

void CompiledLoopVsLua(benchmark::State& state) {
  double ours = 0, lua = 0;
  for (auto _ : state) {
    const double a = RunCompiledLoop(), b = RunLuaLoop();
    if (a < 0 || b < 0) {
      state.SkipWithError(a < 0 ? "the compiled loop failed" : "lua5.4 missing or wrong result");
      break;
    }
    ours += a;
    lua += b;
    state.SetIterationTime(a + b);
  }
  const double n = double(state.iterations());
  state.counters["ours_ms"] = ours / n * 1e3;
  state.counters["lua_ms"] = lua / n * 1e3;
  state.counters["ratio"] = ours / lua;
}
BENCHMARK(CompiledLoopVsLua)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

// ---- compile throughput ----------------------------------------------------------

// One statement in both languages.
struct Pair {
  std::wstring ours;
  std::string lua;
};

const char* const kNames[] = {"speed", "count", "temp_1", "x",     "value", "sensor", "level", "target",
                              "delta", "index", "motor2", "total", "limit", "i",      "n"};
constexpr int kNameCount = int(sizeof(kNames) / sizeof(kNames[0]));

// A program's vocabulary: the bench's short list, or the 2,000 names of a
// large panel program (prefix, quantity and number, as "pump3_rate_12").
std::vector<std::string> Vocabulary(bool large) {
  if (!large) return std::vector<std::string>(kNames, kNames + kNameCount);
  static const char* const kPrefixes[] = {"tank", "pump", "valve", "Level", "temp",
                                          "flow", "motor", "alarm", "sensor", "set"};
  static const char* const kWhats[] = {"speed", "state", "count", "min", "max", "rate", "on", "val"};
  std::vector<std::string> names;
  for (const char* prefix : kPrefixes)
    for (const char* what : kWhats)
      for (int i = 0; i < 25; ++i) names.push_back(std::string(prefix) + "_" + what + "_" + std::to_string(i));
  return names;
}

class StatementWriter {
 public:
  StatementWriter(uint32_t seed, const std::vector<std::string>& names) : m_rng(seed), m_names(names) {}

  Pair Statement() {
    if (Pick(5) == 0) {
      // A condition kept in a flag, as a decision's expression would be.
      Pair a = Comparison(), b = Comparison();
      const bool both = Pick(2) == 0;
      return {L"flag = " + a.ours + (both ? L" && " : L" || ") + b.ours,
              "flag = " + a.lua + (both ? " and " : " or ") + b.lua};
    }
    Pair target = Pick(4) == 0 ? Subscript(L"buffer", "buffer", 1) : Name();
    Pair value = Expression(3);
    return {target.ours + L" = " + value.ours, target.lua + " = " + value.lua};
  }

 private:
  int Pick(int n) { return int(m_rng() % uint32_t(n)); }
  static Pair Same(const std::string& text) { return {std::wstring(text.begin(), text.end()), text}; }
  Pair Name() { return Same(m_names[size_t(Pick(int(m_names.size())))]); }
  Pair Number() {
    if (Pick(3) == 0) {
      char hex[16];
      std::snprintf(hex, sizeof hex, "0x%X", Pick(1000));
      return Same(hex);
    }
    return Same(std::to_string(Pick(1000)));
  }
  Pair Subscript(const std::wstring& ours, const std::string& lua, int depth) {
    Pair index = Expression(depth - 1);
    return {ours + L"[" + index.ours + L"]", lua + "[" + index.lua + "]"};
  }
  Pair Operand(int depth) {
    switch (Pick(7)) {
      case 0:
      case 1:
      case 2: return Name();
      case 3:
      case 4: return Number();
      case 5: return depth > 0 ? Subscript(L"table", "table", depth) : Name();
      default: {
        if (depth == 0) return Number();
        Pair inner = Expression(depth - 1);
        return {L"(" + inner.ours + L")", "(" + inner.lua + ")"};
      }
    }
  }
  Pair Expression(int depth) {
    static const char* const kOps[] = {" + ", " - ", " * ", " / ", " % "};
    Pair p = Operand(depth);
    for (int terms = Pick(3); terms > 0; --terms) {
      const std::string op = kOps[Pick(5)];
      Pair next = Operand(depth);
      p.ours += std::wstring(op.begin(), op.end()) + next.ours;
      p.lua += op + next.lua;
    }
    return p;
  }
  Pair Comparison() {
    static const char* const kOurs[] = {" < ", " > ", " <= ", " >= ", " == ", " != "};
    static const char* const kLua[] = {" < ", " > ", " <= ", " >= ", " == ", " ~= "};
    const int op = Pick(6);
    Pair a = Expression(1), b = Expression(1);
    const std::string ours = kOurs[op];
    return {a.ours + std::wstring(ours.begin(), ours.end()) + b.ours, a.lua + kLua[op] + b.lua};
  }

  std::mt19937 m_rng;
  const std::vector<std::string>& m_names;
};

struct Corpus {
  std::vector<std::string> names;
  std::vector<std::wstring> statements;
  std::string lua;

  explicit Corpus(bool largeVocabulary) : names(Vocabulary(largeVocabulary)) {
    StatementWriter writer(20261214, names);
    std::set<std::wstring> seen;
    while (statements.size() < 100'000) {
      Pair p = writer.Statement();
      if (!seen.insert(p.ours).second) continue;
      statements.push_back(std::move(p.ours));
      lua += p.lua;
      lua += '\n';
    }
  }
};

// range(0): 0 for the short vocabulary, 1 for a large program's.
const Corpus& TheCorpus(int64_t large) {
  static const Corpus shortNames(false);
  static const Corpus manyNames(true);
  return large ? manyNames : shortNames;
}

// The program the statements name: integer globals and two arrays.
struct CorpusEngine {
  BVE_Core engine;
  explicit CorpusEngine(const Corpus& corpus) {
    for (const std::string& name : corpus.names)
      AddGlobal(engine, std::wstring(name.begin(), name.end()), bve::kTypeS32, 0);
    AddGlobal(engine, L"flag", bve::kTypeBool, 0);
    AddGlobal(engine, L"buffer", bve::kTypeS32 | bve::kFlagArray, 1024);
    AddGlobal(engine, L"table", bve::kTypeS32 | bve::kFlagArray, 1024);
  }
};

// Compiles every statement; the number that failed (0 expected).
size_t CompileAll(BVE_Core& engine, const Corpus& corpus, std::wstring* firstError) {
  size_t failed = 0;
  Calculation calculation;
  for (const std::wstring& s : corpus.statements) {
    if (calculation.Compile(s, bve::ExprMode::kAssign, &engine, nullptr, false) != 0) {
      if (failed++ == 0 && firstError) *firstError = s + L": " + calculation.GetError();
    }
  }
  return failed;
}

// The statements as the compile parses them: each with its mode's keyword.
std::vector<std::wstring> ModeStatements(const Corpus& corpus) {
  std::vector<std::wstring> statements;
  statements.reserve(corpus.statements.size());
  for (const std::wstring& s : corpus.statements) statements.push_back(bve::ModeStatement(bve::ExprMode::kAssign, s));
  return statements;
}

// Parses every statement into a tree; the number that failed (0 expected).
size_t ParseAll(const std::vector<std::wstring>& statements) {
  const GrammarHolder& holder = bvparse::ExpressionGrammar();
  GS_ParseTree tree;
  size_t failed = 0, consumed = 0;
  for (const std::wstring& s : statements) {
    tree.Nodes().Clear();
    if (!ParseWithHolder(&holder, s, &tree, consumed)) ++failed;
  }
  return failed;
}

void CompileStatements(benchmark::State& state) {
  const Corpus& corpus = TheCorpus(state.range(0));
  CorpusEngine e(corpus);
  for (auto _ : state) {
    if (CompileAll(e.engine, corpus, nullptr)) state.SkipWithError("statements failed to compile");
  }
  state.counters["statements/s"] =
      benchmark::Counter(double(corpus.statements.size()), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(CompileStatements)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void CompileVsLuac(benchmark::State& state) {
  const Corpus& corpus = TheCorpus(state.range(0));
  CorpusEngine e(corpus);
  const benchlua::ScriptFile file(corpus.lua);
  const std::vector<std::wstring> parsed = ModeStatements(corpus);
  double ours = 0, luac = 0, parse = 0;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    std::wstring error;
    if (CompileAll(e.engine, corpus, &error)) {
      state.SkipWithError(
          ("statements failed to compile, first: " + std::string(error.begin(), error.end())).c_str());
      break;
    }
    const auto t1 = Clock::now();
    if (!benchlua::RunLuacParse(file.Path())) {
      state.SkipWithError("luac5.4 -p failed (is lua5.4 installed?)");
      break;
    }
    const auto t2 = Clock::now();
    if (ParseAll(parsed)) {
      state.SkipWithError("statements failed to parse");
      break;
    }
    const auto t3 = Clock::now();
    ours += std::chrono::duration<double>(t1 - t0).count();
    luac += std::chrono::duration<double>(t2 - t1).count();
    parse += std::chrono::duration<double>(t3 - t2).count();
  }
  const double n = double(corpus.statements.size()) * double(state.iterations());
  state.counters["ours_stmt/s"] = n / ours;
  state.counters["luac_stmt/s"] = n / luac;
  state.counters["ratio"] = luac / ours;
  state.counters["parse_stmt/s"] = n / parse;
  state.counters["parse_share"] = parse / ours;
}
BENCHMARK(CompileVsLuac)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// ---- tables of a growing program ---------------------------------------------------

void MacroLookup(benchmark::State& state) {
  const size_t count = size_t(state.range(0));
  std::vector<std::wstring> names, probes;
  for (size_t i = 0; i < count; ++i) {
    names.push_back(L"Macro_" + std::to_wstring(i));
    probes.push_back(L"MACRO_" + std::to_wstring((i * 7919) % count));
  }
  for (auto _ : state) {
    BVE_ObjPtrs<BVE_Macro> table;
    for (const std::wstring& name : names) {
      auto* m = new BVE_Macro;
      m->name = name;
      table.Add(m, true);
    }
    int64_t sum = 0;
    for (const std::wstring& p : probes) sum += table.FindName(p);
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(int64_t(state.iterations() * count));
}
BENCHMARK(MacroLookup)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

void InstrListAppend(benchmark::State& state) {
  const int64_t count = state.range(0);
  for (auto _ : state) {
    BVE_InstrList list;
    for (int64_t i = 0; i < count; ++i) list.Add(new BVE_Instr_Nop);
    benchmark::DoNotOptimize(list.GetLength());
  }
  state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(InstrListAppend)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

}  // namespace
