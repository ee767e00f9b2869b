// Parse throughput of the expression parser on about 5 MB of generated,
// realistic statements (assignments with arithmetic, calls, subscripts,
// comparisons), against the Lua 5.4 compiler (`luac5.4 -p`, which parses and
// compiles without writing) on the same statements written as Lua. Each of
// our statements is parsed on its own, into a parse tree, as the compiler
// does; luac reads them as one file, its start-up included.
//
// ParserVsLuac prints both rates and the ratio (luac's time over ours: above
// 1 means the parser is faster).
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "expression/parser/parseengine.h"
#include "lua_tools.h"

namespace {

constexpr std::size_t kCorpusBytes = 5u << 20;

// One statement in both languages.
struct Pair {
  std::wstring ours;
  std::string lua;
};

class CorpusWriter {
 public:
  explicit CorpusWriter(uint32_t seed) : m_rng(seed) {}

  Pair Statement() {
    Pair p;
    const int kind = Pick(10);
    if (kind < 6) {
      Pair target = Target();
      Pair value = Expression(3);
      p.ours = L"@SET " + target.ours + L" = " + value.ours;
      p.lua = target.lua + " = " + value.lua;
    } else if (kind < 8) {
      Pair call = Call(2);
      p.ours = L"@SET " + call.ours;
      p.lua = call.lua;
    } else {
      // A condition kept in a flag, as a decision icon's expression would be.
      Pair flag = Name();
      Pair a = Comparison(2), b = Comparison(2);
      const bool both = Pick(2) == 0;
      p.ours = L"@SET " + flag.ours + L" = " + a.ours + (both ? L" && " : L" || ") + b.ours;
      p.lua = flag.lua + " = " + a.lua + (both ? " and " : " or ") + b.lua;
    }
    return p;
  }

 private:
  int Pick(int n) { return static_cast<int>(m_rng() % static_cast<uint32_t>(n)); }

  static Pair Same(const std::string& text) { return {std::wstring(text.begin(), text.end()), text}; }

  Pair Name() {
    static const char* const kNames[] = {"speed",  "count", "temp_1", "x",     "value",
                                         "sensor", "level", "target", "delta", "index",
                                         "motor2", "total", "limit",  "i",     "n"};
    return Same(kNames[Pick(15)]);
  }

  Pair Number() {
    switch (Pick(4)) {
      case 0: return Same(std::to_string(Pick(1000)));
      case 1: return Same(std::to_string(Pick(100)) + "." + std::to_string(Pick(100)));
      case 2: {
        char hex[16];
        std::snprintf(hex, sizeof hex, "0x%X", Pick(65536));
        return Same(hex);
      }
      default: return Same(std::to_string(Pick(10)));
    }
  }

  Pair Target() {
    if (Pick(4) == 0) {
      Pair index = Expression(1);
      return {L"buffer[" + index.ours + L"]", "buffer[" + index.lua + "]"};
    }
    return Name();
  }

  Pair Call(int depth) {
    static const char* const kMacros[] = {"ReadSensor", "clamp", "Average", "SetOutput", "scale"};
    const std::string name = kMacros[Pick(5)];
    Pair p = Same(name + "(");
    const int args = Pick(4);
    for (int i = 0; i < args; ++i) {
      Pair arg = Expression(depth - 1);
      if (i) {
        p.ours += L", ";
        p.lua += ", ";
      }
      p.ours += arg.ours;
      p.lua += arg.lua;
    }
    p.ours += L")";
    p.lua += ")";
    return p;
  }

  Pair Operand(int depth) {
    switch (Pick(8)) {
      case 0:
      case 1:
      case 2: return Name();
      case 3:
      case 4: return Number();
      case 5: {
        Pair index = depth > 0 ? Expression(depth - 1) : Name();
        return {L"table[" + index.ours + L"]", "table[" + index.lua + "]"};
      }
      case 6: return depth > 0 ? Call(depth) : Name();
      default: {
        if (depth == 0) return Number();
        Pair inner = Expression(depth - 1);
        return {L"(" + inner.ours + L")", "(" + inner.lua + ")"};
      }
    }
  }

  Pair Expression(int depth) {
    static const char* const kOps[] = {" + ", " - ", " * ", " / ", " + ", " * ", " % "};
    Pair p = Operand(depth);
    const int terms = Pick(3);
    for (int i = 0; i < terms; ++i) {
      const std::string op = kOps[Pick(7)];
      Pair next = Operand(depth);
      p.ours += std::wstring(op.begin(), op.end()) + next.ours;
      p.lua += op + next.lua;
    }
    if (Pick(8) == 0) {
      p.ours = L"-(" + p.ours + L")";
      p.lua = "-(" + p.lua + ")";
    }
    return p;
  }

  Pair Comparison(int depth) {
    static const char* const kOurs[] = {" < ", " > ", " <= ", " >= ", " == ", " != "};
    static const char* const kLua[] = {" < ", " > ", " <= ", " >= ", " == ", " ~= "};
    const int op = Pick(6);
    Pair a = Expression(depth - 1), b = Expression(depth - 1);
    const std::string ours = kOurs[op];
    return {a.ours + std::wstring(ours.begin(), ours.end()) + b.ours, a.lua + kLua[op] + b.lua};
  }

  std::mt19937 m_rng;
};

struct Corpus {
  std::vector<std::wstring> statements;
  std::size_t ourBytes = 0;  // UTF-8 size of our statements, one line each
  std::string luaPath;
  std::size_t luaBytes = 0;

  Corpus() {
    CorpusWriter writer(20240611);
    std::string lua;
    while (lua.size() < kCorpusBytes) {
      Pair p = writer.Statement();
      ourBytes += p.ours.size() + 1;
      statements.push_back(std::move(p.ours));
      lua += p.lua;
      lua += '\n';
    }
    luaBytes = lua.size();
    char path[] = "/tmp/belvor_bench_parser_XXXXXX.lua";
    const int fd = mkstemps(path, 4);
    if (fd >= 0) {
      close(fd);
      luaPath = path;
      std::ofstream(luaPath, std::ios::binary) << lua;
    }
  }
  ~Corpus() {
    if (!luaPath.empty()) std::remove(luaPath.c_str());
  }
};

const Corpus& TheCorpus() {
  static const Corpus corpus;
  return corpus;
}

// Parses every statement; the number that failed (0 expected).
std::size_t ParseAll(const Corpus& corpus) {
  const GrammarHolder& holder = bvparse::ExpressionGrammar();
  GS_ParseTree tree;
  std::size_t failed = 0, consumed = 0;
  for (const std::wstring& s : corpus.statements) {
    tree.Nodes().Clear();
    if (!ParseWithHolder(&holder, s, &tree, consumed)) ++failed;
  }
  return failed;
}

// Runs luac5.4 -p on the Lua file; true when it exits with 0.
bool RunLuac(const Corpus& corpus) { return benchlua::RunLuacParse(corpus.luaPath); }

void ParseStatements(benchmark::State& state) {
  const Corpus& corpus = TheCorpus();
  for (auto _ : state) {
    const std::size_t failed = ParseAll(corpus);
    if (failed) state.SkipWithError("statements of the corpus failed to parse");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * corpus.ourBytes));
  state.counters["statements"] = static_cast<double>(corpus.statements.size());
}
BENCHMARK(ParseStatements)->Unit(benchmark::kMillisecond)->UseRealTime();

void LuacParse(benchmark::State& state) {
  const Corpus& corpus = TheCorpus();
  for (auto _ : state) {
    if (!RunLuac(corpus)) state.SkipWithError("luac5.4 -p failed (is lua5.4 installed?)");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * corpus.luaBytes));
}
BENCHMARK(LuacParse)->Unit(benchmark::kMillisecond)->UseRealTime();

// Both in one run, alternating, with the rates and their ratio as counters.
void ParserVsLuac(benchmark::State& state) {
  const Corpus& corpus = TheCorpus();
  using Clock = std::chrono::steady_clock;
  double ours = 0, luac = 0;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    if (ParseAll(corpus)) state.SkipWithError("statements of the corpus failed to parse");
    const auto t1 = Clock::now();
    if (!RunLuac(corpus)) state.SkipWithError("luac5.4 -p failed (is lua5.4 installed?)");
    const auto t2 = Clock::now();
    ours += std::chrono::duration<double>(t1 - t0).count();
    luac += std::chrono::duration<double>(t2 - t1).count();
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["ours_MB/s"] = static_cast<double>(corpus.ourBytes) * n / ours / 1e6;
  state.counters["luac_MB/s"] = static_cast<double>(corpus.luaBytes) * n / luac / 1e6;
  state.counters["ratio"] = luac / ours;
}
BENCHMARK(ParserVsLuac)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

}  // namespace
