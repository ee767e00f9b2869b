/*
 * Tests calculation icons: loading their lines, compiling them into one instruction list, writing
 * them as C and pseudo-code text, editing them through check entries and running them.
 * CalculationTest installs SimpleLine as the maker of assignment lines, so its tests can count
 * instructions and compare error texts exactly, while CompiledCalculationTest runs with the
 * expression compiler. Both build on CalculationRunTest, which holds the program start and the
 * refusal check they share. A test that runs loads a program first, makes a run from it, checks
 * that it was not refused and then steps it.
 */
#include "flowchart/icons/calculation.h"

#include <gtest/gtest.h>

#include "expression/compiler/threadengine.h"
#include "expression/machine/instr_ctrl.h"
#include "expression/machine/operators.h"
#include "field_checks.h"
#include "run_fixture.h"

namespace runtest {
namespace {

// Lines of the forms "v = v + k" and "v = k" over global variables of the
// thread's engine; anything else is a syntax error.
class SimpleLine : public bvflow::AssignmentLine {
 public:
  // Counts the calls of RecompileFor on all lines together, failing ones included. Being static it
  // outlives a test, so SetUp puts it back to zero.
  static inline int compiles = 0;

  // Accepts any text; a bad line shows up when RecompileFor parses it.
  void Check(const std::wstring& text) override { m_text = text; }
  // Finds variables through the engine current on the thread. Without one every name counts as
  // unknown and the line fails with the syntax error below.
  bool RecompileFor(PMCommand*) override {
    ++compiles;
    m_code = std::make_unique<BVE_InstrList>();
    BVE_Core* engine = ThreadEngine_Current();
    wchar_t target[16] = {}, source[16] = {};
    long long k = 0;
    // Gives 0 both without an engine and for an unknown name, which is why the conditions below
    // can use the id itself as the test for "found".
    auto id = [&](const wchar_t* name) -> uint32_t {
      const int32_t i = engine ? engine->OwnGlobals().vars.FindName(name) : -1;
      return i < 0 ? 0 : engine->OwnGlobals().vars.Get(size_t(i))->Id();
    };
    // "x = 1" also starts to match here, with "1" read as the source name, but the scan stops at
    // the missing plus with two fields and the shorter form below takes it. The width 15 leaves
    // room for the terminator in the arrays of 16.
    if (swscanf(m_text.c_str(), L"%15ls = %15ls + %lld", target, source, &k) == 3 && id(target) &&
        id(source)) {
      // Postfix order, with the target below both operands: for "x = x + 1" and x at 4 the stack
      // goes from x, x, 1 to x, 5, and the assignment then finds the sum right above its target.
      m_code->Add(new BVE_Instr_Var(id(target)));
      m_code->Add(new BVE_Instr_Var(id(source)));
      m_code->Add(new BVE_Instr_Cell(int64_t(k)));
      m_code->Add(new BVE_Instr_Add<int64_t, int64_t, int64_t>(0));
      m_code->Add(new BVE_Instr_Assign(false));
    } else if (swscanf(m_text.c_str(), L"%15ls = %lld", target, &k) == 2 && id(target)) {
      m_code->Add(new BVE_Instr_Var(id(target)));
      m_code->Add(new BVE_Instr_Cell(int64_t(k)));
      m_code->Add(new BVE_Instr_Assign(false));
    } else {
      // Holds the whole line, so a test can compare the message exactly. Dropping the list makes
      // TakeInstructions return null after a failure.
      m_error = L"syntax error in " + m_text;
      m_code.reset();
      return false;
    }
    m_code->SetMaxDepth(2);
    return true;
  }
  std::wstring GetText() const override { return m_text; }
  std::wstring GetError() const override { return m_error; }
  // Gives the list away: a second call returns null until the line is compiled again.
  std::unique_ptr<BVE_InstrList> TakeInstructions(PMCommand*) override { return std::move(m_code); }
  std::wstring GetCCode(PMCommand*) override { return m_text; }

 private:
  std::wstring m_text, m_error;
  std::unique_ptr<BVE_InstrList> m_code;
};

// A program of one calculation icon with the line given: the run is
// refused, the icon recorded and its error text, holding `part`, listed.
class CalculationRunTest : public RunTest {
 protected:
  // The counter in calculation icons, loaded, compiled and stepped once
  // while halted: one step runs both lines of its first icon. Null when
  // that fails.
  std::unique_ptr<PMExecContext> StartCounter() {
    LoadProgram(ReadData("calccounter.xml"));
    auto* count = dynamic_cast<PMCalculationCmd*>(Icon(L"count"));
    // A gtest ASSERT returns without a value and so cannot be used in a function that returns a
    // run; EXPECT records the failure and the plain return leaves.
    EXPECT_NE(count, nullptr);
    if (!count) return nullptr;
    EXPECT_EQ(count->LineCount(), 2u);
    EXPECT_EQ(count->GetLabelText(), L"x = x + 1\ny = y + 2");
    auto run = NewRun();
    EXPECT_FALSE(run->Refused()) << FirstError();
    if (run->Refused()) return nullptr;
    run->Halt();
    bool hit = false;
    EXPECT_TRUE(run->Step(1000, hit));
    // Both variables start at 0, so 1 and 2 after a single step show that a halted run moves by
    // whole icons and not by lines.
    EXPECT_EQ(Value(*run, L"x"), 1);
    EXPECT_EQ(Value(*run, L"y"), 2);
    return run;
  }
  // The line goes unescaped into an attribute in single quotes, so it must not hold an apostrophe,
  // an ampersand or a less-than sign.
  void ExpectLineRefusesRun(const std::string& line, const std::wstring& part) {
    LoadProgram(
        "<root><flowline class_type='flowline' name='Main' description=''>"
        "<command class_type='calculation' title='bad'><exp exp='" +
        line + "'/></command></flowline></root>");
    auto run = NewRun();
    EXPECT_TRUE(run->Refused());
    EXPECT_EQ(run->FirstFailingIcon(), Icon(L"bad"));
    // Has to be an ASSERT, as the next statement reads the first entry. Just a part of its text is
    // looked for, so the rest of the wording may change.
    ASSERT_EQ(document.errors.Count(), 1u);
    const std::wstring text = document.errors.Entries()[0].text;
    EXPECT_NE(text.find(part), std::wstring::npos) << text;
  }
};

class CalculationTest : public CalculationRunTest {
 protected:
  void SetUp() override {
    CalculationRunTest::SetUp();
    // Each call makes a new object, because a SimpleLine keeps the text, the error and the code of
    // one line.
    installs.Add(&bvflow::SetAssignmentLineMaker,
                 []() -> std::unique_ptr<bvflow::AssignmentLine> { return std::make_unique<SimpleLine>(); });
    SimpleLine::compiles = 0;
  }
  // Compiles the icon against an engine with the panel's variables.
  bool Compile(PMCalculationCmd& icon, std::wstring& error) {
    // Reset on each compile, so two icons compiled in one test do not meet each other's state.
    engine.Reset(&panel, true);
    // Makes this engine the thread's current one while the icon compiles; SimpleLine would find no
    // variable without it.
    ThreadEngineScope scope(&engine);
    return icon.CompileCode(nullptr, error);
  }
  // Each instruction gets its own index when asked for its text, so listings can be compared
  // position by position from the start of a list.
  static std::vector<std::wstring> Listing(const BVE_InstrList& list) {
    std::vector<std::wstring> out;
    for (uint32_t i = 0; i < list.GetLength(); ++i) out.push_back(list.Get(i)->Text(int32_t(i)));
    return out;
  }

  BVE_Core engine;
};

// The simple lines leave their target on the stack (an assignment that
// keeps it): each line's cell is dropped right after the line.
TEST_F(CalculationTest, LinesCompileIntoOneBlockEachValueDroppedAfterItsLine) {
  PMCalculationCmd one(std::vector<std::wstring>{L"x = 1"}),
      two(std::vector<std::wstring>{L"x = 1", L"y = x + 1"});
  std::wstring error;
  ASSERT_TRUE(Compile(one, error)) << error;
  ASSERT_TRUE(Compile(two, error)) << error;
  const std::vector<std::wstring> expected = Listing(one.OwnCode());
  // Variable, constant and assignment for "x = 1", then the Pop that the icon adds after the line.
  ASSERT_EQ(expected.size(), 4u);
  EXPECT_EQ(one.OwnCode().Get(3)->Opcode(), bve::Opcode::Pop);
  // The second line adds five instructions for its sum and one Pop, so the list grows from 4 to
  // 10, and the first four must stay as they were.
  ASSERT_EQ(two.OwnCode().GetLength(), one.OwnCode().GetLength() + 6);
  const std::vector<std::wstring> all = Listing(two.OwnCode());
  EXPECT_EQ(std::vector<std::wstring>(all.begin(), all.begin() + std::ptrdiff_t(expected.size())), expected);
  EXPECT_EQ(all.back(), L"Pop");

  PMCalculationCmd empty;
  ASSERT_TRUE(Compile(empty, error));
  ASSERT_EQ(empty.OwnCode().GetLength(), 1u);
  EXPECT_EQ(empty.OwnCode().Get(0)->Opcode(), bve::Opcode::Nop) << "a step can stop at an empty icon";
  EXPECT_EQ(empty.GetPseudoCodeFragment(1, 0), L"\tNOTHING");
  EXPECT_EQ(empty.GetTitle(), L"#20063");
}

// An icon loads its lines in the order stored, whatever their number and
// whatever other children lie between them, each icon of a flowline its
// own lines.
TEST_F(CalculationTest, LoadedIconsKeepTheirLinesInOrder) {
  struct Case {
    const char* body;
    std::vector<std::wstring> lines;
  };
  const Case cases[] = {
      {"", {}},
      {"<exp exp='x = 1'/>", {L"x = 1"}},
      {"<exp exp='x = 1'/><exp exp='y = 2'/>", {L"x = 1", L"y = 2"}},
      {"<note/><exp exp='x = 1'/><note/><exp exp='y = 2'/><exp exp='x = x + 3'/><note/>",
       {L"x = 1", L"y = 2", L"x = x + 3"}},
  };
  // All icons share one flowline, so lines carried over from one icon to the next would show: c2
  // would then hold three lines instead of two.
  std::string program = "<root><flowline class_type='flowline' name='Main' description=''>";
  for (size_t i = 0; i < std::size(cases); ++i)
    program += "<command class_type='calculation' title='c" + std::to_string(i) + "'>" + cases[i].body +
               "</command>";
  LoadProgram(program + "</flowline></root>");
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].body);
    // The number in the title ties each icon to its case.
    auto* icon = dynamic_cast<PMCalculationCmd*>(Icon(L"c" + std::to_wstring(i)));
    ASSERT_NE(icon, nullptr);
    std::vector<std::wstring> lines;
    for (size_t n = 0; n < icon->LineCount(); ++n) lines.push_back(icon->Line(n).GetText());
    EXPECT_EQ(lines, cases[i].lines);
  }
}

TEST_F(CalculationTest, FailingLineStopsTheCompileWithItsError) {
  // For "x = = 2" the first form stops at the missing plus and the second finds no number after
  // the equals sign, so the line is neither.
  PMCalculationCmd icon(std::vector<std::wstring>{L"x = 1", L"x = = 2", L"y = 3"});
  std::wstring error;
  EXPECT_FALSE(Compile(icon, error));
  EXPECT_EQ(error, L"syntax error in x = = 2");
  EXPECT_EQ(SimpleLine::compiles, 2) << "the third line is not compiled";
  EXPECT_TRUE(icon.GetFlag(kFlagModified, 0));
}

// One check entry per line after the title and the comment; a changed
// entry comes back as its line's text and is compiled for the icon.
TEST_F(CalculationTest, LinesAreCheckedAndTakenBack) {
  PMCalculationCmd icon(std::vector<std::wstring>{L"x = 1", L"y = 2"});
  RecordingChecks checks;
  EXPECT_TRUE(icon.GetValidatorData(checks));
  ASSERT_EQ(checks.entries.size(), 4u);
  for (size_t i = 2; i < 4; ++i) EXPECT_EQ(checks.entries[i].mode, bve::ExprMode::kAssign);
  EXPECT_EQ(checks.entries[2].text, L"x = 1");
  EXPECT_EQ(checks.entries[3].text, L"y = 2");

  // Answers stand in the order of the entries, so the lines are at 2 and 3, after title and
  // comment. The flag tells whether an entry changed; it is set for the last one alone, hence one
  // compile.
  checks.answers = {{L"T", false}, {L"C", false}, {L"x = 1", false}, {L"y = x + 3", true}};
  EXPECT_TRUE(icon.ApplyValidatorData(checks));
  EXPECT_EQ(icon.Line(0).GetText(), L"x = 1");
  EXPECT_EQ(icon.Line(1).GetText(), L"y = x + 3");
  EXPECT_EQ(SimpleLine::compiles, 1) << "only the changed line is compiled again";
}

TEST_F(CalculationTest, CStatementsAndPseudoCodeKeepCommentsApart) {
  struct Case {
    const wchar_t* line;
    const wchar_t* statement;
    const wchar_t* pseudo;
  };
  // The semicolon goes before a trailing comment, as it would be commented out behind it. A line
  // that is all comment gets none, and two slashes inside quotes start no comment.
  const Case cases[] = {
      {L"x = 1", L"x = 1;", L"x = 1"},
      {L"x = 1 // start value", L"x = 1; // start value", L"x = 1"},
      {L"// a note", L"// a note", L""},
      {L"s = \"a//b\"", L"s = \"a//b\";", L"s = \"a//b\""},
      {L"s = \"a//b\" // c", L"s = \"a//b\"; // c", L"s = \"a//b\""},
      {L"", L";", L""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CalculationStatement(c.line), c.statement) << c.line;
    EXPECT_EQ(CalculationPseudoLine(c.line), c.pseudo) << c.line;
  }

  PMCalculationCmd icon(std::vector<std::wstring>{L"x = 1 // start", L"// only a note", L"y = x + 1"});
  // The C text lists all lines as comments first and the statements after them. The note appears
  // in both halves, yet the pseudo-code drops it without leaving a blank line.
  EXPECT_EQ(icon.GetCCodeFragment(1, 0),
            L"\t// x = 1 // start\n\t// // only a note\n\t// y = x + 1\n"
            L"\tx = 1; // start\n\t// only a note\n\ty = x + 1;");
  EXPECT_EQ(icon.GetPseudoCodeFragment(1, 0), L"\tx = 1\n\ty = x + 1");
  icon.SetTitle(L"");
  EXPECT_EQ(icon.GetTooltip(1, nullptr), L"#20063:\n\nx = 1 // start\n// only a note\ny = x + 1");
  // The accented e is U+00E9 and fits Latin-1; the euro sign is U+20AC, lies above U+00FF and
  // becomes a question mark.
  EXPECT_EQ(bvflow::ReplaceNonLatin1(L"a\u00e9\u20acb"), L"a\u00e9?b");
}

TEST_F(CalculationTest, CounterInCalculationIconsRunsFromTheArchive) {
  auto run = StartCounter();
  ASSERT_TRUE(run);
  bool hit = false;
  run->UpdateCurrentIcon(true);
  EXPECT_EQ(run->CurrentIcon(), Icon(L"nothing"));
  ASSERT_TRUE(run->Step(1000, hit));
  run->UpdateCurrentIcon(true);
  EXPECT_EQ(run->CurrentIcon(), Icon(L"again"));

  // A breakpoint stored in the icon does not stop a run that starts; one
  // set during the run does.
  Icon(L"count")->SetBreakpoint(true);
  // Assigning alone would make the new run while the old one still lives; the reset ends the old
  // one first.
  run.reset();
  run = NewRun();
  run->SetRunning(true);
  ASSERT_TRUE(run->Step(1000, hit));
  EXPECT_FALSE(hit);
  run.reset();
  run = NewRun();
  run->SetBreakpoint(Icon(L"count"), false, true);
  run->SetRunning(true);
  ASSERT_TRUE(run->Step(100000, hit));
  EXPECT_TRUE(hit);
  // The run stops before the icon's code, so x is still 0. After Continue it goes once round the
  // loop to the same place, which gives x 1 and y 2.
  EXPECT_EQ(Value(*run, L"x"), 0);
  run->Continue();
  run->SetRunning(true);
  ASSERT_TRUE(run->Step(100000, hit));
  EXPECT_TRUE(hit);
  EXPECT_EQ(Value(*run, L"x"), 1);
  EXPECT_EQ(Value(*run, L"y"), 2);
}

TEST_F(CalculationTest, LineThatDoesNotCompileRefusesTheRun) {
  ExpectLineRefusesRun("x = = 1", L"syntax error in x = = 1");
}

}  // namespace
}  // namespace runtest

namespace runtest {
namespace {

// The same programs with lines compiled by the expression compiler.
class CompiledCalculationTest : public CalculationRunTest {};

TEST_F(CompiledCalculationTest, CounterRunsWithCompiledLines) {
  auto run = StartCounter();
  ASSERT_TRUE(run);
  bool hit = false;
  // StartCounter leaves the run halted, so it has to be released before it can run freely.
  run->Continue();
  run->SetRunning(true);
  ASSERT_TRUE(run->Step(3000, hit));
  EXPECT_GT(Value(*run, L"x"), 10);
  const int64_t x = Value(*run, L"x"), y = Value(*run, L"y");
  // The budget may end between the two lines, when x is already raised and y is not: with x at 11,
  // y is 22 or still 20.
  EXPECT_TRUE(y == 2 * x || y == 2 * (x - 1)) << x << " " << y;
}

TEST_F(CompiledCalculationTest, LineWithAnUnknownNameRefusesTheRunWithItsError) {
  ExpectLineRefusesRun("x = nosuchname + 1", L"nosuchname");
}

// Records the deepest value stack it finds when it runs.
class DepthIcon : public CodeIcon {
 public:
  BV_DECLARE_ARCHIVE_CLASS(DepthIcon);
  const char* GetArchiveClass() const override { return "t_depth"; }
  bool CompileCode(bvflow::CompileContext*, std::wstring&) override {
    // Compiling again must not leave a second Probe behind, or runs would count two per round.
    code.Clear();
    code.Add(new Probe);
    return true;
  }
  // Static because a Probe holds no pointer to its icon; the test zeroes both counters before each
  // case.
  static inline uint32_t deepest = 0;
  static inline int runs = 0;

 private:
  class Probe : public BVE_Instr {
   public:
    Probe() : BVE_Instr(bve::Opcode::Other) {}
    int32_t Execute(int32_t, BVE_Core* engine) override {
      deepest = std::max(deepest, engine->StackDepth());
      ++runs;
      return BVE_CONTINUE;
    }
    std::wstring Text(int32_t) const override { return L"Probe"; }
    BVE_Instr* Clone() const override { return new Probe; }
  };
};
BV_IMPLEMENT_ARCHIVE_CLASS(DepthIcon, "flowline", "t_depth");

// Every line of a calculation is a statement: whatever its expression
// yields, the value stack is as empty after the icon as before it, however
// often a loop runs it, and the lines still do what they say.
TEST_F(CompiledCalculationTest, EveryLineLeavesTheValueStackAsItFoundIt) {
  struct Case {
    const char* what;
    std::vector<std::string> lines;
    int64_t x;  // afterwards
    std::string icon{};  // another icon in place of the calculation
  } cases[] = {
      {"assignment", {"x = x + 1"}, 40},
      {"bare macro call", {"Bump()"}, 40},
      {"call, then assignment", {"Bump()", "y = 2"}, 40},
      {"assignment, then call", {"y = 2", "Bump()"}, 40},
      {"two calls", {"Bump()", "Bump()"}, 80},
      {"call, comment, call", {"Bump()", "// note", "Bump()"}, 80},
      {"value of a call assigned", {"y = Bump()"}, 40},
      {"call icon without a return variable", {}, 40,
       "<command class_type='call' title='call' macro='Bump'></command>"},
      {"call icon with a return variable", {}, 40,
       "<command class_type='call' title='call' macro='Bump'><return exp='y'/></command>"},
  };
  // Bump raises x and returns it, so x counts its calls: two calls in each of 40 rounds give 80.
  const std::string bump =
      "<flowline class_type='flowline' name='Bump' description=''>"
      "<return name='Return' type='s32' description='' isconst='0' isinit='0' usrinit='' setinit=''/>" +
      Calc("inc", "x = x + 1") + Calc("ret", ".Return = x") + "</flowline>";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string calc = "<command class_type='calculation' title='calc'>";
    for (const std::string& line : c.lines) calc += "<exp exp='" + line + "'/>";
    calc += "</command>";
    if (!c.icon.empty()) calc = c.icon;
    panel.macros.clear();
    // The probe follows the calculation in the loop body and sees the stack as that icon left it.
    // One cell left per round would show as a depth of 40 in the last round.
    LoadProgram("<root>" +
                Macro("Main", "<command class_type='loop' title='L' type='2' count='40'><flowline>" + calc +
                                  "<command class_type='t_depth' title='probe'/></flowline></command>") +
                bump + "</root>");
    DepthIcon::deepest = 0;
    DepthIcon::runs = 0;
    auto run = NewRun();
    ASSERT_FALSE(run->Refused()) << FirstError();
    run->SetRunning(true);
    bool hit = false;
    // Bounded, so a program that does not end fails the check below instead of hanging the test.
    for (int i = 0; i < 100 && run->Engine().FrameCount() > 0; ++i) run->Step(100000, hit);
    ASSERT_EQ(run->Engine().FrameCount(), 0u) << "the program ran to its end";
    // Shows that the probe ran in each round; otherwise a deepest value of 0 would prove nothing.
    EXPECT_EQ(DepthIcon::runs, 40);
    EXPECT_EQ(DepthIcon::deepest, 0u);
    EXPECT_EQ(Value(*run, L"x"), c.x);
  }
}

}  // namespace
}  // namespace runtest
