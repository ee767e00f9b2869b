// Compiles the property-call fuzz target under its own entry name and replays its corpus.
#define BELVOR_FUZZ_ENTRY ReplayApiPropertyCallsInput
#include "../../fuzz/api_property_calls.cpp"

#include "../archive/fuzz_replay.h"

TEST(FuzzReplay, ApiPropertyCallsCorpus) {
  EXPECT_GT(ReplayFuzzInputs("api_property_calls", ReplayApiPropertyCallsInput), 0);
}
