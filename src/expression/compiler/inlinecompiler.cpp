/*
 * Compiles one property text into an instruction list and reports the outcome through a callback,
 * with a single shared instance registered as the compiler service.
 */
#include "expression/compiler/inlinecompiler.h"

#include "expression/compiler/calculation.h"
#include "expression/values/types.h"

namespace bve {

void InlineExpressionCompiler::Compile(const std::wstring& text, BVE_Core& engine,
                                       void (*sink)(void* ctx, const CompileResult& result), void* ctx) {
  CompileResult result;
  result.normalisedText = NormaliseText(text);
  // An empty value is no expression: it fails like any text that does not
  // compile.
  Calculation calculation;
  BVE_InstrList* list = nullptr;
  if (!result.normalisedText.empty() &&
      calculation.Compile(result.normalisedText, bve::ExprMode::kExpression, &engine, nullptr, true) == 0)
    list = calculation.GetInstructionsOn(&engine);
  result.ok = list != nullptr;
  if (result.ok) {
    result.list = list;
    result.constant = &calculation.ResultVar();
    result.computed = (calculation.ResultVar().Flags() & kVarEvaluated) != 0;
  }
  // The constant points to the result variable of a local calculation, so the sink must use or
  // copy it before it returns.
  sink(ctx, result);
}

void InstallInlineExpressionCompiler() {
  static InlineExpressionCompiler compiler;
  GetServices().compiler = &compiler;
}

}  // namespace bve
