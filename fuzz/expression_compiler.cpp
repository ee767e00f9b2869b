// Statements from what users type and what packages carry, compiled against
// a small fixed program (globals, a macro with locals and parameters, inline
// macros, a component with members, API constants and ports) with and
// without instructions and C text, then run: no crash, no leak, no runaway
// growth; what does not compile is a BVE_Exception.
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "base/text/convert.h"
#include "expression/compiler/compile.h"
#include "expression/compiler/inlinecompiler.h"
#include "expression/machine/core.h"
#include "expression/values/types.h"
#include "platform/sys/ascii.h"

namespace {

bve::VarDeclaration Decl(const wchar_t* name, uint32_t type, std::vector<uint32_t> dims = {}) {
  bve::VarDeclaration d;
  d.name = name;
  d.type = type;
  d.dims = std::move(dims);
  d.hasInitialValue = true;
  d.initial.integer = 3;
  d.initial.floating = 1.5;
  d.initial.text = L"ab";
  return d;
}

class Macro : public bve::MacroDefinition {
 public:
  std::wstring GetName() const override { return L"main"; }
  const std::vector<bve::VarDeclaration>& GetParameters() const override { return params; }
  const bve::VarDeclaration& GetReturnDeclaration() const override { return ret; }
  const std::vector<bve::VarDeclaration>& GetLocals() const override { return locals; }
  std::vector<bve::VarDeclaration> params{Decl(L"p", bve::kTypeS32), Decl(L"t", bve::kTypeString, {8})};
  std::vector<bve::VarDeclaration> locals{Decl(L"x", bve::kTypeU8), Decl(L"a", bve::kTypeFloat, {4})};
  bve::VarDeclaration ret;
};

class Component : public bve::ComponentView {
 public:
  Component(const wchar_t* name, uint32_t handle) : m_name(name), m_handle(handle) {}
  std::wstring GetName() const override { return m_name; }
  uint32_t GetHandle() const override { return m_handle; }
  BVE_Core* GetRuntime() override { return nullptr; }
  std::vector<bve::VarDeclaration> GetVariableDeclarations() const override { return globals; }
  std::vector<bve::MacroDefinition*> GetFlowlines() const override { return macros; }
  std::vector<bve::ExposedProperty> GetExposedProperties() const override { return properties; }
  bve::ComponentView* FirstChild() const override { return child; }

  std::vector<bve::VarDeclaration> globals;
  std::vector<bve::MacroDefinition*> macros;
  std::vector<bve::ExposedProperty> properties;
  bve::ComponentView* child = nullptr;

 private:
  std::wstring m_name;
  uint32_t m_handle;
};

class Members : public bve::ComponentMembers {
 public:
  explicit Members(bve::ComponentView* child) : m_child(child) {}
  bve::ComponentView* FindChild(bve::ComponentView*, const std::wstring& name) override {
    return bvsys::AsciiEqualNoCase<wchar_t>(name, m_child->GetName()) ? m_child : nullptr;
  }
  bool FindVariable(bve::ComponentView*, const std::wstring& member,
                    bve::ComponentMemberVariable& out) override {
    if (!bvsys::AsciiEqualNoCase<wchar_t>(member, L"level")) return false;
    out.declaration = Decl(L"level", bve::kTypeU16, {2});
    out.isPublic = true;
    return true;
  }
  bool FindPropertyTarget(bve::ComponentView*, const std::wstring& member, std::wstring& target) override {
    target = L"prop_" + member;
    return bvsys::AsciiEqualNoCase<wchar_t>(member, L"colour");
  }
  void GetNaming(bve::ComponentView*, BvExpanderStd&, std::wstring& m, std::wstring& v,
                 std::wstring& c) override {
    m = L"$(type)_$(macro)";
    v = L"$(type)_$(variable:u)";
    c = L"CMP";
  }
  bool IsRoot(bve::ComponentView* c) override { return c != m_child; }

 private:
  bve::ComponentView* m_child;
};

class Api : public bve::ApiConstants {
 public:
  bool FindConstant(const std::wstring& path, BVE_Var& value) override {
    if (!bvsys::AsciiEqualNoCase<wchar_t>(path, L"colours.red")) return false;
    value = BVE_Var(bve::kTypeU32, BVE_Value(uint64_t(0xFF0000)));
    return true;
  }
};

class Target : public bve::CompileTarget {
 public:
  uint32_t ParsePortRef(const std::wstring& text) const override {
    if (text.size() < 5 || text.compare(0, 4, L"PORT") != 0) return 4095;
    const uint32_t index = uint32_t(text[4] - L'A');
    if (index >= 26) return 4095;
    if (text.size() == 5) return index | (8u << 17);
    if (text.size() != 7 || text[5] != L'.' || text[6] < L'0' || text[6] > L'7') return 4095;
    return index | (1u << 17) | (uint32_t(text[6] - L'0') << 24);
  }
  uint32_t RegisterMask() const override { return 0xFF; }
  uint32_t PortCount() const override { return 4; }
  uint32_t PortWidth() const override { return 8; }
};

class Engine : public BVE_Core {
 public:
  bool OnRuntimeError(int32_t, int32_t, const BVE_Cell&) override { return accept; }
  bool accept = false;
};

struct Program {
  Program() {
    root.globals = {Decl(L"u8", bve::kTypeU8),
                    Decl(L"s16", bve::kTypeS16),
                    Decl(L"f", bve::kTypeFloat),
                    Decl(L"c", bve::kTypeChar),
                    Decl(L"str", bve::kTypeString, {20}),
                    Decl(L"arr", bve::kTypeS32 | bve::kFlagArray, {3}),
                    Decl(L"grid", bve::kTypeS32 | bve::kFlagArray, {2, 3}),
                    Decl(L"names", bve::kTypeString, {2, 8})};
    root.macros = {&macro};
    root.properties = {{L"speed", L"3", L""}, {L"self", L"self + 1", L""}};
    root.child = &lamp;
    bve::CompilerServices& cs = bve::GetCompilerServices();
    cs.components = &members;
    cs.apiConstants = &api;
    bve::InstallInlineExpressionCompiler();
  }
  Macro macro;
  Component root{L"panel", 1};
  Component lamp{L"lamp", 3};
  Members members{&lamp};
  Api api;
  Target target;
};

const wchar_t* const kModes[] = {L"@exp ", L"@set ", L"@lval ", L"@call ", L"@vdef ", L""};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Program program;
  if (size == 0) return 0;
  const uint8_t control = data[0];
  const std::wstring text = Utf8ToUtf16(std::string(reinterpret_cast<const char*>(data + 1), size - 1));
  const std::wstring statement = kModes[control % 6] + text;

  Engine engine;
  engine.accept = (control & 0x80) != 0;
  engine.Reset(&program.root, true);  // the property macros compile too
  BVE_Macro* record = engine.Innermost().macros.Get(size_t(engine.Innermost().macros.FindName(L"main")));

  BVE_Compile compiler;
  compiler.SetTarget((control & 0x40) ? nullptr : &program.target);
  compiler.SetBoundsCheck((control & 0x20) == 0);
  bve::MacroDefinition* owner = (control & 0x10) ? &program.macro : nullptr;
  try {
    compiler.Preprocess(statement, 0, &engine);
    compiler.Parse(statement);
    compiler.Beautify();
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
