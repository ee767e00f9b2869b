// Shared helpers of the compiler tests: an engine holding a small program
// (globals, a macro with locals and parameters, an inline macro), doubles of
// the compiler's services, and a way to compile a statement and run it.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/text/convert.h"
#include "expression/compiler/compile.h"
#include "expression/machine/core.h"
#include "expression/values/types.h"
#include "platform/sys/ascii.h"

namespace compilertest {

inline bve::VarDeclaration Decl(const std::wstring& name, uint32_t type, std::vector<uint32_t> dims = {}) {
  bve::VarDeclaration d;
  d.name = name;
  d.type = type;
  d.dims = std::move(dims);
  return d;
}

inline bve::VarDeclaration Initial(bve::VarDeclaration d, int64_t integer, double floating = 0.0,
                                   std::wstring text = {}) {
  d.hasInitialValue = true;
  d.initial.integer = integer;
  d.initial.floating = floating;
  d.initial.text = std::move(text);
  return d;
}

// A flowchart macro: its name, parameters and locals.
class TestMacro : public bve::MacroDefinition {
 public:
  explicit TestMacro(std::wstring name) : m_name(std::move(name)) {}
  std::wstring GetName() const override { return m_name; }
  const std::vector<bve::VarDeclaration>& GetParameters() const override { return params; }
  const bve::VarDeclaration& GetReturnDeclaration() const override { return m_return; }
  const std::vector<bve::VarDeclaration>& GetLocals() const override { return locals; }

  std::vector<bve::VarDeclaration> params;
  std::vector<bve::VarDeclaration> locals;

 private:
  std::wstring m_name;
  bve::VarDeclaration m_return;
};

// A component of the panel with variables and property definitions.
class TestComponent : public bve::ComponentView {
 public:
  TestComponent(std::wstring name, uint32_t handle) : m_name(std::move(name)), m_handle(handle) {}
  std::wstring GetName() const override { return m_name; }
  uint32_t GetHandle() const override { return m_handle; }
  BVE_Core* GetRuntime() override { return nullptr; }
  std::vector<bve::VarDeclaration> GetVariableDeclarations() const override { return globals; }
  std::vector<bve::MacroDefinition*> GetFlowlines() const override { return macros; }
  std::vector<bve::ExposedProperty> GetExposedProperties() const override { return properties; }
  bve::ComponentView* FirstChild() const override { return children.empty() ? nullptr : children[0]; }

  std::vector<bve::VarDeclaration> globals;
  std::vector<bve::MacroDefinition*> macros;
  std::vector<bve::ExposedProperty> properties;
  std::vector<bve::ComponentView*> children;
  std::map<std::wstring, bve::ComponentMemberVariable> members;  // by upper-case name
  std::map<std::wstring, std::wstring> propertyTargets;          // by upper-case name
  bool isRoot = false;

 private:
  std::wstring m_name;
  uint32_t m_handle;
};

class TestMembers : public bve::ComponentMembers {
 public:
  bve::ComponentView* FindChild(bve::ComponentView* base, const std::wstring& name) override {
    auto* c = static_cast<TestComponent*>(base);
    for (bve::ComponentView* child : c->children)
      if (bvsys::AsciiEqualNoCase<wchar_t>(child->GetName(), name)) return child;
    return nullptr;
  }
  bool FindVariable(bve::ComponentView* component, const std::wstring& member,
                    bve::ComponentMemberVariable& out) override {
    auto* c = static_cast<TestComponent*>(component);
    auto it = c->members.find(bvsys::AsciiUpperText(member));
    if (it == c->members.end()) return false;
    out = it->second;
    return true;
  }
  bool FindPropertyTarget(bve::ComponentView* component, const std::wstring& member,
                          std::wstring& target) override {
    auto* c = static_cast<TestComponent*>(component);
    auto it = c->propertyTargets.find(bvsys::AsciiUpperText(member));
    if (it == c->propertyTargets.end()) return false;
    target = it->second;
    return true;
  }
  void GetNaming(bve::ComponentView*, BvExpanderStd&, std::wstring& macroTemplate,
                 std::wstring& variableTemplate, std::wstring& codeIdent) override {
    macroTemplate = L"$(type)_$(macro)";
    variableTemplate = L"$(type)_$(variable:u)";
    codeIdent = L"CMP";
  }
  bool IsRoot(bve::ComponentView* component) override {
    return static_cast<TestComponent*>(component)->isRoot;
  }
};

class TestApiConstants : public bve::ApiConstants {
 public:
  bool FindConstant(const std::wstring& path, BVE_Var& value) override {
    auto it = constants.find(bvsys::AsciiUpperText(path));
    if (it == constants.end()) return false;
    value = it->second;
    return true;
  }
  std::map<std::wstring, BVE_Var> constants;  // by upper-case path
};

// Four 8-bit ports A to D: "PORTB" the whole port, "PORTB.4" one pin.
class TestTarget : public bve::CompileTarget {
 public:
  uint32_t ParsePortRef(const std::wstring& text) const override {
    if (text.size() < 5 || text.compare(0, 4, L"PORT") != 0) return 4095;
    const uint32_t index = uint32_t(text[4] - L'A');
    if (index >= 26) return 4095;
    if (text.size() == 5) return index | (8u << 17);
    if (text[5] != L'.' || text.size() != 7) return 4095;
    return index | (1u << 17) | (uint32_t(text[6] - L'0') << 24);
  }
  uint32_t RegisterMask() const override { return 0xFF; }
  uint32_t PortCount() const override { return 4; }
  uint32_t PortWidth() const override { return 8; }
};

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
};

// The program: globals of several types, a macro "main" with locals and
// parameters, an inline macro "speed", on the installed services.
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

    bve::CompilerServices& cs = bve::GetCompilerServices();
    m_savedCompiler = cs;
    cs.components = &members;
    cs.apiConstants = &api;
    BVE_Var red(bve::kTypeU32, BVE_Value(uint64_t(0xFF0000)));
    api.constants[L"COLOURS.RED"] = red;

    engine.Reset(&root, false);
  }
  ~CompilerFixture() override { bve::GetCompilerServices() = m_savedCompiler; }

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

  BVE_Var* Global(const std::wstring& name) {
    auto& vars = engine.Innermost().vars;
    return vars.Get(size_t(vars.FindName(name)));
  }

  TestMacro main;
  TestComponent root{L"panel", 1};
  TestComponent child{L"lamp", 3};
  TestMembers members;
  TestApiConstants api;
  TestTarget target;
  RecordingEngine engine;

 private:
  bve::CompilerServices m_savedCompiler;
};

}  // namespace compilertest
