// Programs on variables of every integer width (booleans, 8, 16, 32 and 64
// bits of both signs), floats and arrays, in counted loops with and without a
// loop variable: the run with fused groups computes, counts and steps exactly
// as the run of one instruction at a time.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "expression/values/types.h"
#include "flowchart/icons/loop.h"
#include "icon_fixture.h"

namespace runtest {
namespace {

std::string Loop(const std::string& title, const std::string& attrs, const std::string& body) {
  return "<command class_type='loop' title='" + title + "' " + attrs + "><flowline>" + body +
         "</flowline></command>";
}
std::string Decision(const std::string& title, const std::string& exp, const std::string& yes) {
  return "<command class_type='decision' title='" + title + "' exp='" + exp + "' swap='0'><flowline>" + yes +
         "</flowline><flowline></flowline></command>";
}

struct Typed {
  const wchar_t* name;
  uint32_t type;
  uint32_t size;  // elements of a one-dimensional array; 0: a scalar
};

// Every width and sign, a boolean, a 64-bit integer, a float and arrays.
const Typed kVars[] = {{L"u8", bve::kTypeU8, 0},   {L"s8", bve::kTypeS8, 0},     {L"u16", bve::kTypeU16, 0},
                       {L"s16", bve::kTypeS16, 0}, {L"u32", bve::kTypeU32, 0},   {L"s32", bve::kTypeS32, 0},
                       {L"f", bve::kTypeBool, 0},  {L"l", 0x840, 0},             {L"h", bve::kTypeFloat, 0},
                       {L"k", bve::kTypeU8, 0},    {L"buf", bve::kTypeU8, 4},    {L"sbuf", bve::kTypeS16, 4},
                       {L"n", bve::kTypeS32, 0},   {L"t", bve::kTypeU16, 0},     {L"w", bve::kTypeU16, 0}};

class WidthsRunTest : public IconRunTest {
 protected:
  void SetUp() override {
    IconRunTest::SetUp();
    for (const Typed& v : kVars) {
      bve::VarDeclaration d;
      d.name = v.name;
      d.type = v.type;
      if (v.size) d.dims.push_back(v.size);
      d.hasInitialValue = true;
      panel.vars.push_back(d);
    }
  }

  // What a run leaves: every variable's elements read as signed numbers,
  // and the count of every icon named in `titles`.
  struct Outcome {
    std::map<std::wstring, std::vector<int64_t>> values;
    std::vector<uint32_t> counts;
    bool operator==(const Outcome&) const = default;
  };

  // (`macro`: the macro whose icons those are, by its place.)
  Outcome Run(bool fuse, const std::vector<const wchar_t*>& titles, size_t macro = 0) {
    Outcome out;
    std::vector<uint32_t> before;
    for (const wchar_t* t : titles) {
      const PMCommand* icon = Icon(t, macro);
      EXPECT_NE(icon, nullptr) << t;
      before.push_back(icon ? icon->GetCount(false) : 0);
    }
    auto run = NewRun();
    EXPECT_FALSE(run->Refused()) << FirstError();
    if (run->Refused()) return out;
    run->Engine().SetFusion(fuse);
    run->SetRunning(true);
    bool hit = false;
    for (int i = 0; i < 1000 && run->Engine().FrameCount() > 0; ++i) run->Step(100000, hit);
    EXPECT_EQ(run->Engine().FrameCount(), 0u) << "the program ran to its end";
    EXPECT_EQ(document.errors.Count(), 0u) << FirstError();
    {
      BVE_ScopeLock hold(&run->Engine());
      BVE_ObjPtrs<BVE_Var>& vars = run->Engine().OwnGlobals().vars;
      for (const Typed& v : kVars) {
        const int32_t i = vars.FindName(v.name);
        EXPECT_GE(i, 0) << v.name;
        if (i < 0) continue;
        const BVE_Var* var = vars.Get(size_t(i));
        EXPECT_EQ(var->Type() & ~bve::kFlagArray, v.type) << v.name;
        for (uint32_t e = 0; e < (v.size ? v.size : 1); ++e)
          out.values[v.name].push_back(v.type == bve::kTypeFloat ? int64_t(var->GetFloat(e, false) * 4)
                                                                 : var->GetSigned(e, false, false));
      }
    }
    for (size_t k = 0; k < titles.size(); ++k)
      if (const PMCommand* icon = Icon(titles[k], macro)) out.counts.push_back(icon->GetCount(false) - before[k]);
    return out;
  }
};

// The body that wraps every width: statements of one operator and of two
// (a calculation), with variables, constants and the loop's counter, a
// decision on a boolean, and elements at narrow subscripts.
const std::string kBody =
    Calc("a", "u8 = u8 + 77") + Calc("b", "s8 = s8 - 45") + Calc("c", "u16 = u16 + u8 * 300") +
    Calc("d", "s16 = s16 - s8 * 1000") + Calc("e", "u32 = u32 + s16") + Calc("g", "s32 = s32 - u16") +
    Calc("fl", "f = u8 & 8") + Decision("yes", "f", Calc("count", "n = n + 1")) +
    Calc("long", "l = l - 10000000") + Calc("el", "buf[u8 % 4] = buf[u8 % 4] + s8") +
    Calc("sel", "sbuf[k % 4] = sbuf[k % 4] - u8 * 200") + Calc("mix", "t = u8 + s8 + f + l");
const std::vector<const wchar_t*> kTitles = {L"L",   L"a",   L"b",    L"c",  L"d",   L"e",  L"g",
                                              L"fl", L"yes", L"count", L"long", L"el", L"sel", L"mix"};

TEST_F(WidthsRunTest, FusedRunsWrapEveryWidthAsThePlainRun) {
  struct Case {
    const char* what;
    std::string program;
  };
  const Case cases[] = {
      {"a counted loop with a 32-bit variable", Macro("Main", Loop("L", "type='2' count='300' forvar='n'", kBody))},
      {"a counted loop without a loop variable", Macro("Main", Loop("L", "type='2' count='300'", kBody))},
      {"an unsigned 8-bit loop variable", Macro("Main", Loop("L", "type='2' count='250' forvar='k'", kBody))},
      {"a while loop on a narrow variable",
       Macro("Main", Loop("L", "type='0' exp='w &lt; 60000'", kBody + Calc("up", "w = w + 1000")))},
      {"float arithmetic in the same list (calculation groups)",
       Macro("Main", Loop("L", "type='2' count='300'", kBody + Calc("fh", "h = h + 0.25")))},
      {"a macro's calls", Macro("Main", Loop("L", "type='2' count='40'", Calc("call", "Sub()"))) +
                              Macro("Sub", Loop("inner", "type='2' count='7'", kBody))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    panel.macros.clear();
    LoadProgram("<root>" + c.program + "</root>");
    std::vector<const wchar_t*> titles = kTitles;
    const bool calls = c.program.find("title='call'") != std::string::npos;
    if (calls) titles[0] = L"inner";
    const Outcome plain = Run(false, titles, calls ? 1 : 0);
    const Outcome fused = Run(true, titles, calls ? 1 : 0);
    EXPECT_EQ(fused.values, plain.values);
    EXPECT_EQ(fused.counts, plain.counts);
  }
}

// The values the instructions give, written out for one pass: the plain run
// itself is right, not only the same as the fused one.
TEST_F(WidthsRunTest, WrappingFollowsEachVariablesWidthAndSign) {
  panel.macros.clear();
  LoadProgram("<root>" + Macro("Main", Loop("L", "type='2' count='3'", kBody)) + "</root>");
  uint8_t u8 = 0, buf[4] = {}, k = 0;
  int8_t s8 = 0;
  uint16_t u16 = 0, t = 0;
  int16_t s16 = 0, sbuf[4] = {};
  uint32_t u32 = 0;
  int32_t s32 = 0, n = 0;
  bool f = false;
  int64_t l = 0;
  for (int pass = 0; pass < 3; ++pass) {
    u8 = uint8_t(u8 + 77);
    s8 = int8_t(s8 - 45);
    u16 = uint16_t(u16 + u8 * 300);
    s16 = int16_t(s16 - s8 * 1000);
    u32 = uint32_t(u32 + uint32_t(int32_t(s16)));
    s32 = int32_t(uint32_t(s32) - u16);
    f = (u8 & 8) != 0;
    if (f) ++n;
    // (The difference is a 32-bit result, sign-extended into 64 bits.)
    l = int64_t(int32_t(uint32_t(l) - 10000000u));
    buf[u8 % 4] = uint8_t(buf[u8 % 4] + s8);
    sbuf[k % 4] = int16_t(sbuf[k % 4] - u8 * 200);
    t = uint16_t(u8 + s8 + int(f) + l);
  }
  for (const bool fuse : {false, true}) {
    SCOPED_TRACE(fuse ? "fused" : "plain");
    const Outcome o = Run(fuse, kTitles);
    const std::map<std::wstring, std::vector<int64_t>> want = {
        {L"u8", {u8}},       {L"s8", {s8}},   {L"u16", {u16}}, {L"s16", {s16}},        {L"u32", {u32}},
        {L"s32", {s32}},     {L"f", {f}},     {L"l", {l}},     {L"h", {0}},            {L"k", {k}},
        {L"n", {n}},         {L"t", {t}},     {L"w", {0}},     {L"buf", {buf[0], buf[1], buf[2], buf[3]}},
        {L"sbuf", {sbuf[0], sbuf[1], sbuf[2], sbuf[3]}}};
    EXPECT_EQ(o.values, want);
    for (size_t c = 1; c < o.counts.size(); ++c)
      if (kTitles[c] != std::wstring(L"count")) {
        EXPECT_EQ(o.counts[c], 3u) << "each icon once a pass";
      }
  }
}

// Stepping a counted loop without a loop variable stops at its start, its
// body and its end on every pass, and a breakpoint at its end halts the run
// there, with fused groups as without them.
TEST_F(WidthsRunTest, AHiddenCounterStepsAndHaltsAsTheLoopVariable) {
  panel.macros.clear();
  LoadProgram("<root>" +
              Macro("Main", Loop("L", "type='2' count='2'", Calc("body", "u8 = u8 + 200")) + Calc("after", "s8 = 1")) +
              "</root>");
  auto* loop = dynamic_cast<PMLoopCmd*>(Icon(L"L"));
  ASSERT_NE(loop, nullptr);
  for (const bool fuse : {false, true}) {
    SCOPED_TRACE(fuse ? "fused" : "plain");
    auto run = NewRun();
    ASSERT_FALSE(run->Refused());
    run->Engine().SetFusion(fuse);
    run->Halt();
    run->UpdateCurrentIcon(true);
    for (const wchar_t* want : {L"body", L"L end", L"L", L"body", L"L end", L"L", L"after"}) {
      std::wstring title = StepHalted(*run);
      if (run->CurrentIcon() == loop && run->CurrentAtEnd()) title += L" end";
      EXPECT_EQ(title, want);
    }
    EXPECT_EQ(Value(*run, L"u8"), (200 + 200) % 256);
    run.reset();

    run = NewRun();
    ASSERT_FALSE(run->Refused());
    run->Engine().SetFusion(fuse);
    run->SetBreakpoint(loop, true, true);
    run->SetRunning(true);
    bool hit = false;
    run->Step(100000, hit);
    EXPECT_TRUE(hit);
    run->UpdateCurrentIcon(true);
    EXPECT_EQ(run->CurrentIcon(), loop);
    EXPECT_TRUE(run->CurrentAtEnd());
    EXPECT_EQ(Value(*run, L"u8"), 200);
    run->Continue();
    run->SetRunning(true);
    run->Step(100000, hit);
    EXPECT_TRUE(hit) << "the second pass halts at the end again";
    EXPECT_EQ(Value(*run, L"u8"), (200 + 200) % 256);
    run->SetBreakpoint(loop, true, false);
    run->Continue();
    run->SetRunning(true);
    EXPECT_FALSE(run->Step(100000, hit)) << "the program ran to its end";
    EXPECT_EQ(Value(*run, L"s8"), 1);
  }
}

}  // namespace
}  // namespace runtest
