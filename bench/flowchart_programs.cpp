// Whole flowchart programs of several shapes against the same programs in
// Lua 5.4. Each program is an archive text of macros made of the icons a
// user draws (calculations, loops, decisions, switches, call icons, labels
// and gotos, groups), loaded, compiled by a run context and run headless to
// its end; in the same run the Lua program (the lua5.4 interpreter, its
// start-up included) does the same work. Both print a checked result.
//
// FlowchartVsLua/<shape>: ours_ms, lua_ms and ratio = our time over Lua's
//   (below 1: faster than Lua). Loading and compiling are outside our time.
// FlowchartInTask/<shape>: the same program in the simulation task at full
//   speed (no slice pacing), to its end: instr_per_s, ours_ms, and lua_ms
//   and ratio as above.
//
// FLOWCHART_PROGRAM_SCALE scales every program's work (1 by default);
// FLOWCHART_PROGRAM_LISTING=1 prints each compiled macro's instructions.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "expression/machine/core.h"
#include "expression/values/types.h"
#include "flowchart/sim/notices.h"
#include "flowchart/sim/simtask.h"
#include "lua_tools.h"
#include "support/flowchart_run.h"

namespace {

using Clock = std::chrono::steady_clock;

const int64_t kScale = [] {
  const char* e = std::getenv("FLOWCHART_PROGRAM_SCALE");
  const long v = e ? std::strtol(e, nullptr, 10) : 1;
  return int64_t(v > 0 ? v : 1);
}();

// ---- archive text of icons ------------------------------------------------------

// An expression as an attribute value.
std::string Esc(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '&': out += "&amp;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&apos;"; break;
      default: out += c;
    }
  }
  return out;
}

std::string Calc(const std::string& exp) {
  return "<command class_type='calculation' title='calc'><exp exp='" + Esc(exp) + "'/></command>";
}
std::string Calc2(const std::string& a, const std::string& b) {
  return "<command class_type='calculation' title='calc'><exp exp='" + Esc(a) + "'/><exp exp='" + Esc(b) +
         "'/></command>";
}
std::string While(const std::string& exp, const std::string& body) {
  return "<command class_type='loop' title='loop' type='0' exp='" + Esc(exp) + "'><flowline>" + body +
         "</flowline></command>";
}
std::string Counted(int64_t count, const std::string& var, const std::string& body) {
  return "<command class_type='loop' title='loop' type='2' count='" + std::to_string(count) + "' forvar='" + var +
         "'><flowline>" + body + "</flowline></command>";
}
std::string Decision(const std::string& exp, const std::string& yes, const std::string& no = "") {
  return "<command class_type='decision' title='if' exp='" + Esc(exp) + "' swap='0'><flowline>" + yes +
         "</flowline><flowline>" + no + "</flowline></command>";
}
std::string Switch(const std::string& exp, const std::string& otherwise,
                   const std::vector<std::pair<std::string, std::string>>& cases) {
  std::string s = "<command class_type='switch' title='sw' exp='" + Esc(exp) + "'><case><flowline>" + otherwise +
                  "</flowline></case>";
  for (const auto& [value, icons] : cases)
    s += "<case exp='" + Esc(value) + "'><flowline>" + icons + "</flowline></case>";
  return s + "</command>";
}
std::string Call(const std::string& macro, const std::string& result, const std::string& argument) {
  return "<command class_type='call' title='call' macro='" + macro + "'><return exp='" + Esc(result) +
         "'/><argument exp='" + Esc(argument) + "'/></command>";
}
std::string Label(int id) {
  return "<command class_type='label' title='top' labelid='" + std::to_string(id) + "' labelname=''/>";
}
std::string Goto(int id) {
  return "<command class_type='goto' title='again' labelid='" + std::to_string(id) + "' labelname=''/>";
}
std::string Group(const std::string& icons) {
  return "<command class_type='group' title='group'><flowline>" + icons + "</flowline></command>";
}
std::string Declaration(const char* tag, const char* name, const char* type) {
  return std::string("<") + tag + " name='" + name + "' type='" + type +
         "' description='' isconst='0' isinit='0' usrinit='' setinit=''/>";
}
std::string Macro(const std::string& name, const std::string& body) {
  return "<flowline class_type='flowline' name='" + name + "' description=''>" + body + "</flowline>";
}

// ---- the programs -----------------------------------------------------------------

struct Global {
  const wchar_t* name;
  uint32_t type;
  uint32_t size;  // elements of a one-dimensional array; 0: a scalar
};

struct Shape {
  const char* name;
  std::vector<Global> globals;
  std::string macros;  // archive text of the macros, "Main" first
  std::string lua;     // prints the checked value
  const wchar_t* result;
  int64_t expected;
};

const std::vector<Global> kCounters = {{L"i", bve::kTypeS32, 0}, {L"s", bve::kTypeS32, 0},
                                       {L"a", bve::kTypeS32, 0}, {L"b", bve::kTypeS32, 0},
                                       {L"c", bve::kTypeS32, 0}, {L"d", bve::kTypeS32, 0}};

std::vector<Shape> Shapes() {
  std::vector<Shape> shapes;
  {
    // A while loop counting up.
    const int64_t count = 3'000'000 * kScale;
    const std::string c = std::to_string(count);
    shapes.push_back({"WhileCounter", kCounters, Macro("Main", While("i < " + c, Calc("i = i + 1"))),
                      "local i = 0\nwhile i < " + c + " do i = i + 1 end\nprint(i)\n", L"i", count});
  }
  {
    // Recursion through call icons: Sum(n) = n + Sum(n - 1), called from a
    // counted loop.
    const int64_t depth = 50, rounds = 20'000 * kScale;
    const std::string sum =
        Macro("Sum", Declaration("return", "Return", "s32") + Declaration("param", "n", "s32") +
                         Decision(".n > 0", Call("Sum", ".Return", ".n - 1") + Calc(".Return = .Return + .n"),
                                  Calc(".Return = 0")));
    shapes.push_back(
        {"Recursion", kCounters,
         Macro("Main", Counted(rounds, "i", Call("Sum", "a", std::to_string(depth)) + Calc("s = s + a"))) + sum,
         "local function sum(n) if n > 0 then return sum(n - 1) + n else return 0 end end\n"
         "local s = 0\nfor i = 0, " +
             std::to_string(rounds - 1) + " do s = s + sum(" + std::to_string(depth) + ") end\nprint(s)\n",
         L"s", rounds * depth * (depth + 1) / 2});
  }
  {
    // Calls of a macro from a counted loop, none recursive: Third(n) = n % 3
    // through a parameter and a return value, as a program's helper macros
    // are called.
    const int64_t rounds = 1'000'000 * kScale;
    int64_t expected = 0;
    for (int64_t i = 0; i < rounds; ++i) expected += i % 3;
    const std::string third = Macro("Third", Declaration("return", "Return", "s32") +
                                                 Declaration("param", "n", "s32") + Calc(".Return = .n % 3"));
    shapes.push_back({"MacroCalls", kCounters,
                      Macro("Main", Counted(rounds, "i", Call("Third", "a", "i") + Calc("s = s + a"))) + third,
                      "local function third(n) return n % 3 end\nlocal s = 0\nfor i = 0, " +
                          std::to_string(rounds - 1) + " do s = s + third(i) end\nprint(s)\n",
                      L"s", expected});
  }
  {
    // Nested counted loops with a switch on the inner counter.
    const int64_t rounds = 200'000 * kScale;
    const std::string body =
        Switch("b % 4", Calc("d = d + b"),
               {{"0", Calc("s = s + 1")}, {"1", Calc("s = s + 2")}, {"2", Calc("s = s + 3")}});
    // Per round: b = 0..9 gives 1+2+3+(3)+1+2+3+(7)+1+2 = 25.
    shapes.push_back({"NestedSwitch", kCounters,
                      Macro("Main", Counted(rounds, "a", Counted(10, "b", body)) + Calc("s = s + d")),
                      "local s, d = 0, 0\nfor a = 0, " + std::to_string(rounds - 1) +
                          " do\n  for b = 0, 9 do\n    local k = b % 4\n"
                          "    if k == 0 then s = s + 1 elseif k == 1 then s = s + 2 elseif k == 2 then s = s + 3 "
                          "else d = d + b end\n  end\nend\nprint(s + d)\n",
                      L"s", rounds * 25});
  }
  {
    // Float arithmetic over two arrays: ys approaches 2 * xs.
    const int64_t rounds = 4'000 * kScale;
    std::vector<Global> globals = kCounters;
    globals.push_back({L"xs", bve::kTypeFloat, 256});
    globals.push_back({L"ys", bve::kTypeFloat, 256});
    shapes.push_back(
        {"FloatArrays", globals,
         Macro("Main", Counted(256, "a", Calc("xs[a] = a * 1.0")) +
                           Counted(rounds, "b", Counted(256, "a", Calc("ys[a] = ys[a] * 0.5 + xs[a]"))) +
                           Calc("s = ys[100] + 0.5")),
         "local xs, ys = {}, {}\nfor a = 1, 256 do xs[a] = (a - 1) * 1.0; ys[a] = 0.0 end\n"
         "for b = 1, " +
             std::to_string(rounds) +
             " do\n  for a = 1, 256 do ys[a] = ys[a] * 0.5 + xs[a] end\nend\n"
             "print(math.floor(ys[101] + 0.5))\n",
         L"s", 200});
  }
  {
    // String functions: number to text, length, left part.
    const int64_t count = 300'000 * kScale;
    std::vector<Global> globals = kCounters;
    globals.push_back({L"t", bve::kTypeString, 32});
    globals.push_back({L"u", bve::kTypeString, 32});
    // Digits of 0..count-1, and min(2, digits) for each.
    int64_t expected = 0;
    for (int64_t k = 0; k < count; ++k) {
      const int64_t digits = int64_t(std::to_string(k).size());
      expected += digits + (digits < 2 ? digits : 2);
    }
    shapes.push_back({"Strings", globals,
                      Macro("Main", Counted(count, "i",
                                            Calc2("t = ToString$(i)", "s = s + Length$(t)") +
                                                Calc2("u = Left$(t, 2)", "s = s + Length$(u)"))),
                      "local s = 0\nfor i = 0, " + std::to_string(count - 1) +
                          " do\n  local t = tostring(i)\n  s = s + #t\n  local u = string.sub(t, 1, 2)\n"
                          "  s = s + #u\nend\nprint(s)\n",
                      L"s", expected});
  }
  {
    // A loop made of a label, a decision and a goto.
    const int64_t count = 2'000'000 * kScale;
    const std::string c = std::to_string(count);
    shapes.push_back({"LabelsGotos", kCounters,
                      Macro("Main", Label(1) + Calc("i = i + 1") + Calc("s = s + 3") +
                                        Decision("i < " + c, Goto(1))),
                      "local i, s = 0, 0\n::top::\ni = i + 1\ns = s + 3\nif i < " + c +
                          " then goto top end\nprint(s)\n",
                      L"s", 3 * count});
  }
  {
    // A loop whose body is a group holding another group.
    const int64_t count = 2'000'000 * kScale;
    const std::string c = std::to_string(count);
    shapes.push_back(
        {"Group", kCounters,
         Macro("Main", While("i < " + c, Group(Calc("i = i + 1") + Group(Calc("s = s + 2")) + Calc("a = a + 1")))),
         "local i, s, a = 0, 0, 0\nwhile i < " + c + " do\n  i = i + 1\n  s = s + 2\n  a = a + 1\nend\nprint(s)\n",
         L"s", 2 * count});
  }
  {
    // A loop of chained decisions.
    const int64_t count = 1'500'000 * kScale;
    const std::string c = std::to_string(count);
    int64_t a = 0, b = 0, d = 0;
    for (int64_t i = 1; i <= count; ++i) {
      if (i % 2 == 0)
        ++a;
      else if (i % 3 == 0)
        ++b;
      else if (i > 100)
        ++d;
    }
    shapes.push_back(
        {"Decisions", kCounters,
         Macro("Main", While("i < " + c, Calc("i = i + 1") +
                                             Decision("i % 2 == 0", Calc("a = a + 1"),
                                                      Decision("i % 3 == 0", Calc("b = b + 1"),
                                                               Decision("i > 100", Calc("d = d + 1"))))) +
                           Calc("s = a + b * 2 + d * 3")),
         "local i, a, b, d = 0, 0, 0, 0\nwhile i < " + c +
             " do\n  i = i + 1\n  if i % 2 == 0 then a = a + 1 elseif i % 3 == 0 then b = b + 1 "
             "elseif i > 100 then d = d + 1 end\nend\nprint(a + b * 2 + d * 3)\n",
         L"s", a + b * 2 + d * 3});
  }
  {
    // Narrow-typed variables: a counted loop whose variable is unsigned
    // 8-bit, nested in one counting up to a bound, its body on unsigned and
    // signed 16-bit, unsigned 8-bit and boolean variables, each wrapping at
    // its width (a boolean takes any value but 0 as 1).
    const int64_t rounds = 12'000 * kScale;
    std::vector<Global> globals = kCounters;
    for (const Global& g : {Global{L"k", bve::kTypeU8, 0}, Global{L"p", bve::kTypeU16, 0},
                            Global{L"q", bve::kTypeS16, 0}, Global{L"m", bve::kTypeU8, 0},
                            Global{L"f", bve::kTypeBool, 0}})
      globals.push_back(g);
    uint16_t p = 0;
    int16_t q = 0;
    uint8_t m = 0;
    bool f = false;
    for (int64_t r = 0; r < rounds; ++r)
      for (int k = 0; k < 250; ++k) {
        p = uint16_t(p + k);
        q = int16_t(q - 3);
        if (f) m = uint8_t(m + 1);
        f = (p & 4) != 0;
      }
    shapes.push_back(
        {"NarrowTypes", globals,
         Macro("Main", Counted(rounds, "i",
                               Counted(250, "k",
                                       Calc("p = p + k") + Calc("q = q - 3") + Decision("f", Calc("m = m + 1")) +
                                           Calc("f = p & 4"))) +
                           Calc("s = p + q + m")),
         "local p, q, m, f = 0, 0, 0, 0\nfor i = 0, " + std::to_string(rounds - 1) +
             " do\n  for k = 0, 249 do\n    p = (p + k) & 0xFFFF\n"
             "    q = ((q - 3 + 32768) & 0xFFFF) - 32768\n    if f ~= 0 then m = (m + 1) & 0xFF end\n"
             "    if p & 4 ~= 0 then f = 1 else f = 0 end\n  end\nend\nprint(p + q + m)\n",
         L"s", int64_t(p) + int64_t(q) + int64_t(m)});
  }
  {
    // Counted loops without a loop variable, one inside the other.
    const int64_t rounds = 300'000 * kScale;
    shapes.push_back({"CountedNoVariable", kCounters,
                      Macro("Main", Counted(rounds, "", Counted(10, "", Calc("s = s + 3")) + Calc("a = a + 1"))),
                      "local s, a = 0, 0\nfor _ = 1, " + std::to_string(rounds) +
                          " do\n  for _ = 1, 10 do s = s + 3 end\n  a = a + 1\nend\nprint(s)\n",
                      L"s", rounds * 30});
  }
  {
    // The same loops with loop variables, for comparison.
    const int64_t rounds = 300'000 * kScale;
    shapes.push_back({"CountedWithVariable", kCounters,
                      Macro("Main", Counted(rounds, "c", Counted(10, "d", Calc("s = s + 3")) + Calc("a = a + 1"))),
                      "local s, a = 0, 0\nfor c = 0, " + std::to_string(rounds - 1) +
                          " do\n  for d = 0, 9 do s = s + 3 end\n  a = a + 1\nend\nprint(s)\n",
                      L"s", rounds * 30});
  }
  {
    // Every variable type in one loop: 8-, 16- and 32-bit integers of both
    // signs, a boolean, a float, and an array of unsigned 8-bit elements (the
    // harness has globals x, y and zero of its own).
    const int64_t count = 600'000 * kScale;
    std::vector<Global> globals = kCounters;
    for (const Global& g :
         {Global{L"ua", bve::kTypeU8, 0}, Global{L"sa", bve::kTypeS8, 0}, Global{L"ub", bve::kTypeU16, 0},
          Global{L"sb", bve::kTypeS16, 0}, Global{L"uc", bve::kTypeU32, 0}, Global{L"f", bve::kTypeBool, 0},
          Global{L"h", bve::kTypeFloat, 0}, Global{L"buf", bve::kTypeU8, 8}})
      globals.push_back(g);
    uint8_t ua = 0;
    int8_t sa = 0;
    uint16_t ub = 0;
    int16_t sb = 0;
    uint32_t uc = 0;
    int32_t s = 0;
    bool f = false;
    float x = 0;
    uint8_t buf[8] = {};
    for (int64_t i = 0; i < count; ++i) {
      ua = uint8_t(ua + uint8_t(i));
      sa = int8_t(sa - 3);
      ub = uint16_t(ub + ua * 3);
      sb = int16_t(sb - sa);
      uc = uint32_t(uc + ub);
      s = int32_t(uint32_t(s) + uint32_t(int32_t(sb)));
      if (f) x = x + 0.5f;
      f = !f;
      buf[i % 8] = uint8_t(buf[i % 8] + ua);
    }
    const int64_t expected = int64_t(int32_t(uint32_t(s) + (uc & 0xFFFF) + buf[3] + uint32_t(int32_t(x))));
    shapes.push_back(
        {"MixedTypes", globals,
         Macro("Main", Counted(count, "i",
                               Calc2("ua = ua + i", "sa = sa - 3") + Calc2("ub = ub + ua * 3", "sb = sb - sa") +
                                   Calc2("uc = uc + ub", "s = s + sb") + Decision("f", Calc("h = h + 0.5")) +
                                   Calc("f = !f") + Calc("buf[i % 8] = buf[i % 8] + ua")) +
                           Calc("s = s + (uc & 0xFFFF) + buf[3] + float2int(h)")),
         "local ua, sa, ub, sb, uc, s, f, x = 0, 0, 0, 0, 0, 0, false, 0.0\nlocal buf = {0, 0, 0, 0, 0, 0, 0, 0}\n"
         "for i = 0, " +
             std::to_string(count - 1) +
             " do\n  ua = (ua + i) & 0xFF\n  sa = ((sa - 3 + 128) & 0xFF) - 128\n  ub = (ub + ua * 3) & 0xFFFF\n"
             "  sb = ((sb - sa + 32768) & 0xFFFF) - 32768\n  uc = (uc + ub) & 0xFFFFFFFF\n"
             "  s = ((s + sb + 0x80000000) & 0xFFFFFFFF) - 0x80000000\n"
             "  if f then x = x + 0.5 end\n  f = not f\n  local k = i % 8 + 1\n  buf[k] = (buf[k] + ua) & 0xFF\n"
             "end\nprint(((s + (uc & 0xFFFF) + buf[4] + math.floor(x) + 0x80000000) & 0xFFFFFFFF) - 0x80000000)\n",
         L"s", expected});
  }
  return shapes;
}

const std::vector<Shape>& AllShapes() {
  static const std::vector<Shape> shapes = Shapes();
  return shapes;
}

const bool kListing = [] {
  const char* e = std::getenv("FLOWCHART_PROGRAM_LISTING");
  return e && *e == '1';
}();

// ---- running ------------------------------------------------------------------------

// A shape's program loaded and compiled by a run context.
class Loaded {
 public:
  explicit Loaded(const Shape& shape) {
    harness.Install();
    for (const Global& g : shape.globals) {
      bve::VarDeclaration d;
      d.name = g.name;
      d.type = g.type;
      if (g.size) d.dims.push_back(g.size);
      d.hasInitialValue = true;
      harness.panel.vars.push_back(d);
    }
    if (!harness.LoadMacros("<root>" + shape.macros + "</root>", error)) return;
    run = harness.NewRun();
    if (run->Refused()) {
      error = "the program does not compile";
      if (harness.document.errors.Count())
        error += ": " + std::string(harness.document.errors.Entries()[0].text.begin(),
                                    harness.document.errors.Entries()[0].text.end());
      return;
    }
    static std::set<std::string> listed;
    if (kListing && listed.insert(shape.name).second) {
      std::fprintf(stderr, "---- %s\n", shape.name);
      const auto& macros = run->Engine().OwnGlobals().macros;
      for (size_t i = 0; i < macros.GetCount(); ++i)
        if (const BVE_Macro* m = macros.Get(i))
          std::fprintf(stderr, "%ls:\n%ls\n", m->name.c_str(), m->list.Listing().c_str());
    }
  }
  ~Loaded() {
    run.reset();
    harness.Uninstall();
  }
  bool Ok() const { return error.empty(); }
  bool Check(const Shape& shape, std::string& why) {
    int64_t value = 0;
    if (!runtest::RunHarness::ReadGlobal(*run, shape.result, value)) {
      why = "no result variable";
      return false;
    }
    if (value != shape.expected) {
      why = "wrong result " + std::to_string(value) + ", expected " + std::to_string(shape.expected);
      return false;
    }
    if (harness.document.errors.Count()) {
      why = "the run reported an error";
      return false;
    }
    return true;
  }

  runtest::RunHarness harness;
  std::unique_ptr<PMExecContext> run;
  std::string error;
};

// Runs the program to its end on the run context, in steps of a large
// budget; seconds, negative when it stops before its end.
double RunToEnd(PMExecContext& run) {
  run.Continue();
  run.SetRunning(true);
  const auto t0 = Clock::now();
  bool hit = false;
  // A step answers false once the program has ended.
  while (run.Step(1u << 20, hit))
    if (hit) return -1;
  const double t = std::chrono::duration<double>(Clock::now() - t0).count();
  return run.Engine().FrameCount() == 0 ? t : -1;
}

double RunLua(const Shape& shape) {
  const benchlua::ScriptFile script(shape.lua);
  std::string out;
  const double t = benchlua::RunLuaScript(script, out);
  return t >= 0 && std::strtoll(out.c_str(), nullptr, 10) == shape.expected ? t : -1;
}

// Runs the shape's Lua program and adds its time to `lua`; seconds, or
// negative (the benchmark skipped with an error) when it fails.
double AddLuaRun(benchmark::State& state, const Shape& shape, double& lua) {
  const double b = RunLua(shape);
  if (b < 0) {
    state.SkipWithError("lua5.4 missing or wrong result");
    return b;
  }
  lua += b;
  return b;
}

// Our mean time, Lua's and their ratio over the benchmark's iterations.
void ReportAgainstLua(benchmark::State& state, double ours, double lua) {
  const double n = double(state.iterations());
  state.counters["ours_ms"] = ours / n * 1e3;
  state.counters["lua_ms"] = lua / n * 1e3;
  state.counters["ratio"] = ours / lua;
}

void FlowchartVsLua(benchmark::State& state, const Shape* shape) {
  double ours = 0, lua = 0;
  for (auto _ : state) {
    Loaded program(*shape);
    if (!program.Ok()) {
      state.SkipWithError(program.error.c_str());
      return;
    }
    const double a = RunToEnd(*program.run);
    std::string why;
    if (a < 0 || !program.Check(*shape, why)) {
      state.SkipWithError(a < 0 ? "the program did not run to its end" : why.c_str());
      return;
    }
    const double b = AddLuaRun(state, *shape, lua);
    if (b < 0) return;
    ours += a;
    state.SetIterationTime(a + b);
  }
  ReportAgainstLua(state, ours, lua);
}

constexpr uint32_t kFullSpeedMhz = 4'000'000;

// The program in the simulation task at full speed, started and waited for
// to its end.
void FlowchartInTask(benchmark::State& state, const Shape* shape) {
  double ours = 0, lua = 0, steps = 0;
  for (auto _ : state) {
    Loaded program(*shape);
    if (!program.Ok()) {
      state.SkipWithError(program.error.c_str());
      return;
    }
    bvsim::NoticeQueue notices;
    bvsim::RunFlags flags;
    // A clock this fast gives each 10 ms slice a budget beyond what the
    // machine runs in one: the task never sleeps out a slice.
    BvSimulationTask task(&notices, kFullSpeedMhz);
    task.SetFineSlicing(true);
    if (!task.StartRun(program.run.get(), &flags)) {
      state.SkipWithError("the task did not start the run");
      return;
    }
    program.run->Continue();
    program.run->SetRunning(true);
    const auto t0 = Clock::now();
    task.ResumeRun();
    // The task's loop ends when the program's last frame returns.
    while (task.IsActive()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const double t = std::chrono::duration<double>(Clock::now() - t0).count();
    task.StopRun();
    std::string why;
    if (!program.Check(*shape, why)) {
      state.SkipWithError(why.c_str());
      return;
    }
    if (AddLuaRun(state, *shape, lua) < 0) return;
    ours += t;
    steps += double(program.run->Engine().StepCount());
    state.SetIterationTime(t);
  }
  ReportAgainstLua(state, ours, lua);
  state.counters["instr_per_s"] = steps / ours;
}

const bool kRegistered = [] {
  for (const Shape& shape : AllShapes()) {
    benchmark::RegisterBenchmark((std::string("FlowchartVsLua/") + shape.name).c_str(), FlowchartVsLua, &shape)
        ->Unit(benchmark::kMillisecond)
        ->UseManualTime()
        ->Iterations(3);
  }
  for (const Shape& shape : AllShapes()) {
    benchmark::RegisterBenchmark((std::string("FlowchartInTask/") + shape.name).c_str(), FlowchartInTask, &shape)
        ->Unit(benchmark::kMillisecond)
        ->UseManualTime()
        ->Iterations(3);
  }
  return true;
}();

}  // namespace
