// Compiles the position-call fuzz target under its own entry name and replays its corpus.
#define BELVOR_FUZZ_ENTRY ReplayApiPositionCallsInput
#include "../../fuzz/api_position_calls.cpp"

#include "../archive/fuzz_replay.h"

TEST(FuzzReplay, ApiPositionCallsCorpus) {
  EXPECT_GT(ReplayFuzzInputs("api_position_calls", ReplayApiPositionCallsInput), 0);
}
