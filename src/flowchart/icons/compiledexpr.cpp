#include "flowchart/icons/compiledexpr.h"

#include "expression/compiler/calculation.h"
#include "expression/compiler/compile.h"
#include "expression/compiler/threadengine.h"
#include "expression/values/exception.h"
#include "flowchart/checks/usagesink.h"
#include "flowchart/model/flowline.h"

namespace bvflow {

void CollectTextUsage(const std::wstring& text, bve::ExprMode mode, const bve::ComponentView* component,
                      PMCommand* icon, bool written, VarUsageSink* sink) {
  if (!sink || text.empty()) return;
  Calculation calculation;
  calculation.Check(text, mode, true);
  calculation.GetVarUsage(component, icon ? icon->GetMacro() : nullptr, icon, written, *sink);
}

bool RenameInText(std::wstring& text, bve::ExprMode mode, const std::wstring& oldName,
                  const std::wstring& newName, uint32_t kind) {
  if (text.empty()) return false;
  Calculation calculation;
  calculation.Check(text, mode, true);
  if (!calculation.RenameReference(oldName, newName, kind)) return false;
  text = calculation.GetText();
  return true;
}

bool SwapArgumentsInText(std::wstring& text, bve::ExprMode mode, const std::wstring& macro, bool countOnly,
                         int32_t first, int32_t second) {
  if (text.empty()) return false;
  Calculation calculation;
  calculation.Check(text, mode, true);
  if (!calculation.SwapCallArguments(macro, countOnly, first, second)) return false;
  if (!countOnly) text = calculation.GetText();
  return true;
}

std::wstring CCodeOfText(const std::wstring& text, bve::ExprMode mode, PMCommand* icon) {
  if (text.empty()) return {};
  Calculation calculation;
  calculation.Check(text, mode, true);
  return calculation.GetCCode(icon);
}

const std::wstring& CompiledExpression::GetError() const {
  static const std::wstring kNone;
  return m_error ? *m_error : kNone;
}

const BVE_Var& CompiledExpression::GetResult() const {
  static const BVE_Var kVoid;
  return m_result ? *m_result : kVoid;
}

std::wstring CompiledExpression::GetCCode(PMCommand* icon) const { return CCodeOfText(m_text, m_mode, icon); }

bool CompiledExpression::SwapCallArguments(const std::wstring& macro, bool countOnly, int32_t first,
                                           int32_t second) {
  if (!SwapArgumentsInText(m_text, m_mode, macro, countOnly, first, second)) return false;
  if (!countOnly) {
    m_code.reset();
    m_result.reset();
  }
  return true;
}

bool CompiledExpression::RenameReference(const std::wstring& oldName, const std::wstring& newName,
                                         uint32_t kind) {
  if (!RenameInText(m_text, m_mode, oldName, newName, kind)) return false;
  m_code.reset();
  m_result.reset();
  return true;
}

void CompiledExpression::Check(const std::wstring& text) {
  m_text = NormaliseExpression(text);
  m_error.reset();
  m_code.reset();
  m_result.reset();
  if (m_text.empty()) return;
  // Checks only parse, and a compiler's entry points reset what they use:
  // one compiler per thread serves every check (reading a project checks
  // each of its icons' expressions).
  thread_local BVE_Compile compiler;
  thread_local std::wstring statement;  // bve::ModeStatement, in a buffer kept for the next check
  statement.assign(bve::ModeKeyword(m_mode)).append(1, L' ').append(m_text);
  try {
    if (compiler.Parse(statement)) m_text = NormaliseExpression(compiler.Beautify());
  } catch (const BVE_Exception& e) {
    SetError(bve::ExpressionErrorText(e));
  }
}

bool CompiledExpression::RecompileFor(PMCommand* icon) {
  m_error.reset();
  auto code = std::make_unique<BVE_InstrList>();
  BVE_Compile compiler;
  bool ok = false;
  try {
    ok = compiler.CompileToList(code.get(), bve::ModeStatement(m_mode, m_text),
                                icon ? icon->GetMacro() : nullptr, ThreadEngine_Current());
  } catch (const BVE_Exception& e) {
    SetError(bve::ExpressionErrorText(e));
  }
  if (!ok) {
    if (!m_error || m_error->empty()) SetError(L"The expression \"" + m_text + L"\" does not compile");
    m_code.reset();
    return false;
  }
  m_code = std::move(code);
  if (compiler.Result().Flags() & bve::kVarConst)
    m_result = std::make_unique<BVE_Var>(compiler.Result());
  else
    m_result.reset();
  return true;
}

}  // namespace bvflow
