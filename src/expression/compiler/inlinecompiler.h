// The expression compiler as the machine's compiler of inline macros (the
// value texts of component properties): an engine that loads a component's
// program compiles each such text through it.
#pragma once

#include "expression/machine/services.h"

namespace bve {

class InlineExpressionCompiler : public InlineCompiler {
 public:
  // Compiles the normalised text as an expression against the engine's
  // tables; the sink gets the list and the result variable, or a failure
  // when the text does not compile.
  void Compile(const std::wstring& text, BVE_Core& engine,
               void (*sink)(void* ctx, const CompileResult& result), void* ctx) override;
};

// The one instance, installed as the machine's compiler service.
void InstallInlineExpressionCompiler();

}  // namespace bve
