/*
 * Wraps one CompiledExpression, fixed to assignment mode, as the AssignmentLine that a calculation
 * icon holds for a line of its text. Apart from TakeInstructions the overrides pass straight
 * through, so the text, the error and the instructions all live in that one member.
 */
#include "flowchart/icons/calcline.h"

#include "flowchart/icons/compiledexpr.h"

namespace bvflow {
namespace {

// One assignment line: an expression of the "@set" form.
class CompiledLine : public AssignmentLine {
 public:
  void Check(const std::wstring& text) override { m_line.Check(text); }
  bool RecompileFor(PMCommand* icon) override { return m_line.RecompileFor(icon); }
  std::wstring GetText() const override { return m_line.GetText(); }
  bool HasText() const override { return m_line.HasText(); }
  std::wstring GetError() const override { return m_line.GetError(); }
  std::unique_ptr<BVE_InstrList> TakeInstructions(PMCommand* icon) override {
    // Compiles on demand when there is text but no instructions yet. The result of the compile is
    // not looked at here, so a caller has to be ready for a null list, as
    // PMCalculationCmd::CompileCode is.
    if (!m_line.GetInstructions() && m_line.HasText()) m_line.RecompileFor(icon);
    return m_line.TakeInstructions();
  }
  std::wstring GetCCode(PMCommand* icon) override { return m_line.GetCCode(icon); }
  bool RenameReference(const std::wstring& oldName, const std::wstring& newName, uint32_t kind) override {
    return m_line.RenameReference(oldName, newName, kind);
  }
  bool SwapCallArguments(const std::wstring& macro, bool countOnly, int32_t first, int32_t second) override {
    return m_line.SwapCallArguments(macro, countOnly, first, second);
  }

 private:
  CompiledExpression m_line{bve::ExprMode::kAssign};
};

}  // namespace

std::unique_ptr<AssignmentLine> MakeCompiledAssignmentLine() { return std::make_unique<CompiledLine>(); }

}  // namespace bvflow
