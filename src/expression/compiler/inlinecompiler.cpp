#include "expression/compiler/inlinecompiler.h"

#include "expression/compiler/compile.h"

namespace bve {

void InlineExpressionCompiler::Compile(const std::wstring& text, BVE_Core& engine,
                                       void (*sink)(void* ctx, const CompileResult& result), void* ctx) {
  CompileResult result;
  result.normalisedText = NormaliseExpression(text);
  BVE_InstrList list;
  BVE_Compile compiler;
  try {
    result.ok = compiler.CompileToList(&list, L"@exp " + result.normalisedText, nullptr, &engine);
  } catch (const BVE_Exception&) {
    result.ok = false;
  }
  if (result.ok) {
    result.list = &list;
    result.constant = &compiler.Result();
    result.computed = (compiler.Result().Flags() & kVarEvaluated) != 0;
  }
  sink(ctx, result);
}

void InstallInlineExpressionCompiler() {
  static InlineExpressionCompiler compiler;
  GetServices().compiler = &compiler;
}

}  // namespace bve
