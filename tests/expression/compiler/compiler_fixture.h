// Shared helpers of the compiler tests: an engine holding a small program
// (globals, a macro with locals and parameters, an inline macro), doubles of
// the compiler's services, and a way to compile a statement and run it.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/text/convert.h"
#include "expression/compiler/compile.h"
#include "expression/machine/core.h"
#include "expression/reformer/rule_loader.h"
#include "expression/values/types.h"
#include "platform/sys/ascii.h"
#include "support/compiler_doubles.h"
#include "support/scoped_install.h"

namespace compilertest {

// An engine that records the runtime errors it is asked about.
class RecordingEngine : public BVE_Core {
 public:
  bool OnRuntimeError(int32_t code, int32_t, const BVE_Cell&) override {
    errors.push_back(code);
    return acceptErrors;
  }
  std::vector<int32_t> errors;
  bool acceptErrors = false;
};

// What a compile produced, or the error it raised.
struct Outcome {
  bool threw = false;     // the compile raised `error`
  bool runThrew = false;  // running the list raised `error`
  BVE_Exception error;
  BVE_Var result;         // the compiler's result variable
  BVE_Var value;          // the value after running the list
  size_t stackAfter = 0;  // values left on the machine's stack
  std::wstring listing;
  std::vector<bve::Opcode> opcodes;  // the compiled list's instructions, in order
};

// The program: globals of several types, a macro "main" with locals and
// parameters, an inline macro "speed", a child component "lamp" with
// members, and the simulation API installed for the test.
class CompilerFixture : public ::testing::Test {
 protected:
  CompilerFixture() : main(L"main") {
    main.params = {Decl(L"p", bve::kTypeS32), Decl(L"x", bve::kTypeS32)};
    main.locals = {Decl(L"x", bve::kTypeU8), Decl(L"s", bve::kTypeString, {20})};
    root.isRoot = true;
    root.globals = {
        Initial(Decl(L"u8", bve::kTypeU8), 200),
        Initial(Decl(L"u32", bve::kTypeU32), 7),
        Initial(Decl(L"s8", bve::kTypeS8), -3),
        Initial(Decl(L"s16", bve::kTypeS16), 1000),
        Initial(Decl(L"f", bve::kTypeFloat), 0, 2.5),
        Initial(Decl(L"g", bve::kTypeFloat), 0, 7.5),
        Initial(Decl(L"c", bve::kTypeChar), 'q'),
        Initial(Decl(L"str", bve::kTypeString, {20}), 0, 0.0, L"ab"),
        Initial(Decl(L"str2", bve::kTypeString, {20}), 0, 0.0, L"cd"),
        Initial(Decl(L"arr", bve::kTypeS32 | bve::kFlagArray, {3}), 0),
        Initial(Decl(L"arr2", bve::kTypeS32 | bve::kFlagArray, {3}), 0),
        Initial(Decl(L"grid", bve::kTypeS32 | bve::kFlagArray, {2, 3}), 0),
        Initial(Decl(L"farr", bve::kTypeFloat | bve::kFlagArray, {3}), 0),
        Initial(Decl(L"names", bve::kTypeString, {2, 8}), 0),
    };
    bve::VarDeclaration k = Initial(Decl(L"K", bve::kTypeS32), 9);
    k.constant = true;
    root.globals.push_back(k);
    root.macros = {&main};
    child.members[L"LEVEL"] = {Initial(Decl(L"level", bve::kTypeU16), 42), true, L""};
    child.members[L"HIDDEN"] = {Decl(L"hidden", bve::kTypeU16), false, L""};
    child.propertyTargets[L"COLOUR"] = L"red";
    root.children = {&child};
    root.properties = {{L"speed", L"3", L""}};

    BVE_Var red(bve::kTypeU32, BVE_Value(uint64_t(0xFF0000)));
    api.constants[L"COLOURS.RED"] = red;

    engine.Reset(&root, false);
  }

  // Compiles the statement (a mode keyword and the text) into the list of
  // the macro's record (main when `inMain`), runs it and reports.
  Outcome Run(const std::wstring& statement, bool inMain = false, bool run = true) {
    Outcome o;
    BVE_Macro* record = engine.Innermost().macros.Get(size_t(engine.Innermost().macros.FindName(L"main")));
    BVE_Compile compiler;
    compiler.SetTarget(&target);
    try {
      compiler.CompileToList(&record->list, statement, inMain ? &main : nullptr, &engine);
    } catch (const BVE_Exception& e) {
      o.threw = true;
      o.error = e;
      return o;
    }
    o.result = compiler.Result();
    o.listing = record->list.Listing();
    for (uint32_t i = 0; i < record->list.GetLength(); ++i) o.opcodes.push_back(record->list.At(i)->Opcode());
    if (!run) return o;
    record->list.Link();
    engine.PushMacroFrame(record, nullptr);
    BVE_Cell cell;
    try {
      engine.Run(0, 0, nullptr);
    } catch (const BVE_Exception& e) {
      o.runThrew = true;
      o.error = e;
    }
    o.stackAfter = engine.StackDepth();
    if (o.stackAfter != 0) {
      cell = engine.Peek(0);
      o.value.InitFromCell(0, cell);
    }
    while (engine.FrameCount() != 0) engine.PopFrame();
    return o;
  }

  // The C text of the statement, compiled with C text on and instructions off.
  std::wstring CText(const std::wstring& statement, bve::MacroDefinition* owner = nullptr) {
    BVE_Compile compiler;
    compiler.SetTarget(&target);
    compiler.SetSwitches(true, false);
    compiler.CompileText(statement, owner, &engine);
    return compiler.OperandDepth() ? compiler.PeekOperand(0).text.m_text : L"<none>";
  }

  BVE_Var* Global(const std::wstring& name) {
    auto& vars = engine.Innermost().vars;
    return vars.Get(size_t(vars.FindName(name)));
  }

  TestMacro main;
  TestComponent root{L"panel", 1};
  TestComponent child{L"lamp", 3};
  TestApi api;
  testsupport::ScopedInstall installedApi{bve::GetCompilerServices().api, &api};
  TestTarget target;
  RecordingEngine engine;
};

// A folder of rule files of one test, installed as the rule folder for the
// test's life; the rules loaded from it are dropped at the end.
class RuleFolder {
 public:
  explicit RuleFolder(const std::string& tag)
      : m_dir(std::filesystem::temp_directory_path() / (tag + "_" + std::to_string(::getpid()))) {
    std::filesystem::create_directories(m_dir);
    bve::SetReformerRuleFolder(Utf8ToUtf16(m_dir.string()));
  }
  ~RuleFolder() {
    FreeReformerRules();
    bve::SetReformerRuleFolder(L"");
    std::filesystem::remove_all(m_dir);
  }
  RuleFolder(const RuleFolder&) = delete;
  RuleFolder& operator=(const RuleFolder&) = delete;

  void Write(const std::string& name, const std::string& text) { std::ofstream(m_dir / name) << text; }

 private:
  std::filesystem::path m_dir;
};

// A rule file in a folder of its own, installed as the reformer rules while
// the object lives.
class InstalledRules : public RuleFolder {
 public:
  explicit InstalledRules(const std::string& xml)
      : RuleFolder("bvrules_" + std::to_string(reinterpret_cast<uintptr_t>(this))) {
    Write("reformer.xml", xml);
    bve::LoadReformerRulesFor(L"");
  }
};

}  // namespace compilertest
