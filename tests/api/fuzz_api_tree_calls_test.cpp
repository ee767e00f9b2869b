// Replays the tree-call fuzz target's corpus (seeds and every crashing
// input found) as regression cases.
#include <gtest/gtest.h>

#define BELVOR_FUZZ_ENTRY ReplayApiTreeCallsInput
#include "../../fuzz/api_tree_calls.cpp"

#include "../archive/fuzz_replay.h"

TEST(FuzzReplay, ApiTreeCallsCorpus) { EXPECT_GT(ReplayFuzzInputs("api_tree_calls", ReplayApiTreeCallsInput), 0); }
