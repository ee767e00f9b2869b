// Doubles of what the expression compiler reaches outside its layer: a
// flowchart macro, components with members (one with its own engine), the
// simulation API with a constant and a call, and a target with four 8-bit
// ports. Shared by the compiler's tests and its fuzz target, so it needs
// nothing of the test framework.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "expression/compiler/services.h"
#include "expression/machine/core.h"
#include "expression/values/var.h"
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

// A component of the panel with variables and property definitions, whose
// members are its children (found by name among them), `members` and
// `propertyTargets`.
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
  bool IsRoot() const override { return isRoot; }

  bve::ComponentView* FindMember(const std::wstring& name) override {
    for (bve::ComponentView* child : children)
      if (bvsys::AsciiEqualNoCase<wchar_t>(child->GetName(), name)) return child;
    return nullptr;
  }
  bool FindMemberVariable(const std::wstring& member, bve::ComponentMemberVariable& out) override {
    auto it = members.find(bvsys::AsciiUpperText(member));
    if (it == members.end()) return false;
    out = it->second;
    return true;
  }
  bool FindPropertyTarget(const std::wstring& member, std::wstring& target) override {
    auto it = propertyTargets.find(bvsys::AsciiUpperText(member));
    if (it == propertyTargets.end()) return false;
    target = it->second;
    return true;
  }
  bool GetNaming(BvExpanderStd&, std::wstring& macroTemplate, std::wstring& variableTemplate,
                 std::wstring& codeIdent) override {
    macroTemplate = L"$(type)_$(macro)";
    variableTemplate = L"$(type)_$(variable:u)";
    codeIdent = L"CMP";
    return true;
  }
  std::wstring MacroCallName(const std::wstring& path, const std::wstring& macro) override {
    return L"QVD_" + path + L"_" + macro;
  }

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

// A component with its own engine, exposing macros to other components.
class RunnableComponent : public TestComponent {
 public:
  using TestComponent::TestComponent;
  BVE_Core* GetRuntime() override { return &runtime; }
  bve::ComponentView* NextSibling() const override { return next; }
  std::vector<bve::ExposedMacro> GetExposedMacros() const override { return exposed; }
  bve::MacroDefinition* FindMacro(const std::wstring& name) const override {
    for (bve::MacroDefinition* m : macros)
      if (bvsys::AsciiEqualNoCase<wchar_t>(m->GetName(), name)) return m;
    return nullptr;
  }
  BVE_Core runtime;
  bve::ComponentView* next = nullptr;
  std::vector<bve::ExposedMacro> exposed;
};

// The API call "Math.Twice(u32)": doubles its argument.
class TwiceNode : public bve::ApiCallNode {
 public:
  std::wstring GetName() const override { return L"Twice"; }
  uint32_t ParamCount() const override { return 1; }
  void GetParam(uint32_t, BVE_Var& out) const override { out = BVE_Var(bve::kTypeU32, 0); }
  void GetResult(BVE_Var& out) const override { out = BVE_Var(bve::kTypeU32, 0); }
  void OnArgument(uint32_t index, const BVE_Var&, const BVE_Var&) override { seen.push_back(index); }
  bool IsReadOnlyInput(uint32_t) const override { return readOnly; }
  BVE_Var& Call(BVE_Var& result, BVE_Core&, int32_t count, BVE_Cell* args) override {
    result = BVE_Var(bve::kTypeU32, BVE_Value(uint64_t(count == 1 ? args[0].GetUnsigned() * 2 : 0)));
    return result;
  }
  std::vector<uint32_t> seen;
  bool readOnly = true;
};

// The simulation API: the call "Math.Twice" and the constants of `constants`.
class TestApi : public bve::SimulationApi {
 public:
  bve::ApiCallNode* FindByPath(const std::wstring& path) override {
    return bvsys::AsciiEqualNoCase<wchar_t>(path, L"Math.Twice") ? &twice : nullptr;
  }
  bool FindConstant(const std::wstring& path, BVE_Var& value) override {
    auto it = constants.find(bvsys::AsciiUpperText(path));
    if (it == constants.end()) return false;
    value = it->second;
    return true;
  }
  TwiceNode twice;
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

}  // namespace compilertest
