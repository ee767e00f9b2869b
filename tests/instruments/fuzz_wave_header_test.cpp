// Replays the stored wave_header inputs through the fuzz entry, named here before the include.
#define BELVOR_FUZZ_ENTRY ReplayWaveHeaderInput
#include "../../fuzz/wave_header.cpp"

#include "archive/fuzz_replay.h"

TEST(FuzzReplay, WaveHeaderCorpus) { EXPECT_GT(ReplayFuzzInputs("wave_header", ReplayWaveHeaderInput), 0); }
