// Replays the stored component_definitions inputs through their fuzz entry; finding no inputs
// fails the test.
#define BELVOR_FUZZ_ENTRY ReplayComponentDefinitionsInput
#include "../../fuzz/component_definitions.cpp"

#include "../archive/fuzz_replay.h"

TEST(FuzzReplay, ComponentDefinitionsCorpus) {
  EXPECT_GT(ReplayFuzzInputs("component_definitions", ReplayComponentDefinitionsInput), 0);
}
