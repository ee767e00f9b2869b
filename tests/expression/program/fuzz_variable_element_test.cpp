// Gives the included fuzz entry its own name and replays the stored inputs through it.
#define BELVOR_FUZZ_ENTRY ReplayVariableElementInput
#include "../../../fuzz/variable_element.cpp"

#include "archive/fuzz_replay.h"

TEST(FuzzReplay, VariableElementCorpus) {
  // The limit is shared by the whole program, so it is read first and put back last.
  const uint32_t limit = bve::GetMaxElements();
  EXPECT_GT(ReplayFuzzInputs("variable_element", ReplayVariableElementInput), 0);
  bve::SetMaxElements(limit);
}
