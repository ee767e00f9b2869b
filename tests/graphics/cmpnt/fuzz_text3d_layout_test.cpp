// Runs the layout fuzzer's stored inputs as a test; none found fails.
#define BELVOR_FUZZ_ENTRY ReplayText3DLayoutInput
#include "../../../fuzz/text3d_layout.cpp"

#include "../../archive/fuzz_replay.h"

TEST(FuzzReplay, Text3DLayoutCorpus) { EXPECT_GT(ReplayFuzzInputs("text3d_layout", ReplayText3DLayoutInput), 0); }
