// The expression compiler's fuzz inputs replayed through the target's own
// program, among them statements whose compiled lists once placed their
// fused groups through no block (undefined behaviour that the sanitizer
// builds of the suite report).
#define BELVOR_FUZZ_ENTRY ReplayExpressionCompilerInput
#include "../../../fuzz/expression_compiler.cpp"

#include "archive/fuzz_replay.h"

TEST(FuzzReplay, ExpressionCompilerCorpus) {
  EXPECT_GT(ReplayFuzzInputs("expression_compiler", ReplayExpressionCompilerInput), 0);
}
