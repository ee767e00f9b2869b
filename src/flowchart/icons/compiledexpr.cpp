#include "flowchart/icons/compiledexpr.h"

#include "expression/compiler/calculation.h"
#include "expression/compiler/compile.h"
#include "expression/compiler/threadengine.h"
#include "expression/values/exception.h"
#include "flowchart/model/flowline.h"

namespace bvflow {

void CompiledExpression::Check(const std::wstring& text) {
  m_text = NormaliseExpression(text);
  m_error.clear();
  m_code.reset();
  m_result = BVE_Var();
  if (m_text.empty()) return;
  BVE_Compile compiler;
  try {
    if (compiler.Parse(m_mode + L" " + m_text)) m_text = NormaliseExpression(compiler.Beautify());
  } catch (const BVE_Exception& e) {
    m_error = bve::ExpressionErrorText(e);
  }
}

bool CompiledExpression::RecompileFor(PMCommand* icon) {
  m_error.clear();
  auto code = std::make_unique<BVE_InstrList>();
  BVE_Compile compiler;
  bool ok = false;
  try {
    ok = compiler.CompileToList(code.get(), m_mode + L" " + m_text, icon ? icon->GetMacro() : nullptr,
                                ThreadEngine_Current());
  } catch (const BVE_Exception& e) {
    m_error = bve::ExpressionErrorText(e);
  }
  if (!ok) {
    if (m_error.empty()) m_error = L"The expression \"" + m_text + L"\" does not compile";
    m_code.reset();
    return false;
  }
  m_code = std::move(code);
  m_result = compiler.Result();
  return true;
}

}  // namespace bvflow
