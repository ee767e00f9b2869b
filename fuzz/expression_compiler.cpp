// Statements from what users type and what packages carry, compiled against
// a small fixed program (globals, a macro with locals and parameters, a macro
// with a return value, inline macros, a component with members, a component
// with its own engine and an exposed macro, API constants, an API call and
// ports) with and
// without instructions and C text, then run: no crash, no leak, no runaway
// growth; what does not compile is a BVE_Exception. The regenerated text of
// what parses compares equal to itself and to nothing else.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "base/text/convert.h"
#include "expression/compiler/compile.h"
#include "expression/compiler/inlinecompiler.h"
#include "expression/machine/core.h"
#include "expression/machine/instr_call.h"
#include "expression/values/types.h"
#include "support/compiler_doubles.h"

namespace {

using namespace compilertest;

bve::VarDeclaration Valued(const wchar_t* name, uint32_t type, std::vector<uint32_t> dims = {}) {
  return Initial(Decl(name, type, std::move(dims)), 3, 1.5, L"ab");
}

class Engine : public BVE_Core {
 public:
  bool OnRuntimeError(int32_t, int32_t, const BVE_Cell&) override { return accept; }
  bool accept = false;
};

struct Program {
  Program() {
    macro.params = {Valued(L"p", bve::kTypeS32), Valued(L"t", bve::kTypeString, {8})};
    macro.locals = {Valued(L"x", bve::kTypeU8), Valued(L"a", bve::kTypeFloat, {4})};
    root.isRoot = true;
    root.globals = {Valued(L"u8", bve::kTypeU8),
                    Valued(L"s16", bve::kTypeS16),
                    Valued(L"f", bve::kTypeFloat),
                    Valued(L"c", bve::kTypeChar),
                    Valued(L"str", bve::kTypeString, {20}),
                    Valued(L"arr", bve::kTypeS32 | bve::kFlagArray, {3}),
                    Valued(L"grid", bve::kTypeS32 | bve::kFlagArray, {2, 3}),
                    Valued(L"names", bve::kTypeString, {2, 8})};
    twice.params = {Valued(L"x", bve::kTypeS32)};
    twice.locals = {Valued(L"Return", bve::kTypeS32)};
    root.macros = {&macro, &twice};
    root.properties = {{L"speed", L"3", L""}, {L"self", L"self + 1", L""}};
    root.children = {&pump, &lamp};
    blink.params = {Valued(L"c", bve::kTypeChar), Valued(L"n", bve::kTypeU32)};
    blink.locals = {Valued(L"Return", bve::kTypeU32)};
    pump.globals = {Valued(L"sum", bve::kTypeU32)};
    pump.macros = {&blink};
    pump.exposed = {{L"blink", L"", 0}};
    pump.next = &lamp;
    lamp.members[L"LEVEL"] = {Valued(L"level", bve::kTypeU16, {2}), true, L"3"};
    lamp.members[L"HIDDEN"] = {Valued(L"hidden", bve::kTypeU8), false, L""};
    lamp.propertyTargets[L"COLOUR"] = L"prop_colour";
    api.constants[L"COLOURS.RED"] = BVE_Var(bve::kTypeU32, BVE_Value(uint64_t(0xFF0000)));
    bve::GetCompilerServices().api = &api;
    bve::InstallInlineExpressionCompiler();
    pump.runtime.Reset(&pump, true);
    Body(pump.runtime, blink, L"@set sum = sum + .c * .n");
  }

  // Compiles the statement as the macro's code on the engine, with its return.
  static void Body(BVE_Core& engine, TestMacro& macro, const std::wstring& statement) {
    BVE_Macro* record =
        engine.Innermost().macros.Get(size_t(engine.Innermost().macros.FindName(macro.GetName())));
    BVE_Compile compiler;
    compiler.CompileToList(&record->list, statement, &macro, &engine);
    record->list.Add(new BVE_Instr_Return);
    record->list.Link();
  }
  TestMacro macro{L"main"};
  TestMacro twice{L"twice"};
  TestMacro blink{L"blink"};
  RunnableComponent pump{L"pump", 5};
  TestComponent root{L"panel", 1};
  TestComponent lamp{L"lamp", 3};
  TestApi api;
  TestTarget target;
};

const wchar_t* const kModes[] = {L"@exp ", L"@set ", L"@lval ", L"@call ", L"@vdef ", L""};

}  // namespace

#ifndef BELVOR_FUZZ_ENTRY
#define BELVOR_FUZZ_ENTRY LLVMFuzzerTestOneInput
#endif

extern "C" int BELVOR_FUZZ_ENTRY(const uint8_t* data, size_t size) {
  static Program program;
  if (size == 0) return 0;
  const uint8_t control = data[0];
  const std::wstring text = Utf8ToUtf16(std::string(reinterpret_cast<const char*>(data + 1), size - 1));
  const std::wstring statement = kModes[control % 6] + text;

  Engine engine;
  engine.accept = (control & 0x80) != 0;
  engine.Reset(&program.root, true);  // the property macros compile too
  Program::Body(engine, program.twice, L"@set .Return = .x * 2");
  BVE_Macro* record = engine.Innermost().macros.Get(size_t(engine.Innermost().macros.FindName(L"main")));

  BVE_Compile compiler;
  compiler.SetTarget((control & 0x40) ? nullptr : &program.target);
  compiler.SetBoundsCheck((control & 0x20) == 0);
  bve::MacroDefinition* owner = (control & 0x10) ? &program.macro : nullptr;
  try {
    compiler.Preprocess(statement, 0, &engine);
    compiler.Parse(statement);
    // The comparison with the regenerated text agrees with the text made.
    const std::wstring beautified = compiler.Beautify();
    if (!compiler.BeautifiedIs(beautified) || compiler.BeautifiedIs(beautified + L"x") ||
        (!beautified.empty() && compiler.BeautifiedIs(std::wstring_view(beautified).substr(1))))
      __builtin_trap();
  } catch (const BVE_Exception&) {
  }
  try {
    if (control & 0x08) {
      compiler.SetSwitches(true, false);
      compiler.CompileText(statement, owner, &engine);
    } else if (compiler.CompileToList(&record->list, statement, owner, &engine)) {
      // The list runs as the macro's code; a budget bounds it.
      record->list.Link();
      engine.PushMacroFrame(record, nullptr);
      engine.Run(100000, 0, nullptr);
    }
  } catch (const BVE_Exception&) {
  }
  return 0;
}
