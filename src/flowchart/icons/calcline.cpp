#include "flowchart/icons/calcline.h"

#include "base/text/convert.h"
#include "expression/compiler/compile.h"
#include "expression/compiler/threadengine.h"
#include "expression/values/exception.h"
#include "flowchart/model/flowline.h"
#include "uiseam/appmessagebox.h"

namespace bvflow {
namespace {

constexpr const wchar_t* kSetMode = L"@set ";

std::wstring CompileErrorText(const BVE_Exception& e) {
  std::wstring text = LoadStringText(uint32_t(e.message));
  if (text.empty()) text = L"Expression error " + std::to_wstring(e.code);
  if (!e.detail.empty()) text += L" : " + e.detail;
  return text;
}

class CompiledLine : public AssignmentLine {
 public:
  void Check(const std::wstring& text) override {
    m_text = NormaliseExpression(text);
    m_error.clear();
    m_code.reset();
    if (m_text.empty()) return;
    BVE_Compile compiler;
    try {
      if (compiler.Parse(kSetMode + m_text)) m_text = NormaliseExpression(compiler.Beautify());
    } catch (const BVE_Exception& e) {
      m_error = CompileErrorText(e);
    }
  }

  bool RecompileFor(PMCommand* icon) override {
    m_error.clear();
    auto code = std::make_unique<BVE_InstrList>();
    BVE_Compile compiler;
    bool ok = false;
    try {
      ok = compiler.CompileToList(code.get(), kSetMode + m_text, icon ? icon->GetMacro() : nullptr,
                                  ThreadEngine_Current());
    } catch (const BVE_Exception& e) {
      m_error = CompileErrorText(e);
    }
    if (!ok) {
      if (m_error.empty()) m_error = L"The line \"" + m_text + L"\" does not compile";
      m_code.reset();
      return false;
    }
    m_code = std::move(code);
    return true;
  }

  std::wstring GetText() const override { return m_text; }
  std::wstring GetError() const override { return m_error; }
  const BVE_InstrList* GetInstructions(PMCommand* icon) override {
    if (!m_code && !m_text.empty()) RecompileFor(icon);
    return m_code.get();
  }
  // The reformer's C text comes with the expression objects; until then the
  // line's own text stands for it.
  std::wstring GetCCode(PMCommand*) override { return m_text; }
  bool RenameReference(const std::wstring&, const std::wstring&) override { return false; }

 private:
  std::wstring m_text;
  std::wstring m_error;
  std::unique_ptr<BVE_InstrList> m_code;
};

const bool s_installed = [] {
  SetAssignmentLineMaker(&MakeCompiledAssignmentLine);
  return true;
}();

}  // namespace

std::unique_ptr<AssignmentLine> MakeCompiledAssignmentLine() { return std::make_unique<CompiledLine>(); }

}  // namespace bvflow
